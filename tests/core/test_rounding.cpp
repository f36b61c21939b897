#include "core/rounding.h"

#include <cstdint>
#include <iomanip>
#include <optional>

#include <gtest/gtest.h>

namespace {

struct RoundCase {
    double value;
    int decimals;
    double expected;
};

TEST(Rounding, HalvesGoToTheEvenNeighbour)
{
    const RoundCase cases[] = {
        {2.5, 0, 2},        {3.5, 0, 4},        {-2.5, 0, -2},     {-3.5, 0, -4},
        {0.5, 0, 0},        {1.5, 0, 2},        {2.4999, 0, 2},    {2.5001, 0, 3},
        {1.23456, 4, 1.2346}, {1.00005, 4, 1.0000}, {1.00015, 4, 1.0002}, {0.125, 2, 0.12},
        {0.135, 2, 0.14},   {-0.125, 2, -0.12}, {123456.78915, 4, 123456.7892},
        // Large whole numbers are no ties.
        {2147483647.0, 0, 2147483647.0}, {1000000000000.3, 0, 1000000000000.0}, {987654321.25, 1, 987654321.2},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(kav::roundHalfEven(c.value, c.decimals), c.expected)
            << "value " << c.value << " decimals " << c.decimals;
    }
}

TEST(Rounding, WholeConversionsRefuseValuesOutsideTheType)
{
    EXPECT_EQ(kav::toInt16(32767.4).value(), 32767);
    EXPECT_FALSE(kav::toInt16(32767.5).has_value()); // rounds to 32768
    EXPECT_EQ(kav::toInt16(-32768).value(), -32768);
    EXPECT_EQ(kav::toInt32(2147483647.0).value(), 2147483647);
    EXPECT_FALSE(kav::toInt32(2147483648.0).has_value());
    EXPECT_EQ(kav::toInt32(-6.5).value(), -6);
    EXPECT_EQ(kav::toInt64(9007199254740993.0).value(), 9007199254740992LL);
}

TEST(Rounding, WholeNumbersOfSixteenDigitsAreTheirOwnRounding)
{
    // Order numbers of 15 and 16 digits: from 2^48 on every whole number passed for a half and went
    // to its even neighbour.
    const int64_t cases[] = {999999999999999LL, 1100000012345679LL, 4503599627370497LL, 281474976710657LL,
                             9007199254740991LL, -1100000012345679LL, 9007199254740992LL};
    for (const int64_t n : cases) {
        EXPECT_EQ(kav::toInt64(double(n)), n) << n;
        EXPECT_EQ(kav::roundHalfEven(double(n)), double(n)) << n;
    }
    // Beyond 2^53 every double is whole and stays as it is.
    EXPECT_EQ(kav::toInt64(0x1p60).value(), int64_t(1) << 60);
    // Halves next to them still go to the even neighbour.
    EXPECT_EQ(kav::toInt64(281474976710656.5).value(), 281474976710656LL);
    EXPECT_EQ(kav::toInt64(281474976710657.5).value(), 281474976710658LL);
}

TEST(Rounding, AFractionFarFromAHalfIsNoHalfHoweverLargeTheNumber)
{
    // The window that takes a value beside a half for the half grew with the number: from 2^46 on
    // it took in fractions plainly off the half, from 2^48 on every fraction, which went to the
    // even neighbour. A half itself and one within the noise of a decimal text still are halves.
    const RoundCase cases[] = {
        {80000000000001.4, 0, 80000000000001},      {80000000000001.6, 0, 80000000000002},
        {999999999999999.4, 0, 999999999999999},    {1100000012345677.1, 0, 1100000012345677},
        {1100000012345677.9, 0, 1100000012345678},  {-1100000012345677.1, 0, -1100000012345677},
        {7036874417.76654, 4, 7036874417.7665},     {703687441776.6649, 2, 703687441776.66},
        {1100000012345677.5, 0, 1100000012345678},  {1100000012345678.5, 0, 1100000012345678},
        {703687441776.645, 2, 703687441776.64},     {703687441776.655, 2, 703687441776.66},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(kav::roundHalfEven(c.value, c.decimals), c.expected)
            << std::setprecision(17) << "value " << c.value << " decimals " << c.decimals;
    }
    EXPECT_EQ(kav::toInt64(1100000012345677.1).value(), 1100000012345677LL);
}

TEST(Rounding, WholeNumberTextKeepsEveryDigit)
{
    struct Case {
        const char *text;
        std::optional<int64_t> expected;
    };
    const Case cases[] = {
        // Seventeen and more digits: a double would make the first two equal.
        {"12345678901234567", 12345678901234567LL},
        {"12345678901234568", 12345678901234568LL},
        {" 9223372036854775807 ", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-1", -1},
        {"+42", 42},
        // Fractions round half to even, decided on the digits.
        {"122.5", 122},
        {"123.5", 124},
        {"122.50000000000000001", 123},
        {"12345678901234567.4", 12345678901234567LL},
        {"12345678901234567.5", 12345678901234568LL},
        {".5", 0},
        {"7.", 7},
        // Other number forms as the double reads them.
        {"1.5E+3", 1500},
        {"", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"12a", std::nullopt},
        {"1e400", std::nullopt},
        {"nan", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kav::wholeNumberOfText(c.text), c.expected) << c.text;

    // As a display format without decimals shows it, a half goes away from zero.
    const Case away[] = {
        {"122.5", 123}, {"123.5", 124}, {"-122.5", -123}, {"122.49", 122}, {"1.225E+2", 123}, {"-1.225E+2", -123},
    };
    for (const auto &c : away)
        EXPECT_EQ(kav::wholeNumberOfText(c.text, kav::Halves::AwayFromZero), c.expected) << c.text;
}

} // namespace
