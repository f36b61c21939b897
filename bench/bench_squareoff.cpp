// The expiry roll-over with "ALL": 50 expiring sheets, each rolled against its later sheet of 80
// open positions (4,000 in all), at the settlement prices of a 40,000-line bhavcopy.
#include "book/booking.h"
#include "book/charges.h"
#include "book/revaluation.h"
#include "book/sheets.h"
#include "core/context.h"
#include "expiry/squareoff.h"
#include "store/schema.h"
#include "store/scriptmaster.h"
#include "support/benchroot.h"

#include <QFile>

#include <benchmark/benchmark.h>

// Builds 50 pairs of sheets, an expiring one and a later one carrying 79 option rows, plus a
// bhavcopy of 40,000 lines. Each iteration then rolls every pair between startRun and endRun.
static void BM_SquareOffAll(benchmark::State &state)
{
    kav::bench::BenchRoot root;
    if (!root.open(state))
        return;
    kav::AppContext &ctx = root.ctx;
    kav::SheetBook book(ctx);
    kav::ChargesInForce charges;
    kav::BookingEngine booking(ctx, book, charges);
    kav::SheetRevaluation revaluation(ctx, charges);
    kav::SquareOff engine(ctx, booking, revaluation);

    // Each later sheet has 79 options and one future, so ours = 50 × 80 = 4,000 lines. The filler
    // loop stops at 36,000 lines including the header, and ours then bring the total to 40,000.
    const int pairs = 50, optionsPerSheet = 79, bhavLines = 40000;
    const QDate expiring(2026, 12, 31), later(2027, 1, 28);
    QStringList lines = {"INSTRUMENT,SYMBOL,EXPIRY_DT,STRIKE_PR,OPTION_TYP,OPEN,HIGH,LOW,CLOSE,SETTLE_PR,"
                         "CONTRACTS,VAL_INLAKH,OPEN_INT,CHG_IN_OI,TIMESTAMP"};
    // Other contracts first, so that every lookup finds its line late in the file.
    const int ours = pairs * (optionsPerSheet + 1);
    // The filler cycles 500 OTHER symbols with distinct strikes from 100 upward.
    for (int i = 0; lines.size() < bhavLines - ours; ++i)
        lines << QStringLiteral("OPTSTK,OTHER%1,28-Jan-2027,%2,CE,1,1,1,1,3.5,0,0,0,0,x").arg(i % 500).arg(100 + i);
    QList<std::pair<QString, QString>> sheetPairs;
    {
        kav::Transaction tx(ctx.db);
        kav::RowInserter strikes(ctx.db, kav::schema::table(QStringLiteral("TempSheets")));
        for (int p = 0; p < pairs; ++p) {
            const QString symbol = QStringLiteral("SYM%1").arg(p);
            kav::InsertScriptMaster(ctx.db, symbol, 50, 3, 0, 0, 0);
            // ids[0] is the expiring sheet and ids[1] the later one.
            QString ids[2];
            for (int k = 0; k < 2; ++k) {
                const QDate d = k == 0 ? expiring : later;
                kav::NewSheet s;
                s.symbol = symbol;
                s.sheet = kav::MakeSheetId(symbol, d);
                s.expiry = d.toString(QStringLiteral("dd/MM/yyyy"));
                s.createdOn = QStringLiteral("01/12/2026");
                // The sort key is yyyymmdd; 28/01/2027 gives 20270128.
                s.expSort = d.year() * 10000 + d.month() * 100 + d.day();
                s.middle = 1000;
                s.callIV = 20;
                s.putIV = 22;
                book.CreateSheetRows(s);
                ids[k] = s.sheet;
            }
            // Only the later sheet gets these market and future figures.
            ctx.db.exec(QStringLiteral("UPDATE TempSheetList SET Days = 40, Market = 1000, Future = 50, Traded = 990, "
                                       "ExpFuture = 3 WHERE Sheet = '%1'")
                            .arg(ids[1]));
            lines << QStringLiteral("FUTSTK,%1,28-Jan-2027,0,XX,1,1,1,1,1004,0,0,0,0,x").arg(symbol);
            for (int r = 0; r < optionsPerSheet; ++r) {
                const bool call = r % 2 == 0;
                // Strikes run from 800 to 1580, with even r as calls.
                const double strike = 800 + 10 * r;
                // Positional values in the TempSheets column order; ids[1] sits at index 18 and
                // ties each row to the later sheet.
                const QVariantList row = {strike, call ? "CE" : "PE", 25 + r, 5 + r % 7, 0, 20, 0, 0, 0, 0, 0, 0, 0,
                                          0, 0, 0, 0, 0, ids[1], 0, 20, 0, 0, 0, 0, symbol, 20270128};
                strikes.insert(row);
                // The bhavcopy writes CA/PA where the sheet rows hold CE/PE. Settle prices run
                // from 6 to 10.
                lines << QStringLiteral("OPTSTK,%1,28-Jan-2027,%2,%3,1,1,1,1,%4,0,0,0,0,x")
                             .arg(symbol)
                             .arg(strike)
                             .arg(call ? "CA" : "PA")
                             .arg(6 + r % 5);
            }
            sheetPairs.append({ids[0], ids[1]});
        }
        tx.commit();
    }
    kav::SquareOffInputs in;
    in.expiry = expiring;
    in.BhavCopy = root.dir.filePath(QStringLiteral("fo31DEC2026bhav.csv"));
    QFile out(in.BhavCopy);
    if (!out.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot write the bhavcopy");
        return;
    }
    // Every line ends with its line end, as the exchange writes the file: a last line without one
    // could be cut short, and no price is taken from it.
    out.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
    out.close();

    for (auto _ : state) {
        engine.startRun();
        // Each stored pair binds its first element, the expiring sheet, to `to` and its second to
        // `from`.
        for (const auto &[to, from] : std::as_const(sheetPairs)) {
            // A pair fails if the call returns false or if any contract was left without a rate.
            if (!engine.SqareOffSheet(to, from, in) || !engine.lastWithoutRate().isEmpty()) {
                state.SkipWithError("a pair did not roll whole");
                break;
            }
        }
        engine.endRun();
    }
    // 4,000 positions per iteration.
    state.SetItemsProcessed(state.iterations() * pairs * (optionsPerSheet + 1));
}
BENCHMARK(BM_SquareOffAll)->Unit(benchmark::kMillisecond)->Iterations(3);
