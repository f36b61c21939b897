#include "book/sheetlevelvaluation.h"

#include "book/pricing.h"
#include "core/context.h"
#include "core/rounding.h"
#include "core/sqlitestatement.h"
#include "store/classifiers.h"



namespace kav {

namespace {

bool failed(const SqliteStatement &q, QString *error)
{
    if (error)
        *error = q.error();
    return false;
}


} // namespace

// Straight on the database handle: the simulations read every open strike row of up to every
// sheet at each run. Values convert as Qt SQL converts them.
bool ReadSheetPositions(AppContext &ctx, SheetMatch match, const QString &key, QList<SheetPosition> &out,
                        QString *error)
{
    out.clear();
    const char *where = "";
    switch (match) {
    case SheetMatch::All:
        break;
    case SheetMatch::Exact:
        where = " WHERE Sheet = ?";
        break;
    case SheetMatch::Prefix:
        where = " WHERE substr(Sheet, 1, ?) = ? COLLATE NOCASE";
        break;
    case SheetMatch::Symbol:
        where = " WHERE Symbol = ?";
        break;
    }
    const QByteArray sql = QByteArrayLiteral("SELECT Sheet, Symbol, Expiry, ExpSort, Market, PriceDiff, Below, Days, "
                                             "IntRate, Future, Traded, Equity, ETraded, FutR, EquR, CallR, PutR, Prim, "
                                             "Expense, CallIV, PutIV FROM TempSheetList")
        + where + " ORDER BY ExpSort, Symbol, Sheet";
    SqliteStatement q;
    if (!q.prepare(ctx.db.handle(), sql.constData(), error))
        return false;
    int pos = 1;
    if (match == SheetMatch::Prefix)
        q.bind(pos++, int(key.size()));
    if (match != SheetMatch::All)
        q.bind(pos, key);
    while (q.next()) {
        SheetPosition s;
        s.Sheet = q.value(0).toString();
        s.Symbol = q.value(1).toString();
        s.Expiry = q.value(2).toString();
        s.ExpSort = q.value(3).toInt();
        double *numbers[] = {&s.Market, &s.PriceDiff, &s.Below, &s.Days,  &s.IntRate, &s.Future, &s.Traded,
                             &s.Equity, &s.ETraded,   &s.FutR,  &s.EquR,  &s.CallR,   &s.PutR,   &s.Prim,
                             &s.Expense, &s.CallIV,   &s.PutIV};
        for (int i = 0; i < int(std::size(numbers)); ++i)
            *numbers[i] = q.value(4 + i).toDouble();
        out << s;
    }
    if (!q.ok())
        return failed(q, error);

    SqliteStatement rows;
    if (!rows.prepare(ctx.db.handle(),
                      "SELECT Strike, C_P, Units, IV FROM TempSheets WHERE Sheet = ? AND Strike > 0 AND Units <> 0 "
                      "ORDER BY Strike, C_P",
                      error))
        return false;
    for (SheetPosition &s : out) {
        rows.reset();
        rows.bind(1, s.Sheet);
        while (rows.next())
            s.options.append({rows.value(0).toDouble(), rows.value(1).toString(), rows.value(2).toDouble(),
                              rows.value(3).toDouble()});
        if (!rows.ok())
            return failed(rows, error);
    }
    return true;
}

double VolatilityRule::of(const OpenOption &o) const
{
    const bool call = o.C_P.startsWith(u'C', Qt::CaseInsensitive);
    const double base = common ? (call ? callBase : putBase) : o.IV;
    const double s = call ? callShift : putShift;
    switch (shift) {
    case Shift::None:
        return base;
    case Shift::Points:
        return base + s;
    case Shift::Percent:
        return base * (1 + s / 100);
    }
    return base;
}

double GreekBumpOf(const QString &sheetId)
{
    return IsCurrencySymbol(sheetId) || IsInterestRateSymbol(sheetId) ? 0.01 : 1;
}

LevelValue ValueSheetAtLevel(AppContext &ctx, const SheetPosition &sh, const LevelRules &r)
{
    const LevelValue v = ValueSheetAtLevel(ctx.settings, sh, r, &ctx.ui, &ctx.log);
    // What cannot be valued counts nothing; the user sees that something did not.
    if (v.pricingFailed)
        ctx.ui.setStatus(2, QStringLiteral("Invalid Option Pricing"));
    return v;
}

LevelValue ValueSheetAtLevel(const Settings &s, const SheetPosition &sh, const LevelRules &r, UserInterface *ui,
                             const clsLog *log)
{
    LevelValue v;
    const double m = r.level;
    for (const OpenOption &o : sh.options) {
        const double iv = r.volatility.of(o);
        if (o.C_P.startsWith(u'C', Qt::CaseInsensitive))
            v.callIV = iv;
        else
            v.putIV = iv;
        const QStringView kind = QStringView(o.C_P).left(1);
        if (!r.greeks) {
            const double price = OptionPrice(kModelBAS, kind, m, o.Strike, r.years, r.rate, r.yield, iv / 100,
                                             s.boolAllowBelowIntrinsic, ui, log);
            v.optionValue += MRound(price, s.dblPrecisionPrice) * o.Units;
            continue;
        }
        OptionGreeks g;
        if (!AllGreeks(kModelBAS, kind, m, o.Strike, r.years, r.rate, r.yield, iv / 100, g, r.gammaBump,
                       s.boolAllowBelowIntrinsic, s.dblPrecisionPrice, ui, log)) {
            v.pricingFailed = true;
            continue;
        }
        const double gamma = r.gammaBump == 0.01 ? g.Gamma * 100 : g.Gamma;
        v.optionValue += MRound(g.Price, s.dblPrecisionPrice) * o.Units;
        v.delta += g.Delta * o.Units;
        v.gamma += gamma * o.Units;
        v.theta += g.Theta * o.Units;
        v.vega += g.Vega * o.Units;
        v.rho += g.Rho * o.Units;
    }
    v.delta /= r.lotDivisor;
    v.gamma /= r.lotDivisor;

    v.futureResult = sh.Future * (m - sh.Traded);
    v.equityResult = sh.Equity * (m - sh.ETraded);
    if (r.roundFutures) {
        v.futureResult = roundHalfEven(v.futureResult);
        v.equityResult = roundHalfEven(v.equityResult);
    }
    v.grossProfit = roundHalfEven(sh.Prim + v.futureResult + sh.FutR + v.equityResult + sh.EquR + v.optionValue
                                  + sh.CallR + sh.PutR);
    v.profit = r.subtractExpense ? v.grossProfit - sh.Expense : v.grossProfit;
    v.deltaNeutral = -(roundHalfEven(v.delta) + roundHalfEven(sh.Future) + roundHalfEven(sh.Equity)) + 0.0;
    v.fits = fitsCurrency(v.futureResult) && fitsCurrency(v.equityResult) && fitsCurrency(v.grossProfit)
        && fitsCurrency(v.deltaNeutral);
    return v;
}

} // namespace kav
