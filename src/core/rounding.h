#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kav {

// Every conversion to a whole number and every rounding to decimals takes halves to the even
// neighbour (2.5 -> 2, 3.5 -> 4). A half is recognised within the noise of a binary double, so
// 1.00005 rounds to four decimals as the decimal text says.
double roundHalfEven(double value);
double roundHalfEven(double value, int decimals);

// Whole-number conversions that refuse values outside the type, as the old runtime's CInt/CLng did.
std::optional<int16_t> toInt16(double value);
std::optional<int32_t> toInt32(double value);
std::optional<int64_t> toInt64(double value);

// How a whole-number conversion takes an exact half: to the even neighbour, as the conversions
// above do, or away from zero, as a display format without decimals ("#0") shows it.
enum class Halves { ToEven, AwayFromZero };

// A whole number written as text ("12345678901234567", "-1", "124.50"), read without passing
// through a double so that numbers of 16 digits and more keep every digit; a fraction rounds to
// the nearest, an exact half as `halves` says. Other number forms ("1.2E+3") go through a double
// as before. Empty, malformed or out-of-range text gives nothing.
std::optional<int64_t> wholeNumberOfText(std::string_view text, Halves halves = Halves::ToEven);

// The largest amount a currency column holds (the old fixed-point type's range).
inline constexpr double kCurrencyMax = 922337203685477.0;
// A finite amount that a currency column can hold.
bool fitsCurrency(double value);

} // namespace kav
