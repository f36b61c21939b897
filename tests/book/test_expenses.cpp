/*
 * Checks CalcSheetExpense, which recomputes one day's charges for a sheet from the loaded charge
 * rates, against hand-worked figures and against the expense totals that booking the same trades
 * stored in TempSheetList. Each test starts from a fixture with one charges row, made current by
 * ChangeCharges, and one INFY sheet. Trades go in through the engine's Modify calls. expense()
 * then recomputes the day's cost, and booked() reads back the stored sum. The cases cover
 * grouping, which trades count, text order numbers on BSE, carry-forward units, the exchange
 * filter and per-exchange charge slots.
 */
#include "book/expenses.h"
#include "support/bookfixture.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::BookFixture;

namespace {

// The sheet expires fifteen days after kToday. kToday is the day passed to CalcSheetExpense, and
// kTime stamps trades on that same day, so trades entered with kTime count for kToday.
const QDate kExpiry(2026, 12, 29);
const QString kToday = QStringLiteral("14/12/2026");
const QString kTime = QStringLiteral("14/12/2026 11:00:00");

class Expenses : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Slot 0 _F rates of the worked example, and rates on the other groups.
        f.addChargesRow({{"BROK_F", 0.0002},
                         {"SD_F", 0.00001},
                         {"TC_F", 0.00002},
                         {"TOC_F", 0.000001},
                         {"ST_F", 0.103},
                         {"STT_F", 0.0001},
                         {"BROK_O_SP", 0.00005},
                         {"STT_O_SP", 0.00002},
                         {"ST_O_SP", 0.1},
                         {"BROK_O_P", 0.001},
                         {"STT_O_P", 0.0005},
                         {"TC_O_P", 0.0004},
                         {"BROK_E_SQUP", 0.0003},
                         {"STT_E_SQUP", 0.001},
                         {"ST_E_SQUP", 0.1},
                         {"CARRYFW_E_SQUP", 0.002}},
                        QVariant(), 0);
        // addChargesRow only stores the row. ChangeCharges loads the rates for 20261214 into
        // f.charges(), which CalcSheetExpense reads, so it must run before any expense is asked
        // for; the ASSERT stops the test if loading fails.
        ASSERT_TRUE(f.charges().ChangeCharges(f.ctx().db, 20261214, nullptr));
        sheet = f.addSheet("INFY", kExpiry);
    }

    // The defaults, "(ALL)" and kToday, price every exchange for the test day. A computation that
    // returns no value fails the EXPECT with its error text and yields -1, so the caller's
    // comparison fails too.
    double expense(const QString &exchange = "(ALL)", const QString &date = kToday)
    {
        QString error;
        const auto v = CalcSheetExpense(f.ctx(), f.charges(), sheet, "SHEET", date, exchange, &error);
        EXPECT_TRUE(v.has_value()) << error.toStdString();
        return v.value_or(-1);
    }
    double booked()
    {
        // The three expense columns of the sheet's TempSheetList row are what booking stored. When
        // booked() equals expense(), the per-trade bookings and the whole-day recomputation agree.
        return f.value("SELECT ExpFuture + ExpEquity + ExpOptions FROM TempSheetList WHERE Sheet = ?", {sheet}).toDouble();
    }

    BookFixture f;
    QString sheet;
};

} // namespace

TEST_F(Expenses, DayOfAFuturePurchaseAndSale)
{
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, 50, 5000, 1, "1", kTime, true, true, "NFO"));
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, -50, 5000, 2, "2", kTime, true, true, "NFO"));
    // Each side of 50 at 5000 turns over 250000. The purchase pays brokerage 50, SD 2.5, TC 5, TOC
    // 0.25 and ST 5.15 (0.103 of the brokerage), which is the 62.90 used later. The sale pays the
    // same plus STT 25, so the day comes to 150.80.
    EXPECT_NEAR(expense(), 150.80, 1e-9);
    EXPECT_NEAR(expense(), booked(), 1e-9);
}

TEST_F(Expenses, GroupedTradesCostWhatTheirBookingsCost)
{
    // Two purchases form one group at 105; options pay both option parts; a sale adds STT.
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, 10, 100, 1, "1", kTime, true, true, "NFO"));
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, 10, 110, 2, "2", kTime, true, true, "NFO"));
    ASSERT_TRUE(f.engine().ModifyOption(sheet, 1500, "CE", -200, 31.5, 3, "3", kTime, true, true, "NFO"));
    ASSERT_TRUE(f.engine().ModifyOption(sheet, 1500, "CE", 100, 29, 4, "4", kTime, true, true, "NFO"));
    ASSERT_TRUE(f.engine().ModifyOption(sheet, 1400, "PE", 75, 12, 5, "5", kTime, true, true, "NFO"));
    ASSERT_TRUE(f.engine().ModifyEquity(sheet, -30, 1490, 6, "6", kTime, true, true, "NSE"));
    // No hand figure here. The check is only that the day's recomputation over grouped futures,
    // option legs and an equity sale matches what was booked trade by trade.
    EXPECT_NEAR(expense(), booked(), 1e-9);
}

TEST_F(Expenses, OnlyRealTradesOfThatDayCount)
{
    // A day with no trades gives a value of 0, not a failure.
    EXPECT_EQ(expense(), 0); // nothing traded
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, 10, 100, 0, "0", kTime, true, false, "NFO"));   // roll-over
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, 10, 100, 0, "-1", kTime, true, false, "NFO"));  // bonus
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, 10, 100, 7, "7", "13/12/2026 10:00:00", true, true, "NFO"));
    EXPECT_EQ(expense(), 0);
    // The same trade is found when the date passed is 13/12/2026, so the zero just before comes
    // from the date filter and not from a lost trade.
    EXPECT_GT(expense("(ALL)", "13/12/2026"), 0);
    QString error;
    // A sheet with no trades and an empty exchange filter also gives exactly 0.
    EXPECT_EQ(CalcSheetExpense(f.ctx(), f.charges(), "NONE|29-Dec-2026", "SHEET", kToday, "", &error), 0.0);
}

TEST_F(Expenses, BseTradesWithTextOrderNumbersCountAsTheyWereCharged)
{
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, 50, 5000, 9001, "A17", kTime, true, true, "BSE"));
    ASSERT_TRUE(f.engine().ModifyEquity(sheet, -30, 1490, 9002, "B2C", kTime, true, true, "BSE"));
    // Booking charged the BSE trades despite their text order numbers, so the comparisons that
    // follow are not a trivial 0 = 0.
    EXPECT_GT(booked(), 0);
    EXPECT_NEAR(expense(), booked(), 1e-9);
    EXPECT_NEAR(expense("BSE"), booked(), 1e-9);
}

TEST_F(Expenses, DeliveryUnitsPayTheCarryForwardRate)
{
    ASSERT_TRUE(f.engine().ModifyEquity(sheet, -100, 200, 1, "1", kTime, true, true, "NSE"));
    QSqlQuery q(f.ctx().db.sql());
    // Every TempTrack row is given 40 carried-forward units, so c = 40 × 200 = 8000 of the 20000
    // sale is delivery.
    ASSERT_TRUE(q.exec("UPDATE TempTrack SET Units_CF = 40"));
    const double a = 20000, c = 8000;
    // STT 0.001 on the whole 20000 gives 20. Brokerage is 6 on the whole sale plus 16 at the
    // carry-forward rate on c. Service tax is 0.1 of each brokerage, 0.6 + 1.6, for 44.2 in all.
    const double expected = a * 0.001 + a * 0.0003 + a * 0.0003 * 0.1 + c * 0.002 + c * 0.002 * 0.1;
    DayExpense detail;
    // Passing a DayExpense collects the total split by charge; a null error pointer is accepted.
    const auto total = CalcSheetExpense(f.ctx(), f.charges(), sheet, "SHEET", kToday, "", nullptr, &detail);
    ASSERT_TRUE(total);
    EXPECT_NEAR(*total, expected, 1e-9);
    EXPECT_NEAR(detail.STT, a * 0.001, 1e-9);
    EXPECT_NEAR(detail.BROK, a * 0.0003 + c * 0.002, 1e-9);
    EXPECT_NEAR(detail.ST, a * 0.0003 * 0.1 + c * 0.002 * 0.1, 1e-9);
}

TEST_F(Expenses, ExchangeFilterAndSlots)
{
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, 50, 5000, 1, "1", kTime, true, true, "NFO"));
    ASSERT_TRUE(f.engine().ModifyEquity(sheet, 10, 1000, 2, "2", kTime, true, true, "NSE"));
    // The futures purchase alone costs 62.90, as worked above. The equity purchase of 10 at 1000
    // pays brokerage 0.0003 plus its 0.1 service tax, 3.3, and no STT.
    const double fut = 62.90, eq = 10 * 1000 * (0.0003 + 0.0003 * 0.1);
    EXPECT_NEAR(expense("NFO"), fut, 1e-9);
    EXPECT_NEAR(expense("NSE"), eq, 1e-9);
    EXPECT_NEAR(expense("(ALL)"), fut + eq, 1e-9);
    // An empty exchange filter selects the same trades as "(ALL)".
    EXPECT_NEAR(expense(""), fut + eq, 1e-9);
    // MCX trades are charged from the MCX slot.
    f.addChargesRow({{"BROK_F", 0.001}}, "MCX-SX", 20261201);
    ASSERT_TRUE(f.charges().ChangeCharges(f.ctx().db, 20261214, nullptr));
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, 50, 5000, 3, "3", kTime, true, true, "MCX"));
    // The MCX row sets only BROK_F, so 50 × 5000 × 0.001 = 250 is the whole charge, while NFO
    // trades keep the slot-0 rates.
    EXPECT_NEAR(expense("MCX"), 250, 1e-9);
    EXPECT_NEAR(expense("NFO"), fut, 1e-9);
}
