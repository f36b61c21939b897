/*
 * Creates, finds and removes the rows of a sheet, whose id is the symbol, a bar and the expiry as
 * dd-MMM-yyyy. CreateSheetRows writes the list row to TempSheetList (and to SheetList unless the
 * sheet was removed since the save), then a future and an equity row at strike 0 in TempSheets,
 * all in one transaction. AutoCreatePortfolio works out a new sheet's strike step, rate, starting
 * market, volatilities and days before handing them to CreateSheetRows. Removal first copies the
 * sheet's loaded exchange trades into the removed-trades tables, then deletes its rows and records
 * a working sheet in removedSinceSave, which sheetExistsAnywhere and CreateSheetRows consult
 * afterwards.
 */
#include "book/sheets.h"

#include "book/daystoexpiry.h"
#include "book/pricing.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/rounding.h"
#include "store/classifiers.h"
#include "store/contracts.h"
#include "store/schema.h"
#include "store/scriptmaster.h"
#include "core/failure.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace kav {

namespace {

// Every table whose rows are keyed by Sheet, saved and working; a sheet not removed since the save
// is looked up, and deleted, in all of them.
const QStringList kSheetTables = {QStringLiteral("Sheets"), QStringLiteral("TempSheets"), QStringLiteral("Track"),
                                  QStringLiteral("TempTrack"), QStringLiteral("SheetList"),
                                  QStringLiteral("TempSheetList")};
// The working subset, used for a sheet removed since the save and for a sheet found in
// TempSheetList.
const QStringList kWorkingSheetTables = {QStringLiteral("TempSheets"), QStringLiteral("TempTrack"),
                                         QStringLiteral("TempSheetList")};

// The market a new sheet of a symbol starts from when the symbol is known: its working sheet
// nearest in expiry (the earlier one on a tie), with that sheet's volatilities.
struct KnownMarket {
    double market = 0;
    double callIV = 0;
    double putIV = 0;
};

// Rows come in ExpSort order, and a row replaces the best only at a strictly smaller distance, so
// a tie keeps the earlier expiry. For an expiry 30 days after one sheet and 28 days before
// another, the later sheet wins. An unreadable sort date gets the largest distance, so it is kept
// only when no other row is valid. No row with Market > 0 gives none with `error` untouched, which
// the caller uses to tell "unknown" from a failed read.
std::optional<KnownMarket> nearestSheetMarket(Database &db, const QString &symbol, const QDate &expiry,
                                             QString *error)
{
    QSqlQuery q(db.sql());
    q.prepare(QStringLiteral("SELECT Market, CallIV, PutIV, ExpSort FROM TempSheetList "
                             "WHERE Symbol = ? AND Market > 0 ORDER BY ExpSort"));
    q.addBindValue(symbol);
    if (!q.exec()) {
        *error = q.lastError().text();
        return std::nullopt;
    }
    std::optional<KnownMarket> best;
    qint64 bestDistance = 0;
    while (q.next()) {
        const QDate other = fromSortDate(q.value(3).toInt());
        const qint64 distance = other.isValid() ? std::abs(other.daysTo(expiry)) : std::numeric_limits<qint64>::max();
        if (best && distance >= bestDistance)
            continue;
        best = KnownMarket{q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toDouble()};
        bestDistance = distance;
    }
    return best;
}

// The last price the contract table holds for a future of the symbol: the first one expiring on
// or after `expSort`, else the latest before it. Rupees; none when no future has a price.
std::optional<double> futurePriceOfSymbol(Database &db, const QString &symbol, int expSort, QString *error)
{
    QSqlQuery q(db.sql());
    // Strike <= 0 keeps futures only. `ExpSort < ?` sorts as 0 for futures on or after the sheet's
    // expiry, so they come first, then by closeness: for expSort 100 with futures at 90 and 120,
    // the one at 120 is chosen.
    q.prepare(QStringLiteral("SELECT LTP FROM NSEContract WHERE SYMBOL = ? AND ExpSort > 0 AND Strike <= 0 "
                             "AND LTP > 0 ORDER BY ExpSort < ?, abs(ExpSort - ?) LIMIT 1"));
    q.addBindValue(symbol);
    q.addBindValue(expSort);
    q.addBindValue(expSort);
    if (!q.exec()) {
        *error = q.lastError().text();
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    // LTP is held in hundredths; dividing by 100 gives rupees.
    return q.value(0).toDouble() / 100.0;
}

} // namespace

// The strike has to fit a 32-bit whole number in hundredths after half-even rounding, as
// AddStrikeRow needs: 21474836.48 gives 2147483648, one past the limit, so it is refused.
bool StrikeFitsSheets(double strike)
{
    return std::isfinite(strike) && toInt32(roundHalfEven(strike * 100.0)).has_value();
}

QString MakeSheetId(const QString &symbol, const QDate &expiry)
{
    // The C locale keeps the month abbreviation the same whatever the system language, so ids made
    // on different machines match.
    return symbol + u'|' + QLocale::c().toString(expiry, QStringLiteral("dd-MMM-yyyy"));
}

QString SymbolOfSheet(const QString &sheetId)
{
    const qsizetype bar = sheetId.indexOf(u'|');
    // An id without a bar is taken as the symbol itself.
    return bar < 0 ? sheetId : sheetId.left(bar);
}

QString OptionRowsOnly(const QString &alias)
{
    const QString column = alias.isEmpty() ? QStringLiteral("C_P") : alias + QStringLiteral(".C_P");
    // Keeps rows whose C_P starts with C or P in either case, dropping future and equity rows.
    return QStringLiteral("upper(substr(%1, 1, 1)) IN ('C', 'P')").arg(column);
}

// Copies the history's rows of the sheet into each table of `into`, preparing anew per table since
// the table name is part of the text; the first failure stops the loop and leaves earlier inserts
// to the caller's transaction.
bool RememberRemovedTrades(Database &db, const QString &sheet, const QString &history, const QStringList &into,
                           QString *error)
{
    QSqlQuery q(db.sql());
    for (const QString &table : into) {
        // Only exchange trades come back through a load; a typed trade or a booking code does not.
        if (!q.prepare(QStringLiteral("INSERT INTO %1 (Dated, F_O, TradeNo, TradeNum, Exchange, Sheet) "
                                      "SELECT Dated, F_O, TradeNo, TradeNum, Exchange, Sheet FROM %2 "
                                      "WHERE Sheet = ? AND TradeNo > 0")
                           .arg(table, history)))
            return fail(error, q.lastError().text());
        q.addBindValue(sheet);
        if (!q.exec())
            return fail(error, q.lastError().text());
    }
    return true;
}

bool StoreSheetDays(Database &db, const QString &sheet, double days, QString *error)
{
    QSqlQuery q(db.sql());
    q.prepare(QStringLiteral("UPDATE TempSheetList SET Days = ? WHERE Sheet = ?"));
    q.addBindValue(roundHalfEven(days, 4)); // a currency column keeps four decimals
    q.addBindValue(sheet);
    if (!q.exec())
        return fail(error, q.lastError().text());
    return true;
}

// For a sheet removed since the save only the working tables count, because the saved tables keep
// its old rows until the save. A query that fails counts as not found.
bool SheetBook::sheetExistsAnywhere(const QString &sheet)
{
    QSqlQuery q(m_ctx.db.sql());
    const QStringList &tables = m_ctx.removedSinceSave.contains(sheet) ? kWorkingSheetTables : kSheetTables;
    for (const QString &table : tables) {
        q.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE Sheet = ? LIMIT 1").arg(table));
        q.addBindValue(sheet);
        if (q.exec() && q.next())
            return true;
    }
    return false;
}

bool SheetBook::CreateSheetRows(const NewSheet &s, QString *error)
{
    Database &db = m_ctx.db;
    // The message is shown once per sheet through m_refused; later attempts for the same sheet
    // fail quietly with the error text only.
    if (sheetExistsAnywhere(s.sheet)) {
        if (!m_refused.contains(s.sheet)) {
            m_refused.insert(s.sheet);
            m_ctx.ui.messageBox(QStringLiteral("Sheet %1 already exists in the saved or working sheets and is not "
                                               "created again.")
                                    .arg(s.sheet),
                                MsgButtons::Ok, MsgIcon::Exclamation);
        }
        return fail(error, QStringLiteral("Sheet exists: ") + s.sheet);
    }

    Transaction tx(db);
    if (!tx.ok())
        return fail(error, tx.error());

    // With intDefaultTokenFUT = 1 the token is that of the future of the sheet's expiry; otherwise
    // the equity token, looked up with expiry 0.
    const int token = FindContractToken(db, s.symbol, m_ctx.settings.intDefaultTokenFUT == 1 ? s.expSort : 0, 0,
                                        m_ctx.settings.intDefaultTokenFUT == 1 ? QStringLiteral("F") : QStringLiteral("E"));
    // The values follow the list table's column order, so a column added to the schema needs its
    // value added here at the same place.
    QVariantList row;
    row << s.sheet << 0 << 0 << s.middle << s.callIV << s.putIV;
    for (int i = 0; i < 21; ++i) // DNeutral .. ExpOptions
        row << 0;
    row << s.expiry << s.createdOn << s.name << s.below << token << s.strikeStep << roundHalfEven(s.intRate, 4)
        << roundHalfEven(s.days, 4) << 0 << 0 << 0 << s.symbol << s.expSort << 0 << 0 << 0 << 0;
    // The saved list row of a sheet removed since the save stays until the save puts this one in
    // its place.
    QStringList listTables = {QStringLiteral("TempSheetList")};
    if (!m_ctx.removedSinceSave.contains(s.sheet))
        listTables.prepend(QStringLiteral("SheetList"));
    for (const QString &table : listTables) {
        RowInserter ins(db, schema::table(table));
        if (!ins.insert(row, error))
            return false;
    }
    // Every new sheet starts with a future ("F") and an equity ("E") row at strike 0 and
    // volatility 0.
    if (!AddStrikeRow(db, QStringLiteral("TempSheets"), s.sheet, 0, QStringLiteral("F"), 0, error)
        || !AddStrikeRow(db, QStringLiteral("TempSheets"), s.sheet, 0, QStringLiteral("E"), 0, error))
        return false;
    if (!tx.commit())
        return fail(error, tx.error());
    return true;
}

// `tables` is a comma-separated list; blank names are skipped and an unknown name fails. The
// strike must fit in hundredths as StrikeFitsSheets checks.
bool SheetBook::AddStrikeRow(Database &db, const QString &tables, const QString &sheet, double strike,
                             const QString &kind, double iv, QString *error)
{
    const auto paise = toInt32(roundHalfEven(strike * 100.0));
    if (!std::isfinite(strike) || !paise)
        return fail(error, QStringLiteral("Strike out of range: %1 of %2").arg(QString::number(strike), sheet));
    QString symbol;
    int expSort = 0;
    int rows = 0;
    {
        QSqlQuery q(db.sql());
        q.prepare(QStringLiteral("SELECT Symbol, ExpSort FROM TempSheetList WHERE Sheet = ?"));
        q.addBindValue(sheet);
        if (!q.exec())
            return fail(error, q.lastError().text());
        while (q.next()) {
            if (++rows == 1) {
                symbol = q.value(0).toString();
                expSort = q.value(1).toInt();
            }
        }
        // Symbol and expiry are used only when exactly one list row matches; none or several leave
        // a blank symbol and expiry 0 for the token lookup.
        if (rows != 1) {
            symbol.clear();
            expSort = 0;
        }
    }
    double ltp = 0;
    const int token = FindContractToken(db, symbol, expSort, *paise, kind, &ltp);
    // The price FindContractToken reports fills both price columns, and the volatility both
    // volatility columns.
    const QVariantList row = {roundHalfEven(strike, 4), kind, 0, 0, ltp, iv, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              sheet, ltp, iv, 1, 0, 0, token, symbol, expSort};
    for (const QString &t : tables.split(u',')) {
        const QString table = t.trimmed();
        if (table.isEmpty())
            continue;
        const TableDef *found = schema::findTable(table);
        if (!found)
            return fail(error, QStringLiteral("No table ") + table);
        // The schema definition is copied so widening the Sheet column here does not change it for
        // other inserts.
        TableDef def = *found;
        // A sheet of the list keeps its name, however long an older file let it be.
        if (rows > 0) {
            ColumnDef &name = def.columns[def.columnIndex(QStringLiteral("Sheet"))];
            name.size = std::max(name.size, int(sheet.size()));
        }
        RowInserter ins(db, def);
        if (!ins.insert(row, error))
            return false;
    }
    // Only a contract that was found (token above 0) is subscribed for live prices.
    if (token > 0)
        SubscribeToken(m_ctx, token);
    return true;
}

// False for an invalid expiry, a working sheet of the same symbol and expiry, a failed check
// query, an expiry the series refuses, or a failed create.
bool SheetBook::AutoCreatePortfolio(const QString &symbol, const QDate &expiry, const QDate &createdOn)
{
    if (!expiry.isValid())
        return false;
    const QString sheet = MakeSheetId(symbol, expiry);
    // The display name is the symbol, the upper-case month abbreviation and the year, e.g. NIFTY
    // with a March expiry gives NIFTY, MAR and the year run together.
    const QString name =
        symbol + QLocale::c().toString(expiry, QStringLiteral("MMM")).toUpper() + QString::number(expiry.year());

    const bool currencyLike = IsCurrencySymbol(symbol) || IsInterestRateSymbol(symbol);
    double middle = 3500;
    double step = 100;
    double rate = m_ctx.settings.dblStockIntRate;
    // Index, currency, interest-rate and commodity symbols get rate 0; all others take the stock
    // rate from the settings.
    if (symbol.contains(QLatin1String("NIFTY")) || symbol.contains(QLatin1String("CNXIT")) || currencyLike
        || IsCommoditySymbol(symbol))
        rate = 0;
    if (currencyLike) {
        step = 0.25;
        middle = 75;
    }

    const auto known = findScriptMaster(m_ctx.db, symbol);
    if (!known) {
        // A new symbol: its equity token and price stay unknown (0) until a price file brings them.
        InsertScriptMaster(m_ctx.db, symbol, 100, 6, 1, 0, 0);
    } else if (!currencyLike) {
        // A known symbol that is not currency-like gets a lot-size estimate in place of 3500;
        // currency-like symbols keep 75.
        middle = EstimateMiddleStrike(500000, known->LotSize);
    }

    const int expSort = sortDate(expiry);
    {
        QSqlQuery q(m_ctx.db.sql());
        q.prepare(QStringLiteral("SELECT 1 FROM TempSheetList WHERE Symbol = ? AND ExpSort = ? LIMIT 1"));
        q.addBindValue(symbol);
        q.addBindValue(expSort);
        if (!q.exec() || q.next())
            return false;
    }
    if (!m_ctx.series.admits(expSort))
        return false;

    // A symbol already traded starts where its other sheets, or its future, stand: an estimate
    // from the lot size can be far off the price and would value every position at it.
    // A read that fails leaves the estimate, and the log says why.
    double callIV = 0, putIV = 0;
    QString readError;
    // Order of sources: the nearest working sheet's market and volatilities, else the symbol's
    // future price, else the estimate. The future is read only when the sheet read did not fail,
    // and any read error is logged without stopping the create.
    if (const auto sibling = nearestSheetMarket(m_ctx.db, symbol, expiry, &readError)) {
        middle = sibling->market;
        callIV = sibling->callIV;
        putIV = sibling->putIV;
    } else if (const auto price = readError.isEmpty() ? futurePriceOfSymbol(m_ctx.db, symbol, expSort, &readError)
                                                      : std::nullopt) {
        middle = *price;
    }
    if (!readError.isEmpty())
        m_ctx.log.LogError(readError + QStringLiteral(" (market of ") + sheet + u')', QStringLiteral("AUTOCREATE"));

    NewSheet s;
    s.sheet = sheet;
    s.middle = middle;
    s.callIV = callIV;
    s.putIV = putIV;
    s.expiry = shortDate(expiry);
    s.createdOn = shortDate(createdOn);
    s.name = name;
    s.below = 1;
    s.above = 1;
    s.strikeStep = step;
    s.intRate = rate;
    s.symbol = symbol;
    s.expSort = expSort;
    // Valued from the start with its own days, as a sheet made in the new-sheet window is; with 0
    // it would count as expiring today.
    s.days = DaysToExpiry(m_ctx, expiry);
    // The error text is dropped here; CreateSheetRows has already shown the message for an
    // existing sheet.
    QString error;
    if (!CreateSheetRows(s, &error))
        return false;
    m_ctx.log.LogEvent(m_ctx.strClientID, QStringLiteral("NEW Sheet CREATED : ") + sheet);
    return true;
}

bool SheetBook::DeleteSheet(const QString &sheet)
{
    // Only a Yes goes on; a No returns false without a message.
    if (m_ctx.ui.messageBox(QStringLiteral("Delete : ") + sheet, MsgButtons::YesNo, MsgIcon::Exclamation, {}, 2)
        != MsgAnswer::Yes)
        return false;
    QString error;
    if (!removeSheetRows(sheet, &error)) {
        // Unlike a "No", a failure is told: the sheet is still there, whole.
        m_ctx.log.LogError(error, QStringLiteral("MDIDELETE"));
        m_ctx.ui.messageBox(QStringLiteral("Sheet NOT Deleted : ") + sheet + QStringLiteral("\r\n") + error,
                            MsgButtons::Ok, MsgIcon::Critical);
        return false;
    }
    return true;
}

bool SheetBook::removeSheetRows(const QString &sheet, QString *error)
{
    Transaction tx(m_ctx.db);
    if (!tx.ok())
        return fail(error, tx.error());
    QSqlQuery q(m_ctx.db.sql());
    q.prepare(QStringLiteral("SELECT 1 FROM TempSheetList WHERE Sheet = ? LIMIT 1"));
    q.addBindValue(sheet);
    if (!q.exec())
        return fail(error, q.lastError().text());
    // Whether the sheet is in the working list decides which history, which removed-trades tables
    // and which sheet tables are used.
    const bool working = q.next();
    // Releases the select before the query object is prepared again.
    q.finish();
    // Its loaded trades are never booked again: the working history's, kept with the working
    // tables until the save; the saved history's of a sheet outside the working set, saved now.
    const QStringList remembered = working ? QStringList{QStringLiteral("TempRemovedTrades")}
                                           : QStringList{QStringLiteral("TempRemovedTrades"), QStringLiteral("RemovedTrades")};
    if (!RememberRemovedTrades(m_ctx.db, sheet, working ? QStringLiteral("TempTrack") : QStringLiteral("Track"),
                               remembered, error))
        return false;
    for (const QString &table : working ? kWorkingSheetTables : kSheetTables) {
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE Sheet = ?").arg(table));
        q.addBindValue(sheet);
        if (!q.exec())
            return fail(error, q.lastError().text());
    }
    if (!tx.commit())
        return fail(error, tx.error());
    // Marked only after the commit, so a removal that failed leaves the sheet counted as still
    // saved.
    if (working)
        m_ctx.removedSinceSave.add(sheet, false);
    return true;
}

// The nearest sheet is the symbol's earliest expiry, which may be the given sheet itself. A
// missing row or a failed first read gives false with "No sheet".
bool SheetBook::GetNearestSheetOfSymbol(const QString &sheet, QString *nearest, QString *error)
{
    nearest->clear();
    QSqlQuery q(m_ctx.db.sql());
    q.prepare(QStringLiteral("SELECT Symbol FROM TempSheetList WHERE Sheet = ?"));
    q.addBindValue(sheet);
    if (!q.exec() || !q.next())
        return fail(error, QStringLiteral("No sheet ") + sheet);
    const QString symbol = q.value(0).toString();
    q.prepare(QStringLiteral("SELECT Sheet FROM TempSheetList WHERE Symbol = ? ORDER BY ExpSort, Symbol LIMIT 1"));
    q.addBindValue(symbol);
    if (!q.exec())
        return fail(error, q.lastError().text());
    if (q.next())
        *nearest = q.value(0).toString();
    return true;
}

} // namespace kav
