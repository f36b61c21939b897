// Loading a day's NSE futures-and-options trade file end to end (the sheet index, the dispatcher
// with its marker and transaction, the loader, the refresh after the load): 100,000 trades over
// 50 sheets, first in full, then again once the marker is in place; the same trades in the line
// orders other terminals and tools write (shuffled, sorted by symbol, the runs of five terminals
// one after another); and a 1,000,000-line file, with the memory its load takes beside the file's
// size.
#include "support/benchimport.h"
#include "support/benchmemory.h"

#include <QFileInfo>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr int kTrades = 100000;
constexpr int kSheets = 50;

// Trade i of a file of n trades of the NSE futures-and-options layout with a header-less 26 fields.
QByteArray tradeLineOf(int i, int n)
{
    const int sheet = i % kSheets;
    const bool future = i % 5 < 2;
    const QString time = QStringLiteral("14/12/2026 ") + kav::bench::spreadTimeOfDay(i, n);
    const QString symbol = QStringLiteral("SYM%1").arg(sheet, 2, 10, QLatin1Char('0'));
    return kav::bench::nseFoLine(i, future ? QStringLiteral("FUTSTK") : QStringLiteral("OPTSTK"), symbol,
                                 QStringLiteral("31DEC2026"), future, 50, time);
}

QByteArray tradeLine(int i)
{
    return tradeLineOf(i, kTrades);
}

// The day's trades with line j of the file holding trade order[j].
void loadInOrder(benchmark::State &state, const std::vector<int> &order)
{
    kav::bench::ImportBench s;
    if (!s.open(state, QStringLiteral("trades.txt"), [&](int j) { return tradeLine(order[size_t(j)]); }, kTrades))
        return;
    for (auto _ : state)
        s.load();
    if (s.booked() != kTrades)
        state.SkipWithError("not every trade was booked");
    state.SetItemsProcessed(kTrades);
}

std::vector<int> timeOrder()
{
    std::vector<int> order(kTrades);
    std::iota(order.begin(), order.end(), 0);
    return order;
}

void BM_LoadTradeFileFull(benchmark::State &state)
{
    loadInOrder(state, timeOrder());
}
BENCHMARK(BM_LoadTradeFileFull)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same trades in the orders other terminals and tools write them.
void BM_LoadTradeFileShuffled(benchmark::State &state)
{
    std::vector<int> order = timeOrder();
    std::shuffle(order.begin(), order.end(), std::mt19937(20261214));
    loadInOrder(state, order);
}
BENCHMARK(BM_LoadTradeFileShuffled)->Unit(benchmark::kMillisecond)->Iterations(1);

// Sorted by symbol, each symbol's trades in time order.
void BM_LoadTradeFileBySymbol(benchmark::State &state)
{
    std::vector<int> order = timeOrder();
    std::stable_sort(order.begin(), order.end(), [](int a, int b) { return a % kSheets < b % kSheets; });
    loadInOrder(state, order);
}
BENCHMARK(BM_LoadTradeFileBySymbol)->Unit(benchmark::kMillisecond)->Iterations(1);

// The files of five terminals put together: five runs in time order, one after another, so that
// the day's trades interleave across them.
void BM_LoadTradeFileFiveRuns(benchmark::State &state)
{
    std::vector<int> order = timeOrder();
    std::stable_sort(order.begin(), order.end(), [](int a, int b) { return a % 5 < b % 5; });
    loadInOrder(state, order);
}
BENCHMARK(BM_LoadTradeFileFiveRuns)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadTradeFileIncremental(benchmark::State &state)
{
    kav::bench::ImportBench s;
    if (!s.open(state, QStringLiteral("trades.txt"), tradeLine, kTrades))
        return;
    s.load(); // books everything; the marker file gets the file's line
    s.load(); // books nothing; the marker now holds the newest trade
    for (auto _ : state)
        s.load();
    if (s.booked() != kTrades)
        state.SkipWithError("the trades were booked twice");
    state.SetItemsProcessed(kTrades);
}
BENCHMARK(BM_LoadTradeFileIncremental)->Unit(benchmark::kMillisecond)->Iterations(1);

// A million lines: the load stays within the memory of the file's size (counters in MiB).
void BM_LoadTradeFileMillion(benchmark::State &state)
{
    constexpr int kLines = 1000000;
    kav::bench::ImportBench s;
    if (!s.open(state, QStringLiteral("trades.txt"), [](int i) { return tradeLineOf(i, kLines); }, kLines))
        return;
    const double fileMiB = double(QFileInfo(s.file).size()) / (1 << 20);
    double peakMiB = 0;
    for (auto _ : state) {
        const kav::bench::PeakMemory peak;
        s.load();
        peakMiB = double(peak.rise()) / (1 << 20);
    }
    if (s.booked() != kLines)
        state.SkipWithError("not every trade was booked");
    state.SetItemsProcessed(kLines);
    state.counters["file_MiB"] = fileMiB;
    state.counters["peak_MiB"] = peakMiB;
}
BENCHMARK(BM_LoadTradeFileMillion)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
