#include "book/portfolioscenario.h"

#include "book/pricing.h"
#include "core/context.h"
#include "core/numbertext.h"
#include "core/rounding.h"

#include <QList>
#include <QSqlError>
#include <QSqlQuery>

namespace kav {

namespace {

struct OpenOption {
    QString kind; // "C" or "P"
    double strike = 0;
    double units = 0;
    double iv = 0; // percent
};

struct ScenarioSheet {
    double market = 0, future = 0, traded = 0, equity = 0, eTraded = 0;
    double realised = 0; // FutR + EquR + CallR + PutR
    double prim = 0, expense = 0, intRate = 0, days = 0;
    QList<OpenOption> options;
};

bool failed(const QSqlQuery &q, QString *error)
{
    if (error)
        *error = q.lastError().text();
    return false;
}

// One pass: the market moved by `marketMove` (+m or -m percent), volatilities by `ivMove`.
double passTotal(const AppContext &ctx, const QList<ScenarioSheet> &sheets, double marketMove, double ivMove)
{
    const Settings &s = ctx.settings;
    const bool net = numberOf(s.varAggGrossOrNetBalance).value_or(0) == 0;
    double total = 0;
    for (const ScenarioSheet &sh : sheets) {
        const double market = MaxOf(sh.market * (1 + marketMove / 100), 0);
        const double years = sh.days / 365;
        const double rate = sh.intRate / 100;
        double options = 0;
        for (const OpenOption &o : sh.options) {
            const double iv = o.iv * (1 + ivMove / 100);
            const double price = OptionPrice(kModelBAS, o.kind, market, o.strike, years, rate, 0, iv / 100,
                                             s.boolAllowBelowIntrinsic, &ctx.ui, &ctx.log);
            options += MRound(price, s.dblPrecisionPrice) * o.units;
        }
        const double result = sh.prim + (market - sh.traded) * sh.future + (market - sh.eTraded) * sh.equity
            + options + sh.realised;
        total += roundHalfEven(result);
        if (net)
            total -= sh.expense;
    }
    return total;
}

} // namespace

bool CalcPortfolioScenario(AppContext &ctx, const QString &sheet, const QString &marketStep,
                           const QString &volatilityStep, double &up, double &down, QString *error)
{
    up = 0;
    down = 0;
    // A prefix compared as text, so that "_" or "%" in an id match only themselves.
    QSqlQuery q(ctx.db.sql());
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral(
            "SELECT Sheet, Market, Future, Traded, Equity, ETraded, FutR, EquR, CallR, PutR, Prim, Expense, "
            "IntRate, Days FROM TempSheetList WHERE substr(Sheet, 1, ?) = ? COLLATE NOCASE")))
        return failed(q, error);
    q.addBindValue(sheet.size());
    q.addBindValue(sheet);
    if (!q.exec())
        return failed(q, error);
    QList<ScenarioSheet> sheets;
    QStringList ids;
    while (q.next()) {
        ScenarioSheet s;
        ids << q.value(0).toString();
        s.market = q.value(1).toDouble();
        s.future = q.value(2).toDouble();
        s.traded = q.value(3).toDouble();
        s.equity = q.value(4).toDouble();
        s.eTraded = q.value(5).toDouble();
        s.realised = q.value(6).toDouble() + q.value(7).toDouble() + q.value(8).toDouble() + q.value(9).toDouble();
        s.prim = q.value(10).toDouble();
        s.expense = q.value(11).toDouble();
        s.intRate = q.value(12).toDouble();
        s.days = q.value(13).toDouble();
        sheets << s;
    }
    if (q.lastError().isValid())
        return failed(q, error);
    q.finish();

    QSqlQuery rows(ctx.db.sql());
    rows.setForwardOnly(true);
    if (!rows.prepare(QStringLiteral("SELECT C_P, Strike, Units, IV FROM TempSheets WHERE Sheet = ? "
                                     "AND Units <> 0 AND Strike > 0")))
        return failed(rows, error);
    for (int i = 0; i < sheets.size(); ++i) {
        rows.bindValue(0, ids[i]);
        if (!rows.exec())
            return failed(rows, error);
        while (rows.next())
            sheets[i].options.append({rows.value(0).toString().left(1), rows.value(1).toDouble(),
                                      rows.value(2).toDouble(), rows.value(3).toDouble()});
    }
    rows.finish();

    const double m = numberOf(marketStep).value_or(0);
    const double v = numberOf(volatilityStep).value_or(0);
    up = passTotal(ctx, sheets, m, -v);
    down = passTotal(ctx, sheets, -m, v);
    return true;
}

} // namespace kav
