#include "book/pricing.h"

#include "core/log.h"
#include "core/rounding.h"
#include "core/userinterface.h"
#include "core/vectorstate.h"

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

// Upper case as QChar gives it, without its table lookup for the plain letters every caller passes.
char16_t upper(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u >= u'a' && u <= u'z' ? char16_t(u - (u'a' - u'A')) : u;
    return c.toUpper().unicode();
}

Kind kindOf(QStringView optionType)
{
    if (optionType.isEmpty())
        return Kind::None;
    const char16_t c = upper(optionType.front());
    return c == u'C' ? Kind::Call : c == u'P' ? Kind::Put : Kind::None;
}

bool isModelBAS(QStringView model)
{
    if (model.size() < 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (upper(model[i]) != kModelBAS[i].unicode())
            return false;
    }
    return true;
}

// MaxOf, inlined where a valuation calls it.
inline double larger(double a, double b) { return a >= b ? a : b; }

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

// The unit MRound rounds to: a whole step from 0 to 8 counts decimals, any other step is the unit.
double roundingUnit(double step)
{
    static constexpr double kDecimalUnits[] = {1, 0.1, 0.01, 0.001, 0.0001, 1e-5, 1e-6, 1e-7, 1e-8};
    if (step >= 0 && step <= 8 && step == std::floor(step))
        return kDecimalUnits[static_cast<int>(step)];
    return step;
}

// MRound with its unit already found; divided by the unit, not multiplied by its inverse.
double roundToUnit(double value, double unit) { return unit * roundHalfEven(value / unit); }

// What every valuation of one option at one underlying and time shares: ln(S/K), sqrt(T) and
// the two discounts. The Greeks and the implied-volatility search value the same option again
// and again; each figure below is computed once, with the very operations a single valuation
// uses, so that the results stay the same to the last bit.
struct Setup {
    double ratio;
    double lnRatio;
    double T;
    double rootT;
    double yieldDiscount; // e^(-qT)
    double rateDiscount;  // e^(-rT)
};

// e^(-rate x T); with no rate exactly 1, as exp(-0) is.
double discount(double rate, double T)
{
    return rate == 0 && std::isfinite(T) ? 1.0 : std::exp(-rate * T);
}

Fault logRatio(double S, double K, Setup &s)
{
    if (K == 0)
        return Fault::DivisionByZero;
    s.ratio = S / K;
    if (!(s.ratio > 0)) // log of a non-positive ratio
        return Fault::BadArgument;
    s.lnRatio = std::log(s.ratio);
    return Fault::None;
}

Fault setUp(double S, double K, double T, double r, double q, Setup &s)
{
    const Fault f = logRatio(S, K, s);
    if (f != Fault::None)
        return f;
    if (T < 0) // root of a negative time
        return Fault::BadArgument;
    s.T = T;
    s.rootT = std::sqrt(T);
    s.yieldDiscount = discount(q, T);
    s.rateDiscount = discount(r, T);
    return Fault::None;
}

// The pieces of the regular case (S sigma T > 0).
struct Terms {
    double d1;
    double d2;
    double yieldDiscount; // e^(-qT)
    double rateDiscount;  // e^(-rT)
};

Fault termsOf(const Setup &s, double r, double q, double sigma, Terms &t)
{
    const double spread = sigma * s.rootT;
    t.d1 = (s.lnRatio + (r - q + sigma * sigma / 2) * s.T) / spread;
    t.d2 = (s.lnRatio + (r - q - sigma * sigma / 2) * s.T) / spread;
    t.yieldDiscount = s.yieldDiscount;
    t.rateDiscount = s.rateDiscount;
    if (!std::isfinite(s.ratio) || !std::isfinite(t.d1) || !std::isfinite(t.d2)
        || !std::isfinite(t.yieldDiscount) || !std::isfinite(t.rateDiscount))
        return Fault::Overflow;
    return Fault::None;
}

// The normal distribution at |x|, by the system's polynomial; N(x) and N(-x) both follow from it.
struct Normal {
    double x;
    double c; // N(|x|)
    Normal() = default;
    explicit Normal(double at) : x(at)
    {
        const double a = std::fabs(at);
        const double t = 1 / (1 + kP * a);
        c = 1 - std::exp(-a * a / 2) / kSqrtTwoPi * (t * (kB1 + t * (kB2 + t * (kB3 + t * (kB4 + t * kB5)))));
    }
    double at() const { return x >= 0 ? c : 1 - c; }      // N(x)
    double mirrored() const { return -x >= 0 ? c : 1 - c; } // N(-x)
};

double europeanValue(Kind kind, double S, double K, const Terms &t, const Normal &n1, const Normal &n2,
                     bool allowBelowIntrinsic)
{
    if (kind == Kind::Call) {
        const double v = S * t.yieldDiscount * n1.at() - K * t.rateDiscount * n2.at();
        return allowBelowIntrinsic ? v : larger(S - K, v);
    }
    const double v = K * t.rateDiscount * n2.mirrored() - S * t.yieldDiscount * n1.mirrored();
    return allowBelowIntrinsic ? v : larger(K - S, v);
}

double deltaFromTerms(Kind kind, const Terms &t, const Normal &n1)
{
    return kind == Kind::Call ? t.yieldDiscount * n1.at() : t.yieldDiscount * (n1.at() - 1);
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

// No time, no volatility or no underlying: the exercise value, discounted at the rate and time
// as the sheet shows them (3 decimals).
double exerciseValue(Kind kind, double S, double K, double T, double r)
{
    const double time = MaxOf(0, roundHalfEven(T, 3));
    const double rate = MaxOf(0, roundHalfEven(r, 3));
    const double v = sign(kind) * moneyness(kind, S, K) * (S - K * std::exp(-rate * time));
    // An in-the-money put whose discounted strike is below the underlying would come out
    // negative; an option is never worth less than nothing.
    return v <= 0 ? 0 : v;
}

// OptionPrice once the model and type are known good and ln(S/K), sqrt(T) and the discounts
// are taken (setupFault: what taking them failed with); traps its own faults.
double priceFrom(Kind kind, double S, double K, const Setup &s, Fault setupFault, double r, double q, double sigma,
                 bool allowBelowIntrinsic, const clsLog *log)
{
    double v;
    if (S * sigma * s.T > 0) {
        Terms t;
        const Fault f = setupFault != Fault::None ? setupFault : termsOf(s, r, q, sigma, t);
        if (f != Fault::None) {
            logFault(log, f, "ALL_GREEKSPrice");
            return 0;
        }
        v = europeanValue(kind, S, K, t, Normal(t.d1), Normal(t.d2), allowBelowIntrinsic);
    } else {
        v = exerciseValue(kind, S, K, s.T, r);
    }
    if (!std::isfinite(v)) {
        logFault(log, Fault::Overflow, "ALL_GREEKSPrice");
        return 0;
    }
    return v;
}

// OptionPrice once the model and type are known good; traps its own faults.
double priceOf(Kind kind, double S, double K, double T, double r, double q, double sigma,
               bool allowBelowIntrinsic, const clsLog *log)
{
    Setup s{};
    s.T = T;
    const Fault f = S * sigma * T > 0 ? setUp(S, K, T, r, q, s) : Fault::None;
    return priceFrom(kind, S, K, s, f, r, q, sigma, allowBelowIntrinsic, log);
}

// OptionDelta once the model and type are known good; traps its own faults.
double deltaOf(Kind kind, double S, double K, double T, double r, double q, double sigma, const clsLog *log)
{
    if (!(S * sigma * T > 0))
        return exerciseDelta(kind, S, K);
    Setup s;
    Terms t;
    Fault f = setUp(S, K, T, r, q, s);
    if (f == Fault::None)
        f = termsOf(s, r, q, sigma, t);
    if (f != Fault::None) {
        logFault(log, f, "ALL_GREEKSdelta");
        return 0;
    }
    return deltaFromTerms(kind, t, Normal(t.d1));
}

// The delta one gamma bump up, sharing sqrt(T) and the discounts of the unbumped setup.
double bumpedDeltaOf(Kind kind, double S, double K, const Setup &unbumped, double r, double q, double sigma,
                     const clsLog *log)
{
    if (!(S * sigma * unbumped.T > 0))
        return exerciseDelta(kind, S, K);
    Setup s = unbumped;
    Terms t;
    Fault f = logRatio(S, K, s);
    if (f == Fault::None)
        f = termsOf(s, r, q, sigma, t);
    if (f != Fault::None) {
        logFault(log, f, "ALL_GREEKSdelta");
        return 0;
    }
    return deltaFromTerms(kind, t, Normal(t.d1));
}

// The Greeks from their valuations, as both ways of valuing them finish them. `round` is MRound
// to the price precision.
template <typename Round> double thetaOf(double roundedPrice, double tomorrow, Round round)
{
    return 0 - round(roundedPrice - round(tomorrow)); // 0 - x: no -0
}

double gammaOf(double bumpedDelta, double delta)
{
    return roundHalfEven(roundHalfEven(bumpedDelta * 100, 4) - roundHalfEven(delta * 100, 4), 4);
}

template <typename Round> double vegaOf(double volUp, double roundedPrice, Round round)
{
    return round(round(volUp) - roundedPrice);
}

double rhoOf(Kind kind, double K, double T, const Terms &t, const Normal &n2)
{
    return kind == Kind::Call ? K * T * t.rateDiscount * n2.at() * t.yieldDiscount / 100
                              : -K * T * t.rateDiscount * n2.mirrored() * t.yieldDiscount / 100;
}

// AllGreeks where all four valuations (today, tomorrow, one bump up, one volatility point up)
// are regular: the same operations as valuing them one after another, laid side by side so the
// CPU works on the four at once instead of waiting on each one's divisions and exponentials.
// False, with nothing written, for any other case: the caller then values them one by one.
bool regularGreeks(Kind kind, double S, double K, double T, double r, double q, double sigma, double gammaBump,
                   bool allowBelowIntrinsic, double unit, OptionGreeks &out)
{
    if (!(T * 365 > 1))
        return false;
    Setup now;
    if (setUp(S, K, T, r, q, now) != Fault::None)
        return false;
    Setup day = now;
    day.T = (T * 365 - 1) / 365;
    if (!(S * sigma * day.T > 0))
        return false;
    day.rootT = std::sqrt(day.T);
    day.yieldDiscount = discount(q, day.T);
    day.rateDiscount = discount(r, day.T);
    const double bumpedS = S + gammaBump;
    Setup bump = now;
    if (!(bumpedS * sigma * T > 0) || logRatio(bumpedS, K, bump) != Fault::None)
        return false;
    const double sigmaUp = (sigma * 100 + 1) / 100;
    if (!(S * sigmaUp * T > 0))
        return false;
    Terms tNow, tDay, tBump, tUp;
    if (termsOf(now, r, q, sigma, tNow) != Fault::None || termsOf(day, r, q, sigma, tDay) != Fault::None
        || termsOf(bump, r, q, sigma, tBump) != Fault::None || termsOf(now, r, q, sigmaUp, tUp) != Fault::None)
        return false;

    // The seven normals the four valuations take, each step for all seven before the next.
    constexpr int kN = 7;
    const double x[kN] = {tNow.d1, tNow.d2, tDay.d1, tDay.d2, tBump.d1, tUp.d1, tUp.d2};
    double a[kN], t[kN], e[kN], c[kN];
    for (int i = 0; i < kN; ++i)
        a[i] = std::fabs(x[i]);
    for (int i = 0; i < kN; ++i)
        t[i] = 1 / (1 + kP * a[i]);
    for (int i = 0; i < kN; ++i)
        e[i] = std::exp(-a[i] * a[i] / 2);
    for (int i = 0; i < kN; ++i)
        c[i] = 1 - e[i] / kSqrtTwoPi * (t[i] * (kB1 + t[i] * (kB2 + t[i] * (kB3 + t[i] * (kB4 + t[i] * kB5)))));
    Normal n[kN];
    for (int i = 0; i < kN; ++i) {
        n[i].x = x[i];
        n[i].c = c[i];
    }

    const double price = europeanValue(kind, S, K, tNow, n[0], n[1], allowBelowIntrinsic);
    const double tomorrow = europeanValue(kind, S, K, tDay, n[2], n[3], allowBelowIntrinsic);
    const double volUp = europeanValue(kind, S, K, tUp, n[5], n[6], allowBelowIntrinsic);
    const double rho = rhoOf(kind, K, T, tNow, n[1]);
    if (!std::isfinite(price) || !std::isfinite(tomorrow) || !std::isfinite(volUp) || !std::isfinite(rho))
        return false;
    auto round = [unit](double value) { return roundToUnit(value, unit); };
    out.Price = price;
    out.Delta = deltaFromTerms(kind, tNow, n[0]);
    const double roundedPrice = round(price);
    out.Theta = thetaOf(roundedPrice, tomorrow, round);
    out.Gamma = gammaOf(deltaFromTerms(kind, tBump, n[4]), out.Delta);
    out.Vega = vegaOf(volUp, roundedPrice, round);
    out.Rho = rho;
    return true;
}

} // namespace

double NormDensity(double x)
{
    clearUpperVectorState();
    return std::exp(-x * x / 2) / kSqrtTwoPi;
}

double CumNormDist(double x)
{
    clearUpperVectorState();
    return Normal(x).at();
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
    clearUpperVectorState();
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
    clearUpperVectorState();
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
    clearUpperVectorState();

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

    const double unit = roundingUnit(precisionPrice);
    if (regularGreeks(kind, S, K, T, r, q, sigma, gammaBump, allowBelowIntrinsic, unit, out))
        return true;

    // The four valuations share ln(S/K), sqrt(T) and the discounts; the price, the delta and
    // rho share N(d1) and N(d2).
    Setup s;
    Terms t;
    Fault f = setUp(S, K, T, r, q, s);
    if (f == Fault::None)
        f = termsOf(s, r, q, sigma, t);
    if (f != Fault::None) {
        logFault(log, f, "ALL_GREEKS");
        return false;
    }
    const Normal n1(t.d1), n2(t.d2);
    auto round = [unit](double value) { return roundToUnit(value, unit); };

    const double price = europeanValue(kind, S, K, t, n1, n2, allowBelowIntrinsic);
    if (!std::isfinite(price)) {
        logFault(log, Fault::Overflow, "ALL_GREEKS");
        return false;
    }
    out.Price = price;
    out.Delta = deltaFromTerms(kind, t, n1);

    const double roundedPrice = round(out.Price);
    if (T * 365 <= 1) {
        // The last day decays to intrinsic value, not to tomorrow's model value.
        const double intrinsic = kind == Kind::Call ? MaxOf(S - K, 0) : MaxOf(K - S, 0);
        out.Theta = round(intrinsic - out.Price);
    } else {
        Setup day = s; // one calendar day on: the same ln(S/K), a new time
        day.T = (T * 365 - 1) / 365;
        day.rootT = std::sqrt(day.T);
        day.yieldDiscount = discount(q, day.T);
        day.rateDiscount = discount(r, day.T);
        const Fault dayFault = day.T < 0 ? Fault::BadArgument : Fault::None;
        const double tomorrow = priceFrom(kind, S, K, day, dayFault, r, q, sigma, allowBelowIntrinsic, log);
        out.Theta = thetaOf(roundedPrice, tomorrow, round);
    }

    const double bumpedDelta = bumpedDeltaOf(kind, S + gammaBump, K, s, r, q, sigma, log);
    out.Gamma = gammaOf(bumpedDelta, out.Delta);

    const double volUp =
        priceFrom(kind, S, K, s, Fault::None, r, q, (sigma * 100 + 1) / 100, allowBelowIntrinsic, log);
    out.Vega = vegaOf(volUp, roundedPrice, round);

    const double rho = rhoOf(kind, K, T, t, n2);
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
    clearUpperVectorState();

    const double T = days / 365;
    const double rootT = std::sqrt(T);
    // Every step values the same option at another volatility: ln(S/K), sqrt(T) and the
    // discounts are taken once.
    Setup s{};
    s.T = T;
    const Fault setupFault = setUp(S, K, T, r, q, s);
    auto valueAt = [&](double iv) { return priceFrom(kind, S, K, s, setupFault, r, q, iv / 100, false, log); };
    double iv = ivPercent <= 0 ? 50 : ivPercent;
    double lower = 0, upper = 0, error = 0;

    while (upper <= 0) {
        const double v = valueAt(iv);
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
        const double v = valueAt(iv);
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
    return roundToUnit(value, roundingUnit(step));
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
