// The trade-server load rerun: 20,000 GETS fills of today, all booked by the first load, read
// again from a loopback PostgreSQL server through the ODBC road and passed over as duplicates.
#include "import/loadcommands.h"
#include "import/sqltradeload.h"
#include "support/benchimport.h"
#include "support/pgserver.h"

#include <memory>

namespace {

// 20,000 fills spread over 50 symbols.
constexpr int kFills = 20000;
constexpr int kSymbols = 50;
constexpr qint64 kDay = 17136LL * 86400; // 01/12/2026 in seconds since 01/01/1980
constexpr qint64 kExpiry = 17159LL * 86400; // 24/12/2026

// Every override does nothing or returns an empty or false value, so the load runs with no window.
struct NoView : kav::LoadCommandsView {
    void setEntryEnabled(const QString &, bool) override {}
    void mnuLoadMethodUpdate() override {}
    QString txtToday() const override { return {}; }
    void setBusyPointer(bool) override {}
    QString chooseFile(const QString &) override { return {}; }
    bool onlineLoadTimerOn() const override { return false; }
};

// Starts a local PostgreSQL server with the fill and contract tables, points both server settings
// at it, and books every fill in one untimed first load. Only the later reruns are timed.
void BM_SqlTradeLoadRerun(benchmark::State &state)
{
    kav::test::PostgresServer server;
    QString error;
    // The doubled percent signs pass through the arg calls and become the SQL modulo operator
    // after the final replace. lourtoken = 1000 + i % 50 cycles the fills over tokens 1000 to
    // 1049, which match the contract rows 1000 + i for i = 0 to 49. generate_series(0, 19999)
    // yields 20,000 fills with distinct fill numbers, and ibuysell alternates between 1 and 2.
    const QString setup = QStringLiteral(
        "CREATE TABLE getstoday (cgreekclientid VARCHAR(20), lourtoken BIGINT, lfillquantity INTEGER,"
        " dfillprice FLOAT, lactivitytime BIGINT, lfillnumber BIGINT, dresponseordernumber FLOAT, ibuysell SMALLINT);"
        "INSERT INTO getstoday SELECT '7001', 1000 + i %% %1, 25, 100 + i %% 7, %2 + 33300 + i, 100000 + i,"
        " 1100000000000000 + i, 1 + i %% 2 FROM generate_series(0, %3) AS i;"
        "CREATE TABLE contractfomaster (lourtoken BIGINT, cinstrumentname VARCHAR(10), csymbol VARCHAR(20),"
        " lexpirydt BIGINT, dstrikeprice FLOAT, coptiontype VARCHAR(2));"
        "INSERT INTO contractfomaster SELECT 1000 + i, 'FUTSTK', 'SYM' || i, %4, 0, 'XX'"
        " FROM generate_series(0, %5) AS i;"
        "CREATE ROLE kavtrades LOGIN PASSWORD 'pw';"
        "GRANT SELECT ON ALL TABLES IN SCHEMA public TO kavtrades;")
                              .arg(kSymbols)
                              .arg(kDay)
                              .arg(kFills - 1)
                              .arg(kExpiry)
                              .arg(kSymbols - 1)
                              .replace("%%", "%");
    // Failure at any of the three steps skips the benchmark with the server's error text.
    if (!server.start(&error) || !server.sql("postgres", "CREATE DATABASE terminal", &error)
        || !server.sql("terminal", setup, &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    // The root's clock is set to the same day as kDay.
    kav::bench::BenchRoot root{QDateTime(QDate(2026, 12, 1), QTime(16, 0))};
    if (!root.open(state))
        return;
    kav::AppContext &ctx = root.ctx;
    kav::SheetBook sheets(ctx);
    kav::ChargesInForce charges;
    charges.ChangeCharges(ctx.db, 20261201, nullptr);
    kav::BookingEngine engine(ctx, sheets, charges);
    kav::bench::HeadlessImport headless;
    kav::TradeImport imp(ctx, sheets, engine, headless, headless);
    // Fifty sheets, SYM0 to SYM49, expiring 24/12/2026, matching the contract rows' symbols and
    // kExpiry.
    for (int s = 0; s < kSymbols; ++s) {
        kav::NewSheet n;
        n.symbol = "SYM" + QString::number(s);
        n.sheet = kav::MakeSheetId(n.symbol, QDate(2026, 12, 24));
        n.expiry = QStringLiteral("24/12/2026");
        n.createdOn = QStringLiteral("01/12/2026");
        n.name = n.symbol;
        n.middle = 1500;
        n.expSort = 20261224;
        n.strikeStep = 50;
        sheets.CreateSheetRows(n);
    }
    kav::ServerSettings &s = ctx.servers;
    s.varOdbcDriver = "PostgreSQL Unicode";
    // Both servers share the address, port, database and login. Only server 1 gets the type, table
    // and ctcl, and it is the one the load is given.
    for (auto *ip : {&s.varSer0ip, &s.varSer1ip})
        *ip = "127.0.0.1";
    s.varSer0port = s.varSer1port = QString::number(server.port());
    s.varSer0db = s.varSer1db = "terminal";
    s.varSer0user = s.varSer1user = "kavtrades";
    s.varSer0password = s.varSer1password = "pw";
    s.varSer1type = "GETS";
    s.varSer1tblToday = "getstoday";
    s.varSer1ctcl = "7001";
    NoView view;
    kav::SQLTradeLoad load(imp, view);
    load.SQLTradeLoad_Click(1);
    // The first load must book all 20,000 fills, or the reruns would measure something else.
    if (kav::bench::bookedTrades(ctx) != kFills) {
        state.SkipWithError("the first load did not book every fill");
        return;
    }
    for (auto _ : state) {
        load.SQLTradeLoad_Click(1);
        benchmark::DoNotOptimize(load.booked());
    }
    // booked() after the loop reflects the last rerun only, which must book nothing.
    if (load.booked() != 0)
        state.SkipWithError("the rerun booked trades");
    state.counters["fills"] = kFills;
}
BENCHMARK(BM_SqlTradeLoadRerun)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
