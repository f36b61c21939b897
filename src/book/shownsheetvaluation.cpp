/*
 * Values the sheet the window shows and fills its panel figures. RefreshTempSheet reloads the
 * parameter boxes from the sheet's TempSheetList row, revalues its open strike rows in one
 * transaction, and then sums the Greeks with FillPortfolioGreeks. RefreshMainForm runs the
 * SheetSummary steps in a fixed order: it stores the undivided figures in the sheet row before
 * dividing quantities and Greeks for display. The figures live in the shared ShownSheetState; the
 * syncState hook is called before the view methods read it, and showState after writes.
 * m_greeksUndivided links the parts: FillPortfolioGreeks sets it, and the summary clears it once
 * it has divided the Greek boxes.
 */
#include "book/shownsheetvaluation.h"

#include "book/expenses.h"
#include "book/rebuild.h"
#include "book/revaluation.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/failure.h"
#include "core/rounding.h"
#include "store/classifiers.h"
#include "store/schema.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <vector>

namespace kav {

namespace {

// Rupees in a crore: exposure is shown in crores, and the expiry expense rates are applied per
// crore.
constexpr double kCrore = 10000000.0;

// Runs a prepared query; on failure it hands the driver's error text to fail.
bool exec(QSqlQuery &q, QString *error)
{
    if (q.exec())
        return true;
    return fail(error, q.lastError().text());
}

double whole(double v)
{
    return roundHalfEven(v);
}

double round2(double v)
{
    return roundHalfEven(v, 2);
}

// Matches the whole kind regardless of case, so "ce" counts as "CE".
bool kindIs(const QString &kind, QLatin1String code)
{
    return kind.compare(code, Qt::CaseInsensitive) == 0;
}

// Compares only the first letter, ignoring case: "CE", "ce" and "Call" all start with C. An empty
// kind matches nothing.
bool kindStarts(const QString &kind, char16_t letter)
{
    return !kind.isEmpty() && kind.front().toUpper() == QChar(letter).toUpper();
}

// The strike rows of a sheet as the summary reads them.
struct SummaryRow {
    double Strike = 0;
    QString C_P;
    long long Units = 0;
    double Traded = 0, Price = 0;
    double DVal = 0, GVal = 0, TVal = 0, VVal = 0, RVal = 0;
    // Calls and puts only; the future and equity rows, whose kinds start with F or E, are left
    // out.
    bool option() const { return kindStarts(C_P, u'C') || kindStarts(C_P, u'P'); }
};

// Appends each row of the sheet in TempSheets, future and equity rows included, in no set order.
// Rows already in the vector stay.
bool readRows(AppContext &ctx, const QString &sheet, std::vector<SummaryRow> *rows, QString *error)
{
    QSqlQuery q(ctx.db.sql());
    q.prepare(QStringLiteral("SELECT Strike, C_P, Units, Traded, Price, DVal, GVal, TVal, VVal, RVal FROM TempSheets "
                             "WHERE Sheet = ?"));
    q.addBindValue(sheet);
    if (!exec(q, error))
        return false;
    while (q.next()) {
        SummaryRow r;
        r.Strike = q.value(0).toDouble();
        r.C_P = q.value(1).toString();
        r.Units = q.value(2).toLongLong();
        r.Traded = q.value(3).toDouble();
        r.Price = q.value(4).toDouble();
        r.DVal = q.value(5).toDouble();
        r.GVal = q.value(6).toDouble();
        r.TVal = q.value(7).toDouble();
        r.VVal = q.value(8).toDouble();
        r.RVal = q.value(9).toDouble();
        rows->push_back(std::move(r));
    }
    return true;
}


// One run of the summary of the shown sheet, step by step. Each figure lives in its panel box
// and later steps read it back from there, so the order of the steps decides the rounding a
// figure carries.
class SheetSummary {
public:
    // p is the state's own panel figures, so each step writes straight into the boxes. The market
    // and the days come from the box texts as they stand, not from the table.
    SheetSummary(AppContext &ctx, const ChargesInForce &charges, ShownSheetState &state, const ShownSheetHooks &hooks)
        : m_ctx(ctx), m_charges(charges), m_state(state), m_hooks(hooks), p(state.panels), m_sheet(state.txtSymbol),
          m_symbol(state.strSheetSymbol)
    {
        const QDate todayDate = ctx.clock.today();
        m_today = sortDate(todayDate);
        m_todayText = shortDate(todayDate);
        m_market = boxValue(state.boxes.txtMarket);
        m_days = boxValue(state.boxes.txtDays);
    }

    const QString &sheet() const { return m_sheet; }

    // Units, prices and booked expenses from the sheet's row; without a row the boxes keep theirs.
    bool readSheetRow(QString *error)
    {
        QSqlQuery q(m_ctx.db.sql());
        if (!select(q,
                    QStringLiteral("SELECT Future, Traded, Equity, ETraded, ExpFuture, ExpEquity, ExpOptions, Stock, "
                                   "\"SPAN Margin\", Symbol, ExpSort FROM TempSheetList WHERE Sheet = ?"),
                    {m_sheet}, error))
            return false;
        // A missing row leaves the earlier figures in place and is not an error.
        if (!q.next())
            return true;
        p.txtFuture = q.value(0).toDouble();
        p.txtFutureTraded = q.value(1).toDouble();
        p.txtEquity = q.value(2).toDouble();
        p.txtEquityTraded = q.value(3).toDouble();
        // A null expense column would read as 0 and understate the total, so it stops the summary
        // with an error instead.
        for (int i = 4; i <= 6; ++i)
            if (q.value(i).isNull())
                return fail(error, QStringLiteral("Sheet %1 has no expense total").arg(m_sheet));
        p.txtExpTotal = whole(q.value(4).toDouble() + q.value(5).toDouble() + q.value(6).toDouble());
        // Today's and earlier expenses start at 0 here; expenses() fills them only when today's
        // expense is calculated.
        p.txtExpPrev = 0;
        p.txtExpToday = 0;
        p.txtEquityStock = q.value(7).toDouble();
        p.txtInitMargin = q.value(8).toDouble();
        // The row's symbol replaces the one from the state, and each later query of the run
        // selects by it.
        m_symbol = q.value(9).toString();
        // Today's profit is taken only when the setting is 1. With no livePriceGridProfit hook it
        // is 0.
        if (m_ctx.settings.intCalcTodayPL == 1) {
            const double pl = m_hooks.livePriceGridProfit ? m_hooks.livePriceGridProfit(m_symbol, q.value(10).toInt())
                                                          : 0.0;
            p.txtTodayPL = round2(pl);
            p.txtTodayPLNet = p.txtTodayPL - p.txtExpToday;
        }
        return true;
    }

    // SPAN margin of the symbol's live sheets.
    bool readSymbolSpanMargin(QString *error)
    {
        // Sums over the symbol's sheets with ExpSort from today on, overwriting the sheet's own
        // SPAN margin read above. With no such sheet the sum is null, and that earlier value
        // stays.
        return readNumber(QStringLiteral("SELECT sum(\"SPAN Margin\") FROM TempSheetList WHERE Symbol = ? AND ExpSort >= ?"),
                          {m_symbol, m_today}, &p.txtInitMargin, error);
    }

    // Exposure-margin price: the equity's last price when the script master has one.
    bool readExposureMarginPrice(QString *error)
    {
        // Starts from the market box, so the price is set even when no positive OptMargin row
        // exists.
        m_price = m_market;
        return readNumber(QStringLiteral("SELECT OptMargin FROM ScriptMaster WHERE Symbol = ? AND OptMargin > 0"),
                          {m_symbol}, &m_price, error);
    }

    bool readStrikeRows(QString *error) { return readRows(m_ctx, m_sheet, &m_rows, error); }

    // Exposure in rupees of the short options and the futures, shown in crores.
    bool exposure(QString *error)
    {
        // The rest of the exposure margin is reset here and filled again in margins().
        p.txtExposure = 0;
        p.txtExpMarginRest = 0;
        double rupees = 0;
        rupees += shortOptionExposure();
        if (!futuresExposure(&rupees, error))
            return false;
        // Example: 2,500,000 rupees show as 0.25 crore.
        p.txtExposure = roundHalfEven(rupees / kCrore, 7);
        return true;
    }

    // Premium, option value and realised option profit; the long and short option units while
    // their panel is shown.
    void premiumAndOptions()
    {
        double premium = 0, callValue = 0, putValue = 0, callRealised = 0, putRealised = 0;
        double callLong = 0, callShort = 0, putLong = 0, putShort = 0;
        for (const SummaryRow &r : m_rows) {
            const double units = double(r.Units);
            // Each row adds to the premium before the option test below, the future and equity
            // rows too.
            premium += units * r.Traded;
            // Only "CE" and "PE", in any case, count as options here; this is a narrower test than
            // SummaryRow::option().
            const bool ce = kindIs(r.C_P, QLatin1String("CE"));
            const bool pe = kindIs(r.C_P, QLatin1String("PE"));
            if (!ce && !pe)
                continue;
            (ce ? callValue : putValue) += units * r.Price;
            // A flat option row adds its Traded value to the realised profit.
            if (r.Units == 0)
                (ce ? callRealised : putRealised) += r.Traded;
            if (r.Units > 0)
                (ce ? callLong : putLong) += units;
            if (r.Units < 0)
                (ce ? callShort : putShort) += units;
        }
        // The sign flips: 50 units bought at 10 add 500 to the premium and show as a gain of -500.
        // No rows at all gives 0.
        p.txtPremiumGain = m_rows.empty() ? 0.0 : -premium;
        p.txtCallGainU = callValue + putValue;
        p.txtCallGainR = callRealised + putRealised;
        // While the panel is hidden, the unit boxes keep their earlier values, which are already
        // divided; scaleForDisplay relies on that.
        if (!m_state.frame5Shown)
            return;
        // Shorts are sums of negative units: rows of +100 and -40 calls give long 100 and short
        // -40, and optionNets then gives a net of 60.
        p.txtCallLong = whole(callLong);
        p.txtCallShort = whole(callShort);
        p.txtPutLong = whole(putLong);
        p.txtPutShort = whole(putShort);
        optionNets();
    }

    // Today's future and equity units.
    bool todaysUnits(QString *error)
    {
        // Sums today's trades, dated in the short date form, by kind. The FUT group goes to the
        // future units and any other group to the equity units.
        double futureToday = 0, equityToday = 0;
        QSqlQuery q(m_ctx.db.sql());
        if (!select(q,
                    QStringLiteral("SELECT F_O, sum(Units) FROM TempTrack WHERE Sheet = ? AND Dated = ? "
                                   "AND F_O IN ('EQ', 'FUT') GROUP BY F_O"),
                    {m_sheet, m_todayText}, error))
            return false;
        while (q.next())
            (kindIs(q.value(0).toString(), QLatin1String("FUT")) ? futureToday : equityToday) += q.value(1).toDouble();
        p.txtEquityToday = whole(equityToday);
        p.txtFutureToday = whole(futureToday);
        return true;
    }

    // Future and equity profit, at the live last prices while online prices are on; then the
    // gross profit from the unrounded parts, and every part whole.
    void futureAndEquityProfit()
    {
        // With no onlinePrices hook, prices count as offline. A live price is used only when it is
        // positive; otherwise the market box is used.
        const bool online = m_hooks.onlinePrices && m_hooks.onlinePrices();
        const double pf = m_state.futltp > 0 && online ? m_state.futltp : m_market;
        const double pe = m_state.eqltp > 0 && online ? m_state.eqltp : m_market;
        // Unrealised profit is (price − average) × units held: 50 future units at 100 with a price
        // of 110 give 500.
        p.txtFutureGainU = (pf - p.txtFutureTraded) * p.txtFuture + (pe - p.txtEquityTraded) * p.txtEquity;
        // When a position is flat, its Traded figure is taken as the realised profit; while units
        // are held it adds nothing.
        p.txtFutureGainR = (p.txtFuture == 0 ? p.txtFutureTraded : 0.0) + (p.txtEquity == 0 ? p.txtEquityTraded : 0.0);

        // The balance rounds the unrounded sum, and then each part is rounded on its own. So parts
        // of 0.4, 0.4 and 0.4 each show 0, while the balance shows 1.
        p.txtBalance = whole(p.txtPremiumGain + p.txtFutureGainU + p.txtFutureGainR + p.txtCallGainU + p.txtCallGainR);
        for (double *x : {&p.txtPremiumGain, &p.txtCallGainU, &p.txtCallGainR, &p.txtFutureGainU, &p.txtFutureGainR,
                          &p.txtBalance})
            *x = whole(*x);
    }

    // Exercise and settlement on the expiry day, today's expenses, the total and the net profit.
    bool expenses(QString *error)
    {
        // Exercise and settlement count only when the days round to 0: 0.4 days computes them, and
        // 0.6 days zeroes them.
        if (whole(m_days) != 0) {
            p.txtExpExercise = 0;
            p.txtExpSett = 0;
        } else if (!CalcZeroDayExpense(m_ctx, m_sheet, m_market, &p.txtExpExercise, &p.txtExpSett, error)) {
            return false;
        }
        // Today's expense is calculated only when the setting is positive; an empty result carries
        // the error.
        if (m_ctx.settings.intCalcTodayExpense > 0) {
            const auto total = CalcSheetExpense(m_ctx, m_charges, m_sheet, QStringLiteral("SHEET"), m_todayText,
                                                m_state.comExchange, error);
            if (!total)
                return false;
            p.txtExpToday = round2(*total);
            // Earlier expenses are the whole total less the whole of today's: a total of 1000 with
            // 123.45 today gives 877.
            p.txtExpPrev = whole(p.txtExpTotal) - whole(p.txtExpToday);
        }
        // Exercise and settlement are added after the split, so they count in the total but not in
        // the earlier expenses.
        p.txtExpTotal = p.txtExpTotal + p.txtExpExercise + p.txtExpSett;
        p.txtNetBalance = whole(p.txtBalance) - whole(p.txtExpTotal);
        return true;
    }

    // Future and equity units before today, today's and held, with their common average price.
    void unitSplit()
    {
        // The earlier units are the held units less today's.
        unitSums();
        // The average is taken over the held units made whole and keeps two decimals.
        p.txtEQFUTraded = round2(WeightedAvgPrice(static_cast<long long>(whole(p.txtFuture)), p.txtFutureTraded,
                                                  static_cast<long long>(whole(p.txtEquity)), p.txtEquityTraded, 1));
    }

    // Exposure margin, the other sheets' exposure margin, equity stock and the total margin.
    bool margins(QString *error)
    {
        // Crores times the percentage, back in rupees: 0.25 crore at 5 gives 0.25 × 5 / 100 ×
        // 10,000,000 = 125,000.
        const double expMargin = p.txtExposure * m_state.dblExpMargin / 100.0 * kCrore;
        p.txtExpMargin = expMargin;
        // Takes the symbol's other sheets with no expiry filter. With no rows, the 0 set in
        // exposure() stays.
        if (!readNumber(QStringLiteral("SELECT sum(\"Exposure Margin\") FROM TempSheetList WHERE Symbol = ? AND Sheet <> ?"),
                        {m_symbol, m_sheet}, &p.txtExpMarginRest, error))
            return false;
        // Equity stock is revalued only when the held equity rounds to zero or more. A short
        // equity keeps the Stock value read from the sheet row.
        m_longEquity = whole(p.txtEquity) >= 0;
        if (m_longEquity) {
            m_stock = p.txtEquity * p.txtEquityTraded;
            p.txtEquityStock = m_stock;
        }
        p.txtMarginTotal = p.txtInitMargin + expMargin + p.txtEquityStock + p.txtExpMarginRest;
        // Kept for the limit checks and the store; it has no box.
        m_primR = whole(p.txtPremiumGain) + whole(p.txtCallGainR);
        return true;
    }

    // Delta neutral in shares, as stored: the undivided Greeks and units.
    void deltaNeutral()
    {
        // All figures here are undivided and whole: a delta of 300 with futures of -100 and no
        // equity gives -200.
        p.txtDeltaNeutral = -whole(p.txtDelta) - whole(p.txtFuture) - whole(p.txtEquity);
        deltaNeutralSplit();
    }

    // A figure past the limit, gain or loss, is shown and stored as 0.
    void checkLimits()
    {
        // Each pair is a figure and the text appended to its shown value in the message. The check
        // runs after CheckMiniMax and before store, so the row receives the zeroed figure.
        const std::pair<double *, const char *> limits[] = {
            {&p.txtBalance, "invalid txtBalance"},         {&p.txtExpTotal, "invalid txtExpTotal"},
            {&p.txtNetBalance, "invalid txtNetBalance"},   {&p.txtDeltaNeutral, "invalid txtDeltaNeutral"},
            {&p.txtDelta, "invalid txtDelta"},             {&p.txtVega, "invalid txtVega"},
            {&p.txtTheta, "invalid txtTheta"},             {&p.txtRho, "invalid txtRho"},
            {&p.txtFuture, "invalid txtFuture"},           {&p.txtEquity, "invalid txtEquity"},
            {&p.txtFutureGainR, "invalid txtFutureGainR"}, {&p.txtCallGainR, "invalid txtCallGainR"},
            {&p.txtFutureGainU, "invalid txtFutureGainU"}, {&p.txtCallGainU, "invalid txtCallGainU"},
            {&p.txtPremiumGain, "invalid txtPremiumGain"}, {&m_primR, "invalid PrimR"},
            {&m_stock, "invalid Stock"},
        };
        for (const auto &[figure, message] : limits) {
            if (PastFigureLimit(*figure)) {
                m_ctx.ui.messageBox(boxText(*figure) + QLatin1String(message), MsgButtons::Ok, MsgIcon::None, m_sheet);
                *figure = 0;
                // The stock box is cleared too, but only when margins() copied the stock into it.
                if (figure == &m_stock && m_longEquity)
                    p.txtEquityStock = 0;
            }
        }
    }

    // The figures into the sheet's row: the Greeks undivided.
    bool store(QString *error)
    {
        // Built from the boxes before scaleForDisplay divides them.
        SheetSummaryFigures f;
        f.Balance = p.txtBalance;
        f.Expense = p.txtExpTotal;
        f.NetBalance = p.txtNetBalance;
        f.Exposure = p.txtExposure;
        // Recomputed from the exposure by the same formula as margins(), not read from
        // txtExpMargin.
        f.ExposureMargin = p.txtExposure * m_state.dblExpMargin / 100.0 * kCrore;
        f.DNeutral = p.txtDeltaNeutral;
        f.Delta = p.txtDelta;
        f.Gamma = p.txtGamma;
        f.Vega = p.txtVega;
        f.Theta = p.txtTheta;
        f.Rho = p.txtRho;
        f.FutR = p.txtFutureGainR;
        f.CallR = p.txtCallGainR;
        f.FutU = p.txtFutureGainU;
        f.CallU = p.txtCallGainU;
        f.Prim = p.txtPremiumGain;
        f.PrimR = m_primR;
        f.Stock = m_stock;
        // The figures the boxes' checks leave out.
        TellFiguresPastLimit(m_ctx.ui, m_sheet, f);
        QSqlQuery w(m_ctx.db.sql());
        w.prepare(sheetSummaryUpdate());
        return WriteSheetSummary(w, m_sheet, f, error);
    }

    // Quantities and Greeks divided by the sheet's divisor for display, and the figures made of
    // them again.
    void scaleForDisplay(bool totals)
    {
        // A zero divisor or lot size becomes 1 in the state itself, so the divisions below always
        // have a nonzero divisor.
        if (m_state.currencydivide == 0)
            m_state.currencydivide = 1;
        if (m_state.lngLotSize == 0)
            m_state.lngLotSize = 1;
        // With a divisor of 1000, a delta of 25,000 shows as 25. Theta, vega and rho are not
        // divided.
        const double d = m_state.currencydivide;
        std::vector<double *> divided = {&p.txtDelta, &p.txtGamma, &p.txtFuture, &p.txtEquity, &p.txtEquityToday,
                                         &p.txtFutureToday};
        // Boxes a hidden panel kept from an earlier refresh are divided already.
        if (m_state.frameFuturesShown)
            divided.insert(divided.end(), {&p.txtDeltaC, &p.txtGammaC, &p.txtDeltaP, &p.txtGammaP});
        if (m_state.frame5Shown)
            divided.insert(divided.end(), {&p.txtCallLong, &p.txtCallShort, &p.txtPutLong, &p.txtPutShort});
        for (double *x : divided)
            *x /= d;
        // The total copies follow the divided totals, and the nets and unit sums are rebuilt from
        // the divided units.
        p.txtDeltaT = p.txtDelta;
        p.txtGammaT = p.txtGamma;
        optionNets();
        unitSums();
        // Rebuilt from the divided delta and kept to two decimals rather than made whole.
        p.txtDeltaNeutral = round2(-p.txtDelta - (whole(p.txtFuture) + whole(p.txtEquity)));
        deltaNeutralSplit();
        if (totals) {
            // The aggregates are divided only when ShowSymbolTotals refilled them in this run;
            // otherwise they are already divided. Their future and equity were divided there.
            p.txtDeltaNeutralAgg = whole(p.txtDeltaNeutralAgg / d);
            p.txtGammaAgg = p.txtGammaAgg / d;
        }
    }

private:
    // Runs `sql` with its values in order.
    static bool select(QSqlQuery &q, const QString &sql, std::initializer_list<QVariant> binds, QString *error)
    {
        // Values are bound by position, in the order given.
        q.prepare(sql);
        for (const QVariant &v : binds)
            q.addBindValue(v);
        return exec(q, error);
    }

    // The number in the first column of the statement's first row, when there is a row and the
    // number is not null; `out` keeps its value otherwise.
    bool readNumber(const QString &sql, std::initializer_list<QVariant> binds, double *out, QString *error) const
    {
        QSqlQuery q(m_ctx.db.sql());
        if (!select(q, sql, binds, error))
            return false;
        if (q.next() && !q.value(0).isNull())
            *out = q.value(0).toDouble();
        return true;
    }

    // Short options; the future and equity rows carry the sheet's positions too, which the
    // futures count.
    double shortOptionExposure() const
    {
        // Counts option rows with zero or fewer units. The shorts' units are negative, so the
        // exposure is −sum × price: 50 short units at 200 give 10,000. Sheets whose id starts with
        // "USDINR" count 1.5 times.
        double shortUnits = 0;
        bool anyShort = false;
        for (const SummaryRow &r : m_rows) {
            if (r.option() && r.Units <= 0) {
                anyShort = true;
                shortUnits += double(r.Units);
            }
        }
        if (!anyShort)
            return 0;
        return m_sheet.startsWith(QLatin1String("USDINR")) ? -shortUnits * m_price * 1.5 : -shortUnits * m_price;
    }

    // Futures, with the calendar spread of the symbol's later expiries against the nearest.
    bool futuresExposure(double *exposure, QString *error) const
    {
        // Only later expiries (ExpSort after today), nearest first. The futures are the sheets'
        // stored units, not the box.
        QSqlQuery q(m_ctx.db.sql());
        if (!select(q,
                    QStringLiteral("SELECT Expiry, Future FROM TempSheetList WHERE Symbol = ? AND ExpSort > ? "
                                   "ORDER BY ExpSort"),
                    {m_symbol, m_today}, error))
            return false;
        struct Leg {
            QString expiry;
            double future;
        };
        std::vector<Leg> legs;
        while (q.next())
            legs.push_back({q.value(0).toString(), q.value(1).toDouble()});
        const QString shownExpiry = m_state.boxes.txtExpiry.trimmed();
        // Compares the expiries as dates when both texts parse, otherwise as trimmed text.
        auto isShown = [&](const QString &expiry) {
            const QDate a = parseShortDate(expiry), b = parseShortDate(shownExpiry);
            return a.isValid() && b.isValid() ? a == b : expiry.trimmed() == shownExpiry;
        };
        // Moves f toward zero by q: -30 with 10 gives -20, and 30 gives 20.
        auto towardsZero = [](double f, double q) { return f < 0 ? f + q : f - q; };
        double spread = 0;
        // The nearest leg is paired with each later leg of opposite sign, as long as it has units
        // left.
        if (legs.size() >= 2) {
            double &f0 = legs[0].future;
            for (size_t k = 1; k < legs.size() && f0 != 0; ++k) {
                double &fk = legs[k].future;
                // True only for opposite signs: 100 and -60 give |40|, which is below 100; 100 and
                // 60 give 160, which is not.
                if (!(std::fabs(f0 + fk) < std::max(std::fabs(f0), std::fabs(fk))))
                    continue;
                // Worked example, the shown nearest leg of 100 against -60 at a price of 200. The
                // spread is 60; the nearest leg becomes 40 and adds 60 / 3 × 200 = 4,000. The
                // later leg becomes 0 and adds nothing.
                spread = whole(std::min(std::fabs(f0), std::fabs(fk)));
                if (isShown(legs[0].expiry)) {
                    // The nearest leg is reduced only when it is the shown sheet, so for another
                    // sheet its full units meet each later leg.
                    f0 = towardsZero(f0, spread);
                    *exposure += std::fabs(spread) / 3.0 * m_price;
                }
                if (isShown(legs[k].expiry)) {
                    fk = towardsZero(fk, spread);
                    if (fk != 0)
                        *exposure += std::fabs(fk) * m_price;
                }
            }
        }
        // When a spread was found, what the shown nearest leg keeps counts in full: 40 × 200 =
        // 8,000 in the example above. Without a spread, the box's future units count instead.
        if (spread != 0) {
            if (!legs.empty() && isShown(legs[0].expiry) && legs[0].future != 0)
                *exposure += std::fabs(legs[0].future) * m_price;
        } else {
            *exposure += std::fabs(m_price) * std::fabs(p.txtFuture);
        }
        return true;
    }

    void optionNets()
    {
        // Shorts are negative, so each net is long plus short.
        p.txtCallNet = p.txtCallLong + p.txtCallShort;
        p.txtPutNet = p.txtPutLong + p.txtPutShort;
        p.txtTotalShort = p.txtPutShort + p.txtCallShort;
        p.txtTotalLong = p.txtPutLong + p.txtCallLong;
        p.txtTotalNet = p.txtTotalLong + p.txtTotalShort;
    }

    void unitSums()
    {
        // Earlier units are held units less today's, each made whole.
        p.txtFuturePrev = whole(p.txtFuture - p.txtFutureToday);
        p.txtEquityPrev = whole(p.txtEquity - p.txtEquityToday);
        p.txtEQFUPrev = whole(p.txtFuturePrev + p.txtEquityPrev);
        p.txtEQFUToday = whole(p.txtFutureToday + p.txtEquityToday);
        p.txtEQFUNet = whole(p.txtFuture + p.txtEquity);
    }

    // Delta neutral in whole lots of the future and the rest.
    void deltaNeutralSplit()
    {
        // Example: -230 shares with a lot of 50 is -4.6 lots, which rounds to -5, so the future
        // takes -250 and the equity 20. A lot of 0 or less leaves both boxes as they were.
        if (m_state.lngLotSize > 0) {
            const double lot = double(m_state.lngLotSize);
            p.txtDNFuture = whole(p.txtDeltaNeutral / lot) * lot;
            p.txtDNEquity = p.txtDeltaNeutral - p.txtDNFuture;
        }
    }

    AppContext &m_ctx;
    const ChargesInForce &m_charges;
    ShownSheetState &m_state;
    const ShownSheetHooks &m_hooks;
    SheetFigures &p;
    const QString m_sheet;
    QString m_symbol;
    int m_today = 0;
    QString m_todayText;
    double m_market = 0, m_days = 0;
    double m_price = 0; // the exposure-margin price
    std::vector<SummaryRow> m_rows;
    // Set in margins() and read by checkLimits and store.
    double m_stock = 0, m_primR = 0;
    // Set in margins(); checkLimits reads it to decide whether the stock box goes with the stock.
    bool m_longEquity = false;
};

} // namespace

ShownSheetValuation::ShownSheetValuation(AppContext &ctx, const ChargesInForce &charges,
                                         SheetRevaluation &revaluation)
    : m_ctx(ctx), m_charges(charges), m_revaluation(revaluation)
{
}

ShownSheetValuation::~ShownSheetValuation() = default;

void ShownSheetValuation::showState()
{
    // Each hook is optional; without one the state is held here only.
    if (m_hooks.showState)
        m_hooks.showState();
}

// Called first by the view methods, so when the hook is set they read the window's current values.
void ShownSheetValuation::sync() const
{
    if (m_hooks.syncState)
        m_hooks.syncState();
}

QString ShownSheetValuation::shownSheet() const
{
    sync();
    return m_state.txtSymbol;
}

QString ShownSheetValuation::exchangeText() const
{
    sync();
    return m_state.comExchange;
}

QDate ShownSheetValuation::valuationDate() const
{
    sync();
    // Invalid when the box holds no date that parses.
    return parseShortDate(m_state.boxes.txtToday);
}

// Writes all twelve boxes, whether or not the kind panel is shown, then shows the state.
void ShownSheetValuation::showGreeksByKind(const SheetGreekBoxes &b)
{
    sync();
    SheetFigures &p = m_state.panels;
    p.txtDeltaC = b.txtDeltaC;
    p.txtGammaC = b.txtGammaC;
    p.txtThetaC = b.txtThetaC;
    p.txtVegaC = b.txtVegaC;
    p.txtDeltaP = b.txtDeltaP;
    p.txtGammaP = b.txtGammaP;
    p.txtThetaP = b.txtThetaP;
    p.txtVegaP = b.txtVegaP;
    p.txtDeltaT = b.txtDeltaT;
    p.txtGammaT = b.txtGammaT;
    p.txtThetaT = b.txtThetaT;
    p.txtVegaT = b.txtVegaT;
    showState();
}

void ShownSheetValuation::showTodayExpense(double txtExpToday, long long txtExpPrev)
{
    sync();
    m_state.panels.txtExpToday = txtExpToday;
    m_state.panels.txtExpPrev = double(txtExpPrev);
    showState();
}

void ShownSheetValuation::showUnits(const SheetUnitBoxes &u)
{
    sync();
    SheetFigures &p = m_state.panels;
    p.txtCallLong = double(u.txtCallLong);
    p.txtCallShort = double(u.txtCallShort);
    p.txtCallNet = double(u.txtCallNet);
    p.txtPutLong = double(u.txtPutLong);
    p.txtPutShort = double(u.txtPutShort);
    p.txtPutNet = double(u.txtPutNet);
    p.txtTotalLong = double(u.txtTotalLong);
    p.txtTotalShort = double(u.txtTotalShort);
    p.txtTotalNet = double(u.txtTotalNet);
    p.txtFutureToday = double(u.txtFutureToday);
    p.txtFuturePrev = double(u.txtFuturePrev);
    p.txtEquityToday = double(u.txtEquityToday);
    p.txtEquityPrev = double(u.txtEquityPrev);
    p.txtEQFUPrev = double(u.txtEQFUPrev);
    p.txtEQFUToday = double(u.txtEQFUToday);
    p.txtEQFUNet = double(u.txtEQFUNet);
    p.txtEQFUTraded = u.txtEQFUTraded;
    showState();
}

void ShownSheetValuation::ShowSymbolTotals(const QString &sheet)
{
    sync();
    QString error;
    // A failure is logged, not returned, and the state is shown either way.
    if (!ShowSymbolTotals(sheet, &error))
        m_ctx.log.LogError(error, QStringLiteral("SHOWSYMBOLTOTALS"));
    showState();
}

void ShownSheetValuation::refreshAfterDayStep()
{
    if (m_hooks.refreshAfterDayStep)
        m_hooks.refreshAfterDayStep();
}

bool ShownSheetValuation::RefreshTempSheet(double filterstrike, const QString &filteropt, QString *error)
{
    static const QString kName = QStringLiteral("RefreshTempSheet");
    const Settings &set = m_ctx.settings;
    m_ctx.log.DebugIn(kName);
    const qint64 tick = m_ctx.clock.tickMs();
    const QString sheet = m_state.txtSymbol;
    // With no sheet there is a message and true, since nothing failed.
    if (sheet.isEmpty()) {
        // The window's key preview looks only at its own controls: the box takes its keys.
        m_ctx.ui.messageBox(QStringLiteral("First Load a Sheet"));
        return true;
    }

    // The boxes are reloaded from the table: a value typed but not committed does not count.
    SheetParameterBoxes &b = m_state.boxes;
    {
        QSqlQuery q(m_ctx.db.sql());
        q.prepare(QStringLiteral("SELECT Market, Days, CallIV, PutIV, IntRate, Above FROM TempSheetList "
                                 "WHERE Sheet = ?"));
        q.addBindValue(sheet);
        if (!exec(q, error))
            return false;
        // With no row, the boxes keep what they held.
        if (q.next()) {
            b.txtMarket = boxText(q.value(0).toDouble());
            b.txtDays = boxText(q.value(1).toDouble());
            b.txtCallIV = boxText(q.value(2).toDouble());
            b.txtPutIV = boxText(q.value(3).toDouble());
            b.txtIR = boxText(q.value(4).toDouble());
            // The token the sheet follows: the switch-on maps it from the contract table, the
            // modify window may change it.
            m_state.lngSheetToken = q.value(5).toInt();
            // The token box shows the Above column.
            b.txtLotSize = QString::number(m_state.lngSheetToken);
        }
    }

    // Last prices of the future and the equity; the later row wins.
    m_state.futltp = m_state.eqltp = boxValue(b.txtMarket);
    {
        QSqlQuery q(m_ctx.db.sql());
        // Rows with a strike of 0 or less are the future and equity rows. Both prices stay at the
        // market box when no such row has a positive LTP.
        q.prepare(QStringLiteral("SELECT C_P, LTP FROM TempSheets WHERE Sheet = ? AND Strike <= 0 AND LTP > 0 "
                                 "ORDER BY rowid"));
        q.addBindValue(sheet);
        if (!exec(q, error))
            return false;
        while (q.next()) {
            const QString kind = q.value(0).toString();
            if (kindStarts(kind, u'F'))
                m_state.futltp = q.value(1).toDouble();
            else if (kindStarts(kind, u'E'))
                m_state.eqltp = q.value(1).toDouble();
        }
    }

    ValuationInputs in;
    in.market = boxValue(b.txtMarket);
    in.days = boxValue(b.txtDays);
    // The rate box holds a percentage: 7 becomes 0.07.
    in.rate = boxValue(b.txtIR) / 100.0;
    in.gammaBump = IsCurrencySymbol(sheet) || IsInterestRateSymbol(sheet) ? 0.01 : 1.0;
    const double callIV = boxValue(b.txtCallIV);
    const double putIV = boxValue(b.txtPutIV);

    // The IV updates and the stored strike rows are committed together; an early return skips the
    // commit.
    Transaction tx(m_ctx.db);
    if (!tx.ok())
        return fail(error, tx.error());
    // With a common IV, call rows take the call box and put rows the put box. Each value is first
    // converted to the column's stored form, and a failed conversion ends the refresh.
    if (set.intCommonIV == 1) {
        const ColumnDef &ivColumn = *schema::table(QStringLiteral("TempSheets")).column(QStringLiteral("IV"));
        for (auto [pattern, iv] : {std::pair{"C%", callIV}, std::pair{"P%", putIV}}) {
            const auto stored = schema::coerce(ivColumn, iv, error);
            if (!stored)
                return false;
            QSqlQuery q(m_ctx.db.sql());
            q.prepare(QStringLiteral("UPDATE TempSheets SET IV = ? WHERE Sheet = ? AND C_P LIKE ?"));
            q.addBindValue(*stored);
            q.addBindValue(sheet);
            q.addBindValue(QLatin1String(pattern));
            if (!exec(q, error))
                return false;
        }
    }

    // Open strike rows only: future and equity rows and flat rows are not revalued.
    QString sql = QStringLiteral("SELECT Strike, C_P, Units, Traded, Price, IV, TIV, LIV, LTP, UnH, UnHQty "
                                 "FROM TempSheets WHERE Sheet = ? AND Strike > 0 AND Units <> 0");
    QVariantList binds{sheet};
    // A strike filter of 0 or less, such as Refresh's -1, adds no strike condition. The kind
    // filter uses only its first letter.
    if (filterstrike > 0) {
        sql += QStringLiteral(" AND Strike = ?");
        binds << filterstrike;
    }
    if (!filteropt.isEmpty()) {
        sql += QStringLiteral(" AND C_P LIKE ?");
        binds << QString(filteropt.front()) + u'%';
    }
    // Traded strikes only: the strike and the kind are looked up apart, not as a pair.
    if (set.intShowStrikeList != 1) {
        // Example: trades in the 100 CE and the 200 PE also let the 100 PE and 200 CE rows
        // through.
        sql += QStringLiteral(" AND Strike IN (SELECT DISTINCT Strike FROM TempTrack WHERE Sheet = ?)"
                              " AND C_P IN (SELECT DISTINCT F_O FROM TempTrack WHERE Sheet = ?)");
        binds << sheet << sheet;
    }
    sql += QStringLiteral(" ORDER BY Strike");
    std::vector<StrikeRowState> rows;
    {
        QSqlQuery q(m_ctx.db.sql());
        q.prepare(sql);
        for (const QVariant &v : binds)
            q.addBindValue(v);
        if (!exec(q, error))
            return false;
        while (q.next()) {
            rows.push_back(StrikeRowState::fromQuery(q));
        }
    }
    for (StrikeRowState &r : rows) {
        // A row that fails valuation is skipped and not stored; a failed store ends the refresh.
        if (!ValueStrikeRow(m_ctx, in, r, QuietVolatility::IV))
            continue;
        if (!m_revaluation.storeStrikeRow(sheet, r, error))
            return false;
    }
    if (!tx.commit())
        return fail(error, tx.error());

    // Runs after the commit, so the sums read the stored values.
    if (!FillPortfolioGreeks(error))
        return false;
    m_ctx.log.DebugOut(kName, tick);
    return true;
}

// Sums the Greeks of each row with units, future and equity rows included in the total. Calls and
// puts are split by their first letter.
bool ShownSheetValuation::FillPortfolioGreeks(QString *error)
{
    m_ctx.log.DebugIn(QStringLiteral("FillPortfolioGreeks"));
    std::vector<SummaryRow> rows;
    if (!readRows(m_ctx, m_state.txtSymbol, &rows, error))
        return false;
    GreekSums all, calls, puts;
    for (const SummaryRow &r : rows) {
        if (r.Units == 0)
            continue;
        all.add(r);
        if (kindStarts(r.C_P, u'C'))
            calls.add(r);
        else if (kindStarts(r.C_P, u'P'))
            puts.add(r);
    }
    SheetFigures &p = m_state.panels;
    // Sums over no rows show 0.
    p.txtDelta = whole(all.d);
    // Gamma and rho are divided by a hundred: a gamma sum of 12,345 shows as 123.45.
    p.txtGamma = round2(all.g / 100.0);
    p.txtTheta = whole(all.t);
    p.txtVega = whole(all.v);
    p.txtRho = whole(all.r / 100.0);
    // The kind boxes are refilled only while their panel is shown.
    if (m_state.frameFuturesShown) {
        p.txtDeltaC = whole(calls.d);
        p.txtGammaC = round2(calls.g / 100.0);
        p.txtThetaC = whole(calls.t);
        p.txtVegaC = whole(calls.v);
        p.txtDeltaP = whole(puts.d);
        p.txtGammaP = round2(puts.g / 100.0);
        p.txtThetaP = whole(puts.t);
        p.txtVegaP = whole(puts.v);
        p.txtDeltaT = p.txtDelta;
        p.txtGammaT = p.txtGamma;
        p.txtThetaT = p.txtTheta;
        p.txtVegaT = p.txtVega;
    }
    // Tells summary that the boxes hold fresh undivided sums, so it need not refill them.
    m_greeksUndivided = true;
    return true;
}

bool ShownSheetValuation::ShowSymbolTotals(const QString &sheet, QString *error)
{
    // Only the shown sheet's totals are filled; any other id returns true at once.
    if (sheet.isEmpty() || m_state.txtSymbol != sheet)
        return true;
    QString symbol;
    {
        QSqlQuery q(m_ctx.db.sql());
        q.prepare(QStringLiteral("SELECT Symbol FROM TempSheetList WHERE Sheet = ?"));
        q.addBindValue(sheet);
        if (!exec(q, error))
            return false;
        if (!q.next())
            return fail(error, QStringLiteral("No working sheet ") + sheet);
        symbol = q.value(0).toString();
    }
    QSqlQuery q(m_ctx.db.sql());
    // Reads all of the symbol's sheets. The Greeks, future and equity count only unexpired sheets,
    // while the profit counts every sheet.
    q.prepare(QStringLiteral("SELECT ExpSort, DNeutral, Gamma, Vega, Theta, Future, Equity, Balance, NetBalance "
                             "FROM TempSheetList WHERE Symbol = ? ORDER BY ExpSort, Symbol"));
    q.addBindValue(symbol);
    if (!exec(q, error))
        return false;
    const int today = sortDate(m_ctx.clock.today());
    // With the setting "1" the gross balance is summed, otherwise the net balance, and the label
    // says which.
    const bool gross = m_ctx.settings.varAggGrossOrNetBalance.trimmed() == QLatin1String("1");
    // A zero divisor counts as 1 here, without changing the state.
    const double divisor = m_state.currencydivide == 0 ? 1.0 : m_state.currencydivide;
    double dn = 0, gamma = 0, vega = 0, theta = 0, future = 0, equity = 0, profit = 0;
    while (q.next()) {
        if (q.value(0).toInt() >= today) {
            dn += q.value(1).toDouble();
            gamma += q.value(2).toDouble();
            vega += q.value(3).toDouble();
            theta += q.value(4).toDouble();
            // Future units are divided and summed unrounded, but the equity is rounded after each
            // sheet: 0.6 and 0.6 give 1 and then 2, where rounding the sum of 1.2 once would give
            // 1.
            future += q.value(5).toDouble() / divisor;
            // The equity units are made whole at each sheet.
            equity = whole(equity + q.value(6).toDouble() / divisor);
        }
        profit += q.value(gross ? 7 : 8).toDouble();
    }
    SheetFigures &p = m_state.panels;
    p.txtFutureAgg = future;
    p.txtEquityAgg = equity;
    // Delta neutral and gamma are left undivided here; scaleForDisplay divides them when the
    // summary calls this.
    p.txtDeltaNeutralAgg = whole(dn);
    p.txtGammaAgg = round2(gamma);
    p.txtVegaAgg = whole(vega);
    p.txtThetaAgg = whole(theta);
    p.txtNetBalanceAgg = whole(profit);
    p.lblNetBalanceAgg = gross ? QStringLiteral("Gr Bal") : QStringLiteral("Nt Bal");
    return true;
}

bool ShownSheetValuation::RefreshMainForm()
{
    static const QString kName = QStringLiteral("RefreshMainForm");
    m_ctx.log.DebugIn(kName);
    // The summary yields once after its store: one asked for meanwhile (by the SPAN reader, the
    // expenses window) runs when this one has ended, never inside it, where the boxes it scales
    // for display would be scaled twice.
    if (m_summaryRunning) {
        // The nested call only asks for a rerun, and it reports success.
        m_summaryAgain = true;
        m_ctx.log.DebugOut(kName, m_ctx.clock.tickMs());
        return true;
    }
    const qint64 tick = m_ctx.clock.tickMs();
    QString error;
    bool ok = false;
    m_summaryRunning = true;
    // Reruns while a request came in during the last run and that run succeeded.
    do {
        m_summaryAgain = false;
        ok = summary(&error);
    } while (ok && m_summaryAgain);
    m_summaryRunning = false;
    // A failure is logged and returned; the figures written before it stay and are shown.
    if (!ok)
        m_ctx.log.LogError(error, QStringLiteral("MDIREFMAIN ") + error);
    showState();
    m_ctx.log.DebugOut(kName, tick);
    return ok;
}

bool ShownSheetValuation::summary(QString *error)
{
    if (m_state.txtSymbol.isEmpty())
        return fail(error, QStringLiteral("No sheet shown"));
    // The summary stores the Greek boxes and then divides them for display: they must hold
    // this refresh's undivided totals, also when the caller did not refill them.
    if (!m_greeksUndivided && !FillPortfolioGreeks(error))
        return false;

    SheetSummary run(m_ctx, m_charges, m_state, m_hooks);
    // The order matters: the sheet row sets the symbol the later queries use, and the price and
    // rows must be read before the exposure.
    if (!run.readSheetRow(error) || !run.readSymbolSpanMargin(error) || !run.readExposureMarginPrice(error)
        || !run.readStrikeRows(error) || !run.exposure(error))
        return false;
    // Each later step reads the boxes earlier steps wrote. The profit needs the premium and option
    // gains, the expenses need the balance, the split needs today's units, and the margins need
    // the exposure and premium gain.
    run.premiumAndOptions();
    if (!run.todaysUnits(error))
        return false;
    run.futureAndEquityProfit();
    if (!run.expenses(error))
        return false;
    run.unitSplit();
    if (!run.margins(error))
        return false;
    run.deltaNeutral();
    if (m_hooks.CheckMiniMax)
        m_hooks.CheckMiniMax();
    run.checkLimits();
    // Stored before the scaling, so the row receives undivided figures.
    if (!run.store(error))
        return false;
    // Events handled here may ask for another summary; the running flag turns that request into a
    // rerun after this run.
    m_ctx.ui.processEvents();

    bool totals = false;
    if (m_state.frame6Shown) {
        if (!ShowSymbolTotals(run.sheet(), error))
            return false;
        totals = true;
    }
    run.scaleForDisplay(totals);
    // The Greek boxes are now divided, so the next summary refills them unless RefreshTempSheet or
    // FillPortfolioGreeks runs first.
    m_greeksUndivided = false;
    if (m_hooks.GetSelectedRowOptionGreeks)
        m_hooks.GetSelectedRowOptionGreeks();
    if (m_hooks.ColorTextBoxes)
        m_hooks.ColorTextBoxes();
    return true;
}

bool ShownSheetValuation::Refresh(bool strikes, bool summary)
{
    if (m_state.txtSymbol.isEmpty())
        return true;
    QString error;
    // With strikes, all rows are revalued without filters; otherwise only the Greeks are summed.
    // The summary follows only when that step worked.
    bool ok = strikes ? RefreshTempSheet(-1, QString(), &error) : FillPortfolioGreeks(&error);
    if (!ok)
        m_ctx.log.LogError(error, QStringLiteral("MDIREFFLEX"));
    if (ok && summary)
        ok = RefreshMainForm();
    showState();
    return ok;
}

bool CalcZeroDayExpense(AppContext &ctx, const QString &sheet, double market, double *exercise, double *settlement,
                        QString *error)
{
    Settings &s = ctx.settings;
    // An empty mode becomes "P" in the settings themselves, so it stays set after this call.
    for (QString *mode : {&s.strExercisedExpVal, &s.strSettExpOptLongVal, &s.strSettExpOptShortVal})
        if (mode->isEmpty())
            *mode = QStringLiteral("P");
    std::vector<SummaryRow> rows;
    if (!readRows(ctx, sheet, &rows, error))
        return false;
    double exercised = 0, optLong = 0, optShort = 0;
    // Long calls below the market and long puts above it are exercised: at a market of 100, a long
    // 95 CE is exercised and a long 100 CE is not.
    for (const SummaryRow &r : rows) {
        // At-the-money strikes are not exercised.
        if (r.Units > 0 && ((kindIs(r.C_P, QLatin1String("CE")) && r.Strike < market)
                            || (kindIs(r.C_P, QLatin1String("PE")) && r.Strike > market)))
            exercised += ExpiryExpenseValue(s.strExercisedExpVal, double(r.Units), r.Strike, r.Price, market);
        // The future's settlement comes from the sheet row below, not again from its row here.
        if (r.option() && r.Units > 0)
            optLong += ExpiryExpenseValue(s.strSettExpOptLongVal, double(r.Units), r.Strike, r.Price, market);
        if (r.option() && r.Units < 0)
            optShort += ExpiryExpenseValue(s.strSettExpOptShortVal, double(r.Units), r.Strike, r.Price, market);
    }
    // Futures come from the sheet row, valued at its stored Market rather than the market
    // argument. Rates apply per crore: 50,000,000 of long futures at a rate of 100 come to
    // 50,000,000 × 100 / 10,000,000 = 500.
    double futLong = 0, futShort = 0;
    QSqlQuery q(ctx.db.sql());
    q.prepare(QStringLiteral("SELECT Future, Market FROM TempSheetList WHERE Sheet = ?"));
    q.addBindValue(sheet);
    if (!exec(q, error))
        return false;
    if (q.next()) {
        const double future = q.value(0).toDouble();
        const double stored = q.value(1).toDouble();
        if (future > 0)
            futLong = future * stored;
        // A short future's value is negative and is subtracted below, so it adds to the
        // settlement.
        if (future < 0)
            futShort = future * stored;
    }
    *exercise = exercised * s.dblExercisedExp / kCrore;
    *settlement = futLong * s.dblSettExpFutLong / kCrore - futShort * s.dblSettExpFutShort / kCrore
        + optLong * s.dblSettExpOptLong / kCrore - optShort * s.dblSettExpOptShort / kCrore;
    return true;
}

// Takes today's trades grouped by sheet, kind and strike, and sets the quantity and average price
// in the matching live grid row. It then sets the profit of each row that holds a quantity.
bool CalcTodayPositions(AppContext &ctx, QList<LivePriceGridRow> &grid, QString *error)
{
    QElapsedTimer timer;
    timer.start();
    QSqlQuery q(ctx.db.sql());
    q.prepare(QStringLiteral("SELECT l.Symbol, l.ExpSort, t.F_O, t.Strike, sum(t.Units), sum(t.Units * t.Traded) "
                             "FROM TempTrack t JOIN TempSheetList l ON l.Sheet = t.Sheet WHERE t.Dated = ? "
                             "GROUP BY t.Sheet, t.F_O, t.Strike"));
    q.addBindValue(shortDate(ctx.clock.today()));
    if (!exec(q, error))
        return false;
    while (q.next()) {
        const QString symbol = q.value(0).toString();
        const int expSort = q.value(1).toInt();
        const QString kind = q.value(2).toString();
        const double strike = q.value(3).toDouble();
        const double units = q.value(4).toDouble();
        const double value = q.value(5).toDouble();
        const double qty = units != 0 ? units : 0;
        // A flat group's average is its net cash with the sign flipped. Buying 10 at 100 and
        // selling 10 at 110 gives a value of -100, stored as 100, the day's profit.
        const double average = units != 0 ? value / units : -value;
        LivePriceGridRow *target = nullptr;
        // The first row with the same symbol and expiry that fits wins. A future matches the row
        // typed "XX"; an option matches the row whose type starts with the same letter and whose
        // strike in paise, divided by 100, equals the trade's. Equity trades match no row.
        for (LivePriceGridRow &row : grid) {
            if (row.symbol != symbol || row.expSort != expSort)
                continue;
            if (kindIs(kind, QLatin1String("FUT")) && row.optType == QLatin1String("XX")) {
                target = &row;
                break;
            }
            if ((kindIs(kind, QLatin1String("CE")) || kindIs(kind, QLatin1String("PE"))) && !row.symbol.isEmpty()
                && !row.optType.isEmpty() && kindStarts(kind, row.optType.front().unicode())
                && row.strike / 100.0 == strike) {
                target = &row;
                break;
            }
        }
        if (!target)
            continue;
        target->qty = boxText(qty);
        target->average = average;
    }
    // Each row holding a quantity text is repriced, including one no trade matched in this run.
    for (LivePriceGridRow &row : grid) {
        if (row.qty.isEmpty())
            continue;
        const double qty = boxValue(row.qty);
        // For an open quantity the profit is (last − average) × quantity; for a flat one the
        // average already holds the day's profit.
        row.profit = qty != 0 ? (row.ltp - row.average) * qty : row.average;
    }
    // Whole seconds are split into hours, minutes and seconds for status field 2.
    const qint64 seconds = timer.elapsed() / 1000;
    ctx.ui.setStatus(2, QStringLiteral("Avg/Qty Re-Calculation Complete : Time Taken : %1 H : %2 M : %3 S")
                            .arg(seconds / 3600)
                            .arg((seconds / 60) % 60)
                            .arg(seconds % 60));
    return true;
}

} // namespace kav
