#pragma once

#include <QString>

#include <functional>

namespace kav {

class AppContext;

// Marks the carried units of the trade history: for every sheet of TempSheetList, every day group
// (date, F_O, strike) in [fromSort, toSort] of the chosen trade kind ("ALL", "TRADE", anything
// else the hand-entered trades) and instruments (empty, or codes among EQ, FUT, OPT, CE, PE) gets
// its net units handed to that day's latest real trades of the net's side (highest TradeNo first)
// in Units_CF; every other trade of the group gets 0. The symbol and sheet choices do not narrow
// the marking. `progress` hears "Sheet : [i / n] Trade : [g / G] [t / T] [c]" after every trade.
// Gives false with the reason when the history cannot be read or written (nothing is changed).
bool MarkCarryFwUnits(AppContext &ctx, const QString &symbol, const QString &sheet, const QString &tradeKind,
                      const QString &fromSort, const QString &toSort, const QString &instruments,
                      const std::function<void(const QString &)> &progress = {}, QString *error = nullptr);

} // namespace kav
