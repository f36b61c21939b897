// Saving all sheets: the working tables of 300 sheets (20 strike rows each) and 20,000 history rows
// replace their saved rows in one transaction, as the Save menu and the quit do. A big day: 500
// sheets and 1,000,000 history rows saved after a few trades were booked, and saved whole (as the
// first save after a load of all of them), with the longest time the window could not answer. And
// the next start's fill of the working tables from that saved day.
#include "core/context.h"
#include "core/database.h"
#include "core/userinterface.h"
#include "store/installroot.h"
#include "store/schema.h"
#include "store/workingtables.h"
#include "support/benchroot.h"
#include "support/stallmeter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <functional>

#include <benchmark/benchmark.h>

namespace {

void fillWorkingTables(kav::Database &db, int sheets, int tradeRows)
{
    using kav::schema::table;
    kav::Transaction tx(db);
    kav::RowInserter list(db, table(QStringLiteral("TempSheetList")));
    kav::RowInserter strikes(db, table(QStringLiteral("TempSheets")));
    kav::RowInserter track(db, table(QStringLiteral("TempTrack")));
    const auto &listDef = table(QStringLiteral("TempSheetList"));
    const auto &strikeDef = table(QStringLiteral("TempSheets"));
    const int listCols = listDef.columns.size();
    const int strikeCols = strikeDef.columns.size();
    const QDateTime when(QDate(2026, 12, 14), QTime(10, 0, 0));
    for (int s = 0; s < sheets; ++s) {
        const QString sheet = QStringLiteral("SYM%1|29-Dec-2026").arg(s);
        QVariantList row(listCols);
        row[listDef.columnIndex(QStringLiteral("Sheet"))] = sheet;
        row[listDef.columnIndex(QStringLiteral("Symbol"))] = QStringLiteral("SYM%1").arg(s);
        row[listDef.columnIndex(QStringLiteral("ExpSort"))] = 20261229;
        list.insert(row);
        for (int k = 0; k < 20; ++k) {
            QVariantList r(strikeCols);
            r[0] = 20000.0 + 100 * (k / 2);
            r[1] = k % 2 ? QStringLiteral("PE") : QStringLiteral("CE");
            r[2] = 25 * k;
            r[3] = 101.25;
            r[strikeDef.columnIndex(QStringLiteral("Sheet"))] = sheet;
            strikes.insert(r);
        }
    }
    for (int i = 0; i < tradeRows; ++i)
        track.insert({QStringLiteral("14/12/2026"), QStringLiteral("CE"), 24000.0, 50, 101.25, double(i),
                      QStringLiteral("1000"), when, 20261214, 0, QStringLiteral("SYM%1|29-Dec-2026").arg(i % sheets),
                      QStringLiteral("NFO"), 1.5});
    tx.commit();
}

} // namespace

static void BM_SaveAllSheets(benchmark::State &state)
{
    kav::bench::BenchRoot root;
    if (!root.open(state))
        return;
    kav::AppContext &ctx = root.ctx;
    fillWorkingTables(ctx.db, int(state.range(0)), int(state.range(1)));
    // The first save puts the rows in; each measured save finds nothing changed since.
    kav::SaveAllSheets(ctx, {});
    for (auto _ : state) {
        if (!kav::SaveAllSheets(ctx, {})) {
            state.SkipWithError("save failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * (state.range(0) * 21 + state.range(1)));
}
BENCHMARK(BM_SaveAllSheets)->Args({300, 20000})->Unit(benchmark::kMillisecond);

namespace {

// A big day filled and saved once, as the start leaves it: the working history equal to the saved one.
bool bigDay(kav::bench::BenchRoot &root, benchmark::State &state)
{
    if (!root.open(state))
        return false;
    fillWorkingTables(root.ctx.db, int(state.range(0)), int(state.range(1)));
    if (!kav::SaveAllSheets(root.ctx, {}) || !kav::FillWorkingTables(root.ctx, {})) {
        state.SkipWithError("first save failed");
        return false;
    }
    root.ui.yields = true;
    return true;
}

// Each iteration: `change` untimed, then the save timed, the window's answers watched.
void timeSaves(benchmark::State &state, kav::bench::BenchRoot &root, const std::function<void()> &change)
{
    kav::bench::StallMeter meter;
    for (auto _ : state) {
        state.PauseTiming();
        change();
        meter.start();
        state.ResumeTiming();
        if (!kav::SaveAllSheets(root.ctx, {})) {
            state.SkipWithError("save failed");
            return;
        }
        meter.stop();
    }
    state.counters["longest_stall_ms"] = meter.longestMs();
    state.counters["history_rows"] = double(state.range(1));
}

} // namespace

// Ctrl+S after ten trades were booked into five sheets of the day.
static void BM_SaveAfterAFewTrades(benchmark::State &state)
{
    kav::bench::BenchRoot root;
    if (!bigDay(root, state))
        return;
    const QDateTime when(QDate(2026, 12, 14), QTime(15, 0, 0));
    kav::RowInserter track(root.ctx.db, kav::schema::table(QStringLiteral("TempTrack")));
    double tradeNo = 5e6;
    timeSaves(state, root, [&] {
        for (int i = 0; i < 10; ++i)
            track.insert({QStringLiteral("14/12/2026"), QStringLiteral("CE"), 24000.0, 50, 101.25, ++tradeNo,
                          QStringLiteral("1000"), when, 20261214, 0, QStringLiteral("SYM%1|29-Dec-2026").arg(7 * (i % 5)),
                          QStringLiteral("NFO"), 1.5});
    });
}
BENCHMARK(BM_SaveAfterAFewTrades)->Args({500, 1000000})->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole history written again, as a save does that cannot tell what changed.
static void BM_SaveWholeHistory(benchmark::State &state)
{
    kav::bench::BenchRoot root;
    if (!bigDay(root, state))
        return;
    // Without its notes of what changed the save copies everything.
    timeSaves(state, root, [&] { root.ctx.db.exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.TrackChangedOnUpdate")); });
}
BENCHMARK(BM_SaveWholeHistory)->Args({500, 1000000})->Unit(benchmark::kMillisecond)->Iterations(2);

// The start after the big day was saved: the working tables filled again from the saved ones, as
// the start does before the main window can be used, the window's answers watched.
static void BM_StartFillBigDay(benchmark::State &state)
{
    kav::bench::BenchRoot root;
    if (!bigDay(root, state))
        return;
    kav::bench::StallMeter meter;
    for (auto _ : state) {
        meter.start();
        if (!kav::FillWorkingTables(root.ctx, {})) {
            state.SkipWithError("fill failed");
            return;
        }
        meter.stop();
    }
    state.counters["longest_stall_ms"] = meter.longestMs();
    state.counters["history_rows"] = double(state.range(1));
}
BENCHMARK(BM_StartFillBigDay)->Args({500, 1000000})->Unit(benchmark::kMillisecond)->Iterations(3);
