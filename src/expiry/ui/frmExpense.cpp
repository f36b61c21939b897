/*
 * Builds and drives the expense window. Choosing all, a sheet or a symbol sets three period ends
 * from the chosen expiry. That choice then runs the expense computation into five rows of four
 * boxes and fills the ten-column grid. Without New the grid comes from the TempExp table; with New
 * it comes from the computation's own rows. FillListBox and Form_Load end in comSheet_Click, which
 * always ends in cmdOK_Click, so every change of entry or of the Sheet/Symbol choice recomputes
 * the whole report. Long work runs on the window's thread, with tellProgress giving the window its
 * turns and HeldInputs keeping the choices still meanwhile. Set To Main Screen writes the expenses
 * into the sheets and revalues the changed ones through the link; Mark Delivery marks equity
 * carry-forward units over every sheet.
 */
#include "expiry/ui/frmExpense.h"

#include "core/ui/boxfocus.h"
#include "book/revaluation.h"

#include "core/ui/windowwork.h"

#include "book/charges.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/sqlitestatement.h"
#include "core/ui/flexgrid.h"
#include "core/ui/gridtotals.h"
#include "core/ui/singlewindow.h"
#include "expiry/deliverymarking.h"
#include "shell/sheetlist.h"
#include "shell/ui/figurebox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QVBoxLayout>

namespace kav {

namespace {

// The first entry of the sheet box, meaning no single sheet or symbol. comSheet_Click, cmdOK_Click
// and RefreshFlexGrid test for it by its text, so it must not match a real sheet or symbol name.
const QString kAll = QStringLiteral("---ALL---");

// Headings written while the grid fills, one per column: DATED, the eight amounts in the order
// GridRow keeps them, then Sheet. fillGrid hands GridTotalRow the amount names of both this set
// and the statutory set.
const char *const kHeadings[] = {"DATED", "BROK", "ST", "SD", "TC", "TOC", "IPF", "STT", "TOT", "Sheet"};
// The statutory headings of the "New" grid, column by column (DATED and Sheet keep theirs).
const char *const kNewHeadings[] = {"DATED",
                                    "TURN OVER CHARGES-EXCHANGE (2)",
                                    "S.TAX ON CLEARING FEES (2)",
                                    "STAMP DUTY",
                                    "CLEARING FEES-IL&FS (1)",
                                    "SEBI FEES",
                                    "S.TAX ON CLEARING FEES (1)",
                                    "STT ON SALE",
                                    "Total",
                                    "Sheet"};

// The widest amount a box is laid out for: ten digits, a sign and two decimals.
const QString kWidestAmount = QStringLiteral("-0000000000.00");

// A list or calendar dropped open would stay on the screen over the window while it works.
void closePopups()
{
    // At most 16 popups are closed, so one that stays open after close cannot hold the loop; it
    // stops as soon as none is active.
    for (int i = 0; i < 16; ++i) {
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup)
            break;
        popup->close();
    }
}

// The longest the window waits for a turn while work that counts no steps of its own holds it.
constexpr qint64 kTurnMs = 100;

// Caption for a period's check box, in the C locale so it reads the same on any system; an invalid
// date gives an empty caption.
QString monthName(const QDate &d)
{
    return d.isValid() ? QLocale::c().standaloneMonthName(d.month(), QLocale::LongFormat) : QString();
}

} // namespace

// Only builds and wires the widgets; nothing is read or computed until Form_Load, which
// ShowExpense calls once for a new window.
frmExpense::frmExpense(AppContext &ctx, const ChargesInForce &charges, SheetRevaluation &revaluation,
                       ExpenseWindowLink link, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint),
      m_ctx(ctx), m_charges(charges), m_revaluation(revaluation), m_link(std::move(link))
{
    setObjectName(QStringLiteral("frmExpense"));
    setWindowTitle(QStringLiteral("Expenses"));
    auto named = [](QWidget *w, const QString &name) {
        w->setObjectName(name);
        return w;
    };
    optSheetWise = new QRadioButton(QStringLiteral("&Sheet Wise"), this);
    named(optSheetWise, QStringLiteral("optSheetWise"));
    optSymbolWise = new QRadioButton(QStringLiteral("Sy&mbol Wise"), this);
    named(optSymbolWise, QStringLiteral("optSymbolWise"));
    optSheetWise->setChecked(true);
    comSheet = new QComboBox(this);
    named(comSheet, QStringLiteral("comSheet"));
    comSheet->setMinimumWidth(200);
    lblExpiry = new QLabel(this);
    named(lblExpiry, QStringLiteral("lblExpiry"));
    chkNew = new QCheckBox(QStringLiteral("New"), this);
    named(chkNew, QStringLiteral("chkNew"));

    auto *figures = new QGridLayout;
    auto rowLabel = [&](const QString &text, int row) {
        auto *l = new QLabel(text, this);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        figures->addWidget(l, row, 0);
    };
    rowLabel(QStringLiteral("Month :"), 0);
    rowLabel(QStringLiteral("From Date :"), 1);
    rowLabel(QStringLiteral("To Date :"), 2);
    const QString boxStyle = QStringLiteral("QLineEdit { color: red; background: black; font-weight: bold; }");
    // Lays a caption and four read-only boxes in one row: periods 1 to 3, then the total. Each box
    // is named prefix, then 1..3 or Total, then suffix, so the delivery row gets txtExpEquity1CrFw
    // to txtExpEquityTotalCrFw beside the plain equity boxes.
    auto amountRow = [&](std::array<QLineEdit *, 4> &boxes, const QString &caption, const QString &prefix,
                         const QString &suffix, int row) {
        rowLabel(caption, row);
        for (int i = 0; i < 4; ++i) {
            auto *b = new FigureBox(kWidestAmount, this);
            b->setObjectName(prefix + (i < 3 ? QString::number(i + 1) : QStringLiteral("Total")) + suffix);
            b->setReadOnly(true);
            b->setStyleSheet(boxStyle);
            b->setText(QStringLiteral("0"));
            figures->addWidget(b, row, i + 1);
            boxes[i] = b;
        }
    };
    // Column i+1 holds period i: its month check box, its From label and its end-date picker,
    // above the four amount rows.
    for (int i = 0; i < 3; ++i) {
        chkMonth[i] = new QCheckBox(this);
        named(chkMonth[i], QStringLiteral("chkMonth%1").arg(i + 1));
        figures->addWidget(chkMonth[i], 0, i + 1);
        lblFrom[i] = new QLabel(this);
        named(lblFrom[i], QStringLiteral("Label%1").arg(i + 7));
        figures->addWidget(lblFrom[i], 1, i + 1);
        DTPickerMonth[i] = new QDateEdit(this);
        typeIntoClickedPart(DTPickerMonth[i]);
        named(DTPickerMonth[i], QStringLiteral("DTPickerMonth%1").arg(i + 1));
        DTPickerMonth[i]->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        DTPickerMonth[i]->setCalendarPopup(true);
        figures->addWidget(DTPickerMonth[i], 2, i + 1);
    }
    // The first period shows no From date of its own; setFromLabels fills only the second and
    // third.
    lblFrom[0]->setText(QStringLiteral("00/00/0000"));
    auto *totalHead = new QLabel(QStringLiteral("Exp. Total"), this);
    figures->addWidget(totalHead, 0, 4);
    amountRow(txtExpFuture, QStringLiteral("Exp. Future"), QStringLiteral("txtExpFuture"), {}, 3);
    amountRow(txtExpEquity, QStringLiteral("Exp. Equity"), QStringLiteral("txtExpEquity"), {}, 4);
    amountRow(txtExpEquityCrFw, QStringLiteral("Eq Delivery"), QStringLiteral("txtExpEquity"), QStringLiteral("CrFw"),
              5);
    amountRow(txtExpOption, QStringLiteral("Exp. Option"), QStringLiteral("txtExpOption"), {}, 6);
    amountRow(txtExpTotal, QStringLiteral("Exp. Total"), QStringLiteral("txtExpTotal"), {}, 7);

    auto button = [&](const char *name, const char *caption) {
        auto *b = new QPushButton(QLatin1String(caption), this);
        b->setObjectName(QLatin1String(name));
        // With no button auto-default, Enter falls to OK, which is made the default below.
        b->setAutoDefault(false);
        return b;
    };
    cmdOK = button("cmdOK", "&OK");
    cmdOK->setDefault(true);
    cmdExit = button("cmdExit", "E&xit");
    cmdSetToMainScreen = button("cmdSetToMainScreen", "Set To Main Screen");
    cmdMarkDelivery = button("cmdMarkDelivery", "Mark Delivery");

    MSHFlexGrid1 = new FlexGrid(this);
    MSHFlexGrid1->setObjectName(QStringLiteral("MSHFlexGrid1"));
    MSHFlexGrid1->setCols(10);
    // No headings until the first fill writes them.
    MSHFlexGrid1->setHeaderTexts({});
    MSHFlexGrid1->setMinimumHeight(220);

    auto *status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    panel1 = new QLabel(this);
    panel1->setObjectName(QStringLiteral("panel1"));
    panel2 = new QLabel(this);
    panel2->setObjectName(QStringLiteral("panel2"));
    status->addWidget(panel1, 1);
    status->addWidget(panel2, 1);

    auto *top = new QHBoxLayout;
    top->addWidget(optSheetWise);
    top->addWidget(optSymbolWise);
    top->addSpacing(12);
    top->addWidget(new QLabel(QStringLiteral("Sheet :"), this));
    top->addWidget(comSheet);
    top->addWidget(new QLabel(QStringLiteral("Expiry :"), this));
    top->addWidget(lblExpiry);
    top->addStretch();
    top->addWidget(chkNew);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdSetToMainScreen);
    buttons->addWidget(cmdMarkDelivery);
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdExit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(figures);
    layout->addLayout(buttons);
    layout->addWidget(MSHFlexGrid1, 1);
    layout->addWidget(status);
    resize(900, 600);

    connect(optSheetWise, &QRadioButton::clicked, this, &frmExpense::FillListBox);
    connect(optSymbolWise, &QRadioButton::clicked, this, &frmExpense::FillListBox);
    // activated fires only on the user's choice, not on setCurrentIndex, which is why FillListBox
    // and Form_Load call comSheet_Click themselves after choosing.
    connect(comSheet, &QComboBox::activated, this, &frmExpense::comSheet_Click);
    // Ticking New only records the choice; it takes effect at the next OK or change of entry.
    connect(chkNew, &QCheckBox::clicked, this, [this](bool on) { m_new = on; });
    // Only the first two ends feed a From label; the third ends the last period and starts none.
    for (int i = 0; i < 2; ++i)
        connect(DTPickerMonth[i], &QDateEdit::dateChanged, this, &frmExpense::setFromLabels);
    connect(cmdOK, &QPushButton::clicked, this, &frmExpense::cmdOK_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QDialog::close);
    connect(cmdSetToMainScreen, &QPushButton::clicked, this, &frmExpense::cmdSetToMainScreen_Click);
    connect(cmdMarkDelivery, &QPushButton::clicked, this, &frmExpense::cmdMarkDelivery_Click);
}

// Each later period starts the day after the previous one ends: an end on the 25th gives the 26th
// as the next From.
void frmExpense::setFromLabels()
{
    lblFrom[1]->setText(shortDate(DTPickerMonth[0]->date().addDays(1)));
    lblFrom[2]->setText(shortDate(DTPickerMonth[1]->date().addDays(1)));
}

// New is reset, then the list is filled, which computes for all. When the sheet window's active
// sheet matches an entry, ignoring case and outer spaces, that entry is chosen and computed again.
// With no match, all stays chosen.
void frmExpense::Form_Load()
{
    m_new = false;
    chkNew->setChecked(false);
    FillListBox();
    if (m_link.activeSheet) {
        const QString shown = m_link.activeSheet().trimmed();
        if (!shown.isEmpty()) {
            for (int i = 0; i < comSheet->count(); ++i) {
                if (comSheet->itemText(i).trimmed().compare(shown, Qt::CaseInsensitive) == 0) {
                    comSheet->setCurrentIndex(i);
                    comSheet_Click();
                    break;
                }
            }
        }
    }
    setFromLabels();
}

// Refills the box with the all entry, followed by sheets, or by symbols when Symbol Wise is chosen
// (the bool passed is true then). On a failed read, only the all entry remains and the error is
// logged.
void frmExpense::FillListBox()
{
    comSheet->clear();
    comSheet->addItem(kAll);
    QStringList entries;
    QString error;
    if (ReadSheetOrSymbolList(m_ctx.db, !optSheetWise->isChecked(), &entries, &error))
        comSheet->addItems(entries);
    else
        m_ctx.log.LogError(error, QStringLiteral("FillListBox"));
    // The radio buttons reach here on every click, so a change of Sheet/Symbol choice always falls
    // back to all and recomputes.
    comSheet->setCurrentIndex(0);
    comSheet_Click();
}

void frmExpense::comSheet_Click()
{
    const QString entry = comSheet->currentText();
    QDate e3;
    if (entry != kAll) {
        QSqlQuery q(m_ctx.db.sql());
        // A sheet has one expiry; a symbol may span several sheets, so the first by ExpSort is
        // taken. No row leaves the expiry empty.
        q.prepare(optSheetWise->isChecked()
                      ? QStringLiteral("SELECT Expiry FROM TempSheetList WHERE Sheet = ?")
                      : QStringLiteral("SELECT Expiry FROM TempSheetList WHERE Symbol = ? ORDER BY ExpSort LIMIT 1"));
        q.addBindValue(entry);
        QString expiry;
        if (q.exec() && q.next())
            expiry = q.value(0).toString();
        lblExpiry->setText(expiry);
        e3 = parseShortDate(expiry);
    } else {
        // With all chosen, the last end is LastThursday of the date one month from today.
        e3 = LastThursday(m_ctx.clock.today().addMonths(1));
    }
    // Each earlier end is LastThursday of the one after it, giving three consecutive periods
    // ending at e1, e2 and e3.
    const QDate e2 = LastThursday(e3);
    const QDate e1 = LastThursday(e2);
    const QDate ends[3] = {e1, e2, e3};
    for (int i = 0; i < 3; ++i) {
        DTPickerMonth[i]->setDate(ends[i]);
        chkMonth[i]->setText(monthName(ends[i]));
    }
    // Every change of entry recomputes at once; the date pickers were set first, so the run sees
    // the new ends.
    cmdOK_Click();
    setFromLabels();
}

void frmExpense::cmdOK_Click()
{
    // A close stops the grid's fill at its next slice; the figures' own write always ends whole.
    const WindowWork work(*this, WindowWork::OnClose::Stop);
    // Nothing the user chooses meanwhile starts another run over this one.
    const HeldInputs held({optSheetWise, optSymbolWise, comSheet, chkNew, cmdOK, cmdSetToMainScreen, cmdMarkDelivery});
    closePopups();
    // Boxes go back to 0, so no figure of the last run shows during this one.
    for (auto *row : {&txtExpFuture, &txtExpEquity, &txtExpEquityCrFw, &txtExpOption, &txtExpTotal})
        for (QLineEdit *b : *row)
            b->setText(QStringLiteral("0"));
    // New is read once, so the grid's source and headings match this computation.
    const bool asNew = m_new;
    const QString entry = comSheet->currentText();
    // The scope is ALL for the all entry whatever the radio button says, else SHEET or SYMBOL.
    const QString mode = entry == kAll ? QStringLiteral("ALL")
                                       : (optSheetWise->isChecked() ? QStringLiteral("SHEET") : QStringLiteral("SYMBOL"));
    // The run holds the window's thread inside its write: the panel counts the sheets done.
    auto progress = [this](int done, int count) {
        tellProgress(QStringLiteral("Calculating : %1 / %2").arg(done).arg(count));
    };
    // The three dates are the ends of periods 1 to 3 as the pickers hold them, the third included,
    // though only the first two update the From labels.
    const ExpenseReport report = CalcExpenseReport(m_ctx, m_charges, entry, mode, asNew, DTPickerMonth[0]->date(),
                                                   DTPickerMonth[1]->date(), DTPickerMonth[2]->date(), progress);
    panel1->clear();
    if (!report.ok) {
        // No figure is better than a part of one.
        for (auto *row : {&txtExpFuture, &txtExpEquity, &txtExpEquityCrFw, &txtExpOption, &txtExpTotal})
            for (QLineEdit *b : *row)
                b->clear();
        // The grid keeps only its heading row.
        FlexGrid &g = *MSHFlexGrid1;
        g.clearCells();
        g.setRows(1);
        m_ctx.ui.messageBox(QStringLiteral("The expenses could not be computed:\r") + report.error, MsgButtons::Ok,
                            MsgIcon::Exclamation, QStringLiteral("Expenses"));
        return;
    }
    // expenseBoxes turns the report's sums into five rows of three period figures and a total.
    const ExpenseBoxes b = expenseBoxes(report.sums);
    const std::pair<std::array<QLineEdit *, 4> *, const std::array<double, 4> *> rows[] = {
        {&txtExpFuture, &b.future},
        {&txtExpEquity, &b.equity},
        {&txtExpEquityCrFw, &b.equityDelivery},
        {&txtExpOption, &b.options},
        {&txtExpTotal, &b.total}};
    // Each row of four boxes gets its four figures in order, through numberText.
    for (const auto &[boxes, figures] : rows)
        for (int i = 0; i < 4; ++i)
            (*boxes)[i]->setText(numberText((*figures)[i]));
    // The figures show before their grid is read.
    m_ctx.ui.processEvents();
    if (work.stopRequested())
        return; // closed: no grid to fill
    // Without New, the grid is read back from TempExp under the short headings; with New, it shows
    // the report's own rows under the statutory headings.
    if (!asNew) {
        RefreshFlexGrid();
        return;
    }
    std::vector<GridRow> shown;
    shown.reserve(size_t(report.gridRows.size()));
    // Each report row is laid into GridRow order: DATED, BROK to TOT, Sheet.
    for (const ExpenseRow &e : report.gridRows)
        shown.push_back({e.DATED, {e.BROK, e.ST, e.SD, e.TC, e.TOC, e.IPF, e.STT, e.TOT}, e.Sheet});
    fillGrid(shown, true);
}

// Shows every TempExp row in insertion order. For one sheet in Sheet Wise, only the rows whose
// Sheet begins with the entry are kept; in Symbol Wise, all rows show.
void frmExpense::RefreshFlexGrid()
{
    const QString entry = comSheet->currentText();
    const bool oneSheet = optSheetWise->isChecked() && entry != kAll;
    // Read whole before the first turn: the grid shows one computation, whatever runs meanwhile.
    // Straight from SQLite: tens of thousands of rows are read faster than through Qt's values.
    std::vector<GridRow> shown;
    SqliteStatement q;
    QString error;
    if (q.prepare(m_ctx.db.handle(),
                  "SELECT DATED, BROK, ST, SD, TC, TOC, IPF, STT, TOT, Sheet FROM TempExp ORDER BY rowid", &error)) {
        while (q.next()) {
            // Column 9 is Sheet, the filter's key; columns 1 to 8 are the amounts. The match is
            // case-sensitive, and an entry AB also keeps the rows of sheet ABC.
            QString key = q.text(9);
            // "Begins with" in code: a LIKE pattern would read the sheet's own "_" and "%".
            if (oneSheet && !key.startsWith(entry))
                continue;
            GridRow row{q.text(0), {}, std::move(key)};
            for (int c = 0; c < 8; ++c)
                row.amounts[size_t(c)] = q.real(c + 1);
            shown.push_back(std::move(row));
        }
        // An error met while stepping is taken after the loop; the rows read before it still show.
        if (!q.ok())
            error = q.error();
        q.finalize();
    }
    // A prepare error or a step error is logged either way, and the grid is filled regardless:
    // with no rows when nothing was read.
    if (!error.isEmpty())
        m_ctx.log.LogError(error, QStringLiteral("RefreshFlexGrid"));
    fillGrid(shown, false);
}

// Writes the rows from grid row 1 on, below the headings, then the totals row. Each column is then
// sized to the widest of its distinct text shapes.
void frmExpense::fillGrid(const std::vector<GridRow> &shown, bool newHeadings)
{
    const WindowWork work(*this, WindowWork::OnClose::Stop);
    FlexGrid &g = *MSHFlexGrid1;
    // The grid is sized once for all rows before any is written, so each slice fills rows that
    // already exist.
    g.refillRows(int(shown.size()), 10, false);
    QStringList heads;
    for (const char *h : kHeadings)
        heads << QLatin1String(h);
    g.setHeaderTexts(heads);
    // Tens of thousands of rows on a long history: slices of rows, each rounded and summed into
    // the totals and measured for the columns' widths as it is written, with the window's turn
    // between them (the rows written so far shown) and the rows counted in the panel, so that it
    // never waits for the whole.
    constexpr size_t kSlice = 1000;
    // Amount columns are named under both the short and the statutory headings, since the
    // statutory ones replace the short ones only at the end; DATED and Sheet are passed apart.
    GridTotalRow totals(g,
                        QStringLiteral("BROK,ST,SD,TC,TOC,IPF,STT,TOT,TURN OVER CHARGES-EXCHANGE (2),S.TAX ON CLEARING "
                                       "FEES (2),STAMP DUTY,CLEARING FEES-IL&FS (1),SEBI FEES,S.TAX ON CLEARING FEES "
                                       "(1),STT ON SALE,Total"),
                        QStringLiteral("DATED,Sheet"));
    const bool evenDigits = g.digitsEven();
    // One set of distinct text shapes per column, so widths are judged on shapes rather than on
    // every cell.
    std::vector<QSet<QString>> shapes(10);
    auto measure = [&](int row) {
        for (int c = 0; c < 10; ++c)
            shapes[size_t(c)].insert(FlexGrid::textShape(g.textMatrix(row, c), evenDigits));
    };
    QString texts[10];
    for (size_t from = 0; from < shown.size(); from += kSlice) {
        // Only more than 1000 rows get progress and a chance to stop. 2500 rows show 0, 1000 and
        // 2000 of 2500 before their slices; 800 rows fill in one slice with neither.
        if (shown.size() > kSlice) {
            tellProgress(QStringLiteral("Filling Grid : %1 / %2").arg(from).arg(shown.size()));
            if (work.stopRequested()) {
                // The window has gone from the screen; what it holds goes with it.
                panel1->clear();
                return;
            }
        }
        // The last slice stops at the row count: with 2500 rows it runs from 2000 to 2500.
        const size_t to = std::min(shown.size(), from + kSlice);
        // The batch lives for one slice, so it ends before the next progress turn.
        const FlexGrid::CellBatch batch(g);
        for (size_t r = from; r < to; ++r) {
            const GridRow &row = shown[r];
            texts[0] = row.dated;
            for (int c = 0; c < 8; ++c)
                texts[c + 1] = numberText(row.amounts[size_t(c)]);
            texts[9] = row.sheet;
            // Data row r goes to grid row r+1, row 0 being the headings.
            g.fillRow(int(r) + 1, texts, nullptr, 10);
        }
        // The slice's rows, in grid numbering, are added to the totals as they are written.
        totals.addRows(int(from) + 1, int(to) + 1);
        for (size_t r = from; r < to; ++r)
            measure(int(r) + 1);
    }
    panel1->clear();
    // The row finish returns is measured with the data rows; with no rows, nothing beyond the
    // headings is measured.
    if (!shown.empty())
        measure(totals.finish());
    // The statutory headings replace the short ones only after the rows and totals are written.
    if (newHeadings) {
        QStringList news;
        for (const char *h : kNewHeadings)
            news << QLatin1String(h);
        g.setHeaderTexts(news);
    }
    g.autoSizeColsTo(0, g.cols() - 1, shapes, 6);
}

void frmExpense::tellProgress(const QString &text)
{
    panel1->setText(text);
    panel1->repaint();
    // The whole window repaints too (a list dropped open before the work leaves no trace); inside a
    // write the user's input waits for its end.
    m_ctx.ui.processEvents();
}

// After a yes, writes the recomputed expenses of every sheet into the sheets, recomputes this
// window and revalues the sheets that changed.
void frmExpense::cmdSetToMainScreen_Click()
{
    const WindowWork work(*this);
    // A no leaves everything untouched, before any input is held.
    if (!m_ctx.ui.askYesNo(QStringLiteral("Are you Sure to Set this Re-Calculated Expense to Main-Screen ???")))
        return;
    // One pass over the trades for every sheet; the inputs wait until the sheets are revalued, and
    // the panel counts the sheets done.
    const HeldInputs held({cmdSetToMainScreen, cmdOK, cmdMarkDelivery, comSheet, optSheetWise, optSymbolWise, chkNew});
    auto progress = [this](int done, int count) {
        tellProgress(QStringLiteral("Set To Main Screen : %1 / %2").arg(done).arg(count));
    };
    QList<SheetExpenseBoxes> written;
    QString why;
    const bool ok = SetExpensesToSheets(m_ctx, m_charges, &written, &why, progress);
    // On failure, no sheet is revalued and the window keeps its figures.
    if (!ok) {
        panel1->setText(QStringLiteral("Set To Main Screen failed"));
        m_ctx.ui.messageBox(QStringLiteral("No expense was set to the main screen:\r") + why, MsgButtons::Ok,
                            MsgIcon::Exclamation, QStringLiteral("Expenses"));
        return;
    }
    // The last entry stays chosen, with its own figures.
    if (comSheet->count() > 1) {
        comSheet->setCurrentIndex(comSheet->count() - 1);
        comSheet_Click();
    }
    // Every sheet whose expenses changed is revalued, so its net figures follow; the shown one
    // through the sheet window's own summary.
    const QString shown = m_link.shownSheet ? m_link.shownSheet() : QString();
    bool shownChanged = false;
    QStringList others;
    for (const SheetExpenseBoxes &e : std::as_const(written)) {
        // Sheets whose expenses did not change are not revalued.
        if (!e.changed)
            continue;
        if (!shown.isEmpty() && e.sheet.compare(shown, Qt::CaseInsensitive) == 0)
            shownChanged = true;
        else
            others << e.sheet;
    }
    // RefreshSheets is skipped when no other sheet changed; the count it returns is taken as the
    // number of sheets not revalued.
    const int failed = others.isEmpty() ? 0 : m_revaluation.RefreshSheets(others, QStringLiteral("cmdSetToMainScreen"));
    if (shownChanged && m_link.refreshShownSheet)
        m_link.refreshShownSheet();
    // The portfolio list is refilled whenever the link is set, whether or not any sheet changed.
    if (m_link.refreshPortfolioList)
        m_link.refreshPortfolioList();
    if (failed > 0) {
        panel1->setText(QStringLiteral("Set, %1 sheet(s) not revalued").arg(failed));
        // The total given counts only the sheets other than the shown one, since only those went
        // through RefreshSheets.
        m_ctx.ui.messageBox(QStringLiteral("The expenses were set to the main screen, but %1 of the %2 sheets they "
                                           "changed could not be revalued: their net figures are the old ones. The "
                                           "log names them.")
                                .arg(failed)
                                .arg(others.size()),
                            MsgButtons::Ok, MsgIcon::Exclamation, QStringLiteral("Expenses"));
        return;
    }
    panel1->setText(QStringLiteral("Done !"));
}

// Marks carry-forward units of equity trades over every symbol, sheet and trade kind, across the
// sort-date range 0 to 99999999.
void frmExpense::cmdMarkDelivery_Click()
{
    const WindowWork work(*this);
    const HeldInputs held({cmdMarkDelivery, cmdOK, cmdSetToMainScreen, comSheet, optSheetWise, optSymbolWise, chkNew});
    panel1->setText(QStringLiteral("Calculating..."));
    // The marking holds the window's thread inside its write: the window repaints a few times a
    // second meanwhile.
    panel1->repaint();
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    // The progress text is not shown; each call gives the window a turn only once 100 ms have
    // passed since the last one.
    auto progress = [&](const QString &) {
        if (sinceTurn.elapsed() >= kTurnMs) {
            m_ctx.ui.processEvents();
            sinceTurn.restart();
        }
    };
    QString why;
    const bool ok = MarkCarryFwUnits(m_ctx, QStringLiteral("(ALL)"), QStringLiteral("(ALL)"), QStringLiteral("ALL"),
                                     QStringLiteral("0"), QStringLiteral("99999999"), QStringLiteral(",EQ"), progress,
                                     &why);
    panel1->setText(ok ? QStringLiteral("Done !") : QStringLiteral("Mark Delivery failed"));
    // The panel says the marking failed and the reason is shown.
    if (!ok)
        m_ctx.ui.message(why);
}

// Form_Load runs only when the factory ran, that is, for a new window; an existing one is returned
// without reloading its lists or figures.
frmExpense *ShowExpense(AppContext &ctx, const ChargesInForce &charges, SheetRevaluation &revaluation,
                        ExpenseWindowLink link, QWidget *owner)
{
    bool made = false;
    frmExpense *w = ShowSingleWindow<frmExpense>(owner, [&] {
        made = true;
        return new frmExpense(ctx, charges, revaluation, std::move(link), owner);
    });
    if (made)
        w->Form_Load();
    return w;
}

} // namespace kav
