#include "book/portfolioscenario.h"
#include "book/pricing.h"
#include "support/valuationfixture.h"

#include <gtest/gtest.h>

using namespace kav;
using kav::test::ValuationFixture;

namespace {

class PortfolioScenario : public ::testing::Test {
protected:
    void SetUp() override
    {
        f.ctx().settings.dblPrecisionPrice = 2;
        // On its expiry day every option is worth its exercise value, so the figures can be
        // worked by hand.
        sheet = f.valuedSheet("INFY", QDate(2026, 12, 24), 1000, 0, 6);
        f.setSheet(sheet, {{"Future", 100}, {"Traded", 990}, {"Equity", 10}, {"ETraded", 980}, {"Prim", -3000},
                           {"FutR", 120}, {"EquR", 30}, {"CallR", 0}, {"PutR", -50}, {"Expense", 150}});
        f.strikeRow(sheet, 1000, "CE", {{"Units", 50}, {"IV", 20}});
        f.strikeRow(sheet, 1020, "PE", {{"Units", -25}, {"IV", 22}});
        f.strikeRow(sheet, 1100, "CE", {{"Units", 0}, {"IV", 20}}); // flat: not valued
    }
    std::pair<double, double> run(const QString &id, const QString &m, const QString &v)
    {
        double up = -1, down = -1;
        QString error;
        EXPECT_TRUE(CalcPortfolioScenario(f.ctx(), id, m, v, up, down, &error)) << error.toStdString();
        return {up, down};
    }

    ValuationFixture f;
    QString sheet;
};

TEST_F(PortfolioScenario, MarketUpAndDownByTheStepWorkedByHand)
{
    // Up, market 1050: premium -3000, future (1050 - 990) x 100 = 6000, realised 120 + 30 - 50,
    // equity (1050 - 980) x 10 = 700, call 50 x 50 = 2500, put 0: 6300, less expenses 150.
    // Down, market 950: -3000 - 4000 + 100 - 300 + 0 - 25 x 70 = -8950, less 150.
    f.ctx().settings.varAggGrossOrNetBalance = "0";
    EXPECT_EQ(run(sheet, "5", "0"), std::make_pair(6150.0, -9100.0));
    // Gross balance: the expenses stay in.
    f.ctx().settings.varAggGrossOrNetBalance = "1";
    EXPECT_EQ(run(sheet, "5", "0"), std::make_pair(6300.0, -8950.0));
}

TEST_F(PortfolioScenario, ShiftedMarketNeverGoesBelowZero)
{
    f.ctx().settings.varAggGrossOrNetBalance = "1";
    // Down at market 0: future -99000, equity -9800, call 0, put 25 x -1020 = -25500.
    const auto [up, down] = run(sheet, "150", "0");
    EXPECT_EQ(down, -3000 - 99000 + 120 - 9800 + 30 - 25500 - 50);
    EXPECT_GT(up, 0);
}

TEST_F(PortfolioScenario, VolatilityStepMovesCallsAndPutsAlike)
{
    f.ctx().settings.varAggGrossOrNetBalance = "1";
    f.setSheet(sheet, {{"Days", 30}, {"Future", 0}, {"Equity", 0}, {"Prim", 0}, {"FutR", 0}, {"EquR", 0},
                       {"PutR", 0}});
    f.strikeRow(sheet, 1020, "PE", {{"Units", 25}}); // long both: more volatility, more value
    const auto [upFlat, downFlat] = run(sheet, "0", "0");
    const auto [up, down] = run(sheet, "0", "10");
    EXPECT_LT(up, upFlat);
    EXPECT_GT(down, downFlat);
    // Worked from the model: volatility 20 and 22 less a tenth, at market 1000, 30 days, 6 %.
    const double years = 30.0 / 365, call = OptionPrice(kModelBAS, u"C", 1000, 1000, years, 0.06, 0, 0.18, false,
                                                        nullptr, nullptr);
    const double put = OptionPrice(kModelBAS, u"P", 1000, 1020, years, 0.06, 0, 0.198, false, nullptr, nullptr);
    EXPECT_EQ(up, std::round(MRound(call, 2) * 50 + MRound(put, 2) * 25));
}

TEST_F(PortfolioScenario, SheetsAreMatchedByTheBeginningOfTheirIdAsText)
{
    f.ctx().settings.varAggGrossOrNetBalance = "1";
    EXPECT_EQ(run("NOSUCH", "5", "0"), std::make_pair(0.0, 0.0));
    // "_" is no wildcard.
    EXPECT_EQ(run("INF_", "5", "0"), std::make_pair(0.0, 0.0));
    EXPECT_EQ(run("INFY", "5", "0"), std::make_pair(6300.0, -8950.0));
    // A step that is not a number counts as 0: the market stays, both passes alike.
    const auto [up, down] = run(sheet, "x", "0");
    EXPECT_EQ(up, down);
}

} // namespace
