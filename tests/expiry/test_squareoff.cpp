/*
 * Tests the square-off engine, which rolls a later sheet's open positions to a close-out rate and
 * moves the resulting gain, flat rows' realised amounts and charges into the expiring sheet. Each
 * test builds a pair of sheets through Pair, then seeds them with sheet rows, strike rows,
 * TempTrack history or a settlement file. It calls one `SqareOffSheet*` variant and checks both
 * sheets, the rows booked into TempTrack and the messages shown. The variants take their rate from
 * the settlement file, a trade average, the latest trade, manual rates, or they move only charges.
 * Positions without a rate are left alone and reported, and a failed booking rolls everything
 * back.
 */
#include "expiry/squareoff.h"
#include "support/dbhelpers.h"
#include "support/valuationfixture.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::ValuationFixture;

namespace {

// The expiring date matches `in.expiry` and the settlement file's name; the later date matches the
// EXPIRY_DT that the settlement lines carry for the later sheet's contracts.
const QDate kExpiring(2026, 12, 31);
const QDate kLater(2027, 1, 28);

// A classic F&O bhavcopy line: instrument, symbol, expiry, strike, option type, settlement price.
QString bhavLine(const QString &instrument, const QString &symbol, const QString &expiry, const QString &strike,
                 const QString &type, const QString &settle)
{
    // Fills all 15 header columns. Only the settlement price, the tenth field, varies; the other
    // prices are 1, the counts are 0 and the timestamp is empty.
    return QStringList{instrument, symbol, expiry, strike, type, "1", "1", "1", "1", settle, "0", "0", "0", "0", ""}
        .join(',');
}

// Builds the expiring and later sheets, the engine and its inputs. It is used as the fixture's
// base and also on its own where a loop needs a fresh setup for each case.
struct Pair {
    // The engine is built from `f` in the initialiser list. This works only because `f` is
    // declared before `engine`, and members are initialised in declaration order.
    Pair() : engine(f.ctx(), f.engine(), f.revaluation())
    {
        // `to` is the expiring sheet that receives gains and charges; `from` is the later sheet
        // whose positions are rolled.
        to = f.valuedSheet("NIFTY", kExpiring, 100, 17);
        from = f.valuedSheet("NIFTY", kLater, 100, 45);
        in.expiry = kExpiring;
        // Only the path is set here. Until writeBhavcopy runs, the file does not exist, which is
        // the case the missing-file test relies on.
        in.BhavCopy = f.file("Outputs/fo31DEC2026bhav.csv");
    }

    void writeBhavcopy(const QStringList &lines)
    {
        // The Outputs folder may not exist yet, and QFile::open does not create directories.
        QDir().mkpath(f.file("Outputs"));
        QFile out(in.BhavCopy);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Writes a header plus the given lines with CRLF endings, including after the last line,
        // encoded as Latin-1.
        out.write(("INSTRUMENT,SYMBOL,EXPIRY_DT,STRIKE_PR,OPTION_TYP,OPEN,HIGH,LOW,CLOSE,SETTLE_PR,CONTRACTS,"
                   "VAL_INLAKH,OPEN_INT,CHG_IN_OI,TIMESTAMP\r\n"
                   + lines.join("\r\n") + "\r\n")
                      .toLatin1());
    }

    // Inserts one history row directly with a fixed date. datedSort is a yyyymmdd integer that
    // orders days. A nonzero tradeNo marks an exchange trade; 0 with "0" marks a booking.
    void track(const QString &sheet, const QString &fo, double strike, int units, double price, double tradeNo,
               const QString &tradeNum, int datedSort)
    {
        QSqlQuery q = f.ctx().db.query();
        q.prepare("INSERT INTO TempTrack (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, DatedSort, Sheet) "
                  "VALUES ('01/12/2026', ?, ?, ?, ?, ?, ?, ?, ?)");
        // Bind order follows the placeholders: F_O, Strike, Units, Traded, TradeNo, TradeNum,
        // DatedSort, Sheet.
        for (const QVariant &v : {QVariant(fo), QVariant(strike), QVariant(units), QVariant(price), QVariant(tradeNo),
                                  QVariant(tradeNum), QVariant(datedSort), QVariant(sheet)})
            q.addBindValue(v);
        ASSERT_TRUE(q.exec());
    }

    // Counts booking rows, those with TradeNo 0 and TradeNum '0'. The default filter "1" is always
    // true, so it counts every booking.
    int historyRows(const QString &where = "1")
    {
        return f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = 0 AND TradeNum = '0' AND " + where);
    }

    ValuationFixture f;
    SquareOff engine;
    SquareOffInputs in;
    QString to, from;
};

// Lets TEST_F bodies use `f`, `engine` and `in` directly, with a fresh Pair for each test.
class SquareOffTest : public ::testing::Test, public Pair {};

TEST_F(SquareOffTest, AnOpenFutureRollsAtTheSettlementPriceAndItsGainGoesToTheExpiringSheet)
{
    writeBhavcopy({bhavLine("FUTIDX", "NIFTY", "28-Jan-2027", "0", "XX", "110")});
    f.setSheet(from, {{"Future", 50}, {"Traded", 100}});

    ASSERT_TRUE(engine.SqareOffSheet(to, from, in));

    const QVariantMap later = f.sheetRow(from), expiring = f.sheetRow(to);
    EXPECT_EQ(later.value("Future").toInt(), 50);
    EXPECT_DOUBLE_EQ(later.value("Traded").toDouble(), 110);
    EXPECT_EQ(expiring.value("Future").toInt(), 0);
    EXPECT_EQ(expiring.value("FutR").toInt(), 500);
    // Four bookings for the future, and four rows in all, so nothing else was written to
    // TempTrack.
    EXPECT_EQ(historyRows("F_O = 'FUT'"), 4);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 4);
    // A successful roll shows no message box.
    EXPECT_TRUE(f.ui().shown.isEmpty());
}

// Opening the later sheet rebuilds its positions from the history, which also puts the future's
// and the equity's units on its "F" and "E" rows: only the call and put rows are options.
TEST_F(SquareOffTest, ARebuiltLaterSheetRollsItsFutureAndOptionsAndKeepsItsEquity)
{
    writeBhavcopy({bhavLine("FUTIDX", "NIFTY", "28-Jan-2027", "0", "XX", "110"),
                   bhavLine("OPTIDX", "NIFTY", "28-Jan-2027", "5000", "CE", "62")});
    // Nonzero trade numbers make these exchange trades. The two put rows cancel to a flat position
    // with a realised amount.
    track(from, "FUT", 0, 50, 100, 11, "5", 20261201);
    track(from, "EQ", 0, 20, 300, 12, "6", 20261201);
    track(from, "CE", 5000, 10, 50, 13, "7", 20261202);
    track(from, "PE", 5100, 5, 40, 14, "8", 20261202);
    track(from, "PE", 5100, -5, 46, 15, "9", 20261203);
    // Rebuilds the later sheet from this history, which also fills its "F" and "E" strike rows.
    ASSERT_TRUE(f.rebuild().RecalcAvgQty(from, "(ALL)"));
    ASSERT_EQ(f.strike(from, 0, "F").value("Units").toInt(), 50);
    ASSERT_EQ(f.strike(from, 0, "E").value("Units").toInt(), 20);
    f.setSheet(from, {{"ExpEquity", 7}});

    ASSERT_TRUE(engine.SqareOffSheet(to, from, in));

    EXPECT_TRUE(f.ui().shown.isEmpty()) << f.ui().texts().join(" / ").toStdString();
    // Future: 50 taken out at 100 and put back at 110; (110 - 100) x 50 = 500 to the expiring sheet.
    const QVariantMap later = f.sheetRow(from), expiring = f.sheetRow(to);
    EXPECT_EQ(later.value("Future").toInt(), 50);
    EXPECT_DOUBLE_EQ(later.value("Traded").toDouble(), 110);
    EXPECT_DOUBLE_EQ(expiring.value("FutR").toDouble(), 500);
    // Call: 10 at 50 rolled at 62, (62 - 50) x 10 = 120. Flat put: its realised 5 x (46 - 40) = 30 moves.
    EXPECT_EQ(f.strike(from, 5000, "CE").value("Units").toInt(), 10);
    EXPECT_DOUBLE_EQ(f.strike(from, 5000, "CE").value("Traded").toDouble(), 62);
    EXPECT_DOUBLE_EQ(f.strike(to, 5000, "CE").value("Traded").toDouble(), 120);
    // The flat put keeps nothing in the later sheet: 5 × (46 − 40) = 30 goes to the expiring
    // sheet.
    EXPECT_DOUBLE_EQ(f.strike(from, 5100, "PE").value("Traded").toDouble(), 0);
    EXPECT_DOUBLE_EQ(f.strike(to, 5100, "PE").value("Traded").toDouble(), 30);
    // The equity stays where it is; its charges move with the others.
    EXPECT_EQ(later.value("Equity").toInt(), 20);
    EXPECT_DOUBLE_EQ(later.value("ETraded").toDouble(), 300);
    EXPECT_DOUBLE_EQ(expiring.value("ExpEquity").toDouble(), 7);
    EXPECT_EQ(historyRows("F_O = 'FUT'"), 4);
    EXPECT_EQ(historyRows("F_O = 'CE'"), 4);
    EXPECT_EQ(historyRows("F_O = 'PE'"), 4);
    // 12 = 4 each for FUT, CE and PE; the equity gets no booking.
    EXPECT_EQ(historyRows(), 12);
}

// A flat row's realised amount moves to the same row of the expiring sheet, created when missing.
TEST_F(SquareOffTest, AFlatCallsRealisedAmountMovesToTheExpiringSheet)
{
    struct Case {
        const char *name;
        std::optional<double> alreadyThere;
        double expected;
    };
    // 1200 moved onto a missing row gives 1200; onto a row already holding 300 it gives 1500.
    for (const Case &c : {Case{"row created", std::nullopt, 1200}, Case{"row holds 300", 300.0, 1500}}) {
        SCOPED_TRACE(c.name);
        // A local Pair so the first case's rows cannot change the second case's totals.
        Pair t;
        t.in.Futures = false;
        t.f.strikeRow(t.from, 5000, "CE", {{"Units", 0}, {"Traded", 1200}});
        if (c.alreadyThere)
            t.f.strikeRow(t.to, 5000, "CE", {{"Units", 0}, {"Traded", *c.alreadyThere}});

        ASSERT_TRUE(t.engine.SqareOffSheetLIFO(t.to, t.from, t.in));

        EXPECT_DOUBLE_EQ(t.f.strike(t.from, 5000, "CE").value("Traded").toDouble(), 0);
        EXPECT_DOUBLE_EQ(t.f.strike(t.to, 5000, "CE").value("Traded").toDouble(), c.expected);
        EXPECT_EQ(t.historyRows("F_O = 'CE' AND Strike = 5000"), 4);
        // Exactly one booking in the later sheet with Units −100 and Traded −12; their product is
        // the 1200 moved.
        EXPECT_EQ(t.f.count("SELECT count(*) FROM TempTrack WHERE Units = -100 AND Traded = -12 AND Sheet = ?",
                            {t.from}),
                  1);
    }
}

TEST_F(SquareOffTest, ExpenseOnlyMovesTheChargesAndBooksNothing)
{
    // The position is set so the test can show it is left untouched; only the three charge columns
    // should move.
    f.setSheet(from, {{"Future", 50}, {"Traded", 100}, {"ExpFuture", 11}, {"ExpEquity", 22}, {"ExpOptions", 33}});

    ASSERT_TRUE(engine.SqareOffSheetExpenseOnly(to, from, in));

    const QVariantMap later = f.sheetRow(from), expiring = f.sheetRow(to);
    for (const char *col : {"ExpFuture", "ExpEquity", "ExpOptions"})
        EXPECT_DOUBLE_EQ(later.value(col).toDouble(), 0) << col;
    EXPECT_DOUBLE_EQ(expiring.value("ExpFuture").toDouble(), 11);
    EXPECT_DOUBLE_EQ(expiring.value("ExpEquity").toDouble(), 22);
    EXPECT_DOUBLE_EQ(expiring.value("ExpOptions").toDouble(), 33);
    EXPECT_EQ(later.value("Future").toInt(), 50);
    // Expense-only writes no history at all.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 0);
}

TEST_F(SquareOffTest, AvgRateAveragesTheExchangeTradesOfThePositionsSide)
{
    // The position is long 35, so only buys count toward the average.
    f.setSheet(from, {{"Future", 35}, {"Traded", 100}});
    track(from, "FUT", 0, 10, 100, 11, "5", 20261201);
    track(from, "FUT", 0, 30, 110, 12, "7", 20261202);
    track(from, "FUT", 0, -5, 120, 13, "8", 20261203);
    // Average = (10 × 100 + 30 × 110) / 40 = 107.5. The sell at 120 and this TradeNo 0 row stay
    // out.
    track(from, "FUT", 0, 20, 90, 0, "0", 20261204); // carried forward: no order number

    ASSERT_TRUE(engine.SqareOffSheetAvg(to, from, in));

    EXPECT_DOUBLE_EQ(f.sheetRow(from).value("Traded").toDouble(), 107.5);
}

// BSE order numbers are text: their trades count in the average like any other exchange trade,
// while the bookings with a code ("0", a corporate action) stay out.
TEST_F(SquareOffTest, AvgRateCountsBseTradesWithTextOrderNumbers)
{
    // Books through the engine so the trade numbers go in as text, such as "A17" on BFO.
    BookingEngine &e = f.engine();
    const QString t = "01/12/2026 10:00:00";
    ASSERT_TRUE(e.ModifyFuture(from, 10, 100, 9001, "A17", t, true, true, "BFO"));
    ASSERT_TRUE(e.ModifyFuture(from, 30, 110, 9002, "5002", t, true, true, "NFO"));
    // These two bookings carry TradeNo 0 with codes "0" and "−2", so the average ignores them.
    ASSERT_TRUE(e.ModifyFuture(from, 20, 90, 0, "0", t, true, false, "NFO"));
    ASSERT_TRUE(e.ModifyFuture(from, 5, 70, 0, "-2", t, true, false, "NFO"));
    ASSERT_TRUE(e.ModifyOption(from, 5000, "CE", -40, 60, 9003, "A18", t, true, true, "BFO"));
    ASSERT_TRUE(e.ModifyOption(from, 5000, "CE", -10, 50, 9004, "5004", t, true, true, "NFO"));
    ASSERT_TRUE(e.ModifyOption(from, 5000, "CE", 5, 40, 9005, "A19", t, true, true, "BFO")); // other side
    // 10 + 30 + 20 + 5 = 65 and −40 − 10 + 5 = −45; these confirm the setup before averaging.
    ASSERT_EQ(f.sheetRow(from).value("Future").toInt(), 65);
    ASSERT_EQ(f.strike(from, 5000, "CE").value("Units").toInt(), -45);

    ASSERT_TRUE(engine.SqareOffSheetAvg(to, from, in));

    EXPECT_TRUE(f.ui().shown.isEmpty()) << f.ui().texts().join(" / ").toStdString();
    // (10 x 100 + 30 x 110) / 40 and (40 x 60 + 10 x 50) / 50.
    EXPECT_DOUBLE_EQ(f.sheetRow(from).value("Traded").toDouble(), 107.5);
    // (40 × 60 + 10 × 50) / 50 = 58; the buy of 5 at 40 is on the other side of a short position.
    EXPECT_DOUBLE_EQ(f.strike(from, 5000, "CE").value("Traded").toDouble(), 58);
}

TEST_F(SquareOffTest, LifoTakesTheLatestDaysHighestExchangeTrade)
{
    // The latest day with exchange trades is 20261211. Of its two rows, the one with TradeNo 103
    // gives 104.
    f.setSheet(from, {{"Future", 10}, {"Traded", 100}});
    track(from, "FUT", 0, 5, 101, 101, "1", 20261210);
    track(from, "FUT", 0, 5, 104, 103, "3", 20261211);
    track(from, "FUT", 0, -5, 102, 102, "2", 20261211);
    // Day 20261212 is later, but TradeNo 0 keeps this row out of the choice.
    track(from, "FUT", 0, 5, 999, 0, "0", 20261212); // a hand-typed trade is never the last price

    ASSERT_TRUE(engine.SqareOffSheetLIFO(to, from, in));

    EXPECT_DOUBLE_EQ(f.sheetRow(from).value("Traded").toDouble(), 104);
}

// A position with no rate used to be booked at 0, inventing (0 - P) x U in the expiring sheet.
TEST_F(SquareOffTest, APositionWithoutARateIsListedAndLeftWhileTheRestRolls)
{
    // The future settles at 0, and the only call listed is strike 5100, so the 5000 call has no
    // rate.
    writeBhavcopy({bhavLine("FUTIDX", "NIFTY", "28-Jan-2027", "0", "XX", "0"),
                   bhavLine("OPTIDX", "NIFTY", "28-Jan-2027", "5100", "CE", "7")});
    f.setSheet(from, {{"Future", 50}, {"Traded", 100}, {"ExpOptions", 5}});
    f.strikeRow(from, 5000, "CE", {{"Units", 10}, {"Traded", 50}});

    ASSERT_TRUE(engine.SqareOffSheet(to, from, in));

    // The future's 0 in the file is a price.
    EXPECT_DOUBLE_EQ(f.sheetRow(from).value("Traded").toDouble(), 0);
    // (0 − 100) × 50 = −5000, showing that a 0 in the file is booked as a price.
    EXPECT_EQ(f.sheetRow(to).value("FutR").toInt(), -5000);
    // The call is not in the file: listed once, not booked.
    const QVariantMap call = f.strike(from, 5000, "CE");
    EXPECT_EQ(call.value("Units").toInt(), 10);
    EXPECT_DOUBLE_EQ(call.value("Traded").toDouble(), 50);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE F_O = 'CE'"), 0);
    ASSERT_EQ(f.ui().shown.size(), 1);
    // Each unrated position is listed as strike, type, two spaces, units "@" price.
    EXPECT_TRUE(f.ui().shown[0].text.contains("5000 CE  10 @ 50")) << f.ui().shown[0].text.toStdString();
    EXPECT_EQ(engine.lastWithoutRate(), QStringList{"5000 CE  10 @ 50"});
    // Charges still move.
    EXPECT_DOUBLE_EQ(f.sheetRow(to).value("ExpOptions").toDouble(), 5);
}

// A box listing every position without a rate grew past the screen's height; a run showed one
// per later sheet.
TEST_F(SquareOffTest, PositionsWithoutARateAreToldInAShortBoxOncePerPairOrRun)
{
    in.Futures = false;
    // 100 calls, strikes 20000 to 24950, prices 100 to 199, with no exchange trades to average.
    for (int i = 0; i < 100; ++i)
        f.strikeRow(from, 20000 + 50 * i, "CE", {{"Units", 25}, {"Traded", 100 + i}});
    // Counts the per-position log lines, or returns −1 if the log cannot be opened.
    auto logged = [this] {
        QFile log(f.ctx().log.fileName());
        return log.open(QIODevice::ReadOnly) ? QString::fromLatin1(log.readAll()).count("No close-out rate, left as it is: ")
                                             : -1;
    };
    // Counts lines with either separator, so a CR-only text is measured too.
    auto lines = [](const QString &text) { return text.count('\r') + text.count('\n') + 1; };

    // Avg. Rate with no exchange trade in the later sheet: no position has a rate.
    ASSERT_TRUE(engine.SqareOffSheetAvg(to, from, in));
    ASSERT_EQ(f.ui().shown.size(), 1);
    const QString pairBox = f.ui().shown[0].text;
    // The box lists 20 positions (20000 to 20950, prices 100 to 119), then "and 80 more", which
    // keeps it under 40 lines.
    EXPECT_LE(lines(pairBox), 40);
    EXPECT_TRUE(pairBox.startsWith("No close-out rate for these positions of " + from
                                   + ", left as they are:\r20000 CE  25 @ 100\r"))
        << pairBox.toStdString();
    EXPECT_TRUE(pairBox.contains("\r20950 CE  25 @ 119\rand 80 more, listed in the log")) << pairBox.toStdString();
    EXPECT_EQ(engine.lastWithoutRate().size(), 100);
    // The log names every position, not just the 20 shown.
    EXPECT_EQ(logged(), 100);

    // Within a run nothing is shown until its end, and then one box for all its pairs.
    f.ui().shown.clear();
    // Between startRun and endRun, the unrated positions of every pair are collected instead of
    // shown.
    engine.startRun();
    ASSERT_TRUE(engine.SqareOffSheetAvg(to, from, in));
    ASSERT_TRUE(engine.SqareOffSheetAvg(to, from, in));
    EXPECT_TRUE(f.ui().shown.isEmpty());
    engine.endRun();
    ASSERT_EQ(f.ui().shown.size(), 1);
    const QString runBox = f.ui().shown[0].text;
    EXPECT_LE(lines(runBox), 40);
    EXPECT_TRUE(runBox.startsWith("No close-out rate for these positions, left as they are:\r" + from
                                  + "  20000 CE  25 @ 100\r"))
        << runBox.toStdString();
    // Two calls give 200 positions: 20 are listed, 180 more are counted. The log now holds 100 +
    // 200 = 300.
    EXPECT_TRUE(runBox.endsWith("\rand 180 more, listed in the log")) << runBox.toStdString();
    EXPECT_EQ(logged(), 300);
    // A new run starts with nothing to tell.
    engine.startRun();
    engine.endRun();
    // An empty run adds no box, so the count stays at the earlier 1.
    EXPECT_EQ(f.ui().shown.size(), 1);
}

TEST_F(SquareOffTest, ARefusedBookingLeavesBothSheetsAsTheyWere)
{
    f.setSheet(from, {{"Future", 50}, {"Traded", 100}, {"ExpFuture", 11}});
    writeBhavcopy({bhavLine("FUTIDX", "NIFTY", "28-Jan-2027", "0", "XX", "110")});
    // The third booking (into the expiring sheet) fails after two went through.
    ASSERT_TRUE(f.ctx().db.exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON TempTrack WHEN NEW.Sheet = '" + to
                                + "' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // A full dump, so the check after the call covers every table, not just the sheets.
    const QStringList before = kav::test::dumpDatabase(f.ctx().db);

    EXPECT_FALSE(engine.SqareOffSheet(to, from, in));

    // The database is unchanged, no transaction is left open, and the user sees "Invalid" followed
    // by an undone notice.
    EXPECT_EQ(kav::test::dumpDatabase(f.ctx().db), before);
    ASSERT_EQ(f.ui().shown.size(), 2);
    EXPECT_EQ(f.ui().shown[0].text, "Invalid");
    EXPECT_TRUE(f.ui().shown[1].text.contains("undone"));
    EXPECT_FALSE(f.ctx().db.inTransaction());
}

TEST_F(SquareOffTest, AMissingExpiringSheetKeepsTheLaterSheetsCharges)
{
    f.setSheet(from, {{"ExpFuture", 11}});
    // The expiring sheet does not exist, so the call fails before any charge leaves the later
    // sheet.
    EXPECT_FALSE(engine.SqareOffSheetExpenseOnly("NIFTY|24-Dec-2026", from, in));
    EXPECT_DOUBLE_EQ(f.sheetRow(from).value("ExpFuture").toDouble(), 11);
    EXPECT_EQ(f.ui().texts().value(0), "Invalid");
}

// A close file cut inside its last price gives no close-out rate from that line: the position
// stays where it is, and the line is named.
TEST_F(SquareOffTest, ACloseFileCutInsideItsLastPriceClosesNothingAtAPartOfIt)
{
    f.setSheet(from, {{"Future", 50}, {"Traded", 100}});
    QDir().mkpath(f.file("Outputs"));
    // The last line has no line ending and only 10 fields. Its tenth field reads 11 and must not
    // be used as a price.
    kav::test::writeBytes(in.BhavCopy, "INSTRUMENT,SYMBOL,EXPIRY_DT,STRIKE_PR,OPTION_TYP,OPEN,HIGH,LOW,CLOSE,SETTLE_PR,"
                                       "CONTRACTS,VAL_INLAKH,OPEN_INT,CHG_IN_OI,TIMESTAMP\r\n"
                                       + bhavLine("OPTIDX", "NIFTY", "28-Jan-2027", "5000", "CE", "62").toLatin1()
                                       + "\r\nFUTIDX,NIFTY,28-Jan-2027,0,XX,1,1,1,1,11");

    ASSERT_TRUE(engine.SqareOffSheet(to, from, in));

    EXPECT_EQ(f.sheetRow(from).value("Future").toInt(), 50);
    EXPECT_DOUBLE_EQ(f.sheetRow(from).value("Traded").toDouble(), 100);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE F_O = 'FUT'"), 0);
    EXPECT_EQ(f.ui().texts(),
              QStringList({"Lines of " + in.BhavCopy + " passed over, no settlement price taken from them:\r"
                                                       "line 3: 10 fields where the header has 15",
                           "No close-out rate for these positions of " + from + ", left as they are:\rFUT  50 @ 100"}));
}

TEST_F(SquareOffTest, CloseFileWithoutTheFileSkipsThePair)
{
    f.setSheet(from, {{"Future", 50}, {"Traded", 100}, {"ExpFuture", 11}});
    // No settlement file is written, so the pair fails with its path shown, and neither charges
    // nor history change.
    EXPECT_FALSE(engine.SqareOffSheet(to, from, in));
    EXPECT_EQ(f.ui().texts(), QStringList{"File Not Found!\r" + in.BhavCopy});
    EXPECT_DOUBLE_EQ(f.sheetRow(from).value("ExpFuture").toDouble(), 11);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 0);
}

TEST_F(SquareOffTest, ManualFindsTheRowOfAPositionWithAManyDecimalAverage)
{
    // 304/3 has no exact decimal form. The value read back is what the manual rate must match.
    const double average = 304.0 / 3;
    f.setSheet(from, {{"Future", 0}});
    f.strikeRow(from, 5000, "PE", {{"Units", -3}, {"Traded", average}});
    const double stored = f.strike(from, 5000, "PE").value("Traded").toDouble();
    in.Futures = false;
    // The two entries differ only in their first field and rate. The test expects the second one's
    // 90 to be used.
    in.manualRates = {{"JAN2027", "NIFTY", from, "PE", 5000, -3, stored, 1}, // another month
                      {"DEC2026", "NIFTY", from, "PE", 5000, -3, stored, 90}};

    ASSERT_TRUE(engine.SqareOffSheetManual(to, from, in));

    EXPECT_DOUBLE_EQ(f.strike(from, 5000, "PE").value("Traded").toDouble(), 90);
    EXPECT_EQ(f.strike(from, 5000, "PE").value("Units").toInt(), -3);
}

} // namespace
