/*
 * Reads working-sheet data from TempSheetList and TempSheets and adds strike rows to a sheet.
 * ReadSheetStrikeRange gives the highest and lowest positive strikes. StrikesToAdd turns one of
 * them, with a count and a step, into new strikes above or below that range. AddStrikes then
 * writes a CE and a PE row for each strike into both Sheets and TempSheets inside one transaction.
 * Each reader clears its output first and reports only a failed query as an error.
 */
#include "book/addstrikes.h"

#include "book/sheets.h"
#include "core/context.h"
#include "core/failure.h"
#include "core/rounding.h"

#include <QSqlError>
#include <QSqlQuery>

namespace kav {

bool ReadWorkingSheetsByExpiry(AppContext &ctx, QStringList *sheets, QString *error)
{
    sheets->clear();
    QSqlQuery q(ctx.db.sql());
    q.setForwardOnly(true);
    // Sheets come in ExpSort order, then by symbol. An empty table gives an empty list and true.
    if (!q.exec(QStringLiteral("SELECT Sheet FROM TempSheetList ORDER BY ExpSort, Symbol")))
        return fail(error, q.lastError().text());
    while (q.next())
        sheets->append(q.value(0).toString());
    return true;
}

bool ReadSheetPriceDiff(AppContext &ctx, const QString &sheet, double *priceDiff, QString *error)
{
    *priceDiff = 0;
    QSqlQuery q(ctx.db.sql());
    q.prepare(QStringLiteral("SELECT PriceDiff FROM TempSheetList WHERE Sheet = ?"));
    q.addBindValue(sheet);
    if (!q.exec())
        return fail(error, q.lastError().text());
    // A sheet with no row in TempSheetList leaves the difference at 0 and still succeeds.
    if (q.next())
        *priceDiff = q.value(0).toDouble();
    return true;
}

bool ReadSheetStrikeRange(AppContext &ctx, const QString &sheet, SheetStrikeRange *range, QString *error)
{
    *range = {};
    QSqlQuery q(ctx.db.sql());
    q.prepare(QStringLiteral("SELECT max(Strike), min(Strike) FROM TempSheets WHERE Sheet = ? AND Strike > 0"));
    q.addBindValue(sheet);
    if (!q.exec())
        return fail(error, q.lastError().text());
    // max and min always return one row. With no positive strike both values are NULL, and found
    // stays false.
    if (q.next() && !q.value(0).isNull()) {
        range->found = true;
        range->highest = q.value(0).toDouble();
        range->lowest = q.value(1).toDouble();
    }
    return true;
}

QList<double> StrikesToAdd(bool above, double highest, double lowest, int count, double step)
{
    QList<double> out;
    // A zero or negative count or step returns an empty list.
    if (count <= 0 || step <= 0)
        return out;
    double first = 0;
    double last = 0;
    if (above) {
        // Above: highest 100, count 3, step 5 gives first 105 and last 115, so the list is 105,
        // 110, 115.
        first = highest + step;
        if (first <= 0)
            first = step;
        last = first + (count - 1) * step;
    } else {
        // Below: lowest 20, count 5, step 5 gives first -5, raised to 5, and last 15, so the list
        // is only 5, 10, 15. The floor of one step can shorten the list.
        first = lowest - count * step;
        if (first <= 0)
            first = step;
        last = lowest - step;
    }
    // With lowest 5, count 2, step 5, first is raised to 5 while last is 0. last then becomes 5
    // and the single strike 5 is returned.
    if (first > last)
        last = step;
    // The step count is rounded before it bounds the loop. Each strike is rounded to four
    // decimals.
    const double steps = roundHalfEven((last - first) / step);
    for (int k = 0; k <= steps; ++k)
        out.append(roundHalfEven(first + k * step, 4));
    return out;
}

bool AddStrikes(AppContext &ctx, SheetBook &sheets, const QString &sheet, const QList<double> &strikes, int *added,
                QString *error)
{
    *added = 0;
    Database &db = ctx.db;
    double callIV = 0;
    double putIV = 0;
    QSqlQuery q(db.sql());
    q.prepare(QStringLiteral("SELECT CallIV, PutIV FROM TempSheetList WHERE Sheet = ?"));
    q.addBindValue(sheet);
    if (!q.exec())
        return fail(error, q.lastError().text());
    // A sheet missing from TempSheetList is an error raised before the transaction starts, and
    // nothing is added.
    if (!q.next())
        return fail(error, QStringLiteral("%1 is not among the working sheets: no strike was added.").arg(sheet));
    callIV = q.value(0).toDouble();
    putIV = q.value(1).toDouble();
    // finish releases the result so the same query can be prepared again in the loop.
    q.finish();

    // Each failure below returns before commit, so none of this call's rows is committed.
    Transaction tx(db);
    if (!tx.ok())
        return fail(error, tx.error());
    for (const double strike : strikes) {
        for (const char *kind : {"CE", "PE"}) {
            // A strike may already be in one table only: each table gets what it lacks.
            for (const char *table : {"Sheets", "TempSheets"}) {
                // The lookup matches the strike rounded to four decimals. A strike repeated in the
                // input finds the rows its first pass added, so it is skipped.
                q.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE Sheet = ? AND Strike = ? AND C_P = ? LIMIT 1")
                              .arg(QLatin1String(table)));
                q.addBindValue(sheet);
                q.addBindValue(roundHalfEven(strike, 4));
                q.addBindValue(QLatin1String(kind));
                if (!q.exec())
                    return fail(error, q.lastError().text());
                const bool exists = q.next();
                q.finish();
                if (exists)
                    continue;
                if (!sheets.AddStrikeRow(db, QLatin1String(table), sheet, strike, QLatin1String(kind),
                                         kind[0] == 'C' ? callIV : putIV, error))
                    return false;
                // added counts rows, not strikes: a strike new to both tables adds four.
                ++*added;
            }
        }
    }
    if (!tx.commit())
        return fail(error, tx.error());
    return true;
}

} // namespace kav
