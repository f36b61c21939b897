// The live price feed: messages applied to the cache and the working tables, the frames sent to
// the price server, and real datagrams and a real TCP stream on loopback.
#include "shell/livefeed.h"

#include "core/rounding.h"
#include "store/contracts.h"
#include "store/contractupdates.h"
#include "store/schema.h"
#include "support/bookfixture.h"
#include "support/dbhelpers.h"
#include "support/priceports.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <functional>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

using namespace kav;
using kav::test::BookFixture;

namespace {

constexpr int kFuture = 35001, kLater = 35002, kIndex = 26000, kBank = 26009, kCall = 40001, kUnsubscribed = 35009;

struct TestHost : LiveFeedHost {
    bool on = true, loaded = true, loading = false;
    QString sheet;
    int refreshes = 0, gridClears = 0;
    bool livePricesOn() override { return on; }
    bool mainLoadedFull() override { return loaded; }
    bool tradeLoadRunning() override { return loading; }
    QString shownSheet() override { return sheet; }
    void flagSheetRefresh() override { ++refreshes; }
    void clearLivePriceGrid() override { ++gridClears; }
};

// Bytes the socket has taken from the network since it connected, and those of them still unread.
quint64 bytesTaken(const QTcpSocket *s)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(int(s->socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return 0;
    return info.tcpi_bytes_received;
}

int bytesUnread(const QTcpSocket *s)
{
    int n = 0;
    return ::ioctl(int(s->socketDescriptor()), FIONREAD, &n) == 0 ? n : -1;
}

// Waits, with no event handled, until the socket holds this many bytes its program has not read.
bool heldUnread(const QTcpSocket *s, qsizetype bytes)
{
    QElapsedTimer t;
    t.start();
    while (bytesUnread(s) < bytes) {
        if (t.hasExpired(5000))
            return false;
        QThread::msleep(1);
    }
    return bytesUnread(s) == bytes;
}

// Runs the events until `done`, with none of QTest::qWaitFor's sleeps between them.
bool runUntil(const std::function<bool()> &done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.hasExpired(5000))
            return false;
        QCoreApplication::processEvents();
    }
    return true;
}

// A NIFTY sheet of this series: its future, the index and a 24000 call that follows live prices;
// every token subscribed.
class LiveFeed : public ::testing::Test {
protected:
    void SetUp() override
    {
        contract(kFuture, "NIFTY", 20261229, 0, "XX", 2400000);
        contract(kLater, "NIFTY", 20270126, 0, "XX", 2420000);
        contract(kIndex, "NIFTY", 0, 0, "", 0);
        contract(kCall, "NIFTY", 20261229, 2400000, "CE", 15000);
        contract(kUnsubscribed, "BANKNIFTY", 20261229, 0, "XX", 5000000);
        sheet = f.addSheet("NIFTY", QDate(2026, 12, 29));
        ASSERT_TRUE(f.sheets().AddStrikeRow(f.ctx().db, "TempSheets,TempSheet", sheet, 24000, "CE", 15));
        ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheets SET LIV = 1"));
        QSqlQuery q(f.ctx().db.sql());
        ASSERT_TRUE(q.exec("INSERT INTO ScriptMaster (Symbol, LotSize, SecondLine) VALUES ('NIFTY', 50, 26000)"));
        host.sheet = sheet;
        feed = std::make_unique<LivePriceFeed>(f.ctx(), host);
        feed->setPorts(test::ownPricePorts(feed.get()));
        // Tests without a price server of their own need not wait the program's three seconds for one.
        feed->setConnectWaitMs(200);
        SubscribeAllTokens(f.ctx());
        f.ctx().prices.boolContractLoaded = true;
        f.ctx().prices.LivePriceCache[kLater] = {kLater, {}, "NIFTY", 20270126, 0, "XX", 2420000, 0, 0, 0};
        contract(kBank, "BANKNIFTY", 0, 0, "", 4700000);
        f.ctx().prices.LivePriceCache[kBank] = {kBank, {}, "BANKNIFTY", 0, 0, "", 4700000, 0, 0, 0};
    }

    // Every price the contract table takes, in order, as a trigger of the test's own sees it.
    void recordAppliedPrices()
    {
        ASSERT_TRUE(f.ctx().db.exec("CREATE TEMP TABLE seen (Token INTEGER, LTP INTEGER)"));
        ASSERT_TRUE(f.ctx().db.exec("CREATE TEMP TRIGGER seen_ltp AFTER UPDATE OF LTP ON main.NSEContract "
                                    "BEGIN INSERT INTO seen VALUES (new.Token, new.LTP); END"));
    }
    QList<double> applied(int token)
    {
        QList<double> out;
        QSqlQuery q(f.ctx().db.sql());
        q.prepare("SELECT LTP FROM seen WHERE Token = ? ORDER BY rowid");
        q.addBindValue(token);
        EXPECT_TRUE(q.exec());
        while (q.next())
            out << q.value(0).toDouble();
        return out;
    }

    // The price server on loopback with the feed connected to it, its log-in and subscriptions read.
    QTcpSocket *connectPriceServer(QTcpServer &server)
    {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        EXPECT_TRUE(f.ctx().db.exec("UPDATE SETTINGS SET SERVERIP = '127.0.0.1'"));
        LiveFeedPorts ports = feed->ports();
        ports.serverPort = server.serverPort();
        feed->setPorts(ports);
        feed->ConnectOnlinePrice();
        if (!server.hasPendingConnections() && !server.waitForNewConnection(5000))
            return nullptr;
        QTcpSocket *peer = server.nextPendingConnection();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return feed->Winsock1()->state() == QAbstractSocket::ConnectedState; }, 5000));
        QTest::qWait(50);
        peer->readAll();
        return peer;
    }

    QString log() { return QString::fromLatin1(test::readBytes(f.ctx().paths.logFile())); }

    // Waits until the cache holds these prices, the waiting ones going to the database as the
    // timer would take them, without its delay.
    bool appliedNow(const QList<std::pair<int, double>> &expected)
    {
        return QTest::qWaitFor(
            [&] {
                feed->applyPendingPrices();
                for (const auto &[token, ltp] : expected)
                    if (cached(token) != ltp)
                        return false;
                return true;
            },
            3000);
    }

    void contract(int token, const char *symbol, int expSort, int strike, const char *opt, int ltp)
    {
        QString error;
        ASSERT_TRUE(RowInserter(f.ctx().db, schema::table("NSEContract"))
                        .insert({token, symbol, expSort, strike, opt, ltp, ltp, 0}, &error))
            << error.toStdString();
    }

    double cached(int token) { return f.ctx().prices.LivePriceCache.value(token).LTP; }
    double value(const QString &sql, const QVariantList &binds = {}) { return f.value(sql, binds).toDouble(); }
    double futurePrice() { return value("SELECT Price FROM TempSheets WHERE C_P = 'F'"); }
    double market() { return value("SELECT Market FROM TempSheetList WHERE Sheet = ?", {sheet}); }

    BookFixture f;
    TestHost host;
    QString sheet;
    std::unique_ptr<LivePriceFeed> feed;
};

} // namespace

TEST(LivePriceRecord, TextFormHasTenFieldsEachEndedByABar)
{
    const LivePriceRecord r{35001, "", "NIFTY", 20261229, 2400000, "CE", 12345.5, 0, 0, 0};
    EXPECT_EQ(SerializePriceRecord(r), "35001||NIFTY|20261229|2400000|CE|12345.5|0|0|0|");
    const LivePriceRecord back = ParsePriceRecord(SerializePriceRecord(r));
    EXPECT_EQ(back.Token, 35001);
    EXPECT_EQ(back.Symbol, "NIFTY");
    EXPECT_EQ(back.ExpSort, 20261229);
    EXPECT_EQ(back.Strike, 2400000);
    EXPECT_EQ(back.OptType, "CE");
    EXPECT_DOUBLE_EQ(back.LTP, 12345.5);
}

TEST(ClientMessage, LengthCountsItsOwnDigits)
{
    const struct {
        int type;
        QByteArray payload, frame;
    } cases[] = {
        {2, "12345", "13|1|2|12345?"},
        {1, "Kaviron", "15|1|1|Kaviron?"},
        {2, "12", "9|1|2|12?"},   // one digit is enough
        {2, "123", "11|1|2|123?"}, // 10 would need a second digit, which makes it 11
        {2, QByteArray(91, 'x'), "99|1|2|" + QByteArray(91, 'x') + "?"},
        {2, QByteArray(92, 'x'), "101|1|2|" + QByteArray(92, 'x') + "?"},
    };
    for (const auto &c : cases) {
        const QByteArray frame = LivePriceFeed::ClientMessage(c.type, QString::fromLatin1(c.payload));
        EXPECT_EQ(frame, c.frame) << c.payload.constData();
        EXPECT_EQ(QByteArray::number(frame.size()), frame.left(frame.indexOf('|')));
    }
}

TEST_F(LiveFeed, MessagesApplyItemByItemAndStopWhereTheyCannotBeRead)
{
    const struct {
        const char *message;
        QList<std::pair<int, double>> expected; // token, cached feed units afterwards
    } cases[] = {
        {"35001|2412345,26000|2250050", {{kFuture, 2412345}, {kIndex, 2250050}}},
        {"NIFTY 50|2250100", {{kIndex, 2250100}}},
        {"nifty 50|2250150|x|y", {{kIndex, 2250150}}},
        {"35001|100,abc|5,35002|200", {{kFuture, 100}, {kLater, 2420000}}},
        {"35001|110,35002|abc,26000|5", {{kFuture, 110}, {kIndex, 2250150}}},
        {"35001|120,garbage,35002|2420100", {{kFuture, 120}, {kLater, 2420100}}},
        {"35009|130,35001|140", {{kFuture, 140}}},   // not subscribed: only that item is passed over
        {"35001|141,35009|130", {{kFuture, 141}}},
        {"0|150,35001|150", {{kFuture, 141}}},       // out of range
        {"200001|150,35001|150", {{kFuture, 141}}},  // out of range
        {"35001|-5,35001|0,35001|160", {{kFuture, 160}}}, // no contract has such a price
        {"35001|170.5", {{kFuture, 170}}},           // half to even
        {"35001|171.5", {{kFuture, 172}}},
    };
    for (const auto &c : cases) {
        feed->UpdateLivePrice(QString::fromLatin1(c.message));
        for (const auto &[token, ltp] : c.expected)
            EXPECT_DOUBLE_EQ(cached(token), ltp) << c.message << " token " << token;
    }
}

TEST_F(LiveFeed, AFuturePriceReachesTheContractStrikeRowsAndMarket)
{
    host.sheet = "NIFTY|29-Dec-2026";
    ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET Below = 3"));
    feed->UpdateLivePrice("35001|2412345");
    EXPECT_EQ(value("SELECT LTP FROM NSEContract WHERE Token = 35001"), 2412345);
    EXPECT_DOUBLE_EQ(value("SELECT LTP FROM TempSheets WHERE C_P = 'F'"), 24123.45);
    EXPECT_DOUBLE_EQ(futurePrice(), 24123.45);
    EXPECT_DOUBLE_EQ(market(), 24123.45);
    EXPECT_EQ(host.refreshes, 1);
    EXPECT_EQ(f.ctx().prices.lngPriceDepth, 0);

    // A sheet whose Below is -1 keeps its own market.
    ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET Below = -1"));
    feed->UpdateLivePrice("35001|2413000");
    EXPECT_DOUBLE_EQ(futurePrice(), 24130.00);
    EXPECT_DOUBLE_EQ(market(), 24123.45);

    // The index sets the equity price its script follows; another sheet on screen is not flagged.
    host.sheet = "BANKNIFTY|29-Dec-2026";
    feed->UpdateLivePrice("NIFTY 50|2250050");
    EXPECT_DOUBLE_EQ(value("SELECT OptMargin FROM ScriptMaster WHERE Symbol = 'NIFTY'"), 22500.50);
    EXPECT_EQ(host.refreshes, 2);
}

TEST_F(LiveFeed, TheSamePriceTwiceTouchesTheDatabaseOnce)
{
    feed->UpdateLivePrice("35001|2412345");
    ASSERT_TRUE(f.ctx().db.exec("UPDATE NSEContract SET LTP = 0 WHERE Token = 35001"));
    feed->UpdateLivePrice("35001|2412345");
    EXPECT_EQ(value("SELECT LTP FROM NSEContract WHERE Token = 35001"), 0);
}

TEST_F(LiveFeed, APriceNotAppliedIsNotCachedSoTheNextTickAppliesIt)
{
    // Live volatility off: an option price stays out of the database and out of the cache.
    f.ctx().settings.intLiveIV = 0;
    feed->UpdateLivePrice("40001|16000");
    EXPECT_DOUBLE_EQ(cached(kCall), 15000);
    EXPECT_EQ(value("SELECT LTP FROM NSEContract WHERE Token = 40001"), 15000);
    f.ctx().settings.intLiveIV = 1;
    feed->UpdateLivePrice("40001|16000");
    EXPECT_DOUBLE_EQ(cached(kCall), 16000);
    EXPECT_DOUBLE_EQ(value("SELECT Price FROM TempSheets WHERE Strike = 24000"), 160);

    // A trade load or a long write holds the database: the price waits.
    host.loading = true;
    feed->UpdateLivePrice("35001|2412345");
    EXPECT_DOUBLE_EQ(cached(kFuture), 2400000);
    host.loading = false;
    {
        Transaction save(f.ctx().db);
        feed->UpdateLivePrice("35001|2412345");
        EXPECT_DOUBLE_EQ(cached(kFuture), 2400000);
    }
    feed->UpdateLivePrice("35001|2412345");
    EXPECT_DOUBLE_EQ(cached(kFuture), 2412345);
    EXPECT_DOUBLE_EQ(futurePrice(), 24123.45);

    // Prices off or the contract table being rebuilt: nothing at all.
    host.on = false;
    feed->UpdateLivePrice("35001|2412400");
    host.on = true;
    f.ctx().prices.boolContractLoading = true;
    feed->UpdateLivePrice("35001|2412400");
    f.ctx().prices.boolContractLoading = false;
    EXPECT_DOUBLE_EQ(cached(kFuture), 2412345);
}

TEST_F(LiveFeed, RealDatagramsAndAStreamSplitMidItemOnLoopback)
{
    // The price server: takes one client and records what it sends.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(f.ctx().db.exec("UPDATE SETTINGS SET SERVERIP = '127.0.0.1'"));
    LiveFeedPorts ports = feed->ports();
    ports.serverPort = server.serverPort();
    feed->setPorts(ports);
    f.ctx().strClientID = "DEALER7";

    feed->ConnectOnlinePrice();
    // The connect waits with the events flowing, so the server may have taken it already.
    ASSERT_TRUE(server.hasPendingConnections() || server.waitForNewConnection(5000));
    QTcpSocket *peer = server.nextPendingConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed->Winsock1()->state() == QAbstractSocket::ConnectedState; }, 5000));
    EXPECT_EQ(f.ui().status(1), "connected");

    // Log-in, then every token in use, byte for byte.
    QByteArray expected = "15|1|1|DEALER7?";
    // Each token once, though the future is the sheet's market token and a row's token too.
    ASSERT_EQ(f.value("SELECT Above FROM TempSheetList").toInt(), kFuture);
    ASSERT_EQ(f.count("SELECT count(*) FROM TempSheets WHERE Token = 35001"), 1);
    QList<int> tokens;
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("SELECT Above FROM TempSheetList WHERE Above > 0 UNION SELECT Token FROM TempSheets "
                       "WHERE Token > 0 ORDER BY 1"));
    while (q.next())
        tokens << q.value(0).toInt();
    for (int t : tokens)
        expected += LivePriceFeed::ClientMessage(2, QString::number(t));
    QByteArray received;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            peer->waitForReadyRead(10);
            received += peer->readAll();
            return received.size() >= expected.size();
        },
        5000));
    EXPECT_EQ(received, expected);

    // The stream: once the server has ended a line, an item cut in two waits for its second half.
    peer->write("26000|2250040\n");
    peer->flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cached(kIndex) == 2250040; }, 5000));
    peer->write("35001|24123");
    peer->flush();
    QTest::qWait(100);
    EXPECT_DOUBLE_EQ(cached(kFuture), 2400000);
    peer->write("45,26000|2250050\n");
    peer->flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cached(kIndex) == 2250050; }, 5000));
    EXPECT_DOUBLE_EQ(cached(kFuture), 2412345);
    EXPECT_DOUBLE_EQ(market(), 24123.45);

    // A datagram from this machine; options follow with live volatility on.
    f.ctx().settings.intLiveIV = 1;
    QUdpSocket sender;
    sender.writeDatagram("35001|2413000,40001|15500", QHostAddress::LocalHost, ports.localPort);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cached(kFuture) == 2413000; }, 5000));
    EXPECT_DOUBLE_EQ(cached(kCall), 15500);
    EXPECT_EQ(value("SELECT LTP FROM NSEContract WHERE Token = 35001"), 2413000);
    EXPECT_DOUBLE_EQ(value("SELECT Price FROM TempSheets WHERE Strike = 24000"), 155);
    EXPECT_DOUBLE_EQ(market(), 24130);

    // Before the main window's load has finished datagrams are ignored.
    host.loaded = false;
    sender.writeDatagram("35001|2414000", QHostAddress::LocalHost, ports.localPort);
    QTest::qWait(200);
    EXPECT_DOUBLE_EQ(cached(kFuture), 2413000);
    host.loaded = true;

    // Closing lets go of both sockets and empties the hidden grid.
    feed->CloseOnlineSockets();
    EXPECT_EQ(feed->Winsock2()->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(feed->Winsock1()->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(host.gridClears, 1);
    EXPECT_FALSE(feed->ClientSendMessage(2, "1"));
    EXPECT_EQ(f.ui().status(1), "Not currently connected to Server 0");
}

TEST_F(LiveFeed, DatagramsFromOtherHostsAreDroppedAndLoggedOnceAMinute)
{
    f.ctx().servers.varPriceSources = "10.20.30.40";
    const LiveFeedPorts ports = feed->ports();
    feed->ConnectOnlinePrice();
    ASSERT_EQ(feed->Winsock2()->state(), QAbstractSocket::BoundState);
    QUdpSocket sender;
    auto logLines = [&] {
        return QString::fromLatin1(test::readBytes(f.ctx().paths.logFile())).count("Price datagram dropped from");
    };
    sender.writeDatagram("35001|2412345", QHostAddress::LocalHost, ports.localPort);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logLines() == 1; }, 5000));
    sender.writeDatagram("35001|2412345", QHostAddress::LocalHost, ports.localPort);
    QTest::qWait(200);
    EXPECT_EQ(logLines(), 1);
    f.clock().advanceSecs(61);
    sender.writeDatagram("35001|2412345", QHostAddress::LocalHost, ports.localPort);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logLines() == 2; }, 5000));
    EXPECT_DOUBLE_EQ(cached(kFuture), 2400000);

    // This machine once it is a source again.
    f.ctx().servers.varPriceSources.clear();
    feed->ConnectOnlinePrice();
    sender.writeDatagram("35001|2412345", QHostAddress::LocalHost, ports.localPort);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cached(kFuture) == 2412345; }, 5000));
}

// A price server that ends its messages with line ends, on a real loopback connection: lines are
// the messages whatever the arrivals, so every price applied is one the server sent, and none is
// lost.
TEST_F(LiveFeed, ALineEndingServerIsReadLineByLineWhateverTheArrivals)
{
    f.ctx().settings.intLiveIV = 1;
    recordAppliedPrices();
    QTcpServer server;
    QTcpSocket *peer = connectPriceServer(server);
    ASSERT_NE(peer, nullptr);
    // The prices the server sent, per token.
    QHash<int, QSet<double>> sent;
    auto record = [&](const QByteArray &messages) {
        for (const QByteArray &line : messages.split('\n'))
            for (const QByteArray &item : line.trimmed().split(','))
                if (const QList<QByteArray> fields = item.split('|'); fields.size() >= 2)
                    sent[fields.at(0).toInt()] << fields.at(1).toDouble();
    };
    auto write = [&](const QByteArray &messages) {
        record(messages);
        peer->write(messages);
    };

    // One-item messages written back to back as the subscriptions are answered.
    write("40001|1550\n");
    write("35001|2412345\n");
    write("26000|2250050\r\n");
    peer->flush();
    ASSERT_TRUE(appliedNow({{kCall, 1550}, {kFuture, 2412345}, {kIndex, 2250050}}));

    // Three-field items after two-field ones, in one message and each in its own.
    write("35001|2412100|7,26000|2250100|7\n");
    write("40001|1600|2\n35002|2420100\n");
    peer->flush();
    ASSERT_TRUE(appliedNow({{kFuture, 2412100}, {kIndex, 2250100}, {kCall, 1600}, {kLater, 2420100}}));

    // Two- and three-field items cut at every byte across two writes, with and without a pause.
    int n = 0;
    for (bool pause : {false, true}) {
        for (int cut = 1;; ++cut) {
            ++n;
            const int future = 2412000 + n, call = 1700 + n, index = 2250200 + n;
            const QByteArray message = "35001|" + QByteArray::number(future) + ",40001|" + QByteArray::number(call)
                + "|3,26000|" + QByteArray::number(index) + "\r\n";
            if (cut >= message.size())
                break;
            SCOPED_TRACE(message.left(cut).toStdString() + " / " + (pause ? "pause" : "no pause"));
            record(message);
            peer->write(message.left(cut));
            if (pause) {
                peer->flush();
                QTest::qWait(20);
            }
            peer->write(message.mid(cut));
            peer->flush();
            ASSERT_TRUE(appliedNow({{kFuture, future}, {kCall, call}, {kIndex, index}}));
        }
    }
    // Every price the contract table took is one the server sent for that token.
    for (int token : {kFuture, kLater, kIndex, kCall}) {
        EXPECT_FALSE(applied(token).isEmpty());
        for (double ltp : applied(token))
            EXPECT_TRUE(sent.value(token).contains(ltp)) << token << " took " << ltp;
    }
    EXPECT_EQ(feed->drops(), LiveFeedDrops{});
}

// A price server that cuts a line in two before its first line end: the part that came first is
// held until the line end shows the server ends its lines, then joined with the rest; the price
// applied is the one it sent, never a part of it. From the next connection to that server on, its
// lines are read by their ends from the start (the settings file keeps what was learnt), however
// long the rest of a cut line takes.
TEST_F(LiveFeed, APriceCutByTheNetworkIsJoinedWithItsRestAndNeverTakenInPart)
{
    recordAppliedPrices();
    QTcpServer server;
    QTcpSocket *peer = connectPriceServer(server);
    ASSERT_NE(peer, nullptr);
    const QString name = "127.0.0.1:" + QString::number(server.serverPort());
    ASSERT_TRUE(f.ctx().settings.strPriceServerLineEnds.isEmpty());

    const double marketBefore = market();
    peer->write("35001|24123");
    peer->flush();
    QTest::qWait(300);
    feed->applyPendingPrices();
    EXPECT_DOUBLE_EQ(cached(kFuture), 2400000);
    EXPECT_DOUBLE_EQ(market(), marketBefore);
    peer->write("45\n");
    peer->flush();
    ASSERT_TRUE(appliedNow({{kFuture, 2412345}}));
    EXPECT_DOUBLE_EQ(market(), 24123.45);
    EXPECT_EQ(f.ctx().settings.strPriceServerLineEnds, name);
    EXPECT_TRUE(QString::fromLatin1(test::readBytes(f.ctx().paths.settingsFile()))
                    .contains("\r\n[PriceServerLineEnds]=" + name + "\r\n"));

    // The same server again, through a reconnect: a cut line waits for its end, even past the time
    // a server without line ends is given.
    feed->setHeldItemQuietMs(50);
    for (int reconnect = 0; reconnect < 2; ++reconnect) {
        SCOPED_TRACE(reconnect);
        peer->abort();
        ASSERT_TRUE(QTest::qWaitFor([&] { return feed->Winsock1()->state() == QAbstractSocket::UnconnectedState; }, 5000));
        feed->ConnectOnlinePrice();
        ASSERT_TRUE(server.hasPendingConnections() || server.waitForNewConnection(5000));
        peer = server.nextPendingConnection();
        ASSERT_TRUE(QTest::qWaitFor([&] { return feed->Winsock1()->state() == QAbstractSocket::ConnectedState; }, 5000));
        const QByteArray price = QByteArray::number(2412400 + reconnect);
        peer->write("35001|" + price.left(5));
        peer->flush();
        QTest::qWait(300);
        feed->applyPendingPrices();
        EXPECT_DOUBLE_EQ(cached(kFuture), 2412345 + (reconnect ? 55 : 0));
        peer->write(price.mid(5) + "\r\n");
        peer->flush();
        ASSERT_TRUE(appliedNow({{kFuture, price.toDouble()}}));
        EXPECT_DOUBLE_EQ(market(), price.toDouble() / 100);
    }
    // Never a part of a price.
    EXPECT_EQ(applied(kFuture), QList<double>({2412345, 2412400, 2412401}));
    EXPECT_EQ(feed->drops(), LiveFeedDrops{});
}

// A contract update whose contract.txt holds no contract, or is cut short, is refused: every
// sheet's token stays and live prices go on moving the sheets.
TEST_F(LiveFeed, AContractFileRefusedLeavesTheTokensAndPricesStillMoveTheSheets)
{
    const QByteArray good = test::readBytes(QStringLiteral(KAVIRON_TEST_DATA "/contracts/load/contract.txt"));
    const QByteArray files[] = {"", good.left(good.indexOf("\r\n") + 2), good.left(good.indexOf("2412345|N|") + 3)};
    const QString tokens = "SELECT Sheet, Above FROM TempSheetList UNION ALL SELECT Sheet || C_P || Strike, Token "
                           "FROM TempSheets ORDER BY 1";
    const QStringList before = test::rows(f.ctx().db, tokens);
    int price = 2412000;
    for (const QByteArray &file : files) {
        SCOPED_TRACE(file.size());
        test::writeBytes(contractFilePath(f.ctx()), file);
        const QString chosen = f.file("chosen.txt");
        test::writeBytes(chosen, good);
        f.ui().shown.clear();
        EXPECT_FALSE(ContractUpdate(f.ctx(), chosen, {}));
        ASSERT_EQ(f.ui().texts().size(), 2);
        EXPECT_TRUE(f.ui().texts()[0].startsWith("contract.txt refused: " + contractFilePath(f.ctx())));
        EXPECT_EQ(test::rows(f.ctx().db, tokens), before);

        feed->UpdateLivePrice("35001|" + QString::number(++price));
        EXPECT_DOUBLE_EQ(market(), price / 100.0);
        EXPECT_DOUBLE_EQ(futurePrice(), price / 100.0);
    }
}

// A price server that sends no line end: each read of the socket is a message, nothing joined
// with the next. Its last item waits for the next read (should that begin a line end, the item was
// cut) or for a quiet spell, and is then taken as whole. Whether a server ends its lines is
// decided per connection until it is seen to.
TEST_F(LiveFeed, WithoutLineEndsEachArrivalIsAMessage)
{
    f.ctx().settings.intLiveIV = 1;
    recordAppliedPrices();
    feed->setHeldItemQuietMs(60000); // only the next read tells how the last item goes on
    {
        // A connection whose first line came in two arrivals, cut inside an item: the items before
        // the cut are read at once, the cut one once the line end shows how it goes on.
        QTcpServer server;
        QTcpSocket *peer = connectPriceServer(server);
        ASSERT_NE(peer, nullptr);
        peer->write("35001|2412345,260");
        peer->flush();
        ASSERT_TRUE(appliedNow({{kFuture, 2412345}}));
        peer->write("00|2250050,35002|2420500\n26000|22501");
        peer->flush();
        ASSERT_TRUE(appliedNow({{kLater, 2420500}, {kIndex, 2250050}}));
        // From here lines frame the stream: a line cut in two waits for its end.
        peer->write("00\n");
        peer->flush();
        ASSERT_TRUE(appliedNow({{kIndex, 2250100}}));
        EXPECT_EQ(applied(kIndex), QList<double>({2250050, 2250100}));
        EXPECT_EQ(feed->drops().bytes, 0);
        feed->CloseOnlineSockets();
    }

    // A new connection to another server, one that sends no line end.
    QTcpServer server;
    QTcpSocket *peer = connectPriceServer(server);
    ASSERT_NE(peer, nullptr);
    const struct {
        QByteArray message;
        QList<std::pair<int, double>> atOnce, lastItem;
    } messages[] = {
        {"35001|151200,40001|12", {{kFuture, 151200}}, {{kCall, 12}}},
        {"35001|151300", {}, {{kFuture, 151300}}},
        {"40001|3150,35001|151400", {{kCall, 3150}}, {{kFuture, 151400}}},
        {"26000|2250300|7", {}, {{kIndex, 2250300}}}, // a three-field item in its own write
        {"35002|2420600|1|2,26000|2250400", {{kLater, 2420600}}, {{kIndex, 2250400}}},
    };
    QList<std::pair<int, double>> held;
    for (const auto &m : messages) {
        SCOPED_TRACE(m.message.toStdString());
        const qsizetype before = applied(kFuture).size() + applied(kCall).size() + applied(kIndex).size()
            + applied(kLater).size();
        peer->write(m.message);
        peer->flush();
        // The next read shows the last item of the one before was whole.
        ASSERT_TRUE(appliedNow(m.atOnce + held));
        EXPECT_EQ(applied(kFuture).size() + applied(kCall).size() + applied(kIndex).size() + applied(kLater).size(),
                  before + m.atOnce.size() + held.size());
        held = m.lastItem;
        QTest::qWait(100); // the server's pause between messages
    }
    // The last message's last item waits for a quiet spell.
    feed->applyPendingPrices();
    EXPECT_DOUBLE_EQ(cached(kIndex), 2250300);
    feed->setHeldItemQuietMs(100);
    peer->write("35001|151500");
    peer->flush();
    ASSERT_TRUE(appliedNow({{kIndex, 2250400}, {kFuture, 151500}}));
    EXPECT_EQ(applied(kFuture), QList<double>({2412345, 151200, 151300, 151400, 151500}));
    EXPECT_EQ(applied(kCall), QList<double>({12, 3150}));
    EXPECT_EQ(applied(kIndex), QList<double>({2250050, 2250100, 2250300, 2250400}));
    EXPECT_EQ(value("SELECT LTP FROM NSEContract WHERE Token = 40001"), 3150);
    EXPECT_EQ(feed->drops().items, 0);
    // The first server was seen to end its lines, this one never.
    EXPECT_NE(f.ctx().settings.strPriceServerLineEnds, "127.0.0.1:" + QString::number(server.serverPort()));
}

// A busy server without line ends: a message every 10 ms, or one after another with no pause,
// each of one token and nothing after its last price, as the server sent "35001|15000"
// and then "35002|2420599". Each read of the socket is a message: no price is glued to the next
// token, a message's last item waits only for the next message (the last one for a short quiet
// spell), and nothing is dropped however long the server never pauses. (Each message is sent once
// the last one was read, so the network joins none of them.)
TEST_F(LiveFeed, WithoutLineEndsABusyServerHasEveryPriceAppliedAndNoneGlued)
{
    recordAppliedPrices();
    QTcpServer server;
    QTcpSocket *peer = connectPriceServer(server);
    ASSERT_NE(peer, nullptr);
    feed->setHeldItemQuietMs(100);
    QTcpSocket *own = feed->Winsock1();
    QHash<int, QSet<double>> sent;
    quint64 sentBytes = bytesTaken(own);
    const struct {
        const char *what;
        int pauseMs;
        int messages;
        int itemsEach;
    } cases[] = {
        {"a message every 10 ms", 10, 100, 1},
        // 600 KB in all, never a pause: more than a message's bound.
        {"no pause at all", 0, 500, 80},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const LiveFeedDrops before = feed->drops();
        int lastFuture = 0, lastLater = 0;
        for (int i = 0; i < c.messages; ++i) {
            // The future and the later month by turns, each message of one token.
            const bool future = i % 2 == 0;
            QByteArray m;
            for (int k = 0; k < c.itemsEach; ++k) {
                const int price = (future ? 1500000 : 2420000) + (++n % 100000);
                m += (k ? "," : "") + QByteArray(future ? "35001|" : "35002|") + QByteArray::number(price);
                sent[future ? kFuture : kLater] << price;
                (future ? lastFuture : lastLater) = price;
            }
            if (c.pauseMs > 0)
                QThread::msleep(c.pauseMs);
            peer->write(m);
            peer->flush();
            sentBytes += quint64(m.size());
            ASSERT_TRUE(runUntil([&] { return bytesTaken(own) >= sentBytes && bytesUnread(own) == 0; }));
        }
        // The last message's last item once the server is quiet.
        ASSERT_TRUE(runUntil([&] {
            feed->applyPendingPrices();
            return cached(kFuture) == lastFuture && cached(kLater) == lastLater;
        }));
        EXPECT_EQ(feed->drops(), before);
        // The shown NIFTY sheet's market and future price are the future's last price.
        EXPECT_DOUBLE_EQ(market(), lastFuture / 100.0);
        EXPECT_DOUBLE_EQ(futurePrice(), lastFuture / 100.0);
    }
    // Every price the contract table took is one the server sent for that token.
    for (int token : {kFuture, kLater}) {
        EXPECT_GT(applied(token).size(), 1);
        for (double ltp : applied(token))
            EXPECT_TRUE(sent.value(token).contains(ltp)) << token << " took " << ltp;
    }
}

// The price server closes the connection or it breaks: panel 1 and the log tell it, what the
// server sent before is applied, and the next switch-on connects again.
TEST_F(LiveFeed, AServerThatGoesIsToldAndTheNextSwitchOnConnectsAgain)
{
    QTcpServer server;
    QTcpSocket *peer = connectPriceServer(server);
    ASSERT_NE(peer, nullptr);
    feed->setHeldItemQuietMs(100);
    EXPECT_EQ(f.ui().status(1), "connected");
    const QString name = "127.0.0.1:" + QString::number(server.serverPort());
    const struct {
        const char *what;
        bool reset;
    } cases[] = {{"closes", false}, {"resets", true}};
    int price = 2412300;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Its last message goes just before it does.
        peer->write("35001|" + QByteArray::number(++price));
        peer->flush();
        if (c.reset) {
            ASSERT_TRUE(appliedNow({{kFuture, price}}));
            const linger hard{1, 0};
            ASSERT_EQ(::setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
        }
        peer->abort();
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.ui().status(1) != "connected"; }, 5000));
        EXPECT_EQ(f.ui().status(1), "Server closed the connection");
        EXPECT_TRUE(log().contains("Price server " + name + " closed the connection in Winsock1_Close"))
            << log().toStdString();
        EXPECT_EQ(feed->Winsock1()->state(), QAbstractSocket::UnconnectedState);
        ASSERT_TRUE(appliedNow({{kFuture, price}}));

        // Switched on again: a new connection, its log-in and subscriptions, and its prices.
        feed->ConnectOnlinePrice();
        ASSERT_TRUE(server.hasPendingConnections() || server.waitForNewConnection(5000));
        peer = server.nextPendingConnection();
        ASSERT_TRUE(QTest::qWaitFor([&] { return peer->waitForReadyRead(10) || peer->bytesAvailable() > 0; }, 5000));
        EXPECT_TRUE(peer->readAll().startsWith(LivePriceFeed::ClientMessage(1, f.ctx().strClientID)));
        EXPECT_EQ(f.ui().status(1), "connected");
        peer->write("35001|" + QByteArray::number(++price));
        peer->flush();
        ASSERT_TRUE(appliedNow({{kFuture, price}}));
    }
    // Closed by the program itself: nothing is logged.
    const QString logged = log();
    feed->CloseOnlineSockets();
    QTest::qWait(50);
    EXPECT_EQ(log(), logged);
}

// A server without line ends writes one message far larger than the network carries at once. Once
// the socket holds all of it, the program's read takes it whole, never in pieces of a fixed size:
// a price is applied whole or, past the bound, the read is dropped whole and counted, with what the
// socket still held beyond what the program read.
TEST_F(LiveFeed, WithoutLineEndsABigMessageIsAppliedWholeOrDroppedWhole)
{
    recordAppliedPrices();
    QTcpServer server;
    QTcpSocket *peer = connectPriceServer(server);
    ASSERT_NE(peer, nullptr);
    feed->setHeldItemQuietMs(100); // the future's price ends each message
    // A bound this machine's socket buffers hold more than, whatever its limits.
    constexpr qsizetype kBound = 100000;
    feed->setMessageBound(kBound);
    QTcpSocket *own = feed->Winsock1();
    own->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1024 * 1024);
    // The whole message goes to the system at once; the network still hands it over in pieces.
    peer->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 1024 * 1024);
    QHash<int, QSet<double>> sent;
    int n = 0;
    // Items of one length with every price different, the future's price last: any cut inside an
    // item would apply a price the server never sent.
    auto message = [&](qsizetype size, int last) {
        QByteArray m;
        while (m.size() + 14 + 14 + 13 <= size) { // room for one more, the index and the future
            const int price = 2420000 + (++n % 100000);
            m += "35002|" + QByteArray::number(price) + ',';
            sent[kLater] << price;
        }
        m += "26000|" + QByteArray::number(2250000 + (++n % 100000)) + ',';
        sent[kIndex] << 2250000 + (n % 100000);
        m.insert(0, QByteArray(size - m.size() - 13, ' ')); // blanks before the first item
        m += "35001|" + QByteArray::number(last);
        sent[kFuture] << last;
        return m;
    };
    // Every price the contract table took is one the server sent for that token.
    auto onlySentPricesApplied = [&] {
        for (int token : {kFuture, kLater, kIndex})
            for (double ltp : applied(token))
                EXPECT_TRUE(sent.value(token).contains(ltp)) << token << " took " << ltp;
    };
    const struct {
        qsizetype size;
        bool applied;
    } cases[] = {{kBound, true}, {kBound + 1, false}, {64 * 1024 + 7, true}, {180000, false}};
    int future = 2412345;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        const LiveFeedDrops before = feed->drops();
        const QByteArray m = message(c.size, ++future);
        ASSERT_EQ(m.size(), c.size);
        ASSERT_EQ(peer->write(m), c.size);
        peer->flush();
        // The program reads once the socket holds the whole message: the events wait meanwhile.
        ASSERT_TRUE(heldUnread(own, c.size)) << "the socket never held the whole message";
        if (c.applied) {
            EXPECT_TRUE(appliedNow({{kFuture, future}}));
            onlySentPricesApplied();
            ASSERT_EQ(feed->drops(), before);
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return feed->drops().bytes == before.bytes + c.size; }, 5000));
            onlySentPricesApplied();
            feed->applyPendingPrices();
            EXPECT_DOUBLE_EQ(cached(kFuture), future - 1);
            EXPECT_EQ(feed->drops().bytes, before.bytes + c.size);
            EXPECT_TRUE(log().contains("Price server sent an arrival too long to be a message"));
        }
    }
    // After a dropped read the next one is read again.
    peer->write("35001|2412500");
    peer->flush();
    ASSERT_TRUE(appliedNow({{kFuture, 2412500}}));
    sent[kFuture] << 2412500;
    onlySentPricesApplied();
    for (int token : {kFuture, kLater, kIndex})
        EXPECT_FALSE(applied(token).isEmpty());
    EXPECT_EQ(feed->drops().items, 0);
}

// Whatever the server sends, the feed holds no more than a bounded read buffer, one item's bytes
// and the latest price per token; a burst of one token's prices is one write of its last price.
TEST_F(LiveFeed, AFloodOnTheStreamIsBoundedAndCoalesced)
{
    recordAppliedPrices();
    QTcpServer server;
    QTcpSocket *peer = connectPriceServer(server);
    ASSERT_NE(peer, nullptr);

    QByteArray burst = "26000|2250400\n";
    for (int i = 1; i <= 200000; ++i)
        burst += "35001|" + QByteArray::number(2400000 + i) + ',';
    burst += "\n" + QByteArray(4 * 1024 * 1024, '7') + "\n26000|2250500\n";
    qint64 written = 0;
    qint64 largestBuffer = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (written < burst.size()) {
                written += peer->write(burst.mid(written, 256 * 1024));
                peer->flush();
            }
            largestBuffer = std::max(largestBuffer, feed->Winsock1()->bytesAvailable());
            return cached(kIndex) == 2250500;
        },
        30000));
    EXPECT_DOUBLE_EQ(cached(kFuture), 2600000);
    EXPECT_LE(largestBuffer, 256 * 1024);
    // 200,000 prices of one token reach the table as a handful of writes, the last one last.
    const QList<double> future = applied(kFuture);
    ASSERT_FALSE(future.isEmpty());
    EXPECT_LT(future.size(), 50);
    EXPECT_EQ(future.last(), 2600000);
    // Items cut by the reading in pieces are never applied cut.
    for (double ltp : future)
        EXPECT_GT(ltp, 2400000);
    // The run of digits with no separator was dropped, counted and logged cut short.
    EXPECT_GE(feed->drops().bytes, 3 * 1024 * 1024);
    const QStringList lines = log().split("\r\n");
    for (const QString &l : lines)
        EXPECT_LT(l.size(), 300);
}

// Datagrams on loopback: a token the book does not hold skips only its item; prices that find
// the database held wait for it; bad input reaches the log escaped, cut and a few lines a minute.
TEST_F(LiveFeed, DatagramsKeepEveryPriceTheBookHolds)
{
    const LiveFeedPorts ports = feed->ports();
    feed->ConnectOnlinePrice();
    QUdpSocket sender;
    auto send = [&](const QByteArray &d) { sender.writeDatagram(d, QHostAddress::LocalHost, ports.localPort); };

    send("40071|100,35001|2412345");
    ASSERT_TRUE(QTest::qWaitFor([&] { return cached(kFuture) == 2412345; }, 5000));
    send("35001|2412400,40071|100");
    ASSERT_TRUE(QTest::qWaitFor([&] { return cached(kFuture) == 2412400; }, 5000));
    EXPECT_EQ(log().count("40071"), 1); // once a run

    // A save holds the database: the price waits for its end instead of being lost.
    {
        Transaction save(f.ctx().db);
        send("35001|2412500");
        QTest::qWait(400);
        EXPECT_DOUBLE_EQ(cached(kFuture), 2412400);
        EXPECT_EQ(feed->pendingPrices(), 1);
        ASSERT_TRUE(save.commit());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return cached(kFuture) == 2412500; }, 5000));
    EXPECT_DOUBLE_EQ(market(), 24125.00);
    // So does a trade load, keeping only the latest price of each token.
    host.loading = true;
    send("35001|2412600");
    send("35001|2412700");
    QTest::qWait(400);
    EXPECT_DOUBLE_EQ(cached(kFuture), 2412500);
    host.loading = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return cached(kFuture) == 2412700; }, 5000));

    // Bad input: a line break cannot forge a log line, a long item is cut, and a flood of bad
    // datagrams writes a few lines and then how many were left out.
    send("35001|12\r\n14/12/2026 10:00:00 : forged");
    send(QByteArray(60000, '1') + "|5");
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().contains("(60002 bytes)"); }, 5000));
    EXPECT_TRUE(log().contains("Price is not a number: 35001|12\\x0d\\x0a14/12/2026 10:00:00 : forged"));
    EXPECT_FALSE(log().contains("\r\n14/12/2026 10:00:00 : forged"));
    for (int i = 0; i < 30; ++i)
        send("abc|5");
    QTest::qWait(400);
    EXPECT_EQ(log().count("Token is not a number"), 9); // ten lines a minute, the two above among them
    f.clock().advanceSecs(61);
    send("abc|5");
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().contains("22 more lines of bad price input were not logged"); }, 5000));
    EXPECT_EQ(feed->drops().items, 33);
    EXPECT_DOUBLE_EQ(cached(kFuture), 2412700);
}

// A broadcast carries thousands of tokens the book does not hold: each price is counted, and the
// log names a token once a run and only a few a minute, each line dated.
TEST_F(LiveFeed, TokensTheBookDoesNotHoldAreCountedAndLoggedAFewLinesAMinute)
{
    QByteArray message;
    for (int t = 50001; t <= 50100; ++t)
        message += QByteArray::number(t) + "|100,";
    feed->UpdateLivePrice(QString::fromLatin1(message + "35001|2412345"));
    feed->UpdateLivePrice(QString::fromLatin1(message + "35001|2412400"));
    EXPECT_DOUBLE_EQ(cached(kFuture), 2412400);
    EXPECT_EQ(feed->drops().unknown, 200);
    EXPECT_EQ(feed->drops().items, 0);
    EXPECT_EQ(LivePriceFeed::dropsText(feed->drops()),
              "Live prices dropped: 0 items, 0 datagrams, 0 bytes, 200 of tokens not subscribed");
    auto lines = [&](const QString &what) { return log().split("\r\n").filter(what); };
    const QStringList named = lines("Price of a token not subscribed passed over: ");
    EXPECT_EQ(named.size(), 5) << named.join('\n').toStdString();
    for (const QString &l : named)
        EXPECT_TRUE(l.startsWith(f.ctx().log.stamp() + " : ")) << l.toStdString();

    // The next minute tells how many were left out, then names a new token.
    f.clock().advanceSecs(61);
    feed->UpdateLivePrice("50001|100,60000|100");
    EXPECT_EQ(lines("95 more tokens not subscribed were passed over").size(), 1);
    EXPECT_TRUE(log().contains("Price of a token not subscribed passed over: 60000"));
    EXPECT_EQ(lines("Price of a token not subscribed passed over: ").size(), 6);
    EXPECT_EQ(feed->drops().unknown, 202);
}

// More datagrams than the system's queue holds: the loss is counted, not silent.
TEST_F(LiveFeed, DatagramsTheSystemThrewAwayAreCounted)
{
    const LiveFeedPorts ports = feed->ports();
    feed->ConnectOnlinePrice();
    QUdpSocket sender;
    const QByteArray datagram = "35001|2412345," + QByteArray(900, ' ');
    for (int i = 0; i < 40000; ++i)
        sender.writeDatagram(datagram, QHostAddress::LocalHost, ports.localPort);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cached(kFuture) == 2412345; }, 5000));
    QTest::qWait(200);
    feed->readLostDatagrams();
    EXPECT_GT(feed->drops().datagrams, 0);
    EXPECT_TRUE(LivePriceFeed::dropsText(feed->drops()).startsWith("Live prices dropped: 0 items, "));
}
