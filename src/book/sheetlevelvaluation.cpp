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

// The stored premium and realised amounts are whole rupees, each made from an exact amount, and
// the sheet's balance was made whole once from the exact amounts. A sum of the whole figures
// reads a rupee apart from that balance, so each stored figure gives way to the exact amount
// that the strike and sheet rows still give for it. A figure they no longer give (written by
// other means) stands as stored.
void takeExactAmounts(SheetPosition &s, double premium, double optionsRealised)
{
    auto exactFor = [](double stored, double exact) { return roundHalfEven(exact) == stored ? exact : stored; };
    s.Prim = exactFor(s.Prim, premium);
    // Realised put profit is kept with the calls', and realised equity profit with the futures'.
    const double callR = exactFor(s.CallR + s.PutR, optionsRealised);
    if (callR != s.CallR + s.PutR) {
        s.CallR = callR;
        s.PutR = 0;
    }
    const double futR = exactFor(s.FutR + s.EquR, (s.Future == 0 ? s.Traded : 0.0) + (s.Equity == 0 ? s.ETraded : 0.0));
    if (futR != s.FutR + s.EquR) {
        s.FutR = futR;
        s.EquR = 0;
    }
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

    // Every strike row: the open options are valued, all of them give the premium and the flat
    // ones the realised option profit.
    SqliteStatement rows;
    if (!rows.prepare(ctx.db.handle(),
                      "SELECT Strike, C_P, Units, IV, Traded FROM TempSheets WHERE Sheet = ? ORDER BY Strike, C_P",
                      error))
        return false;
    for (SheetPosition &s : out) {
        rows.reset();
        rows.bind(1, s.Sheet);
        double premium = 0, realised = 0;
        while (rows.next()) {
            const double strike = rows.value(0).toDouble();
            const QString kind = rows.value(1).toString();
            const double units = rows.value(2).toDouble();
            const double traded = rows.value(4).toDouble();
            premium += units * traded;
            const bool option = kind.compare(QLatin1String("CE"), Qt::CaseInsensitive) == 0
                || kind.compare(QLatin1String("PE"), Qt::CaseInsensitive) == 0;
            if (option && units == 0)
                realised += traded;
            if (strike > 0 && units != 0)
                s.options.append({strike, kind, units, rows.value(3).toDouble()});
        }
        if (!rows.ok())
            return failed(rows, error);
        takeExactAmounts(s, -premium, realised);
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

    // The profit is made whole once, from the exact parts, as the sheet's balance is.
    v.futureResult = sh.Future * (m - sh.Traded);
    v.equityResult = sh.Equity * (m - sh.ETraded);
    v.grossProfit = roundHalfEven(sh.Prim + v.futureResult + sh.FutR + v.equityResult + sh.EquR + v.optionValue
                                  + sh.CallR + sh.PutR);
    v.profit = r.subtractExpense ? v.grossProfit - sh.Expense : v.grossProfit;
    v.deltaNeutral = -(roundHalfEven(v.delta) + roundHalfEven(sh.Future) + roundHalfEven(sh.Equity)) + 0.0;
    v.fits = fitsCurrency(v.futureResult) && fitsCurrency(v.equityResult) && fitsCurrency(v.grossProfit)
        && fitsCurrency(v.deltaNeutral);
    return v;
}

} // namespace kav
