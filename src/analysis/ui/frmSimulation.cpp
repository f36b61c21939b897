/*
 * Runs the simulation engine for one sheet, or for a symbol's sheets together, and shows the
 * SimMin rows of the chosen chart series, one row per market. The constructor builds the boxes,
 * lists and grid, chooses the shown sheet and fills the grid from SimMin without running anything.
 * Choosing a sheet or pressing OK runs `simulate` and then `RefreshFlexGrid`, while `holdInputs`
 * keeps the inputs held for the run. OK first checks its four boxes. `RefreshFlexGrid` always ends
 * in `ColorSimulateMin`, which rounds and colours what the query put in the grid.
 */
#include "analysis/ui/frmSimulation.h"

#include "core/ui/windowwork.h"

#include "analysis/simulation.h"
#include "core/context.h"
#include "core/numbertext.h"
#include "core/rounding.h"
#include "core/ui/flexgrid.h"
#include "core/ui/singlewindow.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace kav {

namespace {

// The series of the chart list and the columns each shows after Market. The grid's SELECT takes
// its columns from here only.
struct Series {
    const char *entry;
    QStringList columns;
};

// The table is built once, as a function-local static. Its order is the chart list's order, so
// `comChart`'s index picks the row. "All" takes fourteen names from `simColumnNames`, starting at
// its second.
const QList<Series> &seriesTable()
{
    auto four = [](const char *today, const char *expiry) {
        return QStringList{QStringLiteral("Today"), QLatin1String(today), QStringLiteral("Expiry"),
                           QLatin1String(expiry)};
    };
    static const QList<Series> table = {
        {"Balance", four("DN_Today", "DN_Expiry")}, {"DNeutral", four("DN_Today", "DN_Expiry")},
        {"Delta", four("D_Today", "D_Expiry")},     {"Gamma", four("G_Today", "G_Expiry")},
        {"Theta", four("T_Today", "T_Expiry")},     {"Vega", four("V_Today", "V_Expiry")},
        {"Rho", four("R_Today", "R_Expiry")},
        {"All", simColumnNames().mid(1, 14)},
    };
    return table;
}

const SimulationLayout kLayout{"frmSimulation", "QLineEdit, QComboBox { background-color: black; color: cyan; }",
                               "MSHFlexGrid1", false};

} // namespace

frmSimulation::frmSimulation(AppContext &ctx, const QString &shownSheet, QWidget *parent)
    : SimulationWindow(ctx, kLayout, parent)
{
    makeSheetList();
    makeListOptions(this);
    txtMiddle = makeBox(this, "txtMiddle", "2400");
    txtUp = makeBox(this, "txtUp", "10");
    txtDown = makeBox(this, "txtDown", "10");
    txtPriceDiff = makeBox(this, "txtPriceDiff", "10");
    comChart = new QComboBox(this);
    comChart->setObjectName(QStringLiteral("comChart"));
    // Items go in table order, so index 0 is Balance and the last index is All.
    for (const Series &s : seriesTable())
        comChart->addItem(QLatin1String(s.entry));
    makeOkExit();
    MSHFlexGrid1 = makeGrid();

    auto *top = new QGridLayout;
    addLabelled(top, 0, "Sheet", comSheet);
    addLabelled(top, 1, "Middle", txtMiddle);
    addLabelled(top, 2, "Below", txtUp);
    addLabelled(top, 3, "Above", txtDown);
    addLabelled(top, 4, "Price Diff", txtPriceDiff);
    addLabelled(top, 5, "", comChart);
    top->addWidget(optSheetWise, 2, 0);
    top->addWidget(optSymbolWise, 3, 0);
    top->addWidget(cmdOK, 1, 6);
    top->addWidget(cmdExit, 2, 6);
    top->setColumnStretch(0, 1);
    auto *main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(MSHFlexGrid1, 1);
    wireShared();

    // Form_Load.
    comChart->setCurrentIndex(0);
    openOn(shownSheet);
    // There is no run here: the grid shows whatever SimMin already holds for the chosen sheet.
    RefreshFlexGrid();
    resize(760, 520);
    setFixedSize(size());
}

void frmSimulation::comSheet_Click()
{
    const WindowWork work(*this);
    // `held` is kept only so that it lives until the refresh is done.
    const HeldInputs held = holdInputs();
    QSqlQuery q(m_ctx.db.sql());
    centreOnChosenEntry(q);
    simulate();
    RefreshFlexGrid();
}

void frmSimulation::cmdOK_Click()
{
    const WindowWork work(*this);
    struct Check {
        QLineEdit *box;
        bool whole;
        const char *message;
    } checks[] = {{txtMiddle, false, "Middle! Invalid"},
                  {txtUp, true, "Up! Invalid"},
                  {txtDown, true, "Down! Invalid"},
                  {txtPriceDiff, false, "Price Diff! Invalid"}};
    for (const Check &c : checks) {
        const std::optional<double> v = numberOf(c.box->text());
        // Up and Down are rounded half-even before the test. So 0.4 becomes 0 and fails, and 0.6
        // becomes 1 and passes. Middle and Price Diff must be above 0 as typed. The first failing
        // box gets the message and the focus, and nothing runs.
        if (!v || (c.whole ? roundHalfEven(*v) : *v) <= 0) {
            m_ctx.ui.message(QLatin1String(c.message));
            c.box->setFocus();
            return;
        }
    }
    const HeldInputs held = holdInputs();
    simulate();
    RefreshFlexGrid();
}

HeldInputs frmSimulation::holdInputs()
{
    return HeldInputs{comSheet, optSheetWise, optSymbolWise, txtMiddle, txtUp,
                      txtDown,  txtPriceDiff, comChart,      cmdOK};
}

// Runs the engine on the boxes; a failure is shown and the grid then shows the rows as they were.
bool frmSimulation::simulate()
{
    if (comSheet->currentIndex() < 0)
        return false;
    // Text that is not a number counts as 0. `comSheet_Click` reaches here without OK's checks.
    const double middle = numberOf(txtMiddle->text()).value_or(0);
    const double step = numberOf(txtPriceDiff->text()).value_or(0);
    // Rounding, then clamping to ±1e6 before the int cast, keeps a huge typed count inside int's
    // range.
    const auto levels = [](QLineEdit *b) {
        return int(std::clamp(roundHalfEven(numberOf(b->text()).value_or(0)), -1e6, 1e6));
    };
    const SimulationRun run = optSymbolWise->isChecked()
        ? SimulateSymbol(m_ctx, comSheet->currentText(), middle, step, levels(txtUp), levels(txtDown),
                         QStringLiteral("MANUAL"), QStringLiteral("SYMBOL"))
        : SimulateSheet(m_ctx, comSheet->currentText(), middle, step, levels(txtUp), levels(txtDown),
                        QStringLiteral("MANUAL"));
    // On failure only the message is shown; the callers still refresh the grid.
    if (!run.ok)
        m_ctx.ui.message(run.error);
    return run.ok;
}

void frmSimulation::RefreshFlexGrid()
{
    // With no chart chosen (index -1), the first series is used.
    const int chart = std::max(0, comChart->currentIndex());
    QStringList columns{QStringLiteral("Market")};
    columns << seriesTable()[chart].columns;
    FlexGrid &g = *MSHFlexGrid1;
    g.setRedraw(false);
    g.clearCells();
    g.setCols(int(columns.size()));
    // One row means the header alone. With no sheet chosen, or a failed query, the grid keeps its
    // headers and no rows.
    g.setRows(1);
    g.setHeaderTexts(columns);
    QSqlQuery q(m_ctx.db.sql());
    q.setForwardOnly(true);
    // Only column names from `seriesTable` are pasted into the SQL; the sheet name is bound as a
    // value.
    q.prepare(QStringLiteral("SELECT %1 FROM SimMin WHERE Sheet = ? ORDER BY Market").arg(columns.join(u',')));
    q.addBindValue(comSheet->currentText());
    if (comSheet->currentIndex() >= 0 && q.exec()) {
        QList<QStringList> rows;
        while (q.next()) {
            QStringList cells;
            for (int c = 0; c < columns.size(); ++c)
                cells << numberText(q.value(c).toDouble());
            rows << cells;
        }
        // All rows are read first, so the row count is set once.
        g.setRows(int(rows.size()) + 1);
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < columns.size(); ++c)
                g.setTextMatrix(r + 1, c, rows[r][c]);
    }
    g.setRedraw(true);
    ColorSimulateMin();
}

void frmSimulation::ColorSimulateMin()
{
    FlexGrid &g = *MSHFlexGrid1;
    g.setRedraw(false);
    static const QStringList whole = {QStringLiteral("D_Today"), QStringLiteral("D_Expiry"), QStringLiteral("T_Today"),
                                      QStringLiteral("T_Expiry"), QStringLiteral("V_Today"), QStringLiteral("V_Expiry"),
                                      QStringLiteral("R_Today"), QStringLiteral("R_Expiry")};
    // `half` is how many value columns each half holds. Four-column series: cols 5 gives half 2,
    // so columns 1 and 3 are the "first" ones. All: cols 15 gives half 7, so columns 1 and 8.
    const int half = (g.cols() - 1) / 2;
    for (int r = 1; r < g.rows(); ++r) {
        // Market always shows white.
        g.setCellForeColor(r, 0, Qt::white);
        for (int c = 1; c < g.cols(); ++c) {
            const QString name = g.textMatrix(0, c);
            // A cell that is not a number counts as 0, so it takes the not-below-zero colour.
            double v = numberOf(g.textMatrix(r, c)).value_or(0);
            // The Delta, Theta, Vega and Rho columns are rounded half-even to whole numbers and
            // rewritten. G_ columns get two decimals. DN_ columns keep their text and are only
            // coloured.
            if (whole.contains(name)) {
                v = roundHalfEven(v);
                g.setTextMatrix(r, c, numberText(v));
            } else if (name.startsWith(QLatin1String("G_"))) {
                v = roundHalfEven(v, 2);
                g.setTextMatrix(r, c, formatNumber(v, QStringLiteral("#0.00")));
            }
            const bool first = half > 0 && (c - 1) % half == 0;
            // The first columns of each half are red below 0 and cyan otherwise; the rest are
            // green below 0 and yellow otherwise.
            g.setCellForeColor(r, c, first ? (v < 0 ? Qt::red : Qt::cyan) : (v < 0 ? Qt::green : Qt::yellow));
        }
    }
    // The fixed widths fit the four-column series; all fourteen figures need their own.
    if (g.cols() > 5)
        g.autoSizeCols(0, g.cols() - 1, 8);
    g.setRedraw(true);
}

frmSimulation *ShowSimulation(AppContext &ctx, const QString &shownSheet, QWidget *owner)
{
    // The lambda captures by reference, which holds only while this call runs.
    return ShowSingleWindow<frmSimulation>(owner, [&] { return new frmSimulation(ctx, shownSheet, owner); });
}

} // namespace kav
