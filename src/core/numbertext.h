#pragma once

#include <QString>

#include <optional>

class QVariant;

namespace kav {

// A figure as plain decimal text, the way grids and boxes take a number: up to 15 significant
// digits, no thousands separator, "0" for zero (never "-0").
QString numberText(double value);

// A stored value as a grid shows it: a floating-point value as numberText (200000, never
// "2e+05"), any other value as its text, null as empty.
QString storedValueText(const QVariant &value);

// The number a text holds when it is a trimmed decimal with optional sign, point and exponent;
// nothing otherwise.
std::optional<double> numberOf(const QString &text);

// Shows a number in a display format of the old grids and boxes: "#0.00", "#0.0000", "##0",
// "#0" and the like. Zeros after the point are decimals always shown, "#" after the point are
// decimals shown when not zero; zeros before the point are the least number of whole digits.
// Rounding takes halves to the even neighbour; a rounded zero shows no sign. An empty format
// gives numberText.
QString formatNumber(double value, const QString &format);

// The same for a text: a text that is not a number comes back unchanged.
QString formatNumberText(const QString &text, const QString &format);

} // namespace kav
