/*
 * Tests the revaluation pass that reprices each strike row of a sheet and rewrites the sheet's
 * totals, driven through RefreshFlexGridscommon for one sheet and RefreshSheets for a list. A
 * ValuationFixture builds sheets, strike rows and settings, and records message boxes, status
 * text, the log and the shown view boxes. Expected strike figures come from calling AllGreeks
 * directly with the same inputs and scalings, so each stored row is checked against an independent
 * recomputation. Sheet totals are checked against worked sums. Tests that vary settings per case
 * build a fresh ValuationFixture inside the loop so no case sees another's settings.
 */
#include "book/pricing.h"
#include "core/rounding.h"
#include "support/valuationfixture.h"

#include <gtest/gtest.h>

using namespace kav;
using kav::test::ValuationFixture;

namespace {

// Every sheet here uses this expiry, which is why the failing sheet is logged as
// NOSUCH|24-Dec-2026.
const QDate kExpiry(2026, 12, 24); // ten days after the fixture's today

// What one strike row must hold after a revaluation: the model's figures with the stored scalings.
struct Expected {
    // iv is in percent; delta, vega and rho are scaled by 100; dval and gval are multiplied by the
    // hedged units only, while tval and vval are multiplied by all units.
    double iv, price, delta, gamma, theta, vega, rho, dval, gval, tval, vval;
};

// Converts days to years by dividing by 365 and sigmaPercent to a fraction, runs the model with
// zero dividend, then scales and rounds each figure half-even to 4 decimals. For example, units
// -100 with unhedged -40 leaves -60 hedged units, so dval is delta times -60. A model failure is
// reported through EXPECT_TRUE, but the row is still built from whatever g holds.
Expected expectedRow(double market, double strike, const QString &kind, double days, double rate, double sigmaPercent,
                     long long units, long long unhedged, double bump)
{
    OptionGreeks g;
    EXPECT_TRUE(AllGreeks(kModelBAS, kind, market, strike, days / 365, rate, 0, sigmaPercent / 100, g, bump, false, 2,
                          nullptr, nullptr));
    // Gamma is scaled by 100 only for the 0.01 bump that currency sheets use; the exact comparison
    // relies on callers passing the literal 0.01.
    const double gamma = bump == 0.01 ? g.Gamma * 100 : g.Gamma;
    const double hedged = double(units - unhedged);
    auto c = [](double v) { return roundHalfEven(v, 4); };
    return {c(sigmaPercent), c(MRound(g.Price, 2)), c(g.Delta * 100), c(gamma),          c(g.Theta),
            c(g.Vega * 100), c(g.Rho * 100),        c(g.Delta * hedged), c(gamma * hedged), c(g.Theta * double(units)),
            c(g.Vega * double(units))};
}

// Compares the 11 model columns by name; a column missing from the row reads as 0, so it fails
// unless the expected figure is also 0.
void expectRow(const QVariantMap &row, const Expected &e, const std::string &what)
{
    const std::pair<const char *, double> cols[] = {{"IV", e.iv},       {"Price", e.price}, {"Delta", e.delta},
                                                    {"Gamma", e.gamma}, {"Theta", e.theta}, {"Vega", e.vega},
                                                    {"Rho", e.rho},     {"DVal", e.dval},   {"GVal", e.gval},
                                                    {"TVal", e.tval},   {"VVal", e.vval}};
    for (const auto &[name, value] : cols)
        EXPECT_DOUBLE_EQ(row.value(name).toDouble(), value) << what << " column " << name;
}

// Sheet totals are stored as whole rupees rounded half-even, so expectations go through the same
// rounding.
double whole(double v)
{
    return roundHalfEven(v);
}

// refresh reports the error text on failure and returns the result so that tests can ASSERT_TRUE
// it.
class Revaluation : public ::testing::Test {
protected:
    bool refresh(const QString &sheet)
    {
        QString error;
        const bool ok = f.revaluation().RefreshFlexGridscommon(sheet, &error);
        EXPECT_TRUE(ok) << error.toStdString();
        return ok;
    }

    ValuationFixture f;
};

} // namespace

// One sheet holds a short call, a long put, two flat option rows, a short future and long equity,
// so every sheet column gets a value.
TEST_F(Revaluation, SheetWithOptionsFutureAndEquityGetsEveryColumn)
{
    const QString sheet = f.valuedSheet("INFY", kExpiry, 1500, 10, 6, 3);
    f.setSheet(sheet, {{"Future", -70}, {"Traded", 1520}, {"Equity", 100}, {"ETraded", 1480}, {"ExpFuture", 100.4},
                       {"ExpEquity", 50.3}, {"ExpOptions", 20.2}});
    // The rebuild leaves the open future quantity on the future row too.
    f.strikeRow(sheet, 0, "F", {{"Units", -70}});
    // The typed IV of 99 is ignored; the expected call is priced at the TIV of 25.
    f.strikeRow(sheet, 1500, "CE", {{"Units", -100}, {"Traded", 40}, {"TIV", 25}, {"IV", 99}});
    f.strikeRow(sheet, 1450, "PE", {{"Units", 50}, {"Traded", 12}, {"TIV", 28}});
    // A row with 0 units is flat: its Price of 7 is left alone and its Traded amount is realised
    // into CallR.
    f.strikeRow(sheet, 1600, "CE", {{"Units", 0}, {"Traded", 300}, {"TIV", 20}, {"Price", 7}});
    // A flat put's Traded amount also goes into CallR (300 - 120 = 180), and PutR stays 0.
    f.strikeRow(sheet, 1400, "PE", {{"Units", 0}, {"Traded", -120}, {"TIV", 20}});
    ASSERT_TRUE(refresh(sheet));

    const Expected call = expectedRow(1500, 1500, "CE", 10, 0.06, 25, -100, 0, 1);
    const Expected put = expectedRow(1500, 1450, "PE", 10, 0.06, 28, 50, 0, 1);
    expectRow(f.strike(sheet, 1500, "CE"), call, "short call");
    expectRow(f.strike(sheet, 1450, "PE"), put, "long put");
    // Flat rows and the future row are not valued.
    EXPECT_EQ(f.strike(sheet, 1600, "CE").value("Price").toDouble(), 7);
    EXPECT_EQ(f.strike(sheet, 0, "F").value("DVal").toDouble(), 0);

    const QVariantMap s = f.sheetRow(sheet);
    // Each part and the balance whole once, from the exact amounts.
    const double prim = -(-100 * 40 + 50 * 12);
    const double exactCallU = -100 * call.price + 50 * put.price;
    const double callU = whole(exactCallU);
    // Future (1500-1520) x -70 = 1400, plus equity (1500-1480) x 100 = 2000, gives 3400.
    const double futU = (1500 - 1520) * -70.0 + (1500 - 1480) * 100.0;
    const double callR = 300 - 120;
    // The balance adds the exact option value, not the rounded CallU, so rounding happens only
    // once; the 0 is FutR.
    const double balance = whole(prim + futU + 0 + exactCallU + callR);
    const double delta = whole(call.dval + put.dval);
    EXPECT_EQ(s["Prim"].toDouble(), 3400);
    EXPECT_EQ(s["CallU"].toDouble(), callU);
    EXPECT_EQ(s["FutU"].toDouble(), 3400);
    EXPECT_EQ(s["FutR"].toDouble(), 0);
    EXPECT_EQ(s["CallR"].toDouble(), 180);
    EXPECT_EQ(s["Balance"].toDouble(), balance);
    // Expense is the three stored expenses 100.4 + 50.3 + 20.2 = 170.9, rounded whole to 171.
    EXPECT_EQ(s["Expense"].toDouble(), 171);
    EXPECT_EQ(s["NetBalance"].toDouble(), balance - 171);
    EXPECT_EQ(s["Delta"].toDouble(), delta);
    // Sheet gamma is the summed GVal divided by 100 and kept to 2 decimals, not rounded whole.
    EXPECT_DOUBLE_EQ(s["Gamma"].toDouble(), roundHalfEven((call.gval + put.gval) / 100, 2));
    EXPECT_EQ(s["Theta"].toDouble(), whole(call.tval + put.tval));
    EXPECT_EQ(s["Vega"].toDouble(), whole(call.vval + put.vval));
    EXPECT_EQ(s["Rho"].toDouble(), 0); // no row carries RVal
    // The sheet is neutral after undoing the option delta, buying back the 70 short futures and
    // selling the 100 equity.
    EXPECT_EQ(s["DNeutral"].toDouble(), -delta + 70 - 100);
    // 100 short calls, 70 short futures and 100 equity at 1500; the future row's -70 is not a
    // short option.
    EXPECT_DOUBLE_EQ(s["Exposure"].toDouble(), 0.0405);
    EXPECT_DOUBLE_EQ(s["Exposure Margin"].toDouble(), 12150);
    // PrimR is premium plus the realised option amounts: 3400 + 180.
    EXPECT_EQ(s["PrimR"].toDouble(), 3400 + 180);
    // Equity is valued at market: 100 x 1500.
    EXPECT_EQ(s["Stock"].toDouble(), 150000);
    for (const char *zero : {"EquR", "PutR", "EquU", "PutU"})
        EXPECT_EQ(s[zero].toDouble(), 0) << zero;
    // Status slot 1 names the sheet just revalued, and no box is shown.
    EXPECT_EQ(f.ui().status(1), sheet);
    EXPECT_TRUE(f.ui().shown.isEmpty());
}

// Only the 100 short calls and the 75 short futures count: 175 x 5000 = 875000, which is 0.0875 in
// units of 1e7, with a margin of 3% giving 26250; the long puts add nothing.
TEST_F(Revaluation, ExposureOfShortOptionsAndFutures)
{
    const QString sheet = f.valuedSheet("TCS", kExpiry, 5000, 10, 0, 3);
    f.setSheet(sheet, {{"Future", -75}, {"Traded", 5000}});
    f.strikeRow(sheet, 0, "F", {{"Units", -75}});
    f.strikeRow(sheet, 5100, "CE", {{"Units", -100}, {"TIV", 20}});
    f.strikeRow(sheet, 4900, "PE", {{"Units", 50}, {"TIV", 20}});
    ASSERT_TRUE(refresh(sheet));
    const QVariantMap s = f.sheetRow(sheet);
    EXPECT_DOUBLE_EQ(s["Exposure"].toDouble(), 0.0875);
    EXPECT_DOUBLE_EQ(s["Exposure Margin"].toDouble(), 26250);
}

TEST_F(Revaluation, ExpiredCallStoresItsIntrinsicValueAndWholeDelta)
{
    // Days 0: intrinsic price, delta 1; a short of 100 has DVal -100 and the sheet is delta
    // neutral with 100 bought.
    const QString sheet = f.valuedSheet("TCS", kExpiry, 5000, 0, 0, 3);
    f.strikeRow(sheet, 4800, "CE", {{"Units", -100}, {"TIV", 20}});
    ASSERT_TRUE(refresh(sheet));
    const QVariantMap r = f.strike(sheet, 4800, "CE");
    // 5000 - 4800 = 200 intrinsic.
    EXPECT_EQ(r["Price"].toDouble(), 200);
    EXPECT_EQ(r["Delta"].toDouble(), 100);
    EXPECT_EQ(r["DVal"].toDouble(), -100);
    for (const char *zero : {"Gamma", "Theta", "Vega", "Rho", "GVal", "TVal", "VVal"})
        EXPECT_EQ(r[zero].toDouble(), 0) << zero;
    EXPECT_EQ(f.sheetRow(sheet)["DNeutral"].toDouble(), 100);
}

TEST_F(Revaluation, CurrencySheetBumpsByAPaisaAndScalesGamma)
{
    const QString sheet = f.valuedSheet("USDINR", kExpiry, 83.5, 10, 0, 2);
    f.strikeRow(sheet, 83.5, "CE", {{"Units", 1000}, {"TIV", 5}});
    f.strikeRow(sheet, 83.25, "PE", {{"Units", -2000}, {"TIV", 5}});
    ASSERT_TRUE(refresh(sheet));
    // The 0.01 bump makes the expected gamma scaled by 100, as the sheet stores it for currencies.
    const Expected call = expectedRow(83.5, 83.5, "CE", 10, 0, 5, 1000, 0, 0.01);
    const Expected put = expectedRow(83.5, 83.25, "PE", 10, 0, 5, -2000, 0, 0.01);
    expectRow(f.strike(sheet, 83.5, "CE"), call, "currency call");
    expectRow(f.strike(sheet, 83.25, "PE"), put, "currency put");
    // A paisa move changes delta x 100 by well under 1; x 100 brings it to a rupee's move.
    EXPECT_GT(call.gamma, 1);
    EXPECT_DOUBLE_EQ(f.sheetRow(sheet)["Gamma"].toDouble(), roundHalfEven((call.gval + put.gval) / 100, 2));
}

// A sheet with 0.4 days left counts as expiry day and adds exercise and settlement expenses to
// ExpFuture, while 0.6 days adds nothing beyond ExpFuture.
TEST_F(Revaluation, ExpiryDayAddsExerciseAndSettlementExpenses)
{
    struct Case {
        double days;
        bool expiryDay;
    };
    for (const Case c : {Case{0.4, true}, Case{0.6, false}}) {
        ValuationFixture g;
        Settings &s = g.ctx().settings;
        // The exercise rate applies to strike plus price; long option settlement is at market
        // ("M"), and short settlement at price.
        s.dblExercisedExp = 12500;
        s.strExercisedExpVal = "S+P";
        s.dblSettExpFutLong = 337.08;
        s.dblSettExpOptLong = 100;
        s.strSettExpOptLongVal = "M";
        s.dblSettExpOptShort = 50;
        s.strSettExpOptShortVal = ""; // taken as "P"
        const QString sheet = g.valuedSheet("TCS", kExpiry, 1500, c.days, 0, 3);
        g.setSheet(sheet, {{"Future", 70}, {"Traded", 1490}, {"ExpFuture", 10}, {"ExpEquity", 0}, {"ExpOptions", 0}});
        g.strikeRow(sheet, 0, "F", {{"Units", 70}}); // not an option: no option settlement on it
        g.strikeRow(sheet, 1400, "CE", {{"Units", 100}, {"TIV", 20}});
        g.strikeRow(sheet, 1600, "PE", {{"Units", 50}, {"TIV", 20}});
        g.strikeRow(sheet, 1600, "CE", {{"Units", 10}, {"TIV", 20}});
        g.strikeRow(sheet, 1450, "PE", {{"Units", -20}, {"TIV", 20}});
        QString error;
        ASSERT_TRUE(g.revaluation().RefreshFlexGridscommon(sheet, &error)) << error.toStdString();

        // Starts from ExpFuture; on the 0.6 day case nothing more is added.
        double expected = 10;
        if (c.expiryDay) {
            const double p1400 = g.strike(sheet, 1400, "CE")["Price"].toDouble();
            const double p1600 = g.strike(sheet, 1600, "PE")["Price"].toDouble();
            const double p1450 = g.strike(sheet, 1450, "PE")["Price"].toDouble();
            // In-the-money long options at strike + price; the out-of-the-money 1600 call stays out.
            const double exercise = 100 * (1400 + p1400) * 12500 / 1e7 + 50 * (1600 + p1600) * 12500 / 1e7;
            // 70 x 1500 x 337.08 / 1e7 is about 3.54.
            const double futureLong = 70 * 1500 * 337.08 / 1e7;
            // All 160 long option units at market: 160 x 1500 x 100 / 1e7 = 2.4.
            const double optionLong = (100 + 50 + 10) * 1500.0 * 100 / 1e7;
            // Only the short 1450 put: 20 x its price x 50 / 1e7.
            const double optionShort = -(-20 * p1450) * 50 / 1e7;
            expected += exercise + futureLong + optionLong + optionShort;
            // On expiry day the empty short settlement basis reads back as "P".
            EXPECT_EQ(s.strSettExpOptShortVal, "P");
        }
        EXPECT_EQ(g.sheetRow(sheet)["Expense"].toDouble(), whole(expected)) << "days " << c.days;
    }
}

// Each case runs on its own fixture with LiveIV and CommonIV set, and checks which volatility
// prices a row typed with TIV 25 and IV 30.
TEST_F(Revaluation, VolatilityChoiceByRow)
{
    // {LiveIV, CommonIV, LIV, LTP} -> volatility used and where the price comes from.
    struct Case {
        int liveIV;
        int commonIV;
        QVariant liv;
        double ltp;
        double sigma; // percent; -1: implied by the LTP
        bool priceIsLtp;
    };
    const Case cases[] = {
        {0, 0, 1, 80, 25, false},    // typed volatility
        {1, 0, 0, 80, 25, false},    // live prices on, row not following them
        {1, 0, 1, 0, 0, true},       // following, but no price: intrinsic, price 0
        {1, 0, 1, 45, -1, true},     // implied by its price
        {1, 0, QVariant(), 45, -1, true}, // no live flag counts as following
        {1, 1, 1, 45, 18, false},    // common volatility wins
    };
    for (const Case &c : cases) {
        ValuationFixture g;
        g.ctx().settings.intLiveIV = c.liveIV;
        g.ctx().settings.intCommonIV = c.commonIV;
        const QString sheet = g.valuedSheet("TCS", kExpiry, 1000, 10, 0, 3);
        // CallIV 18 is the common volatility; it is the one used in the case where CommonIV is on.
        g.setSheet(sheet, {{"CallIV", 18}});
        g.strikeRow(sheet, 1000, "CE", {{"Units", 10}, {"TIV", 25}, {"IV", 30}, {"LIV", c.liv}, {"LTP", c.ltp}});
        ASSERT_TRUE(g.revaluation().RefreshFlexGridscommon(sheet));
        const QVariantMap r = g.strike(sheet, 1000, "CE");
        // Cases marked -1 expect the volatility that ImpliedVolatility gives from the LTP of 45,
        // rounded to 2 decimals, and a stored price equal to the LTP.
        double sigma = c.sigma;
        if (sigma < 0) {
            double iv = 30;
            sigma = roundHalfEven(ImpliedVolatility(u"C", 1000, 1000, 10, c.ltp, 0, 0, 0.0005, iv, nullptr, nullptr), 2);
        }
        const Expected e = expectedRow(1000, 1000, "CE", 10, 0, sigma, 10, 0, 1);
        const std::string what = "LiveIV " + std::to_string(c.liveIV) + " CommonIV " + std::to_string(c.commonIV)
            + " LIV " + c.liv.toString().toStdString() + " LTP " + std::to_string(c.ltp);
        EXPECT_DOUBLE_EQ(r["IV"].toDouble(), e.iv) << what;
        EXPECT_DOUBLE_EQ(r["Price"].toDouble(), c.priceIsLtp ? c.ltp : e.price) << what;
        EXPECT_DOUBLE_EQ(r["Delta"].toDouble(), e.delta) << what;
    }
}

TEST_F(Revaluation, UnhedgedRowsLeaveDeltaButKeepThetaAndVega)
{
    // With unhedging selected, the UnH rows keep their unhedged units out of DVal and GVal, while
    // TVal and VVal still use all units.
    f.ctx().settings.lngUnHedgeSelected = 1;
    const QString sheet = f.valuedSheet("TCS", kExpiry, 1000, 10, 0, 3);
    // An UnHQty of 0 leaves the whole short of 100 unhedged, so hedged units are 0 and DVal and
    // GVal are 0.
    f.strikeRow(sheet, 1000, "CE", {{"Units", -100}, {"TIV", 25}, {"UnH", 1}, {"UnHQty", 0}});
    // 40 of the 100 are unhedged, leaving -60 hedged units for DVal and GVal.
    f.strikeRow(sheet, 950, "PE", {{"Units", -100}, {"TIV", 25}, {"UnH", 1}, {"UnHQty", -40}});
    ASSERT_TRUE(refresh(sheet));
    const QVariantMap all = f.strike(sheet, 1000, "CE");
    EXPECT_EQ(all["DVal"].toDouble(), 0);
    EXPECT_EQ(all["GVal"].toDouble(), 0);
    expectRow(all, expectedRow(1000, 1000, "CE", 10, 0, 25, -100, -100, 1), "all unhedged");
    expectRow(f.strike(sheet, 950, "PE"), expectedRow(1000, 950, "PE", 10, 0, 25, -100, -40, 1), "part unhedged");
}

// The guard is an equity profit of 400,000,000; one unit over is boxed with the amount, FutU is
// stored as 0 and stock is valued at the traded price, while exactly at the guard the profit is
// kept.
TEST_F(Revaluation, EquityProfitAboveTheLimitIsShownAndValuedAtItsTradedPrice)
{
    struct Case {
        double market;
        bool message;
    };
    // One share bought at 1000: a market of 400,001,001 is a profit of 400,000,001.
    for (const Case c : {Case{400001001, true}, Case{400001000, false}}) {
        ValuationFixture g;
        const QString sheet = g.valuedSheet("TCS", kExpiry, c.market, 10, 0, 3);
        g.setSheet(sheet, {{"Equity", 1}, {"ETraded", 1000}});
        ASSERT_TRUE(g.revaluation().RefreshFlexGridscommon(sheet));
        const QVariantMap s = g.sheetRow(sheet);
        if (c.message) {
            ASSERT_EQ(g.ui().shown.size(), 1);
            EXPECT_TRUE(g.ui().shown[0].text.startsWith("Equity PL too high \r\n400000001")) << g.ui().shown[0].text.toStdString();
            EXPECT_EQ(g.ui().shown[0].title, sheet);
            EXPECT_EQ(s["FutU"].toDouble(), 0);
            EXPECT_EQ(s["Stock"].toDouble(), 1000); // at the traded price
        } else {
            EXPECT_TRUE(g.ui().shown.isEmpty());
            // 400001000 - 1000 = 400,000,000 is still allowed.
            EXPECT_EQ(s["FutU"].toDouble(), 400000000);
            EXPECT_EQ(s["Stock"].toDouble(), 400001000);
        }
    }
}

// 10,00,000 shares bought at 1000: revalued again and again (as every price tick does), the box
// comes once, after the write it was found in, until the profit falls back under the guard; the
// runs between write it to the log.
TEST_F(Revaluation, EquityProfitPastTheGuardIsBoxedOnceUntilItFallsBack)
{
    // Both sheets start at 1500 with 1,000,000 shares bought at 1000, a profit of 500,000,000.
    // Only the first sheet's market then moves, so the other is boxed at the first pass and never
    // again.
    const QString sheet = f.valuedSheet("TCS", kExpiry, 1500, 10, 0, 3);
    const QString other = f.valuedSheet("INFY", kExpiry, 1500, 10, 0, 3);
    f.setSheet(sheet, {{"Equity", 1000000}, {"ETraded", 1000}});
    f.setSheet(other, {{"Equity", 1000000}, {"ETraded", 1000}});
    int insideWrite = 0;
    // Counts boxes that appear while the database is inside a transaction; every check expects
    // none.
    f.ui().whileShown = [&](const QString &) { insideWrite += f.ctx().db.inTransaction() ? 1 : 0; };
    auto boxes = [&] {
        QStringList titles;
        for (const auto &b : f.ui().shown)
            if (b.text.startsWith("Equity PL too high \r\n"))
                titles << b.title;
        return titles;
    };
    auto logged = [&] {
        // Counts the log lines that carry this sheet's name in the guard message.
        return QString::fromLatin1(kav::test::readBytes(f.ctx().log.fileName()))
            .count(" : " + sheet + " : Equity PL too high ");
    };
    struct Step {
        double market;
        QStringList boxes; // every box so far
        int logged;        // log lines of the sheet so far
    };
    const Step steps[] = {
        {1500, {sheet, other}, 0},              // 50 crore of profit: told
        {1505, {sheet, other}, 1},              // still past: the log only
        {1510, {sheet, other}, 2},
        {1400, {sheet, other}, 2},              // exactly 40 crore passes
        {1520, {sheet, other, sheet}, 2},       // past again: told again
    };
    for (const Step &st : steps) {
        f.setSheet(sheet, {{"Market", st.market}});
        EXPECT_EQ(f.revaluation().RefreshSheets({sheet, other}, "TEST"), 0);
        EXPECT_EQ(boxes(), st.boxes) << st.market;
        EXPECT_EQ(logged(), st.logged) << st.market;
    }
    EXPECT_EQ(insideWrite, 0);
    EXPECT_EQ(f.sheetRow(sheet)["FutU"].toDouble(), 0);
    EXPECT_EQ(f.sheetRow(sheet)["Stock"].toDouble(), 1000000000); // at the traded price

    // Revalued inside a caller's own write, the box waits for its end.
    f.setSheet(sheet, {{"Market", 1300}});
    ASSERT_TRUE(f.revaluation().RefreshFlexGridscommon(sheet));
    f.setSheet(sheet, {{"Market", 1600}});
    // At 1600 the profit is 600,000,000; revalued inside the test's own Transaction, the box is
    // held until showHeldBoxes is called after the commit.
    const qsizetype before = f.ui().shown.size();
    {
        Transaction tx(f.ctx().db);
        ASSERT_TRUE(tx.ok());
        ASSERT_TRUE(f.revaluation().RefreshFlexGridscommon(sheet));
        EXPECT_EQ(f.ui().shown.size(), before);
        ASSERT_TRUE(tx.commit());
    }
    f.revaluation().showHeldBoxes();
    ASSERT_EQ(f.ui().shown.size(), before + 1);
    EXPECT_EQ(f.ui().shown.last().text, "Equity PL too high \r\n600000000");
    EXPECT_EQ(insideWrite, 0);
}

// A figure past what a sheet keeps is told after the write too.
TEST_F(Revaluation, FiguresPastTheLimitAreToldOutsideTheWrite)
{
    // Market 1e12 on 1,000,000 futures traded at 0 makes FutU 1e18, past what a sheet keeps.
    const QString sheet = f.valuedSheet("TCS", kExpiry, 1e12, 10, 0, 3);
    f.setSheet(sheet, {{"Future", 1000000}, {"Traded", 0}});
    int insideWrite = 0;
    f.ui().whileShown = [&](const QString &) { insideWrite += f.ctx().db.inTransaction() ? 1 : 0; };
    EXPECT_EQ(f.revaluation().RefreshSheets({sheet}, "TEST"), 0);
    // Four boxes are shown, for Balance, NetBalance, Exposure Margin and FutU, with FutU last as
    // in the next test.
    EXPECT_EQ(f.ui().shown.size(), 4);
    EXPECT_EQ(f.ui().texts().last(), "1000000000000000000invalid FutU");
    EXPECT_EQ(insideWrite, 0);
    EXPECT_EQ(f.sheetRow(sheet)["FutU"].toDouble(), 0);
}

// A desk's book passes 2^31 rupees either way: every figure is stored whole, to the rupee.
TEST_F(Revaluation, FiguresPastTwoBillionAreStoredWhole)
{
    // Each case sets sheet columns and an optional call row, then checks columns stored as 64-bit
    // whole numbers.
    struct Case {
        const char *what;
        double market;
        QVariantMap sheet;
        double strike; // 0: no option row
        QVariantMap row;
        // Column and value pairs read back with toLongLong so that amounts past 2^31 compare
        // exactly.
        QList<std::pair<const char *, qint64>> expected;
    };
    const Case cases[] = {
        {"10 lakh shares at 2,500", 2500, {{"Equity", 1000000}, {"ETraded", 2500}}, 0, {},
         {{"Stock", 2500000000}, {"FutU", 0}, {"Balance", 0}, {"DNeutral", -1000000}}},
        {"10 lakh futures 2,400 under water", 100, {{"Future", 1000000}, {"Traded", 2500}}, 0, {},
         {{"FutU", -2400000000}, {"Balance", -2400000000}, {"NetBalance", -2400000000}}},
        {"10 lakh calls written at 2,500", 5000, {}, 2500, {{"Units", -1000000}, {"Traded", 2500}, {"TIV", 20}},
         {{"Prim", 2500000000}, {"PrimR", 2500000000}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ValuationFixture g;
        const QString sheet = g.valuedSheet("TCS", kExpiry, c.market, 10, 0, 3);
        g.setSheet(sheet, c.sheet);
        if (c.strike > 0)
            g.strikeRow(sheet, c.strike, "CE", c.row);
        QString error;
        ASSERT_TRUE(g.revaluation().RefreshFlexGridscommon(sheet, &error)) << error.toStdString();
        EXPECT_TRUE(g.ui().shown.isEmpty()) << g.ui().texts().join(" | ").toStdString();
        const QVariantMap s = g.sheetRow(sheet);
        for (const auto &[column, value] : c.expected)
            EXPECT_EQ(s[column].toLongLong(), value) << column;
        if (c.strike > 0) {
            // The written calls' value: 10 lakh times the model's price, whole.
            const double price = g.strike(sheet, c.strike, "CE")["Price"].toDouble();
            EXPECT_EQ(s["CallU"].toLongLong(), qint64(whole(-1000000 * price)));
            // With market 5000 and strike 2500, the call's price is well over 2147, so 1,000,000
            // short calls are below the 32-bit minimum.
            EXPECT_LT(s["CallU"].toLongLong(), -2147483648LL);
        }
    }
}

// Past what a sheet keeps, gain or loss, a figure comes of a wrong price: it is told with the
// sheet's name and stored as 0, and the rest of the row is stored.
TEST_F(Revaluation, FiguresPastTheLimitAreToldAndStoredAsZero)
{
    for (const double future : {1000000.0, -1000000.0}) {
        SCOPED_TRACE(future);
        ValuationFixture g;
        const QString sheet = g.valuedSheet("TCS", kExpiry, 1e12, 10, 0, 3);
        g.setSheet(sheet, {{"Future", future}, {"Traded", 0}});
        ASSERT_TRUE(g.revaluation().RefreshFlexGridscommon(sheet));
        // FutU is future x (1e12 - 0); the balance and net balance carry the same figure because
        // nothing else is held.
        const QString figure = QString::number(qint64(future) * 1000000000000LL);
        // The margin is 3% of |future| x 1e12, which is 3e16 for 1,000,000 units.
        const QString margin = QString::number(qint64(std::fabs(future)) * 30000000000LL);
        EXPECT_EQ(g.ui().texts(), QStringList({figure + "invalid Balance", figure + "invalid NetBalance",
                                               margin + "invalid Exposure Margin", figure + "invalid FutU"}));
        for (const auto &shown : g.ui().shown) {
            EXPECT_EQ(shown.title, sheet);
        }
        const QVariantMap s = g.sheetRow(sheet);
        for (const char *column : {"Balance", "NetBalance", "Exposure Margin", "FutU"}) {
            EXPECT_EQ(s[column].toDouble(), 0) << column;
        }
        // Exposure is 1,000,000 x 1e12 / 1e7 = 1e11, within range, so it is stored.
        EXPECT_EQ(s["Exposure"].toDouble(), 100000000000.0);
        EXPECT_EQ(s["DNeutral"].toDouble(), -future);
    }
}

TEST_F(Revaluation, FlatFutureIsRealised)
{
    const QString sheet = f.valuedSheet("TCS", kExpiry, 1000, 10, 0, 3);
    // With both positions flat, their Traded amounts are realised: FutR is 1500 + (-200) = 1300.
    f.setSheet(sheet, {{"Future", 0}, {"Traded", 1500}, {"Equity", 0}, {"ETraded", -200}});
    ASSERT_TRUE(refresh(sheet));
    const QVariantMap s = f.sheetRow(sheet);
    EXPECT_EQ(s["FutR"].toDouble(), 1300);
    EXPECT_EQ(s["FutU"].toDouble(), 0);
    EXPECT_EQ(s["Balance"].toDouble(), 1300);
    EXPECT_EQ(s["Prim"].toDouble(), 0);
    EXPECT_EQ(s["CallU"].toDouble(), 0);
    EXPECT_EQ(s["Delta"].toDouble(), 0);
}

TEST_F(Revaluation, ShownSheetFillsItsBoxes)
{
    // Only futures brokerage is set, so equity and option trades carry no charge.
    f.addChargesRow({{"BROK_F", 0.0002}}, QVariant(), 0);
    f.charges().ChangeCharges(f.ctx().db, 20261214, nullptr);
    const QString sheet = f.valuedSheet("TCS", kExpiry, 1000, 10, 0, 3);
    const QString other = f.valuedSheet("INFY", kExpiry, 1000, 10, 0, 3);
    // Boxes are filled only when the revalued sheet is the one in view.
    f.view.sheet = sheet;
    // Yesterday's future position and today's trades.
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, 30, 990, 1, "11", "13/12/2026 10:00:00", true, true, "NFO"));
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, 20, 1010, 2, "12", "14/12/2026 10:00:00", true, true, "NFO"));
    ASSERT_TRUE(f.engine().ModifyEquity(sheet, 40, 1000, 3, "13", "14/12/2026 10:00:00", true, false, "NSE"));
    ASSERT_TRUE(f.engine().ModifyOption(sheet, 1000, "CE", -100, 20, 4, "14", "14/12/2026 10:00:00", true, false, "NFO"));
    ASSERT_TRUE(f.engine().ModifyOption(sheet, 1100, "CE", 60, 5, 5, "15", "14/12/2026 10:00:00", true, false, "NFO"));
    ASSERT_TRUE(f.engine().ModifyOption(sheet, 900, "PE", -30, 8, 6, "16", "14/12/2026 10:00:00", true, false, "NFO"));
    ASSERT_TRUE(refresh(sheet));

    ASSERT_TRUE(f.view.greeks && f.view.units && f.view.expToday);
    const auto &g = *f.view.greeks;
    const QVariantMap c1 = f.strike(sheet, 1000, "CE"), c2 = f.strike(sheet, 1100, "CE"), p1 = f.strike(sheet, 900, "PE");
    EXPECT_EQ(g.txtDeltaC, whole(c1["DVal"].toDouble() + c2["DVal"].toDouble()));
    EXPECT_EQ(g.txtDeltaP, whole(p1["DVal"].toDouble()));
    EXPECT_DOUBLE_EQ(g.txtGammaC, roundHalfEven((c1["GVal"].toDouble() + c2["GVal"].toDouble()) / 100, 2));
    EXPECT_EQ(g.txtThetaP, whole(p1["TVal"].toDouble()));
    EXPECT_EQ(g.txtDeltaT, f.sheetRow(sheet)["Delta"].toDouble());

    const auto &u = *f.view.units;
    EXPECT_EQ(u.txtCallLong, 60);
    EXPECT_EQ(u.txtCallShort, -100);
    EXPECT_EQ(u.txtCallNet, -40);
    EXPECT_EQ(u.txtPutLong, 0);
    EXPECT_EQ(u.txtPutShort, -30);
    EXPECT_EQ(u.txtTotalLong, 60);
    EXPECT_EQ(u.txtTotalShort, -130);
    EXPECT_EQ(u.txtTotalNet, -70);
    EXPECT_EQ(u.txtFutureToday, 20);
    EXPECT_EQ(u.txtFuturePrev, 30);
    EXPECT_EQ(u.txtEquityToday, 40);
    EXPECT_EQ(u.txtEquityPrev, 0);
    EXPECT_EQ(u.txtEQFUToday, 60);
    EXPECT_EQ(u.txtEQFUPrev, 30);
    EXPECT_EQ(u.txtEQFUNet, 90);
    // (30 x 990 + 20 x 1010 + 40 x 1000) / 90 = 89900 / 90, which is 998.89 after rounding.
    EXPECT_DOUBLE_EQ(u.txtEQFUTraded, roundHalfEven((30 * 990 + 20 * 1010 + 40 * 1000) / 90.0, 2));

    // Today's charges: the 20 futures bought today only.
    EXPECT_DOUBLE_EQ(*f.view.expToday, roundHalfEven(20 * 1010 * 0.0002, 2));
    // Previous charges are the whole total minus today's: whole(5.94 + 4.04) = 10, minus 4, gives
    // 6.
    EXPECT_EQ(f.view.expPrev, whole(30 * 990 * 0.0002 + 20 * 1010 * 0.0002) - whole(20 * 1010 * 0.0002));
    EXPECT_EQ(f.view.symbolTotals, QStringList{sheet});

    // Another sheet leaves the boxes alone.
    f.view.greeks.reset();
    f.view.units.reset();
    ASSERT_TRUE(refresh(other));
    EXPECT_FALSE(f.view.greeks || f.view.units);
    EXPECT_EQ(f.view.symbolTotals, QStringList{sheet});
}

TEST_F(Revaluation, ModelRejectingARowLeavesItAndGoesOn)
{
    const QString sheet = f.valuedSheet("TCS", kExpiry, 1000, 10, 0, 3);
    // The model rejects the kind "X": the row keeps its price of 3, status slot 2 reports it, and
    // the CE row after it is still priced.
    f.strikeRow(sheet, 1000, "X", {{"Units", 10}, {"TIV", 25}, {"Price", 3}});
    f.strikeRow(sheet, 1000, "CE", {{"Units", 10}, {"TIV", 25}});
    ASSERT_TRUE(refresh(sheet));
    EXPECT_EQ(f.strike(sheet, 1000, "X")["Price"].toDouble(), 3);
    EXPECT_EQ(f.ui().status(2), "Invalid Option Pricing");
    EXPECT_GT(f.strike(sheet, 1000, "CE")["Price"].toDouble(), 0);
}

TEST_F(Revaluation, MissingScriptMasterRowFailsAndChangesNothing)
{
    // A sheet whose symbol has no ScriptMaster row fails before any strike row is written.
    const QString sheet = f.addSheet("NOSUCH", kExpiry);
    f.setSheet(sheet, {{"Market", 1000}, {"Days", 10}});
    f.strikeRow(sheet, 1000, "CE", {{"Units", 10}, {"TIV", 25}});
    const QVariantMap before = f.strike(sheet, 1000, "CE");
    QString error;
    EXPECT_FALSE(f.revaluation().RefreshFlexGridscommon(sheet, &error));
    EXPECT_TRUE(error.contains("ScriptMaster")) << error.toStdString();
    EXPECT_EQ(f.strike(sheet, 1000, "CE"), before);
    // A sheet name that was never added also fails.
    EXPECT_FALSE(f.revaluation().RefreshFlexGridscommon("NOSUCH|01-Jan-2027", &error));
}

TEST_F(Revaluation, EmptySheetOnlyClearsTheStatus)
{
    f.ui().setStatus(1, "before");
    // An empty sheet name succeeds and only blanks status slot 1.
    EXPECT_TRUE(f.revaluation().RefreshFlexGridscommon(""));
    EXPECT_EQ(f.ui().status(1), "");
}

TEST_F(Revaluation, PassOverSheetsLogsAFailingSheetAndGoesOn)
{
    const QString good1 = f.valuedSheet("INFY", kExpiry, 1000, 10, 0, 3);
    const QString bad = f.addSheet("NOSUCH", kExpiry);
    const QString good2 = f.valuedSheet("TCS", kExpiry, 1000, 10, 0, 3);
    for (const QString &s : {good1, good2})
        f.strikeRow(s, 1000, "CE", {{"Units", -10}, {"TIV", 25}});
    // RefreshSheets returns 1 for the one failing sheet and still revalues the sheets on either
    // side of it.
    EXPECT_EQ(f.revaluation().RefreshSheets({good1, bad, good2}, "TESTPASS"), 1);
    EXPECT_NE(f.sheetRow(good1)["Delta"].toInt(), 0);
    EXPECT_NE(f.sheetRow(good2)["Delta"].toInt(), 0);
    const QString log = QString::fromLatin1(kav::test::readBytes(f.ctx().log.fileName()));
    // The log line names the failing sheet and the caller's tag.
    EXPECT_TRUE(log.contains("(sheet NOSUCH|24-Dec-2026) in TESTPASS")) << log.toStdString();
    // A failing sheet leaves no transaction open.
    EXPECT_FALSE(f.ctx().db.inTransaction());
}

TEST_F(Revaluation, DebugLogTimesTheRun)
{
    const QString sheet = f.valuedSheet("TCS", kExpiry, 1000, 10, 0, 3);
    f.strikeRow(sheet, 1000, "CE", {{"Units", -10}, {"TIV", 25}});
    // With debug on, the run logs its entry, exit and elapsed time; under the fixture's clock the
    // elapsed time is 0.
    f.ctx().log.setDebug(true);
    ASSERT_TRUE(refresh(sheet));
    const QString log = QString::fromLatin1(kav::test::readBytes(f.ctx().log.fileName()));
    EXPECT_TRUE(log.contains("14/12/2026 10:00:00 In RefreshFlexGridscommon\r\n")) << log.toStdString();
    EXPECT_TRUE(log.contains(" Out RefreshFlexGridscommon\r\nRefreshFlexGridscommon took 0\r\n")) << log.toStdString();
}
