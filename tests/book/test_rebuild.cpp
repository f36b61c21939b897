/*
 * These tests check that rebuilding positions from trade history with RecalcAvgQty gives exactly
 * what BookingEngine booked trade by trade. They also cover duplicate trades found and removed
 * during a rebuild, the exchange filter, the day-wise limit, missing strike rows and sheets, and
 * the hook into the working-table fill. The helpers read positions from TempSheetList (future,
 * equity) and TempSheets (options) as text, zero those positions, and write raw rows into
 * TempTrack without going through the engine. The usual order in a test is: book or insert trades,
 * snapshot the positions, reset, rebuild, compare. ValuationFixture records every message box in
 * ui().shown.
 */
#include "core/rounding.h"
#include "store/workingtables.h"
#include "support/valuationfixture.h"

#include <QSqlQuery>

#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::ValuationFixture;

namespace {

// Every sheet here uses this expiry. That is why sheet ids in the expected texts end in
// "|29-Dec-2026".
const QDate kExpiry(2026, 12, 29);

// Every position column of a sheet, as text, for comparing whole sheets.
QStringList positions(ValuationFixture &f, const QString &sheet)
{
    QStringList out;
    QSqlQuery q(f.ctx().db.sql());
    q.prepare("SELECT Future, Traded, Equity, ETraded FROM TempSheetList WHERE Sheet = ?");
    q.addBindValue(sheet);
    EXPECT_TRUE(q.exec() && q.next());
    out << QStringLiteral("FUT %1 @ %2").arg(q.value(0).toInt()).arg(q.value(1).toDouble(), 0, 'f', 4)
        << QStringLiteral("EQ %1 @ %2").arg(q.value(2).toInt()).arg(q.value(3).toDouble(), 0, 'f', 4);
    q.prepare("SELECT C_P, Strike, Units, Traded FROM TempSheets WHERE Sheet = ? AND C_P IN ('CE', 'PE') "
              "ORDER BY C_P, Strike");
    q.addBindValue(sheet);
    EXPECT_TRUE(q.exec());
    while (q.next())
        out << QStringLiteral("%1 %2: %3 @ %4")
                   .arg(q.value(0).toString())
                   .arg(q.value(1).toDouble())
                   .arg(q.value(2).toInt())
                   .arg(q.value(3).toDouble(), 0, 'f', 4);
    return out;
}

// What the sheet window does before it rebuilds: positions back to 0.
void resetPositions(ValuationFixture &f, const QString &sheet)
{
    QSqlQuery q(f.ctx().db.sql());
    q.prepare("UPDATE TempSheetList SET Future = 0, Traded = 0, Equity = 0, ETraded = 0 WHERE Sheet = ?");
    q.addBindValue(sheet);
    ASSERT_TRUE(q.exec());
    q.prepare("UPDATE TempSheets SET Units = 0, Traded = 0 WHERE Sheet = ?");
    q.addBindValue(sheet);
    ASSERT_TRUE(q.exec());
}

// Rows go straight into TempTrack, which lets a test plant duplicate trades the engine would not
// book. dated is dd/MM/yyyy, and Timed and DatedSort are derived from it: "14/12/2026" gives
// "2026-12-14 10:00:00" and 20261214. The bind values follow the column list in order.
void insertTrade(ValuationFixture &f, const QString &sheet, const QString &fo, double strike, int units, double price,
                 double tradeNo, const QString &tradeNum, const QString &dated, const QString &exchange = "NFO")
{
    QSqlQuery q(f.ctx().db.sql());
    q.prepare("INSERT INTO TempTrack (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, Timed, DatedSort, "
              "Units_CF, Sheet, Exchange) VALUES (?,?,?,?,?,?,?,?,?,0,?,?)");
    const QDate d = QDate::fromString(dated, "dd/MM/yyyy");
    for (const QVariant &v : QVariantList{dated, fo, strike, units, price, tradeNo, tradeNum,
                                          d.toString("yyyy-MM-dd") + " 10:00:00", d.toString("yyyyMMdd").toInt(),
                                          sheet, exchange})
        q.addBindValue(v);
    ASSERT_TRUE(q.exec());
}

class Rebuild : public ::testing::Test {
protected:
    // A failure shows RecalcAvgQty's error text, and ok is returned so the caller can ASSERT on
    // it.
    bool recalc(const QString &sheet, const QString &exchange)
    {
        QString error;
        const bool ok = f.rebuild().RecalcAvgQty(sheet, exchange, &error);
        EXPECT_TRUE(ok) << error.toStdString();
        return ok;
    }

    ValuationFixture f;
};

} // namespace

TEST(WeightedAvgPrice, IsTheBookingRuleForTwoLegs)
{
    struct Case {
        long long q1;
        double p1;
        long long q2;
        double p2;
        long long factor;
        double expected;
    };
    // Worked examples: 10 @ 100 then -15 @ 110 leaves -5 units at a cost of 1000 - 1650 = -650,
    // and -650 / -5 = 130. 4 @ 25 then -4 @ 30 goes flat with 20 realised, and 20 / 2 = 10.
    const Case cases[] = {
        {10, 100, 5, 130, 1, 110},   // average of two longs
        {10, 100, -10, 110, 1, 100}, // flat: the realised gain
        {0, 100, 5, 120, 1, 100},    // a realised 100 folded into the next buy
        {10, 100, -15, 110, 1, 130}, // crossing zero
        {0, 500, 0, 0, 50, 500},     // nothing traded: the realised amount back, by the factor
        {4, 25, -4, 30, 2, 10},      // flat, divided by the factor
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(WeightedAvgPrice(c.q1, c.p1, c.q2, c.p2, c.factor), c.expected)
            << c.q1 << " @ " << c.p1 << " + " << c.q2 << " @ " << c.p2 << " factor " << c.factor;
}

TEST_F(Rebuild, RebuildFromHistoryEqualsWhatTheEngineBooked)
{
    const QString nifty = f.addSheet("NIFTY", kExpiry);
    const QString infy = f.addSheet("INFY", kExpiry);
    BookingEngine &e = f.engine();
    const QString t = "14/12/2026 10:00:00";
    int n = 0;
    auto no = [&] { return QString::number(++n); };
    // Futures round trips, a short crossing zero, options opened, closed and reopened, equity.
    ASSERT_TRUE(e.ModifyFuture(nifty, 50, 24000, n + 1, no(), t, true, false, "NFO"));
    ASSERT_TRUE(e.ModifyFuture(nifty, -50, 24100, n + 1, no(), t, true, false, "NFO"));
    ASSERT_TRUE(e.ModifyFuture(nifty, 25, 24200, n + 1, no(), t, true, false, "NFO"));
    ASSERT_TRUE(e.ModifyFuture(nifty, -75, 24150, n + 1, no(), t, true, false, "NFO"));
    ASSERT_TRUE(e.ModifyOption(nifty, 24000, "CE", -100, 150, n + 1, no(), t, true, false, "NFO"));
    ASSERT_TRUE(e.ModifyOption(nifty, 24000, "CE", 100, 120, n + 1, no(), t, true, false, "NFO"));
    ASSERT_TRUE(e.ModifyOption(nifty, 23500, "PE", 50, 80, n + 1, no(), t, true, false, "NFO"));
    ASSERT_TRUE(e.ModifyOption(nifty, 23500, "PE", 150, 60, n + 1, no(), t, true, false, "NFO"));
    ASSERT_TRUE(e.ModifyOption(infy, 1500, "CE", 400, 25.5, n + 1, no(), t, true, false, "NFO"));
    ASSERT_TRUE(e.ModifyEquity(infy, 100, 1480, n + 1, no(), t, true, false, "NSE"));
    ASSERT_TRUE(e.ModifyEquity(infy, -40, 1500, n + 1, no(), t, true, false, "NSE"));
    ASSERT_TRUE(e.ModifyFuture(infy, 0, 1500, n + 1, no(), t, true, false, "NFO")); // a zero trade

    const QStringList bookedNifty = positions(f, nifty), bookedInfy = positions(f, infy);
    // Worked: 50 @ 24000 then -50 @ 24100 realises 5000. 25 @ 24200 then costs 605000 - 5000 =
    // 600000. -75 @ 24150 leaves -50 units at 600000 - 1811250 = -1211250, and -1211250 / -50 =
    // 24225.
    EXPECT_EQ(bookedNifty[0], "FUT -50 @ 24225.0000");
    // Both sheets are zeroed, but only NIFTY is rebuilt here. INFY stays at zero until the
    // all-sheets rebuild below restores it.
    resetPositions(f, nifty);
    resetPositions(f, infy);
    ASSERT_TRUE(recalc(nifty, ""));
    EXPECT_EQ(positions(f, nifty), bookedNifty);

    resetPositions(f, nifty);
    ASSERT_TRUE(recalc("(all)", "ALL"));
    EXPECT_EQ(positions(f, nifty), bookedNifty);
    EXPECT_EQ(positions(f, infy), bookedInfy);
    // The open future also stands on the future row.
    EXPECT_EQ(f.count("SELECT Units FROM TempSheets WHERE Sheet = ? AND C_P = 'F'", {nifty}), -50);
    EXPECT_TRUE(f.ui().status(2).startsWith("Avg/Qty Re-Calculation Complete : Time Taken : 0 H : 0 M : 0 S"))
        << f.ui().status(2).toStdString();
    // Neither the zero-quantity trade nor the rebuilds should raise a message box.
    EXPECT_TRUE(f.ui().shown.isEmpty());
}

TEST_F(Rebuild, DuplicatedExchangeTradeKeepsOneCopy)
{
    const QString sheet = f.addSheet("INFY", kExpiry);
    // Three copies of exchange trade 5001/77 should collapse to one.
    insertTrade(f, sheet, "FUT", 0, 10, 100, 5001, "77", "14/12/2026");
    insertTrade(f, sheet, "FUT", 0, 10, 100, 5001, "77", "14/12/2026");
    insertTrade(f, sheet, "FUT", 0, 10, 100, 5001, "77", "14/12/2026");
    insertTrade(f, sheet, "FUT", 0, 5, 110, 5002, "78", "14/12/2026");
    // Corporate actions and trades without an exchange number are never duplicates.
    insertTrade(f, sheet, "FUT", 0, 1, 90, 0, "-1", "14/12/2026");
    insertTrade(f, sheet, "FUT", 0, 1, 90, 0, "-1", "14/12/2026");
    ASSERT_TRUE(recalc(sheet, ""));

    ASSERT_EQ(f.ui().shown.size(), 1);
    EXPECT_EQ(f.ui().shown[0].title, "Duplicate Trades");
    EXPECT_EQ(f.ui().shown[0].text, "Date-TradeNo-TradeNum-Sheet / Count / Total\r\n20261214!5001!77!INFY|29-Dec-2026 / 3 / 1");
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = 5001"), 1);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = 0"), 2);
    // What remains is 10 @ 100, 5 @ 110 and the two 1 @ 90 rows: 1730 / 17.
    EXPECT_EQ(positions(f, sheet)[0], QStringLiteral("FUT 17 @ %1").arg((1000 + 550 + 180) / 17.0, 0, 'f', 4));
    const QString log = QString::fromLatin1(kav::test::readBytes(f.ctx().log.fileName()));
    EXPECT_TRUE(log.contains("Duplicate Trades : 20261214!5001!77!INFY|29-Dec-2026 : 2 extra copies deleted, one kept"))
        << log.toStdString();
}

// Opening a sheet reads that sheet's trades only: another sheet's duplicate waits for that
// sheet's own rebuild (or one of every sheet), and is then removed as any other.
TEST_F(Rebuild, OneSheetsRebuildLooksForDuplicatesAmongItsOwnTradesOnly)
{
    // Only the TCS sheet carries a duplicate.
    const QString infy = f.addSheet("INFY", kExpiry);
    const QString tcs = f.addSheet("TCS", kExpiry);
    insertTrade(f, infy, "FUT", 0, 10, 100, 5001, "77", "14/12/2026");
    for (int copy = 0; copy < 2; ++copy)
        insertTrade(f, tcs, "FUT", 0, 5, 300, 6001, "88", "14/12/2026");
    // The INFY rebuild must neither report nor remove the TCS copies.
    ASSERT_TRUE(recalc(infy, ""));
    EXPECT_TRUE(f.ui().shown.isEmpty()) << f.ui().texts().join(" / ").toStdString();
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = 6001"), 2);

    for (const QString &rebuilt : {tcs, QStringLiteral("ALL")}) {
        SCOPED_TRACE(rebuilt.toStdString());
        // One more copy each time round. A TCS-only rebuild finds 3 copies; by the time "ALL"
        // runs, the TCS rebuild has left one, so "ALL" finds 2.
        insertTrade(f, tcs, "FUT", 0, 5, 300, 6001, "88", "14/12/2026");
        f.ui().shown.clear();
        ASSERT_TRUE(recalc(rebuilt, ""));
        ASSERT_EQ(f.ui().shown.size(), 1);
        EXPECT_TRUE(f.ui().shown[0].text.endsWith("20261214!6001!88!TCS|29-Dec-2026 / " + QString::number(rebuilt == tcs ? 3 : 2) + " / 1"))
            << f.ui().shown[0].text.toStdString();
        EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = 6001"), 1);
        EXPECT_EQ(positions(f, tcs)[0], "FUT 5 @ 300.0000");
    }
}

// The box only tells: it comes once the rebuild's write has ended, with the copies gone, also
// when the rebuild runs inside a caller's write.
TEST_F(Rebuild, TheDuplicateBoxComesAfterTheWrite)
{
    const QString sheet = f.addSheet("INFY", kExpiry);
    for (const bool insideWrite : {false, true}) {
        SCOPED_TRACE(insideWrite);
        f.ui().shown.clear();
        insertTrade(f, sheet, "FUT", 0, 10, 100, 5001, "77", "14/12/2026");
        insertTrade(f, sheet, "FUT", 0, 10, 100, 5001, "77", "14/12/2026");
        bool writeOpen = true;
        int copiesAtBox = 0;
        // The callback runs while the box is up. It records whether either database still has a
        // write open and how many copies are left.
        f.ui().whileShown = [&](const QString &) {
            writeOpen = f.ctx().db.inTransaction() || f.ctx().dbSEC.inTransaction();
            copiesAtBox = f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = 5001");
        };
        {
            std::optional<Transaction> outer;
            if (insideWrite)
                outer.emplace(f.ctx().db);
            ASSERT_TRUE(recalc(sheet, ""));
            if (outer) {
                // Inside the caller's transaction the box is held back until the commit.
                EXPECT_TRUE(f.ui().shown.isEmpty()) << "not before the caller's write ends";
                ASSERT_TRUE(outer->commit());
            }
        }
        f.ui().whileShown = nullptr;
        ASSERT_EQ(f.ui().shown.size(), 1);
        EXPECT_EQ(f.ui().shown[0].title, "Duplicate Trades");
        EXPECT_FALSE(writeOpen);
        EXPECT_EQ(copiesAtBox, 1);
        // The table is cleared so the second pass starts from exactly two copies.
        ASSERT_TRUE(f.ctx().db.exec("DELETE FROM TempTrack"));
    }
}

// A BSE trade's order number is text; loaded twice, it is a duplicate like any other. A booking
// code with an exchange number ("0") is never one.
TEST_F(Rebuild, DuplicatedBseTradeWithATextOrderNumberKeepsOneCopy)
{
    const QString sheet = f.addSheet("INFY", kExpiry);
    insertTrade(f, sheet, "FUT", 0, 10, 100, 9001, "A17", "14/12/2026", "BFO");
    // Same date, number and text as the first row, so this is a duplicate; A18 below is a
    // different order.
    insertTrade(f, sheet, "FUT", 0, 10, 100, 9001, "A17", "14/12/2026", "BFO");
    insertTrade(f, sheet, "FUT", 0, 10, 100, 9001, "A18", "14/12/2026", "BFO"); // another order
    insertTrade(f, sheet, "FUT", 0, 1, 90, 9002, "0", "14/12/2026", "BFO");
    insertTrade(f, sheet, "FUT", 0, 1, 90, 9002, "0", "14/12/2026", "BFO");
    ASSERT_TRUE(recalc(sheet, ""));

    ASSERT_EQ(f.ui().shown.size(), 1) << f.ui().texts().join(" / ").toStdString();
    EXPECT_EQ(f.ui().shown[0].text,
              "Date-TradeNo-TradeNum-Sheet / Count / Total\r\n20261214!9001!A17!INFY|29-Dec-2026 / 2 / 1");
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNum = 'A17'"), 1);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNum = 'A18'"), 1);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = 9002"), 2);
    // 10 + 10 + 1 + 1 = 22 units at a cost of 1000 + 1000 + 180.
    EXPECT_EQ(positions(f, sheet)[0], QStringLiteral("FUT 22 @ %1").arg((1000 + 1000 + 180) / 22.0, 0, 'f', 4));
}

TEST_F(Rebuild, DuplicateKeyThatCannotBeReadIsOnlyShown)
{
    // A sheet id with "!" splits into more than four parts: shown, nothing deleted.
    const QString sheet = "A!B|29-Dec-2026";
    // No addSheet is called, so the only sheet id is the one with "!".
    insertTrade(f, sheet, "FUT", 0, 10, 100, 5001, "77", "14/12/2026");
    insertTrade(f, sheet, "FUT", 0, 10, 100, 5001, "77", "14/12/2026");
    ASSERT_TRUE(recalc(sheet, ""));
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 2);
    ASSERT_GE(f.ui().shown.size(), 1);
    EXPECT_EQ(f.ui().shown[0].title, "Duplicate Trades");
}

TEST_F(Rebuild, DayWiseLimitAppliesToOneSheetOnly)
{
    // With the day-wise setting on and a date in the box, a one-sheet rebuild counts trades up to
    // that date only. The 21st is after it.
    f.ctx().settings.intDayWisePosition = 1;
    f.view.today = QDate(2026, 12, 20);
    const QString sheet = f.addSheet("INFY", kExpiry);
    insertTrade(f, sheet, "FUT", 0, 10, 100, 1, "1", "20/12/2026");
    insertTrade(f, sheet, "FUT", 0, 5, 130, 2, "2", "21/12/2026");
    ASSERT_TRUE(recalc(sheet, "(ALL)"));
    EXPECT_EQ(positions(f, sheet)[0], "FUT 10 @ 100.0000");
    // A rebuild of all sheets ignores the limit: (1000 + 650) / 15 = 110.
    ASSERT_TRUE(recalc("ALL", ""));
    EXPECT_EQ(positions(f, sheet)[0], "FUT 15 @ 110.0000");

    // Without a date in the box there is no limit.
    f.view.today = QDate();
    resetPositions(f, sheet);
    ASSERT_TRUE(recalc(sheet, ""));
    EXPECT_EQ(positions(f, sheet)[0], "FUT 15 @ 110.0000");
}

TEST_F(Rebuild, ExchangeFilterNamesASegmentOnOneSheet)
{
    struct Case {
        QString filter;
        int units;
    };
    // Each exchange's trade has 1 << i units, so the sum shows which were counted. "NSE" takes
    // NSE, NCM, NFO and NCD: 1 + 2 + 4 + 8. An empty filter or "all" takes all seven, 127.
    const Case cases[] = {{"NSE", 1 + 2 + 4 + 8}, {"NFO", 4}, {"BSE", 16 + 32}, {"MCX", 64}, {"", 127}, {"all", 127}};
    for (const Case &c : cases) {
        // Each case gets a new fixture so that the equity total starts from nothing.
        ValuationFixture g;
        const QString sheet = g.addSheet("INFY", kExpiry);
        const char *codes[] = {"NSE", "NCM", "NFO", "NCD", "BSE", "BFO", "MCX"};
        for (int i = 0; i < 7; ++i)
            insertTrade(g, sheet, "EQ", 0, 1 << i, 100, i + 1, QString::number(i + 1), "14/12/2026", codes[i]);
        QString error;
        ASSERT_TRUE(g.rebuild().RecalcAvgQty(sheet, c.filter, &error)) << error.toStdString();
        EXPECT_EQ(g.count("SELECT Equity FROM TempSheetList WHERE Sheet = ?", {sheet}), c.units) << "filter " << c.filter.toStdString();
    }
}

// Neither strike has a row on the sheet before the rebuild.
TEST_F(Rebuild, MissingStrikeRowIsAddedAndLogged)
{
    const QString sheet = f.addSheet("INFY", kExpiry);
    insertTrade(f, sheet, "CE", 1500, 100, 20, 1, "1", "14/12/2026");
    insertTrade(f, sheet, "PE", 1400, 50, 10, 2, "2", "14/12/2026");
    insertTrade(f, sheet, "PE", 1400, -50, 14, 3, "3", "14/12/2026");
    ASSERT_TRUE(recalc(sheet, ""));
    const QVariantMap call = f.strike(sheet, 1500, "CE");
    EXPECT_EQ(call["Units"].toInt(), 100);
    EXPECT_EQ(call["Traded"].toDouble(), 20);
    EXPECT_EQ(call["IV"].toDouble(), 0);
    const QVariantMap put = f.strike(sheet, 1400, "PE");
    EXPECT_EQ(put["Units"].toInt(), 0);
    // The put is flat, so Traded holds minus its cost: 50 × 10 - 50 × 14 = -200, stored as 200.
    EXPECT_EQ(put["Traded"].toDouble(), 200);
    const QString log = QString::fromLatin1(kav::test::readBytes(f.ctx().log.fileName()));
    EXPECT_TRUE(log.contains(" : Kaviron : Recalc Avg/Qty Strike Add Unrealised : 1500 CE " + sheet)) << log.toStdString();
    EXPECT_TRUE(log.contains(" : Kaviron : Recalc Avg/Qty Strike Add Realised : 1400 PE " + sheet)) << log.toStdString();
}

TEST_F(Rebuild, FutureOfAMissingSheetIsShown)
{
    // The sheet named on these trades is never added to the sheet list.
    insertTrade(f, "GONE|29-Dec-2026", "FUT", 0, 10, 100, 1, "1", "14/12/2026");
    insertTrade(f, "GONE|29-Dec-2026", "EQ", 0, 10, 100, 2, "2", "14/12/2026");
    ASSERT_TRUE(recalc("ALL", "ALL"));
    ASSERT_EQ(f.ui().shown.size(), 2);
    EXPECT_EQ(f.ui().shown[0].title, "StartUp2");
    EXPECT_EQ(f.ui().shown[0].text, "[Sheet] = 'GONE|29-Dec-2026' and [C_P] = 'EQ'");
    // One box per kind, the equity first. The future trade appears under C_P 'FO'.
    EXPECT_EQ(f.ui().shown[1].text, "[Sheet] = 'GONE|29-Dec-2026' and [C_P] = 'FO'");
}

TEST_F(Rebuild, PlugsIntoTheWorkingTableFill)
{
    const QString sheet = f.addSheet("INFY", kExpiry);
    QString error;
    ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
    insertTrade(f, sheet, "FUT", 0, 10, 100, 1, "1", "14/12/2026");
    // Saved first so that the fill brings the trade back into the working tables.
    ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
    FillOptions options;
    options.boolRecalcAvgQty = true;
    options.RecalcAvgQty = [&](const QString &s, const QString &x) { f.rebuild().RecalcAvgQty(s, x); };
    // Yes is queued as the answer to the question the fill asks.
    f.ui().answer(MsgAnswer::Yes);
    ASSERT_TRUE(FillWorkingTables(f.ctx(), options, &error)) << error.toStdString();
    EXPECT_EQ(positions(f, sheet)[0], "FUT 10 @ 100.0000");
}

// The booking keeps the average the history gives, however many trades reached it and whatever
// happened between them: the figures a sheet shows do not move when it is opened (which rebuilds
// its positions from the history). Each case books its trades on one strike, the future and the
// equity; after every trade each position holds the sum of units x price of its trades divided by
// its units, to four places (or minus that sum once flat), and a rebuild at the end changes nothing.
TEST_F(Rebuild, TheBookingStoresTheAverageTheHistoryGivesAfterEveryTrade)
{
    struct Trade {
        int qty;
        double price;
    };
    // A day of many trades on one strike: longs and shorts of many sizes at prices in paise.
    std::vector<Trade> day;
    // A fixed seed with a linear congruential step gives the same day of trades on every run.
    unsigned seed = 77;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xffff;
    };
    for (int i = 0; i < 150; ++i)
        day.push_back({int(next() % 40 + 1) * 25 * (next() % 3 == 0 ? -1 : 1), 90 + (next() % 2000) * 0.01});
    const std::vector<Trade> four = {{30000, 100}, {75, 100.05}, {75, 100.05}, {75, 100.05}};
    // What runs between two bookings: nothing, a write elsewhere (the booking reads its rows
    // again), a new engine (a new run reading the saved history), or the sheet opened.
    enum class Between { Nothing, OtherWrite, NewEngine, SheetOpened };
    struct Case {
        const char *name;
        const std::vector<Trade> &trades;
        Between between;
    };
    const Case cases[] = {
        {"30,000 at 100 then 3 x 75 at 100.05", four, Between::Nothing},
        {"the same, the rows read again", four, Between::OtherWrite},
        {"the same, a new run", four, Between::NewEngine},
        {"the same, the sheet opened", four, Between::SheetOpened},
        {"a day of many trades", day, Between::Nothing},
        {"a day of many trades, the rows read again", day, Between::OtherWrite},
        {"a day of many trades, new runs", day, Between::NewEngine},
        {"a day of many trades, the sheet opened", day, Between::SheetOpened},
    };
    // The expected stored figure is the cost divided by units, or minus the cost once flat,
    // rounded half-even to 4 places. The comparisons against it are exact.
    auto stored = [](long long units, double cost) {
        return roundHalfEven(units != 0 ? cost / double(units) : -cost, 4);
    };
    int sheetNo = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString sheet = f.addSheet(QStringLiteral("SYM%1").arg(++sheetNo), kExpiry);
        std::unique_ptr<BookingEngine> fresh;
        auto engine = [&]() -> BookingEngine & { return fresh ? *fresh : f.engine(); };
        long long units = 0;
        double cost = 0, futureCost = 0;
        int n = 0;
        for (const Trade &t : c.trades) {
            ++n;
            // Each leg its own exchange trade: the rebuild keeps one copy of a trade number.
            auto no = [n](int leg) { return qint64(n) * 3 + leg; };
            auto text = [&](int leg) { return QString::number(no(leg)); };
            const QString time = "14/12/2026 10:00:00";
            ASSERT_TRUE(engine().ModifyOption(sheet, 1500, "CE", t.qty, t.price, no(0), text(0), time, true, false, "NFO"));
            ASSERT_TRUE(engine().ModifyFuture(sheet, t.qty, t.price * 10, no(1), text(1), time, true, false, "NFO"));
            ASSERT_TRUE(engine().ModifyEquity(sheet, t.qty, t.price * 10, no(2), text(2), time, true, false, "NSE"));
            units += t.qty;
            cost += t.qty * t.price;
            // The future and equity legs share quantity and price, so one cost checks both Traded
            // and ETraded.
            futureCost += t.qty * (t.price * 10);
            const QString call = "SELECT %1 FROM TempSheets WHERE Sheet = ? AND Strike = 1500 AND C_P = 'CE'";
            ASSERT_EQ(f.count(call.arg("Units"), {sheet}), units) << "after trade " << n;
            ASSERT_EQ(f.value(call.arg("Traded"), {sheet}).toDouble(), stored(units, cost)) << "after trade " << n;
            for (const char *column : {"Traded", "ETraded"})
                ASSERT_EQ(f.value(QStringLiteral("SELECT %1 FROM TempSheetList WHERE Sheet = ?").arg(column), {sheet})
                              .toDouble(),
                          stored(units, futureCost))
                    << column << " after trade " << n;
            switch (c.between) {
            case Between::Nothing:
                break;
            case Between::OtherWrite:
                ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET Market = Market + 1"));
                break;
            case Between::NewEngine:
                // Every booking after this point goes through the new engine, which has to read
                // its positions from the saved history.
                fresh = std::make_unique<BookingEngine>(f.ctx(), f.sheets(), f.charges());
                break;
            case Between::SheetOpened:
                resetPositions(f, sheet);
                ASSERT_TRUE(recalc(sheet, ""));
                break;
            }
        }
        // 30000 @ 100 plus 225 @ 100.05 gives 3022511.25 over 30225 units, which is 100.000372,
        // stored as 100.0004.
        if (&c.trades == &four) {
            EXPECT_EQ(f.value("SELECT Traded FROM TempSheets WHERE Sheet = ? AND Strike = 1500 AND C_P = 'CE'", {sheet})
                          .toDouble(),
                      100.0004);
        }
        // After the last trade, a rebuild of the sheet must leave every position exactly as it was
        // booked.
        const QStringList booked = positions(f, sheet);
        resetPositions(f, sheet);
        ASSERT_TRUE(recalc(sheet, ""));
        EXPECT_EQ(positions(f, sheet), booked);
    }
}
