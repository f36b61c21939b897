// Writing rows through the data layer: value coercion plus a reused prepared insert, inside one
// transaction, as every long write does.
#include "core/database.h"
#include "core/rounding.h"
#include "store/schema.h"
#include "support/benchroot.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// x moves by 1e-7 each iteration, so every call rounds a different value to four places.
static void BM_RoundHalfEven(benchmark::State &state)
{
    double x = 1.23455;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kav::roundHalfEven(x, 4));
        x += 1e-7;
    }
}
BENCHMARK(BM_RoundHalfEven);

// Each iteration opens its own transaction and inserter, writes range(0) rows and commits, so the
// measure includes one commit per batch.
static void BM_InsertTrackRows(benchmark::State &state)
{
    QTemporaryDir dir;
    kav::Database db;
    db.open(dir.filePath(QStringLiteral("bench.mdb")));
    // The tables must exist before the schema's TempTrack definition can be inserted into.
    kav::createMissingTables(db);
    const auto &def = kav::schema::table(QStringLiteral("TempTrack"));
    const QDateTime when(QDate(2026, 12, 14), QTime(10, 0, 0));
    qint64 n = 0;
    for (auto _ : state) {
        kav::Transaction tx(db);
        kav::RowInserter ins(db, def);
        for (int i = 0; i < state.range(0); ++i) {
            QString error;
            // Thirteen positional values, the last one null. n keeps rising across iterations, so
            // every row differs in that column.
            if (!ins.insert({QStringLiteral("14/12/2026"), QStringLiteral("CE"), 24000.0, 50, 101.25, double(++n),
                             QStringLiteral("1000"), when, 20261214, 0, QStringLiteral("NIFTY|30-Dec-2026"),
                             QStringLiteral("NFO"), QVariant()},
                            &error)) {
                state.SkipWithError(qPrintable(error));
                return;
            }
        }
        tx.commit();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InsertTrackRows)->Arg(10000)->Unit(benchmark::kMillisecond);

// The start's check of the whole database file before its first write, on a file of a year's
// trades: every page is read once.
static void BM_OpenInstallRootCheckedFile(benchmark::State &state)
{
    // Fills Track with range(0) rows and closes both connections. It then times OpenInstallRoot,
    // whose check reads the whole file.
    kav::bench::BenchRoot root;
    if (!root.open(state))
        return;
    {
        kav::Database &db = root.ctx.db;
        const auto &def = kav::schema::table(QStringLiteral("Track"));
        const QDateTime when(QDate(2026, 12, 14), QTime(10, 0, 0));
        kav::Transaction tx(db);
        kav::RowInserter ins(db, def);
        // Strikes cycle over 40 values, from 24,000 to 25,950.
        for (int i = 0; i < state.range(0); ++i) {
            QString error;
            if (!ins.insert({QStringLiteral("14/12/2026"), QStringLiteral("CE"), 24000.0 + i % 40 * 50, 50, 101.25,
                             double(i), QStringLiteral("1000"), when, 20261214, 0,
                             QStringLiteral("NIFTY|30-Dec-2026"), QStringLiteral("NFO"), QVariant()},
                            &error)) {
                state.SkipWithError(qPrintable(error));
                return;
            }
        }
        tx.commit();
    }
    // Both connections are closed before the size is taken and before the first timed open.
    root.ctx.dbSEC.close();
    root.ctx.db.close();
    const qint64 bytes = QFileInfo(root.ctx.paths.databaseFile()).size();
    for (auto _ : state) {
        QString error;
        if (!kav::OpenInstallRoot(root.ctx, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        // Closing is paused out of the timing, so only the open and its check count.
        state.PauseTiming();
        root.ctx.dbSEC.close();
        root.ctx.db.close();
        state.ResumeTiming();
    }
    state.counters["MB"] = double(bytes) / (1024.0 * 1024.0);
    // Bytes processed are iterations × the file's size, taken once after the fill.
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_OpenInstallRootCheckedFile)->Arg(1000000)->Unit(benchmark::kMillisecond);
