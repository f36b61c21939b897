// The F8 load end to end (path list, sheet index, dispatcher, loader, markers, refresh after the
// load): four terminal folders whose files of today hold 100,000 trades in all, then the next F8
// with nothing new, as the online trade-load timer repeats it.
#include "book/booking.h"
#include "book/charges.h"
#include "book/sheets.h"
#include "import/loadcommands.h"
#include "import/tradefilepathlist.h"
#include "import/tradeimport.h"
#include "support/benchimport.h"
#include "support/benchroot.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>

#include <memory>

namespace {

// The count every trade line is numbered against, and the total that both benchmarks check the
// booked trades against once the loads are done.
constexpr int kTrades = 100000;
constexpr int kFolders = 4;
// Trades cycle over this many symbols, so each of SYM00 to SYM49 gets every fiftieth trade.
constexpr int kSheets = 50;

// One trade line of the NSE futures-and-options layout (26 fields), spread over the day.
QByteArray tradeLine(int i)
{
    // For example, trade 7 goes to symbol SYM07 (padded to two digits), and 7 % 5 = 2 makes it an
    // option; two of every five trades are futures.
    const int sheet = i % kSheets;
    const bool future = i % 5 < 2;
    const QString time = QStringLiteral("14/12/2026 ") + kav::bench::spreadTimeOfDay(i, kTrades);
    const QString symbol = QStringLiteral("SYM%1").arg(sheet, 2, 10, QLatin1Char('0'));
    return kav::bench::nseFoLine(i, future ? QStringLiteral("FUTSTK") : QStringLiteral("OPTSTK"), symbol,
                                 QStringLiteral("31DEC2026"), future, 50, time);
}

// Every call is answered at once with nothing, and the online load timer reads as on, so each
// Load_Click runs as the timer's repeat would.
struct QuietView : kav::LoadCommandsView {
    void setEntryEnabled(const QString &, bool) override {}
    void mnuLoadMethodUpdate() override {}
    QString txtToday() const override { return {}; }
    void setBusyPointer(bool) override {}
    QString chooseFile(const QString &) override { return {}; }
    bool onlineLoadTimerOn() const override { return true; }
};

// Members are destroyed in reverse order, so the commands, list, import and engine go before the
// sheets, charges and root they hold.
struct Program {
    // The fixed clock's date, 14 December 2026, is the day of the trade lines and of the 1214 in
    // each trade file's name.
    kav::bench::BenchRoot root{QDateTime(QDate(2026, 12, 14), QTime(16, 0))};
    std::unique_ptr<kav::SheetBook> sheets;
    kav::ChargesInForce charges;
    std::unique_ptr<kav::BookingEngine> engine;
    kav::bench::HeadlessImport headless;
    std::unique_ptr<kav::TradeImport> imp;
    std::unique_ptr<kav::TradeFilePathList> list;
    QuietView view;
    std::unique_ptr<kav::LoadCommands> commands;

    bool open(benchmark::State &state)
    {
        if (!root.open(state))
            return false;
        kav::AppContext &ctx = root.ctx;
        sheets = std::make_unique<kav::SheetBook>(ctx);
        // The charges are set for the same day as the trades before the engine that books them is
        // made.
        charges.ChangeCharges(ctx.db, 20261214, nullptr);
        engine = std::make_unique<kav::BookingEngine>(ctx, *sheets, charges);
        imp = std::make_unique<kav::TradeImport>(ctx, *sheets, *engine, headless, headless);
        list = std::make_unique<kav::TradeFilePathList>(ctx);
        // Each folder holds every fourth trade: four terminals of one dealer.
        QByteArray files[kFolders];
        // Trade i goes to folder i % 4: trades 0, 4, 8 to the first, 1, 5, 9 to the second.
        for (int i = 0; i < kTrades; ++i)
            files[i % kFolders] += tradeLine(i);
        for (int k = 0; k < kFolders; ++k) {
            const QString folder = root.dir.filePath(QStringLiteral("terminal%1/Trades").arg(k));
            QDir().mkpath(folder);
            QFile f(folder + QStringLiteral("/1214trd.txt"));
            // A short write counts as a failure too, so no folder is left holding part of its
            // trades.
            if (!f.open(QIODevice::WriteOnly) || f.write(files[k]) != files[k].size()) {
                state.SkipWithError("cannot write a trade file");
                return false;
            }
            list->add(kav::bench::nseFoF8Row(folder));
        }
        // The list is written and read back from its own file, so the loads use the paths as they
        // come from disk.
        list->WriteTradeFilePathListToFile();
        list->readTradeFilePathListFromFile(list->filePath());
        ctx.settings.intTrdLoadFast = 1;
        commands = std::make_unique<kav::LoadCommands>(*imp, *list, view);
        return true;
    }

    qint64 booked() { return kav::bench::bookedTrades(root.ctx); }
};

void BM_F8FourFoldersFull(benchmark::State &state)
{
    Program p;
    if (!p.open(state))
        return;
    // A single iteration: a second Load_Click would find the trades already booked.
    for (auto _ : state)
        p.commands->Load_Click();
    if (p.booked() != kTrades)
        state.SkipWithError("not every trade was booked");
    state.SetItemsProcessed(kTrades);
}
BENCHMARK(BM_F8FourFoldersFull)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_F8FourFoldersNothingNew(benchmark::State &state)
{
    Program p;
    if (!p.open(state))
        return;
    // Two untimed loads come first, so the timed ones measure only the check that finds nothing
    // new.
    p.commands->Load_Click(); // books everything
    p.commands->Load_Click(); // the markers now hold the newest trades
    for (auto _ : state)
        p.commands->Load_Click();
    // An unchanged total after the timed loads shows none of them booked a trade again.
    if (p.booked() != kTrades)
        state.SkipWithError("trades were booked twice");
}
BENCHMARK(BM_F8FourFoldersNothingNew)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
