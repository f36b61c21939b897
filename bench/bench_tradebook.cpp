// The GETS trade-book conversion of a day's 70,000 trades as the window sees it: the workbook read
// in its child reader, turned into the NSE trade file and written (target: no stall of the window
// over 100 ms).
#include "core/context.h"
#include "import/tradebook.h"
#include "support/benchroot.h"
#include "support/stallmeter.h"
#include "support/workbooks.h"

#include <QDate>
#include <QFileInfo>

#include <benchmark/benchmark.h>

static void BM_TradeBookConversionLongestStall(benchmark::State &state)
{
    kav::bench::BenchRoot root;
    if (!root.open(state))
        return;
    const QStringList headers = {"Trade No.", "Symbol/ScripID", "Ser/Exp/Group", "Strike", "Option Type",
                                 "B/S",       "Qty",            "Price",         "Pro/Client", "Client",
                                 "Exch.Order No", "Time",       "GreekClientId"};
    const int trades = 70000;
    QList<kav::test::Row> rows;
    rows.reserve(trades);
    for (int i = 0; i < trades; ++i) {
        const bool option = i % 3 != 0;
        rows.append({QString::number(100000 + i), i % 2 ? QStringLiteral("BANKNIFTY") : QStringLiteral("RELIANCE"),
                     QDate(2026, 12, 31), option ? 30000 + 100 * (i % 40) : 0, option ? (i % 2 ? "CE" : "PE") : "XX",
                     i % 4 < 2 ? "Buy" : "Sell", 25 * (1 + i % 8), 150.5 + i % 100, i % 5 ? "Cli" : "Pro",
                     QStringLiteral("C%1").arg(i % 50), 1100000012345678.0 + i, "09:15:02 Hrs", "G1"});
    }
    const QString book = root.dir.filePath(QStringLiteral("Trades.xlsx"));
    if (!kav::test::writeXlsx(book, headers, rows)) {
        state.SkipWithError("the trade book was not written");
        return;
    }
    root.ui.yields = true;
    kav::bench::StallMeter meter;
    qint64 bytes = 0;
    for (auto _ : state) {
        QString outFile, error;
        meter.start();
        const bool converted = kav::ExcelToNSETradeFile(root.ctx, book, &outFile, &error);
        meter.stop();
        if (!converted) {
            state.SkipWithError(qPrintable(QStringLiteral("not converted: ") + error));
            break;
        }
        bytes = QFileInfo(outFile).size();
    }
    state.counters["book_bytes"] = double(QFileInfo(book).size());
    state.counters["trade_file_bytes"] = double(bytes);
    state.counters["longest_stall_ms"] = meter.longestMs();
    state.SetItemsProcessed(state.iterations() * trades);
}
BENCHMARK(BM_TradeBookConversionLongestStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
