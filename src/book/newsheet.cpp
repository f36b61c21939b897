/*
 * A new sheet's proposals and checks: a strike step for a middle strike, an equity start date, the
 * list of years, the ScriptMaster symbols, and reads and writes of the TempSheetList working
 * table. Each database function runs one statement on db.sql(), passes a failed statement's driver
 * text to fail() and returns true otherwise. None relies on another having run, so they can be
 * called in any order.
 */
#include "book/newsheet.h"

#include "core/database.h"
#include "core/failure.h"
#include "core/rounding.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace kav {

// Each band includes its top: 50 gives 2.5, 50.01 gives 5; a NaN fails every test and gives 100.
double StrikeStepForMiddle(double m)
{
    if (m <= 50)
        return 2.5;
    if (m <= 100)
        return 5;
    if (m <= 250)
        return 10;
    if (m <= 1000)
        return 20;
    if (m <= 2000)
        return 50;
    return 100;
}

QDate NewSheetEqStartDate(const QDate &expiry)
{
    if (!expiry.isValid())
        return {};
    // The wanted weekday wraps Sunday (7) to Monday (1); a Tuesday (2) wants 3.
    const int wanted = expiry.dayOfWeek() % 7 + 1; // Qt counts Monday 1 .. Sunday 7
    // Taking away the day of the month lands on the last day of the month before; the loop then
    // walks back at most six days.
    QDate d = expiry.addDays(-expiry.day());
    while (d.dayOfWeek() != wanted)
        d = d.addDays(-1);
    return d;
}

QStringList NewSheetYears(int currentYear)
{
    QStringList years;
    // Both ends are included; a currentYear below 2001 gives an empty list.
    for (int y = 2004; y <= currentYear + 3; ++y)
        years << QString::number(y);
    return years;
}

bool NewSheetSymbols(Database &db, const SymbolFilter &filter, QStringList *symbols, QString *error)
{
    // The index and stocks clauses are exact complements, so ticking both already takes every
    // non-null symbol and the currency clause adds none.
    const QString index = QStringLiteral("(Symbol LIKE '%NIFTY%' OR Symbol LIKE 'NFTY%' OR Symbol LIKE 'CNX%')");
    const QString stocks =
        QStringLiteral("(Symbol NOT LIKE '%NIFTY%' AND Symbol NOT LIKE 'NFTY%' AND Symbol NOT LIKE 'CNX%')");
    const QString currency = QStringLiteral("(length(Symbol) = 6 AND Symbol LIKE '%INR')");
    QStringList parts;
    if (filter.index)
        parts << index;
    if (filter.stocks)
        parts << stocks;
    if (filter.currency)
        parts << currency;
    QString sql = QStringLiteral("SELECT Symbol FROM ScriptMaster");
    if (!parts.isEmpty())
        sql += QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" OR "));
    sql += QStringLiteral(" ORDER BY Symbol");
    QSqlQuery q(db.sql());
    if (!q.exec(sql))
        return fail(error, q.lastError().text());
    // Cleared only once the query has run, so a failure leaves the caller's list as it was.
    symbols->clear();
    while (q.next())
        *symbols << q.value(0).toString();
    return true;
}

bool WorkingSheetOfSymbolExpiry(Database &db, const QString &symbol, int expSort, bool *exists, QString *error)
{
    QSqlQuery q(db.sql());
    q.prepare(QStringLiteral("SELECT 1 FROM TempSheetList WHERE Symbol = ? AND ExpSort = ? LIMIT 1"));
    q.addBindValue(symbol);
    q.addBindValue(expSort);
    // Only whether a row exists matters; exists is written only when the statement ran.
    if (!q.exec())
        return fail(error, q.lastError().text());
    *exists = q.next();
    return true;
}

bool WorkingSheetCount(Database &db, int *count, QString *error)
{
    QSqlQuery q(db.sql());
    // COUNT(*) always yields one row, so a missing row is reported like a failed exec.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM TempSheetList")) || !q.next())
        return fail(error, q.lastError().text());
    *count = q.value(0).toInt();
    return true;
}

bool ModifySheetRow(Database &db, const SheetModification &m, QString *error)
{
    QStringList sets;
    QVariantList values;
    // Unset optionals add nothing; each column and its value are appended together, so
    // placeholders and bound values stay in step.
    auto set = [&](const char *column, const auto &value) {
        if (!value)
            return;
        sets << QStringLiteral("%1 = ?").arg(QLatin1String(column));
        values << QVariant(*value);
    };
    // Currency columns keep four decimals.
    auto currency = [](const std::optional<double> &v) {
        // Rounds half to even at four decimals, so 1.23456 becomes 1.2346; an unset value stays
        // unset.
        return v ? std::optional<double>(roundHalfEven(*v, 4)) : std::nullopt;
    };
    set("CallIV", currency(m.callIV));
    set("PutIV", currency(m.putIV));
    set("ExpSort", m.expSort);
    set("Below", m.below);
    set("Above", m.above);
    set("PriceDiff", currency(m.priceDiff));
    set("IntRate", currency(m.intRate));
    set("Expiry", m.expiry);
    set("CreatedOn", m.createdOn);
    set("Name", m.name);
    // With nothing to write no statement runs, and that counts as success.
    if (sets.isEmpty())
        return true;
    QSqlQuery q(db.sql());
    q.prepare(QStringLiteral("UPDATE TempSheetList SET %1 WHERE Sheet = ?").arg(sets.join(QStringLiteral(", "))));
    for (const QVariant &v : values)
        q.addBindValue(v);
    // Bound last to match the WHERE placeholder after every SET one; a sheet with no row updates
    // nothing and still returns true.
    q.addBindValue(m.sheet);
    if (!q.exec())
        return fail(error, q.lastError().text());
    return true;
}

} // namespace kav
