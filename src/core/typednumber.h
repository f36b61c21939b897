#pragma once

#include <QString>

#include <optional>

namespace kav {

// The number of a text typed into a box that checks its own range: as numberOf, but a decimal
// too large for a double ("1e400") reads as the infinity of its sign, so that the box refuses it
// as too large rather than as no number, and one too small for a double as 0.
std::optional<double> typedNumberOf(const QString &text);

// Whether cleaning a typed number the way the boxes and grid cells do (every blank and "+"
// taken out, and every "-" unless `keepMinus`) would change the number itself rather than only
// drop the signs before or after it: "1e-5" would read as 100000, "1-2" as 12. Such a text is
// refused, not read.
bool cleaningChangesNumber(const QString &text, bool keepMinus = false);

// The word a box refuses such a text with.
QString changedByCleaningRefusal(const QString &box, const QString &text);

// The range of numbers a box or cell takes, and the word it refuses another with:
// "Days: enter a number from 0 to 36500".
struct NumberRange {
    double low, high;
    bool whole = false;
    bool holds(double v) const { return v >= low && v <= high; } // never a NaN
    QString refusal(const QString &box) const;
};

} // namespace kav
