#include "core/rounding.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kav {

namespace {

// A value within a few units in the last place of a half counts as the half: the decimal text
// "1.00005" has no exact double, and the product with the scale lands just beside .5.
constexpr double kHalfUlps = 8.0;

double roundScaled(double scaled)
{
    const double floorValue = std::floor(scaled);
    const double fraction = scaled - floorValue;
    const double magnitude = std::fabs(scaled);
    const double ulp = std::nextafter(magnitude, HUGE_VAL) - magnitude;
    const double tolerance = kHalfUlps * ulp;
    if (std::fabs(fraction - 0.5) <= tolerance) {
        // A tie: go to the even neighbour.
        return std::fmod(floorValue, 2.0) == 0.0 ? floorValue : floorValue + 1.0;
    }
    return fraction < 0.5 ? floorValue : floorValue + 1.0;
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
    const double scale = std::pow(10.0, decimals);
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

bool fitsCurrency(double value)
{
    return std::isfinite(value) && std::fabs(value) <= kCurrencyMax;
}

} // namespace kav
