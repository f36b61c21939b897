// Writing rows through the data layer: value coercion plus a reused prepared insert, inside one
// transaction, as every long write does.
#include "core/database.h"
#include "core/rounding.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

static void BM_RoundHalfEven(benchmark::State &state)
{
    double x = 1.23455;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kav::roundHalfEven(x, 4));
        x += 1e-7;
    }
}
BENCHMARK(BM_RoundHalfEven);

static void BM_InsertTrackRows(benchmark::State &state)
{
    QTemporaryDir dir;
    kav::Database db;
    db.open(dir.filePath(QStringLiteral("bench.mdb")));
    kav::createMissingTables(db);
    const auto &def = kav::schema::table(QStringLiteral("TempTrack"));
    const QDateTime when(QDate(2026, 12, 14), QTime(10, 0, 0));
    qint64 n = 0;
    for (auto _ : state) {
        kav::Transaction tx(db);
        kav::RowInserter ins(db, def);
        for (int i = 0; i < state.range(0); ++i) {
            ins.insert({QStringLiteral("14/12/2026"), QStringLiteral("CE"), 24000.0, 50, 101.25, double(++n),
                        QStringLiteral("1000"), when, 20261214, 0, QStringLiteral("NIFTY|30-Dec-2026"),
                        QStringLiteral("NFO")});
        }
        tx.commit();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InsertTrackRows)->Arg(10000)->Unit(benchmark::kMillisecond);
