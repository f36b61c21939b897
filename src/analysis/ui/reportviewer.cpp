#include "analysis/ui/reportviewer.h"

#include "core/context.h"
#include "analysis/reports.h"
#include "core/datetimeformat.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QShortcut>
#include <QTextDocument>
#include <QVBoxLayout>

namespace kav {

namespace {

const QString kFont = QStringLiteral("DejaVu Sans");

void setUpPrinter(QPrinter &printer, bool landscape)
{
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
}

} // namespace

ReportDocument::ReportDocument(const QString &html, ReportPageHeader header, bool landscape)
    : m_header(std::move(header)), m_landscape(landscape)
{
    for (const QString &part : html.split(QLatin1String(kReportPageBreak))) {
        auto doc = std::make_unique<QTextDocument>();
        doc->setDefaultFont(QFont(kFont, landscape ? 7 : 8));
        doc->setDocumentMargin(0);
        doc->setHtml(part);
        m_parts.push_back(std::move(doc));
    }
}

ReportDocument::~ReportDocument() = default;

int ReportDocument::print(QPrinter &printer) const
{
    QPainter p;
    if (!p.begin(&printer))
        return 0;
    const QRectF paper = printer.pageLayout().paintRectPixels(printer.resolution());
    const qreal width = paper.width();
    QFont titleFont(kFont, 11, QFont::Bold);
    QFont small(kFont, 7);
    const qreal titleH = QFontMetricsF(titleFont, &printer).height();
    const qreal smallH = QFontMetricsF(small, &printer).height();
    const qreal headerH = titleH + smallH * 2.2;
    const qreal footerH = smallH * 2;
    const qreal bodyH = paper.height() - headerH - footerH;
    // Copies laid out for this printer's pages; the originals keep no page size.
    std::vector<std::unique_ptr<QTextDocument>> parts;
    int pages = 0;
    for (const auto &part : m_parts) {
        parts.emplace_back(part->clone());
        parts.back()->documentLayout()->setPaintDevice(&printer);
        parts.back()->setPageSize(QSizeF(width, bodyH));
        pages += parts.back()->pageCount();
    }
    const QString printed = QStringLiteral("Printed : ") + generalDate(m_header.printedAt);
    const QString user = QStringLiteral("User : ") + m_header.userName;
    int page = 0;
    for (const auto &doc : parts) {
        for (int i = 0; i < doc->pageCount(); ++i, ++page) {
            if (page > 0)
                printer.newPage();
            p.setPen(Qt::black);
            p.setFont(titleFont);
            p.drawText(QRectF(0, 0, width, titleH), Qt::AlignHCenter | Qt::AlignVCenter, m_header.title);
            p.setFont(small);
            const QRectF line(0, titleH + smallH * 0.3, width, smallH);
            p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, user);
            p.drawText(line, Qt::AlignHCenter | Qt::AlignVCenter, m_header.caption);
            p.drawText(line, Qt::AlignRight | Qt::AlignVCenter, printed);
            const qreal rule = titleH + smallH * 1.6;
            p.drawLine(QPointF(0, rule), QPointF(width, rule));

            p.save();
            p.translate(0, headerH - i * bodyH);
            QAbstractTextDocumentLayout::PaintContext ctx;
            ctx.clip = QRectF(0, i * bodyH, width, bodyH);
            ctx.palette.setColor(QPalette::Text, Qt::black);
            p.setClipRect(ctx.clip);
            doc->documentLayout()->draw(&p, ctx);
            p.restore();

            p.setFont(small);
            p.drawText(QRectF(0, paper.height() - footerH + smallH * 0.5, width, smallH), Qt::AlignHCenter,
                       QStringLiteral("Page %1 of %2").arg(page + 1).arg(pages));
        }
    }
    p.end();
    return pages;
}

bool ReportDocument::savePdf(const QString &file, QString *error) const
{
    const QFileInfo target(file);
    const QString part = target.dir().filePath(QStringLiteral(".") + target.fileName() + QStringLiteral(".part"));
    {
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(part);
        printer.setCreator(QStringLiteral("Kaviron"));
        printer.setDocName(m_header.title);
        setUpPrinter(printer, m_landscape);
        if (print(printer) == 0) {
            QFile::remove(part);
            if (error)
                *error = QStringLiteral("Unable to write ") + QDir::toNativeSeparators(file);
            return false;
        }
    }
    QFile::remove(file);
    if (!QFile::rename(part, file)) {
        QFile::remove(part);
        if (error)
            *error = QStringLiteral("Unable to write ") + QDir::toNativeSeparators(file);
        return false;
    }
    return true;
}

ReportViewer::ReportViewer(AppContext &ctx, const QString &caption, const QString &objectName,
                           std::unique_ptr<ReportDocument> report, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_report(std::move(report)),
      m_printer(std::make_unique<QPrinter>(QPrinter::ScreenResolution))
{
    setObjectName(objectName);
    setWindowTitle(caption);
    setAttribute(Qt::WA_DeleteOnClose);
    setUpPrinter(*m_printer, m_report->landscape());

    auto *print = new QPushButton(QStringLiteral("Print…"), this);
    print->setObjectName(QStringLiteral("cmdPrint"));
    auto *pdf = new QPushButton(QStringLiteral("Export PDF…"), this);
    pdf->setObjectName(QStringLiteral("cmdExportPdf"));
    auto *zoomIn = new QPushButton(QStringLiteral("Zoom +"), this);
    auto *zoomOut = new QPushButton(QStringLiteral("Zoom −"), this);
    auto *close = new QPushButton(QStringLiteral("&Close"), this);
    m_preview = new QPrintPreviewWidget(m_printer.get(), this);
    m_preview->setObjectName(QStringLiteral("CRViewer"));
    connect(m_preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter *printer) { m_report->print(*printer); });
    connect(print, &QPushButton::clicked, this, &ReportViewer::cmdPrint_Click);
    connect(pdf, &QPushButton::clicked, this, &ReportViewer::cmdExportPdf_Click);
    connect(zoomIn, &QPushButton::clicked, m_preview, [this] { m_preview->zoomIn(); });
    connect(zoomOut, &QPushButton::clicked, m_preview, [this] { m_preview->zoomOut(); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &QWidget::close);

    auto *bar = new QHBoxLayout;
    bar->addWidget(print);
    bar->addWidget(pdf);
    bar->addSpacing(12);
    bar->addWidget(zoomOut);
    bar->addWidget(zoomIn);
    bar->addStretch(1);
    bar->addWidget(close);
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 4);
    main->addLayout(bar);
    main->addWidget(m_preview, 1);
    resize(1000, 700);
    setWindowState(Qt::WindowMaximized);
}

ReportViewer::~ReportViewer() = default;

void ReportViewer::cmdPrint_Click()
{
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, m_report->landscape());
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (m_report->print(printer) == 0)
        m_ctx.ui.message(QStringLiteral("Unable to print the report"));
}

void ReportViewer::cmdExportPdf_Click()
{
    QDir().mkpath(m_ctx.paths.outputsFolder());
    QFileDialog dialog(this, QStringLiteral("Export PDF"), m_ctx.paths.outputsFolder(),
                       QStringLiteral("PDF Files (*.pdf)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(QString(m_report->header().title).remove(u' ').remove(u'(').remove(u')') + QStringLiteral("_")
                      + m_report->header().printedAt.toString(QStringLiteral("ddMMyyyy")) + QStringLiteral(".pdf"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString error;
    if (!m_report->savePdf(dialog.selectedFiles().first(), &error))
        m_ctx.ui.message(error);
}

} // namespace kav
