// Loading the exchange's contract file: a generated contract.txt of 100,000 contracts (futures and
// options of 200 symbols, "|"-separated, 70 fields a line) read into the contract table, with a
// few working sheets whose tokens are mapped afterwards.
#include "book/sheets.h"
#include "core/context.h"
#include "core/userinterface.h"
#include "store/contracts.h"
#include "store/installroot.h"
#include "support/benchroot.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

qint64 secondsSince1980(const QDate &d)
{
    // Whole days from 1 Jan 1980 in seconds, plus 14:30; for example, 2 Jan 1980 gives 86400 +
    // 52200 = 138600.
    return QDate(1980, 1, 1).daysTo(d) * 86400 + 14 * 3600 + 30 * 60;
}

void writeContractFile(const QString &path, int contracts)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // Nine named columns; the loop then adds F9 to F69, giving 70 fields.
    QByteArray buf = "Token|AssetToken|InstrumentName|Symbol|Series|Reserved|ExpiryDate|StrikePrice|OptionType";
    for (int i = 9; i < 70; ++i)
        buf += "|F" + QByteArray::number(i);
    buf += "\r\n";
    const QDate expiries[3] = {QDate(2026, 12, 29), QDate(2027, 1, 26), QDate(2027, 2, 23)};
    const int symbols = 200;
    // With 100,000 contracts this is 500 per symbol: k = 0, 1, 2 are the futures, the other 497
    // are options.
    const int perSymbol = contracts / symbols; // 3 futures, the rest options
    int token = 35000;
    for (int s = 0; s < symbols; ++s) {
        const QByteArray symbol = "SYM" + QByteArray::number(s);
        const QByteArray underlying = QByteArray::number(1000 + s);
        for (int k = 0; k < perSymbol; ++k) {
            const bool future = k < 3;
            // Each future takes its own expiry, and the options cycle through the three expiries
            // by k % 3.
            const int series = future ? k : k % 3;
            // The option strike rises by 5000 every six k; k = 3 to 5 give 100000 and k = 6 gives
            // 105000.
            const QByteArray strike = future ? QByteArray("-1") : QByteArray::number(100000 + (k / 6) * 5000);
            const QByteArray opt = future ? QByteArray("XX") : QByteArray(k % 2 ? "CE" : "PE");
            // The pre-increment makes the tokens start at 35001, with one token per line.
            buf += QByteArray::number(++token) + '|' + underlying + '|' + (future ? "FUTSTK" : "OPTSTK") + '|' + symbol
                + "|EQ||" + QByteArray::number(secondsSince1980(expiries[series])) + '|' + strike + '|' + opt;
            // Fields 9 to 66 are 0 except field 30, which is 500; the tail then adds field 67
            // (10000 + k), field 68 (N) and an empty field 69.
            for (int i = 9; i < 67; ++i)
                buf += i == 30 ? "|500" : "|0";
            buf += '|' + QByteArray::number(10000 + k) + "|N|\r\n";
            // The buffer is flushed at each 1 MiB, so the whole file is never held in memory.
            if (buf.size() > (1 << 20)) {
                f.write(buf);
                buf.clear();
            }
        }
    }
    f.write(buf);
}

} // namespace

static void BM_LoadContractFile(benchmark::State &state)
{
    kav::bench::BenchRoot root;
    if (!root.open(state))
        return;
    kav::AppContext &ctx = root.ctx;
    QString error;
    // The file is written once, before timing, at the path the loader reads.
    writeContractFile(kav::contractFilePath(ctx), int(state.range(0)));

    // Twenty working sheets with forty strike rows each.
    kav::SheetBook sheets(ctx);
    // SYM0 to SYM19 and 29/12/2026 are among the symbols and expiries in the generated file.
    for (int s = 0; s < 20; ++s) {
        const QDate expiry(2026, 12, 29);
        kav::NewSheet n;
        n.symbol = "SYM" + QString::number(s);
        n.sheet = kav::MakeSheetId(n.symbol, expiry);
        n.expiry = expiry.toString(QStringLiteral("dd/MM/yyyy"));
        n.createdOn = n.expiry;
        n.name = n.symbol;
        n.middle = 1500;
        n.expSort = 20261229;
        n.strikeStep = 50;
        sheets.CreateSheetRows(n);
        for (int k = 0; k < 40; ++k)
            sheets.AddStrikeRow(ctx.db, QStringLiteral("TempSheets"), n.sheet, 1000 + k * 50, k % 2 ? "CE" : "PE", 20);
    }

    for (auto _ : state) {
        // The flag is cleared before each load, so every pass starts from the same state.
        ctx.prices.boolContractLoaded = false;
        if (!kav::LoadContractFile(ctx, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Real time is used, so the reported time covers waits on the file as well as work.
BENCHMARK(BM_LoadContractFile)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
