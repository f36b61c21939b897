// Loading a day's NSE futures-and-options trade file end to end (the sheet index, the dispatcher
// with its marker and transaction, the loader, the refresh after the load): 100,000 trades over
// 50 sheets, first in full, then again once the marker is in place.
#include "book/booking.h"
#include "book/charges.h"
#include "book/sheets.h"
#include "core/context.h"
#include "import/tradeimport.h"
#include "store/installroot.h"
#include "support/benchimport.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kTrades = 100000;
constexpr int kSheets = 50;

// One trade line of the NSE futures-and-options layout with a header-less 26 fields.
QByteArray tradeLine(int i)
{
    const int sheet = i % kSheets;
    const bool future = i % 5 < 2;
    const int secs = 9 * 3600 + 15 * 60 + int(qint64(i) * 22500 / kTrades);
    const QString time = QStringLiteral("14/12/2026 %1:%2:%3")
                             .arg(secs / 3600, 2, 10, QLatin1Char('0'))
                             .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(secs % 60, 2, 10, QLatin1Char('0'));
    const QString symbol = QStringLiteral("SYM%1").arg(sheet, 2, 10, QLatin1Char('0'));
    const QString line =
        QStringLiteral("%1,11,%2,%3,31DEC2026,%4,%5,%3,1,RL,NL,4411,1,%6,%7,%8,2,CLI1,,OPEN,UNCOVER,%9,%9,%10,"
                       "1111111111,0")
            .arg(100000000 + i)
            .arg(future ? QStringLiteral("FUTSTK") : QStringLiteral("OPTSTK"), symbol,
                 future ? QStringLiteral("0") : QString::number(1000 + 50 * (i % 5)),
                 future ? QStringLiteral("XX") : (i % 2 ? QStringLiteral("CE") : QStringLiteral("PE")))
            .arg(i % 3 == 0 ? 2 : 1)
            .arg(25 * (1 + i % 4))
            .arg(future ? QString::number(1000 + (i % 17) * 0.05, 'f', 2) : QString::number(10 + (i % 9) * 0.25, 'f', 2),
                 time)
            .arg(200000000 + i);
    return line.toLatin1() + "\r\n";
}

struct Session {
    QTemporaryDir dir;
    kav::FixedClock clock{QDateTime(QDate(2026, 12, 14), QTime(16, 0))};
    kav::SilentUserInterface ui;
    std::unique_ptr<kav::AppContext> ctx;
    std::unique_ptr<kav::SheetBook> sheets;
    kav::ChargesInForce charges;
    std::unique_ptr<kav::BookingEngine> engine;
    kav::bench::HeadlessImport headless;
    std::unique_ptr<kav::TradeImport> imp;
    QString file;

    bool open(QString *error)
    {
        ctx = std::make_unique<kav::AppContext>(kav::InstallPaths(dir.path()), clock, ui);
        if (!kav::OpenInstallRoot(*ctx, error))
            return false;
        sheets = std::make_unique<kav::SheetBook>(*ctx);
        charges.ChangeCharges(ctx->db, 20261214, nullptr);
        engine = std::make_unique<kav::BookingEngine>(*ctx, *sheets, charges);
        imp = std::make_unique<kav::TradeImport>(*ctx, *sheets, *engine, headless, headless);
        file = dir.filePath(QStringLiteral("trades.txt"));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        QByteArray all;
        all.reserve(kTrades * 160);
        for (int i = 0; i < kTrades; ++i)
            all += tradeLine(i);
        f.write(all);
        ctx->settings.intTrdLoadFast = 1;
        return true;
    }

    // A path-list load of one file: the bracket of the load command around the dispatcher.
    void load()
    {
        imp->FillSheetArray();
        imp->TradeLoadSheetTextALL(file, QStringLiteral("NSE"), 0);
        imp->RefreshAfterTradeLoad();
    }

    qint64 booked()
    {
        QSqlQuery q(ctx->db.sql());
        q.exec(QStringLiteral("SELECT count(*) FROM TempTrack"));
        return q.next() ? q.value(0).toLongLong() : -1;
    }
};

void BM_LoadTradeFileFull(benchmark::State &state)
{
    Session s;
    QString error;
    if (!s.open(&error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    for (auto _ : state)
        s.load();
    if (s.booked() != kTrades)
        state.SkipWithError("not every trade was booked");
    state.SetItemsProcessed(kTrades);
}
BENCHMARK(BM_LoadTradeFileFull)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadTradeFileIncremental(benchmark::State &state)
{
    Session s;
    QString error;
    if (!s.open(&error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    s.load(); // books everything; the marker file gets the file's line
    s.load(); // books nothing; the marker now holds the newest trade
    for (auto _ : state)
        s.load();
    if (s.booked() != kTrades)
        state.SkipWithError("the trades were booked twice");
    state.SetItemsProcessed(kTrades);
}
BENCHMARK(BM_LoadTradeFileIncremental)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
