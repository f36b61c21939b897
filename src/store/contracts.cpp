#include "store/contracts.h"

#include "core/context.h"
#include "core/rounding.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace kav {

int FindContractToken(Database &db, const QString &symbol, int expSort, int strikePaise, const QString &cp,
                      double *ltp)
{
    QSqlQuery q(db.sql());
    const QString kind = cp.trimmed();
    if (kind.startsWith(u'E', Qt::CaseInsensitive) || expSort <= 0) {
        q.prepare(QStringLiteral("SELECT Token, LTP FROM NSEContract WHERE SYMBOL = ? AND ExpSort <= 0 "
                                 "AND Strike <= 0 ORDER BY ExpSort LIMIT 1"));
        q.addBindValue(symbol);
    } else if (kind.startsWith(u'F', Qt::CaseInsensitive) || strikePaise <= 0) {
        q.prepare(QStringLiteral("SELECT Token, LTP FROM NSEContract WHERE SYMBOL = ? AND ExpSort >= ? "
                                 "AND Strike <= 0 ORDER BY ExpSort LIMIT 1"));
        q.addBindValue(symbol);
        q.addBindValue(expSort);
    } else {
        q.prepare(QStringLiteral("SELECT Token, LTP FROM NSEContract WHERE SYMBOL = ? AND ExpSort = ? "
                                 "AND Strike = ? AND substr(Opt, 1, 1) = ? ORDER BY ExpSort LIMIT 1"));
        q.addBindValue(symbol);
        q.addBindValue(expSort);
        q.addBindValue(strikePaise);
        q.addBindValue(kind.left(1));
    }
    if (!q.exec() || !q.next())
        return 0;
    if (ltp)
        *ltp = q.value(1).toDouble() / 100.0;
    return q.value(0).toInt();
}

bool MapSheetTokens(AppContext &ctx, QString *error)
{
    Database &db = ctx.db;
    QSqlQuery sheets(db.sql());
    if (!sheets.exec(QStringLiteral("SELECT Sheet, Symbol, ExpSort, Above FROM TempSheetList ORDER BY Symbol, ExpSort"))) {
        if (error)
            *error = sheets.lastError().text();
        return false;
    }
    struct SheetRow {
        QString sheet, symbol;
        int expSort, above;
    };
    QList<SheetRow> rows;
    while (sheets.next())
        rows.append({sheets.value(0).toString(), sheets.value(1).toString(), sheets.value(2).toInt(),
                     sheets.value(3).toInt()});

    Transaction tx(db);
    QSqlQuery check(db.sql());
    check.prepare(QStringLiteral("SELECT SYMBOL, Strike FROM NSEContract WHERE Token = ?"));
    QSqlQuery setAbove(db.sql());
    setAbove.prepare(QStringLiteral("UPDATE TempSheetList SET Above = ? WHERE Sheet = ?"));
    QSqlQuery strikes(db.sql());
    strikes.prepare(QStringLiteral("SELECT Strike, C_P FROM TempSheets WHERE Sheet = ? AND (Token <= 0 OR Token IS NULL)"));
    QSqlQuery setToken(db.sql());
    setToken.prepare(QStringLiteral("UPDATE TempSheets SET Token = ? WHERE Sheet = ? AND Strike = ? AND C_P = ?"));

    for (const auto &r : rows) {
        ctx.ui.setStatus(3, QStringLiteral("UND ") + r.sheet);
        const int candidate = FindContractToken(db, r.symbol, ctx.settings.intDefaultTokenFUT == 1 ? r.expSort : 0,
                                                0, QString());
        int above = r.above;
        if (above <= 0) {
            above = candidate;
        } else {
            check.addBindValue(above);
            const bool found = check.exec() && check.next();
            if (!found || check.value(0).toString() != r.symbol || check.value(1).toInt() > 0)
                above = candidate;
            check.finish();
        }
        if (above != r.above) {
            setAbove.addBindValue(above);
            setAbove.addBindValue(r.sheet);
            if (!setAbove.exec()) {
                if (error)
                    *error = setAbove.lastError().text();
                return false;
            }
        }

        ctx.ui.setStatus(3, QStringLiteral("OPT ") + r.sheet);
        strikes.addBindValue(r.sheet);
        if (!strikes.exec()) {
            if (error)
                *error = strikes.lastError().text();
            return false;
        }
        QList<std::pair<double, QString>> missing;
        while (strikes.next())
            missing.append({strikes.value(0).toDouble(), strikes.value(1).toString()});
        for (const auto &[strike, cp] : missing) {
            const int paise = int(roundHalfEven(strike * 100.0));
            setToken.addBindValue(FindContractToken(db, r.symbol, r.expSort, paise, cp));
            setToken.addBindValue(r.sheet);
            setToken.addBindValue(strike);
            setToken.addBindValue(cp);
            if (!setToken.exec()) {
                if (error)
                    *error = setToken.lastError().text();
                return false;
            }
        }
    }
    if (!tx.commit()) {
        if (error)
            *error = tx.error();
        return false;
    }
    return true;
}

void SubscribeToken(AppContext &ctx, int token)
{
    QSqlQuery q(ctx.db.sql());
    q.prepare(QStringLiteral("SELECT Token, SYMBOL, ExpSort, Strike, Opt, LTP FROM NSEContract WHERE Token = ?"));
    q.addBindValue(token);
    int rows = 0;
    LivePriceRecord rec;
    if (q.exec()) {
        while (q.next()) {
            if (++rows == 1)
                rec = {q.value(0).toInt(), QString(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toInt(),
                       q.value(4).toString(), q.value(5).toDouble(), 0, 0, 0};
        }
    }
    if (rows != 1) {
        ctx.log.Log(QStringLiteral("Token not found ") + QString::number(token));
        return;
    }
    if (!ctx.prices.LivePriceCache.contains(token))
        ctx.prices.LivePriceCache.insert(token, rec);
    if (ctx.prices.subscriber)
        ctx.prices.subscriber->ClientSendSubscribe(token);
}

void SubscribeAllTokens(AppContext &ctx)
{
    QList<int> tokens;
    QSqlQuery q(ctx.db.sql());
    if (q.exec(QStringLiteral("SELECT DISTINCT Above FROM TempSheetList WHERE Above > 0")))
        while (q.next())
            tokens.append(q.value(0).toInt());
    if (q.exec(QStringLiteral("SELECT DISTINCT Token FROM TempSheets WHERE Token > 0")))
        while (q.next())
            tokens.append(q.value(0).toInt());
    for (int token : tokens)
        SubscribeToken(ctx, token);
}

} // namespace kav
