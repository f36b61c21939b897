// The price database read through the ODBC road, against a real PostgreSQL server of the test's
// own that holds the dealer tables and gives the system a read-only login.
#include "shell/dealerdatabase.h"
#include "shell/onlineprices.h"

#include "support/bookfixture.h"
#include "support/pgserver.h"
#include "support/silentserver.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::BookFixture;
using kav::test::PostgresServer;

namespace {

// The reader's password holds what a connection text would otherwise take as its own.
const QString kReaderPassword = QStringLiteral("r3ad;er}={pw");

class PriceDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(server.sql("postgres", "CREATE DATABASE trenzo", &error)) << error.toStdString();
        const qint64 e = priceDatabaseExpiry(QDate(2026, 12, 29));
        const qint64 later = priceDatabaseExpiry(QDate(2027, 1, 26));
        QString pw = kReaderPassword;
        pw.replace("'", "''");
        const QString setup = QStringLiteral(
            "CREATE TABLE SpreadMaster (Token INTEGER, Symbol VARCHAR(20), ExpDate BIGINT, Strike VARCHAR(12), "
            "OptType VARCHAR(2), LTP NUMERIC(12,2), IV NUMERIC(8,2), SeriesID INTEGER);"
            "INSERT INTO SpreadMaster VALUES (35001, 'INFY', %1, '0', 'XX', 151250, 0, 1),"
            " (35002, 'INFY', %2, '-1', 'XX', 152000, 0, 2),"
            " (36001, 'TCS', %2, '0', 'XX', 401000, 0, 1),"
            " (40001, 'INFY', %1, '1500.00', 'CE', 3450, 21.5, 1),"
            " (40002, 'INFY', %1, '1400', 'PE', 1275, 22.5, 1),"
            " (40003, 'INFY', %1, '1600', 'CE', 900, 20.5, 1),"
            " (40004, 'INFY', %1, '1500', 'PE', 0, 20.5, 1);"
            "CREATE TABLE tbl_DealerMaster (sDealerId VARCHAR(20), sDealerCode VARCHAR(20));"
            // A login that could write, as a dealer server's may: the system must not.
            "CREATE ROLE kavreader LOGIN PASSWORD '%3';"
            "GRANT ALL ON SpreadMaster, tbl_DealerMaster TO kavreader;"
            "GRANT CREATE ON SCHEMA public TO kavreader;"
            "CREATE FUNCTION wipe() RETURNS INTEGER AS 'DELETE FROM SpreadMaster; SELECT 0' LANGUAGE sql;"
            "GRANT EXECUTE ON FUNCTION wipe() TO kavreader;")
                                  .arg(e)
                                  .arg(later)
                                  .arg(pw);
        ASSERT_TRUE(server.sql("trenzo", setup, &error)) << error.toStdString();

        ServerSettings &s = f.ctx().servers;
        s.varSer0ip = "127.0.0.1";
        s.varSer0port = QString::number(server.port());
        s.varSer0db = "trenzo";
        s.varSer0user = "kavreader";
        s.varSer0password = kReaderPassword;
        s.varOdbcDriver = "PostgreSQL Unicode";
    }

    // INFY of this series with a long 1500 call and a short 1400 put; TCS with no trades.
    QString infySheet()
    {
        const QString sheet = f.addSheet("INFY", QDate(2026, 12, 29));
        EXPECT_TRUE(f.engine().ModifyOption(sheet, 1500, "CE", 400, 30, 101, "1001", "14/12/2026 09:20:00", true, true,
                                            "NSE"));
        EXPECT_TRUE(f.engine().ModifyOption(sheet, 1400, "PE", -400, 20, 102, "1002", "14/12/2026 09:25:00", true,
                                            true, "NSE"));
        return sheet;
    }

    PostgresServer server;
    BookFixture f;
};

} // namespace

TEST_F(PriceDatabase, ASwitchOnReadsTheShownSheetsFutureAndOpenStrikes)
{
    const QString sheet = infySheet();
    f.ctx().settings.intLiveIV = 1;
    QList<double> marketsSet;
    PriceDatabaseUpdate update;
    QString error;
    ASSERT_TRUE(ReadSheetFromPriceDatabase(f.ctx(), sheet, [&](double m) { marketsSet << m; }, &update, &error))
        << error.toStdString();
    EXPECT_TRUE(update.marketFound);
    EXPECT_EQ(marketsSet, QList<double>({1512.50}));
    EXPECT_DOUBLE_EQ(f.value("SELECT Market FROM TempSheetList WHERE Sheet = ?", {sheet}).toDouble(), 1512.50);
    // The traded strikes take their prices; the 1500 put has none above 0 and 1600 is not traded.
    EXPECT_EQ(update.optionPrices, 2);
    const QString price = "SELECT Price FROM TempSheets WHERE Sheet = ? AND Strike = ? AND C_P = ?";
    EXPECT_DOUBLE_EQ(f.value(price, {sheet, 1500, "CE"}).toDouble(), 34.50);
    EXPECT_DOUBLE_EQ(f.value(price, {sheet, 1400, "PE"}).toDouble(), 12.75);
}

TEST_F(PriceDatabase, WithoutItsExpiryTheNearestSeriesServes)
{
    const QString sheet = f.addSheet("TCS", QDate(2026, 12, 29));
    f.ctx().settings.intLiveIV = 0;
    PriceDatabaseUpdate update;
    QString error;
    ASSERT_TRUE(ReadSheetFromPriceDatabase(f.ctx(), sheet, {}, &update, &error)) << error.toStdString();
    EXPECT_DOUBLE_EQ(update.market, 4010);
    EXPECT_EQ(update.optionPrices, 0);
}

TEST_F(PriceDatabase, TheLoginOnlyReadsAndAWrongOneIsTold)
{
    {
        DealerDatabase db(*dealerConnection(f.ctx().servers, 0));
        QString error;
        ASSERT_TRUE(db.open(&error)) << error.toStdString();
        // A writing statement is refused; one that reads and writes keeps only what it read.
        EXPECT_FALSE(db.select("DELETE FROM SpreadMaster", {}, nullptr));
        EXPECT_FALSE(db.select("CREATE TABLE x (a INTEGER)", {}, nullptr));
        QList<QVariantList> wiped;
        EXPECT_TRUE(db.select("SELECT wipe()", {}, &wiped));
        EXPECT_EQ(wiped.size(), 1);
        // A table name from the settings is an identifier or nothing.
        EXPECT_FALSE(db.quotedTable("tbl; DROP TABLE SpreadMaster"));
        EXPECT_FALSE(db.quotedTable("a.b.c"));
        const std::optional<QString> table = db.quotedTable("public.spreadmaster");
        ASSERT_TRUE(table);
        EXPECT_EQ(*table, "\"public\".\"spreadmaster\"");
        QList<QVariantList> rows;
        ASSERT_TRUE(db.select("SELECT count(*) FROM " + *table, {}, &rows, &error)) << error.toStdString();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.first().value(0).toInt(), 7);
        EXPECT_FALSE(server.sql("trenzo", "SELECT * FROM x", &error)) << "the table was made";
    }
    f.ctx().servers.varSer0password = "wrong";
    const QString sheet = f.addSheet("TCS", QDate(2026, 12, 29));
    QString error;
    EXPECT_FALSE(ReadSheetFromPriceDatabase(f.ctx(), sheet, {}, nullptr, &error));
    EXPECT_EQ(f.ui().texts().value(0), "Can't connect Server : TrenzoPlus");
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QString::fromLatin1(test::readBytes(f.ctx().paths.logFile())).contains(kReaderPassword));
}

// A price server that takes the connection and never answers: the switch-on's read gives up
// with the message of a server that cannot be reached, and the window's events go on meanwhile.
TEST(SilentPriceServer, TheReadGivesUpInTimeAndTheWindowGoesOn)
{
    test::SilentServer silent;
    ASSERT_TRUE(silent.listening());
    BookFixture f;
    ServerSettings &s = f.ctx().servers;
    s.varSer0ip = "127.0.0.1";
    s.varSer0port = QString::number(silent.port());
    s.varSer0db = "trenzo";
    s.varSer0user = "reader";
    s.varSer0password = "secret";
    s.loginTimeoutMs = 600;
    const QString sheet = f.addSheet("INFY", QDate(2026, 12, 29));
    const QString market = "SELECT Market FROM TempSheetList WHERE Sheet = ?";
    const double before = f.value(market, {sheet}).toDouble();

    int beats = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] { ++beats; });
    beat.start(20);
    QString error;
    EXPECT_FALSE(ReadSheetFromPriceDatabase(f.ctx(), sheet, {}, nullptr, &error));
    EXPECT_GE(beats, 10) << "the window waited without its events";
    EXPECT_EQ(silent.connections(), 1);
    EXPECT_EQ(f.ui().texts(), QStringList({"Can't connect Server : TrenzoPlus"}));
    EXPECT_TRUE(error.contains("did not answer within 1 s")) << error.toStdString();
    EXPECT_DOUBLE_EQ(f.value(market, {sheet}).toDouble(), before);
}
