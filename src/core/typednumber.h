#pragma once

#include <QString>

#include <optional>

namespace kav {

// The number of a text typed into a box that checks its own range: as numberOf, but a decimal
// too large for a double ("1e400") reads as the infinity of its sign, so that the box refuses it
// as too large rather than as no number, and one too small for a double as 0.
std::optional<double> typedNumberOf(const QString &text);

// The range of numbers a box or cell takes, and the word it refuses another with:
// "Days: enter a number from 0 to 36500".
struct NumberRange {
    double low, high;
    bool whole = false;
    bool holds(double v) const { return v >= low && v <= high; } // never a NaN
    QString refusal(const QString &box) const;
};

} // namespace kav
