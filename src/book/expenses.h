#pragma once

#include "book/charges.h"

#include <QString>

#include <optional>

namespace kav {

class AppContext;
class ChargesInForce;

// The charges of one day's real trades, by kind, in rupees (not rounded).
struct DayExpense {
    double BROK = 0;
    double ST = 0;
    double SD = 0;
    double TC = 0;
    double TOC = 0;
    double IPF = 0;
    double STT = 0;
    double TOT = 0;
};

// One group's rates of `s` added into `e`: every charge but STT on `amount` (rupees of
// turnover), STT too when `sale`, and the carry-forward charge with its service tax on `delivery`.
void AddGroupCharges(DayExpense &e, const ChargeSchedule &s, TradeGroup g, double amount, double delivery, bool sale);

// What one sheet's real trades of one date cost under the charges in force: the exchange trades
// and the manual trades booked with charges (TradeNo >= 0, TradeNum above 0), grouped into
// purchases and sales per exchange, kind and strike at their average price; delivery units add
// the carry-forward rate. mode is "SHEET" (the one sheet named); date is "dd/MM/yyyy"; exchange
// "", "ALL" or "(ALL)" takes every exchange, any other text only trades of that exchange. Gives
// 0 for a sheet missing from the working list; nullopt with the reason when a query fails.
std::optional<double> CalcSheetExpense(AppContext &ctx, const ChargesInForce &charges, const QString &sheet,
                                       const QString &mode, const QString &date, const QString &exchange,
                                       QString *error = nullptr, DayExpense *detail = nullptr);

} // namespace kav
