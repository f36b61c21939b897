#include "book/pricing.h"

#include "core/log.h"
#include "core/rounding.h"
#include "core/userinterface.h"

#include <cmath>

namespace kav {

namespace {

// The system's constants: stored prices and Greeks were computed with these exact digits.
constexpr double kP = 0.2316419;
constexpr double kB1 = 0.31938153;
constexpr double kB2 = -0.356563782;
constexpr double kB3 = 1.78147793799999;
constexpr double kB4 = -1.82125597800001;
constexpr double kB5 = 1.33027442983335;
constexpr double kPi = 3.1415926535898;
const double kSqrtTwoPi = std::sqrt(2 * kPi);

// The implied-volatility search stops within this much of the market price, or when the
// bracket is this many volatility points wide.
constexpr double kPriceTolerance = 0.05;
constexpr double kBracketWidth = 0.01;
// At sigma * sqrt(T) = 100, d1 and d2 lie a hundred deviations apart and, for any finite
// S / K, both are beyond where N() still moves in a double: the value has reached its limit
// (S e^-qT for a call, K e^-rT for a put), so doubling further cannot meet a higher price.
constexpr double kMaxSigmaRootT = 100;

enum class Kind { None, Call, Put };

Kind kindOf(QStringView optionType)
{
    if (optionType.isEmpty())
        return Kind::None;
    const char16_t c = optionType.front().toUpper().unicode();
    return c == u'C' ? Kind::Call : c == u'P' ? Kind::Put : Kind::None;
}

bool isModelBAS(QStringView model)
{
    if (model.size() < 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (model[i].toUpper() != kModelBAS[i])
            return false;
    }
    return true;
}

// Arithmetic faults, numbered as the log has always numbered them.
enum class Fault { None = 0, BadArgument = 5, Overflow = 6, DivisionByZero = 11 };

void showNotValid(UserInterface *ui)
{
    if (ui)
        ui->messageBox(QStringLiteral("Not valid."), MsgButtons::Ok);
}

void logFault(const clsLog *log, Fault fault, const char *tag)
{
    if (!log)
        return;
    QString text;
    switch (fault) {
    case Fault::BadArgument: text = QStringLiteral("Invalid procedure call or argument"); break;
    case Fault::Overflow: text = QStringLiteral("Overflow"); break;
    case Fault::DivisionByZero: text = QStringLiteral("Division by zero"); break;
    case Fault::None: return;
    }
    log->LogError(ErrorInfo{static_cast<long>(fault), QStringLiteral("Kaviron"), text},
                  QString::fromLatin1(tag));
}

// The pieces of the regular case (S sigma T > 0).
struct Terms {
    double d1;
    double d2;
    double yieldDiscount; // e^(-qT)
    double rateDiscount;  // e^(-rT)
};

Fault regularTerms(double S, double K, double T, double r, double q, double sigma, Terms &t)
{
    if (K == 0)
        return Fault::DivisionByZero;
    const double ratio = S / K;
    if (!(ratio > 0) || T < 0) // log of a non-positive ratio, root of a negative time
        return Fault::BadArgument;
    const double lnRatio = std::log(ratio);
    const double spread = sigma * std::sqrt(T);
    t.d1 = (lnRatio + (r - q + sigma * sigma / 2) * T) / spread;
    t.d2 = (lnRatio + (r - q - sigma * sigma / 2) * T) / spread;
    t.yieldDiscount = std::exp(-q * T);
    t.rateDiscount = std::exp(-r * T);
    if (!std::isfinite(ratio) || !std::isfinite(t.d1) || !std::isfinite(t.d2)
        || !std::isfinite(t.yieldDiscount) || !std::isfinite(t.rateDiscount))
        return Fault::Overflow;
    return Fault::None;
}

double europeanValue(Kind kind, double S, double K, const Terms &t, bool allowBelowIntrinsic)
{
    if (kind == Kind::Call) {
        const double v = S * t.yieldDiscount * CumNormDist(t.d1) - K * t.rateDiscount * CumNormDist(t.d2);
        return allowBelowIntrinsic ? v : MaxOf(S - K, v);
    }
    const double v = K * t.rateDiscount * CumNormDist(-t.d2) - S * t.yieldDiscount * CumNormDist(-t.d1);
    return allowBelowIntrinsic ? v : MaxOf(K - S, v);
}

// 1 in the money, 0 out of it, 0.5 at the money.
double moneyness(Kind kind, double S, double K)
{
    if (S == K)
        return 0.5;
    const bool inTheMoney = kind == Kind::Call ? S > K : S < K;
    return inTheMoney ? 1 : 0;
}

double sign(Kind kind) { return kind == Kind::Call ? 1 : -1; }

// Delta where there is nothing left to value: 1, 0.5 or 0, negative for a put (never -0).
double exerciseDelta(Kind kind, double S, double K) { return sign(kind) * moneyness(kind, S, K) + 0.0; }

// OptionPrice once the model and type are known good; traps its own faults.
double priceOf(Kind kind, double S, double K, double T, double r, double q, double sigma,
               bool allowBelowIntrinsic, const clsLog *log)
{
    double v;
    if (S * sigma * T > 0) {
        Terms t;
        const Fault f = regularTerms(S, K, T, r, q, sigma, t);
        if (f != Fault::None) {
            logFault(log, f, "ALL_GREEKSPrice");
            return 0;
        }
        v = europeanValue(kind, S, K, t, allowBelowIntrinsic);
    } else {
        // No time, no volatility or no underlying: the exercise value, discounted at the
        // rate and time as the sheet shows them (3 decimals).
        const double time = MaxOf(0, roundHalfEven(T, 3));
        const double rate = MaxOf(0, roundHalfEven(r, 3));
        v = sign(kind) * moneyness(kind, S, K) * (S - K * std::exp(-rate * time));
        // An in-the-money put whose discounted strike is below the underlying would come out
        // negative; an option is never worth less than nothing.
        if (v <= 0)
            v = 0;
    }
    if (!std::isfinite(v)) {
        logFault(log, Fault::Overflow, "ALL_GREEKSPrice");
        return 0;
    }
    return v;
}

double deltaFromTerms(Kind kind, const Terms &t)
{
    return kind == Kind::Call ? t.yieldDiscount * CumNormDist(t.d1) : t.yieldDiscount * (CumNormDist(t.d1) - 1);
}

// OptionDelta once the model and type are known good; traps its own faults.
double deltaOf(Kind kind, double S, double K, double T, double r, double q, double sigma, const clsLog *log)
{
    if (!(S * sigma * T > 0))
        return exerciseDelta(kind, S, K);
    Terms t;
    const Fault f = regularTerms(S, K, T, r, q, sigma, t);
    if (f != Fault::None) {
        logFault(log, f, "ALL_GREEKSdelta");
        return 0;
    }
    return deltaFromTerms(kind, t);
}

} // namespace

double NormDensity(double x)
{
    return std::exp(-x * x / 2) / kSqrtTwoPi;
}

double CumNormDist(double x)
{
    const double a = std::fabs(x);
    const double t = 1 / (1 + kP * a);
    const double c = 1 - NormDensity(a) * (t * (kB1 + t * (kB2 + t * (kB3 + t * (kB4 + t * kB5)))));
    return x >= 0 ? c : 1 - c;
}

double OptionPrice(QStringView model, QStringView optionType, double underlying, double strike,
                   double years, double rate, double yield, double volatility, bool allowBelowIntrinsic,
                   UserInterface *ui, const clsLog *log)
{
    const Kind kind = kindOf(optionType);
    if (!isModelBAS(model) || kind == Kind::None) {
        showNotValid(ui);
        return 0;
    }
    return priceOf(kind, underlying, strike, years, rate, yield, volatility, allowBelowIntrinsic, log);
}

double OptionDelta(QStringView model, QStringView optionType, double underlying, double strike,
                   double years, double rate, double yield, double volatility, UserInterface *ui,
                   const clsLog *log)
{
    const Kind kind = kindOf(optionType);
    if (!isModelBAS(model) || kind == Kind::None) {
        showNotValid(ui);
        return 0;
    }
    return deltaOf(kind, underlying, strike, years, rate, yield, volatility, log);
}

bool AllGreeks(QStringView model, QStringView optionType, double underlying, double strike, double years,
               double rate, double yield, double volatility, OptionGreeks &out, double gammaBump,
               bool allowBelowIntrinsic, double precisionPrice, UserInterface *ui, const clsLog *log)
{
    if (!isModelBAS(model)) {
        showNotValid(ui);
        return false;
    }
    const Kind kind = kindOf(optionType);
    if (kind == Kind::None)
        return false;

    const double S = underlying, K = strike, T = years, r = rate, q = yield, sigma = volatility;
    if (!(S * sigma * T > 0)) {
        // At expiry (or with nothing to value) the option is its intrinsic value and has no
        // time Greeks, whatever the below-intrinsic setting says.
        const double intrinsic = sign(kind) * (S - K);
        out.Price = intrinsic > 0 ? intrinsic : 0;
        out.Delta = exerciseDelta(kind, S, K);
        out.Theta = out.Gamma = out.Vega = out.Rho = 0;
        return true;
    }

    Terms t;
    const Fault f = regularTerms(S, K, T, r, q, sigma, t);
    if (f != Fault::None) {
        logFault(log, f, "ALL_GREEKS");
        return false;
    }
    const double P = precisionPrice;

    const double price = europeanValue(kind, S, K, t, allowBelowIntrinsic);
    if (!std::isfinite(price)) {
        logFault(log, Fault::Overflow, "ALL_GREEKS");
        return false;
    }
    out.Price = price;
    out.Delta = deltaFromTerms(kind, t);

    if (T * 365 <= 1) {
        // The last day decays to intrinsic value, not to tomorrow's model value.
        const double intrinsic = kind == Kind::Call ? MaxOf(S - K, 0) : MaxOf(K - S, 0);
        out.Theta = MRound(intrinsic - out.Price, P);
    } else {
        const double tomorrow = priceOf(kind, S, K, (T * 365 - 1) / 365, r, q, sigma, allowBelowIntrinsic, log);
        out.Theta = 0 - MRound(MRound(out.Price, P) - MRound(tomorrow, P), P); // 0 - x: no -0
    }

    const double bumpedDelta = deltaOf(kind, S + gammaBump, K, T, r, q, sigma, log);
    out.Gamma = roundHalfEven(roundHalfEven(bumpedDelta * 100, 4) - roundHalfEven(out.Delta * 100, 4), 4);

    const double volUp = priceOf(kind, S, K, T, r, q, (sigma * 100 + 1) / 100, allowBelowIntrinsic, log);
    out.Vega = MRound(MRound(volUp, P) - MRound(out.Price, P), P);

    const double rho = kind == Kind::Call
        ? K * T * t.rateDiscount * CumNormDist(t.d2) * t.yieldDiscount / 100
        : -K * T * t.rateDiscount * CumNormDist(-t.d2) * t.yieldDiscount / 100;
    if (!std::isfinite(rho)) {
        logFault(log, Fault::Overflow, "ALL_GREEKS");
        return false;
    }
    out.Rho = rho;
    return true;
}

double ImpliedVolatility(QStringView optionType, double underlying, double strike, double days,
                         double marketPrice, double rate, double yield, double accuracy, double &ivPercent,
                         UserInterface *ui, const clsLog *log)
{
    const double S = underlying, K = strike, r = rate, q = yield;
    const Kind kind = kindOf(optionType);
    if (accuracy <= 0 || S <= 0 || K <= 0 || marketPrice <= 0 || r < 0 || q < 0 || marketPrice > S)
        return 0;
    if (kind == Kind::Call && marketPrice <= S - K && S - K > 0)
        return 0;
    if (kind == Kind::Put && marketPrice <= K - S && K - S > 0)
        return 0;
    if (days <= 0)
        return 0;
    if (kind == Kind::None) {
        // Nothing can be valued; say so once rather than at every step of the search.
        showNotValid(ui);
        return 0;
    }

    const double T = days / 365;
    const double rootT = std::sqrt(T);
    double iv = ivPercent <= 0 ? 50 : ivPercent;
    double lower = 0, upper = 0, error = 0;

    while (upper <= 0) {
        const double v = priceOf(kind, S, K, T, r, q, iv / 100, false, log);
        error = std::fabs(v - marketPrice);
        if (error > kPriceTolerance) {
            if (v < marketPrice) {
                if (!(iv / 100 * rootT < kMaxSigmaRootT))
                    return 0; // above anything the model reaches
                lower = iv;
                iv = iv * 2;
            } else {
                upper = iv;
                iv = lower + (upper - lower) * 0.5;
            }
        } else {
            if (upper <= 0)
                upper = iv;
            if (lower <= 0)
                lower = iv;
        }
    }

    while (error > kPriceTolerance && upper - lower > kBracketWidth) {
        const double v = priceOf(kind, S, K, T, r, q, iv / 100, false, log);
        error = std::fabs(v - marketPrice);
        if (error > kPriceTolerance) {
            if (v < marketPrice) {
                lower = iv;
                iv = lower + 0.5 * (upper - lower);
            } else {
                upper = iv;
                iv = upper - 0.5 * (upper - lower);
            }
        } else {
            if (upper <= 0)
                upper = iv;
            if (lower <= 0)
                lower = iv;
        }
    }

    ivPercent = iv;
    return iv;
}

double MRound(double value, double step)
{
    static constexpr double kDecimalUnits[] = {1, 0.1, 0.01, 0.001, 0.0001, 1e-5, 1e-6, 1e-7, 1e-8};
    double unit = step;
    if (step >= 0 && step <= 8 && step == std::floor(step))
        unit = kDecimalUnits[static_cast<int>(step)];
    return unit * roundHalfEven(value / unit);
}

double MaxOf(double a, double b) { return a >= b ? a : b; }

double MinOf(double a, double b) { return a <= b ? a : b; }

double EstimateMiddleStrike(double notional, double lotSize)
{
    if (!(lotSize > 0))
        return 0;
    const double x = roundHalfEven(notional / lotSize);
    double step;
    if (x <= 50)
        step = 2.5;
    else if (x <= 100)
        step = 5;
    else if (x <= 250)
        step = 10;
    else if (x <= 1000)
        step = 20;
    else if (x <= 2000)
        step = 50;
    else
        step = 100;
    return step * roundHalfEven(x / step);
}

} // namespace kav
