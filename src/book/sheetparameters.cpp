/*
 * Commits the typed contents of the shown sheet's parameter boxes (days, market, call and put
 * volatility, interest rate, days reduction and token) to its TempSheetList row and revalues the
 * shown sheet. Every commit runs the same steps. It refuses a text that cleaning would change and
 * falls back to the last accepted text when nothing numeric is left. It then rounds, refuses a
 * value out of range and stops when the value equals the last accepted one. Otherwise it sets the
 * refresh flags, stores and revalues. Days, market and interest rate can also pass the value on to
 * other sheets through passOn, each pass behind a busy flag that keeps it from starting again
 * while set.
 */
#include "book/sheetparameters.h"

#include "book/daystoexpiry.h"
#include "book/rebuild.h"
#include "book/revaluation.h"
#include "book/sheetranges.h"
#include "book/shownsheetvaluation.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/typednumber.h"
#include "core/rounding.h"
#include "store/schema.h"
#include "store/settings.h"

#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace kav {

namespace {

// A market above this figure is refused and the box shows this figure instead; a figure equal to
// what the row already holds is accepted first, however large.
constexpr double kMaxMarket = 500000;

// The boxes take what the sheets take (their signs are taken out, the reduction's kept); the rate
// and the token are whole numbers of 16 and 32 bits.
const NumberRange &kDaysRange = kSheetDaysRange;
const NumberRange &kReduceRange = kSheetReduceRange;
const NumberRange &kVolatilityRange = kSheetVolatilityRange;
const NumberRange kRateRange{0, 32767, true};
const NumberRange kTokenRange{0, 2147483647, true};

// The typed number without signs and blanks; nothing when what is left is not a number.
std::optional<double> cleaned(const QString &text, bool keepMinus = false)
{
    // For example "+12.5 " leaves "12.5"; without keepMinus, "-3" leaves "3", so only the
    // reduction can take a negative value.
    QString t = text;
    t.remove(u'+');
    t.remove(u' ');
    if (!keepMinus)
        t.remove(u'-');
    return typedNumberOf(t.trimmed());
}

double round2(double v)
{
    return roundHalfEven(v, 2);
}

// Disables the sheet tabs and the sheet list for its lifetime, so the shown sheet cannot change
// under a loop over other sheets.
class SheetChoiceLock {
public:
    // The hook is optional; without it the lock does nothing.
    explicit SheetChoiceLock(ShownSheetValuation &v) : m_v(v)
    {
        if (m_v.hooks().enableSheetChoice)
            m_v.hooks().enableSheetChoice(false);
    }
    // Runs on every way out of the scope, early returns included, so the tabs and the list always
    // come back.
    ~SheetChoiceLock()
    {
        if (m_v.hooks().enableSheetChoice)
            m_v.hooks().enableSheetChoice(true);
    }
    // A copy would re-enable the sheet choice a second time from its own destructor.
    SheetChoiceLock(const SheetChoiceLock &) = delete;
    SheetChoiceLock &operator=(const SheetChoiceLock &) = delete;

private:
    ShownSheetValuation &m_v;
};

} // namespace

SheetParameterCommits::SheetParameterCommits(ShownSheetValuation &valuation, PositionRebuild &rebuild,
                                             DayDecrement &days)
    : m_valuation(valuation), m_ctx(valuation.ctx()), m_rebuild(rebuild), m_days(days)
{
}

BusyFlag &SheetParameterCommits::sheetDateBusy()
{
    // The flag belongs to the DayDecrement, so the days pass here and any use of that flag there
    // exclude each other.
    return m_days.sheetDateBusy();
}

SheetParameterCommits::SheetFacts SheetParameterCommits::facts() const
{
    SheetFacts f;
    QSqlQuery q(m_ctx.db.sql());
    // The shown sheet's id is held in txtSymbol and keys the row.
    q.prepare(QStringLiteral("SELECT Expiry, ExpSort, Symbol, Market, CallIV, PutIV, IntRate FROM TempSheetList "
                             "WHERE Sheet = ?"));
    q.addBindValue(m_valuation.state().txtSymbol);
    // With no row, `found` stays false and every field keeps its default; only an actual query
    // error is logged.
    if (q.exec() && q.next()) {
        f.found = true;
        f.expiry = parseShortDate(q.value(0).toString());
        f.expSort = q.value(1).toInt();
        f.symbol = q.value(2).toString();
        f.market = q.value(3).toDouble();
        f.callIV = q.value(4).toDouble();
        f.putIV = q.value(5).toDouble();
        f.intRate = q.value(6).toInt();
    } else if (q.lastError().isValid()) {
        m_ctx.log.LogError(q.lastError().text(), QStringLiteral("SHEETPARAMETERS"));
    }
    return f;
}

bool SheetParameterCommits::mainLoaded() const
{
    // With no hook, the main window counts as loaded.
    const auto &loaded = m_valuation.hooks().mainLoaded;
    return !loaded || loaded();
}

void SheetParameterCommits::setFlags()
{
    if (m_valuation.hooks().setRefreshFlags)
        m_valuation.hooks().setRefreshFlags();
}

void SheetParameterCommits::revalueShown()
{
    // Without the hook, the valuation's own Refresh runs.
    if (m_valuation.hooks().RefreshShownSheet)
        m_valuation.hooks().RefreshShownSheet();
    else
        m_valuation.Refresh(true, true);
}

bool SheetParameterCommits::store(const QString &sheet, const char *column, double value, QString *error)
{
    const ColumnDef *def = schema::table(QStringLiteral("TempSheetList")).column(QLatin1String(column));
    QString why;
    // The value is first fitted to the column's declared type; a value the column cannot hold is
    // logged and written nowhere.
    const auto stored = schema::coerce(*def, value, &why);
    if (!stored) {
        m_ctx.log.LogError(why, QStringLiteral("SHEETPARAMETERS"));
        if (error)
            *error = why;
        return false;
    }
    QSqlQuery q(m_ctx.db.sql());
    // The column name is set into the SQL text, so it comes only from the literal names the
    // commits pass.
    q.prepare(QStringLiteral("UPDATE TempSheetList SET \"%1\" = ? WHERE Sheet = ?").arg(QLatin1String(column)));
    q.addBindValue(*stored);
    q.addBindValue(sheet);
    if (!q.exec()) {
        m_ctx.log.LogError(q.lastError().text(), QStringLiteral("SHEETPARAMETERS"));
        if (error)
            *error = q.lastError().text();
        return false;
    }
    return true;
}

QString SheetParameterCommits::passOn(const QList<PassRow> &rows, const char *column, const QString &tag)
{
    // With no rows, the done text of an empty result comes back without locking the sheet choice.
    if (rows.isEmpty())
        return SheetPassResult().doneText();
    SheetChoiceLock lock(m_valuation);
    SheetRevaluation &reval = m_valuation.revaluation();
    const ColumnDef *def = schema::table(QStringLiteral("TempSheetList")).column(QLatin1String(column));
    QSqlQuery write(m_ctx.db.sql());
    write.prepare(QStringLiteral("UPDATE TempSheetList SET \"%1\" = ? WHERE Sheet = ?").arg(QLatin1String(column)));
    // bySheet gives each sheet's row back inside the callback, which receives only the id.
    QHash<QString, PassRow> bySheet;
    QStringList sheets;
    for (const PassRow &r : rows) {
        bySheet.insert(r.sheet, r);
        sheets << r.sheet;
    }
    const qsizetype count = sheets.size();
    qsizetype n = 0;
    return reval.runSheetPass(
        sheets,
        [&](const QString &sheet, QString *error) {
            // The counter moves for every sheet visited, whether it takes part or not, so panel 2
            // reads for example "3/7".
            m_ctx.ui.setStatus(2, QStringLiteral("%1/%2").arg(++n).arg(count));
            const PassRow &r = bySheet[sheet];
            // A sheet that does not take part counts as done, with no write and no refresh.
            if (!r.takesPart)
                return true;
            // Each value is fitted to the column as store() fits it, and a refusal fails that
            // sheet with the reason in `error`.
            const auto stored = schema::coerce(*def, r.value, error);
            if (!stored)
                return false;
            write.bindValue(0, *stored);
            write.bindValue(1, sheet);
            if (!write.exec()) {
                *error = write.lastError().text();
                return false;
            }
            // The written sheet is revalued at once, so its grids follow the new value.
            return reval.RefreshFlexGridscommon(sheet, error);
        },
        tag)
        .doneText();
}

void SheetParameterCommits::commit(ParameterBox box)
{
    // Each box goes to its own commit; the token box is the one named txtLotSize.
    switch (box) {
    case ParameterBox::Days:
        txtDays_LostFocus();
        break;
    case ParameterBox::Market:
        txtMarket_LostFocus();
        break;
    case ParameterBox::CallIV:
        txtCallIV_LostFocus();
        break;
    case ParameterBox::PutIV:
        txtPutIV_LostFocus();
        break;
    case ParameterBox::IR:
        txtIR_LostFocus();
        break;
    case ParameterBox::Reduce:
        txtReduce_LostFocus();
        break;
    case ParameterBox::Token:
        txtLotSize_LostFocus();
        break;
    }
}

// Gives the text that a refused or blank box goes back to: the shown sheet's accepted values,
// volatilities to two places, and the reduction from the settings.
QString SheetParameterCommits::lastAcceptedText(ParameterBox box) const
{
    const ShownSheetState &s = m_valuation.state();
    switch (box) {
    case ParameterBox::Days:
        return boxText(s.dblSheetDays);
    case ParameterBox::Market:
        return boxText(s.dblSheetMarket);
    case ParameterBox::CallIV:
        return boxText(round2(s.dblSheetCallIV));
    case ParameterBox::PutIV:
        return boxText(round2(s.dblSheetPutIV));
    case ParameterBox::IR:
        return QString::number(s.intSheetIntRate);
    case ParameterBox::Reduce:
        return boxText(m_ctx.settings.dblDaysReduce);
    case ParameterBox::Token:
        return QString::number(s.lngSheetToken);
    }
    return {};
}

QString &SheetParameterCommits::boxTextOf(ParameterBox box)
{
    SheetParameterBoxes &b = m_valuation.state().boxes;
    switch (box) {
    case ParameterBox::Days:
        return b.txtDays;
    case ParameterBox::Market:
        return b.txtMarket;
    case ParameterBox::CallIV:
        return b.txtCallIV;
    case ParameterBox::PutIV:
        return b.txtPutIV;
    case ParameterBox::IR:
        return b.txtIR;
    case ParameterBox::Reduce:
        return b.txtReduce;
    case ParameterBox::Token:
        break;
    }
    // The token box, and also the fallback for any value the switch does not name.
    return b.txtLotSize;
}

bool SheetParameterCommits::refuseOutside(ParameterBox box, double value, const NumberRange &range,
                                          const QString &label)
{
    // True means refused: the box is back at its last accepted text and the caller must stop.
    if (range.holds(value))
        return false;
    boxTextOf(box) = lastAcceptedText(box);
    m_valuation.showState();
    m_ctx.ui.messageBox(range.refusal(label), MsgButtons::Ok, MsgIcon::Exclamation);
    return true;
}

bool SheetParameterCommits::refuseChangedByCleaning(ParameterBox box, const QString &label, bool keepMinus)
{
    QString &text = boxTextOf(box);
    // The message quotes what was typed, taken before the box is restored.
    if (!cleaningChangesNumber(text, keepMinus))
        return false;
    const QString typed = text;
    text = lastAcceptedText(box);
    m_valuation.showState();
    m_ctx.ui.messageBox(changedByCleaningRefusal(label, typed), MsgButtons::Ok, MsgIcon::Exclamation);
    return true;
}

void SheetParameterCommits::txtDays_LostFocus()
{
    commitDays();
}

// Returns false only when a refusal stopped the commit. A blank box, an unchanged value or a sheet
// without an expiry all count as done, and reduceDays relies on this.
bool SheetParameterCommits::commitDays()
{
    if (!mainLoaded())
        return true;
    ShownSheetState &s = m_valuation.state();
    Settings &set = m_ctx.settings;
    if (refuseChangedByCleaning(ParameterBox::Days, QStringLiteral("Days")))
        return false;
    const auto typed = cleaned(s.boxes.txtDays);
    if (!typed) {
        s.boxes.txtDays = lastAcceptedText(ParameterBox::Days);
        m_valuation.showState();
        return true;
    }
    const double days = round2(*typed);
    if (refuseOutside(ParameterBox::Days, days, kDaysRange, QStringLiteral("Days")))
        return false;
    s.boxes.txtDays = boxText(days);
    m_valuation.showState();
    // Equal to the accepted days once rounded, so nothing is stored or passed on.
    if (days == round2(s.dblSheetDays))
        return true;
    const SheetFacts f = facts();
    if (!f.found || !f.expiry.isValid())
        return true;

    // The typed days become a reduction that every later days count applies.
    const QDate today = m_ctx.clock.today();
    if (set.intDayPermanent == 1) {
        // For example, with the expiry 30 days from today and 25 typed, the reduction becomes 5
        // and shows in its box.
        const double r = round2(double(today.daysTo(f.expiry)) - days);
        if (r != set.dblDaysReduce) {
            set.dblDaysReduce = r;
            s.boxes.txtReduce = boxText(r);
        }
    }

    // For example, 2.5 days puts the date two days before expiry, and the half day, 43200 seconds,
    // goes to ValuationDateTime with the expiry time.
    const double wholeDays = std::trunc(days);
    const QDate valuationDate = f.expiry.addDays(-qint64(wholeDays));
    s.boxes.txtToday = shortDate(valuationDate);
    s.boxes.txtTodayTime =
        generalDate(ValuationDateTime(valuationDate, s.txtExpiryTime, qint64(std::llround((days - wholeDays) * 86400.0))));

    // The flags are set and the accepted days kept before the row is written; store logs a failed
    // write itself.
    setFlags();
    s.dblSheetDays = days;
    store(s.txtSymbol, "Days", days);
    m_valuation.showState();

    if (set.intDayWisePosition == 1) {
        // Positions as of the valuation date.
        Transaction tx(m_ctx.db);
        // Both clears and the rebuild by RecalcAvgQty share one transaction, so a failure anywhere
        // leaves the positions as they were.
        QSqlQuery clearSheet(m_ctx.db.sql()), clearRows(m_ctx.db.sql());
        clearSheet.prepare(QStringLiteral("UPDATE TempSheetList SET Future = 0, Traded = 0, Equity = 0, ETraded = 0 "
                                          "WHERE Sheet = ?"));
        clearSheet.addBindValue(s.txtSymbol);
        clearRows.prepare(QStringLiteral("UPDATE TempSheets SET Units = 0, Traded = 0 WHERE Sheet = ?"));
        clearRows.addBindValue(s.txtSymbol);
        QString error;
        bool ok = tx.ok() && clearSheet.exec() && clearRows.exec();
        // Because && stops at the first failure, an error on the sheet clear leaves the row clear
        // unrun, so the sheet clear's error is looked at first.
        if (!ok)
            error = tx.ok() ? (clearSheet.lastError().isValid() ? clearSheet.lastError().text()
                                                                 : clearRows.lastError().text())
                            : tx.error();
        if (ok)
            ok = m_rebuild.RecalcAvgQty(s.txtSymbol, s.comExchange, &error) && tx.commit();
        if (!ok) {
            tx.rollback();
            m_ctx.log.LogError(error, QStringLiteral("SHEETPARAMETERS"));
        }
    }

    // Days passed on to the other live sheets, unless the valuation date lies in the past.
    if ((set.intForSheetCommonDate == 1 || set.intForSymbolCommonDate == 1) && valuationDate >= today) {
        // The pass runs only when the flag is free; a commit reached while the pass holds the flag
        // passes nothing on.
        BusyGuard busy(sheetDateBusy());
        if (busy.acquired()) {
            QSqlQuery q(m_ctx.db.sql());
            // Selects live sheets other than the shown one, ordered by symbol with the latest
            // expiry first.
            q.prepare(QStringLiteral("SELECT Sheet, Symbol, Expiry, Days FROM TempSheetList WHERE ExpSort >= ? "
                                     "AND Sheet <> ? ORDER BY Symbol, ExpSort DESC"));
            q.addBindValue(sortDate(today));
            q.addBindValue(s.txtSymbol);
            QList<PassRow> rows;
            if (q.exec()) {
                while (q.next()) {
                    PassRow r;
                    r.sheet = q.value(0).toString();
                    // Each sheet's days come from its own expiry. A sheet takes part under the
                    // all-sheets rule, or when it shares the shown sheet's symbol, and only when
                    // its stored days differ at two places.
                    const double d = round2(DaysToExpiry(m_ctx, parseShortDate(q.value(2).toString())));
                    r.takesPart = (set.intForSheetCommonDate == 1 || q.value(1).toString() == f.symbol)
                        && d != round2(q.value(3).toDouble());
                    r.value = d;
                    rows << r;
                }
            } else {
                m_ctx.log.LogError(q.lastError().text(), QStringLiteral("TXTDAYSLOSTFOCUS"));
            }
            q.finish();
            // The result of the pass shows in status panel 1.
            m_ctx.ui.setStatus(1, passOn(rows, "Days", QStringLiteral("TXTDAYSLOSTFOCUS")));
        }
    }

    // The shown sheet is revalued after the pass, and only then are the date boxes recorded as its
    // dates.
    revalueShown();
    s.MytxtDateToday = s.boxes.txtToday;
    s.MytxtDateTodayTime = s.boxes.txtTodayTime;
    m_valuation.showState();
    return true;
}

void SheetParameterCommits::txtMarket_LostFocus()
{
    ShownSheetState &s = m_valuation.state();
    if (refuseChangedByCleaning(ParameterBox::Market, QStringLiteral("Market")))
        return;
    const auto typed = cleaned(s.boxes.txtMarket);
    if (!typed) {
        s.boxes.txtMarket = lastAcceptedText(ParameterBox::Market);
        m_valuation.showState();
        return;
    }
    // Market keeps four places, unlike the two of days and volatility.
    const double market = roundHalfEven(*typed, 4);
    // The box shows what the row holds (a live price or a load may have written it since the
    // last commit): left as it is, it writes nothing, however large the figure.
    const SheetFacts f = facts();
    if (f.found && market == f.market) {
        s.dblSheetMarket = market;
        s.boxes.txtMarket = boxText(market);
        m_valuation.showState();
        return;
    }
    s.boxes.txtMarket = boxText(market);
    // The box is clamped to 500000, nothing is stored and the accepted market stays as it was.
    if (market > kMaxMarket) {
        s.boxes.txtMarket = QStringLiteral("500000");
        m_valuation.showState();
        m_ctx.ui.messageBox(QStringLiteral("Max Market Value = 500000"));
        return;
    }
    m_valuation.showState();
    // Compared with the accepted market, so a value that differs from the row but not from the
    // last commit writes nothing.
    if (market == roundHalfEven(s.dblSheetMarket, 4))
        return;
    setFlags();
    s.dblSheetMarket = market;

    const int today = sortDate(m_ctx.clock.today());
    bool anyExpiry = false; // the user chose to change expired sheets too
    // An expired sheet's row takes the new market only when the user agrees; either way the
    // accepted market changes and the sheet is revalued.
    if (f.found && f.expSort < today)
        anyExpiry = m_ctx.ui.messageBox(QStringLiteral("Portfolio has expired !!!\r\nStill Change Market Price ?"),
                                        MsgButtons::YesNo, MsgIcon::Question, {}, 2)
            == MsgAnswer::Yes;
    if (f.found && (anyExpiry || f.expSort >= today))
        store(s.txtSymbol, "Market", market);

    if (m_ctx.settings.intForSymbolCommonMarket == 1) {
        // Under the symbol rule, the other sheets of the symbol take the market, and this flag
        // keeps the pass from starting again while it runs.
        BusyGuard busy(m_symbolMarketBusy);
        if (busy.acquired()) {
            const ColumnDef &column = *schema::table(QStringLiteral("TempSheetList")).column(QStringLiteral("Market"));
            // The market is compared in the form the column stores, so a sheet that already holds
            // it is not listed; a sheet with a NULL market is listed.
            const double stored = schema::coerce(column, market).value_or(QVariant(market)).toDouble();
            QSqlQuery q(m_ctx.db.sql());
            q.prepare(QStringLiteral("SELECT Sheet FROM TempSheetList WHERE Symbol = ? AND Sheet <> ? "
                                     "AND (Market IS NULL OR Market <> ?) AND (? OR ExpSort >= ?) ORDER BY Symbol, ExpSort"));
            q.addBindValue(f.symbol);
            q.addBindValue(s.txtSymbol);
            q.addBindValue(stored);
            // This flag opens expired sheets to the pass only when the user chose to change the
            // expired shown sheet.
            q.addBindValue(anyExpiry ? 1 : 0);
            q.addBindValue(today);
            QList<PassRow> rows;
            if (q.exec()) {
                while (q.next())
                    rows << PassRow{q.value(0).toString(), true, market};
            } else {
                m_ctx.log.LogError(q.lastError().text(), QStringLiteral("TXTMARKETLOSTFOCUS"));
            }
            q.finish();
            m_ctx.ui.setStatus(1, passOn(rows, "Market", QStringLiteral("TXTMARKETLOSTFOCUS")));
        }
    }
    revalueShown();
}

void SheetParameterCommits::commitVolatility(bool call)
{
    ShownSheetState &s = m_valuation.state();
    QString &box = call ? s.boxes.txtCallIV : s.boxes.txtPutIV;
    double &last = call ? s.dblSheetCallIV : s.dblSheetPutIV;
    const ParameterBox which = call ? ParameterBox::CallIV : ParameterBox::PutIV;
    const QString label = call ? QStringLiteral("C IV") : QStringLiteral("P IV");
    if (refuseChangedByCleaning(which, label))
        return;
    const auto typed = cleaned(box);
    if (!typed) {
        box = lastAcceptedText(which);
        m_valuation.showState();
        return;
    }
    const double iv = round2(*typed);
    // The row is read before the range check, so a value equal to what the row holds is accepted
    // even outside the range.
    const SheetFacts f = facts();
    // Left as the row holds it, the box writes nothing.
    if (f.found && iv == (call ? f.callIV : f.putIV)) {
        last = iv;
        box = boxText(iv);
        m_valuation.showState();
        return;
    }
    if (refuseOutside(which, iv, kVolatilityRange, label))
        return;
    box = boxText(iv);
    m_valuation.showState();
    if (iv == round2(last))
        return;
    // A volatility changes only a live sheet and never spreads to other sheets.
    if (f.found && f.expSort >= sortDate(m_ctx.clock.today())) {
        store(s.txtSymbol, call ? "CallIV" : "PutIV", iv);
        // With common volatility on, every strike row of the chosen side takes the value too; LIKE
        // 'C%' or 'P%' picks the side by its first letter, and SQLite's LIKE ignores ASCII case.
        if (m_ctx.settings.intCommonIV == 1) {
            const ColumnDef &column = *schema::table(QStringLiteral("TempSheets")).column(QStringLiteral("IV"));
            QSqlQuery q(m_ctx.db.sql());
            q.prepare(QStringLiteral("UPDATE TempSheets SET IV = ? WHERE Sheet = ? AND C_P LIKE ?"));
            q.addBindValue(schema::coerce(column, iv).value_or(QVariant(iv)));
            q.addBindValue(s.txtSymbol);
            q.addBindValue(call ? QStringLiteral("C%") : QStringLiteral("P%"));
            if (!q.exec())
                m_ctx.log.LogError(q.lastError().text(), QStringLiteral("SHEETPARAMETERS"));
        }
    }
    // The accepted value changes and the sheet is revalued even when the sheet has expired and its
    // row was left alone.
    last = iv;
    setFlags();
    revalueShown();
}

void SheetParameterCommits::txtCallIV_LostFocus()
{
    commitVolatility(true);
}

void SheetParameterCommits::txtPutIV_LostFocus()
{
    commitVolatility(false);
}

void SheetParameterCommits::txtIR_LostFocus()
{
    if (!mainLoaded())
        return;
    ShownSheetState &s = m_valuation.state();
    const Settings &set = m_ctx.settings;
    if (refuseChangedByCleaning(ParameterBox::IR, QStringLiteral("IR%")))
        return;
    const auto typed = cleaned(s.boxes.txtIR);
    if (!typed) {
        s.boxes.txtIR = lastAcceptedText(ParameterBox::IR);
        m_valuation.showState();
        return;
    }
    // The rate is rounded to a whole number before the range check, with ties to the even number
    // (6.5 gives 6, 7.5 gives 8); once in range, the 16-bit conversion holds it.
    if (refuseOutside(ParameterBox::IR, roundHalfEven(*typed), kRateRange, QStringLiteral("IR%")))
        return;
    const auto rate = toInt16(roundHalfEven(*typed));
    s.boxes.txtIR = QString::number(*rate);
    m_valuation.showState();
    // Equal to the sheet's accepted rate, so nothing more happens.
    if (*rate == s.intSheetIntRate)
        return;
    setFlags();
    s.intSheetIntRate = *rate;
    store(s.txtSymbol, "IntRate", *rate);

    const SheetFacts f = facts();
    const int today = sortDate(m_ctx.clock.today());
    // The lambda is called only after its flag was seen free, so the guard holds the flag for the
    // whole pass.
    auto pass = [&](BusyFlag &flag, bool symbolOnly) {
        BusyGuard busy(flag);
        QSqlQuery q(m_ctx.db.sql());
        q.prepare(QStringLiteral("SELECT Sheet FROM TempSheetList WHERE ExpSort >= ? AND Sheet <> ? "
                                 "AND (IntRate IS NULL OR IntRate <> ?) AND (? = 0 OR Symbol = ?) "
                                 "ORDER BY Symbol, ExpSort"));
        q.addBindValue(today);
        q.addBindValue(s.txtSymbol);
        q.addBindValue(double(*rate));
        // A 1 here limits the pass to the shown sheet's symbol; a 0 lets every live sheet through.
        q.addBindValue(symbolOnly ? 1 : 0);
        q.addBindValue(f.symbol);
        QList<PassRow> rows;
        if (q.exec()) {
            while (q.next())
                rows << PassRow{q.value(0).toString(), true, double(*rate)};
        } else {
            m_ctx.log.LogError(q.lastError().text(), QStringLiteral("TXTIRLOSTFOCUS"));
        }
        q.finish();
        m_ctx.ui.setStatus(1, passOn(rows, "IntRate", QStringLiteral("TXTIRLOSTFOCUS")));
    };
    // The all-sheets rule wins over the symbol rule.
    if (set.intForSheetCommonIR == 1 && !m_sheetIRBusy.isSet())
        pass(m_sheetIRBusy, false);
    else if (set.intForSymbolCommonIR == 1 && !m_symbolIRBusy.isSet())
        pass(m_symbolIRBusy, true);
    // Reached after the all-sheets pass, or after the symbol pass when the all-sheets rule is off
    // or its flag is held, or after neither pass.
    revalueShown();
}

void SheetParameterCommits::txtReduce_LostFocus()
{
    if (!mainLoaded())
        return;
    ShownSheetState &s = m_valuation.state();
    Settings &set = m_ctx.settings;
    // Only the reduction keeps its minus sign when cleaned.
    if (refuseChangedByCleaning(ParameterBox::Reduce, QStringLiteral("Reduce"), true))
        return;
    const auto typed = cleaned(s.boxes.txtReduce, true);
    if (!typed) {
        // A blank reduction goes back to the value in the settings.
        s.boxes.txtReduce = boxText(set.dblDaysReduce);
        m_valuation.showState();
        return;
    }
    const double reduce = round2(*typed);
    if (refuseOutside(ParameterBox::Reduce, reduce, kReduceRange, QStringLiteral("Reduce")))
        return;
    s.boxes.txtReduce = boxText(reduce);
    m_valuation.showState();
    // An unchanged reduction counts no days again.
    if (reduce == set.dblDaysReduce)
        return;
    reduceDays(reduce, QStringLiteral("Reduce"));
}

void SheetParameterCommits::reduceDays(double reduce, const QString &label)
{
    ShownSheetState &s = m_valuation.state();
    Settings &set = m_ctx.settings;
    const double previous = set.dblDaysReduce;
    // The new reduction is put in place before DaysToExpiry is asked for the days, and taken back
    // on every refusal below.
    set.dblDaysReduce = reduce;
    const double days = DaysToExpiry(m_ctx, facts().expiry);
    // A reduction whose days the Days box would refuse is refused in its own words.
    if (!kDaysRange.holds(days)) {
        set.dblDaysReduce = previous;
        s.boxes.txtReduce = boxText(previous);
        m_valuation.showState();
        m_ctx.ui.messageBox(QStringLiteral("%1: %2 would make the days %3, and Days take a number from %4 to %5")
                                .arg(label, numberText(reduce), numberText(days), numberText(kDaysRange.low),
                                     numberText(kDaysRange.high)),
                            MsgButtons::Ok, MsgIcon::Exclamation);
        return;
    }
    s.boxes.txtReduce = boxText(reduce);
    // The days box is filled as if typed, and commitDays stores those days and passes them on like
    // any typed days.
    s.boxes.txtDays = boxText(days);
    // Days the Days box would refuse leave the reduction as it was.
    if (!commitDays()) {
        set.dblDaysReduce = previous;
        s.boxes.txtReduce = boxText(previous);
        m_valuation.showState();
    }
}

void SheetParameterCommits::txtLotSize_LostFocus()
{
    ShownSheetState &s = m_valuation.state();
    if (refuseChangedByCleaning(ParameterBox::Token, QStringLiteral("Token")))
        return;
    const auto typed = cleaned(s.boxes.txtLotSize);
    if (!typed) {
        s.boxes.txtLotSize = lastAcceptedText(ParameterBox::Token);
        m_valuation.showState();
        return;
    }
    // The token is rounded to a whole number and must fit 32 bits before the conversion.
    if (refuseOutside(ParameterBox::Token, roundHalfEven(*typed), kTokenRange, QStringLiteral("Token")))
        return;
    const auto token = toInt32(roundHalfEven(*typed));
    s.boxes.txtLotSize = QString::number(*token);
    m_valuation.showState();
    if (*token == s.lngSheetToken)
        return;
    s.lngSheetToken = *token;
    setFlags();
    // The token is kept in the "Above" column and, unlike days, market and rate, is never passed
    // to other sheets.
    store(s.txtSymbol, "Above", *token);
    revalueShown();
}

void SheetParameterCommits::chkCommonIv_Click(bool checked)
{
    Settings &set = m_ctx.settings;
    set.intCommonIV = checked ? 1 : 0;
    QString error;
    // A settings file that cannot be written is reported, but the switch stays changed in memory
    // and the sheet is revalued with it.
    if (!WriteSettings(set, m_ctx.paths.settingsFile(), &error)) {
        m_ctx.log.LogError(error, QStringLiteral("CHKCOMMONIV"));
        m_ctx.ui.messageBox(SettingsNotSavedText(error), MsgButtons::Ok, MsgIcon::Critical);
    }
    setFlags();
    revalueShown();
}

void SheetParameterCommits::Combo1_LostFocus()
{
    Settings &set = m_ctx.settings;
    // Leaving the expiry box recounts the days only when day refresh is on.
    if (set.intDayRefresh != 1)
        return;
    ShownSheetState &s = m_valuation.state();
    // Refreshing to today's date drops the reduction first, so the days are counted without it.
    if (set.intRefreshDatetoTodaysdate == 1) {
        set.dblDaysReduce = 0;
        s.boxes.txtReduce = QStringLiteral("0");
    }
    const double d = m_days.DaysOfSheet(s.txtSymbol, facts().expiry);
    // A box that already shows those days commits nothing.
    if (isNumericText(s.boxes.txtDays) && s.boxes.txtDays.trimmed().toDouble() == d) {
        m_valuation.showState();
        return;
    }
    s.boxes.txtDays = boxText(d);
    txtDays_LostFocus();
}

void SheetParameterCommits::DaysReduceAnswer(const QString &answer)
{
    QString t = answer;
    // Only spaces are removed; a sign stays, so the answer may be negative.
    t.remove(u' ');
    const auto reduce = typedNumberOf(t.trimmed());
    if (!reduce)
        return;
    // An out-of-range answer gets a message and changes nothing; a blank or non-numeric answer was
    // already ignored without one.
    if (!kReduceRange.holds(*reduce)) {
        m_ctx.ui.messageBox(kReduceRange.refusal(QStringLiteral("Days Reduce")), MsgButtons::Ok, MsgIcon::Exclamation);
        return;
    }
    reduceDays(*reduce, QStringLiteral("Days Reduce"));
}

QString CommonIVStatusTip(const Settings &s)
{
    return s.intCommonIV == 1 ? QStringLiteral("[CommonIV] Status = ON -- Click to Stop")
                              : QStringLiteral("[CommonIV] Status = OFF -- Click to Start");
}

} // namespace kav
