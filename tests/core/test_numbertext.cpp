#include "core/numbertext.h"

#include <QString>

#include <gtest/gtest.h>

#include <optional>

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
