#include "analysis/ui/reportviewer.h"

#include "core/context.h"
#include "analysis/reports.h"
#include "core/datetimeformat.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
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

#include <algorithm>
#include <array>
#include <cmath>

#ifdef __GLIBC__
#include <malloc.h>
#endif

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

ReportDocument::ReportDocument(const ReportBuild &built, ReportPageHeader header, bool landscape)
    : ReportDocument(built.sheetPages.empty() ? built.html : QString(), std::move(header), landscape)
{
    if (!built.sheetPages.empty()) {
        m_parts.clear();
        m_sheetPages = built.sheetPages;
    }
}

ReportDocument::~ReportDocument() = default;

namespace {

// The PDF writer compresses every page through two buffers of about 10 MB. Left to itself the C
// library hands them back to the system after each page and faults them in again for the next,
// which costs more than drawing the page: keep them in the heap while a report prints, and give
// the memory back once it is done.
class KeepHeapWhilePrinting {
public:
    KeepHeapWhilePrinting()
    {
#ifdef __GLIBC__
        static const bool tuned = [] {
            mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
            mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
            return true;
        }();
        Q_UNUSED(tuned);
#endif
    }
    ~KeepHeapWhilePrinting()
    {
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    }
};

// Widths of short texts without shaping each one: the advances of the ASCII characters once.
class TextWidths {
public:
    TextWidths(const QFont &font, QPaintDevice *device) : m_metrics(font, device)
    {
        for (int c = 0; c < 128; ++c)
            m_ascii[size_t(c)] = m_metrics.horizontalAdvance(QChar(c));
    }
    qreal width(const QString &text) const
    {
        qreal w = 0;
        for (QChar c : text) {
            if (c.unicode() >= 128)
                return m_metrics.horizontalAdvance(text);
            w += m_ascii[c.unicode()];
        }
        return w;
    }
    const QFontMetricsF &metrics() const { return m_metrics; }

private:
    QFontMetricsF m_metrics;
    std::array<qreal, 128> m_ascii{};
};

// Rows of plain ASCII cells as one glyph run each: the glyphs and advances of the ASCII characters
// looked up once, so no cell is shaped on its own. A cell with any other character is left to
// the painter.
class GlyphRows {
public:
    GlyphRows(const QFont &font, QPaintDevice *device) : m_raw(QRawFont::fromFont(font)), m_metrics(font, device)
    {
        m_raw.setPixelSize(font.pointSizeF() * device->logicalDpiY() / 72.0);
        for (int c = 32; c < 127; ++c) {
            const QList<quint32> g = m_raw.glyphIndexesForString(QString(QChar(c)));
            if (g.size() != 1 || g[0] == 0)
                continue;
            m_glyph[size_t(c)] = g[0];
            m_advance[size_t(c)] = m_raw.advancesForGlyphIndexes(g).value(0).x();
        }
    }
    qreal width(const QString &text) const
    {
        qreal w = 0;
        for (QChar c : text) {
            if (c.unicode() >= 128 || m_glyph[c.unicode()] == 0)
                return m_metrics.horizontalAdvance(text);
            w += m_advance[c.unicode()];
        }
        return w;
    }
    // Adds `text` at (x, baseline); false when it holds a character without a looked-up glyph.
    bool add(const QString &text, qreal x, qreal baseline)
    {
        for (QChar c : text)
            if (c.unicode() >= 128 || m_glyph[c.unicode()] == 0)
                return false;
        for (QChar c : text) {
            m_indexes.push_back(m_glyph[c.unicode()]);
            m_positions.push_back(QPointF(x, baseline));
            x += m_advance[c.unicode()];
        }
        return true;
    }
    void flush(QPainter &p)
    {
        if (m_indexes.isEmpty())
            return;
        QGlyphRun run;
        run.setRawFont(m_raw);
        run.setGlyphIndexes(m_indexes);
        run.setPositions(m_positions);
        p.drawGlyphRun(QPointF(0, 0), run);
        m_indexes.clear();
        m_positions.clear();
    }

private:
    QRawFont m_raw;
    QFontMetricsF m_metrics;
    std::array<quint32, 128> m_glyph{};
    std::array<qreal, 128> m_advance{};
    QList<quint32> m_indexes;
    QList<QPointF> m_positions;
};

// The Sheet Report's pages laid out for one printer: fixed row heights, one set of column widths
// for every sheet, each sheet from the top of a new page with the table's header on every page.
class SheetPagesLayout {
public:
    SheetPagesLayout(const std::vector<ReportSheetPage> &sheets, QPaintDevice *device, qreal width, qreal height)
        : m_sheets(sheets), m_font(kFont, 8), m_bold(kFont, 8, QFont::Bold), m_titleFont(kFont, 10, QFont::Bold),
          m_plain(m_font, device), m_strong(m_bold, device), m_plainGlyphs(m_font, device),
          m_boldGlyphs(m_bold, device), m_width(width), m_height(height)
    {
        const qreal px = device->logicalDpiY() / 96.0;
        m_pad = 3 * px;
        m_lineH = m_plain.metrics().height();
        m_rowH = std::ceil(m_lineH + 2 * m_pad + px);
        m_paramH = std::ceil(m_lineH + 4 * px);
        m_titleH = std::ceil(QFontMetricsF(m_titleFont, device).height() * 1.8);
        if (sheets.empty())
            return;
        const ReportGrid &g0 = sheets.front().strikes;
        std::vector<qreal> natural(size_t(g0.headers.size()));
        for (qsizetype c = 0; c < g0.headers.size(); ++c)
            natural[size_t(c)] = m_strong.metrics().horizontalAdvance(g0.headers[c]);
        for (const ReportSheetPage &s : sheets) {
            for (const QStringList &r : s.strikes.rows)
                for (qsizetype c = 0; c < r.size() && size_t(c) < natural.size(); ++c)
                    natural[size_t(c)] = std::max(natural[size_t(c)], m_plain.width(r[c]));
            for (qsizetype c = 1; c < s.strikes.total.size(); ++c) {
                const size_t col = size_t(s.strikes.totalSpan + c - 1);
                if (col < natural.size())
                    natural[col] = std::max(natural[col], m_strong.width(s.strikes.total[c]));
            }
        }
        qreal sum = 0;
        for (qreal &w : natural)
            sum += (w += 2 * m_pad + px);
        // Spare room goes to the columns in proportion, as a full-width table would share it.
        m_x.push_back(0);
        for (qreal w : natural)
            m_x.push_back(m_x.back() + w * width / sum);
        const qreal params = m_paramH * qreal((sheets.front().labels.size() + 3) / 4);
        m_firstRows = std::max(1, int((height - m_titleH - params - m_lineH - m_rowH) / m_rowH));
        m_nextRows = std::max(1, int((height - m_rowH) / m_rowH));
        for (const ReportSheetPage &s : sheets) {
            const int lines = int(s.strikes.rows.size()) + 1; // and the total
            m_firstPage.push_back(m_pages);
            m_pages += 1 + (lines > m_firstRows ? (lines - m_firstRows + m_nextRows - 1) / m_nextRows : 0);
        }
    }

    int pages() const { return m_pages; }

    // Paints page `page` (from 0) of the body, its top left at the origin.
    void paint(QPainter &p, int page) const
    {
        const auto it = std::upper_bound(m_firstPage.begin(), m_firstPage.end(), page);
        const size_t sheet = size_t(it - m_firstPage.begin()) - 1;
        const ReportSheetPage &s = m_sheets[sheet];
        const int sub = page - m_firstPage[sheet];
        const int lines = int(s.strikes.rows.size()) + 1;
        qreal y = 0;
        int from = 0, to = 0;
        if (sub == 0) {
            p.setFont(m_titleFont);
            p.drawText(QRectF(0, 0, m_width, m_titleH), Qt::AlignLeft | Qt::AlignVCenter, s.sheet);
            y = m_titleH;
            const qreal quarter = m_width / 4;
            for (qsizetype i = 0; i < s.labels.size(); ++i) {
                const qreal x = quarter * qreal(i % 4);
                const qreal base = y + m_paramH * qreal(i / 4) + (m_paramH - m_lineH) / 2 + m_plain.metrics().ascent();
                text(p, m_boldGlyphs, m_bold, s.labels[i], x + m_pad, base);
                if (i < s.values.size())
                    text(p, m_plainGlyphs, m_font, s.values[i],
                         x + quarter - m_pad * 3 - m_plainGlyphs.width(s.values[i]), base);
            }
            y += m_paramH * qreal((s.labels.size() + 3) / 4) + m_lineH;
            to = std::min(lines, m_firstRows);
        } else {
            from = m_firstRows + (sub - 1) * m_nextRows;
            to = std::min(lines, from + m_nextRows);
        }
        const ReportGrid &g = s.strikes;
        const qreal tableTop = y;
        const qreal ascent = m_plain.metrics().ascent();
        const qreal textDy = (m_rowH - m_lineH) / 2 + ascent;
        const int columns = int(m_x.size()) - 1;
        // The header row, on every page the table runs over.
        p.fillRect(QRectF(0, y, m_width, m_rowH), QColor(0xdd, 0xe3, 0xea));
        for (int c = 0; c < columns && c < g.headers.size(); ++c) {
            const qreal mid = (m_x[size_t(c)] + m_x[size_t(c) + 1]) / 2;
            text(p, m_boldGlyphs, m_bold, g.headers[c], mid - m_boldGlyphs.width(g.headers[c]) / 2, y + textDy);
        }
        y += m_rowH;
        auto drawCell = [&](int c, const QString &t, GlyphRows &glyphs, const QFont &font, qreal top) {
            if (t.isEmpty())
                return;
            const qreal x =
                g.right[size_t(c)] ? m_x[size_t(c) + 1] - m_pad - glyphs.width(t) : m_x[size_t(c)] + m_pad;
            text(p, glyphs, font, t, x, top + textDy);
        };
        for (int r = from; r < to; ++r, y += m_rowH) {
            if (r == lines - 1) {
                const int span = std::clamp(g.totalSpan, 1, columns);
                p.fillRect(QRectF(0, y, m_width, m_rowH), QColor(0xf2, 0xf2, 0xf2));
                if (!g.total.isEmpty())
                    text(p, m_boldGlyphs, m_bold, g.total[0], m_pad, y + textDy);
                for (int c = span; c < columns && c - span + 1 < g.total.size(); ++c)
                    drawCell(c, g.total[c - span + 1], m_boldGlyphs, m_bold, y);
                continue;
            }
            const QStringList &row = g.rows[size_t(r)];
            for (int c = 0; c < columns && c < row.size(); ++c)
                drawCell(c, row[c], m_plainGlyphs, m_font, y);
        }
        m_plainGlyphs.flush(p);
        m_boldGlyphs.flush(p);
        // The rules: a line under every row and between the columns, the total's label spanning.
        QVector<QLineF> rules;
        const int count = to - from + 1;
        for (int i = 0; i <= count; ++i)
            rules << QLineF(0, tableTop + m_rowH * i, m_width, tableTop + m_rowH * i);
        const bool totalHere = to == lines;
        const qreal bodyEnd = tableTop + m_rowH * count;
        const qreal plainEnd = totalHere ? bodyEnd - m_rowH : bodyEnd;
        for (int c = 0; c <= columns; ++c) {
            const bool inSpan = totalHere && c > 0 && c < std::clamp(g.totalSpan, 1, columns);
            rules << QLineF(m_x[size_t(c)], tableTop, m_x[size_t(c)], inSpan ? plainEnd : bodyEnd);
        }
        p.save();
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 0));
        p.drawLines(rules);
        p.restore();
    }

private:
    // Text at (x, baseline): gathered into the page's glyph runs, or painted at once when it holds
    // a character the runs do not carry.
    static void text(QPainter &p, GlyphRows &glyphs, const QFont &font, const QString &t, qreal x, qreal baseline)
    {
        if (glyphs.add(t, x, baseline))
            return;
        p.setFont(font);
        p.drawText(QPointF(x, baseline), t);
    }

    const std::vector<ReportSheetPage> &m_sheets;
    QFont m_font, m_bold, m_titleFont;
    TextWidths m_plain, m_strong;
    mutable GlyphRows m_plainGlyphs, m_boldGlyphs;
    qreal m_width, m_height;
    qreal m_pad = 3, m_lineH = 0, m_rowH = 0, m_paramH = 0, m_titleH = 0;
    std::vector<qreal> m_x;
    int m_firstRows = 1, m_nextRows = 1, m_pages = 0;
    std::vector<int> m_firstPage;
};

} // namespace

int ReportDocument::print(QPrinter &printer) const
{
    KeepHeapWhilePrinting keep;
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
    // Copies laid out for this printer's pages; the originals keep no page size. A part wider
    // than the page (a table whose figures do not wrap) is laid out at its own width and drawn
    // smaller, so that no figure is cut or broken.
    struct Part {
        std::unique_ptr<QTextDocument> doc;
        qreal scale = 1;
    };
    std::vector<Part> parts;
    int pages = 0;
    SheetPagesLayout sheets(m_sheetPages, &printer, width, bodyH);
    pages += sheets.pages();
    for (const auto &part : m_parts) {
        Part laid{std::unique_ptr<QTextDocument>(part->clone())};
        QTextDocument &doc = *laid.doc;
        doc.documentLayout()->setPaintDevice(&printer);
        doc.setPageSize(QSizeF(width, bodyH));
        const qreal natural = doc.size().width();
        if (natural > width + 0.5) {
            laid.scale = width / natural;
            doc.setPageSize(QSizeF(natural, bodyH / laid.scale));
        }
        pages += doc.pageCount();
        parts.push_back(std::move(laid));
    }
    const QString printed = QStringLiteral("Printed : ") + generalDate(m_header.printedAt);
    const QString user = QStringLiteral("User : ") + m_header.userName;
    int page = 0;
    auto frame = [&] {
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
        p.drawText(QRectF(0, paper.height() - footerH + smallH * 0.5, width, smallH), Qt::AlignHCenter,
                   QStringLiteral("Page %1 of %2").arg(page + 1).arg(pages));
    };
    for (int i = 0; i < sheets.pages(); ++i, ++page) {
        frame();
        p.save();
        p.translate(0, headerH);
        sheets.paint(p, i);
        p.restore();
    }
    for (const Part &part : parts) {
        const QTextDocument &doc = *part.doc;
        const QSizeF pageSize = doc.pageSize();
        for (int i = 0; i < doc.pageCount(); ++i, ++page) {
            frame();
            p.save();
            p.translate(0, headerH);
            p.scale(part.scale, part.scale);
            p.translate(0, -i * pageSize.height());
            QAbstractTextDocumentLayout::PaintContext ctx;
            ctx.clip = QRectF(0, i * pageSize.height(), pageSize.width(), pageSize.height());
            ctx.palette.setColor(QPalette::Text, Qt::black);
            p.setClipRect(ctx.clip);
            doc.documentLayout()->draw(&p, ctx);
            p.restore();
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
