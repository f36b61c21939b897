#include "book/revaluation.h"

#include "book/expenses.h"
#include "book/pricing.h"
#include "book/rebuild.h"
#include "book/shownsheet.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/rounding.h"
#include "store/classifiers.h"
#include "store/schema.h"
#include "core/failure.h"

#include <QSqlError>
#include <QVariant>

#include <cmath>
#include <vector>

namespace kav {

namespace {

constexpr double kCrore = 10000000.0;
// Above this the equity's unrealised profit is taken for a wrong price.
constexpr double kEquityPLLimit = 400000000.0;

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

bool startsWith(const QString &kind, char16_t letter)
{
    return !kind.isEmpty() && kind.front().toUpper() == QChar(letter);
}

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

} // namespace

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

bool StrikeRowState::isCall() const
{
    return startsWith(C_P, u'C');
}

bool StrikeRowState::isPut() const
{
    return startsWith(C_P, u'P');
}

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
    const double years = in.days / 365.0;
    const bool live = !row.LIV.has_value() || *row.LIV != 0;

    long long unhedged = 0;
    if (s.lngUnHedgeSelected == 1 && row.UnH != 0)
        unhedged = row.UnHQty != 0 ? row.UnHQty : row.Units;

    const bool common = s.intCommonIV == 1;
    const bool fromLivePrice = !common && s.intLiveIV == 1 && live;
    double sigma = 0;
    if (common) {
        sigma = row.IV / 100.0;
    } else if (fromLivePrice) {
        if (years > 0 && row.LTP > 0) {
            double ivPercent = row.IV;
            const double iv = ImpliedVolatility(QStringView(row.C_P).left(1), in.market, row.Strike, in.days, row.LTP,
                                                in.rate, 0, 0.0005, ivPercent, &ctx.ui, &ctx.log);
            sigma = roundHalfEven(iv, 2) / 100.0;
        }
    } else {
        sigma = (quiet == QuietVolatility::TIV ? row.TIV : row.IV) / 100.0;
    }

    OptionGreeks g;
    if (!AllGreeks(kModelBAS, row.C_P, in.market, row.Strike, years, in.rate, 0, sigma, g, in.gammaBump,
                   s.boolAllowBelowIntrinsic, s.dblPrecisionPrice, &ctx.ui, &ctx.log)) {
        ctx.ui.setStatus(2, QStringLiteral("Invalid Option Pricing"));
        return false;
    }
    const double gamma = in.gammaBump == 0.01 ? g.Gamma * 100.0 : g.Gamma;
    const double price = fromLivePrice ? row.LTP : g.Price;
    const double hedged = double(row.Units - unhedged);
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

void SheetRevaluation::prepare()
{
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
    m_todayUnits = make(QStringLiteral("SELECT F_O, sum(Units) FROM TempTrack WHERE Sheet = ? AND Dated = ? "
                                       "AND F_O IN ('FUT', 'EQ') GROUP BY F_O"));
    m_writeSheet = make(QStringLiteral("UPDATE TempSheetList SET Balance = ?, Expense = ?, NetBalance = ?, Exposure = ?, "
                                       "\"Exposure Margin\" = ?, DNeutral = ?, Delta = ?, Gamma = ?, Vega = ?, "
                                       "Theta = ?, Rho = ?, FutR = ?, EquR = 0, CallR = ?, PutR = 0, FutU = ?, "
                                       "EquU = 0, CallU = ?, PutU = 0, Prim = ?, PrimR = ?, Stock = ? WHERE Sheet = ?"));
    m_preparedFor = m_ctx.db.generation();
}

bool SheetRevaluation::storeStrikeRow(const QString &sheet, const StrikeRowState &r, QString *error)
{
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

bool SheetRevaluation::RefreshFlexGridscommon(const QString &sheet, QString *error)
{
    const Settings &set = m_ctx.settings;
    m_ctx.log.DebugIn(kRefresh);
    const qint64 tick = m_ctx.clock.tickMs();
    m_ctx.ui.setStatus(1, sheet);
    if (sheet.isEmpty())
        return true;
    prepare();
    const bool shown = m_view && m_view->shownSheet() == sheet;

    // The sheet's writes stand or fall together.
    Transaction tx(m_ctx.db);
    if (!tx.ok())
        return fail(error, tx.error());

    // Sheet parameters.
    QSqlQuery &rs = *m_readSheet;
    rs.bindValue(0, sheet);
    if (!run(rs, error))
        return false;
    if (!rs.next()) {
        rs.finish();
        return fail(error, QStringLiteral("No working sheet ") + sheet);
    }
    const double storedMarket = rs.value(0).toDouble();
    const double days = rs.value(1).toDouble();
    const double callIV = rs.value(2).toDouble();
    const double putIV = rs.value(3).toDouble();
    const double rate = rs.value(4).toDouble() / 100.0;
    const QString symbol = rs.value(5).toString();
    const double future = rs.value(6).toDouble();
    const double traded = rs.value(7).toDouble();
    const double equity = rs.value(8).toDouble();
    const double eTraded = rs.value(9).toDouble();
    const QVariant expenses[] = {rs.value(10), rs.value(11), rs.value(12)};
    rs.finish();

    QSqlQuery &rm = *m_readMargin;
    rm.bindValue(0, symbol);
    if (!run(rm, error))
        return false;
    if (!rm.next()) {
        rm.finish();
        return fail(error, QStringLiteral("No ScriptMaster row for symbol ") + symbol + QStringLiteral(" of sheet ") + sheet);
    }
    const double expMargin = rm.value(0).toDouble();
    rm.finish();

    // Common volatility.
    if (set.intCommonIV == 1) {
        for (auto [q, iv] : {std::pair{m_commonCallIV.get(), callIV}, std::pair{m_commonPutIV.get(), putIV}}) {
            q->bindValue(0, cur4(iv));
            q->bindValue(1, sheet);
            if (!run(*q, error))
                return false;
        }
    }

    ValuationInputs in;
    in.market = storedMarket;
    in.days = days;
    in.rate = rate;
    in.gammaBump = IsCurrencySymbol(sheet) || IsInterestRateSymbol(sheet) ? 0.01 : 1.0;

    // Every row of the sheet, read once; the summary below is taken from these.
    std::vector<StrikeRowState> rows;
    QSqlQuery &rr = *m_readRows;
    rr.bindValue(0, sheet);
    if (!run(rr, error))
        return false;
    while (rr.next()) {
        StrikeRowState r = StrikeRowState::fromQuery(rr);
        double *greeks[] = {&r.Delta, &r.Gamma, &r.Theta, &r.Vega, &r.Rho, &r.DVal, &r.GVal, &r.TVal, &r.VVal, &r.RVal};
        for (int i = 0; i < 10; ++i)
            *greeks[i] = rr.value(11 + i).toDouble();
        if (set.intCommonIV == 1 && r.isCall())
            r.IV = cur4(callIV);
        else if (set.intCommonIV == 1 && r.isPut())
            r.IV = cur4(putIV);
        rows.push_back(std::move(r));
    }
    rr.finish();

    // Strikes.
    for (StrikeRowState &r : rows) {
        if (!(r.Strike > 0) || r.Units == 0)
            continue;
        m_ctx.ui.processEvents();
        StrikeRowState valued = r;
        if (!ValueStrikeRow(m_ctx, in, valued))
            continue;
        if (!storeStrikeRow(sheet, valued, error))
            return false;
        r = valued;
    }

    // Sheet Greeks, and the same by kind for the shown sheet's boxes.
    GreekSums all, calls, puts;
    // Units and values of the summary.
    double shortOptionUnits = 0, premium = 0, callValue = 0, putValue = 0, callRealised = 0, putRealised = 0;
    long long callLong = 0, callShort = 0, putLong = 0, putShort = 0;
    for (const StrikeRowState &r : rows) {
        const double units = double(r.Units);
        if (r.Units != 0) {
            all.add(r);
            if (r.isCall())
                calls.add(r);
            else if (r.isPut())
                puts.add(r);
        }
        // Only option rows count as short options: the future and equity rows carry their
        // units too, and those are counted from the sheet row.
        if (r.isOption() && r.Units <= 0)
            shortOptionUnits += units;
        premium += units * r.Traded;
        const bool ce = isKind(r.C_P, QLatin1String("CE"));
        const bool pe = isKind(r.C_P, QLatin1String("PE"));
        if (ce) {
            callValue += units * r.Price;
            if (r.Units == 0)
                callRealised += r.Traded;
            if (r.Units >= 0)
                callLong += r.Units;
            if (r.Units <= 0)
                callShort += r.Units;
        } else if (pe) {
            putValue += units * r.Price;
            if (r.Units == 0)
                putRealised += r.Traded;
            if (r.Units >= 0)
                putLong += r.Units;
            if (r.Units <= 0)
                putShort += r.Units;
        }
    }
    double sheetDelta = 0, sheetGamma = 0, sheetTheta = 0, sheetVega = 0, sheetRho = 0;
    if (all.rows > 0) {
        sheetDelta = whole(all.d);
        sheetGamma = roundHalfEven(all.g / 100.0, 2);
        sheetTheta = whole(all.t);
        sheetVega = whole(all.v);
        sheetRho = whole(all.r / 100.0);
    }
    if (shown) {
        SheetGreekBoxes b;
        b.txtDeltaC = whole(calls.d);
        b.txtGammaC = roundHalfEven(calls.g / 100.0, 2);
        b.txtThetaC = whole(calls.t);
        b.txtVegaC = whole(calls.v);
        b.txtDeltaP = whole(puts.d);
        b.txtGammaP = roundHalfEven(puts.g / 100.0, 2);
        b.txtThetaP = whole(puts.t);
        b.txtVegaP = whole(puts.v);
        b.txtDeltaT = sheetDelta;
        b.txtGammaT = sheetGamma;
        b.txtThetaT = sheetTheta;
        b.txtVegaT = sheetVega;
        m_view->showGreeksByKind(b);
    }

    for (const QVariant &e : expenses)
        if (e.isNull())
            return fail(error, QStringLiteral("Sheet %1 has no expense total").arg(sheet));
    const double expBooked = whole(expenses[0].toDouble() + expenses[1].toDouble() + expenses[2].toDouble());

    // Exposure in crores.
    double market = storedMarket;
    double exposureRupees = -shortOptionUnits * market;
    exposureRupees += std::fabs(market) * std::fabs(future) + std::fabs(market) * std::fabs(equity);
    const double exposure = roundHalfEven(exposureRupees / kCrore, 4);

    const double prim = -whole(premium);
    const double callU = whole(callValue) + whole(putValue);
    double futU = whole((market - traded) * future);
    const double equityPL = (market - eTraded) * equity;
    if (equityPL > kEquityPLLimit) {
        m_ctx.ui.messageBox(QStringLiteral("Equity PL too high \r\n") + numberText(equityPL), MsgButtons::Ok,
                            MsgIcon::None, sheet);
        market = std::fabs(eTraded);
    } else {
        futU += whole(equityPL);
    }
    const double callR = whole(callRealised) + whole(putRealised);
    const double futR = whole(future == 0 ? traded : 0.0) + whole(equity == 0 ? eTraded : 0.0);
    const double balance = whole(prim + futU + futR + callU + callR);

    // Expiry-day exercise and settlement expenses, per crore.
    double exercise = 0, settlement = 0;
    if (whole(days) == 0) {
        Settings &ms = m_ctx.settings;
        for (QString *method : {&ms.strExercisedExpVal, &ms.strSettExpOptLongVal, &ms.strSettExpOptShortVal})
            if (method->isEmpty())
                *method = QStringLiteral("P");
        double exercisedCalls = 0, exercisedPuts = 0, optLong = 0, optShort = 0;
        for (const StrikeRowState &r : rows) {
            if (isKind(r.C_P, QLatin1String("CE")) && r.Units >= 0 && r.Strike < market)
                exercisedCalls += ExpiryExpenseValue(ms.strExercisedExpVal, double(r.Units), r.Strike, r.Price, market);
            if (isKind(r.C_P, QLatin1String("PE")) && r.Units >= 0 && r.Strike > market)
                exercisedPuts += ExpiryExpenseValue(ms.strExercisedExpVal, double(r.Units), r.Strike, r.Price, market);
            // The future's settlement is charged from the sheet row below, not again here.
            if (r.isOption() && r.Units > 0)
                optLong += ExpiryExpenseValue(ms.strSettExpOptLongVal, double(r.Units), r.Strike, r.Price, market);
            if (r.isOption() && r.Units < 0)
                optShort += ExpiryExpenseValue(ms.strSettExpOptShortVal, double(r.Units), r.Strike, r.Price, market);
        }
        exercise = exercisedCalls * ms.dblExercisedExp / kCrore + exercisedPuts * ms.dblExercisedExp / kCrore;
        const double fl = (future > 0 ? future * storedMarket : 0.0) * ms.dblSettExpFutLong / kCrore;
        const double fs = -(future < 0 ? future * storedMarket : 0.0) * ms.dblSettExpFutShort / kCrore;
        const double ol = optLong * ms.dblSettExpOptLong / kCrore;
        const double os = -optShort * ms.dblSettExpOptShort / kCrore;
        settlement = fl + fs + ol + os;
    }

    const QString today = shortDate(m_ctx.clock.today());
    if (set.intCalcTodayExpense > 0 && shown) {
        const auto total = CalcSheetExpense(m_ctx, m_charges, sheet, QStringLiteral("SHEET"), today,
                                            m_view->exchangeText(), error);
        if (!total)
            return false;
        const double expToday = roundHalfEven(*total, 2);
        m_view->showTodayExpense(expToday, static_cast<long long>(expBooked - whole(expToday)));
    }

    const double expense = expBooked + exercise + settlement;
    const double netBalance = whole(balance) - whole(expense);

    if (shown) {
        long long futureToday = 0, equityToday = 0;
        QSqlQuery &tu = *m_todayUnits;
        tu.bindValue(0, sheet);
        tu.bindValue(1, today);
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
        const long long fut = static_cast<long long>(whole(future));
        const long long eq = static_cast<long long>(whole(equity));
        SheetUnitBoxes u;
        u.txtCallLong = callLong;
        u.txtCallShort = callShort;
        u.txtPutLong = putLong;
        u.txtPutShort = putShort;
        u.txtCallNet = callLong + callShort;
        u.txtPutNet = putLong + putShort;
        u.txtTotalShort = putShort + callShort;
        u.txtTotalLong = putLong + callLong;
        u.txtTotalNet = u.txtTotalLong + u.txtTotalShort;
        u.txtEquityToday = equityToday;
        u.txtFutureToday = futureToday;
        u.txtFuturePrev = fut - futureToday;
        u.txtEquityPrev = eq - equityToday;
        u.txtEQFUPrev = u.txtFuturePrev + u.txtEquityPrev;
        u.txtEQFUToday = futureToday + equityToday;
        u.txtEQFUNet = fut + eq;
        u.txtEQFUTraded = roundHalfEven(WeightedAvgPrice(fut, traded, eq, eTraded, 1), 2);
        m_view->showUnits(u);
    }

    const double primR = whole(prim) + whole(callR);
    const double stock = whole(equity) >= 0 ? equity * market : 0.0;
    const double dNeutral = -whole(sheetDelta) - whole(future) - whole(equity);

    // Store.
    const TableDef &def = schema::table(QStringLiteral("TempSheetList"));
    const std::pair<const char *, double> values[] = {
        {"Balance", balance},
        {"Expense", expense},
        {"NetBalance", netBalance},
        {"Exposure", exposure},
        {"Exposure Margin", exposure * expMargin / 100.0 * kCrore},
        {"DNeutral", dNeutral},
        {"Delta", sheetDelta},
        {"Gamma", sheetGamma},
        {"Vega", sheetVega},
        {"Theta", sheetTheta},
        {"Rho", sheetRho},
        {"FutR", futR},
        {"CallR", callR},
        {"FutU", futU},
        {"CallU", callU},
        {"Prim", prim},
        {"PrimR", primR},
        {"Stock", stock},
    };
    QSqlQuery &ws = *m_writeSheet;
    int pos = 0;
    for (const auto &[column, value] : values) {
        const auto c = schema::coerce(*def.column(QLatin1String(column)), value, error);
        if (!c) {
            if (error)
                *error = sheet + QStringLiteral(": ") + *error;
            return false;
        }
        ws.bindValue(pos++, *c);
    }
    ws.bindValue(pos, sheet);
    if (!run(ws, error))
        return false;
    if (!tx.commit())
        return fail(error, tx.error());

    m_ctx.ui.processEvents();
    if (shown)
        m_view->ShowSymbolTotals(sheet);
    m_ctx.log.DebugOut(kRefresh, tick);
    return true;
}

int SheetRevaluation::runSheetPass(const QStringList &sheets,
                                   const std::function<bool(const QString &, QString *)> &step, const QString &tag)
{
    Transaction tx(m_ctx.db);
    if (!tx.ok()) {
        m_ctx.log.LogError(tx.error(), tag);
        return int(sheets.size());
    }
    int failed = 0;
    for (const QString &sheet : sheets) {
        Transaction one(m_ctx.db);
        QString error;
        bool ok = one.ok();
        if (!ok)
            error = one.error();
        else
            ok = step(sheet, &error) && one.commit();
        if (!ok) {
            if (error.isEmpty())
                error = one.error();
            one.rollback();
            ++failed;
            m_ctx.log.LogError(error + QStringLiteral(" (sheet ") + sheet + u')', tag);
        }
    }
    if (!tx.commit()) {
        m_ctx.log.LogError(tx.error(), tag);
        return int(sheets.size());
    }
    return failed;
}

int SheetRevaluation::RefreshSheets(const QStringList &sheets, const QString &tag)
{
    return runSheetPass(
        sheets, [this](const QString &sheet, QString *error) { return RefreshFlexGridscommon(sheet, error); }, tag);
}

} // namespace kav
