/*
 * Reads and writes the stored online-price switch, and moves live prices into the working strike
 * rows. The bulk updates compare each row's ExpSort with today's date as a yyyyMMdd integer, so a
 * sheet expiring today still counts. The per-sheet read opens the first dealer connection. It
 * writes the future's price to the sheet's market and, only when live volatility is 1, the option
 * prices to its strike rows. Prices from the price database are divided by 100 and rounded
 * half-to-even to four places before they are stored.
 */
#include "shell/onlineprices.h"

#include "core/context.h"
#include "core/rounding.h"
#include "shell/dealerdatabase.h"

#include <QSqlError>
#include <QSqlQuery>

namespace kav {

namespace {

// Today's date formatted as yyyyMMdd gives an eight-digit integer. It is ordered the same way as
// the date, so it compares directly with ExpSort.
int todaySort(const AppContext &ctx)
{
    return ctx.clock.today().toString(QStringLiteral("yyyyMMdd")).toInt();
}

// The statement must have exactly one placeholder, which is bound to today's sort value.
bool runToday(AppContext &ctx, const char *sql, QString *error)
{
    QSqlQuery q(ctx.db.sql());
    q.prepare(QLatin1String(sql));
    q.addBindValue(todaySort(ctx));
    if (q.exec())
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

} // namespace

// Empty when the query fails or SETTINGS has no row. The value is trimmed, so a padded "YES "
// still reads as "YES".
QString StoredOnlinePrice(AppContext &ctx)
{
    QSqlQuery q(ctx.db.sql());
    if (q.exec(QStringLiteral("SELECT GETONLINEPRICE FROM SETTINGS")) && q.next())
        return q.value(0).toString().trimmed();
    return {};
}

bool SetStoredOnlinePrice(AppContext &ctx, bool on, QString *error)
{
    QSqlQuery q(ctx.db.sql());
    q.prepare(QStringLiteral("UPDATE SETTINGS SET GETONLINEPRICE = ?"));
    q.addBindValue(on ? QStringLiteral("YES") : QStringLiteral("NO"));
    if (q.exec())
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

// Both updates run inside one Transaction and commit only when both succeed. Rows with no strike
// (futures and underlyings) take any positive LTP. Strike rows take it only when LIV is non-zero.
bool SwitchOnStrikePrices(AppContext &ctx, QString *error)
{
    Transaction tx(ctx.db);
    return tx.ok()
        && runToday(ctx, "UPDATE TempSheets SET Price = LTP WHERE Strike <= 0 AND LTP > 0 AND ExpSort >= ?", error)
        && runToday(ctx, "UPDATE TempSheets SET Price = LTP WHERE Strike > 0 AND LTP > 0 AND LIV <> 0 AND ExpSort >= ?",
                    error)
        && tx.commit();
}

// Copies TIV back into IV for every strike row that has not expired, whatever its LIV.
bool RestoreOwnVolatility(AppContext &ctx, QString *error)
{
    return runToday(ctx, "UPDATE TempSheets SET IV = TIV WHERE Strike > 0 AND ExpSort >= ?", error);
}

bool LiveIVStrikePrices(AppContext &ctx, QString *error)
{
    return runToday(ctx, "UPDATE TempSheets SET Price = LTP WHERE LTP > 0 AND Strike > 0 AND LIV <> 0 AND ExpSort >= ?",
                    error);
}

bool ReadSheetFromPriceDatabase(AppContext &ctx, const QString &sheet,
                                const std::function<void(double market)> &marketSet, PriceDatabaseUpdate *update,
                                QString *error)
{
    PriceDatabaseUpdate done;
    // With no dealer connection at index 0, the function returns true without changing anything
    // and leaves `update` untouched.
    const std::optional<DealerConnection> connection = dealerConnection(ctx.servers, 0);
    if (!connection)
        return true;
    DealerDatabase prices(*connection);
    QString why;
    if (!prices.open(&why)) {
        ctx.log.LogError(why, QStringLiteral("MDIONLINECLK"));
        ctx.ui.message(QStringLiteral("Can't connect Server : TrenzoPlus"));
        if (error)
            *error = why;
        return false;
    }
    QSqlQuery q(ctx.db.sql());
    q.prepare(QStringLiteral("SELECT Symbol, Expiry FROM TempSheetList WHERE Sheet = ?"));
    q.addBindValue(sheet);
    // A sheet that is not in TempSheetList returns true with nothing changed, and `error` gets the
    // empty error text. Only a real query error returns false.
    if (!q.exec() || !q.next()) {
        if (error)
            *error = q.lastError().text();
        return q.lastError().type() == QSqlError::NoError;
    }
    const QString symbol = q.value(0).toString();
    // Expiry is stored as dd/MM/yyyy text. Any other form gives an invalid QDate.
    const QDate expiry = QDate::fromString(q.value(1).toString(), QStringLiteral("dd/MM/yyyy"));
    q.finish();
    const qint64 expDate = priceDatabaseExpiry(expiry);

    // A server that stops answering is told as one that cannot be reached.
    auto failed = [&]() {
        if (prices.timedOut())
            ctx.ui.message(QStringLiteral("Can't connect Server : TrenzoPlus"));
        if (error)
            *error = why;
        return false;
    };
    const std::optional<double> ltp = ReadFuturePrice(prices, symbol, expDate, &why);
    if (!why.isEmpty())
        return failed();
    if (ltp && *ltp > 0) {
        // A price of 245075 becomes 2450.75.
        const double market = roundHalfEven(*ltp / 100, 4);
        q.prepare(QStringLiteral("UPDATE TempSheetList SET Market = ? WHERE Sheet = ?"));
        q.addBindValue(market);
        q.addBindValue(sheet);
        if (!q.exec()) {
            if (error)
                *error = q.lastError().text();
            return false;
        }
        done.marketFound = true;
        done.market = market;
        ctx.ui.processEvents();
        if (marketSet)
            marketSet(market);
    }

    // Option prices are read only when live volatility is exactly 1.
    if (ctx.settings.intLiveIV == 1) {
        QList<double> strikes;
        QStringList kinds;
        q.prepare(QStringLiteral("SELECT DISTINCT Strike, C_P FROM TempSheets WHERE Sheet = ? AND Units <> 0"));
        q.addBindValue(sheet);
        if (q.exec()) {
            while (q.next()) {
                // Strikes and option kinds are collected as two separate lists. The update below
                // changes only rows that exist with both the strike and the kind. A failed query
                // leaves both lists empty.
                if (!strikes.contains(q.value(0).toDouble()))
                    strikes << q.value(0).toDouble();
                if (!kinds.contains(q.value(1).toString()))
                    kinds << q.value(1).toString();
            }
        }
        q.finish();
        const QList<SpreadPrice> options = ReadOptionPrices(prices, symbol, expDate, strikes, kinds, &why);
        if (!why.isEmpty())
            return failed();
        q.prepare(QStringLiteral("UPDATE TempSheets SET Price = ? WHERE Sheet = ? AND Strike = ? AND C_P = ?"));
        for (const SpreadPrice &o : options) {
            // Non-positive prices are skipped, so `optionPrices` counts only the rows actually
            // written.
            if (o.LTP <= 0)
                continue;
            q.addBindValue(roundHalfEven(o.LTP / 100, 4));
            q.addBindValue(sheet);
            q.addBindValue(o.Strike);
            q.addBindValue(o.OptType);
            if (!q.exec()) {
                if (error)
                    *error = q.lastError().text();
                return false;
            }
            ++done.optionPrices;
            ctx.ui.processEvents();
        }
    }
    // `update` is written only when the whole read succeeds. Every early return leaves it as the
    // caller had it.
    if (update)
        *update = done;
    return true;
}

} // namespace kav
