#include "core/rounding.h"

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

} // namespace
