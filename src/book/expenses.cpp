/*
 * Works out what one sheet's real trades of one date cost in charges. CalcSheetExpense confirms
 * the sheet is in TempSheetList, then sums TempTrack units and turnover per exchange, kind, strike
 * and buy or sell side. For each group it picks that exchange's charge schedule and calls
 * AddGroupCharges, which multiplies turnover by each rate and adds the results into a DayExpense.
 * The total is recomputed after every group and returned, and the breakdown is copied to detail
 * when given.
 */
#include "book/expenses.h"

#include "book/charges.h"
#include "core/context.h"
#include "store/classifiers.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>

namespace kav {

namespace {

// Blank text, "ALL" or "(ALL)" in any case means no exchange filter.
bool isAll(const QString &text)
{
    const QString t = text.trimmed();
    return t.isEmpty() || t.compare(QLatin1String("ALL"), Qt::CaseInsensitive) == 0
        || t.compare(QLatin1String("(ALL)"), Qt::CaseInsensitive) == 0;
}

} // namespace

void AddGroupCharges(DayExpense &e, const ChargeSchedule &s, TradeGroup g, double amount, double delivery, bool sale)
{
    // Example: amount 100000, brokerage rate 0.0003 and service tax rate 0.1 give BROK 30 and ST
    // 3; service tax is taken on brokerage, not on turnover.
    const double brok = s.rate(g, ChargeKind::BROK);
    const double st = s.rate(g, ChargeKind::ST);
    const double carry = s.rate(g, ChargeKind::CARRYFW);
    if (sale)
        e.STT += amount * s.rate(g, ChargeKind::STT);
    e.BROK += amount * brok;
    e.SD += amount * s.rate(g, ChargeKind::SD);
    e.TC += amount * s.rate(g, ChargeKind::TC);
    e.IPF += amount * s.rate(g, ChargeKind::IPF);
    e.TOC += amount * s.rate(g, ChargeKind::TOC);
    e.ST += amount * brok * st;
    // The carry-forward charge on delivery is booked as brokerage and taxed like it.
    e.BROK += delivery * carry;
    e.ST += delivery * carry * st;
}

std::optional<double> CalcSheetExpense(AppContext &ctx, const ChargesInForce &charges, const QString &sheet,
                                       const QString & /*mode: every caller asks for the one sheet*/,
                                       const QString &date, const QString &exchange, QString *error,
                                       DayExpense *detail)
{
    auto failed = [&](const QSqlQuery &q) -> std::optional<double> {
        if (error)
            *error = q.lastError().text();
        return std::nullopt;
    };
    DayExpense e;
    // Zeroed first, so the early return for a missing sheet leaves a zero breakdown.
    if (detail)
        *detail = e;

    QSqlQuery q(ctx.db.sql());
    q.prepare(QStringLiteral("SELECT 1 FROM TempSheetList WHERE Sheet = ?"));
    q.addBindValue(sheet);
    if (!q.exec())
        return failed(q);
    // A sheet missing from the working list costs 0 rather than failing.
    if (!q.next())
        return 0.0;
    q.finish();

    const bool filtered = !isAll(exchange);
    // "Units > 0" in GROUP BY keeps purchases and sales apart. %1 adds the exchange clause only
    // when filtering, matching the third bind below.
    q.prepare(QStringLiteral("SELECT Exchange, F_O, Strike, sum(Units), sum(Units * Traded), sum(Units_CF) "
                             "FROM TempTrack WHERE Sheet = ? AND Dated = ? AND TradeNo >= 0 "
                             "AND kv_real_trade(TradeNum) AND Units <> 0 %1"
                             "GROUP BY Exchange, Dated, DatedSort, F_O, Strike, Units > 0 "
                             "ORDER BY Exchange, DatedSort, F_O, Strike")
                  .arg(filtered ? QStringLiteral("AND Exchange = ? ") : QString()));
    q.addBindValue(sheet);
    q.addBindValue(date);
    if (filtered)
        q.addBindValue(exchange.trimmed());
    if (!q.exec())
        return failed(q);

    const bool currencyLike = IsCurrencySymbol(sheet) || IsInterestRateSymbol(sheet);
    while (q.next()) {
        const ChargeSchedule &s = charges.cell(ChargesInForce::slotFor(q.value(0).toString(), currencyLike));
        const QString fo = q.value(1).toString().toUpper();
        const double strike = q.value(2).toDouble();
        const double units = q.value(3).toDouble();
        // Average price of the group: units 100 at 10 and 50 at 12 give 1600 / 150.
        const double price = units != 0 ? q.value(4).toDouble() / units : 0.0;
        const double delivery = std::fabs(q.value(5).toDouble());
        const bool sale = units < 0;
        const double amount = price * std::fabs(units);
        if (fo == QLatin1String("FUT")) {
            AddGroupCharges(e, s, TradeGroup::F, amount, price * delivery, sale);
        } else if (fo == QLatin1String("EQ")) {
            AddGroupCharges(e, s, TradeGroup::E_SQUP, amount, price * delivery, sale);
        } else if (fo == QLatin1String("CE") || fo == QLatin1String("PE")) {
            // An option is charged twice: on strike plus premium and on premium. Strike 100, price
            // 5 and 50 units give 5250 and 250.
            AddGroupCharges(e, s, TradeGroup::O_SP, (strike + price) * std::fabs(units), (strike + price) * delivery, sale);
            AddGroupCharges(e, s, TradeGroup::O_P, amount, price * delivery, sale);
        }
        // Kinds other than FUT, EQ, CE and PE add nothing but leave the total unchanged.
        e.TOT = e.BROK + e.ST + e.SD + e.TC + e.TOC + e.IPF + e.STT;
    }
    if (detail)
        *detail = e;
    return e.TOT;
}

} // namespace kav
