#pragma once

#include <QString>

#include <array>
#include <optional>

namespace kav {

class AppContext;
class UserInterface;
class clsLog;

// The rough sheet's columns, as its grid shows them.
enum RoughSheetCol {
    rsMarket = 0,
    rsStrike,
    rsOptType,
    rsDays,
    rsInt,
    rsDiv,
    rsIV,
    rsTraded,
    rsAtIV,
    rsThPrice,
    rsDiff,
    kRoughSheetCols
};

// One leg of the spread. Prices in the underlying's unit, days to expiry in days, "Int%",
// "Div%" and the volatilities in percent. A computed figure that cannot be had is empty.
struct RoughLeg {
    double Market = 0;
    double Strike = 0;
    QString OptType = QStringLiteral("C"); // "C", "CE", "P" or "PE"
    double Days = 0;
    double Int = 0;
    double Div = 0;
    std::optional<double> IV = 0; // empty: no volatility gives the traded price
    double Traded = 0;
    std::optional<double> AtIV = 0; // the other leg's IV
    std::optional<double> ThPrice = 0;
    std::optional<double> Diff = 0; // in rupees; above 0 the leg was dealt better than its theoretical price
};

// Leg 0 is the sold leg, leg 1 the bought one.
using RoughLegs = std::array<RoughLeg, 2>;

// The legs at load: market and days from the sheet window's boxes, strikes 6000 and 6100,
// calls, IVs 16 and 15, nothing traded.
RoughLegs DefaultRoughLegs(double market, double days);

// The shown sheet's first sold and first bought option trade (first by row): strike, kind and
// price. A leg without such a trade is left as it is. False with the reason when the trade log
// cannot be read.
bool TakeFirstOptionTrades(AppContext &ctx, const QString &sheet, RoughLegs &legs, QString *error = nullptr);

// An option kind as typed: upper-cased, and "C" when it is none of "CE", "C", "PE", "P".
QString RoughOptType(const QString &typed);

// What the recalculation needs of the settings.
struct RoughPricing {
    double precisionPrice = 2; // "[PrecisionPrice]" step for MRound
    bool allowBelowIntrinsic = false;
    UserInterface *ui = nullptr;
    const clsLog *log = nullptr;
};

// After an edit: traded prices to the price step, each leg's IV from its traded price (starting
// from its IV, 2 decimals), each leg priced at the other's IV (a leg whose pricing fails keeps its
// ThPrice) and its difference. Returns the IV spread, sold leg's IV less the bought leg's.
// A leg whose IV cannot be found (a price at or below its exercise value, no days left, ...) has
// none, and what rests on it stays empty: the other leg's @IV, and before expiry its ThPrice and
// Diff, and the spread.
std::optional<double> RecalcRoughSheet(RoughLegs &legs, const RoughPricing &pricing);

} // namespace kav
