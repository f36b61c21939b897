/*
 * Derives sheet positions again from the trade history in TempTrack. RecalcAvgQty builds a
 * TradeFilter from the sheet, the exchange and the day-wise setting, then opens one transaction.
 * Inside it, duplicate trades are removed first. Trades are then read twice as per-sheet, kind and
 * strike aggregates: the open groups first, then the flat ones. PositionWriter books each group
 * into TempSheetList or TempSheets, adding missing strike rows through SheetBook, and skips rows
 * that already hold the figures. WeightedAvgPrice and ResetSheetPositions are standalone helpers
 * sharing the same booking convention.
 */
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

// Upper bound for DatedSort when no view date applies, so every dated trade passes the condition.
constexpr int kNoDayLimit = 20991231;


// Executes a prepared statement and hands the driver's error text to fail when it does not run.
bool run(QSqlQuery &q, QString *error)
{
    if (q.exec())
        return true;
    return fail(error, q.lastError().text());
}

// Blank text, "ALL" and "(ALL)", in any case and ignoring surrounding spaces, all mean no
// restriction.
bool isAll(const QString &text)
{
    const QString t = text.trimmed();
    return t.isEmpty() || t.compare(QLatin1String("ALL"), Qt::CaseInsensitive) == 0
        || t.compare(QLatin1String("(ALL)"), Qt::CaseInsensitive) == 0;
}

// A number as the old runtime wrote it into text: whole values without a point.
QString numberText(const QVariant &v)
{
    // A null key part shows as an empty piece of the joined key.
    if (v.isNull())
        return {};
    bool ok = false;
    const double d = v.toDouble(&ok);
    // Values that do not read as numbers, such as text order numbers, keep their own text.
    if (!ok)
        return v.toString();
    // 45200.0 gives "45200" and 12.5 gives "12.5"; the 1e15 bound keeps the cast to long long in
    // range.
    if (d == std::trunc(d) && std::fabs(d) < 1e15)
        return QString::number(static_cast<long long>(d));
    return QString::number(d, 'g', 15);
}

// True when the trimmed text reads as a double; used to check the date and TradeNo parts of a
// duplicate key.
bool isNumber(const QString &text)
{
    bool ok = false;
    text.trimmed().toDouble(&ok);
    return ok;
}

// One aggregate row of readTradeGroups: summed units, and the sum of units times traded price.
struct Group {
    QString sheet;
    QString fo;
    double strike = 0;
    long long units = 0;
    double amount = 0; // sum of units x price
};

// The trades a rebuild takes: the statement's conditions and their values.
struct TradeFilter {
    QStringList where;
    QVariantList binds;
};

// The trades of the sheet (up to the view's date with [DayWisePosition] = 1) and the exchange.
TradeFilter tradeFilter(const AppContext &ctx, ShownSheetView *view, const QString &sheet, const QString &exchange)
{
    // With every sheet there is neither a sheet condition nor a date limit.
    const bool allSheets = isAll(sheet);
    int dayLimit = kNoDayLimit;
    // The date limit applies only with [DayWisePosition] = 1 and a view whose valuation date is
    // valid.
    if (ctx.settings.intDayWisePosition == 1 && view && view->valuationDate().isValid())
        dayLimit = sortDate(view->valuationDate());
    TradeFilter f;
    // The conditions and their binds are appended in the same order, so positional binding later
    // matches them.
    if (!allSheets) {
        f.where << QStringLiteral("Sheet = ?") << QStringLiteral("DatedSort <= ?");
        f.binds << sheet << dayLimit;
    }
    if (!isAll(exchange)) {
        const QString x = exchange.trimmed();
        // The segment lists are used only for a single sheet; with every sheet "NSE" and "BSE" are
        // compared as plain codes.
        if (!allSheets && x == QLatin1String("NSE")) {
            f.where << QStringLiteral("Exchange IN ('NSE', 'NCM', 'NFO', 'NCD')");
        } else if (!allSheets && x == QLatin1String("BSE")) {
            f.where << QStringLiteral("Exchange IN ('BSE', 'BCM', 'BFO', 'BCD')");
        } else {
            f.where << QStringLiteral("Exchange = ?");
            f.binds << x;
        }
    }
    return f;
}

// The open (or the flat) positions of the filtered trades, per sheet, kind and strike. The
// exchanges of a filter make one position: written per exchange, only the last exchange's trades
// would stand.
bool readTradeGroups(Database &db, const TradeFilter &filter, bool open, std::vector<Group> *groups, QString *error)
{
    // Exchange is not a grouping column, so trades of every exchange the filter takes sum into one
    // position.
    const QString groupBy = QStringLiteral("Sheet, F_O, Strike");
    const QString where =
        filter.where.isEmpty() ? QString() : QStringLiteral("WHERE ") + filter.where.join(QLatin1String(" AND "));
    QSqlQuery q(db.sql());
    // HAVING keeps groups with non-zero units (open) or zero units (flat); the ORDER BY gives a
    // fixed booking order.
    q.prepare(QStringLiteral("SELECT Sheet, F_O, Strike, sum(Units), sum(Units * Traded) FROM TempTrack %1 "
                             "GROUP BY %2 HAVING sum(Units) %3 0 ORDER BY %2")
                  .arg(where, groupBy, open ? QStringLiteral("<>") : QStringLiteral("=")));
    for (int i = 0; i < filter.binds.size(); ++i)
        q.bindValue(i, filter.binds[i]);
    if (!run(q, error))
        return false;
    while (q.next())
        groups->push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toDouble(),
                           q.value(3).toLongLong(), q.value(4).toDouble()});
    return true;
}

// Writes the rebuilt positions: the future and equity into the sheet's row (and their open
// units into the sheet's F and E rows), the options into their strike rows, added when missing.
// A position that already holds the rebuilt figures is not written again.
class PositionWriter {
public:
    // All statements are prepared once and rebound for every group; the two TableDefs coerce
    // values to their column types before comparing and writing.
    PositionWriter(AppContext &ctx, SheetBook &sheets)
        : m_ctx(ctx), m_sheets(sheets), m_readSheet(ctx.db.sql()), m_readStrike(ctx.db.sql()),
          m_writeFuture(ctx.db.sql()), m_writeEquity(ctx.db.sql()), m_writeRowUnits(ctx.db.sql()),
          m_writeStrike(ctx.db.sql()), m_sheetList(schema::table(QStringLiteral("TempSheetList"))),
          m_strikes(schema::table(QStringLiteral("TempSheets")))
    {
        m_readSheet.prepare(QStringLiteral("SELECT Future, Traded, Equity, ETraded FROM TempSheetList WHERE Sheet = ?"));
        m_readStrike.prepare(
            QStringLiteral("SELECT Units, Traded FROM TempSheets WHERE Sheet = ? AND C_P = ? AND Strike = ?"));
        m_writeFuture.prepare(QStringLiteral("UPDATE TempSheetList SET Future = ?, Traded = ? WHERE Sheet = ?"));
        m_writeEquity.prepare(QStringLiteral("UPDATE TempSheetList SET Equity = ?, ETraded = ? WHERE Sheet = ?"));
        // The future and equity rows carry the open quantity for the sheet window.
        m_writeRowUnits.prepare(
            QStringLiteral("UPDATE TempSheets SET Units = ? WHERE Sheet = ? AND C_P = ? AND Units IS NOT ?"));
        m_writeStrike.prepare(
            QStringLiteral("UPDATE TempSheets SET Units = ?, Traded = ? WHERE Sheet = ? AND C_P = ? AND Strike = ?"));
    }

    // One group of trades: open, its units at their average (break-even) price; flat, the
    // realised amount. Kinds other than future, equity, call and put are passed over.
    bool book(const Group &g, bool open, QString *error)
    {
        // Open: 100 units costing 25000 in total give an average of 250; units are non-zero here
        // because of the HAVING. Flat: buying 10 at 100 and selling 10 at 120 sums to 1000 - 1200
        // = -200, booked as a realised 200.
        const double price = open ? g.amount / double(g.units) : -g.amount;
        const bool future = g.fo.compare(QLatin1String("FUT"), Qt::CaseInsensitive) == 0;
        const bool equity = g.fo.compare(QLatin1String("EQ"), Qt::CaseInsensitive) == 0;
        if (future || equity)
            return bookFutureOrEquity(g, open, future, price, error);
        // Options are recognised by their first letter only, so "CE" and "PE" both qualify.
        const QChar kind = g.fo.isEmpty() ? QChar() : g.fo.front().toUpper();
        if (kind != u'C' && kind != u'P')
            return true;
        return bookStrike(g, open, price, error);
    }

private:
    bool bookFutureOrEquity(const Group &g, bool open, bool future, double price, QString *error)
    {
        m_readSheet.bindValue(0, g.sheet);
        if (!run(m_readSheet, error))
            return false;
        // A sheet without a row in TempSheetList is reported and skipped; the rebuild goes on.
        if (!m_readSheet.next()) {
            m_readSheet.finish();
            m_ctx.ui.messageBox(QStringLiteral("[Sheet] = '") + g.sheet + QStringLiteral("' and [C_P] = '")
                                    + (future ? QStringLiteral("FO") : QStringLiteral("EQ")) + u'\'',
                                MsgButtons::Ok, MsgIcon::None, QStringLiteral("StartUp2"));
            return true;
        }
        // Columns 0 and 1 are Future and Traded; columns 2 and 3 are Equity and ETraded.
        const QVariant storedUnits = m_readSheet.value(future ? 0 : 2);
        const QVariant storedPrice = m_readSheet.value(future ? 1 : 3);
        // Finishing frees the statement so the next group can bind it again.
        m_readSheet.finish();
        QVariant units, avg;
        // Coercing first makes the comparison with the stored figures use the value as the table
        // will hold it.
        if (!coerced(m_sheetList, future ? "Future" : "Equity", double(g.units), &units, error)
            || !coerced(m_sheetList, future ? "Traded" : "ETraded", price, &avg, error))
            return false;
        // Only an open group sets the F or E row's units; a flat group leaves them as they are.
        if (open) {
            m_writeRowUnits.bindValue(0, units);
            m_writeRowUnits.bindValue(1, g.sheet);
            m_writeRowUnits.bindValue(2, future ? QStringLiteral("F") : QStringLiteral("E"));
            // The fourth value feeds "Units IS NOT ?", which skips a row already holding these
            // units.
            m_writeRowUnits.bindValue(3, units);
            if (!run(m_writeRowUnits, error))
                return false;
        }
        if (same(storedUnits, units) && same(storedPrice, avg))
            return true;
        QSqlQuery &w = future ? m_writeFuture : m_writeEquity;
        w.bindValue(0, units);
        w.bindValue(1, avg);
        w.bindValue(2, g.sheet);
        return run(w, error);
    }

    bool bookStrike(const Group &g, bool open, double price, QString *error)
    {
        QVariant strike, units, avg;
        if (!coerced(m_strikes, "Strike", g.strike, &strike, error)
            || !coerced(m_strikes, "Units", double(g.units), &units, error)
            || !coerced(m_strikes, "Traded", price, &avg, error))
            return false;
        bool found = false;
        QVariant storedUnits, storedPrice;
        // A missing strike row is logged, added with 0 units, then read again so the comparison
        // sees what was added.
        if (!readStrikeRow(g, strike, &found, &storedUnits, &storedPrice, error))
            return false;
        if (!found) {
            m_ctx.log.LogEvent(m_ctx.strClientID,
                               (open ? QStringLiteral("Recalc Avg/Qty Strike Add Unrealised : ")
                                     : QStringLiteral("Recalc Avg/Qty Strike Add Realised : "))
                                   + numberText(strike) + u' ' + g.fo + u' ' + g.sheet);
            if (!m_sheets.AddStrikeRow(m_ctx.db, QStringLiteral("TempSheets"), g.sheet, g.strike, g.fo, 0, error))
                return false;
            if (!readStrikeRow(g, strike, &found, &storedUnits, &storedPrice, error))
                return false;
        }
        // A row still not found after adding falls through to the update below.
        if (found && same(storedUnits, units) && same(storedPrice, avg))
            return true;
        m_writeStrike.bindValue(0, units);
        m_writeStrike.bindValue(1, avg);
        m_writeStrike.bindValue(2, g.sheet);
        m_writeStrike.bindValue(3, g.fo);
        m_writeStrike.bindValue(4, strike);
        return run(m_writeStrike, error);
    }

    // When no row matches, *found is false and units and price are left untouched.
    bool readStrikeRow(const Group &g, const QVariant &strike, bool *found, QVariant *units, QVariant *price,
                       QString *error)
    {
        m_readStrike.bindValue(0, g.sheet);
        m_readStrike.bindValue(1, g.fo);
        m_readStrike.bindValue(2, strike);
        if (!run(m_readStrike, error))
            return false;
        *found = m_readStrike.next();
        if (*found) {
            *units = m_readStrike.value(0);
            *price = m_readStrike.value(1);
        }
        m_readStrike.finish();
        return true;
    }

    // column must name a column of def, because its definition is dereferenced; returns false with
    // the coercion's error.
    static bool coerced(const TableDef &def, const char *column, double v, QVariant *out, QString *error)
    {
        const auto c = schema::coerce(*def.column(QLatin1String(column)), v, error);
        if (!c)
            return false;
        *out = *c;
        return true;
    }

    // A NULL stored figure never counts as the same value, so it is always written.
    static bool same(const QVariant &stored, const QVariant &value)
    {
        return !stored.isNull() && stored.toDouble() == value.toDouble();
    }

    AppContext &m_ctx;
    SheetBook &m_sheets;
    QSqlQuery m_readSheet, m_readStrike, m_writeFuture, m_writeEquity, m_writeRowUnits, m_writeStrike;
    const TableDef &m_sheetList;
    const TableDef &m_strikes;
};

} // namespace

// Example: q1 = 100 at 50 with q2 = 50 at 56 gives 7800 / 150 = 52. q1 = 100 at 50 with q2 = -100
// at 60 gives f = -1000 and q = 0, so with factor 1 the result is 1000 realised.
double WeightedAvgPrice(long long q1, double p1, long long q2, double p2, long long factor)
{
    const double f = double(q1 != 0 ? q1 : -factor) * p1 + p2 * double(q2);
    const long long q = q1 + q2;
    return q != 0 ? f / double(q) : -f / double(factor);
}

// Two separate updates: when the first fails, the second does not run.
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

// Groups exchange trades by date, TradeNo, TradeNum and sheet, and keeps groups with more than one
// copy; min(rowid) is the copy to keep.
bool PositionRebuild::removeDuplicateTrades(const QString &sheet, QString *error)
{
    QSqlQuery q(m_ctx.db.sql());
    // rowid picks the copy that stays: the one written first.
    q.prepare(QStringLiteral("SELECT DatedSort, TradeNo, TradeNum, Sheet, count(*), min(rowid) FROM TempTrack "
                             "WHERE %1TradeNo > 0 AND kv_real_trade(TradeNum) "
                             "GROUP BY DatedSort, TradeNo, TradeNum, Sheet HAVING count(*) > 1")
                  .arg(sheet.isEmpty() ? QString() : QStringLiteral("Sheet = ? AND ")));
    // The sheet value is bound only when the %1 condition was inserted.
    if (!sheet.isEmpty())
        q.addBindValue(sheet);
    if (!q.exec())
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
    // The SELECT is finished before any DELETE runs against the same table.
    q.finish();
    if (found.empty())
        return true;

    QSqlQuery del(m_ctx.db.sql());
    del.prepare(QStringLiteral("DELETE FROM TempTrack WHERE DatedSort = ? AND TradeNo = ? AND TradeNum = ? "
                               "AND Sheet = ? AND rowid <> ?"));
    // Every box shows the number of duplicate groups found, next to its own copy count.
    const QString total = QString::number(found.size());
    for (const Duplicate &d : found) {
        m_ctx.ui.messageBox(QStringLiteral("Date-TradeNo-TradeNum-Sheet / Count / Total\r\n") + d.text
                                + QStringLiteral(" / ") + QString::number(d.count) + QStringLiteral(" / ") + total,
                            MsgButtons::Ok, MsgIcon::None, QStringLiteral("Duplicate Trades"));
        // A TradeNum may be text (BSE order numbers); a key that does not split back into its four
        // parts is only shown.
        const QStringList parts = d.text.split(u'!');
        // For example, a TradeNum containing "!" splits into more than four parts; such a group is
        // shown but nothing is deleted.
        if (parts.size() != 4 || !isNumber(parts[0]) || !isNumber(parts[1]))
            continue;
        // The first copy is the genuine trade: only the extras go.
        for (int i = 0; i < 4; ++i)
            del.bindValue(i, d.key[i]);
        del.bindValue(4, d.keep);
        if (!run(del, error))
            return false;
        // numRowsAffected is the number of extra copies this DELETE removed.
        m_ctx.log.LogEvent(m_ctx.strClientID, QStringLiteral("Duplicate Trades : %1 : %2 extra copies deleted, one kept")
                                                  .arg(d.text)
                                                  .arg(del.numRowsAffected()));
    }
    return true;
}

bool PositionRebuild::RecalcAvgQty(const QString &sheet, const QString &exchange, QString *error)
{
    // Start time for the elapsed time shown in the status bar.
    const QTime start = m_ctx.clock.now().time();
    const TradeFilter filter = tradeFilter(m_ctx, m_view, sheet, exchange);
    // The boxes that tell of duplicates come once the rebuild's write has ended.
    const UserInterface::HeldTold told(m_ctx.ui);
    Transaction tx(m_ctx.db);
    if (!tx.ok())
        return fail(error, tx.error());
    // An all-sheets request passes an empty sheet, which means every sheet.
    if (!removeDuplicateTrades(isAll(sheet) ? QString() : sheet, error))
        return false;
    PositionWriter writer(m_ctx, m_sheets);
    // Open positions first, then the flat ones.
    for (const bool open : {true, false}) {
        std::vector<Group> groups;
        // Each pass reads its groups in full before any write, so no SELECT is still open while
        // rows are updated.
        if (!readTradeGroups(m_ctx.db, filter, open, &groups, error))
            return false;
        for (const Group &g : groups)
            if (!writer.book(g, open, error))
                return false;
    }
    // Any early return above leaves the transaction uncommitted, so none of its changes stand.
    if (!tx.commit())
        return fail(error, tx.error());

    m_ctx.ui.setStatus(2, QStringLiteral("Avg/Qty Re-Calculation Complete : ")
                              + timeTakenText(start, m_ctx.clock.now().time()));
    return true;
}

} // namespace kav
