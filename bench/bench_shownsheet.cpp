// The refresh of the sheet on screen, as the sheet window's timer runs it while prices stream in:
// every open strike revalued with the window's boxes, then the whole summary, for one sheet of
// 200 open strike rows among 20 sheets of its symbol.
#include "book/charges.h"
#include "book/revaluation.h"
#include "book/sheets.h"
#include "book/shownsheetvaluation.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "store/schema.h"
#include "store/scriptmaster.h"
#include "support/benchroot.h"

#include <benchmark/benchmark.h>

static void BM_RefreshShownSheet(benchmark::State &state)
{
    kav::bench::BenchRoot root;
    if (!root.open(state))
        return;
    kav::AppContext &ctx = root.ctx;
    // Set before the valuation objects are built, so every refresh reads 0.
    ctx.settings.intCalcTodayExpense = 0;
    kav::SheetBook book(ctx);
    kav::ChargesInForce charges;
    kav::SheetRevaluation revaluation(ctx, charges);
    // Declared after charges and revaluation, it is destroyed before them.
    kav::ShownSheetValuation shown(ctx, charges, revaluation);

    const int rows = int(state.range(0));
    QString first;
    {
        kav::Transaction tx(ctx.db);
        kav::RowInserter strikes(ctx.db, kav::schema::table(QStringLiteral("TempSheets")));
        // A single script-master row for NIFTY serves all 20 sheets.
        kav::InsertScriptMaster(ctx.db, QStringLiteral("NIFTY"), 50, 3, 0, 0, 0);
        for (int i = 0; i < 20; ++i) {
            // addMonths clamps to the month's last day: i=1 gives 31 Jan 2027, i=2 gives 28 Feb
            // 2027.
            const QDate expiry = QDate(2026, 12, 31).addMonths(i);
            kav::NewSheet s;
            s.symbol = QStringLiteral("NIFTY");
            s.sheet = kav::MakeSheetId(s.symbol, expiry);
            s.expiry = kav::shortDate(expiry);
            s.createdOn = QStringLiteral("01/12/2026");
            s.expSort = kav::sortDate(expiry);
            s.middle = 25000;
            s.callIV = 14;
            s.putIV = 15;
            s.intRate = 6;
            book.CreateSheetRows(s);
            // Future alternates between sheets: 75 for even i, -50 for odd i.
            ctx.db.exec(QStringLiteral("UPDATE TempSheetList SET Market = 25000, Days = 17, Future = %1, Traded = 24950 "
                                       "WHERE Sheet = '%2'")
                            .arg(i % 2 ? -50 : 75)
                            .arg(s.sheet));
            if (i == 0)
                first = s.sheet;
            // The i == 0 condition gives strike rows to the first sheet alone; the other 19 keep
            // only the rows CreateSheetRows made. With 200 rows the strikes run from 23000 to
            // 24980, r=0 a CE with -25 units.
            for (int r = 0; i == 0 && r < rows; ++r) {
                const bool call = r % 2 == 0;
                const double strike = 23000 + 20 * (r / 2);
                const int units = (r % 3 == 0 ? -1 : 1) * (25 + r);
                const QVariantList row = {strike, call ? "CE" : "PE", units, 50 + r % 7, 0, 14, 0, 0, 0, 0, 0, 0, 0,
                                          0, 0, 0, 0, 0, s.sheet, 0, 14, 1, 0, 0, 0, s.symbol, s.expSort};
                strikes.insert(row);
            }
        }
        tx.commit();
    }
    // The state names the first sheet and its expiry, 31 Dec 2026, so Refresh values the sheet
    // that holds the 200 rows.
    kav::ShownSheetState &st = shown.state();
    st.txtSymbol = first;
    st.strSheetSymbol = QStringLiteral("NIFTY");
    st.boxes.txtExpiry = QStringLiteral("31/12/2026");
    st.lngLotSize = 50;
    st.dblExpMargin = 3;

    for (auto _ : state) {
        // A false return marks the run as errored.
        if (!shown.Refresh(true, true))
            state.SkipWithError("the refresh failed");
    }
    // Items are the shown sheet's strike rows, 200 per refresh.
    state.SetItemsProcessed(state.iterations() * rows);
}
// Arg(200) is the row count read as range(0).
BENCHMARK(BM_RefreshShownSheet)->Arg(200)->Unit(benchmark::kMillisecond)->MinTime(2.0);
