// The GETS trade-book conversion as the window sees it: the workbook read in its child reader,
// turned into the NSE trade file and written. A day's 70,000 trades for the window's turns (target:
// no stall over 100 ms); a dealer's 250,000 for the program's memory beside the time (target: far
// below the gigabyte a book at the reader's bound may take).
#include "core/context.h"
#include "import/tradebook.h"
#include "support/benchmemory.h"
#include "support/benchroot.h"
#include "support/stallmeter.h"
#include "support/workbooks.h"

#include <QDate>
#include <QFileInfo>

#include <malloc.h>
#include <sys/resource.h>

#include <benchmark/benchmark.h>

namespace {

// A trade book of `trades` options and futures with 16-digit order numbers in number cells.
bool writeTradeBook(const QString &path, int trades)
{
    const QStringList headers = {"Trade No.", "Symbol/ScripID", "Ser/Exp/Group", "Strike", "Option Type",
                                 "B/S",       "Qty",            "Price",         "Pro/Client", "Client",
                                 "Exch.Order No", "Time",       "GreekClientId"};
    QList<kav::test::Row> rows;
    rows.reserve(trades);
    for (int i = 0; i < trades; ++i) {
        const bool option = i % 3 != 0;
        rows.append({QString::number(100000 + i), i % 2 ? QStringLiteral("BANKNIFTY") : QStringLiteral("RELIANCE"),
                     QDate(2026, 12, 31), option ? 30000 + 100 * (i % 40) : 0, option ? (i % 2 ? "CE" : "PE") : "XX",
                     i % 4 < 2 ? "Buy" : "Sell", 25 * (1 + i % 8), 150.5 + i % 100, i % 5 ? "Cli" : "Pro",
                     QStringLiteral("C%1").arg(i % 50), 1100000012345678.0 + i, "09:15:02 Hrs", "G1"});
    }
    return kav::test::writeXlsx(path, headers, rows);
}

} // namespace

static void BM_TradeBookConversionLongestStall(benchmark::State &state)
{
    kav::bench::BenchRoot root;
    if (!root.open(state))
        return;
    const int trades = 70000;
    const QString book = root.dir.filePath(QStringLiteral("Trades.xlsx"));
    if (!writeTradeBook(book, trades)) {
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

// A dealer's day: the peak of the program's own memory over the conversion (above what it held
// before, and as a whole), and the reader child's, which the kernel counts apart.
static void BM_TradeBookConversion250000Memory(benchmark::State &state)
{
    kav::bench::BenchRoot root;
    if (!root.open(state))
        return;
    const int trades = 250000;
    const QString book = root.dir.filePath(QStringLiteral("Trades.xlsx"));
    if (!writeTradeBook(book, trades)) {
        state.SkipWithError("the trade book was not written");
        return;
    }
    // The rows made for the book go back to the system: the program holds none of them.
    malloc_trim(0);
    root.ui.yields = true;
    double riseMB = 0, peakMB = 0;
    for (auto _ : state) {
        QString outFile, error;
        const kav::bench::PeakMemory peak;
        const bool converted = kav::ExcelToNSETradeFile(root.ctx, book, &outFile, &error);
        riseMB = double(peak.rise()) / (1 << 20);
        peakMB = double(kav::bench::processMemory("VmHWM")) / (1 << 20);
        if (!converted) {
            state.SkipWithError(qPrintable(QStringLiteral("not converted: ") + error));
            break;
        }
    }
    struct rusage children = {};
    getrusage(RUSAGE_CHILDREN, &children);
    state.counters["book_MB"] = double(QFileInfo(book).size()) / (1 << 20);
    state.counters["peak_rss_MB"] = peakMB;
    state.counters["peak_rise_MB"] = riseMB;
    state.counters["child_peak_rss_MB"] = double(children.ru_maxrss) / 1024;
    state.SetItemsProcessed(state.iterations() * trades);
}
BENCHMARK(BM_TradeBookConversion250000Memory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
