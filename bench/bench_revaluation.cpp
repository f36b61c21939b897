// Revaluing every sheet, as the day decrement and the start of the day do: 300 sheets of 80
// open strike rows each, in one pass.
#include "book/charges.h"
#include "book/revaluation.h"
#include "book/sheets.h"
#include "core/context.h"
#include "store/installroot.h"
#include "store/schema.h"
#include "store/scriptmaster.h"
#include "support/benchroot.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// Sets up 300 sheets of 80 strike rows (from the Args below), commits them, then times
// RefreshSheets over every sheet id, so setup cost stays out of the measurement.
static void BM_RevalueAllSheets(benchmark::State &state)
{
    kav::bench::BenchRoot root;
    // When the root cannot be opened the benchmark returns before any setup or timing.
    if (!root.open(state))
        return;
    kav::AppContext &ctx = root.ctx;
    kav::SheetBook book(ctx);
    kav::ChargesInForce charges;
    kav::SheetRevaluation revaluation(ctx, charges);

    // range(0) and range(1) are the 300 and 80 given by Args({300, 80}) at the registration.
    const int sheetCount = int(state.range(0));
    const int rowsPerSheet = int(state.range(1));
    QStringList ids;
    {
        // One transaction wraps all inserts; it is committed before the timed loop, so every
        // iteration reads committed rows.
        kav::Transaction tx(ctx.db);
        kav::RowInserter strikes(ctx.db, kav::schema::table(QStringLiteral("TempSheets")));
        for (int i = 0; i < sheetCount; ++i) {
            kav::NewSheet s;
            // Each i gives its own symbol, SYM0 to SYM299, so MakeSheetId yields 300 distinct
            // sheet ids.
            s.symbol = QStringLiteral("SYM%1").arg(i);
            s.sheet = kav::MakeSheetId(s.symbol, QDate(2026, 12, 29));
            s.expiry = QStringLiteral("29/12/2026");
            s.createdOn = QStringLiteral("01/12/2026");
            s.expSort = 20261229;
            s.middle = 1000;
            s.callIV = 20;
            s.putIV = 22;
            s.intRate = 6;
            book.CreateSheetRows(s);
            kav::InsertScriptMaster(ctx.db, s.symbol, 50, 3, 0, 0, 0);
            // The sheet id is formatted into the WHERE clause, so this update touches only the
            // sheet just created.
            ctx.db.exec(QStringLiteral("UPDATE TempSheetList SET Days = 15, Future = -50, Traded = 990, Equity = 100, "
                                       "ETraded = 980 WHERE Sheet = '%1'")
                            .arg(s.sheet));
            // Open calls and puts around the market; the future and equity rows are already there.
            for (int r = 0; r < rowsPerSheet - 2; ++r) {
                // Worked rows: r=0 is a CE at 600 with -25 units, r=1 a PE at 600 with 26, r=2 a
                // CE at 610 with 27, r=3 a PE at 610 with -28; with 80 rows r runs to 77, so
                // strikes reach 980.
                const bool call = r % 2 == 0;
                const double strike = 600 + 10 * (r / 2);
                const int units = (r % 3 == 0 ? -1 : 1) * (25 + r);
                const QVariantList row = {strike, call ? "CE" : "PE", units, 5 + r % 7, 0, 20, 0, 0, 0, 0, 0, 0, 0,
                                          0, 0, 0, 0, 0, s.sheet, 0, 20 + r % 5, 1, 0, 0, 0, s.symbol, 20261229};
                strikes.insert(row);
            }
            // ids holds every created sheet, so each timed pass revalues all of them.
            ids << s.sheet;
        }
        tx.commit();
    }

    for (auto _ : state) {
        // Any nonzero return is treated as failure of the run.
        const int failed = revaluation.RefreshSheets(ids, QStringLiteral("BENCH"));
        if (failed != 0)
            state.SkipWithError("a sheet failed");
    }
    // Counting sheets per iteration makes the reported rate sheets revalued per second.
    state.SetItemsProcessed(state.iterations() * sheetCount);
}
// MinTime(2.0) repeats the full pass until at least two seconds have been measured.
BENCHMARK(BM_RevalueAllSheets)->Args({300, 80})->Unit(benchmark::kMillisecond)->MinTime(2.0);
