#pragma once

#include <QString>

namespace kav {

// Whether a trade-history row's TradeNum belongs to a trade that pays charges. The bookings
// that pay none carry a code there: "0" (carry-forward, position file, a hand-typed trade
// without charges), a negative corporate-action code, or nothing at all. Any other number or
// text is the order or running number of a charged trade; BSE order numbers are text ("A17").
// The booking charges by this rule, and the expense figures recompute by it.
bool TradeNumCarriesCharge(const QString &tradeNum);

// The same rule inside SQL, registered on every connection: kv_charged(TradeNum) is 1 or 0.
inline constexpr const char *kChargedSqlFunction = "kv_charged";

} // namespace kav
