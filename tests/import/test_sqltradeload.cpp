// The trade load from the trading terminal's database, read through the ODBC road from a real
// PostgreSQL server of the test's own that holds an ODIN and a GETS trade table, their contract
// masters and the price server's spreadmaster, reached with a SELECT-only login.
#include "import/loadcommands.h"
#include "import/sqltradeload.h"
#include "import/tradefilepathlist.h"
#include "shell/dealerdatabase.h"
#include "shell/serversettings.h"

#include "support/dbhelpers.h"
#include "support/importfixture.h"
#include "support/pgserver.h"
#include "support/qtprint.h"
#include "support/silentserver.h"

#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Password of the SELECT-only login created on the test server; the tests check that it is kept
// out of the written settings file and out of the failure box.
const QString kPassword = QStringLiteral("tr4de;pw}");

// 01/12/2026 10:15:30 and 30/11/2026 23:59:59, in seconds since 01/01/1980; the NIFTY expiry
// 24/12/2026.
constexpr qint64 kMorning = 1480587330;
constexpr qint64 kEveBefore = 1480550399;
// This value is the expiry of the trade rows and master rows below, so they match the NIFTY sheet
// of 24/12/2026 that the fixture adds.
constexpr qint64 kExpiry = 1482537600;

// A LoadCommandsView that records, in call order, only the Enabled changes and the busy pointer,
// as text. It answers every other query with empty or false, so tests can check that Load is
// disabled during a run and re-enabled last.
class RecordingView : public LoadCommandsView {
public:
    void setEntryEnabled(const QString &entry, bool enabled) override
    {
        calls << QStringLiteral("%1.Enabled=%2").arg(entry, enabled ? "1" : "0");
    }
    void mnuLoadMethodUpdate() override {}
    QString txtToday() const override { return {}; }
    void setBusyPointer(bool busy) override { calls << QStringLiteral("busy=%1").arg(busy ? 1 : 0); }
    QString chooseFile(const QString &) override { return {}; }
    bool onlineLoadTimerOn() const override { return false; }
    QStringList calls;
};

// The server is made once: initdb is the slow part.
class SqlTradeServer {
public:
    // The server is created on first use. A setup failure is kept in ok and error instead of being
    // thrown, and REQUIRE_SERVER then reports it in each test.
    static SqlTradeServer &get()
    {
        if (!s_server)
            s_server = new SqlTradeServer;
        return *s_server;
    }
    // Stopped before the test program's end, while its event loop objects are still there.
    static void stop()
    {
        delete s_server;
        s_server = nullptr;
    }
    // Holds the text of the first failure, from starting the server or from running its setup SQL.
    QString error;
    // True only when the server started and every setup statement ran.
    bool ok = false;
    PostgresServer server;

private:
    inline static SqlTradeServer *s_server = nullptr;
    // Starts PostgreSQL, then creates two databases: one with the trade tables, masters and login,
    // and one with the price server's SpreadMaster. It returns early when the start fails, and the
    // && chain stops at the first failed step, so error holds the first reason.
    SqlTradeServer()
    {
        if (!server.start(&error))
            return;
        // Single quotes are doubled because the password is spliced into a quoted SQL literal in
        // CREATE ROLE.
        QString pw = kPassword;
        pw.replace("'", "''");
        // The placeholders are %1 for the expiry, %2 for the morning trade time, %3 for the
        // evening before and %4 for the escaped password. For dealer 101, whose code is AB123XYZ,
        // the test expects the rows of accounts AB123001 and AB123002 to be booked. Of the
        // remaining rows, one is a side-3 future, one belongs to another account, and one belongs
        // to an account starting 555 for the unmapped dealer. getstoday holds fills keyed by
        // client and token, which are resolved through the masters.
        const QString trades = QStringLiteral(
            "CREATE TABLE tbl_DealerMaster (sDealerId VARCHAR(20), sDealerCode VARCHAR(20));"
            "INSERT INTO tbl_DealerMaster VALUES ('101', 'AB123XYZ'), ('102', 'A_%');"
            "CREATE TABLE odintoday (sAccountCode VARCHAR(20), nTokenNumber INTEGER, sInstrumentName VARCHAR(10),"
            " sSymbol VARCHAR(20), nExpiryDate BIGINT, nStrikePrice BIGINT, sOptionType VARCHAR(2),"
            " nQuantityTraded INTEGER, nTradedPrice BIGINT, nTradedTime BIGINT, ntradenumber BIGINT,"
            " ntradedordernumber BIGINT, nBuyOrSell SMALLINT);"
            "INSERT INTO odintoday VALUES"
            " ('AB123001', 35001, 'OPTIDX', 'NIFTY', %1, 1750000, 'CE', 50, 12550, %2, 5001, 1234567890, 2),"
            " ('AB123002', 11536, 'EQUITY', 'INFY', 0, 0, 'XX', 10, 151250, %2, 5002, 12345678, 1),"
            " ('AB123001', 35002, 'FUTIDX', 'NIFTY', %1, 0, 'XX', 25, 2401050, %2, 5003, 5, 3),"
            " ('ZZ999001', 35001, 'OPTIDX', 'NIFTY', %1, 1750000, 'CE', 75, 12550, %2, 5004, 5004, 1),"
            " ('55500001', 35002, 'FUTIDX', 'NIFTY', %1, 0, 'XX', 25, 2401050, %2, 5005, 1299999999, 1);"
            // Trades whose trade numbers are the booking's own codes, between two real ones.
            "CREATE TABLE odinnumbers AS SELECT * FROM odintoday WHERE false;"
            "INSERT INTO odinnumbers VALUES"
            " ('AB123001', 35002, 'FUTIDX', 'NIFTY', %1, 0, 'XX', 25, 2401050, %2, 6001, 6001, 1),"
            " ('AB123001', 35002, 'FUTIDX', 'NIFTY', %1, 0, 'XX', 25, 2401050, %2 + 1, -1, 6002, 1),"
            " ('AB123001', 35002, 'FUTIDX', 'NIFTY', %1, 0, 'XX', 25, 2401050, %2 + 2, 0, 6003, 1),"
            " ('AB123001', 35002, 'FUTIDX', 'NIFTY', %1, 0, 'XX', 25, 2401050, %2 + 3, 6004, 6004, 1);"
            // A refused trade number, then a trade whose strike no sheet can hold: the load ends there.
            "CREATE TABLE odinfault AS SELECT * FROM odintoday WHERE false;"
            "INSERT INTO odinfault VALUES"
            " ('AB123001', 35002, 'FUTIDX', 'NIFTY', %1, 0, 'XX', 25, 2401050, %2, 6001, 6001, 1),"
            " ('AB123001', 35002, 'FUTIDX', 'NIFTY', %1, 0, 'XX', 25, 2401050, %2 + 1, -1, 6002, 1),"
            " ('AB123001', 35009, 'OPTIDX', 'NIFTY', %1, 999999999999999, 'CE', 25, 12550, %2 + 2, 6005, 6005, 1);"
            "CREATE TABLE getstoday (cgreekclientid VARCHAR(20), lourtoken BIGINT, lfillquantity INTEGER,"
            " dfillprice FLOAT, lactivitytime BIGINT, lfillnumber BIGINT, dresponseordernumber FLOAT, ibuysell SMALLINT);"
            "INSERT INTO getstoday VALUES"
            " ('7001', 1001, 50, 24010.5, %2, 9001, 1100000012345678, 1),"
            " ('7001', 1001, 50, 24020, %3, 9002, 1100000012345679, 1),"
            " ('7001', 12345678, 25, 80.25, %2, 9003, 1100000012345680, 2),"
            " ('7001', 99995555, 25, 80, %2, 9004, 1100000012345681, 1),"
            " ('7002', 1001, 75, 24000, %2, 9005, 1100000012345682, 1),"
            " ('7001', 1001, 50, 24000, %2, 9006, 1100000012345683, 3),"
            " ('7001', 2002, 50, 250, %2, 9007, 1100000012345684, 1);"
            "CREATE TABLE contractfomaster (lourtoken BIGINT, cinstrumentname VARCHAR(10), csymbol VARCHAR(20),"
            " lexpirydt BIGINT, dstrikeprice FLOAT, coptiontype VARCHAR(2));"
            "INSERT INTO contractfomaster VALUES (1001, 'FUTIDX', 'NIFTY', %1, 0, 'XX'),"
            " (3003, 'FUTIDX', 'NIFTY', NULL, 0, 'XX');"
            "CREATE TABLE greektokenmaster (lourtoken BIGINT, cinstrumentname VARCHAR(10), csymbol VARCHAR(20),"
            " lexpirydt BIGINT, dstrikeprice FLOAT, coptiontype VARCHAR(2));"
            "INSERT INTO greektokenmaster VALUES (2002, 'OPTIDX', 'NIFTY', %1, 17000, 'PE');"
            "CREATE TABLE spreadmaster (token BIGINT, instrumentname VARCHAR(10), symbol VARCHAR(20),"
            " expdate BIGINT, strike FLOAT, opttype VARCHAR(2));"
            "INSERT INTO spreadmaster VALUES (5678, 'OPTIDX', 'NIFTY', %1, 99999, 'PE');"
            // Rows whose values no booking can take: NULLs, a quantity that is no whole number.
            "CREATE TABLE odinnulls AS SELECT * FROM odintoday WHERE false;"
            "ALTER TABLE odinnulls ALTER COLUMN nQuantityTraded TYPE VARCHAR(20);"
            "INSERT INTO odinnulls VALUES"
            " ('AB123001', 35002, 'FUTIDX', 'NIFTY', %1, 0, 'XX', '25', 2401050, %2, 7001, 7001, 1),"
            " ('AB123001', 35002, 'FUTIDX', 'NIFTY', %1, 0, 'XX', '25', NULL, %2 + 1, 7002, 7002, 1),"
            " ('AB123001', 35002, 'FUTIDX', 'NIFTY', NULL, 0, 'XX', '25', 2401050, %2 + 2, 7003, 7003, 1),"
            " ('AB123001', 35002, 'FUTIDX', 'NIFTY', %1, 0, 'XX', '25.6', 2401050, %2 + 3, 7004, 7004, 1),"
            " ('AB123001', 35002, 'FUTIDX', 'NIFTY', %1, 0, 'XX', '1e2', 2401050, %2 + 4, 7005, 7005, 1),"
            " ('AB123001', 35002, 'FUTIDX', 'NIFTY', %1, 0, 'XX', NULL, 2401050, %2 + 5, 7006, 7006, 1),"
            " ('AB123001', 35002, 'FUTIDX', 'NIFTY', %1, 0, 'XX', '25', 2401050, NULL, 7007, 7007, 1),"
            " ('AB123001', 35001, 'OPTIDX', 'NIFTY', %1, NULL, 'CE', '50', 12550, %2 + 7, 7008, 7008, 1),"
            " ('AB123001', 35002, 'FUTIDX', 'NIFTY', %1, 0, 'XX', '25', 2401050, %2 + 8, NULL, 7009, 1),"
            " ('AB123001', 35002, 'FUTIDX', 'NIFTY', %1, 0, 'XX', '25.00', 2401050, %2 + 9, 7010, 7010, 1);"
            "CREATE TABLE getsnulls AS SELECT * FROM getstoday WHERE false;"
            "ALTER TABLE getsnulls ALTER COLUMN lfillquantity TYPE FLOAT;"
            "INSERT INTO getsnulls VALUES"
            " ('7001', 1001, 50, 24010.5, %2, 9101, 1100000012345690, 1),"
            " ('7001', 1001, 25.6, 24010.5, %2 + 1, 9102, 1100000012345691, 1),"
            " ('7001', 1001, 50, NULL, %2 + 2, 9103, 1100000012345692, 1),"
            " ('7001', 3003, 50, 24000, %2, 9104, 1100000012345693, 1);"
            // A read that takes its time, for a server stopped while it runs.
            "CREATE VIEW odinslow AS SELECT o.* FROM odintoday o CROSS JOIN (SELECT pg_sleep(20)) s;"
            "CREATE ROLE kavtrades LOGIN PASSWORD '%4';"
            "GRANT SELECT ON ALL TABLES IN SCHEMA public TO kavtrades;")
                                   .arg(kExpiry)
                                   .arg(kMorning)
                                   .arg(kEveBefore)
                                   .arg(pw);
        // The price server's spreadmaster as the live prices read it, with the instrument name.
        const QString prices = QStringLiteral(
            "CREATE TABLE SpreadMaster (Token INTEGER, InstrumentName VARCHAR(10), Symbol VARCHAR(20), ExpDate BIGINT,"
            " Strike VARCHAR(12), OptType VARCHAR(2), LTP NUMERIC(12,2), SeriesID INTEGER);"
            "INSERT INTO SpreadMaster VALUES (5678, 'OPTIDX', 'NIFTY', %1, '17600', 'CE', 8000, 1);"
            "GRANT SELECT ON ALL TABLES IN SCHEMA public TO kavtrades;")
                                   .arg(kExpiry);
        // Both databases are created from the postgres maintenance database before each is filled.
        ok = server.sql("postgres", "CREATE DATABASE terminal", &error)
             && server.sql("postgres", "CREATE DATABASE trenzo", &error) && server.sql("terminal", trades, &error)
             && server.sql("trenzo", prices, &error);
    }
};

struct SqlLoadFixture : ImportFixture {
    // The fixture's clock is fixed at 15:00 on 01/12/2026, the day of kMorning, while kEveBefore
    // falls on the previous day.
    SqlLoadFixture() : ImportFixture(QDateTime(QDate(2026, 12, 1), QTime(15, 0, 0))), load(imp(), view)
    {
        // The two INFY sheets differ only in expiry; the cash trade is expected in the nearer one,
        // 24/12/2026.
        nifty = addSheet("NIFTY", QDate(2026, 12, 24));
        infy = addSheet("INFY", QDate(2026, 12, 24));
        infyLater = addSheet("INFY", QDate(2027, 1, 28));
        // The varSer0 settings point at the price database and the varSer1 settings at the trade
        // database, both on the same local server with the SELECT-only login.
        ServerSettings &s = ctx().servers;
        const QString port = QString::number(SqlTradeServer::get().server.port());
        s.varOdbcDriver = "PostgreSQL Unicode";
        s.varSer0ip = "127.0.0.1";
        s.varSer0port = port;
        s.varSer0db = "trenzo";
        s.varSer0user = "kavtrades";
        s.varSer0password = kPassword;
        s.varSer1ip = "127.0.0.1";
        s.varSer1port = port;
        s.varSer1db = "terminal";
        s.varSer1user = "kavtrades";
        s.varSer1password = kPassword;
        // By default server 1 reads odintoday for dealer 101; gets() switches these three settings
        // to the other layout.
        s.varSer1type = "ODIN";
        s.varSer1tblToday = "odintoday";
        s.varSer1ctcl = "101";
    }
    // Switches server 1 to the getstoday layout, whose table name carries its schema and whose id
    // is a client id instead of a dealer id.
    void gets(const QString &client = "7001")
    {
        ctx().servers.varSer1type = "GETS";
        ctx().servers.varSer1tblToday = "public.getstoday";
        ctx().servers.varSer1ctcl = client;
    }
    QStringList trades()
    {
        // The rows helper writes each field as type:value joined with '|', and ORDER BY TradeNo
        // makes the comparison independent of the order of inserts.
        return rows(ctx().db, "SELECT Sheet, F_O, Strike, Units, Traded, Dated, TradeNo, TradeNum, Exchange "
                              "FROM TempTrack ORDER BY TradeNo");
    }
    int tradeCount() { return count("SELECT COUNT(*) FROM TempTrack"); }

    RecordingView view;
    // load is declared after view, so view is already constructed when the initializer list hands
    // it to load.
    SQLTradeLoad load;
    QString nifty, infy, infyLater;
};

class TradeServerLoad : public ::testing::Test {
protected:
    // Stops the shared server once, after the last test of the suite.
    static void TearDownTestSuite() { SqlTradeServer::stop(); }
};

// An assert inside a test body, so a server that could not be set up fails only the current test,
// with the reason.
#define REQUIRE_SERVER()                                                                                             \
    do {                                                                                                             \
        SqlTradeServer &srv = SqlTradeServer::get();                                                                 \
        ASSERT_TRUE(srv.ok) << srv.error.toStdString();                                                              \
    } while (0)

} // namespace

TEST_F(TradeServerLoad, OrderNumberTextKeepsTenDigitsAndPadsShortOnes)
{
    // Order numbers of ten digits or more are kept as they are, and shorter ones are left-padded
    // with zeros to nine digits. For example, 5 gives 000000005, 12345678 gives 012345678, and
    // 100000000 stays as it is because it already has nine digits.
    const struct {
        qint64 orderNo;
        const char *text;
    } cases[] = {
        {1234567890, "1234567890"}, {1299999999, "1299999999"}, {12345678, "012345678"},
        {5, "000000005"},           {1100000012345678, "1100000012345678"}, {100000000, "100000000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SQLTradeLoad::orderNumberText(c.orderNo), c.text) << c.orderNo;
}

TEST_F(TradeServerLoad, OdinBooksTheDealersAccountsOnceWithCashTradesInTheNearestSheet)
{
    REQUIRE_SERVER();
    SqlLoadFixture f;
    f.setSetting("[GetLTPFromTrdFile]", "1");
    f.setSetting("[GetDaysFromTrdFile]", "1");
    f.load.SQLTradeLoad_Click(1);
    // Dealer 101 books trade 5001, an option sold on side 2: Units is -50, the price 12550 becomes
    // 125.5 and the strike 1750000 becomes 17500.0. It also books trade 5002, an equity priced
    // 151250 (1512.5), in the nearer INFY sheet.
    EXPECT_EQ(f.trades(), QStringList({
                              "text:" + f.nifty + "|text:CE|real:17500.0|integer:-50|real:125.5|text:01/12/2026|"
                                                  "integer:5001|text:1234567890|text:NSE",
                              "text:" + f.infy + "|text:EQ|real:0.0|integer:10|real:1512.5|text:01/12/2026|"
                                                 "integer:5002|text:012345678|text:NSE",
                          }))
        << f.ui().texts().join(" / ").toStdString();
    // The side-3 future is refused with its box; other accounts are not read.
    EXPECT_TRUE(f.ui().texts().contains("Not valid."));
    // Both sheets that received trades are revalued.
    EXPECT_TRUE(f.revalued.contains(f.nifty));
    EXPECT_TRUE(f.revalued.contains(f.infy));
    // The Load entry is disabled while the load runs and is the last window call to be re-enabled.
    EXPECT_TRUE(f.view.calls.contains("Load.Enabled=0"));
    EXPECT_EQ(f.view.calls.last(), "Load.Enabled=1");
    EXPECT_TRUE(f.view.calls.contains("busy=1"));

    // Every run reads the whole table again: the second books nothing.
    f.load.SQLTradeLoad_Click(1);
    EXPECT_EQ(f.tradeCount(), 2);
    // booked() counts the trades of the latest run only.
    EXPECT_EQ(f.load.booked(), 0);
}

TEST_F(TradeServerLoad, AnUnmappedDealerSelectsItsOwnIdAndADealerCodeIsNoPattern)
{
    REQUIRE_SERVER();
    SqlLoadFixture f;
    // Login 555 has no row in tbl_DealerMaster. The load says so and falls back on the login id
    // itself, which books only account 55500001's trade 5005 with its ten-digit order number kept.
    f.ctx().servers.varSer1ctcl = "555";
    f.load.SQLTradeLoad_Click(1);
    EXPECT_TRUE(f.ui().texts().contains("ODIN Mapping For : Login : 555 Not Found"));
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM TempTrack WHERE TradeNo = 5005 AND TradeNum = '1299999999'"), 1);
    EXPECT_EQ(f.tradeCount(), 1);

    // Dealer 102's code "A_%" is taken as written, not as a pattern for every account.
    f.ctx().servers.varSer1ctcl = "102";
    f.load.SQLTradeLoad_Click(1);
    // Nothing is added: the code A_% matches no account, so the count stays 1.
    EXPECT_EQ(f.tradeCount(), 1);
}

TEST_F(TradeServerLoad, GetsBooksTheClientsFillsOfTodayThroughTheThreeMasters)
{
    REQUIRE_SERVER();
    SqlLoadFixture f;
    // Reads client 7001's fills from public.getstoday.
    f.gets();
    f.setSetting("[TrdFileType]", "NOW");
    f.load.SQLTradeLoad_Click(1);
    // 9001 from contractfomaster; 9003 from the price server's spreadmaster under "5678" (not the
    // trade server's); 9007 from greektokenmaster, its price of 250 rupees as it is. Not: the
    // fill of the day before (9002), the unknown token (9004), the other client (9005), side 3 (9006).
    EXPECT_EQ(f.trades(), QStringList({
                              "text:" + f.nifty + "|text:FUT|real:0.0|integer:50|real:24010.5|text:01/12/2026|"
                                                  "integer:9001|text:1100000012345678|text:NSE",
                              "text:" + f.nifty + "|text:CE|real:17600.0|integer:-25|real:80.25|text:01/12/2026|"
                                                  "integer:9003|text:1100000012345680|text:NSE",
                              "text:" + f.nifty + "|text:PE|real:17000.0|integer:50|real:250.0|text:01/12/2026|"
                                                  "integer:9007|text:1100000012345684|text:NSE",
                          }))
        << f.ui().texts().join(" / ").toStdString();
    // Of the fills that are passed over, only side 3 (9006) gives a "Not valid." box.
    EXPECT_EQ(f.ui().texts().count("Not valid."), 1);
    // A second run adds no duplicates.
    f.load.SQLTradeLoad_Click(1);
    EXPECT_EQ(f.tradeCount(), 3);
}

TEST_F(TradeServerLoad, TheFutureSetsTheMarketAndEquityOnlyWhenTheSettingsSaySo)
{
    REQUIRE_SERVER();
    // Each check runs with the equity-price setting off and then on. The future's market price is
    // set in both runs; the equity's price is set only when the setting is 1.
    for (const char *setting : {"0", "1"}) {
        SqlLoadFixture f;
        f.setSetting("[GetLTPFromEQTrdFile]", setting);
        f.ctx().servers.varSer1ctcl = "555"; // the future of account 55500001
        // The index is built by hand because TradeLoadFromSQL is called directly here and its
        // results are read back from the index.
        f.imp().FillSheetArray();
        // Connections for servers 0 and 1 come from the settings, followed by the type, the table
        // and the dealer id.
        ASSERT_TRUE(f.load.TradeLoadFromSQL(dealerConnection(f.ctx().servers, 0), dealerConnection(f.ctx().servers, 1),
                                            "ODIN", {}, "odintoday", "555"));
        const SheetArray &index = f.imp().sheetArray();
        EXPECT_TRUE(index[index.indexOfSheet(f.nifty)].MarketChanged);
        // Market is the future's traded price 2401050, read as 24010.5.
        EXPECT_DOUBLE_EQ(index[index.indexOfSheet(f.nifty)].Market, 24010.5);

        SqlLoadFixture e;
        e.setSetting("[GetLTPFromEQTrdFile]", setting);
        e.imp().FillSheetArray();
        ASSERT_TRUE(e.load.TradeLoadFromSQL(dealerConnection(e.ctx().servers, 0),
                                            dealerConnection(e.ctx().servers, 1), "ODIN", {}, "odintoday", "101"));
        // Dealer 101's INFY equity trade always sets TradesAdded, while MarketChanged follows
        // [GetLTPFromEQTrdFile].
        const SheetArrayRecord &infy = e.imp().sheetArray()[e.imp().sheetArray().indexOfSheet(e.infy)];
        EXPECT_TRUE(infy.TradesAdded);
        EXPECT_EQ(infy.MarketChanged, QString(setting) == "1") << setting;
    }
}

TEST_F(TradeServerLoad, WhatIsNotASingleAccountsTableIsRefusedAndOtherServersLoadNothing)
{
    REQUIRE_SERVER();
    // Each case changes the type, table, id or server of a working setup and expects no booking.
    // The FILE type and servers 2 and 3 load nothing and show no box. A table name with a second
    // statement, an empty id, a client id of 0, or an id carrying quotes is refused with a box.
    const struct {
        const char *type;
        const char *table;
        const char *id;
        int server;
        const char *shown; // part of a box, or "" for none
    } cases[] = {
        {"FILE", "odintoday", "101", 1, ""},
        {"ODIN", "odintoday", "101", 2, ""},
        {"GETS", "getstoday", "7001", 3, ""},
        {"ODIN", "odintoday; DELETE FROM odintoday", "101", 1, "is not a table name"},
        {"ODIN", "odintoday", "", 1, "[Ser1ctcl]"},
        {"GETS", "getstoday", "0", 1, "[Ser1ctcl]"},
        {"GETS", "getstoday", "7001' OR '1'='1", 1, "[Ser1ctcl]"},
    };
    for (const auto &c : cases) {
        SqlLoadFixture f;
        f.ctx().servers.varSer1type = c.type;
        f.ctx().servers.varSer1tblToday = c.table;
        f.ctx().servers.varSer1ctcl = c.id;
        f.load.SQLTradeLoad_Click(c.server);
        EXPECT_EQ(f.tradeCount(), 0) << c.type << " " << c.table << " " << c.server;
        const QString shown = f.ui().texts().join(" / ");
        if (*c.shown)
            EXPECT_TRUE(shown.contains(c.shown)) << shown.toStdString();
        else
            EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
    }
}

TEST_F(TradeServerLoad, AWrongPasswordNamesTheServerAndNeverReachesTheLog)
{
    REQUIRE_SERVER();
    SqlLoadFixture f;
    // Only server 1's password is wrong; the box names that server by number, and the log is
    // searched for the wrong password.
    f.ctx().servers.varSer1password = "not-the-password";
    f.load.SQLTradeLoad_Click(1);
    EXPECT_TRUE(f.ui().texts().contains("Can't connect Server : 1")) << f.ui().texts().join(" / ").toStdString();
    EXPECT_EQ(f.tradeCount(), 0);
    EXPECT_FALSE(f.newLogLines().join("\n").contains("not-the-password"));

    SqlLoadFixture p;
    // A wrong price-server password also stops the load, with a box naming that server instead.
    p.ctx().servers.varSer0password = "not-the-password";
    p.load.SQLTradeLoad_Click(1);
    EXPECT_TRUE(p.ui().texts().contains("Can't connect Server : TrenzoPlus"));
    EXPECT_EQ(p.tradeCount(), 0);
}

TEST_F(TradeServerLoad, F8ThroughTheTradeServerBooksUnderTheLoadGuard)
{
    REQUIRE_SERVER();
    SqlLoadFixture f;
    TradeFilePathList list(f.ctx());
    LoadCommands commands(f.imp(), list, f.view);
    // LoadCommands gets this fixture's load as its SQL hook, so Load_Click with [LoadThruSQL] set
    // to 1 runs the same SQLTradeLoad against server 1.
    commands.SQLTradeLoad_Click = [&](int server) { f.load.SQLTradeLoad_Click(server); };
    f.setSetting("[LoadThruSQL]", "1");
    // With [ConfirmAfterLoad] set to 1, the completion box checked below appears.
    f.setSetting("[ConfirmAfterLoad]", "1");
    EXPECT_TRUE(commands.Load_Click());
    EXPECT_EQ(f.tradeCount(), 2);
    EXPECT_TRUE(f.ui().texts().contains("SQL Loading file complete : 1"));
    // Ctrl+F8 asks trade server 2, which has no load.
    EXPECT_TRUE(commands.mnuLoadPartners_Click());
    EXPECT_EQ(f.tradeCount(), 2);
}

TEST_F(TradeServerLoad, ThePasswordsComeFromTheKeyring)
{
    REQUIRE_SERVER();
    // The test is skipped where no keyring is reachable, since ServerPasswords cannot store the
    // password there.
    if (!ServerPasswords::available())
        GTEST_SKIP() << "no keyring in this session";
    SqlLoadFixture f;
    QString error;
    ASSERT_TRUE(WriteSettings2(f.ctx(), &error)) << error.toStdString();
    QFile written(serverSettingsFile(f.ctx().paths));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The password must not be among the bytes written to the settings file.
    EXPECT_FALSE(written.readAll().contains(kPassword.toUtf8()));
    // The settings are cleared and then read back; the password comes back from the keyring, and a
    // load with it books the same two trades.
    f.ctx().servers = ServerSettings{};
    ASSERT_TRUE(ReadSettings2(f.ctx(), serverSettingsFile(f.ctx().paths)));
    EXPECT_EQ(f.ctx().servers.varSer1password, kPassword);
    f.load.SQLTradeLoad_Click(1);
    EXPECT_EQ(f.tradeCount(), 2);
}

// A server that takes the connection and never answers, as the price server or as the trade
// server: the load gives up in time with the message of a server that cannot be reached, books
// nothing, and the window's events go on meanwhile.
TEST_F(TradeServerLoad, ASilentServerIsGivenUpWhileTheWindowGoesOn)
{
    REQUIRE_SERVER();
    const struct {
        int server;
        const char *shown;
    } cases[] = {{0, "Can't connect Server : TrenzoPlus"}, {1, "Can't connect Server : 1"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        // A fresh listener for each case, which accepts the connection and never answers.
        SilentServer silent;
        ASSERT_TRUE(silent.listening());
        SqlLoadFixture f;
        ServerSettings &s = f.ctx().servers;
        (c.server == 0 ? s.varSer0port : s.varSer1port) = QString::number(silent.port());
        // The short login timeout makes each case give up after about 600 ms.
        s.loginTimeoutMs = 600;
        int beats = 0;
        QTimer beat;
        // A 20 ms timer counts event-loop turns while the load waits; at least 10 beats show that
        // the wait kept the window's events going.
        QObject::connect(&beat, &QTimer::timeout, [&] { ++beats; });
        beat.start(20);
        f.load.SQLTradeLoad_Click(1);
        EXPECT_GE(beats, 10) << "the window waited without its events";
        // Exactly one connection is made, with no retry.
        EXPECT_EQ(silent.connections(), 1);
        EXPECT_EQ(f.ui().texts(), QStringList({c.shown}));
        EXPECT_EQ(f.tradeCount(), 0);
        EXPECT_EQ(f.view.calls.last(), "Load.Enabled=1");
    }
}

// A load that an error ends still names the trades it refused before it, and then says on screen
// that it failed, why, and what stays booked.
TEST_F(TradeServerLoad, ALoadEndedByAnErrorStillNamesTheTradesItRefused)
{
    REQUIRE_SERVER();
    SqlLoadFixture f;
    // In odinfault, trade 6001 books, trade number -1 is refused, and the strike of trade 6005
    // overflows, which ends the load.
    f.ctx().servers.varSer1tblToday = "odinfault";
    f.load.SQLTradeLoad_Click(1);
    EXPECT_EQ(rows(f.ctx().db, "SELECT TradeNo FROM TempTrack ORDER BY TradeNo"), QStringList({"integer:6001"}));
    // The strike as a whole figure, never in exponent form.
    EXPECT_EQ(f.newLogLines().filter("Overflow: strike 9999999999999.99 of trade 6005").size(), 1);
    const QStringList texts = f.ui().texts();
    // The boxes come in order: first the refused trade numbers, then the failure with its reason
    // and the count of trades that stay booked.
    ASSERT_EQ(texts.size(), 2) << texts.join(" / ").toStdString();
    EXPECT_EQ(texts[0], "1 trade(s) whose trade number is not above 0 not loaded from\r\n"
                        "trade server 1\r\norder number 000006002: trade number -1");
    EXPECT_TRUE(texts[1].startsWith("SQL Loading failed : 1\r\nOverflow: strike ")) << texts[1].toStdString();
    EXPECT_TRUE(texts[1].endsWith("\r\nThe 1 trade(s) booked before the error stay booked.")) << texts[1].toStdString();
}

TEST_F(TradeServerLoad, TradeNumbersOfZeroOrBelowBookNothingAtAnyLoadAndAreNamed)
{
    // -1 is the booking's own reversal code and 0 a trade without a number: neither is an
    // exchange's trade number, so neither trade is booked, at the first load or the next.
    REQUIRE_SERVER();
    SqlLoadFixture f;
    f.ctx().servers.varSer1tblToday = "odinnumbers";
    // Both runs read the same table. The refused trades stay refused and are named again each
    // time, and the log gains two lines per run.
    for (int load = 1; load <= 2; ++load) {
        SCOPED_TRACE(load);
        f.load.SQLTradeLoad_Click(1);
        EXPECT_EQ(rows(f.ctx().db, "SELECT TradeNo FROM TempTrack ORDER BY TradeNo"),
                  QStringList({"integer:6001", "integer:6004"}));
        // The value 50 matches the two booked 25-unit trades, 6001 and 6004, and is the same after
        // the second run.
        EXPECT_EQ(f.value("SELECT Future FROM TempSheetList WHERE Sheet = ?", {f.nifty}).toInt(), 50);
        EXPECT_EQ(f.ui().texts(), QStringList{"2 trade(s) whose trade number is not above 0 not loaded from\r\n"
                                              "trade server 1\r\norder number 000006002: trade number -1\r\n"
                                              "order number 000006003: trade number 0"});
        EXPECT_EQ(f.newLogLines().filter(" not loaded, its trade number ").size(), 2 * load);
        // The boxes are cleared so that the next run's boxes are compared on their own.
        f.ui().shown.clear();
    }
}

// A NULL read as 0 would book a price of 0 or make a future an equity, and a quantity rounded to
// a whole number books what nobody traded: such a row is refused and named, the rest booked.
TEST_F(TradeServerLoad, ARowWithAMissingOrUnusableValueIsRefusedByName)
{
    REQUIRE_SERVER();
    SqlLoadFixture f;
    f.ctx().servers.varSer1tblToday = "odinnulls";
    // With [ConfirmAfterLoad] set to 1, the completion box follows the list of refused rows.
    f.setSetting("[ConfirmAfterLoad]", "1");
    f.load.SQLTradeLoad_Click(1);
    // Only trade 7001 with '25' and trade 7010 with '25.00' book; '25.6' and '1e2' are refused.
    EXPECT_EQ(rows(f.ctx().db, "SELECT TradeNo, Units, Traded FROM TempTrack ORDER BY TradeNo"),
              QStringList({"integer:7001|integer:25|real:24010.5", "integer:7010|integer:25|real:24010.5"}));
    EXPECT_EQ(f.value("SELECT Future FROM TempSheetList WHERE Sheet = ?", {f.nifty}).toInt(), 50);
    // Each refused row is named by its trade number, or by its order number when the trade number
    // is missing (7009), together with the column concerned.
    EXPECT_EQ(f.ui().texts(),
              QStringList({"8 trade(s) with a missing or unusable value not loaded from\r\ntrade server 1\r\n"
                           "trade number 7008: strike nStrikePrice is missing\r\n"
                           "trade number 7002: price nTradedPrice is missing\r\n"
                           "trade number 7003: expiry nExpiryDate is missing\r\n"
                           "trade number 7004: quantity nQuantityTraded \"25.6\" is not a whole number\r\n"
                           "trade number 7005: quantity nQuantityTraded \"1e2\" is not a whole number\r\n"
                           "trade number 7006: quantity nQuantityTraded is missing\r\n"
                           "order number 000007009: trade number ntradenumber is missing\r\n"
                           "trade number 7007: trade time nTradedTime is missing",
                           "SQL Loading file complete : 1"}))
        << f.ui().texts().join(" / ").toStdString();
    // One log line per refused row, eight in all.
    EXPECT_EQ(f.newLogLines().filter(" of trade server 1 not loaded, its ").size(), 8);

    SqlLoadFixture g;
    g.gets();
    g.ctx().servers.varSer1tblToday = "getsnulls";
    // In the getstoday layout, a fractional quantity, a missing price and a token whose master row
    // has no expiry are refused, and 9101 books.
    g.load.SQLTradeLoad_Click(1);
    EXPECT_EQ(rows(g.ctx().db, "SELECT TradeNo, Units, Traded FROM TempTrack ORDER BY TradeNo"),
              QStringList({"integer:9101|integer:50|real:24010.5"}));
    EXPECT_EQ(g.ui().texts(),
              QStringList({"3 trade(s) with a missing or unusable value not loaded from\r\ntrade server 1\r\n"
                           "trade number 9102: quantity lfillquantity \"25.6\" is not a whole number\r\n"
                           "trade number 9103: price dfillprice is missing\r\n"
                           "trade number 9104: expiry lexpirydt is missing for token 3003"}))
        << g.ui().texts().join(" / ").toStdString();
}

// The server stops while the trade table is read: nothing is booked and the window says the load
// failed and why, also with [ConfirmAfterLoad] 0, where a good load says nothing.
TEST_F(TradeServerLoad, AServerStoppedDuringTheReadIsToldOnScreen)
{
    REQUIRE_SERVER();
    SqlTradeServer &srv = SqlTradeServer::get();
    SqlLoadFixture f;
    f.ctx().servers.varSer1tblToday = "odinslow";
    // A good load with this setting shows no box, so any box seen here comes from the failure.
    ASSERT_EQ(f.ctx().settings.intConfirmAfterLoad, 0);
    bool stopped = false;
    QString error;
    QTimer poll;
    // The timer fires every 50 ms from the event loop that keeps running during the load. The DO
    // block raises until pg_stat_activity shows another session running a query on odinslow, and
    // only then is the server stopped, once.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Stopped once the read is running on the server.
        QString notYet;
        if (stopped
            || !srv.server.sql("postgres",
                               "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_stat_activity WHERE state = 'active' "
                               "AND query LIKE '%odinslow%' AND pid <> pg_backend_pid()) THEN RAISE EXCEPTION "
                               "'not yet'; END IF; END $$;",
                               &notYet))
            return;
        // stopped stays false when the stop fails, and the assertion below then reports error.
        stopped = srv.server.stop(&error);
        poll.stop();
    });
    poll.start(50);
    f.load.SQLTradeLoad_Click(1);
    poll.stop();
    // The server is restarted before the assertions so that a failing assert, which returns at
    // once, does not leave the shared server down for later tests.
    const bool restarted = srv.server.restart(&error);
    ASSERT_TRUE(stopped) << error.toStdString();
    ASSERT_TRUE(restarted) << error.toStdString();
    EXPECT_EQ(f.tradeCount(), 0);
    ASSERT_EQ(f.ui().texts().size(), 1) << f.ui().texts().join(" / ").toStdString();
    const QString box = f.ui().texts().first();
    EXPECT_TRUE(box.startsWith("SQL Loading failed : 1\r\n")) << box.toStdString();
    EXPECT_TRUE(box.endsWith("\r\nNo trade was booked.")) << box.toStdString();
    // The failure text must not carry the connection password.
    EXPECT_FALSE(box.contains(kPassword)) << box.toStdString();
    EXPECT_EQ(f.view.calls.last(), "Load.Enabled=1");

    // The server back, the same load books.
    f.ui().shown.clear();
    // Back on odintoday, the restarted server lets the same load book trades 5001 and 5002.
    f.ctx().servers.varSer1tblToday = "odintoday";
    f.load.SQLTradeLoad_Click(1);
    EXPECT_EQ(f.tradeCount(), 2);
    EXPECT_EQ(f.ui().texts(), QStringList({"Not valid."})) << "only the side-3 trade's box";
}
