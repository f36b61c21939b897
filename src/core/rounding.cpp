#include "core/rounding.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

namespace kav {

namespace {

// A value within a few units in the last place of a half counts as the half: the decimal text
// "1.00005" has no exact double, and the product with the scale lands just beside .5.
constexpr double kHalfUlps = 8.0;
// Never further from the half than this part of a unit, though: from 2^44 on eight units in the
// last place grow past it, and from 2^46 on they took other fractions for a half (70000000000001.4
// became 70000000000002, from 2^48 on every fraction went to the even neighbour).
constexpr double kMaxHalfDistance = 1.0 / 32;

// std::nextafter(x, +inf) for a finite x >= 0, without the library call: the next bit pattern.
double nextUp(double x)
{
    return std::bit_cast<double>(std::bit_cast<uint64_t>(x) + 1);
}

// 10^n for the decimals a rounding takes; each is exact, as std::pow gives it.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// std::floor for a finite x, but for the sign of a zero result (which every caller drops): no
// library call. From 2^52 on every double is a whole number.
double floorOf(double x)
{
    if (!(std::fabs(x) < 0x1p52))
        return x;
    const double whole = double(int64_t(x)); // toward zero
    return whole - double(whole > x);        // no branch: the sign of x is anyone's guess
}

double roundScaled(double scaled)
{
    const double floorValue = floorOf(scaled);
    const double fraction = scaled - floorValue;
    // A whole number is its own rounding.
    if (fraction == 0)
        return floorValue;
    const double magnitude = std::fabs(scaled);
    const double ulp = nextUp(magnitude) - magnitude;
    const double tolerance = std::min(kHalfUlps * ulp, kMaxHalfDistance);
    if (std::fabs(fraction - 0.5) <= tolerance) {
        // A tie: go to the even neighbour.
        return std::fmod(floorValue, 2.0) == 0.0 ? floorValue : floorValue + 1.0;
    }
    return floorValue + double(fraction >= 0.5); // no branch: which half is anyone's guess
}

} // namespace

double roundHalfEven(double value)
{
    if (!std::isfinite(value))
        return value;
    return roundScaled(value) + 0.0; // + 0.0 turns -0 into 0
}

double roundHalfEven(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    if (decimals <= 0)
        return roundHalfEven(value);
    const double scale = decimals < int(std::size(kPowersOfTen)) ? kPowersOfTen[decimals] : std::pow(10.0, decimals);
    const double scaled = value * scale;
    if (std::fabs(scaled) >= 9.0e15) // beyond the digits a double carries
        return value;
    return roundScaled(scaled) / scale + 0.0;
}

template <typename T>
static std::optional<T> toWhole(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double r = roundHalfEven(value);
    if (r < static_cast<double>(std::numeric_limits<T>::min())
        || r > static_cast<double>(std::numeric_limits<T>::max()))
        return std::nullopt;
    return static_cast<T>(r);
}

std::optional<int16_t> toInt16(double value) { return toWhole<int16_t>(value); }
std::optional<int32_t> toInt32(double value) { return toWhole<int32_t>(value); }
std::optional<int64_t> toInt64(double value)
{
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
        return std::nullopt;
    return static_cast<int64_t>(roundHalfEven(value));
}

std::optional<int64_t> wholeNumberOfText(std::string_view text, Halves halves)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;

    const bool negative = text.front() == '-';
    std::string_view body = text;
    if (text.front() == '-' || text.front() == '+')
        body.remove_prefix(1);
    const size_t dot = body.find('.');
    const std::string_view whole = body.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : body.substr(dot + 1);
    auto digitsOnly = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };

    if (digitsOnly(whole) && digitsOnly(fraction) && !(whole.empty() && fraction.empty())) {
        // Magnitude first, so that the most negative number is refused like the most positive.
        uint64_t magnitude = 0;
        if (!whole.empty()) {
            const auto res = std::from_chars(whole.data(), whole.data() + whole.size(), magnitude);
            if (res.ec != std::errc())
                return std::nullopt;
        }
        // The fraction against one half, digit by digit: above rounds up, exactly a half as asked.
        if (!fraction.empty()) {
            const bool aboveFive = fraction.front() > '5';
            const bool five = fraction.front() == '5';
            const bool restZero = std::all_of(fraction.begin() + 1, fraction.end(), [](char c) { return c == '0'; });
            const bool halfUp = halves == Halves::AwayFromZero || magnitude % 2 == 1;
            if (aboveFive || (five && (!restZero || halfUp))) {
                if (magnitude == std::numeric_limits<uint64_t>::max())
                    return std::nullopt;
                ++magnitude;
            }
        }
        const uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max());
        if (magnitude > limit + (negative ? 1 : 0))
            return std::nullopt;
        if (negative)
            return magnitude == limit + 1 ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
        return int64_t(magnitude);
    }

    double value = 0;
    const char *first = text.data() + (text.front() == '+' ? 1 : 0);
    const auto res = std::from_chars(first, text.data() + text.size(), value);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size())
        return std::nullopt;
    return toInt64(halves == Halves::AwayFromZero ? std::round(value) : value);
}

bool fitsCurrency(double value)
{
    return std::isfinite(value) && std::fabs(value) <= kCurrencyMax;
}

} // namespace kav
