// Unloading a day of file trades: 20,000 futures and options over 50 sheets, each reversed
// through the booking engine and deleted with its reversal. Target: 2 s.
#include "book/booking.h"
#include "book/charges.h"
#include "book/sheets.h"
#include "core/context.h"
#include "import/tradeimport.h"
#include "import/unload.h"
#include "support/benchimport.h"
#include "support/benchroot.h"

#include <benchmark/benchmark.h>

// Everything is rebuilt per iteration with timing paused, so each unload starts from an identical
// freshly booked day and only the unload is timed.
static void BM_UnloadDay(benchmark::State &state)
{
    const int trades = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        kav::bench::BenchRoot root;
        if (!root.open(state))
            return;
        kav::AppContext &ctx = root.ctx;
        kav::SheetBook sheets(ctx);
        kav::ChargesInForce charges;
        charges.ChangeCharges(ctx.db, 20261214, nullptr);
        kav::BookingEngine engine(ctx, sheets, charges);
        kav::bench::HeadlessImport headless;
        kav::TradeImport import(ctx, sheets, engine, headless, headless);
        QStringList ids;
        // 50 sheets, all expiring 29/12/2026, around a middle of 1000.
        for (int i = 0; i < 50; ++i) {
            kav::NewSheet s;
            s.symbol = QStringLiteral("SYM%1").arg(i);
            s.sheet = kav::MakeSheetId(s.symbol, QDate(2026, 12, 29));
            s.expiry = QStringLiteral("29/12/2026");
            s.createdOn = QStringLiteral("01/12/2026");
            s.expSort = 20261229;
            s.middle = 1000;
            sheets.CreateSheetRows(s);
            ids << s.sheet;
        }
        {
            kav::Transaction tx(ctx.db);
            // Even i books futures, odd i options, calls when i % 4 is 0 or 1; every third trade
            // sells; order numbers run from 1 and all trades fall on 14/12/2026 so the unload of
            // that date takes each of them.
            for (int i = 0; i < trades; ++i) {
                const QString &sheet = ids[i % ids.size()];
                const int qty = (i % 3 == 0 ? -1 : 1) * (25 + i % 50);
                const QString order = QString::number(i + 1);
                if (i % 2 == 0)
                    engine.ModifyFuture(sheet, qty, 1000 + i % 7, double(i + 1), order, "14/12/2026 10:15:00", true,
                                        true, "NFO");
                else
                    engine.ModifyOption(sheet, 900 + 50 * (i % 5), (i % 4 < 2) ? "CE" : "PE", qty, 10 + i % 9,
                                        double(i + 1), order, "14/12/2026 10:15:00", true, true, "NFO");
            }
            tx.commit();
        }
        kav::TradeUnload unload(import);
        state.ResumeTiming();
        // Any outcome but Done skips the benchmark with an error.
        if (unload.Unload(kav::UnloadChoice::Trades, QDate(2026, 12, 14), true) != kav::UnloadOutcome::Done)
            state.SkipWithError("unload stopped");
    }
    // Items are trades unloaded: 20,000 per iteration.
    state.SetItemsProcessed(state.iterations() * trades);
}
BENCHMARK(BM_UnloadDay)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);
