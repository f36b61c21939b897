/*
 * Works out a rough two-leg spread: default legs, legs seeded from the sheet's first sale and
 * first purchase in TempTrack, typed option kinds made valid, and a recalculation that gives each
 * leg's IV from its traded price, prices it at the other leg's IV, and returns the IV spread. The
 * recalculation runs in a fixed order: round traded prices, find the IVs, cross-copy them into
 * AtIV, price, then take the differences.
 */
#include "analysis/roughsheet.h"

#include "book/pricing.h"
#include "core/context.h"
#include "core/rounding.h"

#include <QSqlError>
#include <QSqlQuery>

namespace kav {

RoughLegs DefaultRoughLegs(double market, double days)
{
    RoughLegs legs;
    for (RoughLeg &leg : legs) {
        leg.Market = market;
        leg.Days = days;
    }
    legs[0].Strike = 6000;
    legs[1].Strike = 6100;
    legs[0].IV = 16;
    legs[1].IV = 15;
    legs[0].AtIV = 15;
    legs[1].AtIV = 16;
    return legs;
}

bool TakeFirstOptionTrades(AppContext &ctx, const QString &sheet, RoughLegs &legs, QString *error)
{
    QSqlQuery q(ctx.db.sql());
    q.setForwardOnly(true);
    // Leg 0 takes the first sale, leg 1 the first purchase.
    const char *const sides[] = {"Units < 0", "Units > 0"};
    for (int i = 0; i < 2; ++i) {
        // Only the fixed side condition is pasted into the text; the sheet is bound, and rowid
        // order makes LIMIT 1 the earliest logged trade.
        q.prepare(QStringLiteral("SELECT Strike, F_O, Traded FROM TempTrack WHERE Sheet = ? AND Strike > 0 AND %1 "
                                 "ORDER BY rowid LIMIT 1")
                      .arg(QLatin1String(sides[i])));
        q.addBindValue(sheet);
        if (!q.exec()) {
            if (error)
                *error = q.lastError().text();
            return false;
        }
        if (q.next()) {
            legs[i].Strike = q.value(0).toDouble();
            legs[i].OptType = q.value(1).toString();
            legs[i].Traded = q.value(2).toDouble();
        }
        // Frees the result so the same query can be prepared again for the second leg.
        q.finish();
    }
    return true;
}

QString RoughOptType(const QString &typed)
{
    const QString upper = typed.toUpper();
    // Only an exact match counts: "pe" becomes "PE", but "PUT" falls through to "C".
    for (const char *kind : {"CE", "C", "PE", "P"})
        if (upper == QLatin1String(kind))
            return upper;
    return QStringLiteral("C");
}

std::optional<double> RecalcRoughSheet(RoughLegs &legs, const RoughPricing &p)
{
    for (RoughLeg &leg : legs)
        leg.Traded = MRound(leg.Traded, p.precisionPrice);

    for (RoughLeg &leg : legs) {
        double start = leg.IV.value_or(0);
        const double iv = ImpliedVolatility(QStringView(leg.OptType).left(1), leg.Market, leg.Strike, leg.Days,
                                            leg.Traded, leg.Int / 100, leg.Div / 100, 0.0005, start, p.ui, p.log);
        // The search answers 0 when no volatility gives the price.
        leg.IV = iv > 0 ? std::optional<double>(roundHalfEven(iv, 2)) : std::nullopt;
        // This runs inside the loop, so after both passes each AtIV holds the other leg's newly
        // found IV.
        legs[1].AtIV = legs[0].IV;
        legs[0].AtIV = legs[1].IV;
    }

    for (RoughLeg &leg : legs) {
        // At expiry the price is the exercise value whatever the volatility; before it, a leg
        // without the other's IV has no theoretical price.
        if (!leg.AtIV && leg.Days > 0) {
            leg.ThPrice.reset();
        } else {
            OptionGreeks g;
            // Days become years and percents become fractions; if pricing fails, ThPrice keeps its
            // old value.
            if (AllGreeks(kModelBAS, leg.OptType, leg.Market, leg.Strike, leg.Days / 365, leg.Int / 100,
                          leg.Div / 100, leg.AtIV.value_or(0) / 100, g, 1, p.allowBelowIntrinsic, p.precisionPrice,
                          p.ui, p.log))
                leg.ThPrice = MRound(g.Price, p.precisionPrice);
        }
    }
    const RoughLeg &sold = legs[0], &bought = legs[1];
    // The sign favours the dealer: a sale at 120 against a theoretical 115 gives 5, and so does a
    // purchase at 110 against 115.
    legs[0].Diff = sold.ThPrice ? std::optional<double>(roundHalfEven(sold.Traded - *sold.ThPrice, 2)) : std::nullopt;
    legs[1].Diff =
        bought.ThPrice ? std::optional<double>(roundHalfEven(*bought.ThPrice - bought.Traded, 2)) : std::nullopt;
    if (!sold.IV || !bought.IV)
        return std::nullopt;
    // For example, IVs of 16 and 15 give a spread of 1.
    return roundHalfEven(*sold.IV - *bought.IV, 2);
}

} // namespace kav
