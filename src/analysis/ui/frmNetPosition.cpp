/*
 * Builds the Net Position window: a date range, trade-kind checks, an expiry filter and a grid
 * over a two-panel status bar. The constructor lays out the widgets and calls Form_Load. Form_Load
 * sets both dates to today, lists "(ALL)" and then TempSheetList's expiries, and runs cmdOK_Click
 * once. cmdOK_Click fills the grid with one of two things: the open position, or a net-position
 * build that writes progress to the first panel and stops when the window closes. Export sends the
 * grid's displayed text to a workbook under two title lines.
 */
#include "analysis/ui/frmNetPosition.h"

#include "core/ui/boxfocus.h"
#include "analysis/netposition.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/excelexport.h"
#include "core/ui/excelsavedialog.h"
#include "core/ui/flexgrid.h"
#include "core/ui/gridtotals.h"
#include "core/ui/okexit.h"
#include "core/ui/singlewindow.h"
#include "core/ui/windowwork.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QStatusBar>
#include <QVBoxLayout>

namespace kav {

namespace {

QDateEdit *datePicker(QWidget *parent, const char *name)
{
    auto *d = new QDateEdit(parent);
    typeIntoClickedPart(d);
    d->setObjectName(QLatin1String(name));
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    d->setCalendarPopup(true);
    return d;
}

QCheckBox *check(QWidget *parent, const char *name, const char *caption)
{
    auto *c = new QCheckBox(QLatin1String(caption), parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

// First entry of the expiry list; while it is chosen no expiry filter applies.
const QString kAll = QStringLiteral("(ALL)");

} // namespace

frmNetPosition::frmNetPosition(AppContext &ctx, DocumentOpener *opener, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_opener(opener)
{
    setObjectName(QStringLiteral("frmNetPosition"));
    setWindowTitle(QStringLiteral("Net Position"));

    DTPicker1 = datePicker(this, "DTPicker1");
    DTPicker2 = datePicker(this, "DTPicker2");
    auto *frame = new QGroupBox(QStringLiteral("TradeType"), this);
    chkExchangeTrade = check(frame, "chkExchangeTrade", "Exchange");
    chkManualTrade = check(frame, "chkManualTrade", "Manual");
    chkOpenCloseTrade = check(frame, "chkOpenCloseTrade", "OpenClose");
    chkOpenPosition = check(frame, "chkOpenPosition", "Only OpenPosition");
    auto *frameRow = new QHBoxLayout(frame);
    for (QCheckBox *c : {chkExchangeTrade, chkManualTrade, chkOpenCloseTrade, chkOpenPosition})
        frameRow->addWidget(c);
    lstExpiry = new QListWidget(this);
    lstExpiry->setObjectName(QStringLiteral("lstExpiry"));
    lstExpiry->setFixedSize(140, 80);
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdExport = new QPushButton(QStringLiteral("&Export"), this);
    cmdExport->setObjectName(QStringLiteral("cmdExport"));
    cmdExit = new QPushButton(QStringLiteral("E&xit"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));

    MSHFlexGrid1 = new FlexGrid(this);
    MSHFlexGrid1->setObjectName(QStringLiteral("MSHFlexGrid1"));
    MSHFlexGrid1->setFixedCols(0);
    MSHFlexGrid1->setFlexSelectionMode(FlexGrid::SelectionMode::Free);

    auto *statusBar = new QStatusBar(this);
    statusBar->setObjectName(QStringLiteral("StatusBar1"));
    statusBar->setSizeGripEnabled(false);
    // Panel1 takes stretch 1 and so the spare width; Panel2 keeps the width its text needs.
    for (int i = 0; i < 2; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        statusBar->addWidget(m_panels[i], i == 0 ? 1 : 0);
    }

    // Dates over the trade kinds, then the expiry list and the buttons.
    auto *pickers = new QGridLayout;
    pickers->addWidget(new QLabel(QStringLiteral("From Date :"), this), 0, 0);
    pickers->addWidget(DTPicker1, 0, 1);
    pickers->addWidget(new QLabel(QStringLiteral("To Date :"), this), 0, 2);
    pickers->addWidget(DTPicker2, 0, 3);
    pickers->addWidget(frame, 1, 0, 1, 4);
    auto *expiry = new QVBoxLayout;
    expiry->addWidget(new QLabel(QStringLiteral("Expiry"), this));
    expiry->addWidget(lstExpiry);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdExport);
    buttons->addWidget(cmdExit);
    auto *top = new QHBoxLayout;
    top->addLayout(pickers);
    top->addSpacing(12);
    top->addLayout(expiry);
    top->addLayout(buttons);
    top->addStretch(1);
    auto *main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(MSHFlexGrid1, 1);
    main->addWidget(statusBar);

    connect(cmdOK, &QPushButton::clicked, this, &frmNetPosition::cmdOK_Click);
    connect(cmdExport, &QPushButton::clicked, this, &frmNetPosition::cmdExport_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);
    clickOnEnter(this, cmdOK);
    clickOnEscape(this, cmdExit);

    resize(1000, 600);
    // The 1000×600 from resize is the size the window returns to when it is no longer maximised.
    setWindowState(Qt::WindowMaximized);
    // Runs inside the constructor, so the grid already holds the first build's rows when
    // construction ends.
    Form_Load();
}

// One-based: panel(1) is the left text and panel(2) the right; any other index gives an empty
// string.
QString frmNetPosition::panel(int i) const
{
    return i >= 1 && i <= 2 ? m_panels[i - 1]->text() : QString();
}

void frmNetPosition::Form_Load()
{
    const QDate today = m_ctx.clock.today();
    DTPicker1->setDate(today);
    DTPicker2->setDate(today);
    lstExpiry->addItem(kAll);
    QSqlQuery q(m_ctx.db.sql());
    q.setForwardOnly(true);
    // One entry per expiry, ordered by that expiry's smallest ExpSort and then by text. If the
    // query fails, the list holds only "(ALL)".
    if (q.exec(QStringLiteral("SELECT Expiry FROM TempSheetList GROUP BY Expiry ORDER BY min(ExpSort), Expiry")))
        while (q.next())
            lstExpiry->addItem(q.value(0).toString());
    // Selecting "(ALL)" makes the first OK show every expiry.
    lstExpiry->setCurrentRow(0);
    cmdOK_Click();
}

namespace {

// With 100 ms between updates, the progress panel changes at most about ten times a second.
constexpr qint64 kProgressMs = 100;

// The rows under the header, the view told once for all of them.
void fillRows(FlexGrid &g, const std::vector<QStringList> &rows, int cols)
{
    // Row 0 is the header, so data row r goes to grid row r+1: three rows give a four-row grid.
    g.setRows(int(rows.size()) + 1);
    const FlexGrid::CellBatch batch(g);
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < cols; ++c)
            g.setTextMatrix(r + 1, c, rows[size_t(r)][c]);
}

} // namespace

void frmNetPosition::cmdOK_Click()
{
    // The build yields between groups: closing the window stops it, and the window goes after.
    // The dates, kinds and expiry wait meanwhile, so that the rows shown are those they name.
    const WindowWork work(*this, WindowWork::OnClose::Stop);
    const HeldInputs held{cmdOK,          DTPicker1,         DTPicker2,       chkExchangeTrade,
                          chkManualTrade, chkOpenCloseTrade, chkOpenPosition, lstExpiry, cmdExport};
    // The open-position mode ignores the dates, kinds and expiry; only the normal build uses them.
    if (chkOpenPosition->isChecked())
        fillOpenPosition();
    else
        fillNormal(work);
}

void frmNetPosition::fillNormal(const WindowWork &work)
{
    const NetPositionKinds kinds{chkExchangeTrade->isChecked(), chkManualTrade->isChecked(),
                                 chkOpenCloseTrade->isChecked()};
    // A new text for each of thousands of groups would lay the window out as often: the panel
    // takes one a few times a second, and the last one at the end.
    QString lastProgress;
    QElapsedTimer shown;
    // Every text is kept, but only one at least 100 ms after the last shown text reaches the
    // panel. Texts at 0, 30, 90 and 120 ms show at 0 and 120; the texts at 30 and 90 are skipped.
    auto progress = [&](const QString &text) {
        lastProgress = text;
        if (!shown.isValid() || shown.elapsed() >= kProgressMs) {
            m_panels[0]->setText(text);
            shown.start();
        }
    };
    const NetPositionBuild built = BuildNetPosition(m_ctx, shortDate(DTPicker1->date()),
                                                    shortDate(DTPicker2->date()), kinds, progress, work.stopCheck());
    // The last text may have been skipped by the throttle, so it is written once the build
    // returns.
    if (!lastProgress.isEmpty())
        m_panels[0]->setText(lastProgress);
    // The grid may still show an earlier build, of other dates or kinds: none of it stays under
    // the dates and kinds the window shows now.
    if (built.stopped) {
        showHeaderOnly();
        m_panels[0]->setText(QStringLiteral("Net Position stopped"));
        return;
    }
    if (!built.ok) {
        showHeaderOnly();
        m_panels[0]->setText(QStringLiteral("Net Position not built"));
        m_ctx.ui.message(QStringLiteral("Net Position not built: ") + built.error);
        return;
    }
    FlexGrid &g = *MSHFlexGrid1;
    const QStringList &cols = netPositionGridColumns();
    // Redraw stays off from here until the grid is rebuilt, so the rows are not painted one at a
    // time.
    g.setRedraw(false);
    std::vector<QStringList> rows = netPositionGridRows(m_ctx);
    const QListWidgetItem *chosen = lstExpiry->currentItem();
    // A missing current item or "(ALL)" keeps every row. Otherwise rows are kept whose column 1
    // gives, through expiryDate, the same date as the chosen entry; the texts are not compared.
    if (chosen && chosen->text() != kAll) {
        const QDate wanted = expiryDate(chosen->text());
        std::erase_if(rows, [&](const QStringList &r) { return expiryDate(r[1]) != wanted; });
    }
    // Clears the grid back to a lone header row before the data rows go in, so nothing from the
    // last fill is left.
    g.clearCells();
    g.setRows(1);
    g.setCols(cols.size());
    g.setHeaderTexts(cols);
    fillRows(g, rows, int(cols.size()));
    AddGridTotalRow(g,
                    QStringLiteral("BuyQty,BuyValue,SellQty,SellValue,NetQty,NetValue,MTMVPosition,MTMG_L"),
                    QStringLiteral("Symbol,Sheet,Expiry,C_P"), true);
    g.setRedraw(true);
}

// Used when a build stops or fails, so no row of an earlier build stays under the new dates and
// kinds.
void frmNetPosition::showHeaderOnly()
{
    FlexGrid &g = *MSHFlexGrid1;
    const QStringList &cols = netPositionGridColumns();
    g.setRedraw(false);
    g.clearCells();
    g.setRows(1);
    g.setCols(cols.size());
    g.setHeaderTexts(cols);
    g.setRedraw(true);
}

void frmNetPosition::fillOpenPosition()
{
    FlexGrid &g = *MSHFlexGrid1;
    // The cursor and selection are saved and put back after the refill, each clamped to the new
    // size. Row 40 with 12 data rows gives a 13-row grid, so the cursor goes to row 12.
    const int row = g.row(), col = g.col(), rowSel = g.rowSel(), colSel = g.colSel();
    g.setRedraw(false);
    const QStringList cols = {QStringLiteral("Symbol"), QStringLiteral("Expiry"), QStringLiteral("Sheet"),
                              QStringLiteral("Strike"), QStringLiteral("C_P"),    QStringLiteral("Units"),
                              QStringLiteral("Traded")};
    QString error;
    const std::vector<QStringList> rows = openPositionRows(m_ctx, &error);
    // An error is reported but does not stop the fill: whatever rows came back are still shown.
    if (!error.isEmpty())
        m_ctx.ui.message(error);
    g.clearCells();
    g.setRows(1);
    g.setCols(cols.size());
    g.setHeaderTexts(cols);
    fillRows(g, rows, int(cols.size()));
    g.autoSizeCols(0, cols.size() - 1, 6);
    g.setRow(std::min(row, g.rows() - 1));
    g.setCol(std::min(col, g.cols() - 1));
    g.setRowSel(std::min(rowSel, g.rows() - 1));
    g.setColSel(std::min(colSel, g.cols() - 1));
    g.setRedraw(true);
}

// Walks every grid row, the header and any totals row included, and puts a tab after every cell,
// the last one of each row too.
QString frmNetPosition::exportText() const
{
    const FlexGrid &g = *MSHFlexGrid1;
    QString text;
    for (int r = 0; r < g.rows(); ++r) {
        for (int c = 0; c < g.cols(); ++c) {
            text += g.displayText(r, c);
            text += u'\t';
        }
        text += QStringLiteral("\r\n");
    }
    return text;
}

void frmNetPosition::cmdExport_Click()
{
    // The suggested file name ends in today's date as ddMMyyyy.
    const QDate today = m_ctx.clock.today();
    const QString file = AskExcelSaveFile(m_ctx.ui, this, m_ctx.paths.outputsFolder(),
                                          QStringLiteral("Varnex_NetPosition_") + today.toString(QStringLiteral("ddMMyyyy")));
    // An empty name means the save dialog was cancelled, so nothing is exported.
    if (file.isEmpty())
        return;
    const QString title1 = QStringLiteral("Varnex : Kaviron : Net Position As on [") + shortDate(today) + u']';
    const QString title2 = QStringLiteral("From [") + shortDate(DTPicker1->date()) + QStringLiteral("] To [")
                           + shortDate(DTPicker2->date()) + u']';
    ExportTextToExcel(m_ctx.ui, m_opener, file, exportText(), title1, title2, true, false);
}

frmNetPosition *ShowNetPosition(AppContext &ctx, DocumentOpener *opener, QWidget *owner)
{
    return ShowSingleWindow<frmNetPosition>(owner, [&] { return new frmNetPosition(ctx, opener, owner); });
}

} // namespace kav
