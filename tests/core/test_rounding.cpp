#include "core/rounding.h"

#include <cstdint>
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
}

} // namespace
