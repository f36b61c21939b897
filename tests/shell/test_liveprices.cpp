// The live price feed: messages applied to the cache and the working tables, the frames sent to
// the price server, and real datagrams and a real TCP stream on loopback.
#include "shell/livefeed.h"

#include "core/rounding.h"
#include "store/contracts.h"
#include "store/schema.h"
#include "support/bookfixture.h"

#include <QNetworkDatagram>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::BookFixture;

namespace {

constexpr int kFuture = 35001, kLater = 35002, kIndex = 26000, kCall = 40001, kUnsubscribed = 35009;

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

quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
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
        SubscribeAllTokens(f.ctx());
        f.ctx().prices.boolContractLoaded = true;
        f.ctx().prices.LivePriceCache[kLater] = {kLater, {}, "NIFTY", 20270126, 0, "XX", 2420000, 0, 0, 0};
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
        {"35009|130,35001|140", {{kFuture, 120}}},   // not subscribed: the rest is dropped
        {"0|150,35001|150", {{kFuture, 120}}},       // out of range
        {"200001|150,35001|150", {{kFuture, 120}}},  // out of range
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
    LiveFeedPorts ports;
    ports.localPort = freeUdpPort();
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
    QList<int> tokens;
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("SELECT DISTINCT Above FROM TempSheetList WHERE Above > 0"));
    while (q.next())
        tokens << q.value(0).toInt();
    ASSERT_TRUE(q.exec("SELECT DISTINCT Token FROM TempSheets WHERE Token > 0"));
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

    // The stream: an item cut in two waits for its second half.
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
    LiveFeedPorts ports;
    ports.localPort = freeUdpPort();
    feed->setPorts(ports);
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
