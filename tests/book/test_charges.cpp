/*
 * Checks the charge schedule. ExchangeIndex maps exchange captions to slots. ChangeCharges picks,
 * for each slot, the latest schedule starting on or before the given day, with the legacy row as
 * fallback. tradeCharge and reversalCharge then turn those rates into money for futures, options
 * and equity. Each test adds its rows through the fixture before ChangeCharges loads them, so
 * rates are read only after that call succeeds.
 */
#include "book/charges.h"
#include "support/bookfixture.h"

#include <gtest/gtest.h>

using namespace kav;
using kav::test::BookFixture;

namespace {

// The futures schedule of the worked example.
QVariantMap futuresExample()
{
    // These rates give a non-tax rate of 0.0002 + 0.00001 + 0.00002 + 0.000001 = 0.000231. Adding
    // 10.3% service tax on brokerage (0.0000206) gives 0.0002516.
    return {{"BROK_F", 0.0002}, {"SD_F", 0.00001}, {"TC_F", 0.00002}, {"IPF_F", 0.0},
            {"TOC_F", 0.000001}, {"ST_F", 0.103},  {"STT_F", 0.0001}};
}

} // namespace

TEST(Charges, ExchangeIndexMapsCaptionsAndDigits)
{
    // Captions and their digit forms share a slot. Matching is case-sensitive, and an unknown
    // caption, an out-of-range digit or an empty string yields -1.
    const std::pair<const char *, int> cases[] = {
        {"NSE-SX", 0}, {"0", 0}, {"BSE-SX", 1}, {"NSE-Currency", 2}, {"NCD-Currency", 2}, {"2", 2},
        {"MCX-SX", 3}, {"MCX-Currency", 4}, {"MCX-Commodity", 5}, {"NCDEX-Commodity", 6}, {"6", 6},
        {"nse-sx", -1}, {"7", -1}, {"", -1}, {"NSE", -1},
    };
    for (const auto &[caption, slot] : cases)
        EXPECT_EQ(ExchangeIndex(QString::fromLatin1(caption)), slot) << caption;
}

TEST(Charges, WorkedExampleOfAFuturesTrade)
{
    BookFixture f;
    f.addChargesRow(futuresExample(), QVariant(), 0);
    ASSERT_TRUE(f.charges().ChangeCharges(f.ctx().db, 20261214, &f.ctx().log));
    EXPECT_NEAR(f.charges().cell(0).nonTaxRate(TradeGroup::F), 0.0002516, 1e-12);
    // A purchase of 50 at 5000 is 250000 notional, and 250000 × 0.0002516 = 62.90.
    EXPECT_NEAR(f.charges().tradeCharge(0, Instrument::Future, 50, 5000, 0), 62.90, 1e-9);
    // A sale adds STT of 0.0001 × 250000 = 25, so the charge is 87.90.
    EXPECT_NEAR(f.charges().tradeCharge(0, Instrument::Future, -50, 5000, 0), 87.90, 1e-9);
    EXPECT_EQ(f.charges().tradeCharge(0, Instrument::Future, 0, 5000, 0), 0.0);
    // Reversals: undoing a sale (positive quantity) gives back STT, undoing a purchase does not.
    EXPECT_NEAR(f.charges().reversalCharge(0, Instrument::Future, 50, 5000, 0), -87.90, 1e-9);
    EXPECT_NEAR(f.charges().reversalCharge(0, Instrument::Future, -50, 5000, 0), -62.90, 1e-9);
}

TEST(Charges, OptionsPayBothOptionGroupsAndEquityTheSquareUpGroup)
{
    BookFixture f;
    f.addChargesRow({{"BROK_O_SP", 0.001}, {"STT_O_SP", 0.01}, {"TC_O_P", 0.002}, {"STT_O_P", 0.1},
                     {"BROK_E_SQUP", 0.003}, {"ST_E_SQUP", 0.5}, {"STT_E_SQUP", 0.02}, {"CARRYFW_E_SQUP", 9.0}},
                    QVariant(), 0);
    ASSERT_TRUE(f.charges().ChangeCharges(f.ctx().db, 20261214, nullptr));
    // buy 10 at premium 5 on strike 100: 0.001 x 10 x 105 + 0.002 x 10 x 5
    EXPECT_NEAR(f.charges().tradeCharge(0, Instrument::Option, 10, 5, 100), 1.05 + 0.1, 1e-12);
    // Selling adds STT on the strike-plus-premium value (0.01 × 10 × 105 = 10.5) and on the
    // premium alone (0.1 × 10 × 5 = 5).
    EXPECT_NEAR(f.charges().tradeCharge(0, Instrument::Option, -10, 5, 100), 1.05 + 10.5 + 0.1 + 5, 1e-12);
    // equity: brokerage plus service tax on it; carry-forward never at booking
    EXPECT_NEAR(f.charges().tradeCharge(0, Instrument::Equity, 10, 100, 0), 0.003 * 1.5 * 1000, 1e-12);
}

TEST(Charges, ScheduleInForceIsTheLatestStartNotAfterToday)
{
    struct Row {
        const char *exchange;
        int start;
        double brok;
    };
    struct Case {
        const char *name;
        QList<Row> rows;
        int today;
        double expectedSlot0;
        int expectedStart;
    };
    // Every case starts from a legacy row with BROK_F 1 and start 0, which reports as 20000101. A
    // dated row replaces it only when its start is on or before today and is the latest such
    // start, whatever order the rows were added.
    const Case cases[] = {
        {"legacy only", {}, 20110301, 1, 20000101},
        {"Jan then Apr, in March", {{"NSE-SX", 20110101, 2}, {"NSE-SX", 20110401, 3}}, 20110301, 2, 20110101},
        {"Jan then Apr, in April", {{"NSE-SX", 20110101, 2}, {"NSE-SX", 20110401, 3}}, 20110401, 3, 20110401},
        {"Apr then Jan, in April", {{"NSE-SX", 20110401, 3}, {"NSE-SX", 20110101, 2}}, 20110402, 3, 20110401},
        {"same start: last read wins", {{"NSE-SX", 20110101, 2}, {"0", 20110101, 4}}, 20110102, 4, 20110101},
        {"tomorrow does not count", {{"NSE-SX", 20110302, 5}}, 20110301, 1, 20000101},
        {"unknown caption skipped", {{"NSE", 20110101, 6}}, 20110301, 1, 20000101},
    };
    for (const auto &c : cases) {
        BookFixture f;
        f.addChargesRow({{"BROK_F", 1.0}}, QVariant(), 0);
        for (const auto &r : c.rows)
            f.addChargesRow({{"BROK_F", r.brok}}, QString::fromLatin1(r.exchange), r.start);
        ASSERT_TRUE(f.charges().ChangeCharges(f.ctx().db, c.today, nullptr));
        EXPECT_EQ(f.charges().cell(0).rate(TradeGroup::F, ChargeKind::BROK), c.expectedSlot0) << c.name;
        EXPECT_EQ(f.charges().cell(0).StartDate, c.expectedStart) << c.name;
        // the other slots keep the legacy schedule
        EXPECT_EQ(f.charges().cell(3).rate(TradeGroup::F, ChargeKind::BROK), 1.0) << c.name;
    }
}

TEST(Charges, MissingLegacyRowMeansNoChargesAndALogLine)
{
    BookFixture f;
    // With no rows at all the load still succeeds, every slot charges nothing, and the missing row
    // is logged.
    ASSERT_TRUE(f.charges().ChangeCharges(f.ctx().db, 20261214, &f.ctx().log));
    EXPECT_EQ(f.charges().cell(2).StartDate, 20000101);
    EXPECT_EQ(f.charges().tradeCharge(2, Instrument::Future, -10, 100, 0), 0.0);
    EXPECT_TRUE(kav::test::readBytes(f.ctx().log.fileName()).contains("in CHANGECHARGES"));
}

TEST(Charges, SlotOfATrade)
{
    // The flag picks between two slots per exchange: MCX maps to 4 or 3, while NSE and BSE, and
    // the lower-case mcx below, map to 2 or 0.
    EXPECT_EQ(ChargesInForce::slotFor("MCX", true), 4);
    EXPECT_EQ(ChargesInForce::slotFor("MCX", false), 3);
    EXPECT_EQ(ChargesInForce::slotFor("NSE", true), 2);
    EXPECT_EQ(ChargesInForce::slotFor("BSE", false), 0);
    EXPECT_EQ(ChargesInForce::slotFor("mcx", true), 2); // exact comparison
}
