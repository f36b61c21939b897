// Worked figures for the pricing library. The expected values were computed independently, in
// double precision, straight from the model's formulas (the system's normal-distribution
// constants, its pi, half-to-even rounding), not from this code.
#include "book/pricing.h"

#include "support/fixtures.h"
#include "support/scriptedui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

namespace {

using kav::OptionGreeks;
using kav::test::ScriptedUi;
using kav::test::TempRoot;

// Tolerance for unrounded prices. Delta and Rho use 1e-12, and the Greeks that come out rounded
// are compared exactly.
constexpr double kPriceTol = 1e-9;

// Reads the context's log file back as Latin-1 text so a test can search it for a fault line.
std::string logText(kav::AppContext &ctx)
{
    return QString::fromLatin1(kav::test::readBytes(ctx.log.fileName())).toStdString();
}

// ---------------------------------------------------------------------------------------------
// Normal distribution

TEST(NormalDistribution, UsesTheSystemsOwnConstants)
{
    // The polynomial's figures, not the exact ones: N(0) is short of 0.5 by 2e-10.
    EXPECT_NEAR(kav::CumNormDist(0), 0.49999999979, 1e-10);
    EXPECT_NEAR(kav::CumNormDist(1), 0.84134474024, 1e-10);
    EXPECT_NEAR(kav::CumNormDist(2), 0.97724993796, 1e-10);
    // Pinned to 1e-15, the N(0) shortfall is the polynomial's own figure and not noise in the
    // test.
    EXPECT_NEAR(kav::CumNormDist(0), 0.49999999979341636, 1e-15);
    // The symmetry N(-x) = 1 - N(x) holds to 1e-15.
    EXPECT_NEAR(kav::CumNormDist(-1), 1 - kav::CumNormDist(1), 1e-15);
    EXPECT_NEAR(kav::CumNormDist(-2), 0.0227500620381902, 1e-15);
    // Far in the tails the result is exactly 1 or 0, not a value just short of it.
    EXPECT_DOUBLE_EQ(kav::CumNormDist(40), 1.0);
    EXPECT_DOUBLE_EQ(kav::CumNormDist(-40), 0.0);

    // The density at 0 is 1/sqrt(2π), and it takes the same value at -1.5 and 1.5.
    EXPECT_NEAR(kav::NormDensity(0), 0.3989422804014322, 1e-15);
    EXPECT_NEAR(kav::NormDensity(1.5), 0.12951759566589158, 1e-15);
    EXPECT_DOUBLE_EQ(kav::NormDensity(-1.5), kav::NormDensity(1.5));
}

// ---------------------------------------------------------------------------------------------
// AllGreeks, OptionPrice and OptionDelta: worked figures

struct GreeksRow {
    const char *what;
    const char *type;
    // days counts calendar days and is divided by 365 before the call. bump is handed to AllGreeks
    // at each row's scale: 1 for index and stock rows, 0.01 for currency rows.
    double S, K, days, r, q, sigma, bump;
    // When true, a European value below intrinsic is kept. When false it is raised to intrinsic:
    // the deep put row gives 100 = 200 − 100, with theta and vega then 0.
    bool allowBelow;
    // Rounding precision handed to AllGreeks; the rows use 2, 4 and a tick of 0.05.
    double precision;
    OptionGreeks expected;
};

std::string describe(const GreeksRow &c)
{
    std::ostringstream s;
    // Seventeen significant digits print each double fully, so a failing row can be rebuilt from
    // its trace.
    s.precision(17);
    s << c.what << ": type " << c.type << " S " << c.S << " K " << c.K << " days " << c.days << " r " << c.r
      << " q " << c.q << " sigma " << c.sigma << " bump " << c.bump << " allowBelow " << c.allowBelow
      << " precision " << c.precision;
    return s.str();
}

TEST(AllGreeks, WorkedFigures)
{
    // Price, Delta, Theta, Gamma, Vega, Rho
    const GreeksRow rows[] = {
        {"index call", "C", 24000, 24200, 30, 0.07, 0, 0.15, 1, false, 2,
         {382.37496301079955, 0.4849681749928416, -9.06, 0.0386, 27.44, 9.252214715192384}},
        {"index put", "P", 24000, 24200, 30, 0.07, 0, 0.15, 1, false, 2,
         {443.5418521897227, -0.5150318250071584, -4.45, 0.0386, 27.43, -10.524086837557416}},
        {"stock call, tick 0.05", "CE", 1512.35, 1500, 12, 0.065, 0, 0.28, 1, false, 0.05,
         {38.875671810630934, 0.5905592241869748, -1.45, 0.5052, 1.05, 0.280851475360616}},
        {"currency call, bump 0.01", "CE", 83.2525, 83.5, 20, 0, 0, 0.045, 0.01, false, 4,
         {0.24044452748383804, 0.3910665978220941, -0.0085, 0.4385, 0.0754, 0.01770785063435619}},
        {"currency put, bump 0.01", "pe", 83.2525, 83.5, 20, 0, 0, 0.045, 0.01, false, 4,
         {0.4879445274838403, -0.6089334021779059, -0.0085, 0.4385, 0.0754, -0.028045574023178057}},
        // One day or less: the day's decay runs to the intrinsic value.
        {"call, one day left", "C", 24000, 23900, 1, 0.07, 0, 0.15, 1, false, 2,
         {138.61481329298113, 0.7123130141309987, -38.61, 0.1807, 4.33, 0.4645725349548215}},
        {"put, half a day left", "P", 24000, 24100, 0.5, 0.07, 0, 0.15, 1, false, 2,
         {115.76259500356537, -0.7669707985214198, -15.76, 0.2302, 2.77, -0.2537405720481869}},
        // A deep in-the-money put is worth less than intrinsic as a European: raised unless allowed.
        {"deep put, raised to intrinsic", "P", 100, 200, 365, 0.10, 0, 0.20, 1, false, 2,
         {100, -0.9979197290681249, 0, 0.0351, 0, -1.8077099927718732}},
        {"deep put, below intrinsic", "P", 100, 200, 365, 0.10, 0, 0.20, 1, true, 2,
         {80.97902637037483, -0.9979197290681249, 0.05, 0.0351, 0.01, -1.8077099927718732}},
        {"call with yield, raised", "C", 1000, 500, 365, 0.05, 0.10, 0.20, 1, false, 2,
         {500, 0.9044238456454143, 0, 0.0007, 0, 4.2995913835348}},
        {"call with yield, below", "C", 1000, 500, 365, 0.05, 0.10, 0.20, 1, true, 2,
         {429.2455099762845, 0.9044238456454143, 0.18, 0.0007, 0.01, 4.2995913835348}},
        // Rounded to 0.01, a far out-of-the-money option neither decays nor gains.
        {"far out-of-the-money call", "C", 24000, 25800, 7, 0.07, 0, 0.12, 1, false, 2,
         {0.0008551901785752714, 1.0100735756690682e-05, 0, 0, 0, 4.63270486540824e-05}},
    };
    ScriptedUi ui;
    for (const auto &c : rows) {
        SCOPED_TRACE(describe(c));
        const QString type = QString::fromLatin1(c.type);
        const double T = c.days / 365;
        OptionGreeks g;
        ASSERT_TRUE(kav::AllGreeks(kav::kModelBAS, type, c.S, c.K, T, c.r, c.q, c.sigma, g, c.bump, c.allowBelow,
                                   c.precision, &ui, nullptr));
        EXPECT_NEAR(g.Price, c.expected.Price, kPriceTol);
        EXPECT_NEAR(g.Delta, c.expected.Delta, 1e-12);
        // Theta, Gamma and Vega come out rounded, so they must match the table exactly. Price,
        // Delta and Rho are unrounded and compared within tolerances.
        EXPECT_DOUBLE_EQ(g.Theta, c.expected.Theta);
        EXPECT_DOUBLE_EQ(g.Gamma, c.expected.Gamma);
        EXPECT_DOUBLE_EQ(g.Vega, c.expected.Vega);
        EXPECT_NEAR(g.Rho, c.expected.Rho, 1e-12);
        // A small negative theta rounded to zero must come out as +0, which only the sign bit
        // distinguishes from -0.
        EXPECT_FALSE(std::signbit(g.Theta) && g.Theta == 0) << "theta shows as -0";

        // The single operations give the same price and delta.
        EXPECT_NEAR(kav::OptionPrice(u"BAS", type, c.S, c.K, T, c.r, c.q, c.sigma, c.allowBelow, &ui, nullptr),
                    c.expected.Price, kPriceTol);
        EXPECT_NEAR(kav::OptionDelta(u"BAS", type, c.S, c.K, T, c.r, c.q, c.sigma, &ui, nullptr),
                    c.expected.Delta, 1e-12);
    }
    // Valid inputs show no message.
    EXPECT_TRUE(ui.shown.isEmpty());
}

TEST(AllGreeks, NoTimeNoVolatilityOrNoUnderlyingGivesIntrinsicValue)
{
    // With no time, negative time, zero volatility or no underlying, AllGreeks gives the plain
    // intrinsic value, such as K − S = 100 for the put, or the full 24100 strike when S is 0.
    // Delta is ±1 in the money, ±0.5 at the money and 0 out of it.
    const GreeksRow rows[] = {
        {"expiry, call in the money", "C", 24000, 23900, 0, 0.07, 0, 0.15, 1, false, 2, {100, 1, 0, 0, 0, 0}},
        {"expiry, call at the money", "C", 24000, 24000, 0, 0.07, 0, 0.15, 1, false, 2, {0, 0.5, 0, 0, 0, 0}},
        {"expiry, call out of the money", "C", 24000, 24100, 0, 0.07, 0, 0.15, 1, false, 2, {0, 0, 0, 0, 0, 0}},
        {"expiry, put in the money", "P", 24000, 24100, 0, 0.07, 0, 0.15, 1, false, 2, {100, -1, 0, 0, 0, 0}},
        {"expiry, put at the money", "P", 24000, 24000, 0, 0.07, 0, 0.15, 1, false, 2, {0, -0.5, 0, 0, 0, 0}},
        {"expiry, put out of the money", "P", 24000, 23900, 0, 0.07, 0, 0.15, 1, false, 2, {0, 0, 0, 0, 0, 0}},
        {"expiry, allowed below intrinsic", "P", 24000, 24100, 0, 0.07, 0, 0.15, 1, true, 2, {100, -1, 0, 0, 0, 0}},
        {"days gone negative", "C", 24000, 23900, -0.4, 0.07, 0, 0.15, 1, false, 2, {100, 1, 0, 0, 0, 0}},
        {"no volatility, put", "P", 24000, 24100, 30, 0.07, 0, 0, 1, false, 2, {100, -1, 0, 0, 0, 0}},
        {"no volatility, call", "C", 24000, 23900, 30, 0.07, 0, 0, 1, false, 2, {100, 1, 0, 0, 0, 0}},
        {"no underlying, put", "P", 0, 24100, 30, 0.07, 0, 0.15, 1, false, 2, {24100, -1, 0, 0, 0, 0}},
    };
    ScriptedUi ui;
    for (const auto &c : rows) {
        SCOPED_TRACE(describe(c));
        // Every field starts at 1, so each zero asserted below shows that AllGreeks wrote it.
        OptionGreeks g{1, 1, 1, 1, 1, 1};
        ASSERT_TRUE(kav::AllGreeks(u"BAS", QString::fromLatin1(c.type), c.S, c.K, c.days / 365, c.r, c.q, c.sigma, g,
                                   c.bump, c.allowBelow, c.precision, &ui, nullptr));
        EXPECT_DOUBLE_EQ(g.Price, c.expected.Price);
        EXPECT_DOUBLE_EQ(g.Delta, c.expected.Delta);
        EXPECT_EQ(g.Theta, 0);
        EXPECT_EQ(g.Gamma, 0);
        EXPECT_EQ(g.Vega, 0);
        EXPECT_EQ(g.Rho, 0);
        // OptionDelta must give the same degenerate delta as AllGreeks.
        EXPECT_DOUBLE_EQ(kav::OptionDelta(u"BAS", QString::fromLatin1(c.type), c.S, c.K, c.days / 365, c.r, c.q,
                                          c.sigma, &ui, nullptr),
                         c.expected.Delta);
    }
    EXPECT_TRUE(ui.shown.isEmpty());
}

struct ExerciseRow {
    const char *what;
    const char *type;
    double S, K, T, r, sigma;
    double expected;
};

TEST(OptionPrice, WithoutVolatilityTheExerciseValueIsDiscountedAtTheShownRateAndTime)
{
    // T and r are taken to 3 decimals: 30/365 -> 0.082, 0.0749 -> 0.075.
    const ExerciseRow rows[] = {
        {"call in the money", "C", 24000, 23900, 30.0 / 365, 0.0749, 0, 246.53394625886358},
        {"call at the money takes half", "C", 24000, 24000, 30.0 / 365, 0.07, 0, 68.68269209629943},
        {"call out of the money", "C", 24000, 24100, 30.0 / 365, 0.07, 0, 0},
        {"at expiry the rate does not matter", "P", 24000, 24100, 0, 0.07, 0.15, 100},
        {"negative rate counts as none", "P", 24000, 24100, 30.0 / 365, -0.05, 0, 100},
        {"put with nothing underlying", "P", 0, 1000, 1, 0.1, 0.2, 904.83741803595952},
        // The discounted strike is below the underlying: no value rather than a negative one.
        {"put in the money, strike discounted below S", "P", 24000, 24100, 30.0 / 365, 0.07, 0, 0},
        {"put at the money", "P", 24000, 24000, 30.0 / 365, 0.07, 0, 0},
    };
    ScriptedUi ui;
    for (const auto &c : rows) {
        SCOPED_TRACE(std::string(c.what) + " type " + c.type + " S " + std::to_string(c.S) + " K "
                     + std::to_string(c.K) + " T " + std::to_string(c.T) + " r " + std::to_string(c.r)
                     + " sigma " + std::to_string(c.sigma));
        // In the first row, T 0.082 and r 0.075 give 24000 − 23900·e^(−0.00615) ≈ 24000 − 23753.47
        // = 246.53. The at-the-money call is half of 24000·(1 − e^(−0.00574)), which is 68.68. The
        // put on nothing underlying is 1000·e^(−0.1) = 904.84. The yield is always passed as 0.
        const double v = kav::OptionPrice(u"BAS", QString::fromLatin1(c.type), c.S, c.K, c.T, c.r, 0, c.sigma, false,
                                          &ui, nullptr);
        EXPECT_NEAR(v, c.expected, kPriceTol);
        // A zero result must be +0, never −0.
        EXPECT_FALSE(std::signbit(v));
    }
    EXPECT_TRUE(ui.shown.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Model and option-type checks

TEST(PricingChecks, ModelAndOptionType)
{
    struct Row {
        const char16_t *model;
        const char16_t *type;
        bool valid;
        bool allGreeksMessage; // AllGreeks speaks only about the model
    };
    // Model and type letters are matched without regard to case, and "Basic" and "Ce" are
    // accepted. "BS", an empty model and "BAT" are refused, as are the types "X", "" and "FUT".
    const Row rows[] = {
        {u"BAS", u"C", true, false},  {u"bas", u"c", true, false},   {u"Basic", u"Ce", true, false},
        {u"BS", u"C", false, true},   {u"", u"C", false, true},      {u"BAT", u"C", false, true},
        {u"BAS", u"X", false, false}, {u"BAS", u"", false, false},   {u"BAS", u"FUT", false, false},
    };
    for (const auto &row : rows) {
        const QString model = QString::fromUtf16(row.model), type = QString::fromUtf16(row.type);
        SCOPED_TRACE("model \"" + model.toStdString() + "\" type \"" + type.toStdString() + "\"");
        for (double sigma : {0.15, 0.0}) { // regular and degenerate roads check alike
            SCOPED_TRACE("sigma " + std::to_string(sigma));
            ScriptedUi ui;
            const double price = kav::OptionPrice(model, type, 24000, 23900, 0.1, 0.07, 0, sigma, false, &ui, nullptr);
            const double delta = kav::OptionDelta(model, type, 24000, 23900, 0.1, 0.07, 0, sigma, &ui, nullptr);
            // Every field starts at -7, so a refusal can be seen to leave g unwritten.
            OptionGreeks g{-7, -7, -7, -7, -7, -7};
            const bool ok = kav::AllGreeks(model, type, 24000, 23900, 0.1, 0.07, 0, sigma, g, 1, false, 2, &ui, nullptr);
            EXPECT_EQ(ok, row.valid);
            if (row.valid) {
                EXPECT_GT(price, 0);
                EXPECT_NE(delta, 0);
                EXPECT_TRUE(ui.shown.isEmpty());
            } else {
                EXPECT_EQ(price, 0);
                EXPECT_EQ(delta, 0);
                EXPECT_EQ(g.Price, -7);
                EXPECT_EQ(g.Rho, -7);
                // OptionPrice and OptionDelta each show "Not valid." and return 0 for a bad model
                // or type. AllGreeks adds a third message only when the model is bad, and every
                // message offers only OK.
                QStringList expected{QStringLiteral("Not valid."), QStringLiteral("Not valid.")};
                if (row.allGreeksMessage)
                    expected << QStringLiteral("Not valid.");
                EXPECT_EQ(ui.texts(), expected);
                for (const auto &s : ui.shown)
                    EXPECT_EQ(s.buttons, kav::MsgButtons::Ok);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Arithmetic faults

TEST(PricingFaults, AreLoggedWithTheirTagsAndGiveZero)
{
    TempRoot t;
    // The opened context supplies the ui and the log that the three routines are given.
    auto &ctx = t.open();

    // A zero strike: the ratio S / K cannot be formed.
    EXPECT_EQ(kav::OptionPrice(u"BAS", u"C", 100, 0, 0.1, 0.07, 0, 0.2, false, &ctx.ui, &ctx.log), 0);
    // Underlying and volatility both negative pass the S sigma T > 0 test, but not the logarithm.
    EXPECT_EQ(kav::OptionDelta(u"BAS", u"P", -100, 100, 0.1, 0.07, 0, -0.2, &ctx.ui, &ctx.log), 0);
    OptionGreeks g{-7, -7, -7, -7, -7, -7};
    // A negative strike makes AllGreeks return false and leave every field at -7.
    EXPECT_FALSE(kav::AllGreeks(u"BAS", u"C", 100, -100, 0.1, 0.07, 0, 0.2, g, 1, false, 2, &ctx.ui, &ctx.log));
    EXPECT_EQ(g.Price, -7);
    EXPECT_EQ(g.Delta, -7);
    EXPECT_EQ(g.Rho, -7);

    const std::string log = logText(ctx);
    // Each fault is logged as one line carrying an error number, the source, the text and the
    // routine's tag, ending in CRLF: ALL_GREEKSPrice for OptionPrice, ALL_GREEKSdelta for
    // OptionDelta and ALL_GREEKS for AllGreeks.
    EXPECT_NE(log.find(" : Error 11, Source = Kaviron: Division by zero in ALL_GREEKSPrice\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find(" : Error 5, Source = Kaviron: Invalid procedure call or argument in ALL_GREEKSdelta\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" : Error 5, Source = Kaviron: Invalid procedure call or argument in ALL_GREEKS\r\n"),
              std::string::npos)
        << log;
    // None of the three faults shows a message; they only reach the log.
    EXPECT_TRUE(t.ui().shown.isEmpty());
}

TEST(PricingFaults, AllGreeksKeepsWhatItSetBeforeTheFault)
{
    TempRoot t;
    auto &ctx = t.open();
    // Enormous but finite figures: the price and the rounded Greeks come out, rho overflows.
    OptionGreeks g{-7, -7, -7, -7, -7, -7};
    // S and K at 1e300 over 1e10 years with a tiny volatility: price, delta and vega are written
    // before rho overflows. AllGreeks then returns false and rho stays at -7.
    EXPECT_FALSE(kav::AllGreeks(u"BAS", u"C", 1e300, 1e300, 1e10, 0, 0, 1e-5, g, 1, false, 2, &ctx.ui, &ctx.log));
    EXPECT_GT(g.Price, 3e299);
    EXPECT_GT(g.Delta, 0.5);
    EXPECT_NE(g.Vega, -7);
    EXPECT_EQ(g.Rho, -7);
    EXPECT_NE(logText(ctx).find(" : Error 6, Source = Kaviron: Overflow in ALL_GREEKS\r\n"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Implied volatility

struct IvRow {
    const char *what;
    const char *type;
    // days counts calendar days. start seeds the search and, like the result, is a volatility in
    // percent: 15 matches the 0.15 that priced the index call at 382.37 above.
    double S, K, days, marketPrice, r, q, start;
    double expected;
};

std::string describe(const IvRow &c)
{
    std::ostringstream s;
    s.precision(17);
    s << c.what << ": type " << c.type << " S " << c.S << " K " << c.K << " days " << c.days << " market "
      << c.marketPrice << " r " << c.r << " q " << c.q << " start " << c.start;
    return s.str();
}

TEST(ImpliedVolatility, SearchEndsWhereTheBracketingAndHalvingLeadIt)
{
    const IvRow rows[] = {
        // 20 is too dear, the bracket [0, 20] halves to 10 then 15, which is within 0.05.
        {"index call from 20", "C", 24000, 24200, 30, 382.37, 0.07, 0, 20, 15},
        {"index call, no start value begins at 50", "C", 24000, 24200, 30, 382.37, 0.07, 0, 0, 14.9993896484375},
        {"index call, negative start value begins at 50", "C", 24000, 24200, 30, 382.37, 0.07, 0, -3, 14.9993896484375},
        // Within 0.05 of the start value's price: the start value, unchanged by any halving.
        {"price met at the start", "C", 24000, 24200, 30, 382.40, 0.07, 0, 15, 15},
        {"index put", "P", 24000, 24200, 30, 443.54, 0.07, 0, 30, 15},
        {"index put from below", "P", 24000, 24200, 30, 600, 0.07, 0, 12.5, 20.703125},
        {"stock call, small letter", "c", 1512.35, 1500, 12, 38.9, 0.065, 0, 0, 28.02734375},
        // The price tolerance is 0.05 whatever the price unit: a currency option rarely moves.
        {"currency call", "CE", 83.2525, 83.5, 20, 0.2404, 0, 0, 4.5, 4.5},
        // Doubling 50 -> 100 -> 200 -> 400 before the halving.
        {"one day, high volatility", "C", 100, 100, 1, 5, 0, 0, 50, 237.5},
    };
    ScriptedUi ui;
    for (const auto &c : rows) {
        SCOPED_TRACE(describe(c));
        // iv carries the start value in and the result back out.
        double iv = c.start;
        const double result = kav::ImpliedVolatility(QString::fromLatin1(c.type), c.S, c.K, c.days, c.marketPrice,
                                                     c.r, c.q, 0.0005, iv, &ui, nullptr);
        // Halving yields exact binary fractions such as 14.9993896484375, so both the return value
        // and iv are compared exactly.
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(iv, c.expected);
    }
    EXPECT_TRUE(ui.shown.isEmpty());
}

TEST(ImpliedVolatility, InputsNoVolatilityExplainsGiveZeroAndKeepTheStartValue)
{
    struct Row {
        const char *what;
        const char *type;
        double S, K, days, marketPrice, r, q, accuracy;
    };
    const Row rows[] = {
        {"accuracy 0", "C", 24000, 24200, 30, 380, 0.07, 0, 0},
        {"no underlying", "C", 0, 24200, 30, 380, 0.07, 0, 0.0005},
        {"no strike", "C", 24000, 0, 30, 380, 0.07, 0, 0.0005},
        {"no price", "C", 24000, 24200, 30, 0, 0.07, 0, 0.0005},
        {"negative rate", "C", 24000, 24200, 30, 380, -0.01, 0, 0.0005},
        {"negative yield", "C", 24000, 24200, 30, 380, 0.07, -0.01, 0.0005},
        {"price above the underlying", "C", 240, 100, 30, 240.5, 0.07, 0, 0.0005},
        {"call at its intrinsic value", "C", 24000, 23000, 30, 1000, 0.07, 0, 0.0005},
        {"call below its intrinsic value", "CE", 24000, 23000, 30, 999.95, 0.07, 0, 0.0005},
        {"put at its intrinsic value", "p", 23000, 24000, 30, 1000, 0.07, 0, 0.0005},
        {"no days left", "C", 24000, 24200, 0, 380, 0.07, 0, 0.0005},
        {"negative days", "C", 24000, 24200, -1, 380, 0.07, 0, 0.0005},
        // No volatility reaches these: a put above its discounted strike, a call above S e^-qT.
        {"put above its discounted strike", "P", 100, 100, 365, 95, 0.10, 0, 0.0005},
        {"call above the discounted underlying", "C", 1000, 1000, 365, 950, 0, 0.10, 0.0005},
        {"put above its discounted strike, hours left", "P", 100, 100, 0.1, 99.95, 5, 0, 0.0005},
    };
    TempRoot t;
    auto &ctx = t.open();
    for (const auto &c : rows) {
        SCOPED_TRACE(std::string(c.what) + " type " + c.type + " S " + std::to_string(c.S) + " K "
                     + std::to_string(c.K) + " days " + std::to_string(c.days) + " market "
                     + std::to_string(c.marketPrice) + " r " + std::to_string(c.r) + " q " + std::to_string(c.q)
                     + " accuracy " + std::to_string(c.accuracy));
        // iv starts at 21.5 so the check below can show that a refused search leaves it untouched.
        double iv = 21.5;
        EXPECT_EQ(kav::ImpliedVolatility(QString::fromLatin1(c.type), c.S, c.K, c.days, c.marketPrice, c.r, c.q,
                                         c.accuracy, iv, &ctx.ui, &ctx.log),
                  0);
        EXPECT_EQ(iv, 21.5);
    }
    EXPECT_TRUE(t.ui().shown.isEmpty());
    // None of these refusals writes to the log.
    EXPECT_EQ(logText(ctx), "");
}

TEST(ImpliedVolatility, UnreachablePriceStopsWhateverTheStartValue)
{
    // The put's price of 95 lies above its discounted strike, 100·e^(−0.1) ≈ 90.48, so no
    // volatility reaches it. Zero, tiny, huge and infinite start values must all still end the
    // search.
    for (double start : {0.0, 1e-6, 1e6, 1e300, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE("start " + std::to_string(start));
        double iv = start;
        // Null ui and log pointers are accepted here.
        EXPECT_EQ(kav::ImpliedVolatility(u"P", 100, 100, 365, 95, 0.10, 0, 0.0005, iv, nullptr, nullptr), 0);
        EXPECT_EQ(iv, start);
    }
}

TEST(ImpliedVolatility, AnotherOptionTypeSkipsTheIntrinsicChecksAndSaysNotValidOnce)
{
    ScriptedUi ui;
    double iv = 20;
    // Below a call's intrinsic value, but the letter is neither C nor P.
    EXPECT_EQ(kav::ImpliedVolatility(u"X", 24000, 23000, 30, 900, 0.07, 0, 0.0005, iv, &ui, nullptr), 0);
    EXPECT_EQ(iv, 20);
    // The unknown type gives one "Not valid." and keeps iv.
    EXPECT_EQ(ui.texts(), QStringList{QStringLiteral("Not valid.")});

    // The input checks come first: a price above the underlying is refused without a word.
    ScriptedUi quiet;
    EXPECT_EQ(kav::ImpliedVolatility(u"X", 100, 90, 30, 101, 0.07, 0, 0.0005, iv, &quiet, nullptr), 0);
    EXPECT_TRUE(quiet.shown.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Small numeric routines

TEST(MRound, StepsAndTies)
{
    struct Row {
        double value, step, expected;
    };
    // Ties go to the even neighbour: 0.125 to 2 places gives 0.12, but 0.375 gives 0.38. A step of
    // 0 rounds to a whole number. Whole steps of 1, 2, 4 and 8 act as decimal places. Steps of 9,
    // 10, 2.5 and 0.05 round to a multiple: 101.275 / 0.05 = 2025.5 goes to 2026, giving 101.3,
    // while 101.225 gives 2024.5, which goes to 2024, giving 101.2.
    const Row rows[] = {
        {0.125, 2, 0.12},     {0.375, 2, 0.38},   {2.5, 0, 2},          {3.5, 0, 4},
        {1234, 10, 1230},     {1245, 10, 1240},   {1255, 10, 1260},     {-0.125, 2, -0.12},
        {101.275, 0.05, 101.3}, {101.225, 0.05, 101.2}, {101.26, 0.05, 101.25}, {1.234567891, 8, 1.23456789},
        {20, 9, 18},          {382.37496, 2, 382.37}, {0.00005, 4, 0},    {0.00015, 4, 0.0002},
        {7, 2.5, 7.5},        {0.4, 1, 0.4},
    };
    for (const auto &c : rows)
        EXPECT_DOUBLE_EQ(kav::MRound(c.value, c.step), c.expected) << "value " << c.value << " step " << c.step;
}

TEST(MaxOfMinOf, PickTheFirstOnATie)
{
    // On a tie each returns its first argument, as signed zeros show: MaxOf(0.0, −0.0) is +0 and
    // MinOf(−0.0, 0.0) is −0.
    EXPECT_EQ(kav::MaxOf(3, 2), 3);
    EXPECT_EQ(kav::MaxOf(2, 3), 3);
    EXPECT_EQ(kav::MinOf(3, 2), 2);
    EXPECT_EQ(kav::MinOf(-2, 3), -2);
    EXPECT_FALSE(std::signbit(kav::MaxOf(0.0, -0.0)));
    EXPECT_TRUE(std::signbit(kav::MinOf(-0.0, 0.0)));
}

TEST(EstimateMiddleStrike, BandsAndTies)
{
    struct Row {
        double notional, lotSize, expected;
    };
    // The notional is divided by the lot size and rounded to a step that depends on the band, ties
    // to even: 1025 gives 1000 and 1075 gives 1100. A lot size of 0 or below gives 0.
    const Row rows[] = {
        {500000, 50, 10000},   {500000, 1000, 500}, {500000, 12500, 40},
        // 500000 / 8000 = 62.5 -> 62 (even), then to a step of 5: 60.
        {500000, 8000, 60},
        // Ties of the step rounding go to the even multiple.
        {245, 1, 240},         {235, 1, 240},       {290, 1, 280},        {270, 1, 280},
        {1025, 1, 1000},       {1075, 1, 1100},     {2050, 1, 2000},      {2150, 1, 2200},
        // Band edges.
        {50, 1, 50},           {51, 1, 50},         {100, 1, 100},        {101, 1, 100},
        {250, 1, 250},         {1000, 1, 1000},     {2000, 1, 2000},      {2001, 1, 2000},
        {3, 1, 2.5},           {500000, 0, 0},      {500000, -25, 0},
    };
    for (const auto &c : rows)
        EXPECT_DOUBLE_EQ(kav::EstimateMiddleStrike(c.notional, c.lotSize), c.expected)
            << "notional " << c.notional << " lot size " << c.lotSize;
}

} // namespace
