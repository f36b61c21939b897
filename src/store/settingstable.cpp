/*
 * Reads and writes the preferences kept in the one-row SETTINGS table, and resets every sheet's
 * price token. Each function takes its database from the context and reports a failed statement
 * through the optional error text. The read and the update set their found flag or row count
 * first, so a caller sees false or zero on any early return. ResetAllTokens runs the sheet update,
 * the token mapping and the commit in one transaction, and subscribes only after the commit
 * succeeds.
 */
#include "store/settingstable.h"

#include "core/context.h"
#include "store/contracts.h"

#include <QSqlError>
#include <QSqlQuery>

namespace kav {

namespace {

// Copies the query's last error into error when one is given and always returns false, so callers
// can write return failed(q, error).
bool failed(const QSqlQuery &q, QString *error)
{
    if (error)
        *error = q.lastError().text();
    return false;
}

} // namespace

bool ReadSettingsTableRow(AppContext &ctx, SettingsTableRow *row, bool *found, QString *error)
{
    *found = false;
    QSqlQuery q(ctx.db.sql());
    if (!q.exec(QStringLiteral("SELECT NSEDPATH, NSEDFORMAT, GETONLINEPRICE, GETONLINEPRICEDELAY, LOADONLINETRADE, "
                               "LOADONLINETRADEDELAY, SERVERIP FROM SETTINGS LIMIT 1")))
        return failed(q, error);
    // An empty table is not an error: the result is false with found still false and error
    // untouched.
    if (!q.next())
        return false;
    *found = true;
    row->NSEDPATH = q.value(0).toString();
    row->NSEDFORMAT = q.value(1).toString();
    row->GETONLINEPRICE = q.value(2).toString();
    row->GETONLINEPRICEDELAY = q.value(3).isNull() ? QString() : q.value(3).toString();
    row->LOADONLINETRADE = q.value(4).toString();
    row->LOADONLINETRADEDELAY = q.value(5).isNull() ? QString() : q.value(5).toString();
    row->SERVERIP = q.value(6).toString();
    return true;
}

bool UpdateSettingsTable(AppContext &ctx, const SettingsTableRow &row, int *rowsAffected, QString *error)
{
    *rowsAffected = 0;
    QSqlQuery q(ctx.db.sql());
    q.prepare(QStringLiteral("UPDATE SETTINGS SET NSEDPATH = ?, NSEEPATH = ?, BSEDPATH = ?, BSEEPATH = ?, "
                             "NSEDFORMAT = ?, NSEEFORMAT = ?, BSEDFORMAT = ?, BSEEFORMAT = ?, GETONLINEPRICE = ?, "
                             "GETONLINEPRICEDELAY = ?, LOADONLINETRADE = ?, LOADONLINETRADEDELAY = ?, SERVERIP = ?"));
    // The one folder is bound to all four path columns and the one format to all four format
    // columns, in the placeholders' order.
    for (int i = 0; i < 4; ++i)
        q.addBindValue(row.NSEDPATH);
    for (int i = 0; i < 4; ++i)
        q.addBindValue(row.NSEDFORMAT);
    q.addBindValue(row.GETONLINEPRICE);
    // Delays are bound as numbers: toInt gives 0 for empty or non-numeric text, so "" stores 0 and
    // "15" stores 15.
    q.addBindValue(row.GETONLINEPRICEDELAY.toInt());
    q.addBindValue(row.LOADONLINETRADE);
    q.addBindValue(row.LOADONLINETRADEDELAY.toInt());
    q.addBindValue(row.SERVERIP);
    if (!q.exec())
        return failed(q, error);
    *rowsAffected = q.numRowsAffected();
    return true;
}

bool ResetAllTokens(AppContext &ctx, bool fut, QString *error)
{
    // The sheets lose their tokens and get their new ones together, or keep the old ones.
    Transaction tx(ctx.db);
    if (!tx.ok()) {
        if (error)
            *error = tx.error();
        return false;
    }
    QSqlQuery q(ctx.db.sql());
    if (!q.exec(QStringLiteral("UPDATE TempSheetList SET Above = 0")))
        return failed(q, error);
    // The old default is kept so that a failed mapping or commit can put it back; the failure
    // before this line has not changed it yet.
    const int before = ctx.settings.intDefaultTokenFUT;
    ctx.settings.intDefaultTokenFUT = fut ? 1 : 0;
    if (!MapSheetTokens(ctx, error) || !tx.commit()) {
        // MapSheetTokens may already have set its own reason; only an empty one is replaced by the
        // transaction's.
        if (error && error->isEmpty())
            *error = tx.error();
        ctx.settings.intDefaultTokenFUT = before;
        return false;
    }
    // Subscription waits for the commit, so it works from the committed tokens.
    SubscribeAllTokens(ctx);
    return true;
}

} // namespace kav
