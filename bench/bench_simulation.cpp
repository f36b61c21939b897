// The simulation of every working sheet over its price ladder (as the simulation report runs it),
// the scenario grid over every sheet, alone and in its window, and an edit in the aggregate
// window after a big simulation: 300 sheets of 80 open option rows each.
#include "analysis/scenariosimulation.h"
#include "analysis/ui/frmAggregateNew.h"
#include "analysis/ui/frmSimulationBrenn.h"
#include "analysis/simulation.h"
#include "book/sheets.h"
#include "core/context.h"
#include "core/ui/flexgrid.h"
#include "store/installroot.h"
#include "support/benchsheets.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

struct SimulationFixture {
    QTemporaryDir dir;
    kav::FixedClock clock{QDateTime(QDate(2026, 12, 14), QTime(10, 0))};
    kav::SilentUserInterface ui;
    kav::AppContext ctx{kav::InstallPaths(dir.path()), clock, ui};
    QString error;

    // 100 symbols with three expiries each (SYM0 with `moreSym0` further months); 40 strikes of
    // calls and puts open on every sheet, a futures position, and Below 10 so that the automatic
    // ladder has 21 levels.
    // With `bigDay` a big day's 167 symbols (501 sheets) over a history of 1,000,000 trades.
    bool build(int moreSym0 = 0, bool bigDay = false)
    {
        if (!kav::OpenInstallRoot(ctx, &error))
            return false;
        ctx.settings.dblPrecisionPrice = 2;
        kav::Transaction tx(ctx.db);
        if (!kav::bench::CreateBenchSheets(ctx, 20, 10, &error))
            return false;
        kav::SheetBook book(ctx);
        for (int m = 3; m < 3 + moreSym0; ++m)
            if (!kav::bench::CreateBenchSheet(book, QStringLiteral("SYM0"), m, 20, 10, &error))
                return false;
        const int moreSheets = bigDay ? 201 : 0;
        for (int i = 0; i < moreSheets; ++i)
            if (!kav::bench::CreateBenchSheet(book, QStringLiteral("SYM%1").arg(100 + i / 3), i % 3, 20, 10, &error))
                return false;
        sheets = 300 + moreSym0 + moreSheets;
        QSqlQuery q(ctx.db.sql());
        if (!q.exec(QStringLiteral(
                "WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM k WHERE n < 39) "
                "INSERT INTO TempSheets (Strike, C_P, Units, Traded, Price, IV, Sheet, Symbol, ExpSort) "
                "SELECT 800.0 + n * 10, kind, 25 * (1 + n % 3), 0, 0, 20.0, Sheet, Symbol, ExpSort "
                "FROM k, (SELECT 'CE' AS kind UNION ALL SELECT 'PE'), TempSheetList"))) {
            error = q.lastError().text();
            return false;
        }
        if (!q.exec(QStringLiteral("UPDATE TempSheetList SET Market = 1004, PriceDiff = 10, Below = 10, Days = 30, "
                                   "IntRate = 7, Future = 75, Traded = 1001.5, Prim = -5000, Expense = 120")))
            return false;
        if (!q.exec(QStringLiteral("SELECT count(*) FROM TempSheets WHERE Strike > 0 AND Units <> 0")) || !q.next()
            || q.value(0).toInt() != sheets * 80) {
            error = QStringLiteral("the fixture does not hold 80 open rows a sheet");
            return false;
        }
        if (bigDay
            && !q.exec(QStringLiteral(
                "WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM k WHERE n < 999999), "
                "s(i, Sheet) AS (SELECT row_number() OVER (ORDER BY Sheet) - 1, Sheet FROM TempSheetList) "
                "INSERT INTO TempTrack (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, DatedSort, Units_CF, "
                "Sheet, Exchange) SELECT '14/12/2026', 'CE', 800.0 + 10 * (n % 40), 25, 10.5, n + 1, n + 1, "
                "20261214, 0, s.Sheet, 'NSE' FROM k JOIN s ON s.i = k.n % 501"))) {
            error = q.lastError().text();
            return false;
        }
        return tx.commit();
    }
    int sheets = 0;
};

void BM_SimulateSheetAll(benchmark::State &state)
{
    SimulationFixture f;
    if (!f.build()) {
        state.SkipWithError(qPrintable(f.error));
        return;
    }
    for (auto _ : state) {
        const kav::SimulationRun run = kav::SimulateSheet(f.ctx, QStringLiteral("ALL"), 2400, 10, 10, 10,
                                                          QStringLiteral("AUTO"));
        if (!run.ok || run.rows != 300 * 21) {
            state.SkipWithError(qPrintable(QStringLiteral("run failed: %1 (%2 rows)").arg(run.error).arg(run.rows)));
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * 300 * 21);
}
BENCHMARK(BM_SimulateSheetAll)->Unit(benchmark::kMillisecond);

// Above = Below = range(0): 4 as the window opens, 20 as a trader widens it.
void BM_ScenarioGridAllSheets(benchmark::State &state)
{
    SimulationFixture f;
    if (!f.build()) {
        state.SkipWithError(qPrintable(f.error));
        return;
    }
    const int levels = int(state.range(0));
    kav::ScenarioInputs in;
    in.all = true;
    in.priceDiff = 5;
    in.above = in.below = levels;
    in.ivDiff = 1;
    in.from = in.to = f.clock.today();
    std::vector<kav::Scenario> scenarios;
    if (!kav::BuildScenarios(in, scenarios)) {
        state.SkipWithError("more scenarios than the grid holds");
        return;
    }
    const size_t rows = size_t(300 * (2 * levels + 1));
    std::vector<kav::ScenarioResult> results;
    for (auto _ : state) {
        if (kav::ValueScenarios(f.ctx, in, scenarios, results) != kav::ScenarioOutcome::Done
            || results.size() != rows) {
            state.SkipWithError("the scenario grid was not valued");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(rows));
}
BENCHMARK(BM_ScenarioGridAllSheets)->Arg(4)->Arg(20)->Unit(benchmark::kMillisecond);

// The scenario window's OK over every sheet at Above = Below = 20: the valuation, the grid of
// 12,300 rows, its colours and its subtotals, as the user waits for them. With range(0) 1 every
// symbol has a market of its own, as in a real book: each sheet's level then differs from the
// next one's, and the level used gets a totals row for every row. With range(1) 0 OK runs again
// over a grid of its own shape (as after new prices or a new volatility shift); with 1 it follows
// an OK at Above 19, so that the grid is laid out anew. With range(2) 1 on a big day: 501 sheets
// and 1,000,000 trades in the history.
void BM_ScenarioWindowAllSheets(benchmark::State &state)
{
    SimulationFixture f;
    if (!f.build(0, state.range(2) == 1)) {
        state.SkipWithError(qPrintable(f.error));
        return;
    }
    if (state.range(0) == 1) {
        QSqlQuery q(f.ctx.db.sql());
        if (!q.exec(QStringLiteral("UPDATE TempSheetList SET Market = 900 + 2.5 * CAST(substr(Symbol, 4) AS INTEGER)"))) {
            state.SkipWithError(qPrintable(q.lastError().text()));
            return;
        }
    }
    kav::frmSimulationBrenn window(f.ctx, QString());
    window.show();
    auto *all = window.findChild<QCheckBox *>(QStringLiteral("chkALL"));
    if (!all || !all->isChecked()) {
        state.SkipWithError("the window did not open on every sheet");
        return;
    }
    for (const char *name : {"txtUp", "txtDown"})
        window.findChild<QLineEdit *>(QLatin1String(name))->setText(QStringLiteral("20"));
    window.findChild<QLineEdit *>(QStringLiteral("txtPriceDiff"))->setText(QStringLiteral("5"));
    const int rows = f.sheets * 41;
    QLineEdit *above = window.findChild<QLineEdit *>(QStringLiteral("txtUp"));
    for (auto _ : state) {
        if (state.range(1) == 1) {
            // An OK at one level less first: the timed OK then lays the grid out anew.
            state.PauseTiming();
            above->setText(QStringLiteral("19"));
            window.cmdOK_Click();
            above->setText(QStringLiteral("20"));
            state.ResumeTiming();
        }
        window.cmdOK_Click();
        QCoreApplication::processEvents(); // the grid paints
        int valued = 0;
        for (int r = 1; r < window.grid()->rows(); ++r)
            valued += window.grid()->isSubtotal(r) ? 0 : 1;
        if (valued != rows) {
            state.SkipWithError(qPrintable(QStringLiteral("the grid holds %1 rows").arg(valued)));
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ScenarioWindowAllSheets)
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({1, 0, 1})
    ->Args({1, 1, 1})
    ->Unit(benchmark::kMillisecond);

// An edit in the aggregate window (a new market in the first column, the focus leaving it) after
// the simulation of every sheet over 100 levels left 30,300 rows in SimMin: the six sheets of
// the symbol, a full window, revalued, each writing its row and refreshing TempSim.
void BM_AggregateEditAfterABigSimulation(benchmark::State &state)
{
    SimulationFixture f;
    if (!f.build(3)) {
        state.SkipWithError(qPrintable(f.error));
        return;
    }
    const int simulated = 303 * 100;
    const kav::SimulationRun run = kav::SimulateSheet(f.ctx, QStringLiteral("ALL"), 1000, 10, 49, 50,
                                                      QStringLiteral("MANUAL"));
    if (!run.ok || run.rows != simulated) {
        state.SkipWithError(qPrintable(QStringLiteral("the simulation wrote %1 rows").arg(run.rows)));
        return;
    }
    kav::frmAggregateNew window(f.ctx, kav::MakeSheetId(QStringLiteral("SYM0"), QDate(2026, 12, 31)));
    window.show();
    if (!window.frame(5) || window.frame(5)->title() != kav::MakeSheetId(QStringLiteral("SYM0"), QDate(2027, 5, 31))) {
        state.SkipWithError("the window does not show the symbol's six sheets");
        return;
    }
    QLineEdit *market = window.box(QStringLiteral("txtMarket"), 0);
    int edit = 0;
    for (auto _ : state) {
        market->setText(QString::number(1000 + 10 * (edit++ % 5)));
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(market, &out);
    }
    // Each revalued sheet keeps one row of its hundred.
    QSqlQuery q(f.ctx.db.sql());
    if (!q.exec(QStringLiteral("SELECT (SELECT count(*) FROM TempSim), (SELECT count(*) FROM SimMin)")) || !q.next()
        || q.value(0).toInt() != simulated - 6 * 99 || q.value(1).toInt() != simulated - 6 * 99)
        state.SkipWithError("TempSim is not the copy of SimMin");
}
BENCHMARK(BM_AggregateEditAfterABigSimulation)->Unit(benchmark::kMillisecond);

} // namespace
