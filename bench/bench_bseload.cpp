// Loading a day's BSE futures-and-options ("|") and BSE currency trade files end to end (the sheet
// index, the dispatcher with its marker and transaction, the loader, the refresh after the load):
// 100,000 trades each, sheets created by the load.
#include "support/benchimport.h"

namespace {

// The count of lines written to the trade file, the count of trades expected booked, and the total
// that spreads the trade times, so the three stay in step.
constexpr int kTrades = 100000;

QString timeOfDay(int i)
{
    // Each line's time comes only from its index and the file's trade count, so the same index
    // always gets the same time.
    return kav::bench::spreadTimeOfDay(i, kTrades);
}

// Index futures and options of three underlyings and two series.
QByteArray bseFOLine(int i)
{
    static const char *const kSymbols[] = {"BSX", "BKX", "SNX"};
    const QString symbol = QLatin1String(kSymbols[i % 3]);
    // Two in five trades are futures: indices 0 and 1 of every five, while 2, 3 and 4 are options.
    const bool future = i % 5 < 2;
    // For example, i = 1 gives the future BKXDEC2026, and i = 2 gives the option SNX6DP70200:
    // symbol 2 % 3, 'P' because 2 is even, strike 70000 + 100 * 2.
    const QString code = future ? symbol + (i % 2 ? QStringLiteral("DEC2026") : QStringLiteral("JAN2027"))
                                : symbol + QStringLiteral("6D") + (i % 2 ? u'C' : u'P')
                                      + QString::number(70000 + 100 * (i % 20));
    // The first arg() fills %1 to %3 at once (instrument, code, and side, which is S when i % 3 ==
    // 0); each later arg() fills the lowest placeholder left: quantity 1 to 4, price, trade
    // number, time, order number.
    const QString line = QStringLiteral("1|0|0|%1|1|%2|%3|%4|%5|0|0|%6|14/12/2026|%7|0|0|%8|END")
                             .arg(future ? QStringLiteral("IF") : QStringLiteral("IO"), code,
                                  i % 3 == 0 ? QStringLiteral("S") : QStringLiteral("B"))
                             .arg(1 + i % 4)
                             .arg(future ? QString::number(80000 + (i % 17) * 0.05, 'f', 2)
                                         : QString::number(100 + (i % 9) * 0.25, 'f', 2))
                             .arg(300000000 + i)
                             .arg(timeOfDay(i))
                             .arg(400000000 + i);
    return line.toLatin1() + "\r\n";
}

// Currency futures and options of two pairs.
QByteArray bcdLine(int i)
{
    const QString symbol = i % 2 ? QStringLiteral("USDINR") : QStringLiteral("EURINR");
    const bool future = i % 5 < 2;
    const QString line = QStringLiteral("11,BSECDS,%1,29DEC2026,%2,%3,x,x,x,x,x,x,%4,%5,%6,y,y,y,y,y,y,y,%7,z,%8,"
                                        "14/12/2026 %9")
                             .arg(symbol, future ? QStringLiteral("0") : QString::number(83 + (i % 4) * 0.25),
                                  future ? QStringLiteral("XX") : (i % 2 ? QStringLiteral("CE") : QStringLiteral("PE")))
                             .arg(i % 3 == 0 ? 2 : 1)
                             .arg(1 + i % 4)
                             .arg(future ? QString::number(83 + (i % 17) * 0.0025, 'f', 4)
                                         : QString::number(0.1 + (i % 9) * 0.0025, 'f', 4))
                             .arg(500000000 + i)
                             .arg(600000000 + i)
                             .arg(timeOfDay(i));
    return line.toLatin1() + "\r\n";
}

// Writes kTrades lines from the given generator, times the load, then fails the run unless every
// trade was booked.
void loadOnce(benchmark::State &state, const std::function<QByteArray(int)> &line)
{
    kav::bench::ImportBench s;
    // If open() returns false, the run ends with no timing.
    if (!s.open(state, QStringLiteral("trades.txt"), line, kTrades))
        return;
    for (auto _ : state)
        s.load(QString());
    // This is checked after the timed loop, so the count covers the single load.
    if (s.booked() != kTrades)
        state.SkipWithError(qPrintable(QStringLiteral("%1 of %2 trades booked").arg(s.booked()).arg(kTrades)));
    state.SetItemsProcessed(kTrades);
}

void BM_LoadBSEFOFile(benchmark::State &state)
{
    loadOnce(state, bseFOLine);
}
// One iteration, so the timing is that of a single load of the file.
BENCHMARK(BM_LoadBSEFOFile)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadBCDFile(benchmark::State &state)
{
    loadOnce(state, bcdLine);
}
BENCHMARK(BM_LoadBCDFile)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
