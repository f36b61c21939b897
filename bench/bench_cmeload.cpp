// Loading a day's CME trade file end to end (the sheet index, the dispatcher with its
// transaction, the loader, the refresh after the load): 100,000 trades of futures and options of
// 10 roots over 5 expiries, every root's scaling in the contract file. Target: 5 s.
#include "support/benchimport.h"
#include "support/benchmemory.h"
#include "support/stallmeter.h"

#include "core/context.h"
#include "import/cmecontract.h"

namespace {

constexpr int kTrades = 100000;

const char *const kRoots[] = {"CL", "GC", "ES", "NQ", "ZB", "ZN", "ZC", "ZS", "6E", "SI"};
const char *const kExpiries[] = {"18DEC2026", "19JAN2027", "19FEB2027", "19MAR2027", "19APR2027"};

QByteArray header(int)
{
    return "AOneTradeID,AOneOrderID,ExchangeTradeTime,Symbol,Expiry Date,SecurityType,OptionType,Side,Price,"
           "StrikePrice,Quantity\r\n";
}

QByteArray cmeLine(int i)
{
    if (i == 0)
        return header(0);
    const int contract = i % 50;
    const bool future = i % 5 < 2;
    const QString root = QLatin1String(kRoots[contract % 10]);
    return QStringLiteral("%1,%2,20261214-%3.125,%4 %5,%5,%6,%7,%8,%9,%10,%11\r\n")
        .arg(100000000 + i)
        .arg(200000000 + i)
        .arg(kav::bench::spreadTimeOfDay(i, kTrades), root, QLatin1String(kExpiries[contract / 10]))
        .arg(future ? QStringLiteral("FUT") : QStringLiteral("OPT"), i % 2 ? QStringLiteral("C") : QStringLiteral("P"),
             i % 3 == 0 ? QStringLiteral("Sell") : QStringLiteral("Buy"))
        .arg(QString::number(future ? 7500 + (i % 17) * 5 : 100 + (i % 9) * 25))
        .arg(future ? QString() : QString::number(7000 + 100 * (i % 5)))
        .arg(1 + i % 4)
        .toLatin1();
}

void BM_LoadCmeFile(benchmark::State &state)
{
    kav::bench::ImportBench b;
    if (!b.open(state, QStringLiteral("cme.csv"), cmeLine, kTrades + 1))
        return;
    kav::AppContext &ctx = b.root.ctx;
    ctx.settings.intAutoCreatePortfolio = 1;
    for (const char *r : kRoots)
        ctx.CMEContractMap.insert(QLatin1String(r), QStringLiteral("%1,100,100,10").arg(QLatin1String(r)));
    ctx.CMEContractMap.loaded = true;
    for (auto _ : state)
        b.load(QStringLiteral("CME")); // the sheets are made by the load
    if (b.booked() != kTrades)
        state.SkipWithError("not every trade was booked");
    state.SetItemsProcessed(kTrades);
}
BENCHMARK(BM_LoadCmeFile)->Unit(benchmark::kMillisecond)->Iterations(1);

// Reading the contract file at start: 150,000 lines that name 75,000 roots twice each, the
// second time in reverse order (a file that grew by appended corrections), the later line
// winning. Target: 1 s (replacing an entry used to walk the list of roots: about 19 s).
void BM_LoadCmeContractFile(benchmark::State &state)
{
    kav::bench::BenchRoot root;
    if (!root.open(state))
        return;
    kav::AppContext &ctx = root.ctx;
    constexpr int kLines = 150000;
    QByteArray file = "Symbol,StrikeDivide,PriceDivide,QtyMultiply\r\n";
    for (int i = 0; i < kLines; ++i) {
        const int root = i < kLines / 2 ? i : kLines - 1 - i;
        file += QStringLiteral("R%1,%2,100,10\r\n").arg(root).arg(1 + i / (kLines / 2)).toLatin1();
    }
    QFile f(kav::CMEContractFilePath(ctx));
    if (!f.open(QIODevice::WriteOnly) || f.write(file) != file.size()) {
        state.SkipWithError("cannot write the contract file");
        return;
    }
    f.close();
    for (auto _ : state) {
        state.PauseTiming();
        ctx.CMEContractMap = {};
        state.ResumeTiming();
        if (!kav::LoadCMEContractFile(ctx))
            state.SkipWithError("the contract file was not read");
    }
    if (ctx.CMEContractMap.size() != kLines / 2 || ctx.CMEContractMap.value("R0") != "R0,2,100,10")
        state.SkipWithError("the later lines did not win");
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_LoadCmeContractFile)->Unit(benchmark::kMillisecond);

// The contract file at start as the window sees it: 1,500,000 lines (25 MB) that name a thousand
// roots over and over, or every line a root of its own (the map stops taking new roots at
// 100,000). What it costs in time, in memory above the program's and in the window's longest
// wait for a turn (target: the start is not held, the memory follows the roots kept, not the file).
void BM_CmeContractFileAtStart(benchmark::State &state)
{
    kav::bench::BenchRoot root;
    if (!root.open(state))
        return;
    kav::AppContext &ctx = root.ctx;
    constexpr int kLines = 1500000;
    const int roots = int(state.range(0));
    QByteArray file = "Symbol,StrikeDivide,PriceDivide,QtyMultiply\r\n";
    file.reserve(kLines * 20);
    for (int i = 0; i < kLines; ++i)
        file += "R" + QByteArray::number(i % roots) + "," + QByteArray::number(1 + i % 7) + ",100,10\r\n";
    QFile f(kav::CMEContractFilePath(ctx));
    if (!f.open(QIODevice::WriteOnly) || f.write(file) != file.size()) {
        state.SkipWithError("cannot write the contract file");
        return;
    }
    f.close();
    file = QByteArray();
    root.ui.yields = true;
    kav::bench::StallMeter meter;
    qint64 memory = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ctx.CMEContractMap = {};
        const kav::bench::PeakMemory peak;
        state.ResumeTiming();
        meter.start();
        kav::LoadCMEContractFile(ctx);
        meter.stop();
        memory = std::max(memory, peak.rise());
    }
    if (ctx.CMEContractMap.size() != std::min(roots, 100000))
        state.SkipWithError("the roots were not read");
    state.counters["memory_rise_mb"] = double(memory) / 1e6;
    state.counters["longest_stall_ms"] = meter.longestMs();
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_CmeContractFileAtStart)->Arg(1000)->Arg(1500000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
