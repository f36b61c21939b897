// AllGreeks and ImpliedVolatility share the work of their valuations (ln(S/K), the discounts,
// N(d1) and N(d2)). Whatever they share, each figure must stay, to the last bit, the figure the
// model defines from single valuations: these tests rebuild every figure from OptionPrice,
// OptionDelta and CumNormDist over a sweep of options and compare.
#include "book/pricing.h"

#include "core/rounding.h"

#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace {

using kav::OptionGreeks;

// One option and its model inputs. Only the first letter of type is read, in either case, to tell
// a call from a put. days are calendar days and become years as days / 365. bump is the spot step
// for Gamma, and precision is the step given to MRound for Theta and Vega.
struct Inputs {
    const char16_t *type;
    double S, K, days, r, q, sigma, bump;
    bool allowBelow;
    double precision;
};

std::string describe(const Inputs &c)
{
    std::ostringstream s;
    // 17 significant digits give every double back exactly, so a failing case can be rerun from
    // its message alone.
    s.precision(17);
    s << "type " << QString::fromUtf16(c.type).toStdString() << " S " << c.S << " K " << c.K << " days " << c.days
      << " r " << c.r << " q " << c.q << " sigma " << c.sigma << " bump " << c.bump << " allowBelow "
      << c.allowBelow << " precision " << c.precision;
    return s.str();
}

// The six figures as the model defines them, each from valuations of its own.
OptionGreeks definedGreeks(const Inputs &c)
{
    const double T = c.days / 365, P = c.precision;
    // S, years and sigma are parameters because Theta reprices one day later and Vega reprices one
    // volatility point higher. Everything else is taken from the case.
    auto price = [&](double S, double years, double sigma) {
        return kav::OptionPrice(kav::kModelBAS, c.type, S, c.K, years, c.r, c.q, sigma, c.allowBelow, nullptr,
                                nullptr);
    };
    auto delta = [&](double S) {
        return kav::OptionDelta(kav::kModelBAS, c.type, S, c.K, T, c.r, c.q, c.sigma, nullptr, nullptr);
    };
    // "CE" and "pe" in the sweep both land correctly, since only the first character is compared
    // and both cases are accepted.
    const bool call = c.type[0] == u'C' || c.type[0] == u'c';
    OptionGreeks g;
    g.Price = price(c.S, T, c.sigma);
    g.Delta = delta(c.S);
    // With a day or less left there is no tomorrow to price, so Theta is intrinsic value less
    // today's price, rounded to P. Longer options take the other branch; 1.5 days, for example, is
    // repriced at 0.5 days.
    if (T * 365 <= 1) {
        const double intrinsic = call ? std::max(c.S - c.K, 0.0) : std::max(c.K - c.S, 0.0);
        g.Theta = kav::MRound(intrinsic - g.Price, P);
    } else {
        const double tomorrow = price(c.S, (T * 365 - 1) / 365, c.sigma);
        // Each price is rounded to P before the two are subtracted, and the difference is rounded
        // again. The sign is then flipped, so a price that falls overnight gives a negative Theta.
        g.Theta = -kav::MRound(kav::MRound(g.Price, P) - kav::MRound(tomorrow, P), P);
    }
    // Deltas are scaled by 100 and rounded half-even to 4 places on each side before the
    // difference is rounded again. The sweep uses bumps of 1 and 0.01.
    g.Gamma = kav::roundHalfEven(
        kav::roundHalfEven(delta(c.S + c.bump) * 100, 4) - kav::roundHalfEven(g.Delta * 100, 4), 4);
    // Volatility goes up by one percentage point and is repriced: sigma 0.15 becomes (15 + 1) /
    // 100 = 0.16.
    g.Vega = kav::MRound(kav::MRound(price(c.S, T, (c.sigma * 100 + 1) / 100), P) - kav::MRound(g.Price, P), P);
    // Rho is computed straight from the d2 formula rather than by revaluation. The result is per
    // percentage point of rate, with an extra exp(-qT) factor that AllGreeks must reproduce bit
    // for bit.
    const double d2 = (std::log(c.S / c.K) + (c.r - c.q - c.sigma * c.sigma / 2) * T) / (c.sigma * std::sqrt(T));
    g.Rho = call ? c.K * T * std::exp(-c.r * T) * kav::CumNormDist(d2) * std::exp(-c.q * T) / 100
                 : -c.K * T * std::exp(-c.r * T) * kav::CumNormDist(-d2) * std::exp(-c.q * T) / 100;
    return g;
}

TEST(AllGreeksDefinition, EveryFigureIsTheOneSingleValuationsGive)
{
    int compared = 0;
    for (const char16_t *type : {u"CE", u"pe"})
        for (double S : {24000.0, 1512.35, 83.2525})
            for (double moneyness : {0.9, 1.0, 1.013, 1.2})
                for (double days : {0.5, 1.0, 1.5, 2.0, 30.0, 365.0})
                    for (double r : {0.0, 0.07})
                        for (double q : {0.0, 0.03})
                            for (double sigma : {0.04, 0.15, 0.6})
                                for (double bump : {1.0, 0.01})
                                    for (bool allowBelow : {false, true})
                                        for (double precision : {2.0, 0.05, 4.0}) {
                                            // A moneyness of 1.013 puts the strike just off the
                                            // money. 0.9 and 1.2 take it well away on each side.
                                            const Inputs c{type, S, S * moneyness, days, r, q, sigma, bump,
                                                           allowBelow, precision};
                                            OptionGreeks g;
                                            // AllGreeks is given years, unlike ImpliedVolatility,
                                            // which is given days.
                                            ASSERT_TRUE(kav::AllGreeks(kav::kModelBAS, c.type, c.S, c.K, c.days / 365,
                                                                       c.r, c.q, c.sigma, g, c.bump, c.allowBelow,
                                                                       c.precision, nullptr, nullptr))
                                                << describe(c);
                                            const OptionGreeks want = definedGreeks(c);
                                            // Exact: a shared term that differs by one ulp shows here.
                                            ASSERT_EQ(g.Price, want.Price) << describe(c);
                                            ASSERT_EQ(g.Delta, want.Delta) << describe(c);
                                            ASSERT_EQ(g.Theta, want.Theta) << describe(c);
                                            ASSERT_EQ(g.Gamma, want.Gamma) << describe(c);
                                            ASSERT_EQ(g.Vega, want.Vega) << describe(c);
                                            ASSERT_EQ(g.Rho, want.Rho) << describe(c);
                                            ++compared;
                                        }
    // That is 20736 cases. The count shows that every loop of the sweep ran.
    EXPECT_EQ(compared, 2 * 3 * 4 * 6 * 2 * 2 * 3 * 2 * 2 * 3);
}

// The search as the model states it, each step valued from scratch by OptionPrice; it gives up
// where doubling can no longer raise the value (sigma x sqrt(T) of 100).
double definedSearch(const char16_t *type, double S, double K, double days, double marketPrice, double r, double q,
                     double &ivPercent)
{
    const double T = days / 365;
    // iv is in percent throughout and is divided by 100 only when priced. A start at or below zero
    // becomes 50.
    double iv = ivPercent <= 0 ? 50 : ivPercent;
    double lower = 0, upper = 0, error = 0;
    auto value = [&](double at) {
        return kav::OptionPrice(kav::kModelBAS, type, S, K, T, r, q, at / 100, false, nullptr, nullptr);
    };
    // First phase: double iv until the price reaches the market. Once a price lands above the
    // market, upper takes that iv and the next guess is the midpoint. For example, a start of 12.5
    // that prices low becomes lower 12.5, iv 25. A price within 0.05 sets both bounds, which ends
    // the loop.
    while (upper <= 0) {
        const double v = value(iv);
        error = std::fabs(v - marketPrice);
        if (error > 0.05) {
            if (v < marketPrice) {
                // The search returns 0 here without writing ivPercent, so the caller's start value
                // stays as it was.
                if (!(iv / 100 * std::sqrt(T) < 100))
                    return 0;
                lower = iv;
                iv *= 2;
            } else {
                upper = iv;
                iv = lower + (upper - lower) * 0.5;
            }
        } else {
            upper = upper <= 0 ? iv : upper;
            lower = lower <= 0 ? iv : lower;
        }
    }
    // Second phase: bisect until the price is within 0.05 or the bracket is narrower than 0.01
    // points. The two midpoint forms can differ in the last bit, and the comparison below is
    // exact.
    while (error > 0.05 && upper - lower > 0.01) {
        const double v = value(iv);
        error = std::fabs(v - marketPrice);
        if (error > 0.05) {
            if (v < marketPrice) {
                lower = iv;
                iv = lower + 0.5 * (upper - lower);
            } else {
                upper = iv;
                iv = upper - 0.5 * (upper - lower);
            }
        } else {
            upper = upper <= 0 ? iv : upper;
            lower = lower <= 0 ? iv : lower;
        }
    }
    // The answer is both written back through ivPercent and returned.
    ivPercent = iv;
    return iv;
}

TEST(ImpliedVolatilityDefinition, TheSearchMeetsTheOneOfSingleValuations)
{
    int found = 0;
    for (const char16_t *type : {u"C", u"P"})
        for (double S : {24000.0, 1512.35, 83.2525})
            for (double moneyness : {0.8, 0.97, 1.0, 1.05, 1.3})
                for (double days : {0.5, 7.0, 30.0, 365.0})
                    for (double r : {0.0, 0.07})
                        for (double q : {0.0, 0.02})
                            for (double sigma : {0.08, 0.2, 0.9})
                                for (double start : {0.0, 12.5, 75.0}) {
                                    const double K = S * moneyness;
                                    // The market price comes from the model at a known sigma, so
                                    // an answer exists unless the search gives up.
                                    const double market = kav::OptionPrice(kav::kModelBAS, type, S, K, days / 365, r,
                                                                           q, sigma, false, nullptr, nullptr);
                                    const Inputs c{type, S, K, days, r, q, sigma, 0, false, 0};
                                    double ours = start, defined = start;
                                    const double got = kav::ImpliedVolatility(type, S, K, days, market, r, q, 0.0005,
                                                                              ours, nullptr, nullptr);
                                    // The intrinsic checks come first; those prices are left out.
                                    const bool searched = market > 0 && market <= S
                                        && !(type[0] == u'C' ? market <= S - K && S - K > 0
                                                             : market <= K - S && K - S > 0);
                                    const double want =
                                        searched ? definedSearch(type, S, K, days, market, r, q, defined) : 0;
                                    ASSERT_EQ(got, want) << describe(c) << " market " << market << " start " << start;
                                    ASSERT_EQ(ours, defined) << describe(c) << " market " << market;
                                    found += got > 0 ? 1 : 0;
                                }
    // The sweep has 4320 cases.
    EXPECT_GT(found, 1000); // most prices have an answer to find
}

} // namespace
