#include "expiry/expensereport.h"

#include "book/charges.h"
#include "book/expenses.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "store/classifiers.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>
#include <optional>

namespace kav {

namespace {

// One grouped trade line: a sheet's buys or sells of one exchange, date, kind and strike.
struct TradeLine {
    QString sheet;
    QString exchange;
    QString dated;
    QString fo;
    double strike = 0;
    double units = 0;
    double price = 0; // quantity-weighted average
    double unitsCF = 0;
};

struct LineCharge {
    DayExpense amounts;
    double total = 0;
    double delivery = 0;
};

LineCharge chargeLine(const ChargeSchedule &s, const TradeLine &l)
{
    LineCharge c;
    const double u = std::fabs(l.units);
    const double cf = std::fabs(l.unitsCF);
    const double p = l.price;
    const bool sale = l.units < 0;
    DayExpense &e = c.amounts;
    if (l.fo == QLatin1String("FUT")) {
        AddGroupCharges(e, s, TradeGroup::F, p * u, p * cf, sale);
    } else if (l.fo == QLatin1String("CE") || l.fo == QLatin1String("PE")) {
        const double k = l.strike + p;
        AddGroupCharges(e, s, TradeGroup::O_SP, k * u, k * cf, sale);
        AddGroupCharges(e, s, TradeGroup::O_P, p * u, p * cf, sale);
    } else if (l.fo == QLatin1String("EQ")) {
        // Delivery units pay the square-up carry charge and the whole carry-forward group; only
        // the latter counts as the delivery charge.
        AddGroupCharges(e, s, TradeGroup::E_SQUP, p * (u - cf), p * cf, sale);
        if (cf != 0) {
            DayExpense d;
            AddGroupCharges(d, s, TradeGroup::E_CARRYFW, p * cf, p * cf, sale);
            c.delivery = d.BROK + d.ST + d.SD + d.TC + d.TOC + d.IPF + d.STT;
            e.BROK += d.BROK;
            e.ST += d.ST;
            e.SD += d.SD;
            e.TC += d.TC;
            e.TOC += d.TOC;
            e.IPF += d.IPF;
            e.STT += d.STT;
        }
    }
    c.total = e.BROK + e.ST + e.SD + e.TC + e.TOC + e.IPF + e.STT;
    return c;
}

// 0, 1, 2 for the period a date falls in; nullopt after the third end (or without periods).
std::optional<int> periodOf(const QDate &dated, const QDate &e1, const QDate &e2, const QDate &e3)
{
    if (!dated.isValid())
        return std::nullopt;
    if (e1.isValid() && dated <= e1)
        return 0;
    if (e2.isValid() && dated <= e2)
        return 1;
    if (e3.isValid() && dated <= e3)
        return 2;
    return std::nullopt;
}

} // namespace

ExpenseReport CalcExpenseReport(AppContext &ctx, const ChargesInForce &charges, const QString &selection,
                                const QString &mode, bool gridRowsWanted, const QDate &e1, const QDate &e2,
                                const QDate &e3)
{
    ExpenseReport report;
    auto failed = [&](const QString &why) {
        report.ok = false;
        report.error = why;
        ctx.log.LogError(why, QStringLiteral("CalcExpenseReport"));
    };

    // The rows written before a failure stay, so the guard commits either way.
    Transaction t(ctx.db);
    QSqlQuery q(ctx.db.sql());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("DELETE FROM TempExp"))) {
        failed(q.lastError().text());
        return report;
    }
    QString chosen;
    if (mode == QLatin1String("ALL"))
        chosen = QStringLiteral("SELECT Sheet FROM TempSheetList");
    else if (mode == QLatin1String("SHEET"))
        chosen = QStringLiteral("SELECT Sheet FROM TempSheetList WHERE Sheet = ?");
    else if (mode == QLatin1String("SYMBOL"))
        chosen = QStringLiteral("SELECT Sheet FROM TempSheetList WHERE Symbol = ?");
    else {
        t.commit();
        return report;
    }
    q.prepare(QStringLiteral("SELECT Sheet, Exchange, Dated, F_O, Strike, sum(Units), sum(Units * Traded), "
                             "sum(Units_CF) FROM TempTrack WHERE Sheet IN (%1) AND TradeNo >= 0 "
                             "AND CAST(TradeNum AS REAL) > 0 AND Units <> 0 "
                             "GROUP BY Sheet, Exchange, Dated, DatedSort, F_O, Strike, Units > 0 "
                             "ORDER BY Sheet, Exchange, DatedSort, F_O, Strike, Units > 0 DESC")
                  .arg(chosen));
    if (mode != QLatin1String("ALL"))
        q.addBindValue(selection);
    if (!q.exec()) {
        failed(q.lastError().text());
        t.commit();
        return report;
    }

    QSqlQuery insert(ctx.db.sql());
    insert.prepare(QStringLiteral("INSERT INTO TempExp (DATED, BROK, ST, SD, TC, TOC, IPF, STT, TOT, Sheet) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    ExpenseRow run;
    QString runSheet, runFo;
    bool runSell = false;
    bool open = false;
    auto finishRun = [&] {
        if (!open)
            return true;
        open = false;
        run.TOT = run.BROK + run.ST + run.SD + run.TC + run.TOC + run.IPF + run.STT;
        run.Sheet = runSheet + QLatin1Char('|') + runFo + QLatin1Char('|')
            + (runSell ? QLatin1Char('S') : QLatin1Char('B'));
        for (const QVariant &v : {QVariant(run.DATED), QVariant(run.BROK), QVariant(run.ST), QVariant(run.SD),
                                  QVariant(run.TC), QVariant(run.TOC), QVariant(run.IPF), QVariant(run.STT),
                                  QVariant(run.TOT), QVariant(run.Sheet)})
            insert.addBindValue(v);
        if (!insert.exec()) {
            failed(insert.lastError().text());
            return false;
        }
        ++report.tempExpRows;
        if (gridRowsWanted) {
            ExpenseRow grid = run;
            grid.Sheet = runSheet;
            report.gridRows.append(grid);
        }
        return true;
    };

    QString currencySheet;
    bool currencyLike = false;
    while (q.next()) {
        TradeLine l;
        l.sheet = q.value(0).toString();
        l.exchange = q.value(1).toString();
        l.dated = q.value(2).toString();
        l.fo = q.value(3).toString();
        l.strike = q.value(4).toDouble();
        l.units = q.value(5).toDouble();
        l.price = l.units != 0 ? q.value(6).toDouble() / l.units : 0.0;
        l.unitsCF = q.value(7).toDouble();
        if (l.sheet != currencySheet) {
            currencySheet = l.sheet;
            currencyLike = IsCurrencySymbol(l.sheet) || IsInterestRateSymbol(l.sheet);
        }
        const bool sell = l.units < 0;
        if (!open || l.sheet != runSheet || l.dated != run.DATED || l.fo != runFo || sell != runSell) {
            if (!finishRun())
                break;
            run = ExpenseRow{};
            run.DATED = l.dated;
            runSheet = l.sheet;
            runFo = l.fo;
            runSell = sell;
            open = true;
        }
        const LineCharge c = chargeLine(charges.cell(ChargesInForce::slotFor(l.exchange, currencyLike)), l);
        run.BROK += c.amounts.BROK;
        run.ST += c.amounts.ST;
        run.SD += c.amounts.SD;
        run.TC += c.amounts.TC;
        run.TOC += c.amounts.TOC;
        run.IPF += c.amounts.IPF;
        run.STT += c.amounts.STT;
        if (const auto period = periodOf(parseShortDate(l.dated), e1, e2, e3)) {
            ExpensePeriodSum &sum = report.sums[*period];
            if (l.fo == QLatin1String("FUT")) {
                sum.future += c.total;
            } else if (l.fo == QLatin1String("CE") || l.fo == QLatin1String("PE")) {
                sum.options += c.total;
            } else if (l.fo == QLatin1String("EQ")) {
                sum.equity += c.total;
                sum.equityDelivery += c.delivery;
            }
        }
    }
    if (report.ok && q.lastError().isValid())
        failed(q.lastError().text());
    if (report.ok)
        finishRun();
    q.finish();
    insert.finish();
    t.commit();
    return report;
}

QDate LastThursday(const QDate &d)
{
    if (!d.isValid())
        return {};
    // The first of d's month, then back at least one day to a Thursday.
    QDate day = QDate(d.year(), d.month(), 1).addDays(-1);
    while (day.dayOfWeek() != Qt::Thursday)
        day = day.addDays(-1);
    return day;
}

} // namespace kav
