/*
 * Loads what opening a sheet needs from the working tables: its sheet-list row, its exchange and
 * its last future and equity prices, and makes sure the sheet has its F and E rows.
 * PrepareSheetRows does its work in one transaction, first resetting positions and calling the
 * rebuild hook when one is given. The other helpers pick the expiry time shown from the settings
 * and copy margin values from a script-master row into the window state.
 */
#include "shell/sheetopen.h"

#include "book/sheets.h"
#include "core/database.h"
#include "core/settingsvalues.h"
#include "core/rounding.h"
#include "shell/sheetwindowstate.h"
#include "store/classifiers.h"
#include "store/scriptmaster.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace kav {

namespace {

// Runs a prepared query, copying its error text into `error` when it fails and one is given.
bool run(QSqlQuery &q, QString *error)
{
    if (q.exec())
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

} // namespace

bool ReadSheetListValues(Database &db, const QString &sheet, std::optional<SheetListValues> *out, QString *error)
{
    // The result is cleared first, so a failed query or an unknown sheet leaves it empty; an
    // unknown sheet still returns true.
    out->reset();
    QSqlQuery q(db.sql());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT Sheet, Symbol, Expiry, Balance, Expense, Stock, Market, CallIV, PutIV, IntRate, "
                             "Delta, Gamma, Vega, Theta, Rho, Future, Traded, Equity, ETraded, FutR, CallR, "
                             "PriceDiff, Days, Above FROM TempSheetList WHERE Sheet = ?"));
    q.addBindValue(sheet);
    if (!run(q, error))
        return false;
    if (!q.next())
        return true;
    SheetListValues v;
    // Columns are read by position, so the pointer list below must follow the SELECT list exactly:
    // three texts, twenty numbers, then Above.
    int i = 0;
    v.Sheet = q.value(i++).toString();
    v.Symbol = q.value(i++).toString();
    v.Expiry = q.value(i++).toString();
    for (double *d : {&v.Balance, &v.Expense, &v.Stock, &v.Market, &v.CallIV, &v.PutIV, &v.IntRate, &v.Delta,
                      &v.Gamma, &v.Vega, &v.Theta, &v.Rho, &v.Future, &v.Traded, &v.Equity, &v.ETraded, &v.FutR,
                      &v.CallR, &v.PriceDiff, &v.Days})
        *d = q.value(i++).toDouble();
    v.Above = q.value(i++).toInt();
    *out = v;
    return true;
}

bool SheetHasKindRow(Database &db, const QString &sheet, const QString &letter, bool *has, QString *error)
{
    QSqlQuery q(db.sql());
    // The kind is matched on the first letter of C_P in any case; `has` is set only when the query
    // ran.
    q.prepare(QStringLiteral("SELECT 1 FROM TempSheets WHERE Sheet = ? AND upper(substr(C_P, 1, 1)) = ? LIMIT 1"));
    q.addBindValue(sheet);
    q.addBindValue(letter.toUpper());
    if (!run(q, error))
        return false;
    *has = q.next();
    return true;
}

QString SheetExchange(Database &db, const QString &sheet)
{
    QSqlQuery q(db.sql());
    // Two rows are enough to tell one exchange from several; a failed query, no rows or more than
    // one distinct exchange all give "NSE".
    q.prepare(QStringLiteral("SELECT DISTINCT Exchange FROM TempTrack WHERE Sheet = ? LIMIT 2"));
    q.addBindValue(sheet);
    if (!q.exec())
        return QStringLiteral("NSE");
    QStringList found;
    while (q.next())
        found << q.value(0).toString();
    return found.size() == 1 ? found.first() : QStringLiteral("NSE");
}

void SheetLastPrices(Database &db, const QString &sheet, double market, double *futltp, double *eqltp)
{
    *futltp = market;
    *eqltp = market;
    QSqlQuery q(db.sql());
    q.prepare(QStringLiteral("SELECT C_P, LTP FROM TempSheets WHERE Sheet = ? AND Strike <= 0 AND LTP > 0"));
    q.addBindValue(sheet);
    if (!q.exec())
        return;
    // When several rows of one kind match, the last one read wins.
    while (q.next()) {
        const QString kind = q.value(0).toString().toUpper();
        if (kind.startsWith(u'F'))
            *futltp = q.value(1).toDouble();
        else if (kind.startsWith(u'E'))
            *eqltp = q.value(1).toDouble();
    }
}

bool PrepareSheetRows(Database &db, SheetBook &book, const QString &sheet, const RebuildHook &rebuild,
                      const QString &exchange, QString *error)
{
    // The steps below count only when the commit at the end succeeds.
    Transaction tx(db);
    if (!tx.ok()) {
        if (error)
            *error = tx.error();
        return false;
    }
    // With a rebuild hook, the sheet's positions are reset before the hook rebuilds the sheet for
    // the given exchange.
    if (rebuild) {
        if (!ResetSheetPositions(db, sheet, error))
            return false;
        rebuild(sheet, exchange);
    }
    for (const QString &letter : {QStringLiteral("F"), QStringLiteral("E")}) {
        // A sheet lacking an F or an E row gets one of that kind added to TempSheets through the
        // book.
        bool has = true;
        if (!SheetHasKindRow(db, sheet, letter, &has, error))
            return false;
        if (!has && !book.AddStrikeRow(db, QStringLiteral("TempSheets"), sheet, 0, letter, 0, error))
            return false;
    }
    if (!tx.commit()) {
        if (error)
            *error = tx.error();
        return false;
    }
    return true;
}

QString ExpiryTimeOfSheet(const Settings &s, const QString &sheet)
{
    // An expiry time is shown only when both settings are 1; otherwise the result is empty.
    if (s.intShowHoursMinutes != 1 || s.intSelectedExpTime != 1)
        return {};
    // Currency and interest-rate symbols take the NCD time, every other sheet the NFO time.
    return IsCurrencySymbol(sheet) || IsInterestRateSymbol(sheet) ? s.strExpiryTimeNCD : s.strExpiryTimeNFO;
}

void TakeScriptMaster(SheetWindowState &state, const ScriptMasterRow &row)
{
    // Only the lot size and the four margin values are copied; the rest of the state is left as it
    // was.
    state.lngLotSize = row.LotSize;
    state.dblExpMargin = row.ExpMargin;
    state.dblFutMargin = row.FutMargin;
    state.dblSecondLine = row.SecondLine;
    state.dblOptMargin = row.OptMargin;
}

} // namespace kav
