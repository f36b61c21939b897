// Loading a day's NSE cash-market file and a day's MCX file in the ODIN layout end to end (the
// sheet index, the dispatcher with its marker and transaction, the loader, the refresh after the
// load): 100,000 trades each, over 50 symbols (cash) or 50 contracts (MCX).
#include "book/booking.h"
#include "book/charges.h"
#include "book/sheets.h"
#include "import/tradeimport.h"
#include "support/benchimport.h"
#include "support/benchroot.h"

#include <QFile>
#include <QSqlQuery>

#include <memory>

namespace {

constexpr int kTrades = 100000;
constexpr int kSymbols = 50;

QString timeOf(int i)
{
    const int secs = 9 * 3600 + 15 * 60 + int(qint64(i) * 22500 / kTrades);
    return QStringLiteral("14/12/2026 %1:%2:%3")
        .arg(secs / 3600, 2, 10, QLatin1Char('0'))
        .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(secs % 60, 2, 10, QLatin1Char('0'));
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

struct ImportBench {
    kav::bench::BenchRoot root{QDateTime(QDate(2026, 12, 14), QTime(16, 0))};
    std::unique_ptr<kav::SheetBook> sheets;
    kav::ChargesInForce charges;
    std::unique_ptr<kav::BookingEngine> engine;
    kav::bench::HeadlessImport headless;
    std::unique_ptr<kav::TradeImport> imp;
    QString file;

    bool open(benchmark::State &state, const QString &name, QByteArray (*line)(int))
    {
        if (!root.open(state))
            return false;
        kav::AppContext &ctx = root.ctx;
        sheets = std::make_unique<kav::SheetBook>(ctx);
        charges.ChangeCharges(ctx.db, 20261214, nullptr);
        engine = std::make_unique<kav::BookingEngine>(ctx, *sheets, charges);
        // The import's own calendar: the series of the clock's month.
        imp = std::make_unique<kav::TradeImport>(ctx, *sheets, *engine, headless, headless);
        ctx.settings.intTrdLoadFast = 1;
        file = root.dir.filePath(name);
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the trade file");
            return false;
        }
        QByteArray all;
        all.reserve(kTrades * 170);
        for (int i = 0; i < kTrades; ++i)
            all += line(i);
        f.write(all);
        return true;
    }

    void load()
    {
        imp->FillSheetArray();
        imp->TradeLoadSheetTextALL(file, QStringLiteral("NSE"), 0);
        imp->RefreshAfterTradeLoad();
    }

    qint64 booked()
    {
        QSqlQuery q(root.ctx.db.sql());
        q.exec(QStringLiteral("SELECT count(*) FROM TempTrack"));
        return q.next() ? q.value(0).toLongLong() : -1;
    }
};

void BM_LoadCashMarketFile(benchmark::State &state)
{
    ImportBench b;
    if (!b.open(state, QStringLiteral("eq.txt"), cashLine))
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
    ImportBench b;
    if (!b.open(state, QStringLiteral("mcx.txt"), odinLine))
        return;
    for (auto _ : state)
        b.load(); // the sheets are made by the load
    if (b.booked() != kTrades)
        state.SkipWithError("not every trade was booked");
    state.SetItemsProcessed(kTrades);
}
BENCHMARK(BM_LoadMcxOdinFile)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
