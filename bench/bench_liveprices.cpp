// A live price tick: messages of 50 items read and looked up in the cache (prices unchanged, so
// no database work), and a datagram of 50 changed prices applied to the contract table, the
// strike rows and the sheets' market of twenty working sheets; and the sustained rate of a whole
// desk's feed with the revaluation of the sheets it moves.
#include "book/charges.h"
#include "book/revaluation.h"
#include "book/sheets.h"
#include "shell/livefeed.h"
#include "store/schema.h"
#include "store/scriptmaster.h"
#include "support/benchroot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

struct BenchHost : kav::LiveFeedHost {
    bool livePricesOn() override { return true; }
    bool mainLoadedFull() override { return true; }
    bool tradeLoadRunning() override { return false; }
    QString shownSheet() override { return QStringLiteral("SYM0|29-Dec-2026"); }
    void flagSheetRefresh() override {}
    void clearLivePriceGrid() override {}
};

// Twenty sheets, forty strike rows each; every row and sheet has its own subscribed token.
bool prepare(kav::bench::BenchRoot &root, benchmark::State &state, QList<int> *tokens)
{
    if (!root.open(state))
        return false;
    kav::AppContext &ctx = root.ctx;
    ctx.settings.intLiveIV = 1;
    kav::SheetBook sheets(ctx);
    int token = 35000;
    QSqlQuery q(ctx.db.sql());
    for (int s = 0; s < 20; ++s) {
        kav::NewSheet n;
        n.symbol = "SYM" + QString::number(s);
        n.sheet = kav::MakeSheetId(n.symbol, QDate(2026, 12, 29));
        n.expiry = QStringLiteral("29/12/2026");
        n.createdOn = n.expiry;
        n.name = n.symbol;
        n.middle = 1500;
        n.expSort = 20261229;
        n.strikeStep = 50;
        sheets.CreateSheetRows(n);
        for (int k = 0; k < 40; ++k)
            sheets.AddStrikeRow(ctx.db, QStringLiteral("TempSheets"), n.sheet, 1000 + k * 50, k % 2 ? "CE" : "PE", 20);
        q.prepare(QStringLiteral("UPDATE TempSheetList SET Above = ? WHERE Sheet = ?"));
        q.addBindValue(++token);
        q.addBindValue(n.sheet);
        q.exec();
        ctx.prices.LivePriceCache.insert(token, {token, {}, n.symbol, 20261229, 0, "XX", 150000, 0, 0, 0});
        tokens->append(token);
        QList<std::pair<double, QString>> rows;
        q.prepare(QStringLiteral("SELECT Strike, C_P FROM TempSheets WHERE Sheet = ? AND Strike > 0"));
        q.addBindValue(n.sheet);
        q.exec();
        while (q.next())
            rows.append({q.value(0).toDouble(), q.value(1).toString()});
        for (const auto &[strike, cp] : rows) {
            q.prepare(QStringLiteral("UPDATE TempSheets SET Token = ?, LIV = 1 WHERE Sheet = ? AND Strike = ? AND C_P = ?"));
            q.addBindValue(++token);
            q.addBindValue(n.sheet);
            q.addBindValue(strike);
            q.addBindValue(cp);
            q.exec();
            kav::RowInserter(ctx.db, kav::schema::table("NSEContract"))
                .insert({token, n.symbol, 20261229, int(strike * 100), cp, 2000, 2000, 0});
            ctx.prices.LivePriceCache.insert(token, {token, {}, n.symbol, 20261229, int(strike * 100), cp, 2000, 0, 0, 0});
            tokens->append(token);
        }
    }
    return true;
}

} // namespace

static void BM_LivePriceParseAndCache(benchmark::State &state)
{
    kav::bench::BenchRoot root;
    QList<int> tokens;
    if (!prepare(root, state, &tokens))
        return;
    BenchHost host;
    kav::LivePriceFeed feed(root.ctx, host);
    // 2,000 messages of 50 items: 100,000 items, each at its cached price.
    QStringList messages;
    for (int m = 0; m < 2000; ++m) {
        QStringList items;
        for (int i = 0; i < 50; ++i) {
            const int token = tokens.at((m * 50 + i) % tokens.size());
            items << QString::number(token) + u'|' + QString::number(root.ctx.prices.LivePriceCache.value(token).LTP);
        }
        messages << items.join(u',');
    }
    for (auto _ : state)
        for (const QString &m : std::as_const(messages))
            feed.UpdateLivePrice(m);
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_LivePriceParseAndCache)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_LivePriceDatagramToDatabase(benchmark::State &state)
{
    kav::bench::BenchRoot root;
    QList<int> tokens;
    if (!prepare(root, state, &tokens))
        return;
    BenchHost host;
    kav::LivePriceFeed feed(root.ctx, host);
    // Fifty different futures and options, all with a new price each time.
    int round = 0;
    for (auto _ : state) {
        ++round;
        QStringList items;
        for (int i = 0; i < 50; ++i) {
            const int token = tokens.at((i * 17) % tokens.size());
            items << QString::number(token) + u'|' + QString::number(100000 + round * 10 + i);
        }
        feed.UpdateLivePrice(items.join(u','));
    }
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_LivePriceDatagramToDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

// A fresh install root whose message interface lets the event loop run where the engines yield,
// as the program's does.
struct YieldingRoot {
    struct Ui : kav::SilentUserInterface {
        void processEvents() override { QCoreApplication::processEvents(); }
    };
    bool open(benchmark::State &state)
    {
        QString error;
        if (kav::OpenInstallRoot(ctx, &error))
            return true;
        state.SkipWithError(qPrintable(error));
        return false;
    }
    QTemporaryDir dir;
    kav::FixedClock clock{QDateTime(QDate(2026, 12, 14), QTime(10, 0))};
    Ui ui;
    kav::AppContext ctx{kav::InstallPaths(dir.path()), clock, ui};
};

// The book of a busy desk with every token held: 300 sheets (100 symbols, three expiries), each
// with its future as the market token and 80 open option rows of their own tokens, all
// following live prices.
template <class Root>
bool prepareBook(Root &root, benchmark::State &state, QList<int> *tokens, QStringList *sheets)
{
    if (!root.open(state))
        return false;
    kav::AppContext &ctx = root.ctx;
    ctx.settings.intLiveIV = 1;
    kav::SheetBook book(ctx);
    kav::Transaction tx(ctx.db);
    kav::RowInserter strikes(ctx.db, kav::schema::table(QStringLiteral("TempSheets")));
    kav::RowInserter contracts(ctx.db, kav::schema::table(QStringLiteral("NSEContract")));
    QSqlQuery above(ctx.db.sql());
    above.prepare(QStringLiteral("UPDATE TempSheetList SET Above = ?, Days = 15, Market = 1000 WHERE Sheet = ?"));
    int token = 30000;
    for (int i = 0; i < 100; ++i) {
        const QString symbol = QStringLiteral("SYM%1").arg(i);
        kav::InsertScriptMaster(ctx.db, symbol, 50, 3, 0, 0, 0);
        for (int m = 0; m < 3; ++m) {
            const QDate expiry = QDate(2026, 12, 31).addMonths(m);
            const int expSort = expiry.year() * 10000 + expiry.month() * 100 + expiry.day();
            kav::NewSheet s;
            s.symbol = symbol;
            s.sheet = kav::MakeSheetId(symbol, expiry);
            s.expiry = expiry.toString(QStringLiteral("dd/MM/yyyy"));
            s.createdOn = QStringLiteral("01/12/2026");
            s.expSort = expSort;
            s.middle = 1000;
            s.callIV = 20;
            s.putIV = 22;
            s.intRate = 6;
            book.CreateSheetRows(s);
            ++token;
            contracts.insert({token, symbol, expSort, 0, "XX", 100000, 100000, 0});
            ctx.prices.LivePriceCache.insert(token, {token, {}, symbol, expSort, 0, "XX", 100000, 0, 0, 0});
            tokens->append(token);
            above.addBindValue(token);
            above.addBindValue(s.sheet);
            above.exec();
            for (int r = 0; r < 80; ++r) {
                const bool call = r % 2 == 0;
                const double strike = 800 + 10 * (r / 2);
                const int units = (r % 3 == 0 ? -1 : 1) * (25 + r);
                ++token;
                strikes.insert({strike, call ? "CE" : "PE", units, 5 + r % 7, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0, s.sheet, 0, 20 + r % 5, 1, 0, 0, token, symbol, expSort});
                contracts.insert({token, symbol, expSort, int(strike * 100), call ? "CE" : "PE", 1000, 1000, 0});
                ctx.prices.LivePriceCache.insert(
                    token, {token, {}, symbol, expSort, int(strike * 100), call ? "CE" : "PE", 1000, 0, 0, 0});
                tokens->append(token);
            }
            *sheets << s.sheet;
        }
    }
    return tx.commit();
}

// The program's state while it runs: an application object and a window it has painted.
void paintAWindow()
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    QCoreApplication::processEvents();
    window.grab();
}

} // namespace

// The sustained rate the program absorbs. A sender of its own (another thread, as the broadcast
// comes from another machine) sends 2,000 datagrams of 50 prices a second over loopback UDP,
// every token held and every price new; the program's thread reads them with its event loop
// running and once a second has its refresh tick (the waiting prices applied, every sheet whose
// market or option prices moved revalued). One iteration is one tick's second. It keeps up when
// no datagram is dropped and its thread is busy less than the whole second: "busy" is that
// share, "absorbable_datagrams_per_s" the rate its one core could take at that cost.
static void BM_LivePricesSustainedWithRevaluation(benchmark::State &state)
{
    YieldingRoot root;
    QList<int> tokens;
    QStringList sheets;
    if (!prepareBook(root, state, &tokens, &sheets)) {
        state.SkipWithError("the book was not made");
        return;
    }
    paintAWindow();
    BenchHost host;
    kav::LivePriceFeed feed(root.ctx, host);
    kav::ChargesInForce charges;
    kav::SheetRevaluation revaluation(root.ctx, charges);
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    kav::LiveFeedPorts ports;
    ports.localPort = probe.localPort();
    probe.close();
    // A price-server port of our own where nothing listens: no server on the machine answers.
    QTcpSocket noServer;
    noServer.bind(QHostAddress::LocalHost, 0);
    ports.serverPort = noServer.localPort();
    feed.setPorts(ports);
    feed.setConnectWaitMs(200);
    root.ctx.prices.boolContractLoaded = true;
    feed.ConnectOnlinePrice();

    // Four seconds of datagrams, sent round and round: each token's price differs from the one
    // it had a second before. Futures near 1,000 rupees, options near 10 (in paise).
    constexpr int kPerSecond = 2000, kItems = 50, kRounds = 4;
    QList<QByteArray> datagrams;
    int item = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int d = 0; d < kPerSecond; ++d) {
            QByteArray datagram;
            for (int i = 0; i < kItems; ++i, ++item) {
                const int token = tokens.at(item % tokens.size());
                const int base = root.ctx.prices.LivePriceCache.value(token).Strike > 0 ? 1000 : 100000;
                datagram += QByteArray::number(token) + '|' + QByteArray::number(base + round * 7 + item % 5) + ',';
            }
            datagram.chop(1);
            datagrams << datagram;
        }
    }
    std::atomic<bool> stop{false};
    std::atomic<qint64> sent{0};
    std::thread sender([&] {
        QUdpSocket socket;
        // Ten datagrams every 5 ms.
        auto next = std::chrono::steady_clock::now();
        for (qsizetype at = 0; !stop.load(); at = (at + 10) % datagrams.size()) {
            for (qsizetype k = at; k < at + 10; ++k)
                socket.writeDatagram(datagrams.at(k), QHostAddress::LocalHost, ports.localPort);
            sent += 10;
            next += std::chrono::milliseconds(5);
            std::this_thread::sleep_until(next);
        }
    });

    timespec cpuStart{}, cpuEnd{};
    QElapsedTimer clock;
    qint64 sentAtStart = 0;
    int revalued = 0;
    qint64 longestTickNs = 0;
    // The window's view: the longest gap between two turns of the event loop.
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    qint64 longestStallNs = 0;
    QTimer turns;
    turns.setInterval(5);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        longestStallNs = std::max(longestStallNs, sinceTurn.nsecsElapsed());
        sinceTurn.restart();
    });
    bool first = true;
    for (auto _ : state) {
        if (first) {
            first = false;
            clock.start();
            sentAtStart = sent.load();
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
            turns.start();
            sinceTurn.restart();
        }
        // A second of the feed with the events flowing, then the refresh tick.
        const qint64 tickAt = (clock.elapsed() / 1000 + 1) * 1000;
        QEventLoop second;
        QTimer::singleShot(int(std::max<qint64>(tickAt - clock.elapsed(), 0)), &second, &QEventLoop::quit);
        second.exec();
        QElapsedTimer tick;
        tick.start();
        revalued += int(feed.RefreshTick(revaluation).size());
        longestTickNs = std::max(longestTickNs, tick.nsecsElapsed());
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
    const double wall = double(clock.elapsed()) / 1000.0;
    const double offered = double(sent.load() - sentAtStart);
    stop = true;
    sender.join();
    const double cpu = double(cpuEnd.tv_sec - cpuStart.tv_sec) + double(cpuEnd.tv_nsec - cpuStart.tv_nsec) / 1e9;
    feed.readLostDatagrams();
    if (feed.drops().total() > 0)
        state.SkipWithError(qPrintable(kav::LivePriceFeed::dropsText(feed.drops())));
    state.counters["datagrams_per_s"] = offered / wall;
    state.counters["busy"] = cpu / wall;
    state.counters["absorbable_datagrams_per_s"] = offered / cpu;
    state.counters["sheets_revalued_per_tick"] = double(revalued) / double(state.iterations());
    // How long the window is held by the tick that applies the prices and revalues the moved sheets.
    state.counters["longest_tick_ms"] = double(longestTickNs) / 1e6;
    state.counters["longest_stall_ms"] = double(longestStallNs) / 1e6;
}
BENCHMARK(BM_LivePricesSustainedWithRevaluation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
