#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace kav {

class AppContext;
class Database;

// What the manual trade window reads before it books: the running number of hand-typed trades,
// the exchanges a sheet's trades came from, the lot multiplier of a typed quantity and the
// position of a strike row. The booking itself is the booking engine's.

// One more than the largest TradeNum (as a whole number) of the history rows with TradeNo 0, in
// the working and the saved history; 1 when there is none.
bool ManualTradeNumber(Database &db, int64_t *number, QString *error = nullptr);

// The distinct Exchange values of the sheet's working history rows, in first-seen order.
bool SheetTradeExchanges(Database &db, const QString &sheet, QStringList *exchanges, QString *error = nullptr);

// Units per typed quantity: 1000 for a currency sheet, 2000 for an interest-rate sheet; for a
// commodity sheet with [QtyAsLot_MCX] = 1 its symbol's LotSize when above 0; else 1.
int ManualLotMultiplier(AppContext &ctx, const QString &sheet);

// The quantity divisor of a currency (1000) or interest-rate (2000) sheet; 0 for any other.
int ManualQuantityDivisor(const QString &sheet);

// A typed quantity shown in lots: q / divisor rounded when |q| is above the divisor.
double QuantityInLots(double q, double divisor);

// Units and Price of one working strike row; nothing when the row is missing.
struct StrikePosition {
    double units = 0;
    double price = 0;
};
std::optional<StrikePosition> ReadStrikePosition(Database &db, const QString &sheet, double strike,
                                                 const QString &kind, QString *error = nullptr);

// A figure that needs no more than four decimals.
bool HasAtMostFourDecimals(double value);

} // namespace kav
