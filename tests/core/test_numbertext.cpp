#include "core/numbertext.h"
#include "core/typednumber.h"

#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <optional>
#include <random>

using kav::numberOf;

TEST(NumberText, NumberOfReadsTrimmedDecimalsOnly)
{
    struct Case {
        const char *text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"12.345678", 12.345678}, {"+1.5", 1.5},        {"-0.25", -0.25}, {" 42 ", 42.0},
        {"1e+3", 1000.0},         {"2.5E-2", 0.025},   {"1.", 1.0},      {"0", 0.0},
        {"", std::nullopt},       {"abc", std::nullopt}, {"1,000", std::nullopt}, {"1e", std::nullopt},
        {"--1", std::nullopt},    {"1e999", std::nullopt}, {"Total : ", std::nullopt},
        // Longer than the quick road's buffer: read all the same.
        {"1.0000000000000000000000000000000000000000000000000000000000000000000001", 1.0},
    };
    for (const Case &c : cases) {
        const std::optional<double> v = numberOf(QString::fromLatin1(c.text));
        EXPECT_EQ(v.has_value(), c.value.has_value()) << c.text;
        if (v && c.value) {
            EXPECT_DOUBLE_EQ(*v, *c.value) << c.text;
        }
    }
}

// A typed number past a double's range is a number too large for the box, not text: the box
// names its range instead of silently putting its value back.
TEST(NumberText, TypedNumbersPastADoubleReadAsInfinite)
{
    struct Case {
        const char *text;
        std::optional<double> value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {{"1e400", inf},      {"-1e400", -inf}, {" +1E999 ", inf}, {"1e-400", 0.0},
                          {"99999999999", 99999999999.0}, {"12.5", 12.5}, {"abc", std::nullopt}, {"1e", std::nullopt},
                          {"", std::nullopt}};
    for (const Case &c : cases) {
        const std::optional<double> v = kav::typedNumberOf(QString::fromLatin1(c.text));
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
        if (v) {
            EXPECT_EQ(*v, *c.value) << c.text;
        }
    }
    const kav::NumberRange days{0, 36500};
    EXPECT_TRUE(days.holds(0));
    EXPECT_TRUE(days.holds(36500));
    EXPECT_FALSE(days.holds(inf));
    EXPECT_FALSE(days.holds(std::nan("")));
    EXPECT_EQ(days.refusal("Days"), "Days: enter a number from 0 to 36500");
    EXPECT_EQ((kav::NumberRange{1, 1440, true}.refusal("Steps")), "Steps: enter a whole number from 1 to 1440");
}

TEST(NumberText, FifteenSignificantDigitsWithHalvesRoundedUp)
{
    struct Case {
        double value;
        const char *text;
    };
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {12345, "12345"},
        {-7, "-7"},
        {999999999999999, "999999999999999"},
        {1e15, "1e+15"},
        {0.1, "0.1"},
        {1.0 / 3, "0.333333333333333"},
        {-2.0 / 3, "-0.666666666666667"},
        {24000.5, "24000.5"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        // Exact halves at the 15th digit go up, away from zero.
        {123456.0009765625, "123456.000976563"},
        {-123456.0009765625, "-123456.000976563"},
        {13525729830935.25, "13525729830935.3"},
        {-609684473945212.5, "-609684473945213"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kav::numberText(c.value), QLatin1String(c.text)) << c.text;
}

TEST(NumberText, MatchesQtsFifteenDigitFormAcrossMagnitudes)
{
    // Cells hold these texts and are read back: every digit must be the one Qt's form writes.
    std::mt19937_64 random(20261214);
    std::uniform_real_distribution<double> unit(0.5, 1.0);
    int checked = 0;
    for (int i = 0; i < 200000; ++i) {
        double v = std::ldexp(unit(random), int(random() % 80) - 30) * (random() % 2 ? 1 : -1);
        if (i % 3 == 1)
            v = std::round(v * 100) / 100; // prices and amounts to the paisa
        if (i % 3 == 2)
            v = double(int64_t(random() % 2000000000000000) - 1000000000000000) * std::ldexp(1.0, -int(random() % 40));
        ASSERT_EQ(kav::numberText(v), QString::number(v, 'g', 15)) << std::setprecision(17) << v;
        ++checked;
    }
    EXPECT_EQ(checked, 200000);
}

// The boxes take every sign and blank out of what is typed; that may drop a sign before or after
// the number, never one inside it, which would make another number of it.
TEST(NumberText, ACleaningThatWouldChangeTheNumberIsToldApart)
{
    struct Case {
        const char *text;
        bool keepMinus;
        bool changes;
    };
    const Case cases[] = {
        {"-12.345", false, false}, {"+ 24000-", false, false}, {" 1 000 ", false, false}, {"1e+5", false, false},
        {"--5", false, false},     {"abc", false, false},      {"1e-", false, false},     {"", false, false},
        {"1e-5", false, true},     {"-2.5E-3", false, true},   {"1-2", false, true},      {"1+2", false, true},
        {"1e-5", true, false},     {"-1", true, false},        {"1-2", true, false},      {"1+2", true, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kav::cleaningChangesNumber(QString::fromLatin1(c.text), c.keepMinus), c.changes)
            << c.text << " keepMinus " << c.keepMinus;
    EXPECT_EQ(kav::changedByCleaningRefusal("Market", " 1e-5 "),
              "Market: \"1e-5\" is not taken: the box drops the signs it is given, and that would change this "
              "number. Type it as a plain decimal.");
}
