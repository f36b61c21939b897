#pragma once

#include "core/typednumber.h"

namespace kav {

// What a sheet's typed days, reduction, volatility and rate may be besides numbers. The days and
// the reduction keep the valuation date (expiry less the days) a date of our age; a volatility is
// a yearly percentage; a rate fits the 16-bit whole number the sheet window holds it in.
inline const NumberRange kSheetDaysRange{0, 36500};
inline const NumberRange kSheetReduceRange{-36500, 36500};
inline const NumberRange kSheetVolatilityRange{0, 10000};
inline const NumberRange kSheetRateRange{-32768, 32767};

} // namespace kav
