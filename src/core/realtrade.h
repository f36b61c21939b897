#pragma once

#include <QString>

namespace kav {

// Whether a trade-history row's TradeNum belongs to a real trade, one made in the market or typed
// with its own number, as against a booking the system made. Those bookings carry a code there:
// "0" (carry-forward, square-off, position file, a hand-typed trade without charges), a negative
// corporate-action code, or nothing at all. Any other number or text is the order or running
// number of a real trade; BSE order numbers are text ("A17").
// Real trades are the ones that pay charges, that a square-off's average rate is taken over, and
// that can be loaded twice.
bool TradeNumIsRealTrade(const QString &tradeNum);

// The same rule inside SQL, registered on every connection: kv_real_trade(TradeNum) is 1 or 0.
inline constexpr const char *kRealTradeSqlFunction = "kv_real_trade";

} // namespace kav
