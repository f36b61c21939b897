// The simulation of every working sheet over its price ladder (as the simulation report runs it)
// and the scenario grid over every sheet: 300 sheets of 80 open option rows each.
#include "analysis/scenariosimulation.h"
#include "analysis/simulation.h"
#include "book/sheets.h"
#include "core/context.h"
#include "store/installroot.h"
#include "support/benchsheets.h"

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

    // 100 symbols with three expiries each; 40 strikes of calls and puts open on every sheet, a
    // futures position, and Below 10 so that the automatic ladder has 21 levels.
    bool build()
    {
        if (!kav::OpenInstallRoot(ctx, &error))
            return false;
        ctx.settings.dblPrecisionPrice = 2;
        kav::Transaction tx(ctx.db);
        if (!kav::bench::CreateBenchSheets(ctx, 20, 10, &error))
            return false;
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
            || q.value(0).toInt() != 300 * 80) {
            error = QStringLiteral("the fixture does not hold 80 open rows a sheet");
            return false;
        }
        return tx.commit();
    }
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

void BM_ScenarioGridAllSheets(benchmark::State &state)
{
    SimulationFixture f;
    if (!f.build()) {
        state.SkipWithError(qPrintable(f.error));
        return;
    }
    kav::ScenarioInputs in;
    in.all = true;
    in.priceDiff = 5;
    in.above = in.below = 4;
    in.ivDiff = 1;
    in.from = in.to = f.clock.today();
    const std::vector<kav::Scenario> scenarios = kav::BuildScenarios(in);
    std::vector<kav::ScenarioResult> results;
    for (auto _ : state) {
        if (kav::ValueScenarios(f.ctx, in, scenarios, results) != kav::ScenarioOutcome::Done
            || results.size() != 300 * 9) {
            state.SkipWithError("the scenario grid was not valued");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * 300 * 9);
}
BENCHMARK(BM_ScenarioGridAllSheets)->Unit(benchmark::kMillisecond);

} // namespace
