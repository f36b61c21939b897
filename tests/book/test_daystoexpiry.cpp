#include "support/valuationfixture.h"

#include <gtest/gtest.h>

using namespace kav;
using kav::test::ValuationFixture;

namespace {

const QDate kToday(2026, 12, 14); // the fixture's day

QDateTime at(int h, int m, QDate day = kToday)
{
    return QDateTime(day, QTime(h, m));
}

class DayDecrementTest : public ::testing::Test {
protected:
    DayDecrementTest() : f(at(9, 0)) {}

    double days(const QString &sheet) { return f.value("SELECT Days FROM TempSheetList WHERE Sheet = ?", {sheet}).toDouble(); }

    // Three sheets: a stock expiring in 3 days, a currency pair in 3 days, and one already expired.
    void threeSheets()
    {
        stock = f.valuedSheet("TCS", kToday.addDays(3), 1000, 3, 0, 3);
        currency = f.valuedSheet("USDINR", kToday.addDays(3), 83, 3, 0, 2);
        expired = f.valuedSheet("INFY", kToday.addDays(-2), 1500, 0, 0, 3);
        f.strikeRow(stock, 1000, "CE", {{"Units", -100}, {"TIV", 25}});
        ASSERT_TRUE(f.decrement().CalcForToday());
    }
    void tick(int h, int m, QDate day = kToday)
    {
        f.clock().set(at(h, m, day));
        f.decrement().Timer2_Timer();
    }

    ValuationFixture f;
    QString stock, currency, expired;
};

} // namespace

TEST(DaysToExpiryTest, CalendarDaysLessTheReduction)
{
    struct Case {
        int daysAhead;
        double reduce;
        double expected;
    };
    const Case cases[] = {{-1, 0, 0}, {0, 0, 0}, {0, 0.25, 0}, {5, 0.25, 4.75}, {5, 0, 5}, {30, 1.125, 28.88}};
    for (const Case &c : cases) {
        ValuationFixture f;
        f.ctx().settings.dblDaysReduce = c.reduce;
        EXPECT_DOUBLE_EQ(DaysToExpiry(f.ctx(), kToday.addDays(c.daysAhead)), c.expected)
            << c.daysAhead << " days ahead, reduction " << c.reduce;
    }
    EXPECT_DOUBLE_EQ(DaysToSeconds(1.5), 129600);
    EXPECT_DOUBLE_EQ(SecondsToDays(129600), 1.5);
    EXPECT_DOUBLE_EQ(SecondsToDays(100000), 1.16);
}

TEST_F(DayDecrementTest, DefaultStepsOfTheTradingDay)
{
    ASSERT_TRUE(f.decrement().CalcStepsOfDayDecrement("NFO", 9.15, 15.3, 15));
    const QList<DayStep> &t = f.decrement().DayStepsNFO();
    ASSERT_EQ(t.size(), 25);
    EXPECT_EQ(t[0].StepMinute, 570);
    EXPECT_NEAR(t[0].Remaining, 0.96, 1e-12);
    EXPECT_EQ(t[8].StepMinute, 690);
    EXPECT_NEAR(t[8].Remaining, 0.64, 1e-12);
    // The last step is the end time, with nothing of the day left.
    EXPECT_EQ(t[24].StepMinute, 930);
    EXPECT_EQ(t[24].Remaining, 0);
    EXPECT_TRUE(f.decrement().DayStepsNCD().isEmpty());
    // Another segment builds nothing.
    EXPECT_TRUE(f.decrement().CalcStepsOfDayDecrement("BSE", 9.15, 15.3, 15));
}

TEST_F(DayDecrementTest, StepsEndWithTheDay)
{
    struct Case {
        double start, end;
        int step;
        int rows, lastMinute;
    };
    const Case cases[] = {
        {9.15, 15.3, 15, 25, 930},  // 25 whole steps
        {9.15, 17, 15, 31, 1020},
        {9.15, 15.3, 20, 19, 935},  // 18.75 steps: the 19th passes the end
        {9.15, 15.3, 375, 1, 930},  // one step for the whole day
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(f.decrement().CalcStepsOfDayDecrement("NFO", c.start, c.end, c.step));
        const QList<DayStep> &t = f.decrement().DayStepsNFO();
        ASSERT_EQ(t.size(), c.rows) << c.start << " to " << c.end << " by " << c.step;
        EXPECT_EQ(t.last().StepMinute, c.lastMinute) << c.step;
        EXPECT_EQ(t.last().Remaining, 0) << c.step;
        for (const DayStep &d : t)
            EXPECT_GE(d.Remaining, 0) << c.step << " at " << d.StepMinute;
    }
}

TEST_F(DayDecrementTest, EndBeforeStartIsShownAndTheTimesReset)
{
    Settings &s = f.ctx().settings;
    ASSERT_TRUE(f.decrement().CalcStepsOfDayDecrement("NCD", 9.15, 17, 15));
    s.dblAutoDecrementDaysStartTimeNCD = 10;
    s.dblAutoDecrementDaysEndTimeNCD = 9.3;
    EXPECT_FALSE(f.decrement().CalcStepsOfDayDecrement("NCD", 10, 9.3, 15));
    ASSERT_EQ(f.ui().shown.size(), 1);
    EXPECT_EQ(f.ui().shown[0].text,
              "There is Some Problem in NCD CalcStepsOfDayDecrement\r\nEndTime(570) is Less than StartTime(600)");
    EXPECT_EQ(s.dblAutoDecrementDaysStartTimeNCD, 9.15);
    EXPECT_EQ(s.dblAutoDecrementDaysEndTimeNCD, 17);
    EXPECT_EQ(f.decrement().DayStepsNCD().size(), 31); // the old table stays
}

TEST_F(DayDecrementTest, ZeroStepOrEmptyDayIsRefused)
{
    ASSERT_TRUE(f.decrement().CalcStepsOfDayDecrement("NFO", 9.15, 15.3, 15));
    struct Case {
        double start, end;
        int step;
    };
    for (const Case c : {Case{9.15, 15.3, 0}, Case{9.15, 15.3, -5}, Case{10, 10, 15}, Case{9.15, 15.3, 1441},
                         Case{9.15, 15.3, 2147483647}}) {
        EXPECT_FALSE(f.decrement().CalcStepsOfDayDecrement("NFO", c.start, c.end, c.step))
            << c.start << " to " << c.end << " by " << c.step;
        EXPECT_EQ(f.decrement().DayStepsNFO().size(), 25);
    }
    EXPECT_TRUE(f.ui().shown.isEmpty());
    const QString log = QString::fromLatin1(kav::test::readBytes(f.ctx().log.fileName()));
    EXPECT_EQ(log.count("in CALCSTEPSOFDAYDECREMENT"), 5) << log.toStdString();
}

TEST_F(DayDecrementTest, StartOfDaySetsWholeDaysAndRevalues)
{
    threeSheets();
    f.setSheet(stock, {{"Days", 7}});
    f.setSheet(expired, {{"Days", 5}});
    ASSERT_TRUE(f.decrement().CalcForToday());
    EXPECT_EQ(days(stock), 3);
    EXPECT_EQ(days(currency), 3);
    EXPECT_EQ(days(expired), 0);
    EXPECT_NE(f.strike(stock, 1000, "CE")["Price"].toDouble(), 0);
    EXPECT_EQ(f.ui().status(1), "Refresh Done!");
    EXPECT_TRUE(f.ui().statusHistory.contains("CalcForToday!"));
    EXPECT_EQ(f.decrement().dayDecrementDate(), kToday);
    EXPECT_EQ(f.decrement().DayStepsNFO().size(), 25);
    EXPECT_EQ(f.decrement().DayStepsNCD().size(), 31);
}

TEST_F(DayDecrementTest, StepsFollowTheClock)
{
    f.ctx().settings.intAutoDecrementDays = 1;
    threeSheets();
    ASSERT_TRUE(f.revaluation().RefreshFlexGridscommon(stock));
    const double priceAtStart = f.strike(stock, 1000, "CE")["Price"].toDouble();

    tick(9, 20); // before the first step: nothing
    EXPECT_EQ(days(stock), 3);
    EXPECT_EQ(f.view.dayStepRefreshes, 0);

    tick(9, 30);
    EXPECT_DOUBLE_EQ(days(stock), 2.96);
    // The currency pass follows the futures pass with its own day (09:15 to 17:00, 31 steps).
    EXPECT_NEAR(days(currency), 3 - 1 / 31.0, 1e-4);
    EXPECT_EQ(days(expired), 0);
    EXPECT_EQ(f.decrement().lastDayStep(DaySegment::NFO), "570");
    EXPECT_EQ(f.decrement().lastDayStep(DaySegment::NCD), "570");
    EXPECT_LT(f.strike(stock, 1000, "CE")["Price"].toDouble(), priceAtStart); // revalued with less time
    EXPECT_EQ(f.view.dayStepRefreshes, 2);
    EXPECT_EQ(f.ui().status(1), "Refresh Done!");

    tick(9, 40); // the same step: nothing at all
    EXPECT_EQ(f.view.dayStepRefreshes, 2);

    tick(11, 40);
    EXPECT_DOUBLE_EQ(days(stock), 2.64);

    tick(15, 45); // after the close: the whole day has gone, no more
    EXPECT_DOUBLE_EQ(days(stock), 2);
    // Currency runs to 17:00: at 15:45 it is 26 of 31 steps in.
    EXPECT_NEAR(days(currency), 3 - (1 - f.decrement().DayStepsNCD()[25].Remaining), 1e-4);

    // After midnight the evening's step is no step: a whole day from the valuation date.
    tick(0, 5, kToday.addDays(1));
    EXPECT_DOUBLE_EQ(days(stock), 2);
    EXPECT_EQ(f.decrement().lastDayStep(DaySegment::NFO), "");
}

TEST_F(DayDecrementTest, LeftRunningOvernightTheStepsCountFromTheNewDay)
{
    // Each row: the program ran through the first day (a tick at 15:45), then the clock moved on
    // to the given day and time; the stock sheet expires 3 days after the first day.
    struct Case {
        int daysLater, h, m;
        double stock, currency;
    };
    const Case cases[] = {
        {1, 9, 30, 1.96, 2 - 1 / 31.0}, // the first step of the next day
        {1, 15, 45, 1, 2 - 26 / 31.0},  // its close
        {1, 0, 5, 2, 2},                // past midnight, before any step: the whole days
        {3, 9, 30, 0, 0},               // a weekend later, on the expiry day
        {2, 11, 40, 0.64, 1 - 9 / 31.0},
    };
    for (const Case &c : cases) {
        ValuationFixture g(at(9, 0));
        g.ctx().settings.intAutoDecrementDays = 1;
        const QString stockSheet = g.valuedSheet("TCS", kToday.addDays(3), 1000, 3, 0, 3);
        const QString currencySheet = g.valuedSheet("USDINR", kToday.addDays(3), 83, 3, 0, 2);
        ASSERT_TRUE(g.decrement().CalcForToday());
        g.clock().set(at(15, 45));
        g.decrement().Timer2_Timer();
        ASSERT_DOUBLE_EQ(g.value("SELECT Days FROM TempSheetList WHERE Sheet = ?", {stockSheet}).toDouble(), 2);
        const int refreshesBefore = g.view.dayStepRefreshes;

        const QDate day = kToday.addDays(c.daysLater);
        g.clock().set(at(c.h, c.m, day));
        g.decrement().Timer2_Timer();
        const auto daysOf = [&](const QString &sheet) {
            return g.value("SELECT Days FROM TempSheetList WHERE Sheet = ?", {sheet}).toDouble();
        };
        EXPECT_NEAR(daysOf(stockSheet), c.stock, 1e-9) << c.daysLater << " days later at " << c.h << ":" << c.m;
        EXPECT_NEAR(daysOf(currencySheet), c.currency, 1e-4) << c.daysLater << " days later at " << c.h << ":" << c.m;
        EXPECT_EQ(g.decrement().dayDecrementDate(), day);
        // The sheet window is refreshed, step or not.
        EXPECT_GT(g.view.dayStepRefreshes, refreshesBefore) << c.h << ":" << c.m;
        // The window keeps what the sheets hold when it opens a sheet again.
        EXPECT_NEAR(g.decrement().DaysOfSheet(stockSheet, kToday.addDays(3)), c.stock, 1e-9);
    }
}

// The clock set back across midnight: the day starts again from the clock's day, so that every
// sheet holds the days a start of the program at that moment gives it.
TEST_F(DayDecrementTest, WithTheClockSetBackEverySheetTakesTheDaysAStartGivesIt)
{
    struct Case {
        int h, m;     // the time the clock is set back to, on the first day
        int laterH;   // the time of the next day the program had reached
    };
    const Case cases[] = {{11, 40, 9}, {23, 55, 0}, {9, 0, 15}};
    auto sheetsOf = [](ValuationFixture &g) {
        return QStringList{g.valuedSheet("TCS", kToday.addDays(3), 1000, 3, 0, 3),
                           g.valuedSheet("USDINR", kToday.addDays(3), 83, 3, 0, 2),
                           g.valuedSheet("WIPRO", kToday.addDays(12), 500, 12, 0, 3)};
    };
    auto daysOf = [](ValuationFixture &g, const QStringList &sheets) {
        QList<double> out;
        for (const QString &sheet : sheets)
            out << g.value("SELECT Days FROM TempSheetList WHERE Sheet = ?", {sheet}).toDouble();
        return out;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("back to %1:%2").arg(c.h).arg(c.m).toStdString());
        // A start at the moment the clock is set back to.
        ValuationFixture started(at(c.h, c.m));
        started.ctx().settings.intAutoDecrementDays = 1;
        const QStringList fresh = sheetsOf(started);
        ASSERT_TRUE(started.decrement().CalcForToday());
        started.decrement().Timer2_Timer();

        // A run that reached the next day, then the clock set back.
        ValuationFixture g(at(9, 0));
        g.ctx().settings.intAutoDecrementDays = 1;
        const QStringList sheets = sheetsOf(g);
        ASSERT_TRUE(g.decrement().CalcForToday());
        g.clock().set(at(c.laterH, 30, kToday.addDays(1)));
        g.decrement().Timer2_Timer();
        ASSERT_EQ(g.decrement().dayDecrementDate(), kToday.addDays(1));
        g.clock().set(at(c.h, c.m));
        g.decrement().Timer2_Timer();
        EXPECT_EQ(g.decrement().dayDecrementDate(), kToday);
        EXPECT_EQ(daysOf(g, sheets), daysOf(started, fresh));
        EXPECT_NEAR(g.decrement().DaysOfSheet(sheets[0], kToday.addDays(3)), daysOf(started, fresh)[0], 1e-9);
    }
}

TEST_F(DayDecrementTest, NewDayWaitsWhileAnotherDaysChangeHoldsTheSheets)
{
    f.ctx().settings.intAutoDecrementDays = 1;
    threeSheets();
    tick(15, 45);
    {
        BusyGuard other(f.decrement().sheetDateBusy());
        tick(9, 30, kToday.addDays(1));
        EXPECT_EQ(days(stock), 2);
        EXPECT_EQ(f.decrement().dayDecrementDate(), kToday); // the new day waits for the sheets
    }
    tick(9, 31, kToday.addDays(1));
    EXPECT_DOUBLE_EQ(days(stock), 1.96);

    // A valuation date set in the window on the new day is kept through that day.
    f.decrement().setDayDecrementDate(kToday.addDays(5));
    tick(9, 45, kToday.addDays(1));
    EXPECT_EQ(f.decrement().dayDecrementDate(), kToday.addDays(5));
}

TEST_F(DayDecrementTest, CurrencyPassTouchesOnlyCurrencySheets)
{
    threeSheets();
    f.ctx().settings.dblAutoDecrementDaysStartTimeNCD = 9.0;
    ASSERT_TRUE(f.decrement().CalcStepsOfDayDecrement("NCD", 9.0, 17, 15));
    f.clock().set(at(9, 15));
    f.decrement().ApplyDayDecrementNCD();
    EXPECT_DOUBLE_EQ(days(currency), 2.9688); // one of 32 steps: 3 - 1/32, kept to four decimals
    EXPECT_EQ(days(stock), 3);
}

TEST_F(DayDecrementTest, SwitchesThatStopTheDecrement)
{
    struct Case {
        const char *what;
        int autoDecrement, allowDecimal, commonDate;
        bool daysChange, stepRecorded;
    };
    const Case cases[] = {
        {"all on", 1, 1, 1, true, true},
        {"timer off", 0, 1, 1, false, false},
        {"whole days only", 1, 0, 1, false, false},
        {"window refresh only", 1, 1, 0, false, true},
    };
    for (const Case &c : cases) {
        ValuationFixture g(at(9, 0));
        g.ctx().settings.intAutoDecrementDays = c.autoDecrement;
        g.ctx().settings.intAllowDecimalDays = c.allowDecimal;
        g.ctx().settings.intForSheetCommonDate = c.commonDate;
        const QString sheet = g.valuedSheet("TCS", kToday.addDays(3), 1000, 3, 0, 3);
        ASSERT_TRUE(g.decrement().CalcForToday());
        g.clock().set(at(9, 30));
        g.decrement().Timer2_Timer();
        EXPECT_EQ(g.value("SELECT Days FROM TempSheetList WHERE Sheet = ?", {sheet}).toDouble() != 3, c.daysChange) << c.what;
        EXPECT_EQ(g.decrement().lastDayStep(DaySegment::NFO) == "570", c.stepRecorded) << c.what;
        EXPECT_EQ(g.view.dayStepRefreshes > 0, c.stepRecorded) << c.what;
    }
}

TEST_F(DayDecrementTest, BusyFlagOrOpenWriteHoldsThePassBack)
{
    f.ctx().settings.intAutoDecrementDays = 1;
    threeSheets();
    {
        // Another days change is under way: the step is taken but the days are not written.
        BusyGuard other(f.decrement().sheetDateBusy());
        tick(9, 30);
        EXPECT_EQ(days(stock), 3);
        EXPECT_EQ(f.decrement().lastDayStep(DaySegment::NFO), "570");
    }
    {
        // A long write holds the database: the tick waits for the next minute.
        Transaction tx(f.ctx().db);
        tick(9, 45);
        EXPECT_EQ(f.decrement().lastDayStep(DaySegment::NFO), "570");
    }
    tick(9, 46);
    EXPECT_DOUBLE_EQ(days(stock), 2.92);
}

TEST_F(DayDecrementTest, FailingSheetIsLoggedAndTheRestGoOn)
{
    f.ctx().settings.intAutoDecrementDays = 1;
    threeSheets();
    const QString orphan = f.addSheet("ORPHAN", kToday.addDays(3)); // no ScriptMaster row
    f.setSheet(orphan, {{"Days", 3}});
    tick(9, 30);
    EXPECT_DOUBLE_EQ(days(stock), 2.96);
    EXPECT_NEAR(days(currency), 3 - 1 / 31.0, 1e-4);
    EXPECT_EQ(days(orphan), 3); // its change was undone with its failed revaluation
    EXPECT_FALSE(f.decrement().sheetDateBusy().isSet());
    EXPECT_FALSE(f.ctx().db.inTransaction());
    const QString log = QString::fromLatin1(kav::test::readBytes(f.ctx().log.fileName()));
    EXPECT_TRUE(log.contains("(sheet ORPHAN|17-Dec-2026) in APPLYDAYDECREMENTNFO")) << log.toStdString();

    // The next step still runs.
    tick(9, 45);
    EXPECT_DOUBLE_EQ(days(stock), 2.92);
}

TEST_F(DayDecrementTest, TickBeforeTheTablesExistDoesNothing)
{
    f.ctx().settings.intAutoDecrementDays = 1;
    const QString sheet = f.valuedSheet("TCS", kToday.addDays(3), 1000, 3, 0, 3);
    tick(11, 0);
    EXPECT_EQ(days(sheet), 3);
    EXPECT_EQ(f.view.dayStepRefreshes, 0);
}
