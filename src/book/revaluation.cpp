/*
 * Revalues sheets: refreshSheet takes one sheet through a fixed sequence of steps inside one
 * transaction, sharing a SheetRun. The steps, in order: read the sheet row and its symbol's
 * margin; optionally force a common IV; read every strike row into memory; value and store each
 * open option row through ValueStrikeRow and AllGreeks; sum the Greeks; work out profit, exposure
 * and expiry-day expenses; fill the shown sheet's boxes; write the summary row. Message boxes
 * raised along the way are held and shown only once no transaction is open. runSheetPass drives
 * many sheets in pieces committed about every 200 ms, so the window gets turns in between.
 * Prepared statements are cached and prepared again when the database's generation changes.
 */
#include "book/revaluation.h"

#include "book/expenses.h"
#include "book/pricing.h"
#include "book/rebuild.h"
#include "book/shownsheet.h"
#include "book/shownsheetstate.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/rounding.h"
#include "store/classifiers.h"
#include "store/schema.h"
#include "core/failure.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QVariant>

#include <cmath>
#include <utility>
#include <optional>
#include <vector>

namespace kav {

namespace {

constexpr double kCrore = 10000000.0;
// How long a pass over many sheets writes before it commits and lets the window take its turn.
constexpr qint64 kPassPieceMs = 200;

// Tag for the debug entry and exit log lines of refreshSheet.
const QString kRefresh = QStringLiteral("RefreshFlexGridscommon");


bool run(QSqlQuery &q, QString *error)
{
    if (q.exec())
        return true;
    return fail(error, q.lastError().text());
}

// Currency columns keep four decimals; the in-memory row holds what the table will hold.
double cur4(double v)
{
    return roundHalfEven(v, 4);
}

double whole(double v)
{
    return roundHalfEven(v);
}

// Compares the first letter in any case; an empty kind never matches.
bool startsWith(const QString &kind, char16_t letter)
{
    return !kind.isEmpty() && kind.front().toUpper() == QChar(letter);
}

// Whole-code comparison in any case: "ce" matches "CE", but "CALL" does not match "C".
bool isKind(const QString &kind, QLatin1String code)
{
    return kind.compare(code, Qt::CaseInsensitive) == 0;
}

// A product as the message shows it.
QString numberText(double v)
{
    if (v == std::trunc(v) && std::fabs(v) < 1e15)
        return QString::number(static_cast<long long>(v));
    return QString::number(v, 'g', 15);
}

// Value, realised profit and long and short units of the rows of one option kind.
struct OptionSums {
    double value = 0, realised = 0;
    long long longUnits = 0, shortUnits = 0;
    void add(const StrikeRowState &row)
    {
        value += double(row.Units) * row.Price;
        if (row.Units == 0)
            realised += row.Traded;
        if (row.Units >= 0)
            longUnits += row.Units;
        if (row.Units <= 0)
            shortUnits += row.Units;
    }
};

} // namespace

// The method code must match exactly. Example with 10 units, strike 100 and price 5: "P" gives 50,
// "S" gives 1000, "S+P" gives 1050; any other code gives 0.
double ExpiryExpenseValue(const QString &method, double units, double strike, double price, double market)
{
    if (method == QLatin1String("P"))
        return units * price;
    if (method == QLatin1String("S"))
        return units * strike;
    if (method == QLatin1String("S+P"))
        return units * (strike + price);
    if (method == QLatin1String("M"))
        return units * market;
    return 0;
}

// True when C_P begins with C in any case, so "C" and "CE" both count.
bool StrikeRowState::isCall() const
{
    return startsWith(C_P, u'C');
}

bool StrikeRowState::isPut() const
{
    return startsWith(C_P, u'P');
}

// The 18 placeholders follow the order of WriteSheetSummary's list, with the sheet last; EquR,
// PutR, EquU and PutU are always written as 0.
QString sheetSummaryUpdate()
{
    return QStringLiteral("UPDATE TempSheetList SET Balance = ?, Expense = ?, NetBalance = ?, Exposure = ?, "
                          "\"Exposure Margin\" = ?, DNeutral = ?, Delta = ?, Gamma = ?, Vega = ?, Theta = ?, "
                          "Rho = ?, FutR = ?, EquR = 0, CallR = ?, PutR = 0, FutU = ?, EquU = 0, CallU = ?, "
                          "PutU = 0, Prim = ?, PrimR = ?, Stock = ? WHERE Sheet = ?");
}

// Written as a negated <= so that a NaN figure also counts as past the limit.
bool PastFigureLimit(double figure)
{
    return !(std::fabs(figure) <= kSheetFigureLimit);
}

void TellFiguresPastLimit(UserInterface &ui, const QString &sheet, SheetSummaryFigures &f)
{
    TellFiguresPastLimit([&](const QString &text) { ui.messageBox(text, MsgButtons::Ok, MsgIcon::None, sheet); }, f);
}

// Every figure past the limit is told, then set to 0 so the write stores 0 instead.
void TellFiguresPastLimit(const std::function<void(const QString &text)> &tell, SheetSummaryFigures &f)
{
    const std::pair<double *, const char *> figures[] = {
        {&f.Balance, "Balance"}, {&f.Expense, "Expense"}, {&f.NetBalance, "NetBalance"},
        {&f.Exposure, "Exposure"}, {&f.ExposureMargin, "Exposure Margin"}, {&f.DNeutral, "DNeutral"},
        {&f.Delta, "Delta"}, {&f.Gamma, "Gamma"}, {&f.Vega, "Vega"}, {&f.Theta, "Theta"}, {&f.Rho, "Rho"},
        {&f.FutR, "FutR"}, {&f.CallR, "CallR"}, {&f.FutU, "FutU"}, {&f.CallU, "CallU"}, {&f.Prim, "Prim"},
        {&f.PrimR, "PrimR"}, {&f.Stock, "Stock"},
    };
    for (const auto &[figure, column] : figures) {
        if (!PastFigureLimit(*figure))
            continue;
        tell(boxText(*figure) + QStringLiteral("invalid ") + QLatin1String(column));
        *figure = 0;
    }
}

// Each figure is coerced to its column's type; on a failure the sheet name is put in front of the
// error, when there is one.
bool WriteSheetSummary(QSqlQuery &update, const QString &sheet, const SheetSummaryFigures &f, QString *error)
{
    const TableDef &def = schema::table(QStringLiteral("TempSheetList"));
    const std::pair<const char *, double> values[] = {
        {"Balance", f.Balance}, {"Expense", f.Expense}, {"NetBalance", f.NetBalance},
        {"Exposure", f.Exposure}, {"Exposure Margin", f.ExposureMargin}, {"DNeutral", f.DNeutral},
        {"Delta", f.Delta}, {"Gamma", f.Gamma}, {"Vega", f.Vega}, {"Theta", f.Theta}, {"Rho", f.Rho},
        {"FutR", f.FutR}, {"CallR", f.CallR}, {"FutU", f.FutU}, {"CallU", f.CallU}, {"Prim", f.Prim},
        {"PrimR", f.PrimR}, {"Stock", f.Stock},
    };
    int pos = 0;
    for (const auto &[column, value] : values) {
        const auto c = schema::coerce(*def.column(QLatin1String(column)), value, error);
        if (!c) {
            if (error)
                *error = sheet + QStringLiteral(": ") + *error;
            return false;
        }
        update.bindValue(pos++, *c);
    }
    update.bindValue(pos, sheet);
    return run(update, error);
}

// The column order follows m_readRows's first eleven columns; a NULL LIV stays unset, which
// ValueStrikeRow treats as live.
StrikeRowState StrikeRowState::fromQuery(const QSqlQuery &q)
{
    StrikeRowState r;
    r.Strike = q.value(0).toDouble();
    r.C_P = q.value(1).toString();
    r.Units = q.value(2).toLongLong();
    r.Traded = q.value(3).toDouble();
    r.Price = q.value(4).toDouble();
    r.IV = q.value(5).toDouble();
    r.TIV = q.value(6).toDouble();
    if (!q.value(7).isNull())
        r.LIV = q.value(7).toInt();
    r.LTP = q.value(8).toDouble();
    r.UnH = q.value(9).toInt();
    r.UnHQty = q.value(10).toLongLong();
    return r;
}

bool ValueStrikeRow(AppContext &ctx, const ValuationInputs &in, StrikeRowState &row, QuietVolatility quiet)
{
    const Settings &s = ctx.settings;
    // 73 days give 0.2 years.
    const double years = in.days / 365.0;
    const bool live = !row.LIV.has_value() || *row.LIV != 0;

    long long unhedged = 0;
    // Only with unhedge selected and the row flagged: UnHQty when it is non-zero, else every unit,
    // which leaves 0 hedged units and so DVal and GVal at 0.
    if (s.lngUnHedgeSelected == 1 && row.UnH != 0)
        unhedged = row.UnHQty != 0 ? row.UnHQty : row.Units;

    // Volatility source, in precedence: common IV from the row; then implied from the last traded
    // price when live; else TIV or IV as quiet asks.
    const bool common = s.intCommonIV == 1;
    const bool fromLivePrice = !common && s.intLiveIV == 1 && live;
    double sigma = 0;
    if (common) {
        sigma = row.IV / 100.0;
    } else if (fromLivePrice) {
        // Without time left or a positive LTP, sigma stays 0 and the model gives the exercise
        // value.
        if (years > 0 && row.LTP > 0) {
            double ivPercent = row.IV;
            const double iv = ImpliedVolatility(QStringView(row.C_P).left(1), in.market, row.Strike, in.days, row.LTP,
                                                in.rate, 0, 0.0005, ivPercent, &ctx.ui, &ctx.log);
            // The implied percent is rounded to two decimals, then turned into a fraction: 23.456
            // becomes 23.46, then 0.2346.
            sigma = roundHalfEven(iv, 2) / 100.0;
        }
    } else {
        sigma = (quiet == QuietVolatility::TIV ? row.TIV : row.IV) / 100.0;
    }

    OptionGreeks g;
    // On a rejection the row is left as it was; only the status bar tells.
    if (!AllGreeks(kModelBAS, row.C_P, in.market, row.Strike, years, in.rate, 0, sigma, g, in.gammaBump,
                   s.boolAllowBelowIntrinsic, s.dblPrecisionPrice, &ctx.ui, &ctx.log)) {
        ctx.ui.setStatus(2, QStringLiteral("Invalid Option Pricing"));
        return false;
    }
    // With the 0.01 bump used for currency and rate sheets, Gamma is scaled by 100.
    const double gamma = in.gammaBump == 0.01 ? g.Gamma * 100.0 : g.Gamma;
    // In live mode the market's LTP stays the price; the model only supplies the Greeks.
    const double price = fromLivePrice ? row.LTP : g.Price;
    const double hedged = double(row.Units - unhedged);
    // Every figure is kept to four decimals, as the table holds it; Delta, Vega and Rho are scaled
    // by 100, DVal and GVal use the hedged units, TVal and VVal all units.
    row.IV = cur4(sigma * 100.0);
    row.Price = cur4(MRound(price, s.dblPrecisionPrice));
    row.Delta = cur4(g.Delta * 100.0);
    row.Gamma = cur4(gamma);
    row.Theta = cur4(g.Theta);
    row.Vega = cur4(g.Vega * 100.0);
    row.Rho = cur4(g.Rho * 100.0);
    row.DVal = cur4(g.Delta * hedged);
    row.GVal = cur4(gamma * hedged);
    row.TVal = cur4(g.Theta * double(row.Units));
    row.VVal = cur4(g.Vega * double(row.Units));
    return true;
}

SheetRevaluation::SheetRevaluation(AppContext &ctx, const ChargesInForce &charges, ShownSheetView *view)
    : m_ctx(ctx), m_charges(charges), m_view(view)
{
}

SheetRevaluation::~SheetRevaluation() = default;

void SheetRevaluation::holdBox(const QString &text, const QString &title)
{
    m_heldBoxes.append({text, title});
}

// While a transaction is open the boxes keep waiting, so they come only after the commit.
void SheetRevaluation::showHeldBoxes()
{
    if (m_ctx.db.inTransaction())
        return;
    // Taken first: a box's loop may run another revaluation that holds boxes of its own.
    const auto boxes = std::exchange(m_heldBoxes, {});
    for (const auto &[text, title] : boxes)
        m_ctx.ui.messageBox(text, MsgButtons::Ok, MsgIcon::None, title);
}

// The first time a sheet exceeds the limit it gets a held box; later times are only logged, until
// profit() finds the sheet back under the limit and clears it.
void SheetRevaluation::tellEquityProfit(const QString &sheet, double equityPL)
{
    if (m_equityProfitTold.contains(sheet)) {
        m_ctx.log.Log(m_ctx.log.stamp() + QStringLiteral(" : ") + sheet + QStringLiteral(" : Equity PL too high ")
                      + numberText(equityPL));
        return;
    }
    m_equityProfitTold.insert(sheet);
    holdBox(QStringLiteral("Equity PL too high \r\n") + numberText(equityPL), sheet);
}

void SheetRevaluation::prepare()
{
    // The statements are bound to a connection, so they are prepared again only when the
    // database's generation has changed.
    if (m_preparedFor == m_ctx.db.generation())
        return;
    auto make = [&](const QString &sql) {
        auto q = std::make_unique<QSqlQuery>(m_ctx.db.sql());
        q->prepare(sql);
        return q;
    };
    m_readSheet = make(QStringLiteral("SELECT Market, Days, CallIV, PutIV, IntRate, Symbol, Future, Traded, Equity, "
                                      "ETraded, ExpFuture, ExpEquity, ExpOptions FROM TempSheetList WHERE Sheet = ?"));
    m_readMargin = make(QStringLiteral("SELECT ExpMargin FROM ScriptMaster WHERE Symbol = ?"));
    m_commonCallIV = make(QStringLiteral("UPDATE TempSheets SET IV = ? WHERE Sheet = ? AND C_P LIKE 'C%'"));
    m_commonPutIV = make(QStringLiteral("UPDATE TempSheets SET IV = ? WHERE Sheet = ? AND C_P LIKE 'P%'"));
    m_readRows = make(QStringLiteral("SELECT Strike, C_P, Units, Traded, Price, IV, TIV, LIV, LTP, UnH, UnHQty, Delta, "
                                     "Gamma, Theta, Vega, Rho, DVal, GVal, TVal, VVal, RVal FROM TempSheets "
                                     "WHERE Sheet = ? ORDER BY Strike"));
    m_writeRow = make(QStringLiteral("UPDATE TempSheets SET IV = ?, Price = ?, Delta = ?, Gamma = ?, Theta = ?, "
                                     "Vega = ?, Rho = ?, DVal = ?, GVal = ?, TVal = ?, VVal = ? "
                                     "WHERE Sheet = ? AND Strike = ? AND C_P = ?"));
    // Dated is compared with today's "dd/MM/yyyy" text.
    m_todayUnits = make(QStringLiteral("SELECT F_O, sum(Units) FROM TempTrack WHERE Sheet = ? AND Dated = ? "
                                       "AND F_O IN ('FUT', 'EQ') GROUP BY F_O"));
    m_writeSheet = make(sheetSummaryUpdate());
    m_preparedFor = m_ctx.db.generation();
}

bool SheetRevaluation::storeStrikeRow(const QString &sheet, const StrikeRowState &r, QString *error)
{
    // The eleven figures are bound in the order of the placeholders, followed by the sheet, strike
    // and C_P keys.
    prepare();
    const TableDef &def = schema::table(QStringLiteral("TempSheets"));
    QSqlQuery &w = *m_writeRow;
    const std::pair<const char *, double> values[] = {{"IV", r.IV},       {"Price", r.Price}, {"Delta", r.Delta},
                                                      {"Gamma", r.Gamma}, {"Theta", r.Theta}, {"Vega", r.Vega},
                                                      {"Rho", r.Rho},     {"DVal", r.DVal},   {"GVal", r.GVal},
                                                      {"TVal", r.TVal},   {"VVal", r.VVal}};
    int pos = 0;
    for (const auto &[column, value] : values) {
        const auto c = schema::coerce(*def.column(QLatin1String(column)), value, error);
        if (!c)
            return false;
        w.bindValue(pos++, *c);
    }
    w.bindValue(pos++, sheet);
    w.bindValue(pos++, r.Strike);
    w.bindValue(pos++, r.C_P);
    return run(w, error);
}

// One sheet's revaluation: what its row holds, its strike rows and the summary made of them.
struct SheetRevaluation::SheetRun {
    QString sheet;
    bool shown = false; // the sheet window shows it: its boxes are filled too
    QString today;      // "dd/MM/yyyy"

    // The sheet's row and its symbol's exposure-margin percentage.
    double storedMarket = 0, callIV = 0, putIV = 0;
    QString symbol;
    double future = 0, traded = 0, equity = 0, eTraded = 0;
    // ExpFuture, ExpEquity and ExpOptions are kept as read, so that profit() can refuse a NULL.
    QVariant expenses[3];
    double expMargin = 0;
    ValuationInputs in;

    // Every row of the sheet, read once; the summary is taken from these.
    std::vector<StrikeRowState> rows;
    GreekSums all, calls, puts;
    // shortOptionUnits sums the units of option rows at or below 0; premium sums units × Traded
    // over every row.
    double shortOptionUnits = 0, premium = 0;
    OptionSums ce, pe; // the "CE" and the "PE" rows

    // The summary.
    double sheetDelta = 0, sheetGamma = 0, sheetTheta = 0, sheetVega = 0, sheetRho = 0;
    double market = 0; // the stored market, or |ETraded| once the equity profit is taken for a wrong price
    double expBooked = 0, exposure = 0, prim = 0, callU = 0, futU = 0, callR = 0, futR = 0, balance = 0;
    double exercise = 0, settlement = 0;
};

// Called on its own, the boxes come right after the sheet's commit. Inside runSheetPass the
// piece's transaction is still open, so they wait for the piece to end.
bool SheetRevaluation::RefreshFlexGridscommon(const QString &sheet, QString *error)
{
    const bool ok = refreshSheet(sheet, error);
    showHeldBoxes();
    return ok;
}

bool SheetRevaluation::refreshSheet(const QString &sheet, QString *error)
{
    m_ctx.log.DebugIn(kRefresh);
    const qint64 tick = m_ctx.clock.tickMs();
    m_ctx.ui.setStatus(1, sheet);
    // An empty sheet id is treated as nothing to revalue.
    if (sheet.isEmpty())
        return true;
    prepare();
    SheetRun r;
    r.sheet = sheet;
    // shown decides whether the window's boxes are filled as well.
    r.shown = m_view && m_view->shownSheet() == sheet;

    // The sheet's writes stand or fall together.
    Transaction tx(m_ctx.db);
    if (!tx.ok())
        return fail(error, tx.error());
    // The common IV is written to the table before the rows are read; readStrikeRows applies it in
    // memory too.
    if (!readSheetParameters(r, error) || !setCommonVolatility(r, error) || !readStrikeRows(r, error)
        || !valueStrikes(r, error))
        return false;
    // Summing comes after valuing, so the sums use the fresh Greeks.
    sumStrikeRows(r);
    if (r.shown)
        showGreeksByKind(r);
    // profit() may replace r.market with |ETraded|, and expiryDayExpenses values at r.market, so
    // profit must come first.
    if (!profit(r, error))
        return false;
    expiryDayExpenses(r);
    r.today = shortDate(m_ctx.clock.today());
    if (!showTodayExpense(r, error) || !showUnits(r, error) || !storeSummary(r, error))
        return false;
    if (!tx.commit())
        return fail(error, tx.error());

    // The window gets its turn after the commit, and only then are the symbol totals shown.
    m_ctx.ui.processEvents();
    if (r.shown)
        m_view->ShowSymbolTotals(sheet);
    m_ctx.log.DebugOut(kRefresh, tick);
    return true;
}

// The sheet's row, then the exposure-margin percentage of its symbol.
bool SheetRevaluation::readSheetParameters(SheetRun &r, QString *error)
{
    QSqlQuery &rs = *m_readSheet;
    rs.bindValue(0, r.sheet);
    if (!run(rs, error))
        return false;
    if (!rs.next()) {
        rs.finish();
        return fail(error, QStringLiteral("No working sheet ") + r.sheet);
    }
    r.storedMarket = rs.value(0).toDouble();
    r.in.market = r.storedMarket;
    r.in.days = rs.value(1).toDouble();
    r.callIV = rs.value(2).toDouble();
    r.putIV = rs.value(3).toDouble();
    // IntRate is stored in percent: 7 becomes 0.07.
    r.in.rate = rs.value(4).toDouble() / 100.0;
    // The gamma bump is chosen from the sheet id.
    r.in.gammaBump = IsCurrencySymbol(r.sheet) || IsInterestRateSymbol(r.sheet) ? 0.01 : 1.0;
    r.symbol = rs.value(5).toString();
    r.future = rs.value(6).toDouble();
    r.traded = rs.value(7).toDouble();
    r.equity = rs.value(8).toDouble();
    r.eTraded = rs.value(9).toDouble();
    for (int i = 0; i < 3; ++i)
        r.expenses[i] = rs.value(10 + i);
    rs.finish();

    QSqlQuery &rm = *m_readMargin;
    rm.bindValue(0, r.symbol);
    if (!run(rm, error))
        return false;
    if (!rm.next()) {
        rm.finish();
        return fail(error,
                    QStringLiteral("No ScriptMaster row for symbol ") + r.symbol + QStringLiteral(" of sheet ") + r.sheet);
    }
    r.expMargin = rm.value(0).toDouble();
    rm.finish();
    return true;
}

// With a common volatility every call row takes the sheet's call IV and every put row its put IV.
bool SheetRevaluation::setCommonVolatility(const SheetRun &r, QString *error)
{
    if (m_ctx.settings.intCommonIV != 1)
        return true;
    for (auto [q, iv] : {std::pair{m_commonCallIV.get(), r.callIV}, std::pair{m_commonPutIV.get(), r.putIV}}) {
        q->bindValue(0, cur4(iv));
        q->bindValue(1, r.sheet);
        if (!run(*q, error))
            return false;
    }
    return true;
}

bool SheetRevaluation::readStrikeRows(SheetRun &r, QString *error)
{
    const bool common = m_ctx.settings.intCommonIV == 1;
    QSqlQuery &rr = *m_readRows;
    rr.bindValue(0, r.sheet);
    if (!run(rr, error))
        return false;
    while (rr.next()) {
        StrikeRowState row = StrikeRowState::fromQuery(rr);
        // Columns 11 to 20 hold the stored Greeks and values, which stay on rows that are not
        // valued again.
        double *greeks[] = {&row.Delta, &row.Gamma, &row.Theta, &row.Vega, &row.Rho,
                            &row.DVal,  &row.GVal,  &row.TVal,  &row.VVal, &row.RVal};
        for (int i = 0; i < 10; ++i)
            *greeks[i] = rr.value(11 + i).toDouble();
        if (common && row.isCall())
            row.IV = cur4(r.callIV);
        else if (common && row.isPut())
            row.IV = cur4(r.putIV);
        r.rows.push_back(std::move(row));
    }
    rr.finish();
    return true;
}

// Every open option strike valued and stored; a row the model rejects keeps its values.
bool SheetRevaluation::valueStrikes(SheetRun &r, QString *error)
{
    for (StrikeRowState &row : r.rows) {
        if (!(row.Strike > 0) || row.Units == 0)
            continue;
        m_ctx.ui.processEvents();
        // Valuing works on a copy, so a rejected row keeps its old figures both in memory and in
        // the table.
        StrikeRowState valued = row;
        if (!ValueStrikeRow(m_ctx, r.in, valued))
            continue;
        if (!storeStrikeRow(r.sheet, valued, error))
            return false;
        row = valued;
    }
    return true;
}

// The sheet's Greeks, and by kind for the shown sheet's boxes; the units and values of the summary.
void SheetRevaluation::sumStrikeRows(SheetRun &r)
{
    for (const StrikeRowState &row : r.rows) {
        const double units = double(row.Units);
        if (row.Units != 0) {
            r.all.add(row);
            if (row.isCall())
                r.calls.add(row);
            else if (row.isPut())
                r.puts.add(row);
        }
        // Only option rows count as short options: the future and equity rows carry their
        // units too, and those are counted from the sheet row.
        if (row.isOption() && row.Units <= 0)
            r.shortOptionUnits += units;
        // Every row adds to premium, flat ones and the future and equity rows included; a flat row
        // adds 0.
        r.premium += units * row.Traded;
        // Exact "CE" and "PE" codes, unlike the first-letter test used for the Greeks.
        if (isKind(row.C_P, QLatin1String("CE")))
            r.ce.add(row);
        else if (isKind(row.C_P, QLatin1String("PE")))
            r.pe.add(row);
    }
    // Without any open row the sheet's Greeks stay 0; Gamma and Rho are divided by 100.
    if (r.all.rows > 0) {
        r.sheetDelta = whole(r.all.d);
        r.sheetGamma = roundHalfEven(r.all.g / 100.0, 2);
        r.sheetTheta = whole(r.all.t);
        r.sheetVega = whole(r.all.v);
        r.sheetRho = whole(r.all.r / 100.0);
    }
}

// Call and put figures are rounded like the sheet's; the totals reuse the sheet's own figures.
void SheetRevaluation::showGreeksByKind(const SheetRun &r)
{
    SheetGreekBoxes b;
    b.txtDeltaC = whole(r.calls.d);
    b.txtGammaC = roundHalfEven(r.calls.g / 100.0, 2);
    b.txtThetaC = whole(r.calls.t);
    b.txtVegaC = whole(r.calls.v);
    b.txtDeltaP = whole(r.puts.d);
    b.txtGammaP = roundHalfEven(r.puts.g / 100.0, 2);
    b.txtThetaP = whole(r.puts.t);
    b.txtVegaP = whole(r.puts.v);
    b.txtDeltaT = r.sheetDelta;
    b.txtGammaT = r.sheetGamma;
    b.txtThetaT = r.sheetTheta;
    b.txtVegaT = r.sheetVega;
    m_view->showGreeksByKind(b);
}

// Booked expenses, exposure in crores, premium, realised and unrealised profit and the balance,
// all at the stored market.
bool SheetRevaluation::profit(SheetRun &r, QString *error)
{
    // A NULL expense column fails the sheet, rather than counting as 0.
    for (const QVariant &e : r.expenses)
        if (e.isNull())
            return fail(error, QStringLiteral("Sheet %1 has no expense total").arg(r.sheet));
    r.expBooked = whole(r.expenses[0].toDouble() + r.expenses[1].toDouble() + r.expenses[2].toDouble());

    r.market = r.storedMarket;
    // Example: 50 short option units, a future of 100 and a market of 200 give 10000 + 20000 =
    // 30000, which is 0.003 crore.
    double exposureRupees = -r.shortOptionUnits * r.market;
    exposureRupees += std::fabs(r.market) * std::fabs(r.future) + std::fabs(r.market) * std::fabs(r.equity);
    r.exposure = roundHalfEven(exposureRupees / kCrore, 4);

    // Each part and the balance are made whole once, from the exact amounts, as the sheet window
    // does: whole parts summed would read a rupee apart from the sheet on screen.
    const double prim = -r.premium;
    const double callU = r.ce.value + r.pe.value;
    double futU = (r.market - r.traded) * r.future;
    const double equityPL = (r.market - r.eTraded) * r.equity;
    // An equity profit above the limit is left out of futU, and the market becomes |ETraded| for
    // Stock and the expiry expenses; the exposure is already computed.
    if (equityPL > kEquityPLLimit) {
        tellEquityProfit(r.sheet, equityPL);
        r.market = std::fabs(r.eTraded);
    } else {
        m_equityProfitTold.remove(r.sheet);
        futU += equityPL;
    }
    const double callR = r.ce.realised + r.pe.realised;
    // A flat future or equity contributes its Traded, which holds the realised amount once flat.
    const double futR = (r.future == 0 ? r.traded : 0.0) + (r.equity == 0 ? r.eTraded : 0.0);
    r.prim = whole(prim);
    r.callU = whole(callU);
    r.futU = whole(futU);
    r.callR = whole(callR);
    r.futR = whole(futR);
    r.balance = whole(prim + futU + futR + callU + callR);
    return true;
}

// Exercise and settlement expenses on the expiry day, per crore.
void SheetRevaluation::expiryDayExpenses(SheetRun &r)
{
    // Runs only when the days round to 0; empty method settings are set to "P" in the settings
    // themselves, so the change lasts.
    if (whole(r.in.days) != 0)
        return;
    Settings &ms = m_ctx.settings;
    for (QString *method : {&ms.strExercisedExpVal, &ms.strSettExpOptLongVal, &ms.strSettExpOptShortVal})
        if (method->isEmpty())
            *method = QStringLiteral("P");
    const double market = r.market;
    double exercisedCalls = 0, exercisedPuts = 0, optLong = 0, optShort = 0;
    for (const StrikeRowState &row : r.rows) {
        // Non-negative CE units below the market, and PE units above it, count as exercised.
        if (isKind(row.C_P, QLatin1String("CE")) && row.Units >= 0 && row.Strike < market)
            exercisedCalls += ExpiryExpenseValue(ms.strExercisedExpVal, double(row.Units), row.Strike, row.Price, market);
        if (isKind(row.C_P, QLatin1String("PE")) && row.Units >= 0 && row.Strike > market)
            exercisedPuts += ExpiryExpenseValue(ms.strExercisedExpVal, double(row.Units), row.Strike, row.Price, market);
        // The future's settlement is charged from the sheet row below, not again here.
        if (row.isOption() && row.Units > 0)
            optLong += ExpiryExpenseValue(ms.strSettExpOptLongVal, double(row.Units), row.Strike, row.Price, market);
        if (row.isOption() && row.Units < 0)
            optShort += ExpiryExpenseValue(ms.strSettExpOptShortVal, double(row.Units), row.Strike, row.Price, market);
    }
    // Each value is charged at its per-crore rate.
    r.exercise = exercisedCalls * ms.dblExercisedExp / kCrore + exercisedPuts * ms.dblExercisedExp / kCrore;
    // The future's settlement uses the stored market, even when profit() replaced r.market.
    const double fl = (r.future > 0 ? r.future * r.storedMarket : 0.0) * ms.dblSettExpFutLong / kCrore;
    const double fs = -(r.future < 0 ? r.future * r.storedMarket : 0.0) * ms.dblSettExpFutShort / kCrore;
    const double ol = optLong * ms.dblSettExpOptLong / kCrore;
    // optShort is negative, so the sign makes the short charge positive, as fs does for a short
    // future.
    const double os = -optShort * ms.dblSettExpOptShort / kCrore;
    r.settlement = fl + fs + ol + os;
}

// Today's expenses in the shown sheet's boxes.
bool SheetRevaluation::showTodayExpense(const SheetRun &r, QString *error)
{
    // Only with [CalcTodayExpense] above 0 and only for the shown sheet.
    if (m_ctx.settings.intCalcTodayExpense <= 0 || !r.shown)
        return true;
    const auto total = CalcSheetExpense(m_ctx, m_charges, r.sheet, QStringLiteral("SHEET"), r.today,
                                        m_view->exchangeText(), error);
    if (!total)
        return false;
    const double expToday = roundHalfEven(*total, 2);
    // The second figure is the booked expense minus today's, both whole.
    m_view->showTodayExpense(expToday, static_cast<long long>(r.expBooked - whole(expToday)));
    return true;
}

// The option, future and equity units in the shown sheet's boxes, today's apart.
bool SheetRevaluation::showUnits(const SheetRun &r, QString *error)
{
    if (!r.shown)
        return true;
    long long futureToday = 0, equityToday = 0;
    QSqlQuery &tu = *m_todayUnits;
    tu.bindValue(0, r.sheet);
    tu.bindValue(1, r.today);
    if (!run(tu, error))
        return false;
    while (tu.next()) {
        const long long units = static_cast<long long>(whole(tu.value(1).toDouble()));
        if (isKind(tu.value(0).toString(), QLatin1String("FUT")))
            futureToday += units;
        else
            equityToday += units;
    }
    tu.finish();
    const long long fut = static_cast<long long>(whole(r.future));
    const long long eq = static_cast<long long>(whole(r.equity));
    SheetUnitBoxes u;
    u.txtCallLong = r.ce.longUnits;
    u.txtCallShort = r.ce.shortUnits;
    u.txtPutLong = r.pe.longUnits;
    u.txtPutShort = r.pe.shortUnits;
    u.txtCallNet = u.txtCallLong + u.txtCallShort;
    u.txtPutNet = u.txtPutLong + u.txtPutShort;
    u.txtTotalShort = u.txtPutShort + u.txtCallShort;
    u.txtTotalLong = u.txtPutLong + u.txtCallLong;
    u.txtTotalNet = u.txtTotalLong + u.txtTotalShort;
    u.txtEquityToday = equityToday;
    u.txtFutureToday = futureToday;
    // Example: a future of 150 with 50 traded today shows 100 as previous.
    u.txtFuturePrev = fut - futureToday;
    u.txtEquityPrev = eq - equityToday;
    u.txtEQFUPrev = u.txtFuturePrev + u.txtEquityPrev;
    u.txtEQFUToday = futureToday + equityToday;
    u.txtEQFUNet = fut + eq;
    u.txtEQFUTraded = roundHalfEven(WeightedAvgPrice(fut, r.traded, eq, r.eTraded, 1), 2);
    m_view->showUnits(u);
    return true;
}

// The summary into the sheet's row.
bool SheetRevaluation::storeSummary(const SheetRun &r, QString *error)
{
    SheetSummaryFigures f;
    f.Balance = r.balance;
    f.Expense = r.expBooked + r.exercise + r.settlement;
    // Balance and expense are made whole before the difference is taken.
    f.NetBalance = whole(r.balance) - whole(f.Expense);
    f.Exposure = r.exposure;
    // Exposure in crores times the margin percent, back in rupees: 0.003 × 10 / 100 × 1e7 = 3000.
    f.ExposureMargin = r.exposure * r.expMargin / 100.0 * kCrore;
    f.DNeutral = -whole(r.sheetDelta) - whole(r.future) - whole(r.equity);
    f.Delta = r.sheetDelta;
    f.Gamma = r.sheetGamma;
    f.Vega = r.sheetVega;
    f.Theta = r.sheetTheta;
    f.Rho = r.sheetRho;
    f.FutR = r.futR;
    f.CallR = r.callR;
    f.FutU = r.futU;
    f.CallU = r.callU;
    f.Prim = r.prim;
    f.PrimR = whole(r.prim) + whole(r.callR);
    // Stock is valued only when the equity is not short.
    f.Stock = whole(r.equity) >= 0 ? r.equity * r.market : 0.0;
    // Figures past the limit are held as boxes and written as 0.
    TellFiguresPastLimit([&](const QString &text) { holdBox(text, r.sheet); }, f);
    return WriteSheetSummary(*m_writeSheet, r.sheet, f, error);
}

SheetPassResult SheetRevaluation::runSheetPass(const QStringList &sheets,
                                               const std::function<bool(const QString &, QString *)> &step,
                                               const QString &tag)
{
    // The pieces commit one by one with the window's turns between them: a quit waits for the
    // whole pass.
    const AppContext::LongWrite longWrite(m_ctx);
    SheetPassResult result;
    std::optional<Transaction> tx;
    QStringList piece; // the sheets the open piece revalued
    QElapsedTimer pieceTime;
    // A failed commit lists every sheet of the piece as not revalued; the held boxes come after
    // the transaction is reset.
    auto endPiece = [&] {
        if (tx && !tx->commit()) {
            m_ctx.log.LogError(tx->error(), tag);
            for (const QString &sheet : std::as_const(piece))
                result.notRevalued << sheet;
        }
        tx.reset();
        piece.clear();
        showHeldBoxes();
    };
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        const QString &sheet = sheets[i];
        if (!tx) {
            tx.emplace(m_ctx.db);
            // When a piece cannot open, the sheet is listed, and the next sheet tries to open a
            // piece again.
            if (!tx->ok()) {
                m_ctx.log.LogError(tx->error() + QStringLiteral(" (sheet ") + sheet + u')', tag);
                result.notRevalued << sheet;
                tx.reset();
                continue;
            }
            pieceTime.start();
        }
        // Each sheet runs in its own Transaction within the piece; on a failure that transaction
        // is rolled back and the sheet is listed.
        Transaction one(m_ctx.db);
        QString error;
        bool ok = one.ok();
        if (!ok)
            error = one.error();
        else
            ok = step(sheet, &error) && one.commit();
        if (ok) {
            piece << sheet;
        } else {
            // An empty error means the commit failed, so the transaction's error is taken.
            if (error.isEmpty())
                error = one.error();
            one.rollback();
            result.notRevalued << sheet;
            m_ctx.log.LogError(error + QStringLiteral(" (sheet ") + sheet + u')', tag);
        }
        // A piece SQLite undid by itself is over: its commit fails and counts its sheets.
        if (m_ctx.db.transactionLost() || (pieceTime.elapsed() >= kPassPieceMs && i + 1 < sheets.size())) {
            endPiece();
            m_ctx.ui.processEvents();
        }
    }
    endPiece();
    return result;
}

QString SheetPassResult::doneText() const
{
    // The text names the first sheet not revalued; the log holds each reason.
    if (notRevalued.isEmpty())
        return QStringLiteral("Refresh Done!");
    if (notRevalued.size() == 1)
        return QStringLiteral("1 sheet not revalued: %1 (the log tells why)").arg(notRevalued.front());
    return QStringLiteral("%1 sheets not revalued, the first %2 (the log tells why)")
        .arg(notRevalued.size())
        .arg(notRevalued.front());
}

int SheetRevaluation::RefreshSheets(const QStringList &sheets, const QString &tag)
{
    // Each sheet goes through RefreshFlexGridscommon, whose held boxes wait until the piece's
    // transaction ends.
    return runSheetPass(
               sheets, [this](const QString &sheet, QString *error) { return RefreshFlexGridscommon(sheet, error); },
               tag)
        .failed();
}

} // namespace kav
