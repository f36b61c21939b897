/*
 * Tests the market-level simulation. SimulateSheet, SimulateSymbol and SimulateAggregate write one
 * SimMin row per level under a sheet id or symbol key; the fixture reads those rows back by key
 * and level to check counts, limits and worked P&L figures. The scenario tests build level,
 * volatility and date grids with BuildScenarios and value them per sheet with ValueScenarios,
 * checking the row limits and the overflow stop. Failing runs are checked for rollback: the key's
 * earlier SimMin rows stay and the log file carries the run's tag. TempSim is checked to hold a
 * copy of SimMin after sheet runs and aggregates.
 */
#include "analysis/scenariosimulation.h"
#include "analysis/simulation.h"
#include "book/sheetlevelvaluation.h"
#include "support/dbhelpers.h"
#include "support/valuationfixture.h"

#include <QSqlQuery>

#include <cmath>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::ValuationFixture;
using kav::test::readBytes;

namespace {

class Simulation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The price step is 2: the symbol ladder test relies on it when a step of 2.5 advances by
        // 2 and a step of 0.4 rounds to 0 and is refused.
        f.ctx().settings.dblPrecisionPrice = 2;
        // "0" makes the Expiry and Today figures net of expense; SheetLevelsTodayAndAtExpiry
        // switches to "1" and sees Expiry at 100 rise by the expense of 12, from 363 to 375.
        f.ctx().settings.varAggGrossOrNetBalance = "0";
    }
    // A sheet with a futures position only, so every level's P&L is easy to work.
    QString futuresSheet(const QString &symbol, const QDate &expiry, double future, double traded)
    {
        const QString s = f.valuedSheet(symbol, expiry, 100, 0);
        // With Prim and Expense at 0, each level's P&L is Future x (level - Traded): Future 10
        // traded at 200 gives 400 at 240. PriceDiff 10 is the step the automatic ladder takes.
        f.setSheet(s, {{"Future", future}, {"Traded", traded}, {"Prim", 0}, {"Expense", 0}, {"PriceDiff", 10}});
        return s;
    }
    // Market levels of the key's SimMin rows in ascending order; the key is a sheet id for sheet
    // runs and a symbol for symbol runs.
    QList<double> levels(const QString &key)
    {
        QList<double> out;
        QSqlQuery q(f.ctx().db.sql());
        q.prepare("SELECT Market FROM SimMin WHERE Sheet = ? ORDER BY Market");
        q.addBindValue(key);
        q.exec();
        while (q.next())
            out << q.value(0).toDouble();
        return out;
    }
    // Every simulation column of the one row at this key and level, or an empty map when no row
    // matches, so a missing level reads as 0.
    QVariantMap simRow(const QString &key, double level)
    {
        QVariantMap row;
        QSqlQuery q(f.ctx().db.sql());
        q.prepare("SELECT * FROM SimMin WHERE Sheet = ? AND Market = ?");
        q.addBindValue(key);
        q.addBindValue(level);
        if (q.exec() && q.next())
            for (const QString &c : simColumnNames())
                row.insert(c, q.value(c));
        return row;
    }

    ValuationFixture f;
};

// The scenarios of `in`, within the grid's limit.
std::vector<Scenario> scenariosOf(const ScenarioInputs &in)
{
    std::vector<Scenario> out;
    // EXPECT rather than ASSERT: a refused build fails the test yet still returns whatever `out`
    // holds.
    EXPECT_TRUE(BuildScenarios(in, out));
    return out;
}

// Inclusive of `to` when the steps land on it; every call here uses whole or half steps, which add
// up exactly in a double.
QList<double> range(double from, double to, double by)
{
    QList<double> out;
    for (double v = from; v <= to; v += by)
        out << v;
    return out;
}

TEST_F(Simulation, SheetLaddersSkipNegativeLevelsAndStopAtAHundred)
{
    const QString s = futuresSheet("INFY", QDate(2026, 12, 31), 10, 100);
    struct Case {
        double middle, step;
        int up, down;
        QList<double> expected;
    } cases[] = {
        {100, 50, 5, 5, range(0, 350, 50)},        // -150, -100, -50 skipped: eight rows
        {20000, 50, 80, 80, range(16000, 20950, 50)}, // 100 rows; 21000..24000 not written
    };
    for (const Case &c : cases) {
        const SimulationRun run = SimulateSheet(f.ctx(), s, c.middle, c.step, c.up, c.down, "MANUAL");
        ASSERT_TRUE(run.ok) << run.error.toStdString();
        EXPECT_EQ(levels(s), c.expected) << c.middle << "/" << c.step;
        EXPECT_EQ(run.rows, c.expected.size());
    }
}

TEST_F(Simulation, OneLevelValuationWorkedByHand)
{
    // 100 CE x 25, futures -50 @110, premium -125, expenses 12.4, at expiry.
    SheetPosition sh;
    sh.Sheet = "INFY|31-Dec-2026";
    sh.Future = -50;
    sh.Traded = 110;
    sh.Prim = -125;
    sh.Expense = 12.4;
    // One option line: strike 100 CE, 25 units, IV 20.
    sh.options = {{100, "CE", 25, 20}};
    LevelRules rules;
    rules.subtractExpense = true;
    struct Case {
        double level, profit, gross, delta, deltaNeutral;
    } cases[] = {
        // At the money the call is worth nothing and counts half its units; 12.5 rounds to 12.
        {100, 362.6, 375, 12.5, 38},
        {120, -137.4, -125, 25, 25},
    };
    for (const Case &c : cases) {
        rules.level = c.level;
        const LevelValue v = ValueSheetAtLevel(f.ctx(), sh, rules);
        EXPECT_DOUBLE_EQ(v.profit, c.profit) << c.level;
        EXPECT_DOUBLE_EQ(v.grossProfit, c.gross) << c.level;
        EXPECT_DOUBLE_EQ(v.delta, c.delta) << c.level;
        EXPECT_DOUBLE_EQ(v.deltaNeutral, c.deltaNeutral) << c.level;
        EXPECT_TRUE(v.fits);
    }
}

TEST_F(Simulation, SheetLevelsTodayAndAtExpiry)
{
    const QString s = f.valuedSheet("INFY", QDate(2026, 12, 31), 100, 17);
    f.setSheet(s, {{"Future", -50}, {"Traded", 110}, {"Prim", -125}, {"Expense", 12}});
    f.strikeRow(s, 100, "CE", {{"Units", 25}, {"IV", 20}});
    ASSERT_TRUE(SimulateSheet(f.ctx(), s, 100, 20, 1, 0, "MANUAL").ok);
    EXPECT_EQ(levels(s), QList<double>({100, 120}));
    QVariantMap at100 = simRow(s, 100), at120 = simRow(s, 120);
    // The same book as the hand case with an expense of 12: 375 - 12 = 363.
    EXPECT_DOUBLE_EQ(at100["Expiry"].toDouble(), 363);
    EXPECT_DOUBLE_EQ(at100["D_Expiry"].toDouble(), 12.5);
    EXPECT_DOUBLE_EQ(at100["DN_Expiry"].toDouble(), 38);
    EXPECT_DOUBLE_EQ(at120["Expiry"].toDouble(), -137);
    EXPECT_DOUBLE_EQ(at120["DN_Expiry"].toDouble(), 25);
    // At expiry gamma, theta, vega and rho are all 0.
    for (const char *c : {"G_Expiry", "T_Expiry", "V_Expiry", "R_Expiry"})
        EXPECT_EQ(at100[c].toDouble(), 0) << c;
    // Today the call has time value and a delta between the expiry figures.
    EXPECT_GT(at100["Today"].toDouble(), at100["Expiry"].toDouble());
    EXPECT_GT(at100["D_Today"].toDouble(), 12.5);
    EXPECT_LT(at100["T_Today"].toDouble(), 0);

    f.ctx().settings.varAggGrossOrNetBalance = "1";
    ASSERT_TRUE(SimulateSheet(f.ctx(), s, 100, 20, 1, 0, "MANUAL").ok);
    EXPECT_DOUBLE_EQ(simRow(s, 100)["Expiry"].toDouble(), 375);
    EXPECT_DOUBLE_EQ(simRow(s, 120)["Expiry"].toDouble(), -125);
    // With the gross setting, Today moves up by exactly the expense of 12.
    EXPECT_DOUBLE_EQ(simRow(s, 100)["Today"].toDouble(), at100["Today"].toDouble() + 12);
}

TEST_F(Simulation, OneSheetRunKeepsOtherRowsAndTempSimCopiesAll)
{
    const QString a = futuresSheet("INFY", QDate(2026, 12, 31), 10, 100);
    const QString b = futuresSheet("TCS", QDate(2026, 12, 31), -5, 100);
    // Every sheet at 90, 100 and 110: six rows. The lower-case "all" selects every sheet as "ALL"
    // does elsewhere.
    ASSERT_TRUE(SimulateSheet(f.ctx(), "all", 100, 10, 1, 1, "MANUAL").ok);
    // A run on one sheet replaces only that sheet's rows, so b keeps its three levels.
    ASSERT_TRUE(SimulateSheet(f.ctx(), a, 200, 10, 0, 0, "MANUAL").ok);
    EXPECT_EQ(levels(a), QList<double>({200}));
    EXPECT_EQ(levels(b), QList<double>({90, 100, 110}));
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSim"), 4);
    // TempSim ends with four rows, one for a and three for b, and a's row was inserted first.
    EXPECT_EQ(f.value("SELECT Sheet FROM TempSim ORDER BY rowid LIMIT 1").toString(), a);
}

TEST_F(Simulation, AutomaticLadderCentresOnTheMarketAndNeverGoesBelowZero)
{
    const QString s = futuresSheet("INFY", QDate(2026, 12, 31), 1, 0);
    f.setSheet(s, {{"Market", 2433}, {"PriceDiff", 10}, {"Below", 3}});
    // In automatic mode the middle, step and counts passed in are ignored: market 2433 rounds to
    // 2430 and Below 3 at PriceDiff 10 gives 2400 to 2460. The trailing space in "auto " still
    // selects the mode.
    ASSERT_TRUE(SimulateSheet(f.ctx(), "ALL", 2400, 10, 10, 10, "auto ").ok);
    EXPECT_EQ(levels(s), range(2400, 2460, 10));
    f.setSheet(s, {{"Market", 20}, {"PriceDiff", 10}, {"Below", 5}});
    // Market 20 with Below 5 would start at -30; the ladder starts at 0 instead and still ends 50
    // above, at 70.
    ASSERT_TRUE(SimulateSheet(f.ctx(), s, 0, 0, 0, 0, "AUTO").ok);
    EXPECT_EQ(levels(s), range(0, 70, 10));
}

TEST_F(Simulation, AutomaticLadderOfMoreThanAHundredLevelsKeepsTheHundredAroundTheMarket)
{
    const QString s = futuresSheet("INFY", QDate(2026, 12, 31), 1, 0);
    struct Case {
        double market, below, first, last;
    } cases[] = {
        {1004, 100, 510, 1500}, // 0 to 2000 would be 201 levels: 49 below the market's 1000, 50 above
        {104, 100, 0, 990},     // ten levels below 100 reach 0: the rest above it
        {1004, 40, 600, 1400},  // 81 levels: all of them
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.market);
        f.setSheet(s, {{"Market", c.market}, {"PriceDiff", 10}, {"Below", c.below}});
        ASSERT_TRUE(SimulateSheet(f.ctx(), "ALL", 0, 0, 0, 0, "AUTO").ok);
        const QList<double> got = levels(s);
        EXPECT_EQ(got, range(c.first, c.last, 10));
        // Whatever the trim, the market rounded to the step is among the levels kept.
        EXPECT_TRUE(got.contains(10 * std::round(c.market / 10)));
    }
}

TEST_F(Simulation, AFailedRunIsRolledBackLoggedAndReported)
{
    const QString s = futuresSheet("INFY", QDate(2026, 12, 31), 10, 100);
    ASSERT_TRUE(SimulateSheet(f.ctx(), s, 100, 10, 1, 1, "MANUAL").ok);
    // A price step of 0 in automatic mode, and an amount no Currency column holds.
    f.setSheet(s, {{"PriceDiff", 0}});
    // A step of 0 fails the automatic run, and the rows written by the earlier run are left as
    // they were.
    SimulationRun run = SimulateSheet(f.ctx(), s, 0, 0, 0, 0, "AUTO");
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(levels(s), QList<double>({90, 100, 110}));
    f.setSheet(s, {{"PriceDiff", 10}, {"Prim", 1000000000000000LL}});
    run = SimulateSheet(f.ctx(), s, 100, 10, 1, 1, "MANUAL");
    EXPECT_FALSE(run.ok);
    // The error names the sheet whose amount did not fit.
    EXPECT_TRUE(run.error.contains(s)) << run.error.toStdString();
    EXPECT_EQ(levels(s), QList<double>({90, 100, 110}));
    // The failed run's tag is written to the log file.
    EXPECT_TRUE(readBytes(f.ctx().log.fileName()).contains("SIMMIN"));

    // A book past 32 bits is simulated whole: 2,000,000,000 units, Rs 10 either side.
    f.setSheet(s, {{"Prim", 0}, {"Future", 2000000000}});
    ASSERT_TRUE(SimulateSheet(f.ctx(), s, 100, 10, 1, 1, "MANUAL").ok);
    // Future 2,000,000,000 units, 10 below the traded 100: -20,000,000,000 with no wrap at 32
    // bits.
    EXPECT_DOUBLE_EQ(simRow(s, 90)["Expiry"].toDouble(), -20000000000.0);
    EXPECT_DOUBLE_EQ(simRow(s, 110)["Today"].toDouble(), 20000000000.0);
}

TEST_F(Simulation, ASheetIdWithAQuoteIsBound)
{
    // The fixture's sheet id carries the symbol's quote, so the run only succeeds when the id is
    // passed as a value rather than spliced into SQL text.
    const QString s = futuresSheet("O'NEIL", QDate(2026, 12, 31), 10, 100);
    ASSERT_TRUE(s.contains('\''));
    const SimulationRun run = SimulateSheet(f.ctx(), s, 100, 10, 1, 1, "MANUAL");
    ASSERT_TRUE(run.ok) << run.error.toStdString();
    EXPECT_EQ(levels(s), QList<double>({90, 100, 110}));
}

TEST_F(Simulation, SymbolLadderSumsItsSheetsIntoOneRowPerLevel)
{
    const QString a = futuresSheet("INFY", QDate(2026, 12, 31), 10, 200);
    const QString b = futuresSheet("INFY", QDate(2027, 1, 28), 5, 250);
    // A symbol run sums every sheet of the symbol into rows keyed by the symbol itself; no row is
    // written under either sheet id.
    ASSERT_TRUE(SimulateSymbol(f.ctx(), "INFY", 243.6, 10, 2, 2, "MANUAL", "SYMBOL").ok);
    EXPECT_EQ(levels("INFY"), range(220, 260, 10));
    // At 240: 10 x 40 + 5 x -10.
    EXPECT_DOUBLE_EQ(simRow("INFY", 240)["Today"].toDouble(), 350);
    // Delta-neutral is minus the summed futures, -(10 + 5).
    EXPECT_DOUBLE_EQ(simRow("INFY", 240)["DN_Today"].toDouble(), -15);
    EXPECT_TRUE(levels(a).isEmpty());
    // The step is rounded, the ends are not: 2.5 advances by 2 up to 105.
    ASSERT_TRUE(SimulateSymbol(f.ctx(), "INFY", 100, 2.5, 2, 2, "MANUAL", "SYMBOL").ok);
    // 2.5 is rounded to the price step of 2, while the ends stay at 100 - 5 and 100 + 5: 95, 97,
    // ... 105.
    EXPECT_EQ(levels("INFY"), range(95, 105, 2));
    // A step that rounds to 0 is refused and changes nothing.
    const SimulationRun run = SimulateSymbol(f.ctx(), "INFY", 100, 0.4, 2, 2, "MANUAL", "SYMBOL");
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.error, "Price Diff! Invalid");
    // The refused run leaves the previous symbol ladder in place.
    EXPECT_EQ(levels("INFY"), range(95, 105, 2));
    // An amount no Currency column holds ends the run, rolled back, under the symbol's tag.
    f.setSheet(b, {{"Prim", 1000000000000000LL}});
    // One sheet's overflowing premium fails the whole symbol run.
    EXPECT_FALSE(SimulateSymbol(f.ctx(), "INFY", 243.6, 10, 2, 2, "MANUAL", "SYMBOL").ok);
    EXPECT_EQ(levels("INFY"), range(95, 105, 2));
    EXPECT_TRUE(readBytes(f.ctx().log.fileName()).contains("SIMMINSYM"));
}

TEST_F(Simulation, CurrencySheetAtExpiryCountsHalfAtTheMoney)
{
    const QString s = f.valuedSheet("USDINR", QDate(2026, 12, 31), 80, 0);
    f.setSheet(s, {{"Prim", 0}, {"Expense", 0}});
    f.strikeRow(s, 80, "CE", {{"Units", 2000}, {"IV", 5}});
    ASSERT_TRUE(SimulateSheet(f.ctx(), s, 80, 1, 0, 0, "MANUAL").ok);
    // 2000 units at the money count half, 1000.
    EXPECT_DOUBLE_EQ(simRow(s, 80)["D_Expiry"].toDouble(), 1000);
    EXPECT_DOUBLE_EQ(simRow(s, 80)["DN_Expiry"].toDouble(), -1000);

    ScenarioInputs in;
    in.entry = s;
    in.middle = 80;
    in.priceDiff = 1;
    in.from = in.to = QDate(2026, 12, 31);
    std::vector<ScenarioResult> results;
    ASSERT_EQ(ValueScenarios(f.ctx(), in, scenariosOf(in), results), ScenarioOutcome::Done);
    ASSERT_EQ(results.size(), 1u);
    // The scenario result divides the delta of 1000 by the currency lot of 1000 (from the inline
    // comment).
    EXPECT_DOUBLE_EQ(results[0].delta, 1); // divided by the currency lot of 1000
    EXPECT_DOUBLE_EQ(results[0].deltaNeutral, -1);
}

TEST_F(Simulation, AggregateValuesTodayWithoutTheExpense)
{
    const QString s = futuresSheet("INFY", QDate(2026, 12, 31), 100, 2400);
    f.setSheet(s, {{"FutR", 200}, {"Expense", 50}});
    // A line of 0 units adds no Greeks, so D + G + T + V stays 0.
    f.strikeRow(s, 2400, "PE", {{"Units", 0}, {"IV", 20}}); // flat: not valued
    AggregateBoxes boxes;
    AggregateRequest rq;
    rq.sheet = s;
    rq.days = 5;
    rq.market = 2450;
    const SimulationRun run = SimulateAggregate(f.ctx(), rq, boxes);
    ASSERT_TRUE(run.ok) << run.error.toStdString();
    EXPECT_EQ(run.rows, 1);
    // 100 x (2450 - 2400) = 5000 plus FutR 200 gives 5200; the expense of 50 is not taken off.
    EXPECT_DOUBLE_EQ(boxes.Bal, 5200);
    EXPECT_DOUBLE_EQ(boxes.DN, -100);
    EXPECT_DOUBLE_EQ(boxes.D + boxes.G + boxes.T + boxes.V, 0);
    EXPECT_EQ(levels(s), QList<double>({2450}));
    // The aggregate writes the one requested level for the sheet, and TempSim holds that single
    // row.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSim"), 1);
}

TEST_F(Simulation, AggregateKeepsTempSimTheCopyOfSimMin)
{
    const QString a = futuresSheet("INFY", QDate(2026, 12, 31), 10, 100);
    const QString b = futuresSheet("TCS", QDate(2026, 12, 31), -5, 100);
    ASSERT_TRUE(SimulateSheet(f.ctx(), "ALL", 100, 10, 1, 1, "MANUAL").ok);
    auto table = [&](const char *name) {
        return kav::test::rows(f.ctx().db, QStringLiteral("SELECT * FROM %1 ORDER BY Sheet, Market").arg(name));
    };
    AggregateBoxes boxes;
    AggregateRequest rq;
    rq.sheet = a;
    rq.market = 120;
    // The aggregate replaces a's three levels with 120 and leaves b's rows alone.
    ASSERT_TRUE(SimulateAggregate(f.ctx(), rq, boxes).ok);
    EXPECT_EQ(levels(a), QList<double>({120}));
    EXPECT_EQ(levels(b), QList<double>({90, 100, 110}));
    EXPECT_EQ(table("TempSim"), table("SimMin"));
    // A copy emptied on its own (the working tables' clean-up) is made whole again.
    ASSERT_TRUE(f.ctx().db.exec("DELETE FROM TempSim"));
    rq.market = 130;
    ASSERT_TRUE(SimulateAggregate(f.ctx(), rq, boxes).ok);
    EXPECT_EQ(table("TempSim"), table("SimMin"));
    EXPECT_EQ(table("TempSim").size(), 4);
}

TEST_F(Simulation, AggregateTakesTheCommonVolatilitiesOnlyWhenSwitchedOn)
{
    const QString s = f.valuedSheet("INFY", QDate(2026, 12, 31), 1000, 30);
    f.setSheet(s, {{"Prim", 0}, {"Expense", 0}});
    f.strikeRow(s, 1000, "PE", {{"Units", 10}, {"IV", 20}});
    AggregateRequest rq;
    rq.sheet = s;
    rq.days = 30;
    rq.market = 1000;
    rq.callIV = 20;
    rq.putIV = 20;
    AggregateBoxes own, high;
    // With the setting at 0 the request's put IV is not used, so raising it from 20 to 40 leaves
    // the balance unchanged.
    f.ctx().settings.intCommonIV = 0;
    ASSERT_TRUE(SimulateAggregate(f.ctx(), rq, own).ok);
    rq.putIV = 40;
    ASSERT_TRUE(SimulateAggregate(f.ctx(), rq, high).ok);
    EXPECT_EQ(own.Bal, high.Bal);
    f.ctx().settings.intCommonIV = 1;
    ASSERT_TRUE(SimulateAggregate(f.ctx(), rq, high).ok);
    // With the setting at 1 the put IV of 40 is used; the long put is then worth more and the
    // balance rises.
    EXPECT_GT(high.Bal, own.Bal);
}

TEST_F(Simulation, ScenarioLaddersInPercentAndInMarket)
{
    ScenarioInputs in;
    in.percentMarket = true;
    in.priceDiff = 5;
    in.above = in.below = 4;
    in.ivDiff = 1;
    in.from = in.to = QDate(2025, 1, 1);
    // Levels -20 to 20 by 5; each level's call and put shifts are -level / priceDiff x ivDiff, so
    // -20 takes +4 and 20 takes -4.
    std::vector<Scenario> sc = scenariosOf(in);
    ASSERT_EQ(sc.size(), 9u);
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(sc[k].level, -20 + 5 * k);
        EXPECT_EQ(sc[k].civ, 4 - k);
        EXPECT_EQ(sc[k].piv, 4 - k);
    }
    // Market 100 by 50, five either side: levels below 0 are left out but keep their shifts.
    in.percentMarket = false;
    in.middle = 100;
    in.priceDiff = 50;
    in.above = in.below = 5;
    in.from = QDate(2025, 1, 1);
    in.to = QDate(2025, 1, 5);
    in.dateDiff = 2;
    sc = scenariosOf(in);
    // Eight levels (-150, -100 and -50 dropped from eleven) on each of three dates, 1, 3 and 5
    // January, with dates outermost.
    ASSERT_EQ(sc.size(), 24u);
    EXPECT_EQ(sc[0].date, QDate(2025, 1, 1));
    EXPECT_EQ(sc[8].date, QDate(2025, 1, 3));
    EXPECT_EQ(sc[16].date, QDate(2025, 1, 5));
    EXPECT_EQ(sc[0].level, 0);
    // Level 0 lies two steps of 50 below the middle of 100, so its shift is +2; 350 is five steps
    // above, so -5.
    EXPECT_EQ(sc[0].civ, 2);
    EXPECT_EQ(sc[2].level, 100);
    EXPECT_EQ(sc[2].civ, 0);
    EXPECT_EQ(sc[7].level, 350);
    EXPECT_EQ(sc[7].civ, -5);
}

TEST_F(Simulation, ScenarioValuationTakesSheetsByPrefixAndStopsOnOverflow)
{
    const QString a = futuresSheet("INFY", QDate(2026, 12, 31), 10, 100);
    const QString b = futuresSheet("INFY", QDate(2027, 1, 28), 20, 100);
    // Only ids beginning "INFY|" belong to the symbol, so this sheet is left out.
    futuresSheet("INFYX", QDate(2026, 12, 31), 30, 100); // not "INFY|"
    f.setSheet(a, {{"Expense", 7}});
    ScenarioInputs in;
    in.symbolWise = true;
    in.entry = "INFY";
    in.middle = 110;
    in.priceDiff = 10;
    in.from = in.to = QDate(2026, 12, 14);
    const std::vector<Scenario> sc = scenariosOf(in);
    std::vector<ScenarioResult> results;
    ASSERT_EQ(ValueScenarios(f.ctx(), in, sc, results), ScenarioOutcome::Done);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].sheet, a);
    EXPECT_EQ(results[1].sheet, b);
    // a: 10 x (110 - 100) less its expense of 7; b: 20 x 10 with no expense.
    EXPECT_DOUBLE_EQ(results[0].profit, 100 - 7);
    EXPECT_DOUBLE_EQ(results[1].profit, 200);
    EXPECT_DOUBLE_EQ(results[1].deltaNeutral, -20);

    // A book past 32 bits is valued whole; only an amount no Currency column holds stops the run.
    f.setSheet(b, {{"Prim", 3000000000LL}});
    ASSERT_EQ(ValueScenarios(f.ctx(), in, sc, results), ScenarioOutcome::Done);
    // 3,000,000,000 is added whole to the profit.
    EXPECT_DOUBLE_EQ(results[1].profit, 3000000000.0 + 200);

    f.setSheet(b, {{"Prim", 1000000000000000LL}});
    std::vector<ScenarioResult> kept = results;
    EXPECT_EQ(ValueScenarios(f.ctx(), in, sc, results), ScenarioOutcome::Overflow);
    // Only the size of the results is checked against the earlier run after the overflow.
    EXPECT_EQ(results.size(), kept.size());
}

} // namespace

namespace {

TEST_F(Simulation, ScenarioCountsPastTheLimitAreRefusedBeforeTheyAreBuilt)
{
    ScenarioInputs in;
    in.percentMarket = true;
    in.priceDiff = 5;
    in.ivDiff = 1;
    in.from = in.to = QDate(2025, 1, 1);
    struct Case {
        const char *what;
        double above, below;
        int days; // To is From plus these
        size_t limit;
        bool fits;
        size_t count;
    } cases[] = {
        {"exactly the limit", 4, 4, 0, 9, true, 9},
        {"one past it", 5, 4, 0, 9, false, 0},
        {"a year of dates, 9 levels each", 4, 4, 365, kMaxScenarioRows, true, 366 * 9},
        {"the same under a lower limit", 4, 4, 365, 3000, false, 0},
        {"2,000 either side: -100 % up to +10,000 %", 2000, 2000, 0, kMaxScenarioRows, true, 2021},
        {"levels far past any limit", 1e12, 4, 0, kMaxScenarioRows, false, 0},
        // Below the floor the ladder holds no row, however long it is.
        {"a ladder reaching far below -100 %", 4, 1e12, 0, kMaxScenarioRows, true, 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        in.above = c.above;
        in.below = c.below;
        in.to = in.from.addDays(c.days);
        // The output starts with one element, so a count of 0 shows a refusal empties it and a
        // success replaces it.
        std::vector<Scenario> sc = {Scenario{}};
        EXPECT_EQ(BuildScenarios(in, sc, c.limit), c.fits);
        EXPECT_EQ(sc.size(), c.count);
    }
    // The first level kept still has the shift of its place in the whole ladder.
    in.above = 4;
    in.below = 1e6;
    in.to = in.from;
    const std::vector<Scenario> sc = scenariosOf(in);
    ASSERT_EQ(sc.size(), 25u);
    // -100 lies 20 steps below the middle, so its shift is +20; the top level, 20, takes -4.
    EXPECT_EQ(sc.front().level, -100);
    EXPECT_EQ(sc.front().civ, 20);
    EXPECT_EQ(sc.back().civ, -4);
}

TEST_F(Simulation, ScenariosTimesSheetsPastTheLimitAreNotValued)
{
    for (int i = 0; i < 3; ++i)
        futuresSheet("INFY", QDate(2026, 12, 31).addMonths(i), 10, 100);
    ScenarioInputs in;
    in.symbolWise = true;
    in.entry = "INFY";
    in.middle = 110;
    in.priceDiff = 10;
    in.above = 1;
    in.from = in.to = QDate(2026, 12, 14);
    // With symbol-wise valuation each scenario is valued for every matching sheet: 2 x 3 = 6 rows.
    const std::vector<Scenario> sc = scenariosOf(in); // 110 and 120, for three sheets
    ASSERT_EQ(sc.size(), 2u);
    std::vector<ScenarioResult> results(1);
    // A limit of 5 on that product is refused with TooMany and the results vector keeps its one
    // element.
    EXPECT_EQ(ValueScenarios(f.ctx(), in, sc, results, nullptr, 5), ScenarioOutcome::TooMany);
    EXPECT_EQ(results.size(), 1u) << "left as it was";
    EXPECT_EQ(ValueScenarios(f.ctx(), in, sc, results, nullptr, 6), ScenarioOutcome::Done);
    EXPECT_EQ(results.size(), 6u);
}

} // namespace
