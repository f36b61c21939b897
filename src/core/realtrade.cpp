/*
 * Blank is a booking; text that is not a number, or any number above zero, is a real trade.
 */
#include "core/realtrade.h"

#include "core/numbertext.h"

namespace kav {

bool TradeNumIsRealTrade(const QString &tradeNum)
{
    if (tradeNum.trimmed().isEmpty())
        return false;
    const std::optional<double> code = numberOf(tradeNum);
    return !code || *code > 0;
}

} // namespace kav
