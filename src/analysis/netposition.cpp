/*
 * Builds the NetPosition table from the trade log, and reads it and the open positions back for
 * grids. BuildNetPosition runs four steps in order, and the first failure ends the chain. First it
 * reads the sheets and the strike prices. Next it aggregates TempTrack per sheet, kind, strike and
 * side in one grouped query. It then folds those groups into rows keyed by C_P, sheet, symbol and
 * strike, reporting progress and polling for a stop. Last it replaces NetPosition in one
 * transaction, and since a stop comes before this write, the table stays as it was.
 * netPositionGridRows and openPositionRows only read.
 */
#include "analysis/netposition.h"

#include "book/rebuild.h"
#include "book/sheets.h"
#include "core/context.h"
#include "core/database.h"
#include "core/datetimeformat.h"
#include "core/failure.h"
#include "core/numbertext.h"
#include "core/rounding.h"
#include "store/calendar.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <map>
#include <tuple>

namespace kav {

namespace {

const QString kTag = QStringLiteral("NETPOSITION");

// One aggregated side of a sheet's kind and strike.
struct TradeGroup {
    QString fo;
    double strike = 0;
    long long units = 0;
    double price = 0;
};

// The accumulated row for one key. Each side's quantity is held as a positive count with its own
// weighted average.
struct NetRow {
    QString symbol, sheet, expiry, cp;
    double strike = 0;
    long long buyQty = 0, sellQty = 0;
    double buyAvg = 0, sellAvg = 0;
    double marketPrice = 0;
};

// With no kind or all three chosen, no clause is added, so every trade counts. Otherwise the
// chosen kinds are ORed. For example, exchange plus manual gives " AND (TradeNo > 0 OR (TradeNo =
// 0 AND CAST(TradeNum AS REAL) > 0))", which is appended after "Units <> 0".
QString kindCondition(const NetPositionKinds &k)
{
    const int on = int(k.exchange) + int(k.manual) + int(k.openClose);
    if (on == 0 || on == 3)
        return {};
    QStringList parts;
    if (k.exchange)
        parts << QStringLiteral("TradeNo > 0");
    if (k.manual)
        parts << QStringLiteral("(TradeNo = 0 AND CAST(TradeNum AS REAL) > 0)");
    if (k.openClose)
        parts << QStringLiteral("(TradeNo = 0 AND CAST(TradeNum AS REAL) = 0)");
    return QStringLiteral(" AND (") + parts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

// "27/01/2011" or "27-Jan-2011" as "27JAN2011"; a text that names no date stays as written, in
// capitals.
QString expiryText(const QString &expiry)
{
    const QDate d = expiryDate(expiry);
    if (!d.isValid())
        return expiry.trimmed().toUpper();
    // ddMMMyyyy in the C locale gives English month abbreviations, so the text is the same on
    // every machine before it is upper-cased.
    return QLocale::c().toString(d, QStringLiteral("ddMMMyyyy")).toUpper();
}

// Only CE and PE, in any case, count as options. Every other F_O loses its strike later.
bool isOption(const QString &fo)
{
    return fo.compare(QLatin1String("CE"), Qt::CaseInsensitive) == 0
        || fo.compare(QLatin1String("PE"), Qt::CaseInsensitive) == 0;
}

// What the net position is made of: the sheets and their strike prices, and every sheet's buys
// and sells of the date range.
struct NetPositionSources {
    // One TempSheetList row. market is the price used for every non-option row of the sheet.
    struct Sheet {
        QString sheet, symbol, expiry;
        double market = 0;
    };
    // Kept in query order, which sets both the progress order and the order in which rows are
    // first created.
    std::vector<Sheet> sheets;
    QHash<QString, double> optionPrice;             // by priceKey
    QHash<QString, std::vector<TradeGroup>> groups; // by sheet, upper case: buys first, then sells
};

using NetKey = std::tuple<QString, QString, QString, double>; // C_P, Sheet, Symbol, Strike
using NetRows = std::map<NetKey, NetRow>;

// The sheet and C_P are upper-cased, and the strike is written with 17 significant digits so
// distinct doubles give distinct keys. The separator keeps the three parts from running together.
// The read of TempSheets and the lookup in addGroup must build the key the same way.
QString priceKey(const QString &sheet, double strike, const QString &cp)
{
    return sheet.toUpper() + QLatin1Char('\x1f') + QString::number(strike, 'g', 17) + QLatin1Char('\x1f') + cp.toUpper();
}

// The sheets, and the price of every strike row.
bool readSheetsAndPrices(Database &db, NetPositionSources *in, QString *error)
{
    QSqlQuery q(db.sql());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT Sheet, Symbol, Expiry, Market FROM TempSheetList")))
        return fail(error, q.lastError().text());
    while (q.next())
        in->sheets.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toDouble()});
    if (!q.exec(QStringLiteral("SELECT Sheet, Strike, C_P, Price FROM TempSheets")))
        return fail(error, q.lastError().text());
    // QHash::insert replaces an earlier value, so with duplicate sheet, strike and C_P the last
    // row read wins.
    while (q.next())
        in->optionPrice.insert(priceKey(q.value(0).toString(), q.value(1).toDouble(), q.value(2).toString()),
                               q.value(3).toDouble());
    return true;
}

// Every sheet's buys and sells in one pass over the log (one scan instead of one per sheet).
bool readTradeGroups(Database &db, int from, int to, const NetPositionKinds &kinds, NetPositionSources *in,
                     QString *error)
{
    QSqlQuery q(db.sql());
    q.setForwardOnly(true);
    // Grouping on Units > 0 splits each sheet, kind and strike into a buy group and a sell group,
    // and "Units > 0 DESC" puts the buys first. The kind clause has no parameters and is written
    // into the text, while the two dates are bound.
    if (!q.prepare(QStringLiteral("SELECT Sheet, F_O, Strike, sum(Units), sum(Units * Traded), Units > 0 "
                                  "FROM TempTrack WHERE DatedSort BETWEEN ? AND ? AND Units <> 0%1 "
                                  "GROUP BY Sheet, F_O, Strike, Units > 0 "
                                  "ORDER BY Sheet, Units > 0 DESC, F_O, Strike")
                       .arg(kindCondition(kinds))))
        return fail(error, q.lastError().text());
    // Both bounds are sortDate values, and BETWEEN includes both ends of the range.
    q.addBindValue(from);
    q.addBindValue(to);
    if (!q.exec())
        return fail(error, q.lastError().text());
    while (q.next()) {
        TradeGroup g;
        g.fo = q.value(1).toString();
        g.strike = q.value(2).toDouble();
        g.units = q.value(3).toLongLong();
        // For a sell group both sums are negative, so the ratio comes out positive. For example,
        // -10 at 50 and -30 at 60 give -2300 / -40 = 57.5.
        g.price = g.units != 0 ? q.value(4).toDouble() / double(g.units) : 0.0;
        // The key is upper-cased so that netRows, which also upper-cases, matches sheets
        // regardless of case.
        in->groups[q.value(0).toString().toUpper()].push_back(g);
    }
    return true;
}

// The group's side added to its row (made at the market price when new).
void addGroup(const NetPositionSources &in, const NetPositionSources::Sheet &s, const TradeGroup &g, NetRows &rows)
{
    const bool option = isOption(g.fo);
    // Non-options get strike 0, so all of a sheet's future (or equity) trades of one F_O merge
    // into one row whatever strike the log carries.
    const double strike = option ? g.strike : 0.0;
    const NetKey key{g.fo.toUpper(), s.sheet.toUpper(), s.symbol.toUpper(), strike};
    auto it = rows.find(key);
    if (it == rows.end()) {
        NetRow r;
        r.symbol = s.symbol;
        r.sheet = s.sheet;
        r.expiry = expiryText(s.expiry);
        r.strike = strike;
        r.cp = g.fo;
        // The market price is fixed when the row is first made. An option whose strike row is
        // missing gets 0.
        const double market = option ? in.optionPrice.value(priceKey(s.sheet, strike, g.fo), 0.0) : s.market;
        r.marketPrice = roundHalfEven(market, 2);
        it = rows.emplace(key, r).first;
    }
    NetRow &r = it->second;
    // The side's average is recomputed from the old quantity and average together with the group's
    // units and price, before the quantity grows. Sells are negated so that sellQty stays
    // positive.
    if (g.units >= 0) {
        r.buyAvg = WeightedAvgPrice(r.buyQty, r.buyAvg, g.units, g.price, 1);
        r.buyQty += g.units;
    } else {
        r.sellAvg = WeightedAvgPrice(r.sellQty, r.sellAvg, -g.units, g.price, 1);
        r.sellQty -= g.units;
    }
}

// The groups handed out in the sheet list's order, one progress step each; false when asked to stop.
bool netRows(AppContext &ctx, const NetPositionSources &in, const std::function<void(const QString &)> &progress,
             const std::function<bool()> &stop, NetRows *rows, bool *stopped)
{
    // Sheets with no group are skipped without a progress step. Each sheet's groups are taken in
    // query order.
    const int n = int(in.sheets.size());
    for (int i = 0; i < n; ++i) {
        const NetPositionSources::Sheet &s = in.sheets[size_t(i)];
        const auto found = in.groups.constFind(s.sheet.toUpper());
        if (found == in.groups.constEnd())
            continue;
        const std::vector<TradeGroup> &list = *found;
        const int m = int(list.size());
        for (int k = 0; k < m; ++k) {
            if (progress)
                progress(QStringLiteral("%1/%2(%3) %4/%5").arg(i + 1).arg(n).arg(s.sheet).arg(k + 1).arg(m));
            // Running the event loop lets the progress text show and lets a stop request arrive.
            // stop is asked before the group is added, so a stop adds nothing more, and the write
            // step never runs.
            ctx.ui.processEvents();
            if (stop && stop()) {
                *stopped = true;
                return false;
            }
            addGroup(in, s, list[size_t(k)], *rows);
        }
    }
    return true;
}

// NetPosition replaced by the rows, in one transaction.
bool writeNetPosition(AppContext &ctx, const NetRows &rows, int *written, QString *error)
{
    // The delete and the inserts share one transaction, so NetPosition is replaced as a whole.
    Transaction t(ctx.db);
    if (!t.ok())
        return fail(error, t.error());
    QSqlQuery q(ctx.db.sql());
    if (!q.exec(QStringLiteral("DELETE FROM NetPosition")))
        return fail(error, q.lastError().text());
    // With no rows the table is still cleared, and the status panel says so.
    if (rows.empty()) {
        if (!t.commit())
            return fail(error, t.error());
        ctx.ui.setStatus(2, QStringLiteral("RECORD 0 FOR NET POSITION"));
        return true;
    }
    q.prepare(QStringLiteral("INSERT INTO NetPosition (Symbol, Sheet, Expiry, Strike, C_P, BuyQty, BuyAvg, BuyValue, "
                             "SellQty, SellAvg, SellValue, NetQty, NetAvg, NetValue, MarketPrice, MTMVPosition, "
                             "MTMG_L) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const auto &[key, r] : rows) {
        // Worked example: buy 100 at 10 and sell 60 at 12 give BuyValue 1000 and SellValue 720.
        // NetQty is 40 and NetValue is -280. At market 11, MTM is 440 and MTMG_L is 160.
        const double buyValue = r.buyAvg * double(r.buyQty);
        const double sellValue = r.sellAvg * double(r.sellQty);
        const long long netQty = r.buyQty - r.sellQty;
        // Flat, this gives the realised amount BuyValue - SellValue; open, the net average.
        const double netAvg = WeightedAvgPrice(r.buyQty, r.buyAvg, -r.sellQty, r.sellAvg, -1);
        const double netValue = sellValue - buyValue;
        const double mtm = r.marketPrice * double(netQty);
        for (const QVariant &v :
             {QVariant(r.symbol), QVariant(r.sheet), QVariant(r.expiry), QVariant(r.strike), QVariant(r.cp),
              QVariant(double(r.buyQty)), QVariant(r.buyAvg), QVariant(buyValue), QVariant(double(r.sellQty)),
              QVariant(r.sellAvg), QVariant(sellValue), QVariant(double(netQty)), QVariant(netAvg),
              QVariant(netValue), QVariant(r.marketPrice), QVariant(mtm), QVariant(netValue + mtm)})
            q.addBindValue(v);
        if (!q.exec())
            return fail(error, q.lastError().text());
        ++*written;
    }
    // The error text is set only when the commit itself fails.
    return t.commit() || fail(error, t.error());
}

} // namespace

QDate expiryDate(const QString &text)
{
    const QDate d = parseShortDate(text.trimmed());
    // The short "dd/MM/yyyy" form is tried first. Only when that fails is the text converted by
    // ExpiryToDate and parsed again.
    return d.isValid() ? d : parseShortDate(ExpiryToDate(text.trimmed()));
}

const QStringList &netPositionGridColumns()
{
    static const QStringList cols = {
        QStringLiteral("Symbol"),   QStringLiteral("Expiry"),      QStringLiteral("Strike"),
        QStringLiteral("C_P"),      QStringLiteral("BuyQty"),      QStringLiteral("BuyAvg"),
        QStringLiteral("BuyValue"), QStringLiteral("SellQty"),     QStringLiteral("SellAvg"),
        QStringLiteral("SellValue"), QStringLiteral("NetQty"),     QStringLiteral("NetAvg"),
        QStringLiteral("NetValue"), QStringLiteral("MarketPrice"), QStringLiteral("MTMVPosition"),
        QStringLiteral("MTMG_L")};
    return cols;
}

NetPositionBuild BuildNetPosition(AppContext &ctx, const QString &fromDate, const QString &toDate,
                                  const NetPositionKinds &kinds, const std::function<void(const QString &)> &progress,
                                  const std::function<bool()> &stop)
{
    NetPositionBuild result;
    NetPositionSources in;
    QString error;
    NetRows rows;
    bool stopped = false;
    // The || chain stops at the first step that returns false. `stopped` tells a stop apart from
    // an error.
    if (!readSheetsAndPrices(ctx.db, &in, &error)
        || !readTradeGroups(ctx.db, sortDate(parseShortDate(fromDate)), sortDate(parseShortDate(toDate)), kinds, &in,
                            &error)
        || !netRows(ctx, in, progress, stop, &rows, &stopped)
        || !writeNetPosition(ctx, rows, &result.rows, &error)) {
        result.ok = false;
        result.stopped = stopped;
        // A stop is not an error: nothing is logged and error stays empty, but ok is still false.
        if (!stopped) {
            result.error = error;
            ctx.log.LogError(error, kTag);
        }
    }
    return result;
}

std::vector<QStringList> netPositionGridRows(AppContext &ctx, QString *error)
{
    std::vector<QStringList> out;
    QSqlQuery q(ctx.db.sql());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT Symbol, Expiry, Strike, C_P, BuyQty, BuyAvg, BuyValue, SellQty, SellAvg, "
                               "SellValue, NetQty, NetAvg, NetValue, MarketPrice, MTMVPosition, MTMG_L "
                               "FROM NetPosition ORDER BY Symbol, Sheet, Expiry, Strike, C_P"))) {
        if (error)
            *error = q.lastError().text();
        return out;
    }
    while (q.next()) {
        QStringList row;
        // Of the 16 columns, Symbol, Expiry and C_P stay as text and every other column becomes
        // number text. Sheet is used only for ordering and is not returned.
        for (int c = 0; c < 16; ++c)
            row << (c == 0 || c == 1 || c == 3 ? q.value(c).toString() : numberText(q.value(c).toDouble()));
        out.push_back(row);
    }
    return out;
}

int genericCompare(const QString &a, const QString &b)
{
    // Numbers compare as numbers only when both texts parse: "9" before "10" gives -1, where text
    // order would give 1. A number against text compares as text, without case.
    const auto x = numberOf(a);
    const auto y = numberOf(b);
    if (x && y)
        return *x < *y ? -1 : (*x > *y ? 1 : 0);
    return a.compare(b, Qt::CaseInsensitive);
}

std::vector<QStringList> openPositionRows(AppContext &ctx, QString *error)
{
    std::vector<QStringList> out;
    QSqlQuery q(ctx.db.sql());
    q.setForwardOnly(true);
    // The option rows, then the future and the equity from the sheet's own row: the strike
    // table's future and equity rows are a copy for the sheet window and would list them twice.
    const QString statements[] = {
        QStringLiteral("SELECT l.Symbol, l.Expiry, l.Sheet, s.Strike, s.C_P, s.Units, s.Traded "
                       "FROM TempSheetList l JOIN TempSheets s ON s.Sheet = l.Sheet "
                       "WHERE (s.Units <> 0 OR s.Traded <> 0) AND %1 "
                       "ORDER BY l.Symbol, l.Sheet, l.Expiry, s.Strike, s.C_P")
            .arg(OptionRowsOnly(QStringLiteral("s"))),
        QStringLiteral("SELECT Symbol, Expiry, Sheet, 0, 'XX', Future, Traded FROM TempSheetList "
                       "WHERE Future <> 0 OR Traded <> 0 ORDER BY Symbol, Sheet, Expiry"),
        QStringLiteral("SELECT Symbol, Expiry, Sheet, 0, 'EQ', Equity, ETraded FROM TempSheetList "
                       "WHERE Equity <> 0 OR ETraded <> 0 ORDER BY Symbol, Sheet, Expiry")};
    // One query object runs the three statements in turn. A failure drops everything gathered so
    // far.
    for (const QString &sql : statements) {
        if (!q.exec(sql)) {
            if (error)
                *error = q.lastError().text();
            return {};
        }
        while (q.next())
            out.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                           numberText(q.value(3).toDouble()), q.value(4).toString(),
                           numberText(q.value(5).toDouble()), numberText(q.value(6).toDouble())});
    }
    // Only Expiry, Sheet, Strike and C_P (columns 1 to 4) are compared. Because the sort is
    // stable, rows equal on those keep the order in which the statements produced them.
    std::stable_sort(out.begin(), out.end(), [](const QStringList &a, const QStringList &b) {
        for (int c = 1; c <= 4; ++c) {
            const int r = genericCompare(a[c], b[c]);
            if (r != 0)
                return r < 0;
        }
        return false;
    });
    return out;
}

} // namespace kav
