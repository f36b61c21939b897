#include "book/rebuild.h"

#include "book/sheets.h"
#include "book/shownsheet.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "store/schema.h"
#include "store/workingtables.h"
#include "core/failure.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>
#include <vector>

namespace kav {

namespace {

constexpr int kNoDayLimit = 20991231;


bool run(QSqlQuery &q, QString *error)
{
    if (q.exec())
        return true;
    return fail(error, q.lastError().text());
}

bool isAll(const QString &text)
{
    const QString t = text.trimmed();
    return t.isEmpty() || t.compare(QLatin1String("ALL"), Qt::CaseInsensitive) == 0
        || t.compare(QLatin1String("(ALL)"), Qt::CaseInsensitive) == 0;
}

// A number as the old runtime wrote it into text: whole values without a point.
QString numberText(const QVariant &v)
{
    if (v.isNull())
        return {};
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        return v.toString();
    if (d == std::trunc(d) && std::fabs(d) < 1e15)
        return QString::number(static_cast<long long>(d));
    return QString::number(d, 'g', 15);
}

bool isNumber(const QString &text)
{
    bool ok = false;
    text.trimmed().toDouble(&ok);
    return ok;
}

struct Group {
    QString sheet;
    QString fo;
    double strike = 0;
    long long units = 0;
    double amount = 0; // sum of units x price
};

} // namespace

double WeightedAvgPrice(long long q1, double p1, long long q2, double p2, long long factor)
{
    const double f = double(q1 != 0 ? q1 : -factor) * p1 + p2 * double(q2);
    const long long q = q1 + q2;
    return q != 0 ? f / double(q) : -f / double(factor);
}

bool ResetSheetPositions(Database &db, const QString &sheet, QString *error)
{
    QSqlQuery q(db.sql());
    q.prepare(QStringLiteral("UPDATE TempSheetList SET Future = 0, Equity = 0, Traded = 0, ETraded = 0, FutR = 0, "
                             "EquR = 0, CallR = 0, PutR = 0 WHERE Sheet = ?"));
    q.addBindValue(sheet);
    if (!run(q, error))
        return false;
    q.prepare(QStringLiteral("UPDATE TempSheets SET Units = 0, Traded = 0 WHERE Sheet = ?"));
    q.addBindValue(sheet);
    return run(q, error);
}

PositionRebuild::PositionRebuild(AppContext &ctx, SheetBook &sheets, ShownSheetView *view)
    : m_ctx(ctx), m_sheets(sheets), m_view(view)
{
}

bool PositionRebuild::removeDuplicateTrades(QString *error)
{
    QSqlQuery q(m_ctx.db.sql());
    // rowid picks the copy that stays: the one written first.
    if (!q.exec(QStringLiteral("SELECT DatedSort, TradeNo, TradeNum, Sheet, count(*), min(rowid) FROM TempTrack "
                               "WHERE TradeNo > 0 AND CAST(TradeNum AS REAL) > 0 "
                               "GROUP BY DatedSort, TradeNo, TradeNum, Sheet HAVING count(*) > 1")))
        return fail(error, q.lastError().text());
    struct Duplicate {
        QVariantList key;
        QString text;
        int count;
        qint64 keep;
    };
    std::vector<Duplicate> found;
    while (q.next()) {
        const QString text = QStringList{numberText(q.value(0)), numberText(q.value(1)), q.value(2).toString(),
                                         q.value(3).toString()}
                                 .join(u'!');
        found.push_back({{q.value(0), q.value(1), q.value(2), q.value(3)}, text, q.value(4).toInt(),
                         q.value(5).toLongLong()});
    }
    q.finish();
    if (found.empty())
        return true;

    QSqlQuery del(m_ctx.db.sql());
    del.prepare(QStringLiteral("DELETE FROM TempTrack WHERE DatedSort = ? AND TradeNo = ? AND TradeNum = ? "
                               "AND Sheet = ? AND rowid <> ?"));
    const QString total = QString::number(found.size());
    for (const Duplicate &d : found) {
        m_ctx.ui.messageBox(QStringLiteral("Date-TradeNo-TradeNum-Sheet / Count / Total\r\n") + d.text
                                + QStringLiteral(" / ") + QString::number(d.count) + QStringLiteral(" / ") + total,
                            MsgButtons::Ok, MsgIcon::None, QStringLiteral("Duplicate Trades"));
        const QStringList parts = d.text.split(u'!');
        if (parts.size() != 4 || !isNumber(parts[0]) || !isNumber(parts[1]) || !isNumber(parts[2]))
            continue;
        // The first copy is the genuine trade: only the extras go.
        for (int i = 0; i < 4; ++i)
            del.bindValue(i, d.key[i]);
        del.bindValue(4, d.keep);
        if (!run(del, error))
            return false;
        m_ctx.log.LogEvent(m_ctx.strClientID, QStringLiteral("Duplicate Trades : %1 : %2 extra copies deleted, one kept")
                                                  .arg(d.text)
                                                  .arg(del.numRowsAffected()));
    }
    return true;
}

bool PositionRebuild::RecalcAvgQty(const QString &sheet, const QString &exchange, QString *error)
{
    const QTime start = m_ctx.clock.now().time();
    Database &db = m_ctx.db;
    const bool allSheets = isAll(sheet);
    const bool filtered = !isAll(exchange);

    int dayLimit = kNoDayLimit;
    if (m_ctx.settings.intDayWisePosition == 1 && m_view && m_view->valuationDate().isValid())
        dayLimit = sortDate(m_view->valuationDate());

    Transaction tx(db);
    if (!tx.ok())
        return fail(error, tx.error());
    if (!removeDuplicateTrades(error))
        return false;

    QStringList where;
    QVariantList binds;
    if (!allSheets) {
        where << QStringLiteral("Sheet = ?") << QStringLiteral("DatedSort <= ?");
        binds << sheet << dayLimit;
    }
    if (filtered) {
        const QString x = exchange.trimmed();
        if (!allSheets && x == QLatin1String("NSE")) {
            where << QStringLiteral("Exchange IN ('NSE', 'NCM', 'NFO', 'NCD')");
        } else if (!allSheets && x == QLatin1String("BSE")) {
            where << QStringLiteral("Exchange IN ('BSE', 'BCM', 'BFO', 'BCD')");
        } else {
            where << QStringLiteral("Exchange = ?");
            binds << x;
        }
    }
    // The exchanges of a filter make one position: written per exchange, only the last
    // exchange's trades would stand.
    const QString groupBy = QStringLiteral("Sheet, F_O, Strike");
    const QString sql = QStringLiteral("SELECT Sheet, F_O, Strike, sum(Units), sum(Units * Traded) FROM TempTrack %1 "
                                       "GROUP BY %2 HAVING sum(Units) %3 0 ORDER BY %2")
                            .arg(where.isEmpty() ? QString() : QStringLiteral("WHERE ") + where.join(QLatin1String(" AND ")),
                                 groupBy);

    QSqlQuery readSheet(db.sql()), readStrike(db.sql()), writeFuture(db.sql()), writeEquity(db.sql()),
        writeRowUnits(db.sql()), writeStrike(db.sql());
    readSheet.prepare(QStringLiteral("SELECT Future, Traded, Equity, ETraded FROM TempSheetList WHERE Sheet = ?"));
    readStrike.prepare(QStringLiteral("SELECT Units, Traded FROM TempSheets WHERE Sheet = ? AND C_P = ? AND Strike = ?"));
    writeFuture.prepare(QStringLiteral("UPDATE TempSheetList SET Future = ?, Traded = ? WHERE Sheet = ?"));
    writeEquity.prepare(QStringLiteral("UPDATE TempSheetList SET Equity = ?, ETraded = ? WHERE Sheet = ?"));
    // The future and equity rows carry the open quantity for the sheet window.
    writeRowUnits.prepare(QStringLiteral("UPDATE TempSheets SET Units = ? WHERE Sheet = ? AND C_P = ? AND Units IS NOT ?"));
    writeStrike.prepare(QStringLiteral("UPDATE TempSheets SET Units = ?, Traded = ? WHERE Sheet = ? AND C_P = ? AND Strike = ?"));

    const TableDef &sheetList = schema::table(QStringLiteral("TempSheetList"));
    const TableDef &strikes = schema::table(QStringLiteral("TempSheets"));
    auto coerced = [&](const TableDef &def, const char *column, double v, QVariant *out) {
        const auto c = schema::coerce(*def.column(QLatin1String(column)), v, error);
        if (!c)
            return false;
        *out = *c;
        return true;
    };
    auto same = [](const QVariant &stored, const QVariant &value) {
        return !stored.isNull() && stored.toDouble() == value.toDouble();
    };

    for (const bool open : {true, false}) {
        QSqlQuery q(db.sql());
        q.prepare(sql.arg(open ? QStringLiteral("<>") : QStringLiteral("=")));
        for (int i = 0; i < binds.size(); ++i)
            q.bindValue(i, binds[i]);
        if (!run(q, error))
            return false;
        std::vector<Group> groups;
        while (q.next())
            groups.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toDouble(),
                              q.value(3).toLongLong(), q.value(4).toDouble()});
        q.finish();

        for (const Group &g : groups) {
            // Open: units at their average (break-even) price. Flat: the realised amount.
            const double price = open ? g.amount / double(g.units) : -g.amount;
            const bool future = g.fo.compare(QLatin1String("FUT"), Qt::CaseInsensitive) == 0;
            const bool equity = g.fo.compare(QLatin1String("EQ"), Qt::CaseInsensitive) == 0;
            if (future || equity) {
                readSheet.bindValue(0, g.sheet);
                if (!run(readSheet, error))
                    return false;
                if (!readSheet.next()) {
                    readSheet.finish();
                    m_ctx.ui.messageBox(QStringLiteral("[Sheet] = '") + g.sheet + QStringLiteral("' and [C_P] = '")
                                            + (future ? QStringLiteral("FO") : QStringLiteral("EQ")) + u'\'',
                                        MsgButtons::Ok, MsgIcon::None, QStringLiteral("StartUp2"));
                    continue;
                }
                const QVariant storedUnits = readSheet.value(future ? 0 : 2);
                const QVariant storedPrice = readSheet.value(future ? 1 : 3);
                readSheet.finish();
                QVariant units, avg;
                if (!coerced(sheetList, future ? "Future" : "Equity", double(g.units), &units)
                    || !coerced(sheetList, future ? "Traded" : "ETraded", price, &avg))
                    return false;
                if (open) {
                    writeRowUnits.bindValue(0, units);
                    writeRowUnits.bindValue(1, g.sheet);
                    writeRowUnits.bindValue(2, future ? QStringLiteral("F") : QStringLiteral("E"));
                    writeRowUnits.bindValue(3, units);
                    if (!run(writeRowUnits, error))
                        return false;
                }
                if (same(storedUnits, units) && same(storedPrice, avg))
                    continue;
                QSqlQuery &w = future ? writeFuture : writeEquity;
                w.bindValue(0, units);
                w.bindValue(1, avg);
                w.bindValue(2, g.sheet);
                if (!run(w, error))
                    return false;
                continue;
            }

            const QChar kind = g.fo.isEmpty() ? QChar() : g.fo.front().toUpper();
            if (kind != u'C' && kind != u'P')
                continue;
            QVariant strike, units, avg;
            if (!coerced(strikes, "Strike", g.strike, &strike) || !coerced(strikes, "Units", double(g.units), &units)
                || !coerced(strikes, "Traded", price, &avg))
                return false;
            auto readRow = [&](bool *found, QVariant *u, QVariant *p) {
                readStrike.bindValue(0, g.sheet);
                readStrike.bindValue(1, g.fo);
                readStrike.bindValue(2, strike);
                if (!run(readStrike, error))
                    return false;
                *found = readStrike.next();
                if (*found) {
                    *u = readStrike.value(0);
                    *p = readStrike.value(1);
                }
                readStrike.finish();
                return true;
            };
            bool found = false;
            QVariant storedUnits, storedPrice;
            if (!readRow(&found, &storedUnits, &storedPrice))
                return false;
            if (!found) {
                m_ctx.log.LogEvent(m_ctx.strClientID,
                                   (open ? QStringLiteral("Recalc Avg/Qty Strike Add Unrealised : ")
                                         : QStringLiteral("Recalc Avg/Qty Strike Add Realised : "))
                                       + numberText(strike) + u' ' + g.fo + u' ' + g.sheet);
                if (!m_sheets.AddStrikeRow(db, QStringLiteral("TempSheets"), g.sheet, g.strike, g.fo, 0, error))
                    return false;
                if (!readRow(&found, &storedUnits, &storedPrice))
                    return false;
            }
            if (found && same(storedUnits, units) && same(storedPrice, avg))
                continue;
            writeStrike.bindValue(0, units);
            writeStrike.bindValue(1, avg);
            writeStrike.bindValue(2, g.sheet);
            writeStrike.bindValue(3, g.fo);
            writeStrike.bindValue(4, strike);
            if (!run(writeStrike, error))
                return false;
        }
    }
    if (!tx.commit())
        return fail(error, tx.error());

    m_ctx.ui.setStatus(2, QStringLiteral("Avg/Qty Re-Calculation Complete : ")
                              + timeTakenText(start, m_ctx.clock.now().time()));
    return true;
}

} // namespace kav
