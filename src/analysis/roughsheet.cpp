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
        q.finish();
    }
    return true;
}

QString RoughOptType(const QString &typed)
{
    const QString upper = typed.toUpper();
    for (const char *kind : {"CE", "C", "PE", "P"})
        if (upper == QLatin1String(kind))
            return upper;
    return QStringLiteral("C");
}

double RecalcRoughSheet(RoughLegs &legs, const RoughPricing &p)
{
    for (RoughLeg &leg : legs)
        leg.Traded = MRound(leg.Traded, p.precisionPrice);

    for (RoughLeg &leg : legs) {
        double start = leg.IV;
        leg.IV = roundHalfEven(ImpliedVolatility(QStringView(leg.OptType).left(1), leg.Market, leg.Strike, leg.Days,
                                                 leg.Traded, leg.Int / 100, leg.Div / 100, 0.0005, start, p.ui,
                                                 p.log),
                               2);
        legs[1].AtIV = legs[0].IV;
        legs[0].AtIV = legs[1].IV;
    }

    for (RoughLeg &leg : legs) {
        OptionGreeks g;
        if (AllGreeks(kModelBAS, leg.OptType, leg.Market, leg.Strike, leg.Days / 365, leg.Int / 100, leg.Div / 100,
                      leg.AtIV / 100, g, 1, p.allowBelowIntrinsic, p.precisionPrice, p.ui, p.log))
            leg.ThPrice = MRound(g.Price, p.precisionPrice);
    }
    legs[0].Diff = roundHalfEven(legs[0].Traded - legs[0].ThPrice, 2);
    legs[1].Diff = roundHalfEven(legs[1].ThPrice - legs[1].Traded, 2);
    return roundHalfEven(legs[0].IV - legs[1].IV, 2);
}

} // namespace kav
