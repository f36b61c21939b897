/*
 * Tests how the booking engine records future, option and equity trades on a fixture book, and how
 * it refuses bad ones. Each accepted trade moves a position and its traded price in TempSheetList
 * or TempSheets and writes one history row to TempTrack, while charges add to expense columns such
 * as ExpFuture. The Booking fixture reads those values back through SQL helpers so each test can
 * compare them with worked numbers. Refused trades are checked for leaving no history row, no
 * strike row and no changed position. The last tests cover database compaction and the engine
 * reading rows again within a load transaction.
 */
#include "core/sqlitestatement.h"
#include "store/maintenance.h"
#include "support/bookfixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <limits>

using namespace kav;
using kav::test::BookFixture;

namespace {

// Trade time shared by buyFuture, so that only quantity, price and charges differ between
// bookings.
const QString kTime = QStringLiteral("14/12/2026 10:15:00");

// Units and traded price of one leg, as the tests read them back after a booking.
struct Position {
    int units;
    double traded;
};

class Booking : public ::testing::Test {
protected:
    // Units come through f.count, which takes the integer the query yields, and the traded price
    // through f.value.
    Position future(const QString &sheet)
    {
        return {f.count("SELECT Future FROM TempSheetList WHERE Sheet = ?", {sheet}),
                f.value("SELECT Traded FROM TempSheetList WHERE Sheet = ?", {sheet}).toDouble()};
    }
    // One option row is picked by sheet, strike and C_P together, so each strike and kind has its
    // own Position.
    Position option(const QString &sheet, double strike, const QString &cp)
    {
        return {f.count("SELECT Units FROM TempSheets WHERE Sheet = ? AND Strike = ? AND C_P = ?", {sheet, strike, cp}),
                f.value("SELECT Traded FROM TempSheets WHERE Sheet = ? AND Strike = ? AND C_P = ?", {sheet, strike, cp})
                    .toDouble()};
    }
    // The column name is pasted into the SQL text rather than bound, so it must be one of the
    // sheet list's own column names.
    double expense(const char *column, const QString &sheet)
    {
        return f.value(QStringLiteral("SELECT %1 FROM TempSheetList WHERE Sheet = ?").arg(column), {sheet}).toDouble();
    }
    // A negative qty sells. The trade number and text stay fixed, and the exchange is NFO; charges
    // stay off unless asked for.
    bool buyFuture(const QString &sheet, int qty, double price, bool charges = false)
    {
        return f.engine().ModifyFuture(sheet, qty, price, 1001, "5001", kTime, true, charges, "NFO");
    }

    BookFixture f;
};

} // namespace

TEST_F(Booking, WorkedExampleOfTheFutureLeg)
{
    const QString sheet = f.addSheet("INFY", QDate(2026, 12, 29));
    struct Step {
        int qty;
        double price;
        int units;
        double traded;
    };
    // Rows are traded price times units, that is net cost over units: 10 at 100 costs 1000;
    // selling 10 at 110 flattens it and keeps 100; buying 5 at 120 costs 600 less the 100 gain,
    // 500 over 5 = 100; selling 15 at 90 gives 500 - 1350 = -850 over -10 = 85.
    const Step steps[] = {{10, 100, 10, 100}, {-10, 110, 0, 100}, {5, 120, 5, 100}, {-15, 90, -10, 85}};
    for (const auto &s : steps) {
        ASSERT_TRUE(buyFuture(sheet, s.qty, s.price));
        const Position p = future(sheet);
        EXPECT_EQ(p.units, s.units) << "after " << s.qty << " at " << s.price;
        EXPECT_DOUBLE_EQ(p.traded, s.traded) << "after " << s.qty << " at " << s.price;
    }
    // One history row for each step, including the step that leaves the position flat.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE Sheet = ? AND F_O = 'FUT'", {sheet}), 4);
}

TEST_F(Booking, CrossingZeroFoldsTheGainIntoTheShortsBreakEven)
{
    const QString sheet = f.addSheet("INFY", QDate(2026, 12, 29));
    ASSERT_TRUE(buyFuture(sheet, 10, 100));
    ASSERT_TRUE(buyFuture(sheet, -15, 110));
    EXPECT_EQ(future(sheet).units, -5);
    // 1000 paid less 1650 received is -650, and -650 over -5 units gives 130.
    EXPECT_DOUBLE_EQ(future(sheet).traded, 130);
}

TEST_F(Booking, HistoryRowCarriesTheTrade)
{
    const QString sheet = f.addSheet("NIFTY", QDate(2026, 12, 29));
    // The inputs show each column keeps its value: a fractional strike, negative units and a trade
    // number beyond the 32-bit range.
    ASSERT_TRUE(f.engine().ModifyOption(sheet, 24000.5, "CE", -75, 101.25, 123456789012.0, "1100000012345",
                                        "13/12/2026 15:29:59", true, false, "NFO"));
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("SELECT * FROM TempTrack"));
    ASSERT_TRUE(q.next());
    const QVariantList expected = {"13/12/2026", "CE", 24000.5, -75, 101.25, 123456789012.0, "1100000012345",
                                   "2026-12-13 15:29:59", 20261213, 0, sheet, "NFO"};
    // The columns are compared as text, so the large trade number and the ISO time must come back
    // digit for digit.
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(q.value(i).toString(), expected[i].toString()) << "column " << i;
}

TEST_F(Booking, ZeroUnitsWritesHistoryButKeepsPositionAndExpense)
{
    // One default charges row; ChangeCharges loads the rates that apply on 20261214 before any
    // booking.
    f.addChargesRow({{"BROK_F", 0.001}, {"STT_F", 0.01}}, QVariant(), 0);
    f.charges().ChangeCharges(f.ctx().db, 20261214, nullptr);
    const QString sheet = f.addSheet("INFY", QDate(2026, 12, 29));
    ASSERT_TRUE(buyFuture(sheet, 10, 100, true));
    const double before = expense("ExpFuture", sheet);
    // A zero-unit trade still writes a history row, but the units, the traded price and the
    // expense stay as they were.
    ASSERT_TRUE(buyFuture(sheet, 0, 150, true));
    EXPECT_EQ(future(sheet).units, 10);
    EXPECT_DOUBLE_EQ(future(sheet).traded, 100);
    EXPECT_DOUBLE_EQ(expense("ExpFuture", sheet), before);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE Units = 0"), 1);
}

TEST_F(Booking, OptionOnANewStrikeAddsTheRowWithTheSheetsVolatility)
{
    const QString sheet = f.addSheet("NIFTY", QDate(2026, 12, 29), 18.5, 21.5);
    ASSERT_TRUE(f.engine().ModifyOption(sheet, 24000, "pe", 50, 80, 1, "1", kTime, true, false, "NFO"));
    // kind "PE" with the put volatility; the booking looked for "pe", which matches without case
    EXPECT_EQ(f.value("SELECT IV FROM TempSheets WHERE Sheet = ? AND Strike = 24000 AND C_P = 'PE'", {sheet}).toDouble(),
              21.5);
    EXPECT_EQ(f.value("SELECT TIV FROM TempSheets WHERE Sheet = ? AND C_P = 'PE'", {sheet}).toDouble(), 21.5);
    // The new row's LIV is read through f.count, so only the integer it yields is checked.
    EXPECT_EQ(f.count("SELECT LIV FROM TempSheets WHERE Sheet = ? AND C_P = 'PE'", {sheet}), 1);
    EXPECT_EQ(option(sheet, 24000, "PE").units, 50);
    ASSERT_TRUE(f.engine().ModifyOption(sheet, 24100, "CE", 25, 60, 2, "2", kTime, true, false, "NFO"));
    EXPECT_EQ(f.value("SELECT IV FROM TempSheets WHERE Sheet = ? AND Strike = 24100 AND C_P = 'CE'", {sheet}).toDouble(),
              18.5);
    // Neither booking shows a message.
    EXPECT_TRUE(f.ui().shown.isEmpty());

    // "Call" makes a "CE" row that the booking then cannot find: refused, and the row is not left behind.
    EXPECT_FALSE(f.engine().ModifyOption(sheet, 24200, "Call", 25, 60, 3, "3", kTime, true, false, "NFO"));
    ASSERT_EQ(f.ui().shown.size(), 1);
    // The message joins its parts with carriage returns and repeats the kind as it was typed.
    EXPECT_EQ(f.ui().shown[0].text, "Record Not Found :\rStrike = 24200\rOption = Call");
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheets WHERE Strike = 24200"), 0);
    // Only the two accepted options left history rows.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 2);
}

TEST_F(Booking, MissingSheetIsRefusedQuietly)
{
    // An unknown sheet and an empty name both return false, with no message and no MANUALFUTURE
    // entry in the log.
    EXPECT_FALSE(buyFuture("NOSUCH|29-Dec-2026", 1, 1));
    EXPECT_FALSE(buyFuture("", 1, 1));
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 0);
    EXPECT_TRUE(f.ui().shown.isEmpty());
    EXPECT_FALSE(kav::test::readBytes(f.ctx().log.fileName()).contains("MANUALFUTURE"));
}

TEST_F(Booking, EquityGoesToTheNearestSheetAndNeverIntoAnIndex)
{
    const QString nifty = f.addSheet("NIFTY", QDate(2026, 12, 29));
    // An index sheet takes no equity: refused, with no history row.
    EXPECT_FALSE(f.engine().ModifyEquity(nifty, 10, 100, 1, "1", kTime, true, false, "NCM"));
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 0);

    const QString december = f.addSheet("RELIANCE", QDate(2026, 12, 29));
    const QString january = f.addSheet("RELIANCE", QDate(2027, 1, 26));
    // Booked against January, the equity lands on December, the nearer expiry of the same symbol,
    // and so does its history row.
    ASSERT_TRUE(f.engine().ModifyEquity(january, 10, 1500, 1, "1", kTime, true, false, "NCM"));
    EXPECT_EQ(f.count("SELECT Equity FROM TempSheetList WHERE Sheet = ?", {december}), 10);
    EXPECT_EQ(f.count("SELECT Equity FROM TempSheetList WHERE Sheet = ?", {january}), 0);
    EXPECT_EQ(f.value("SELECT Sheet FROM TempTrack WHERE F_O = 'EQ'").toString(), december);

    // An equity trade for a sheet that is not in the working list is an error for the log.
    EXPECT_FALSE(f.engine().ModifyEquity("RELIANCE|24-Feb-2027", 10, 1500, 1, "1", kTime, true, false, "NCM"));
    // Unlike a missing future sheet, a missing equity sheet is logged.
    EXPECT_TRUE(kav::test::readBytes(f.ctx().log.fileName()).contains(" in MANUALEQUITY"));
}

TEST_F(Booking, ChargesFollowTheSlotAndReversalsUndoThem)
{
    // A default row plus two exchange rows dated 20260101; the sheet and the exchange passed to a
    // booking pick which rates apply.
    f.addChargesRow({{"BROK_F", 0.001}, {"STT_F", 0.01}}, QVariant(), 0);
    f.addChargesRow({{"BROK_F", 0.002}, {"STT_F", 0.02}}, "NSE-Currency", 20260101);
    f.addChargesRow({{"BROK_F", 0.004}, {"STT_F", 0.04}}, "MCX-Currency", 20260101);
    f.charges().ChangeCharges(f.ctx().db, 20261214, nullptr);
    const QString stock = f.addSheet("INFY", QDate(2026, 12, 29));
    const QString usd = f.addSheet("USDINR", QDate(2026, 12, 29));

    ASSERT_TRUE(buyFuture(stock, 10, 100, true)); // slot 0: 0.001 x 1000
    EXPECT_NEAR(expense("ExpFuture", stock), 1.0, 1e-12);
    ASSERT_TRUE(buyFuture(stock, -10, 100, true)); // a sale adds STT
    // The sale adds 0.001 x 1000 brokerage and 0.01 x 1000 STT, 1 + 10, on top of the buy's 1.
    EXPECT_NEAR(expense("ExpFuture", stock), 1.0 + 11.0, 1e-12);
    ASSERT_TRUE(f.engine().ModifyFuture(usd, 1000, 85, 1, "1", kTime, true, true, "NSE")); // slot 2
    // USDINR on NSE takes the NSE-Currency rate: 0.002 x 1000 x 85 = 170. It is a buy, so no STT
    // is added.
    EXPECT_NEAR(expense("ExpFuture", usd), 0.002 * 85000, 1e-9);
    ASSERT_TRUE(f.engine().ModifyFuture(usd, 1000, 85, 1, "1", kTime, true, true, "MCX")); // slot 4
    // The MCX booking adds 0.004 x 85000 = 340 to the 170 already there.
    EXPECT_NEAR(expense("ExpFuture", usd), 0.002 * 85000 + 0.004 * 85000, 1e-9);

    // Reversals write no history row; undoing the sale gives back its STT too.
    const int rows = f.count("SELECT count(*) FROM TempTrack");
    // Trade number -1 books a reversal. This +10 undoes the sale and takes back its 11, leaving
    // the buy's 1.
    ASSERT_TRUE(f.engine().ModifyFuture(stock, 10, 100, -1, "5001", kTime, true, true, "NFO"));
    EXPECT_NEAR(expense("ExpFuture", stock), 1.0, 1e-12);
    // Undoing the buy takes back its 1, leaving 0.
    ASSERT_TRUE(f.engine().ModifyFuture(stock, -10, 100, -1, "5001", kTime, true, true, "NFO"));
    EXPECT_NEAR(expense("ExpFuture", stock), 0.0, 1e-12);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), rows);
    // A reversal of a trade booked without charges ("0") leaves the expense alone.
    ASSERT_TRUE(f.engine().ModifyFuture(stock, -10, 100, -1, "0", kTime, true, true, "NFO"));
    EXPECT_NEAR(expense("ExpFuture", stock), 0.0, 1e-12);
    // The reversals still move the position: 0 + 10 - 10 - 10 = -10.
    EXPECT_EQ(future(stock).units, -10);
}

TEST_F(Booking, ManyTinyChargesAddUp)
{
    f.addChargesRow({{"BROK_F", 0.0004}}, QVariant(), 0);
    f.charges().ChangeCharges(f.ctx().db, 20261214, nullptr);
    const QString sheet = f.addSheet("INFY", QDate(2026, 12, 29));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(buyFuture(sheet, 1, 1000, true)); // 0.40 each
    EXPECT_NEAR(expense("ExpFuture", sheet), 4.0, 1e-9);
}

TEST_F(Booking, DialogEntryIsDatedOnTheValuationDayNeverAfterToday)
{
    struct Case {
        QDate today;
        double days;
        const char *dated;
    };
    const Case cases[] = {
        {QDate(2011, 2, 1), 5.5, "21/01/2011"},  // 27/01 less 6 (5.5 to even)
        {QDate(2011, 2, 1), 4.5, "23/01/2011"},  // 27/01 less 4
        {QDate(2011, 1, 10), 5.5, "10/01/2011"}, // today is earlier
    };
    for (const auto &c : cases) {
        // Each case gets its own fixture whose clock stands at 11:30 on that day, and a sheet
        // expiring 27/01/2011 with the case's days.
        BookFixture g(QDateTime(c.today, QTime(11, 30, 0)));
        const QString sheet = g.addSheet("INFY", QDate(2011, 1, 27), 20, 20, c.days);
        // In dialog entry the given trade time is not used: the date comes from the valuation day
        // and the time from the clock.
        g.engine().boolDialogEntry = true;
        ASSERT_TRUE(g.engine().ModifyFuture(sheet, 1, 10, 0, "7", "01/01/2000 00:00:00", true, false, "NSE"));
        EXPECT_EQ(g.value("SELECT Dated FROM TempTrack").toString(), QString::fromLatin1(c.dated)) << c.days;
        EXPECT_EQ(g.value("SELECT Timed FROM TempTrack").toString(),
                  c.today.toString("yyyy-MM-dd") + " 11:30:00");
        EXPECT_EQ(g.value("SELECT TradeNum FROM TempTrack").toString(), "0"); // booked without charges
        // The sort date is the date written, not the day it was typed.
        EXPECT_EQ(g.value("SELECT DatedSort FROM TempTrack").toInt(), GetDatedSort(QString::fromLatin1(c.dated)));
    }
}

TEST_F(Booking, AmountsNoColumnHoldsAreRefusedAndLeaveTheSheetValuable)
{
    const QString sheet = f.addSheet("INFY", QDate(2026, 12, 29));
    ASSERT_TRUE(buyFuture(sheet, 10, 100));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN, both infinities and prices too large in size are refused for futures and options alike.
    for (double price : {nan, inf, -inf, 1e300, -1e16}) {
        EXPECT_FALSE(f.engine().ModifyFuture(sheet, 1, price, 2, "2", "14/12/2026 10:00:00", true, false, "NSE"))
            << price;
        EXPECT_FALSE(f.engine().ModifyOption(sheet, 100, "CE", 1, price, 3, "3", "14/12/2026 10:00:00", true, false,
                                             "NSE"))
            << price;
    }
    // A strike of 1e300 is refused the same way.
    EXPECT_FALSE(f.engine().ModifyOption(sheet, 1e300, "CE", 1, 5, 4, "4", "14/12/2026 10:00:00", true, false, "NSE"));
    // Prices each column holds, whose realised amount it cannot.
    const QString other = f.addSheet("TCS", QDate(2026, 12, 29));
    ASSERT_TRUE(buyFuture(other, 1, 9e14));
    // 9e14 fits as a price, but selling at -9e14 against it gives a realised amount the column
    // cannot hold, so this is refused.
    EXPECT_FALSE(buyFuture(other, -1, -9e14));
    EXPECT_EQ(future(other).units, 1);
    EXPECT_EQ(future(sheet).units, 10);
    EXPECT_EQ(future(sheet).traded, 100);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 2);
    // No refused booking left a strike row with an empty traded price.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheets WHERE Traded IS NULL"), 0);
}

TEST_F(Booking, AStrikeWhosePaisePassTheContractTableIsRefusedNotConverted)
{
    // The contract lookup takes strikes in paise as a 32-bit whole number: a strike of
    // 1,720,261,228 reached a conversion whose result cannot be held.
    const QString sheet = f.addSheet("INFY", QDate(2026, 12, 29));
    // 21474836.48 is 2147483648 paise, one past the 32-bit maximum; -21474836.49 is one below the
    // minimum.
    for (double strike : {1720261228.0, 21474836.48, -21474836.49}) {
        EXPECT_FALSE(f.engine().ModifyOption(sheet, strike, "CE", 1, 5, 5, "5", "14/12/2026 10:00:00", true, false,
                                             "NSE"))
            << strike;
        QString why;
        // AddStrikeRow refuses the same strikes directly and gives the reason.
        EXPECT_FALSE(f.sheets().AddStrikeRow(f.ctx().db, "TempSheets", sheet, strike, "PE", 0, &why)) << strike;
        EXPECT_TRUE(why.startsWith("Strike out of range")) << why.toStdString();
    }
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 0);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheets WHERE Strike <> 0"), 0);
    // 21474836.47 is exactly 2147483647 paise, the largest strike still accepted.
    EXPECT_TRUE(f.engine().ModifyOption(sheet, 21474836.47, "PE", 1, 5, 7, "7", "14/12/2026 10:00:00", true, false,
                                        "NSE"));
}

TEST_F(Booking, FailedBookingLeavesNothingHalfWritten)
{
    const QString sheet = f.addSheet("INFY", QDate(2026, 12, 29));
    // 2147483000 + 1000 = 2147484000, which passes 2147483647.
    ASSERT_TRUE(buyFuture(sheet, 2147483000, 1));
    // The position would pass the 32-bit range: refused, logged, and the history is untouched.
    EXPECT_FALSE(buyFuture(sheet, 1000, 1));
    EXPECT_EQ(future(sheet).units, 2147483000);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 1);
    // An unreadable trade time rolls the position back too.
    EXPECT_FALSE(f.engine().ModifyFuture(sheet, 1, 1, 1, "1", "yesterday", true, false, "NFO"));
    EXPECT_EQ(future(sheet).units, 2147483000);
    EXPECT_TRUE(kav::test::readBytes(f.ctx().log.fileName()).contains(" in MANUALFUTURE"));
}

TEST(GetDatedSort, ReadsTheDateText)
{
    EXPECT_EQ(GetDatedSort("27/01/2011"), 20110127);
    EXPECT_EQ(GetDatedSort("05/12/2026 10:00:00"), 20261205);
    // Only day/month/year text is read; an ISO date gives 0.
    EXPECT_EQ(GetDatedSort("2011-01-27"), 0);
}

namespace {

// Open descriptors of this process that point at a deleted file of the install root.
QStringList deletedFilesHeldOpen(const QString &root)
{
    // Reads the link targets of /proc/self/fd, so this check works only where the /proc file
    // system exists.
    QStringList out;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        // A link to a file removed while still open ends in "(deleted)".
        if (target.startsWith(root) && target.endsWith(QLatin1String("(deleted)")))
            out << target;
    }
    return out;
}

} // namespace

TEST_F(Booking, CompactionClosesTheFileEvenWhileTheEngineHoldsStatements)
{
    const QString sheet = f.addSheet("INFY", QDate(2026, 12, 29));
    ASSERT_TRUE(buyFuture(sheet, 10, 100)); // the engine's statements are prepared now
    // Compaction swaps in a new file; the old one must not stay open through statements the engine
    // prepared.
    ASSERT_TRUE(kav::CompactDatabase(f.ctx(), {}));
    EXPECT_EQ(deletedFilesHeldOpen(f.root()), QStringList());
    // The engine prepares again on the new connection.
    ASSERT_TRUE(buyFuture(sheet, 5, 110));
    EXPECT_EQ(future(sheet).units, 15);

    // A statement that nobody lets go of: the close fails, and the compaction says so.
    kav::SqliteStatement stray;
    // This statement is never finalised, so closing the connection fails.
    ASSERT_TRUE(stray.prepare(f.ctx().db.handle(), "SELECT 1"));
    f.ui().shown.clear();
    EXPECT_FALSE(kav::CompactDatabase(f.ctx(), {}));
    ASSERT_FALSE(f.ui().shown.isEmpty());
    EXPECT_TRUE(f.ui().shown[0].text.startsWith("DB Compact Failed !")) << f.ui().shown[0].text.toStdString();
    EXPECT_TRUE(f.ui().shown[0].text.contains("was not closed"));
    // The failed compaction keeps the database open.
    EXPECT_TRUE(f.ctx().db.isOpen());
}

TEST_F(Booking, WithinALoadTheRowsAreReadAgainWhenTheDatabaseWentThroughAnythingElse)
{
    // A load's bookings keep what they read of the rows from one trade to the next; a write,
    // a rollback or a new sheet in between is seen by the next booking as if nothing were kept.
    const QString december = f.addSheet("INFY", QDate(2026, 12, 29));
    Database &db = f.ctx().db;
    // One outer transaction stands for a load. Every booking below runs inside it until the commit
    // at the end.
    Transaction load(db);
    ASSERT_TRUE(load.ok());
    ASSERT_TRUE(buyFuture(december, 10, 100));
    ASSERT_TRUE(f.engine().ModifyOption(december, 1000, "CE", 2, 10, 2, "2", kTime, true, false, "NFO"));

    // Written some other way in between.
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE TempSheetList SET Future = 3, Traded = 90")));
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE TempSheets SET Units = 5, Traded = 12 WHERE Strike = 1000 AND C_P = 'CE'")));
    // The direct update is seen: (3 x 90 + 1 x 100) / 4 = 92.5.
    ASSERT_TRUE(buyFuture(december, 1, 100)); // 3 x 90 + 1 x 100 over 4
    ASSERT_TRUE(f.engine().ModifyOption(december, 1000, "CE", 5, 8, 3, "3", kTime, true, false, "NFO"));
    EXPECT_EQ(future(december).units, 4);
    EXPECT_DOUBLE_EQ(future(december).traded, 92.5);
    EXPECT_EQ(option(december, 1000, "CE").units, 10);
    // The option row likewise: (5 x 12 + 5 x 8) / 10 = 10.
    EXPECT_DOUBLE_EQ(option(december, 1000, "CE").traded, 10);

    // Bookings taken back with the level they were made in.
    {
        Transaction part(db);
        ASSERT_TRUE(buyFuture(december, 6, 200));
        ASSERT_TRUE(f.engine().ModifyOption(december, 1000, "CE", 10, 20, 4, "4", kTime, true, false, "NFO"));
        // The nested level's bookings are rolled back, so the next booking must start again from
        // 8... from 4 at 92.5, not from what that level wrote.
        part.rollback();
    }
    ASSERT_TRUE(buyFuture(december, 4, 107.5)); // 4 x 92.5 + 4 x 107.5 over 8
    EXPECT_EQ(future(december).units, 8);
    EXPECT_DOUBLE_EQ(future(december).traded, 100);
    ASSERT_TRUE(f.engine().ModifyOption(december, 1000, "CE", 10, 12, 5, "5", kTime, true, false, "NFO"));
    EXPECT_EQ(option(december, 1000, "CE").units, 20);
    // (10 x 10 + 10 x 12) / 20 = 11, ignoring the rolled-back 10 at 20.
    EXPECT_DOUBLE_EQ(option(december, 1000, "CE").traded, 11);

    // A nearer sheet made meanwhile takes the next equity trade.
    const QString january = f.addSheet("TCS", QDate(2027, 1, 26));
    // Only the January TCS sheet exists yet, so it takes this trade.
    ASSERT_TRUE(f.engine().ModifyEquity(january, 1, 3000, 6, "6", kTime, true, false, "NCM"));
    const QString nearer = f.addSheet("TCS", QDate(2026, 12, 29));
    // Booked against January again, this trade goes to the nearer December sheet made after the
    // first one.
    ASSERT_TRUE(f.engine().ModifyEquity(january, 1, 3000, 7, "7", kTime, true, false, "NCM"));
    EXPECT_EQ(f.count("SELECT Equity FROM TempSheetList WHERE Sheet = ?", {january}), 1);
    EXPECT_EQ(f.count("SELECT Equity FROM TempSheetList WHERE Sheet = ?", {nearer}), 1);
    // Every booking above stays in the load until this commit.
    ASSERT_TRUE(load.commit());
}
