/*
 * Tests how a shown sheet is revalued, summarised and stored. A fixture builds the sheets and
 * strike rows in a database and pins the clock to kToday at 10:00. Each test follows the same
 * order: build sheets with valuedSheet, setSheet and strikeRow, pick one with show, run one
 * refresh entry point, then read panel figures from state().panels and stored columns from
 * sheetRow or strike. The refresh entry points are RefreshTempSheet, FillPortfolioGreeks,
 * ShowSymbolTotals, Refresh and RefreshMainForm. Expected option figures come from the same
 * AllGreeks call through the model helper, so the tests check which inputs and rounding are used,
 * not pricing formulas.
 */
#include "book/pricing.h"
#include "core/rounding.h"
#include "store/scriptmaster.h"
#include "support/shownsheetfixture.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::ShownSheetFixture;

namespace {

// kExpiry is ten days after kToday, which matches the days argument 10 most sheets are built with.
// kNext is a later expiry of the same symbol, used where two sheets of one symbol meet in totals
// or a calendar spread.
const QDate kToday(2026, 12, 14);
const QDate kExpiry(2026, 12, 24); // ten days ahead
const QDate kNext(2027, 1, 28);

// Rounds half to even to a whole number, the rounding the Greek and balance boxes are expected to
// use. For example, -3.5 gives -4 and 2.5 gives 2.
double whole(double v)
{
    return roundHalfEven(v);
}

// The model's price and position Greeks of one row, as the valuation stores them.
struct Model {
    // Position Greeks are per-unit Greeks times signed units, so a short position gives figures of
    // the opposite sign to a long one.
    double price, dval, gval, tval, vval;
};

// Days are turned into years by dividing by 365, and sigmaPercent into a fraction. The rate is
// passed as given, for example 0.06, with a zero dividend. A failed pricing call only records a
// test failure, and the figures built from g are still returned.
Model model(double market, double strike, const char *kind, double days, double rate, double sigmaPercent,
            long long units)
{
    OptionGreeks g;
    EXPECT_TRUE(AllGreeks(kModelBAS, QString::fromLatin1(kind), market, strike, days / 365, rate, 0, sigmaPercent / 100, g, 1, false, 2,
                          nullptr, nullptr));
    // Every figure is rounded to four places, and the price is first rounded to two places with
    // MRound. EXPECT_DOUBLE_EQ against stored columns holds only if this matches the rounding the
    // valuation stores.
    auto c = [](double v) { return roundHalfEven(v, 4); };
    return {c(MRound(g.Price, 2)), c(g.Delta * double(units)), c(g.Gamma * double(units)), c(g.Theta * double(units)),
            c(g.Vega * double(units))};
}

class ShownSheet : public ::testing::Test {
protected:
    // Runs before every TEST_F body. Tests that build their own ShownSheetFixture in a loop bypass
    // this, so some of them set the same setting again themselves.
    ShownSheet() { f.ctx().settings.intCalcTodayExpense = 0; }

    // The shown sheet of most tests: options, a short future and long equity.
    QString infy()
    {
        // Market 1500 and ten days to expiry. Expected prices for this sheet use a rate of 0.06 in
        // model.
        const QString sheet = f.valuedSheet("INFY", kExpiry, 1500, 10, 6, 3);
        // A short future of 70 at 1520 and long equity of 100 at 1480. The three Exp columns add
        // up to 170.9, which the summary shows as 171. The SPAN margin of 5000 becomes
        // txtInitMargin.
        f.setSheet(sheet, {{"Future", -70},
                           {"Traded", 1520},
                           {"Equity", 100},
                           {"ETraded", 1480},
                           {"ExpFuture", 100.4},
                           {"ExpEquity", 50.3},
                           {"ExpOptions", 20.2},
                           {"SPAN Margin", 5000}});
        f.strikeRow(sheet, 0, "F", {{"Units", -70}});
        // IV 25 and TIV 20 differ on purpose: the strike refresh keeps IV, and the sheet
        // revaluation replaces it with TIV.
        f.strikeRow(sheet, 1500, "CE", {{"Units", -100}, {"Traded", 40}, {"IV", 25}, {"TIV", 20}});
        f.strikeRow(sheet, 1450, "PE", {{"Units", 50}, {"Traded", 12}, {"IV", 28}, {"TIV", 28}});
        // Flat rows carry only realised value. The 300 here and the -120 of the next row sum to
        // the 180 expected in txtCallGainR, and this row's Price 7 must stay untouched.
        f.strikeRow(sheet, 1600, "CE", {{"Units", 0}, {"Traded", 300}, {"Price", 7}});
        f.strikeRow(sheet, 1400, "PE", {{"Units", 0}, {"Traded", -120}});
        return sheet;
    }
    // A strike of -1 with an empty kind revalues every row, as the FiltersChooseTheRowsRevalued
    // cases show. The result is returned so that callers can stop with ASSERT_TRUE.
    bool refreshStrikes(double strike = -1, const QString &opt = {})
    {
        QString error;
        const bool ok = f.shown().RefreshTempSheet(strike, opt, &error);
        EXPECT_TRUE(ok) << error.toStdString();
        return ok;
    }
    // Exposure in rupees as the summary shows it in crores.
    double exposureRupees() { return roundHalfEven(f.state().panels.txtExposure * 10000000.0, 2); }

    // The whole fixture runs at 10:00 on kToday, so expiry days and today's trades are judged
    // against that date.
    ShownSheetFixture f{QDateTime(kToday, QTime(10, 0))};
};

} // namespace

TEST_F(ShownSheet, StrikesAreValuedWithTheStoredBoxesAtTheirOwnVolatility)
{
    const QString sheet = infy();
    f.show(sheet);
    // Only the text in the box changes here. The strike refresh must reload the stored market, so
    // the 1500 check below shows that the box was rewritten.
    f.state().boxes.txtMarket = "9999"; // typed, never committed
    ASSERT_TRUE(refreshStrikes());

    EXPECT_EQ(f.state().boxes.txtMarket, "1500");
    // The call keeps its own IV 25, not its typed 20; the sheet revaluation would take 20.
    const Model call = model(1500, 1500, "CE", 10, 0.06, 25, -100);
    const QVariantMap row = f.strike(sheet, 1500, "CE");
    EXPECT_DOUBLE_EQ(row["IV"].toDouble(), 25);
    EXPECT_DOUBLE_EQ(row["Price"].toDouble(), call.price);
    EXPECT_DOUBLE_EQ(row["DVal"].toDouble(), call.dval);
    const Model put = model(1500, 1450, "PE", 10, 0.06, 28, 50);
    EXPECT_DOUBLE_EQ(f.strike(sheet, 1450, "PE")["Price"].toDouble(), put.price);
    // Flat rows are not valued; the sheet row is not written.
    EXPECT_EQ(f.strike(sheet, 1600, "CE")["Price"].toDouble(), 7);
    // RefreshTempSheet writes strike rows only, so the sheet row's Delta stays at its initial 0.
    EXPECT_EQ(f.sheetRow(sheet)["Delta"].toDouble(), 0);

    const SheetFigures &p = f.state().panels;
    // Panel Delta is the rounded sum of the priced rows' DVal. Gamma is that sum divided by 100
    // and kept to two places.
    EXPECT_EQ(p.txtDelta, whole(call.dval + put.dval));
    EXPECT_DOUBLE_EQ(p.txtGamma, roundHalfEven((call.gval + put.gval) / 100, 2));
    EXPECT_EQ(p.txtTheta, whole(call.tval + put.tval));
    EXPECT_EQ(p.txtDeltaC, whole(call.dval));
    EXPECT_EQ(p.txtVegaP, whole(put.vval));
    EXPECT_EQ(p.txtDeltaT, p.txtDelta);

    // The sheet revaluation resets the call to its typed volatility.
    ASSERT_TRUE(f.revaluation().RefreshFlexGridscommon(sheet));
    // After RefreshFlexGridscommon, the call row holds its TIV of 20 in place of IV 25.
    EXPECT_DOUBLE_EQ(f.strike(sheet, 1500, "CE")["IV"].toDouble(), 20);
}

TEST_F(ShownSheet, FiltersChooseTheRowsRevalued)
{
    struct Case {
        double strike;
        const char *opt;
        QStringList valued; // "strike kind" of the rows that get a price
    };
    // A strike of 0 selects every strike of the given kind. An empty kind selects both kinds at
    // the given strike. -1 with an empty kind selects everything.
    const Case cases[] = {
        {25000, "PE", {"25000 PE"}},
        {25000, "", {"25000 CE", "25000 PE"}},
        {0, "CE", {"25000 CE", "25100 CE"}},
        {-1, "", {"25000 CE", "25000 PE", "25100 CE", "25100 PE"}},
    };
    for (const Case &c : cases) {
        // A fresh fixture per case, so prices written by one case cannot make a row of the next
        // case count as valued.
        ShownSheetFixture g{QDateTime(kToday, QTime(10, 0))};
        // A market of 25050 lies between the two strikes, so every revalued row gets a price above
        // zero, and Price > 0 can mark it.
        const QString sheet = g.valuedSheet("NIFTY", kExpiry, 25050, 10);
        for (double strike : {25000.0, 25100.0})
            for (const char *kind : {"CE", "PE"})
                g.strikeRow(sheet, strike, kind, {{"Units", 50}, {"IV", 15}});
        g.show(sheet);
        QString error;
        ASSERT_TRUE(g.shown().RefreshTempSheet(c.strike, c.opt, &error)) << error.toStdString();
        QStringList valued;
        for (double strike : {25000.0, 25100.0})
            for (const char *kind : {"CE", "PE"})
                if (g.strike(sheet, strike, kind)["Price"].toDouble() > 0)
                    valued << QStringLiteral("%1 %2").arg(strike).arg(kind);
        EXPECT_EQ(valued, c.valued) << "filter " << c.strike << " '" << c.opt << "'";
    }
}

TEST_F(ShownSheet, TradedStrikeListLeavesRowsWithoutTrades)
{
    // With this strike-list setting, only rows with a booked trade at their own strike and kind
    // are revalued.
    f.ctx().settings.intShowStrikeList = 2;
    const QString sheet = f.valuedSheet("TCS", kExpiry, 1000, 10);
    // The only trade is at the 1000 call, so the 900 put below has no trade behind it.
    ASSERT_TRUE(f.engine().ModifyOption(sheet, 1000, "CE", -100, 20, 1, "1", "14/12/2026 10:00:00", true, false, "NFO"));
    // Carried in without a trade at its strike: a put at 900 (and no put trade at all).
    f.strikeRow(sheet, 900, "PE", {{"Units", 30}, {"IV", 20}, {"Price", 3}});
    f.strikeRow(sheet, 1000, "CE", {{"IV", 20}});
    f.show(sheet);
    ASSERT_TRUE(refreshStrikes());
    EXPECT_GT(f.strike(sheet, 1000, "CE")["Price"].toDouble(), 0);
    // The put is not revalued and keeps its stored price of 3.
    EXPECT_EQ(f.strike(sheet, 900, "PE")["Price"].toDouble(), 3);
}

TEST_F(ShownSheet, FutureAndEquityPricesFallBackToTheMarket)
{
    const QString sheet = f.valuedSheet("TCS", kExpiry, 1000, 10);
    f.show(sheet);
    ASSERT_TRUE(refreshStrikes());
    // With no F or E rows, both last prices fall back to the sheet's market of 1000.
    EXPECT_EQ(f.state().futltp, 1000);
    EXPECT_EQ(f.state().eqltp, 1000);

    // Both E and EQ rows are read as equity. The later written row wins, giving 7 rather than 5.
    f.strikeRow(sheet, 0, "E", {{"LTP", 5}});
    f.strikeRow(sheet, 0, "EQ", {{"LTP", 7}}); // a second equity row: the later one wins
    f.strikeRow(sheet, 0, "F", {{"LTP", 1010}});
    ASSERT_TRUE(refreshStrikes());
    EXPECT_EQ(f.state().futltp, 1010);
    EXPECT_EQ(f.state().eqltp, 7);
}

TEST_F(ShownSheet, CommonVolatilityTakesTheBoxes)
{
    // With common IV on, the sheet's CallIV and PutIV replace each row's own IV.
    f.ctx().settings.intCommonIV = 1;
    const QString sheet = f.valuedSheet("TCS", kExpiry, 1000, 10);
    f.setSheet(sheet, {{"CallIV", 31}, {"PutIV", 33}});
    f.strikeRow(sheet, 1000, "CE", {{"Units", 10}, {"IV", 20}});
    f.strikeRow(sheet, 1000, "PE", {{"Units", 0}, {"IV", 20}});
    f.show(sheet);
    ASSERT_TRUE(refreshStrikes());
    EXPECT_EQ(f.strike(sheet, 1000, "CE")["IV"].toDouble(), 31);
    EXPECT_EQ(f.strike(sheet, 1000, "PE")["IV"].toDouble(), 33); // flat, still set
    // The sheet is built without a rate argument, and the expected price is computed with a rate
    // of 0.
    EXPECT_DOUBLE_EQ(f.strike(sheet, 1000, "CE")["Price"].toDouble(), model(1000, 1000, "CE", 10, 0, 31, 10).price);
}

TEST_F(ShownSheet, NoSheetShownAsksForOne)
{
    // With no sheet shown, the call still succeeds and shows a single prompt.
    ASSERT_TRUE(refreshStrikes());
    EXPECT_EQ(f.ui().texts(), QStringList{"First Load a Sheet"});
}

TEST_F(ShownSheet, GreekBoxesFromTheStoredPositionGreeks)
{
    const QString sheet = f.valuedSheet("TCS", kExpiry, 1000, 10);
    // Only rows with nonzero units are summed. The 800 put's 999 values are ignored. Delta is 40.4
    // + 20 = 60.4, giving 60. Gamma is (1000 + 234) / 100 = 12.34. Vega is 10.
    f.strikeRow(sheet, 1000, "CE", {{"Units", 10}, {"DVal", 40.4}, {"GVal", 1000}, {"TVal", -5.5}, {"VVal", 7}});
    f.strikeRow(sheet, 900, "PE", {{"Units", -10}, {"DVal", 20}, {"GVal", 234}, {"TVal", 2}, {"VVal", 3}});
    f.strikeRow(sheet, 800, "PE", {{"Units", 0}, {"DVal", 999}, {"GVal", 999}});
    f.show(sheet);
    QString error;
    ASSERT_TRUE(f.shown().FillPortfolioGreeks(&error)) << error.toStdString();
    const SheetFigures &p = f.state().panels;
    EXPECT_EQ(p.txtDelta, 60);
    EXPECT_DOUBLE_EQ(p.txtGamma, 12.34);
    EXPECT_EQ(p.txtTheta, -4); // -3.5 to the even neighbour
    EXPECT_EQ(p.txtVega, 10);
    EXPECT_EQ(p.txtDeltaC, 40);
    EXPECT_DOUBLE_EQ(p.txtGammaP, 2.34);
    EXPECT_EQ(p.texts()["txtGamma"], "12.34");

    // With the Greeks-by-kind panel hidden, its rows keep their figures.
    f.state().frameFuturesShown = false;
    // Both positions are flattened, so the main totals drop to 0 on the next fill.
    f.strikeRow(sheet, 1000, "CE", {{"Units", 0}});
    f.strikeRow(sheet, 900, "PE", {{"Units", 0}});
    ASSERT_TRUE(f.shown().FillPortfolioGreeks(&error));
    EXPECT_EQ(p.txtDelta, 0);
    EXPECT_EQ(p.txtGamma, 0);
    // With frameFuturesShown false, the by-kind box and txtDeltaT keep the 40 and 60 from the
    // previous fill.
    EXPECT_EQ(p.txtDeltaC, 40);
    EXPECT_EQ(p.txtDeltaT, 60);
}

TEST_F(ShownSheet, SymbolTotalsTakeTheLiveSheetsAndEveryProfit)
{
    // "1" selects gross balance and the "Gr Bal" label. Balances add up across every ACC sheet,
    // including the expired one: 500 + 300 = 800. Greek totals come from the live sheet only, so
    // DNeutral is -40, not 59, and gamma is 1.234 rounded to 1.23.
    f.ctx().settings.varAggGrossOrNetBalance = "1";
    const QString expired = f.valuedSheet("ACC", QDate(2026, 11, 26), 100, 0);
    const QString live = f.valuedSheet("ACC", kExpiry, 100, 10);
    const QString other = f.valuedSheet("TCS", kExpiry, 100, 10);
    f.setSheet(expired, {{"Balance", 500}, {"NetBalance", 450}, {"DNeutral", 99}, {"Gamma", 9}});
    f.setSheet(live, {{"Balance", 300}, {"NetBalance", 280}, {"DNeutral", -40}, {"Gamma", 1.234}, {"Vega", 12},
                      {"Theta", -7}});
    f.setSheet(other, {{"Balance", 1000}});
    f.show(live);
    QString error;
    ASSERT_TRUE(f.shown().ShowSymbolTotals(live, &error)) << error.toStdString();
    const SheetFigures &p = f.state().panels;
    EXPECT_EQ(p.txtNetBalanceAgg, 800);
    EXPECT_EQ(p.lblNetBalanceAgg, "Gr Bal");
    EXPECT_EQ(p.txtDeltaNeutralAgg, -40);
    EXPECT_DOUBLE_EQ(p.txtGammaAgg, 1.23);
    EXPECT_EQ(p.txtVegaAgg, 12);
    EXPECT_EQ(p.txtThetaAgg, -7);

    f.ctx().settings.varAggGrossOrNetBalance = "0";
    ASSERT_TRUE(f.shown().ShowSymbolTotals(live, &error));
    // Net balance is 450 + 280 = 730. The TCS sheet never counts.
    EXPECT_EQ(p.txtNetBalanceAgg, 730);
    EXPECT_EQ(p.lblNetBalanceAgg, "Nt Bal");

    // Only for the sheet on screen.
    f.setSheet(live, {{"Balance", 1}});
    // Asking for a sheet that is not on screen leaves the boxes alone, so the live sheet's changed
    // Balance of 1 does not show.
    ASSERT_TRUE(f.shown().ShowSymbolTotals(other, &error));
    EXPECT_EQ(p.txtNetBalanceAgg, 730);
    // A sheet without its row is an error for the caller.
    f.state().txtSymbol = "GONE|24-Dec-2026";
    // The symbol and sheet name match, but no sheet row exists, so the call reports failure.
    EXPECT_FALSE(f.shown().ShowSymbolTotals("GONE|24-Dec-2026", &error));
}

TEST_F(ShownSheet, SymbolTotalsOfCurrencySheetsAreDividedAndEquityWholeAtEachSheet)
{
    const QString near = f.valuedSheet("USDINR", kExpiry, 83, 10);
    const QString later = f.valuedSheet("USDINR", kNext, 83, 45);
    f.setSheet(near, {{"Future", 3000}, {"Equity", 1500}});
    f.setSheet(later, {{"Future", -1000}, {"Equity", 1500}});
    f.show(near);
    // Currency figures on screen are divided by currencydivide. It is set after show so that the
    // totals below use it.
    f.state().currencydivide = 1000;
    QString error;
    // Futures are summed and then divided: (3000 - 1000) / 1000 = 2. Equity is divided and rounded
    // at each sheet: 1.5 rounds half to even to 2 twice, giving 4.
    ASSERT_TRUE(f.shown().ShowSymbolTotals(near, &error)) << error.toStdString();
    EXPECT_EQ(f.state().panels.txtFutureAgg, 2);
    EXPECT_EQ(f.state().panels.txtEquityAgg, 4); // 2 + 2, not 3
}

TEST_F(ShownSheet, SummaryOfAWorkedSheet)
{
    const QString sheet = infy();
    f.show(sheet);
    // A full summary with both flags true, which also stores the figures on the sheet row checked
    // below.
    ASSERT_TRUE(f.shown().Refresh(true, true));

    const Model call = model(1500, 1500, "CE", 10, 0.06, 25, -100);
    const Model put = model(1500, 1450, "PE", 10, 0.06, 28, 50);
    // Unrealised option value is units times current price: -100 calls and +50 puts.
    const double callU = -100 * call.price + 50 * put.price;
    const double delta = whole(call.dval + put.dval);
    // Balance is premium gain plus unrealised and realised futures gain plus unrealised and
    // realised option gain. The realised option gain is the flat rows' 300 - 120.
    const double balance = whole(3400 + 3400 + 0 + callU + 180);
    const SheetFigures &p = f.state().panels;
    // Premium is 100 x 40 received less 50 x 12 paid, which is 3400.
    EXPECT_EQ(p.txtPremiumGain, 3400);
    EXPECT_EQ(p.txtCallGainU, whole(callU));
    EXPECT_EQ(p.txtCallGainR, 180);
    EXPECT_EQ(p.txtFutureGainU, 3400); // (1500 - 1520) x -70 + (1500 - 1480) x 100
    EXPECT_EQ(p.txtFutureGainR, 0);
    EXPECT_EQ(p.txtBalance, balance);
    // 100.4 + 50.3 + 20.2 = 170.9, rounded to 171.
    EXPECT_EQ(p.txtExpTotal, 171);
    EXPECT_EQ(p.txtExpExercise, 0);
    EXPECT_EQ(p.txtNetBalance, balance - 171);
    // 100 short calls and 70 short futures at 1500; the equity adds nothing.
    EXPECT_EQ(exposureRupees(), 255000);
    EXPECT_EQ(p.texts()["txtExposure"], "0.0255000");
    // 7650 is 3% of the 255000 exposure.
    EXPECT_DOUBLE_EQ(p.txtExpMargin, 7650);
    EXPECT_EQ(p.txtInitMargin, 5000);
    EXPECT_EQ(p.txtEquityStock, 148000); // Equity x ETraded
    // The margin total is SPAN plus exposure margin plus the equity stock value of 100 x 1480.
    EXPECT_EQ(p.txtMarginTotal, 5000 + 7650 + 148000);
    EXPECT_EQ(p.txtCallShort, -100);
    EXPECT_EQ(p.txtPutLong, 50);
    // -100 calls plus 50 puts.
    EXPECT_EQ(p.txtTotalNet, -50);
    EXPECT_EQ(p.txtFuturePrev, -70);
    // -70 futures plus 100 equity.
    EXPECT_EQ(p.txtEQFUNet, 30);
    EXPECT_DOUBLE_EQ(p.txtEQFUTraded, roundHalfEven(WeightedAvgPrice(-70, 1520, 100, 1480, 1), 2));
    // Delta neutral is the negative of options delta, futures and equity together: -(delta - 70 +
    // 100).
    const double dn = -delta + 70 - 100;
    EXPECT_EQ(p.txtDeltaNeutral, dn);
    // The neutralising quantity is split into futures lots of 50, rounded half to even, with the
    // rest going to equity. For example, dn = -125 gives whole(-2.5) = -2, so -100 in futures and
    // -25 in equity.
    EXPECT_EQ(p.txtDNFuture, whole(dn / 50) * 50);
    EXPECT_EQ(p.txtDNEquity, dn - whole(dn / 50) * 50);

    const QVariantMap s = f.sheetRow(sheet);
    EXPECT_EQ(s["Balance"].toDouble(), balance);
    EXPECT_EQ(s["Expense"].toDouble(), 171);
    EXPECT_EQ(s["NetBalance"].toDouble(), balance - 171);
    EXPECT_DOUBLE_EQ(s["Exposure"].toDouble(), 0.0255);
    EXPECT_DOUBLE_EQ(s["Exposure Margin"].toDouble(), 7650);
    EXPECT_EQ(s["DNeutral"].toDouble(), dn);
    EXPECT_EQ(s["Delta"].toDouble(), delta);
    EXPECT_EQ(s["Prim"].toDouble(), 3400);
    // Premium plus realised option gain: 3400 + 180 = 3580.
    EXPECT_EQ(s["PrimR"].toDouble(), 3580);
    EXPECT_EQ(s["Stock"].toDouble(), 148000);
    EXPECT_EQ(s["FutU"].toDouble(), 3400);
    EXPECT_EQ(s["CallU"].toDouble(), whole(callU));
    // A clean summary shows no message.
    EXPECT_TRUE(f.ui().shown.isEmpty());
}

TEST_F(ShownSheet, FuturesExposureWithTheCalendarSpread)
{
    struct Case {
        double nearFuture, laterFuture;
        bool showLater;
        double rupees;
    };
    // Lots matched across the near and later sheets with opposite signs form a spread. The near
    // sheet counts one third of the spread at 100 a lot, the later sheet counts none of it, and
    // unmatched lots count in full. So 10 against -12 shown later gives 2 x 100 = 200, and 10
    // against -6 shown near gives 2 x 100 + 4 x 100.
    const Case cases[] = {
        {10, -6, false, 600}, // 6 / 3 x 100 + 4 x 100
        {10, -6, true, 0},
        {10, -12, true, 200},
        {10, 6, false, 1000}, // same sign: no spread
        {10, 6, true, 600},
        {0, -6, true, 600},
    };
    for (const Case &c : cases) {
        ShownSheetFixture g{QDateTime(kToday, QTime(10, 0))};
        // Loop fixtures bypass the ShownSheet constructor, so the setting is repeated here.
        g.ctx().settings.intCalcTodayExpense = 0;
        const QString near = g.valuedSheet("ACC", kExpiry, 100, 10);
        const QString later = g.valuedSheet("ACC", kNext, 100, 45);
        g.setSheet(near, {{"Future", c.nearFuture}});
        g.setSheet(later, {{"Future", c.laterFuture}});
        g.show(c.showLater ? later : near);
        ASSERT_TRUE(g.shown().Refresh(false, true));
        EXPECT_EQ(roundHalfEven(g.state().panels.txtExposure * 1e7, 2), c.rupees)
            << c.nearFuture << " / " << c.laterFuture << (c.showLater ? " shown later" : " shown near");
    }
}

TEST_F(ShownSheet, SheetExpiringTodayIsNotInTheSpread)
{
    const QString today = f.valuedSheet("ACC", kToday, 100, 0);
    const QString near = f.valuedSheet("ACC", kExpiry, 100, 10);
    f.setSheet(today, {{"Future", -10}});
    f.setSheet(near, {{"Future", 10}});
    f.show(near);
    ASSERT_TRUE(f.shown().Refresh(false, true));
    // The sheet expiring on kToday is not matched with the near sheet, so all 10 near lots count
    // at 100.
    EXPECT_EQ(exposureRupees(), 1000);
}

TEST_F(ShownSheet, ShortOptionExposureAtTheEquityPriceAndForTheDollar)
{
    const QString usd = f.valuedSheet("USDINR", kExpiry, 80, 10);
    f.strikeRow(usd, 82, "CE", {{"Units", -10}, {"IV", 5}});
    f.show(usd);
    ASSERT_TRUE(f.shown().Refresh(false, true));
    // The exposure price for INFY comes from ScriptMaster's OptMargin, which the test raises to
    // 1600.
    EXPECT_EQ(exposureRupees(), 1200); // 10 x 80 x 1.5

    const QString infy = f.valuedSheet("INFY", kExpiry, 1500, 10);
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("UPDATE ScriptMaster SET OptMargin = 1600 WHERE Symbol = 'INFY'"));
    f.strikeRow(infy, 1500, "CE", {{"Units", -100}, {"IV", 20}});
    f.show(infy);
    ASSERT_TRUE(f.shown().Refresh(false, true));
    // 100 short calls x 1600 is 160000, not 100 x the market of 1500.
    EXPECT_EQ(exposureRupees(), 160000);
}

TEST_F(ShownSheet, ExpiryDayExpensesByTheDaysBox)
{
    struct Case {
        double days;
        double exercise, settlement;
    };
    // A long in-the-money call of 10 at strike 1400 ("S": 14,000 at 12,500 per crore) and a long
    // future of 20 at the stored 1500 (337.08 per crore).
    const Case cases[] = {{0.5, 17.5, 20 * 1500 * 337.08 / 1e7}, {0.51, 0, 0}, {0, 17.5, 20 * 1500 * 337.08 / 1e7}};
    for (const Case &c : cases) {
        ShownSheetFixture g{QDateTime(kToday, QTime(10, 0))};
        g.ctx().settings.intCalcTodayExpense = 0;
        // "S" values exercised options at their strike.
        g.ctx().settings.strExercisedExpVal = "S";
        const QString sheet = g.valuedSheet("INFY", kExpiry, 1500, c.days);
        g.setSheet(sheet, {{"Future", 20}, {"Traded", 1500}, {"ExpFuture", 10}});
        g.strikeRow(sheet, 1400, "CE", {{"Units", 10}, {"IV", 20}});
        g.show(sheet);
        ASSERT_TRUE(g.shown().Refresh(false, true));
        const SheetFigures &p = g.state().panels;
        EXPECT_DOUBLE_EQ(p.txtExpExercise, c.exercise) << "days " << c.days;
        EXPECT_DOUBLE_EQ(p.txtExpSett, c.settlement) << "days " << c.days;
        // The 10 is the sheet's ExpFuture. The stored Expense is this total rounded half to even.
        EXPECT_DOUBLE_EQ(p.txtExpTotal, 10 + c.exercise + c.settlement) << "days " << c.days;
        EXPECT_EQ(g.sheetRow(sheet)["Expense"].toDouble(), whole(10 + c.exercise + c.settlement)) << "days " << c.days;
    }
}

TEST_F(ShownSheet, ZeroDayExpenseModes)
{
    struct Case {
        const char *mode;
        double exercise;
    };
    // Long 10 calls at 1400 (price 105) and long 5 puts at 1600 (price 98), market 1500; the
    // at-the-money call at 1500 and the out-of-the-money put at 1450 take no part.
    const double rate = 12500 / 1e7;
    const Case cases[] = {
        {"P", (10 * 105 + 5 * 98) * rate},        {"S", (10 * 1400 + 5 * 1600) * rate},
        {"S+P", (10 * 1505 + 5 * 1698) * rate},   {"M", (10 * 1500 + 5 * 1500) * rate},
        {"X", 0},                                  {"", (10 * 105 + 5 * 98) * rate},
    };
    for (const Case &c : cases) {
        ShownSheetFixture g{QDateTime(kToday, QTime(10, 0))};
        g.ctx().settings.strExercisedExpVal = c.mode;
        // With a zero futures rate and no futures, settlement must come out 0 in every mode.
        g.ctx().settings.dblSettExpFutLong = 0;
        const QString sheet = g.valuedSheet("INFY", kExpiry, 1500, 0);
        g.strikeRow(sheet, 1400, "CE", {{"Units", 10}, {"Price", 105}});
        g.strikeRow(sheet, 1500, "CE", {{"Units", 10}, {"Price", 1}});
        g.strikeRow(sheet, 1600, "PE", {{"Units", 5}, {"Price", 98}});
        g.strikeRow(sheet, 1450, "PE", {{"Units", 5}, {"Price", 2}});
        g.strikeRow(sheet, 1300, "CE", {{"Units", -5}, {"Price", 200}});
        // -1 start values show that the call writes both outputs.
        double exercise = -1, settlement = -1;
        QString error;
        ASSERT_TRUE(CalcZeroDayExpense(g.ctx(), sheet, 1500, &exercise, &settlement, &error)) << error.toStdString();
        EXPECT_DOUBLE_EQ(exercise, c.exercise) << "mode '" << c.mode << "'";
        EXPECT_EQ(settlement, 0) << "mode '" << c.mode << "'";
        // An empty mode is written back to the settings as "P".
        if (QString(c.mode).isEmpty()) {
            EXPECT_EQ(g.ctx().settings.strExercisedExpVal, "P");
        }
    }
}

TEST_F(ShownSheet, SettlementOfOptionsByTheirModes)
{
    Settings &s = f.ctx().settings;
    s.dblSettExpFutLong = 0;
    s.dblSettExpFutShort = 100;
    s.dblSettExpOptLong = 50;
    s.strSettExpOptLongVal = "M";
    s.dblSettExpOptShort = 200;
    s.strSettExpOptShortVal = "S";
    const QString sheet = f.valuedSheet("INFY", kExpiry, 1500, 0);
    f.setSheet(sheet, {{"Future", -4}});
    f.strikeRow(sheet, 0, "F", {{"Units", -4}, {"Price", 1500}});
    f.strikeRow(sheet, 1600, "CE", {{"Units", 2}});
    f.strikeRow(sheet, 1400, "PE", {{"Units", -3}});
    double exercise = 0, settlement = 0;
    // The market argument is 1510, while the future row holds 1500.
    ASSERT_TRUE(CalcZeroDayExpense(f.ctx(), sheet, 1510, &exercise, &settlement));
    // Futures at the stored 1500; long options at the argument 1510; short options by strike.
    EXPECT_DOUBLE_EQ(settlement, 4 * 1500 * 100 / 1e7 + 2 * 1510 * 50 / 1e7 + 3 * 1400 * 200 / 1e7);
}

TEST_F(ShownSheet, FiguresPastTwoBillionAreShownAndStoredEitherWay)
{
    // 10 lakh futures 2,500 away from the market: Rs 250 crore gained or lost.
    const QString sheet = f.valuedSheet("TCS", kExpiry, 5000, 10);
    // 1e6 x 2500 = 2.5e9, past the 2147483647 a 32-bit int can hold, in both signs.
    for (const double future : {1000000.0, -1000000.0}) {
        SCOPED_TRACE(future);
        f.setSheet(sheet, {{"Future", future}, {"Traded", 2500}});
        f.show(sheet);
        ASSERT_TRUE(f.shown().Refresh(false, true));
        EXPECT_TRUE(f.ui().shown.isEmpty()) << f.ui().texts().join(" | ").toStdString();
        EXPECT_EQ(f.state().panels.txtBalance, future * 2500);
        const QVariantMap s = f.sheetRow(sheet);
        for (const char *column : {"Balance", "NetBalance", "FutU"}) {
            // Read as 64-bit integers so that a stored value cut to 32 bits would show.
            EXPECT_EQ(s[column].toLongLong(), qint64(future) * 2500) << column;
        }
    }
}

// The shared fixture f runs both signs, so the message list is cleared at the start of each pass.
TEST_F(ShownSheet, FiguresPastTheLimitAreShownAndStoredAsZeroGainOrLoss)
{
    // A traded price of a thousand crore per share cannot be right.
    const QString sheet = f.valuedSheet("TCS", kExpiry, 5000, 10);
    for (const double future : {1000000.0, -1000000.0}) {
        SCOPED_TRACE(future);
        f.ui().shown.clear();
        // A traded price of -1e10 puts the gain near 1e16 and pushes the figures out of range.
        f.setSheet(sheet, {{"Future", future}, {"Traded", -1e10}});
        f.show(sheet);
        // The result is not checked. What counts here are the three messages and the zeroed
        // figures.
        f.shown().Refresh(false, true);
        // Each message starts with the out-of-range figure as boxText writes it, and is titled
        // with the sheet name.
        const QString figure = boxText(future * (5000 + 1e10));
        EXPECT_EQ(f.ui().texts(), (QStringList{figure + "invalid txtBalance", figure + "invalid txtNetBalance",
                                               figure + "invalid txtFutureGainU"}));
        for (const auto &shown : f.ui().shown) {
            EXPECT_EQ(shown.title, sheet);
        }
        EXPECT_EQ(f.state().panels.txtBalance, 0);
        const QVariantMap s = f.sheetRow(sheet);
        EXPECT_EQ(s["Balance"].toDouble(), 0);
        EXPECT_EQ(s["NetBalance"].toDouble(), 0);
        EXPECT_EQ(s["FutU"].toDouble(), 0);
    }
}

TEST_F(ShownSheet, CurrencySheetStoresWholeFiguresAndShowsThemDivided)
{
    const QString sheet = f.valuedSheet("USDINR", kExpiry, 83, 10);
    f.setSheet(sheet, {{"Future", 2000}, {"Traded", 83}});
    // Stored figures stay whole: DNeutral is -(5000 + 2000) = -7000. The panels divide by 1000, so
    // Delta is 5, Future 2, DeltaNeutral -7 and CallLong 10.
    f.strikeRow(sheet, 84, "CE", {{"Units", 10000}, {"DVal", 5000}, {"GVal", 300}});
    f.show(sheet);
    f.state().currencydivide = 1000;
    for (int run = 0; run < 2; ++run) {
        // The second run is called without a Greek refill first, as other windows do.
        const bool ok = run == 0 ? f.shown().Refresh(false, true) : f.shown().RefreshMainForm();
        ASSERT_TRUE(ok);
        const QVariantMap s = f.sheetRow(sheet);
        EXPECT_EQ(s["DNeutral"].toDouble(), -7000) << "run " << run;
        EXPECT_EQ(s["Delta"].toDouble(), 5000) << "run " << run;
        const SheetFigures &p = f.state().panels;
        EXPECT_EQ(p.txtDelta, 5) << "run " << run;
        EXPECT_EQ(p.txtDeltaT, 5) << "run " << run;
        EXPECT_EQ(p.txtFuture, 2) << "run " << run;
        EXPECT_EQ(p.txtDeltaNeutral, -7) << "run " << run;
        EXPECT_EQ(p.txtCallLong, 10) << "run " << run;
        EXPECT_EQ(p.txtDeltaC, 5) << "run " << run;
    }
}

// The summary yields once after its store. A summary asked for meanwhile (the SPAN reader and
// the expenses window ask for one) does not run inside it, where the currency sheet's boxes would
// be divided twice: it follows, and shows what changed in the meantime.
TEST_F(ShownSheet, ASummaryAskedForWhileOneRunsFollowsIt)
{
    const QString sheet = f.valuedSheet("USDINR", kExpiry, 83, 10);
    f.setSheet(sheet, {{"Future", 3000}, {"Traded", 83}});
    f.strikeRow(sheet, 84, "CE", {{"Units", 10000}, {"DVal", 5000}, {"GVal", 300}});
    f.show(sheet);
    f.state().currencydivide = 1000;
    // The figures of one summary alone.
    ASSERT_TRUE(f.shown().Refresh(false, true));
    const SheetFigures alone = f.state().panels;
    const QVariantMap stored = f.sheetRow(sheet);
    ASSERT_EQ(alone.txtFuture, 3);
    ASSERT_EQ(alone.txtDelta, 5);

    // The outer summary starts from 2000. Only the summary asked for at the first yield sees 3000.
    f.setSheet(sheet, {{"Future", 2000}});
    int asked = 0;
    bool answered = false;
    // Only the first yield acts. It restores 3000 and asks for a summary. Later yields, including
    // the follow-up's own, only count.
    f.ui().onYield = [&] {
        if (asked++ > 0)
            return;
        f.setSheet(sheet, {{"Future", 3000}});
        answered = f.shown().RefreshMainForm();
    };
    ASSERT_TRUE(f.shown().Refresh(false, true));
    f.ui().onYield = {};
    // At least two yields: the outer summary's and the follow-up's.
    EXPECT_GE(asked, 2) << "the summary that followed yielded too";
    EXPECT_TRUE(answered);
    const SheetFigures &p = f.state().panels;
    // Matching the baseline shows the follow-up ran after the outer store, saw 3000, and divided
    // once.
    EXPECT_EQ(p.txtDelta, alone.txtDelta);
    EXPECT_EQ(p.txtGamma, alone.txtGamma);
    EXPECT_EQ(p.txtFuture, alone.txtFuture);
    EXPECT_EQ(p.txtEquity, alone.txtEquity);
    EXPECT_EQ(p.txtDeltaNeutral, alone.txtDeltaNeutral);
    EXPECT_EQ(p.txtCallLong, alone.txtCallLong);
    EXPECT_EQ(f.sheetRow(sheet), stored);
}

TEST_F(ShownSheet, FutureProfitAtTheLivePricesOnlyWhileOnline)
{
    const QString sheet = f.valuedSheet("TCS", kExpiry, 1000, 10);
    f.setSheet(sheet, {{"Future", 10}, {"Traded", 990}, {"Equity", 5}, {"ETraded", 995}});
    f.strikeRow(sheet, 0, "F", {{"LTP", 1002}});
    f.strikeRow(sheet, 0, "E", {{"LTP", 1001}});
    f.show(sheet);
    ASSERT_TRUE(f.shown().Refresh(true, true));
    // Offline, gains use the market of 1000: 10 x 10 + 5 x 5 = 125.
    EXPECT_EQ(f.state().panels.txtFutureGainU, 10 * 10 + 5 * 5);
    f.online = true;
    ASSERT_TRUE(f.shown().Refresh(true, true));
    // Online, the F and E last prices are used: (1002 - 990) x 10 + (1001 - 995) x 5 = 150.
    EXPECT_EQ(f.state().panels.txtFutureGainU, 12 * 10 + 6 * 5);
}

TEST_F(ShownSheet, TodaysExpenseAndUnits)
{
    f.ctx().settings.intCalcTodayExpense = 1;
    const QString sheet = f.valuedSheet("TCS", kExpiry, 1000, 10);
    // Yesterday's 30 futures are previous units, and today's 20 futures and 7 equity are today's
    // units, 27 together.
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, 30, 990, 1, "11", "13/12/2026 10:00:00", true, false, "NFO"));
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, 20, 1010, 2, "12", "14/12/2026 10:00:00", true, false, "NFO"));
    ASSERT_TRUE(f.engine().ModifyEquity(sheet, 7, 1000, 3, "13", "14/12/2026 11:00:00", true, false, "NSE"));
    f.setSheet(sheet, {{"ExpFuture", 40.6}});
    f.show(sheet);
    ASSERT_TRUE(f.shown().Refresh(false, true));
    const SheetFigures &p = f.state().panels;
    EXPECT_EQ(p.txtFutureToday, 20);
    EXPECT_EQ(p.txtFuturePrev, 30);
    EXPECT_EQ(p.txtEquityToday, 7);
    EXPECT_EQ(p.txtEquityPrev, 0);
    EXPECT_EQ(p.txtEQFUToday, 27);
    EXPECT_EQ(p.txtExpToday, 0); // nothing booked with charges
    // ExpFuture 40.6 rounds to 41.
    EXPECT_EQ(p.txtExpPrev, 41);
}

TEST_F(ShownSheet, TodaysPositionsGoToTheLivePriceGrid)
{
    const QString sheet = f.valuedSheet("TCS", kExpiry, 1000, 10);
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, 30, 990, 1, "11", "14/12/2026 10:00:00", true, false, "NFO"));
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, 10, 1010, 2, "12", "14/12/2026 10:00:00", true, false, "NFO"));
    ASSERT_TRUE(f.engine().ModifyOption(sheet, 1000, "CE", 10, 20, 3, "13", "14/12/2026 10:00:00", true, false, "NFO"));
    ASSERT_TRUE(f.engine().ModifyOption(sheet, 1000, "CE", -10, 25, 4, "14", "14/12/2026 10:00:00", true, false, "NFO"));
    ASSERT_TRUE(f.engine().ModifyOption(sheet, 900, "PE", 5, 4, 5, "15", "13/12/2026 10:00:00", true, false, "NFO"));
    // Rows are matched by symbol, expiry as 20261224, and strikes written as 100000 and 90000 for
    // the 1000 and 900 rows. The strike-0 "XX" row receives the futures figures.
    QList<LivePriceGridRow> grid = {
        {"TCS", 20261224, 0, "XX", 1000, {}, 0, 0},
        {"TCS", 20261224, 100000, "CE", 22, {}, 0, 0},
        {"TCS", 20261224, 90000, "PE", 3, {}, 0, 0},
    };
    QString error;
    ASSERT_TRUE(CalcTodayPositions(f.ctx(), grid, &error)) << error.toStdString();
    // 30 at 990 and 10 at 1010 average to (29700 + 10100) / 40 = 995. Profit is (1000 - 995) x 40.
    EXPECT_EQ(grid[0].qty, "40");
    EXPECT_DOUBLE_EQ(grid[0].average, 995);
    EXPECT_DOUBLE_EQ(grid[0].profit, 5 * 40);
    EXPECT_EQ(grid[1].qty, "0");
    // Bought at 20 and sold at 25 today: 10 x 5 = 50.
    EXPECT_DOUBLE_EQ(grid[1].profit, 50); // flat: the value of the round trip
    EXPECT_TRUE(grid[2].qty.isEmpty());  // yesterday's trade
    // Status panel 2 reports the elapsed time of the recalculation.
    EXPECT_TRUE(f.ui().status(2).startsWith("Avg/Qty Re-Calculation Complete : Time Taken : 0 H : 0 M : "));
}

TEST(ShownSheetTexts, BoxesShowWholeFiguresPlainAndReadTheLeadingNumber)
{
    // Whole figures show without an exponent. Trailing zeros are dropped, and tiny values and
    // negative zero show as 0. boxValue reads the leading number after spaces and gives 0 where
    // there is none.
    EXPECT_EQ(boxText(2500000000.0), "2500000000");
    EXPECT_EQ(boxText(-7), "-7");
    EXPECT_EQ(boxText(12.3400), "12.34");
    EXPECT_EQ(boxText(0.000049), "0");
    EXPECT_EQ(boxText(-0.0), "0");
    EXPECT_EQ(boxValue(" 12.5abc"), 12.5);
    EXPECT_EQ(boxValue("-3"), -3);
    EXPECT_EQ(boxValue("abc"), 0);
    EXPECT_EQ(boxValue(".5"), 0.5);
    EXPECT_EQ(boxValue("-"), 0);
}

// The portfolio list shows what the revaluation of every sheet stored; the sheet window what it
// worked out itself. Parts of half a rupee must not make the two read a rupee apart.
TEST_F(ShownSheet, EveryRevaluationStoresTheBalanceTheSheetShows)
{
    struct Case {
        const char *what;
        const char *symbol;
        QVariantMap sheet;
        // The first pair is written as a CE row, the second as a PE row.
        QList<std::pair<double, QVariantMap>> flatOptions; // strike, CE row then PE row
        double balance;
    };
    // Each expected balance is the unrounded sum rounded once: -0.5 - 0.5 = -1, 0.5 + 2.5 = 3, and
    // 80060.5 + 0.5 = 80061. Rounding each half-rupee part half to even on its own would give 0, 2
    // and 80060.
    const Case cases[] = {
        {"future and equity half a rupee down each", "TCS",
         {{"Future", 1}, {"Traded", 100.5}, {"Equity", 1}, {"ETraded", 100.5}},
         {},
         -1},
        {"realised calls and puts of half rupees", "INFY",
         {{"Future", 0}, {"Traded", 0}, {"Equity", 0}, {"ETraded", 0}},
         {{900, {{"Units", 0}, {"Traded", 0.5}}}, {1100, {{"Units", 0}, {"Traded", 2.5}}}},
         3},
        {"a short future of 80,060.5 beside a realised half rupee", "SBIN",
         {{"Future", -1}, {"Traded", 80160.5}, {"Equity", 0}, {"ETraded", 0.5}},
         {},
         80061},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Market 100. The sheet name repeats across symbols, but each case uses its own symbol.
        const QString sheet = f.valuedSheet(QString::fromLatin1(c.symbol), kExpiry, 100, 10, 6, 3);
        f.setSheet(sheet, c.sheet);
        for (qsizetype i = 0; i < c.flatOptions.size(); ++i)
            f.strikeRow(sheet, c.flatOptions[i].first, i == 0 ? "CE" : "PE", c.flatOptions[i].second);

        QString error;
        // The whole-sheet revaluation runs first, and its stored row stands for the portfolio
        // list.
        ASSERT_TRUE(f.revaluation().RefreshFlexGridscommon(sheet, &error)) << error.toStdString();
        const QVariantMap listed = f.sheetRow(sheet);

        f.show(sheet);
        // Then the shown-sheet summary runs, and its boxes must agree with what was stored.
        ASSERT_TRUE(f.shown().Refresh(true, true));
        const SheetFigures &p = f.state().panels;
        EXPECT_EQ(listed["Balance"].toDouble(), c.balance);
        EXPECT_EQ(p.txtBalance, c.balance);
        EXPECT_EQ(listed["FutU"].toDouble(), p.txtFutureGainU);
        EXPECT_EQ(listed["FutR"].toDouble(), p.txtFutureGainR);
        EXPECT_EQ(listed["CallR"].toDouble(), p.txtCallGainR);
    }
}
