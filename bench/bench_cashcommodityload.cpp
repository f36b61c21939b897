// Loading a day's NSE cash-market file and a day's MCX file in the ODIN layout end to end (the
// sheet index, the dispatcher with its marker and transaction, the loader, the refresh after the
// load): 100,000 trades each, over 50 symbols (cash) or 50 contracts (MCX).
#include "support/benchimport.h"

namespace {

constexpr int kTrades = 100000;
constexpr int kSymbols = 50;

QString timeOf(int i)
{
    return QStringLiteral("14/12/2026 ") + kav::bench::spreadTimeOfDay(i, kTrades);
}

// 24 fields: trade number, symbol, series, buy/sell, quantity, price, trade time, order number.
QByteArray cashLine(int i)
{
    const QString symbol = QStringLiteral("SYM%1").arg(i % kSymbols, 2, 10, QLatin1Char('0'));
    const QString time = timeOf(i);
    return QStringLiteral("%1,11,%2,EQ,%2 LTD,1,RL,NL,4411,1,%3,%4,%5,2,CLI1,,OPEN,UNCOVER,x,%6,%6,%7,0,0\r\n")
        .arg(100000000 + i)
        .arg(symbol)
        .arg(i % 3 == 0 ? 2 : 1)
        .arg(10 * (1 + i % 4))
        .arg(QString::number(500 + (i % 17) * 0.05, 'f', 2), time)
        .arg(200000000 + i)
        .toLatin1();
}

const char *const kCommodities[] = {"GOLD", "GOLDM", "SILVER", "SILVERM", "CRUDEOIL",
                                    "CRUDEOILM", "COPPER", "ZINC", "LEAD", "NICKEL"};
const char *const kExpiries[] = {"05JAN2027", "05FEB2027", "05MAR2027", "05APR2027", "05MAY2027"};

// 28 fields, instrument in field 3: futures and options of 10 commodities over 5 expiries.
QByteArray odinLine(int i)
{
    const int contract = i % kSymbols;
    const bool future = i % 5 < 2;
    const QString symbol = QLatin1String(kCommodities[contract % 10]);
    const QString expiry = QLatin1String(kExpiries[contract / 10]);
    return QStringLiteral("%1,11,MCX,%2,%3,%4,%3%4,%5,%6,1,RL,NL,4411,1,x,%7,%8,%9,2,CLI1,,OPEN,UNCOVER,y,%10,%10,%11,0\r\n")
        .arg(100000000 + i)
        .arg(future ? QStringLiteral("FUTCOM") : QStringLiteral("OPTFUT"), symbol, expiry,
             future ? QStringLiteral("0") : QString::number(1000 + 50 * (i % 5)),
             future ? QStringLiteral("XX") : (i % 2 ? QStringLiteral("CE") : QStringLiteral("PE")))
        .arg(i % 3 == 0 ? 2 : 1)
        .arg(1 + i % 4)
        .arg(QString::number(future ? 1000 + (i % 17) * 0.05 : 10 + (i % 9) * 0.25, 'f', 2), timeOf(i))
        .arg(200000000 + i)
        .toLatin1();
}

void BM_LoadCashMarketFile(benchmark::State &state)
{
    kav::bench::ImportBench b;
    if (!b.open(state, QStringLiteral("eq.txt"), cashLine, kTrades))
        return;
    for (int s = 0; s < kSymbols; ++s)
        b.sheets->AutoCreatePortfolio(QStringLiteral("SYM%1").arg(s, 2, 10, QLatin1Char('0')), QDate(2026, 12, 29),
                                      QDate(2026, 11, 25));
    for (auto _ : state)
        b.load();
    if (b.booked() != kTrades)
        state.SkipWithError("not every trade was booked");
    state.SetItemsProcessed(kTrades);
}
BENCHMARK(BM_LoadCashMarketFile)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadMcxOdinFile(benchmark::State &state)
{
    kav::bench::ImportBench b;
    if (!b.open(state, QStringLiteral("mcx.txt"), odinLine, kTrades))
        return;
    for (auto _ : state)
        b.load(); // the sheets are made by the load
    if (b.booked() != kTrades)
        state.SkipWithError("not every trade was booked");
    state.SetItemsProcessed(kTrades);
}
BENCHMARK(BM_LoadMcxOdinFile)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
