#pragma once

#include <QStringView>

namespace kav {

class UserInterface;
class clsLog;

// The model code every caller passes: only its first three letters count, in any case.
inline constexpr QStringView kModelBAS = u"BAS";

// What AllGreeks hands back for one option, in this order. Price and Delta are the model's own
// figures; Theta, Gamma and Vega are differences of rounded values, as the sheet shows them.
struct OptionGreeks {
    double Price = 0; // option value, unrounded, in the underlying's price unit
    double Delta = 0; // 0..1 for a call, -1..0 for a put, unscaled
    double Theta = 0; // value change over one calendar day, rounded to the price precision
    double Gamma = 0; // change of Delta x 100 for one gamma bump up, to 4 decimals
    double Vega = 0;  // value change for one volatility point more, rounded to the price precision
    double Rho = 0;   // value change for one rate point (analytic rho / 100), unrounded
};

// Standard normal distribution, by the system's own five-term polynomial (its constants are
// part of the figures the sheets store, so this is deliberately not std::erf).
double CumNormDist(double x);
// Standard normal density exp(-x^2/2) / sqrt(2 pi), with the system's pi.
double NormDensity(double x);

// Black-Scholes-Merton value of a European option on an underlying with a continuous yield.
// Units: underlying and strike in one price unit; years = days to expiry / 365; rate, yield and
// volatility as annual fractions (IntRate / 100, IV / 100). Option type by its first letter, "C"
// or "P" in any case. With allowBelowIntrinsic false a value below the intrinsic value is raised
// to it. When the underlying, volatility or time is not above 0 the option is worth its
// (discounted) exercise value. A model other than "BAS" or another option type shows "Not
// valid." through ui and gives 0; an arithmetic fault is logged with "ALL_GREEKSPrice" and gives
// 0. ui and log may be null (nobody is told).
double OptionPrice(QStringView model, QStringView optionType, double underlying, double strike,
                   double years, double rate, double yield, double volatility, bool allowBelowIntrinsic,
                   UserInterface *ui, const clsLog *log);

// Delta of the same option, unscaled (0..1 call, -1..0 put). Units, checks and messages as
// OptionPrice; an arithmetic fault is logged with "ALL_GREEKSdelta" and gives 0.
double OptionDelta(QStringView model, QStringView optionType, double underlying, double strike,
                   double years, double rate, double yield, double volatility, UserInterface *ui,
                   const clsLog *log);

// Price and all Greeks of one option at once (see OptionGreeks for each figure's unit). Units of
// the inputs as OptionPrice; gammaBump is the underlying move for Gamma (1, or 0.01 for currency
// and interest-rate symbols); precisionPrice is the "[PrecisionPrice]" step for MRound. Returns
// false, showing "Not valid.", for a model other than "BAS"; false without a message for another
// option type; false after logging "ALL_GREEKS" for an arithmetic fault, with only the outputs
// set before it changed. Otherwise fills out and returns true.
bool AllGreeks(QStringView model, QStringView optionType, double underlying, double strike, double years,
               double rate, double yield, double volatility, OptionGreeks &out, double gammaBump,
               bool allowBelowIntrinsic, double precisionPrice, UserInterface *ui, const clsLog *log);

// The volatility, in percent, at which the model value of the option (never below intrinsic)
// meets marketPrice within 0.05, found by doubling then halving a bracket until it is 0.01
// points wide. Units: underlying, strike and marketPrice in one price unit; days to expiry in
// days; rate and yield as annual fractions; ivPercent is the start value in percent on entry (50
// when not above 0) and the result on exit. accuracy only has to be above 0. Returns 0 and leaves
// ivPercent as it was for inputs no volatility can explain: non-positive prices, negative rates,
// a price above the underlying or at or below the intrinsic value, no days left, or a price above
// anything the model reaches (a put above its discounted strike). Another option type shows
// "Not valid." once and gives 0.
double ImpliedVolatility(QStringView optionType, double underlying, double strike, double days,
                         double marketPrice, double rate, double yield, double accuracy, double &ivPercent,
                         UserInterface *ui, const clsLog *log);

// Rounds value to a step, halves to even. A whole step from 0 to 8 counts decimals (2 -> 0.01);
// any other step (0.05, 10) is the unit itself.
double MRound(double value, double step);

double MaxOf(double a, double b); // a when a >= b, else b
double MinOf(double a, double b); // a when a <= b, else b

// Default middle strike for a new sheet: notional / lot size, rounded to a step that grows with
// it (2.5 up to 50 ... 100 above 2000). A lot size not above 0 gives 0 (no estimate).
double EstimateMiddleStrike(double notional, double lotSize);

} // namespace kav
