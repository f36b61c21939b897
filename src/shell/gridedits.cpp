/*
 * Handles values typed into the strike and portfolio-list grids: cleaning and checking the text,
 * the unhedge prompt and its limits, and writing values into TempSheets and TempSheetList.
 * PortfolioListEdits::AfterEdit is the entry for the list: it checks the text, lets refusal turn
 * away values no sheet can take, stores the value, and for settings shared by a symbol or by every
 * sheet spreads it through storeAndRevalue, which stores and revalues sheet by sheet in one pass
 * of SheetRevaluation. Busy flags keep a spread from starting while its flag is already set; the
 * sheet window is optional, and its calls are skipped without one.
 */
#include "shell/gridedits.h"

#include "book/busyflag.h"
#include "book/daystoexpiry.h"
#include "book/revaluation.h"
#include "book/sheetranges.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/typednumber.h"
#include "core/rounding.h"
#include "shell/sheetopen.h"
#include "store/schema.h"
#include "store/settings.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <optional>

namespace kav {

namespace {

constexpr double kMaxMarket = 500000;
const QString kTag = QStringLiteral("FORM1LOAD");

// Always returns false, so a caller can fail with `return sqlFailed(q, error)` in one step.
bool sqlFailed(const QSqlQuery &q, QString *error)
{
    if (error)
        *error = q.lastError().text();
    return false;
}

// Seconds between two dates and times of day, as plain calendar arithmetic.
qint64 secondsBetween(const QDateTime &from, const QDateTime &to)
{
    // Whole days from the Julian day numbers plus the difference of the times of day, truncated to
    // seconds; time zones play no part. From 14:30 on one day to 09:00 the next: 86400 + (32400000
    // − 52200000) / 1000 = 66600.
    return (to.date().toJulianDay() - from.date().toJulianDay()) * 86400
        + (to.time().msecsSinceStartOfDay() - from.time().msecsSinceStartOfDay()) / 1000;
}

} // namespace

QString CleanGridEdit(const QString &text)
{
    QString t = text;
    // Every "+" and "-" anywhere in the text is dropped, as are inner blanks: "-1 500" becomes
    // "1500".
    t.remove(u' ');
    t = t.trimmed();
    t.remove(u'+');
    t.remove(u'-');
    return t;
}

bool StrikeGridEditAllowed(const QString &header, int intCommonIV)
{
    const QString h = header.toLower();
    if (h != u"iv" && h != u"unh" && h != u"liv")
        return false;
    // The lower-case test lets "iv", "unh" and "liv" through in any case; only the header written
    // exactly "IV" is refused while the common IV setting is 1.
    return !(header == u"IV" && intCommonIV == 1);
}

bool ReadUnhedgeLimits(Database &db, const QString &sheet, double strike, const QString &kind, UnhedgeLimits *out,
                       QString *error)
{
    QSqlQuery q(db.sql());
    // One row always comes back from the two sums, with COALESCE giving 0 for a side with no
    // units; the kind is matched by its first letter in any case.
    if (!q.prepare(QStringLiteral(
            "SELECT COALESCE(SUM(CASE WHEN Units > 0 THEN Units END), 0), "
            "COALESCE(SUM(CASE WHEN Units < 0 THEN Units END), 0) FROM TempTrack "
            "WHERE Sheet = ? AND Strike = ? AND substr(F_O, 1, 1) = ? COLLATE NOCASE")))
        return sqlFailed(q, error);
    q.addBindValue(sheet);
    q.addBindValue(strike);
    q.addBindValue(kind.left(1));
    if (!q.exec() || !q.next())
        return sqlFailed(q, error);
    // Long units add up to the maximum that may stay unhedged, short ones to the (negative or
    // zero) minimum.
    out->max = q.value(0).toLongLong();
    out->min = q.value(1).toLongLong();
    return true;
}

QString UnhedgePrompt(const QString &unitsShown, const UnhedgeLimits &limits)
{
    return QStringList{QStringLiteral("Quantity To Keep UnHedge"), QStringLiteral("Total Unhedge This Strike : [0]"),
                       QStringLiteral("Current Outstanding Qty : [") + unitsShown + u']',
                       QStringLiteral("Max For This Strike : [") + QString::number(limits.max) + u']',
                       QStringLiteral("Min For This Strike : [") + QString::number(limits.min) + u']'}
        .join(u'\n');
}

// Returns the quantity to keep unhedged, clamped into the strike's limits; text that is not a
// number gives 0.
long long UnhedgeQuantity(const QString &answer, const UnhedgeLimits &limits)
{
    // An answer too large for a double is past the limits too.
    const std::optional<double> n = typedNumberOf(answer.trimmed());
    if (!n)
        return 0;
    // Halves round to even, then the sign picks the limit: with max 300 and min −200, "2.5" gives
    // 2, "450" gives 300, "-250" gives −200; with min 0 any negative answer gives 0.
    const double q = roundHalfEven(*n);
    if (q >= 0 && q >= double(limits.max))
        return limits.max;
    if (q < 0 && q <= double(limits.min))
        return limits.min;
    return static_cast<long long>(q);
}

bool StoreStrikeEdit(AppContext &ctx, const StrikeRowKey &key, const QList<std::pair<QString, QVariant>> &values,
                     const QList<std::pair<QString, QString>> &fromColumn, QString *error)
{
    // Column names come from the schema's definitions, never from the caller's text, so only
    // columns the schema knows enter the statement.
    const TableDef &table = schema::table(QStringLiteral("TempSheets"));
    QStringList sets;
    QVariantList binds;
    for (const auto &[column, value] : values) {
        const ColumnDef *def = table.column(column);
        if (!def) {
            if (error)
                *error = QStringLiteral("No column %1 in TempSheets").arg(column);
            return false;
        }
        // Each value is converted to its column's type first; a value the column cannot hold stops
        // the whole update before any SQL runs.
        const std::optional<QVariant> stored = schema::coerce(*def, value, error);
        if (!stored)
            return false;
        sets << QStringLiteral("\"%1\" = ?").arg(def->name);
        binds << *stored;
    }
    for (const auto &[column, from] : fromColumn) {
        const ColumnDef *to = table.column(column);
        const ColumnDef *src = table.column(from);
        if (!to || !src) {
            if (error)
                *error = QStringLiteral("No column %1 or %2 in TempSheets").arg(column, from);
            return false;
        }
        // These set one column to another column of the same row rather than to a bound value.
        sets << QStringLiteral("\"%1\" = \"%2\"").arg(to->name, src->name);
    }
    // Nothing to set means nothing to do, and counts as success.
    if (sets.isEmpty())
        return true;
    QSqlQuery q(ctx.db.sql());
    if (!q.prepare(QStringLiteral("UPDATE TempSheets SET %1 WHERE Sheet = ? AND Strike = ? AND C_P = ?")
                       .arg(sets.join(QStringLiteral(", ")))))
        return sqlFailed(q, error);
    // Binds follow the order of the SET list, then the three key fields of the WHERE clause.
    for (const QVariant &b : binds)
        q.addBindValue(b);
    q.addBindValue(key.sheet);
    q.addBindValue(key.strike);
    q.addBindValue(key.kind);
    if (!q.exec())
        return sqlFailed(q, error);
    return true;
}

PortfolioListEdits::PortfolioListEdits(AppContext &ctx, SheetRevaluation &revaluation)
    : m_ctx(ctx), m_revaluation(revaluation)
{
}

PassOnBusyFlags PortfolioListEdits::flags()
{
    // A flag the callback leaves null, or every flag when there is no callback, falls back to the
    // object's own, so callers may dereference all three.
    PassOnBusyFlags f = busyFlags ? busyFlags() : PassOnBusyFlags{};
    if (!f.sheetDate)
        f.sheetDate = &m_ownSheetDate;
    if (!f.symbolDate)
        f.symbolDate = &m_ownSymbolDate;
    if (!f.symbolMarket)
        f.symbolMarket = &m_ownSymbolMarket;
    return f;
}

void PortfolioListEdits::setFlags()
{
    if (m_window)
        m_window->setRefreshFlags();
}

void PortfolioListEdits::refreshSheetWindow()
{
    if (m_window)
        m_window->RefreshFlexGrids();
}

bool PortfolioListEdits::readSheet(const QString &sheet, SheetRow *row, QString *error)
{
    QSqlQuery q(m_ctx.db.sql());
    if (!q.prepare(QStringLiteral("SELECT Symbol, Expiry FROM TempSheetList WHERE Sheet = ?")))
        return sqlFailed(q, error);
    q.addBindValue(sheet);
    if (!q.exec())
        return sqlFailed(q, error);
    if (!q.next()) {
        if (error)
            *error = QStringLiteral("No working sheet %1").arg(sheet);
        return false;
    }
    row->symbol = q.value(0).toString();
    row->expiry = q.value(1).toString();
    return true;
}

bool PortfolioListEdits::store(const QString &sheet, const QString &column, const QVariant &value, QString *error)
{
    const ColumnDef *def = schema::table(QStringLiteral("TempSheetList")).column(column);
    // The column is converted as the schema types it, and its schema name is what enters the
    // statement.
    const std::optional<QVariant> stored = schema::coerce(*def, value, error);
    if (!stored)
        return false;
    QSqlQuery q(m_ctx.db.sql());
    if (!q.prepare(QStringLiteral("UPDATE TempSheetList SET \"%1\" = ? WHERE Sheet = ?").arg(def->name)))
        return sqlFailed(q, error);
    q.addBindValue(*stored);
    q.addBindValue(sheet);
    return q.exec() || sqlFailed(q, error);
}

QStringList PortfolioListEdits::symbolSheets(const QString &symbol, QString *error)
{
    QStringList out;
    QSqlQuery q(m_ctx.db.sql());
    // On failure the list comes back empty with the error set; callers tell an empty symbol from a
    // failed read by the error text.
    if (!q.prepare(QStringLiteral("SELECT Sheet FROM TempSheetList WHERE Symbol = ? ORDER BY ExpSort"))) {
        sqlFailed(q, error);
        return out;
    }
    q.addBindValue(symbol);
    if (!q.exec()) {
        sqlFailed(q, error);
        return out;
    }
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QStringList PortfolioListEdits::storeAndRevalue(const QStringList &sheets, const QString &column,
                                                const QList<QVariant> &values, SheetPassResult *outcome)
{
    QHash<QString, QVariant> bySheet;
    // Values pair with sheets by position; a missing value reads as an empty QVariant, and a
    // repeated sheet takes its last value.
    for (int i = 0; i < sheets.size(); ++i)
        bySheet.insert(sheets[i], values.value(i));
    QStringList done;
    const SheetPassResult result = m_revaluation.runSheetPass(
        sheets,
        [&](const QString &sheet, QString *error) {
            // The piece stores the value and revalues the sheet; a sheet counts as done only when
            // both succeed.
            if (!store(sheet, column, bySheet.value(sheet), error) || !m_revaluation.RefreshFlexGridscommon(sheet, error))
                return false;
            done << sheet;
            return true;
        },
        kTag);
    // A sheet whose piece failed to commit was revalued in vain.
    done.removeIf([&](const QString &sheet) { return result.notRevalued.contains(sheet); });
    if (outcome)
        outcome->notRevalued << result.notRevalued;
    return done;
}

bool PortfolioListEdits::revalue(const QString &sheet)
{
    QString error;
    if (m_revaluation.RefreshFlexGridscommon(sheet, &error))
        return true;
    m_ctx.log.LogError(error, kTag);
    return false;
}

// Returns the text the cell should show: `remembered` whenever nothing is written, `cleaned` (or
// the market limit) otherwise. `applied` turns true only once the value has passed refusal.
QString PortfolioListEdits::AfterEdit(const QString &sheet, const QString &expiry, const QString &header,
                                      const QString &text, const QString &remembered, bool *applied)
{
    if (applied)
        *applied = false;
    // A cell left as it was writes nothing (a market above the limit stays as a live price or a
    // load wrote it).
    if (!isNumericText(text) || text.trimmed() == remembered.trimmed())
        return remembered;
    if (cleaningChangesNumber(text)) {
        m_ctx.ui.messageBox(QStringLiteral("%1! Invalid : %2\r\n%3\r\nNothing was changed.")
                                .arg(header, text.trimmed(), changedByCleaningRefusal(header, text)),
                            MsgButtons::Ok, MsgIcon::Exclamation);
        return remembered;
    }
    const QString cleaned = CleanGridEdit(text);
    // A number past a double's range reads as infinite, for the refusal below to name it.
    const std::optional<double> value = typedNumberOf(cleaned);
    if (!value)
        return remembered;
    const Settings &set = m_ctx.settings;
    SheetRow row;
    QString error;
    // Without the sheet's symbol and expiry nothing can be stored; the cleaned text stays shown
    // but `applied` stays false.
    if (!readSheet(sheet, &row, &error)) {
        m_ctx.log.LogError(error, kTag);
        return cleaned;
    }
    // A value no sheet can take is refused before anything is stored or passed on.
    const QString refused = refusal(header, *value, expiry.isEmpty() ? row.expiry : expiry, sheet);
    if (!refused.isEmpty()) {
        m_ctx.log.LogError(QStringLiteral("%1 of %2 refused: %3").arg(header, sheet, refused), kTag);
        m_ctx.ui.messageBox(QStringLiteral("%1! Invalid : %2\r\n%3\r\nNothing was changed.").arg(header, cleaned, refused),
                            MsgButtons::Ok, MsgIcon::Exclamation);
        return remembered;
    }
    if (applied)
        *applied = true;

    // An interest rate applies to every sheet of the sheet's symbol, the edited one included, and
    // the status line reports the pass.
    if (header == u"IntRate") {
        setFlags();
        const QStringList sheets = symbolSheets(row.symbol, &error);
        if (!error.isEmpty())
            m_ctx.log.LogError(error, kTag);
        SheetPassResult outcome;
        storeAndRevalue(sheets, QStringLiteral("IntRate"), QList<QVariant>(sheets.size(), *value), &outcome);
        m_ctx.ui.setStatus(1, outcome.doneText());
        refreshSheetWindow();
        return cleaned;
    }
    if (header == u"CallIV" || header == u"PutIV") {
        // Without common IV the typed volatility is only shown, not stored.
        if (set.intCommonIV != 1)
            return cleaned;
        setFlags();
        // The sheet is revalued at once, so the list shows what the new volatility gives.
        storeAndRevalue({sheet}, header, {*value});
        refreshSheetWindow();
        return cleaned;
    }
    if (header == u"Market") {
        QString shown = cleaned;
        bool storedOwn = false;
        // A market within the limit is stored on the edited sheet; one above it is not, and the
        // limit is shown in its place.
        if (*value <= kMaxMarket) {
            setFlags();
            if (store(sheet, QStringLiteral("Market"), *value, &error))
                storedOwn = true;
            else
                m_ctx.log.LogError(error, kTag);
        } else {
            shown = QStringLiteral("500000");
            m_ctx.ui.messageBox(QStringLiteral("Max Market Value = ") + QString::number(500000));
        }
        QStringList revalued;
        // With a common market the shown value, the limit when the typed one was above it, goes to
        // every sheet of the symbol; the pass is skipped when the symbol-market flag cannot be
        // acquired.
        if (set.intForSymbolCommonMarket == 1) {
            BusyGuard busy(*flags().symbolMarket);
            if (busy.acquired()) {
                const QStringList sheets = symbolSheets(row.symbol, &error);
                if (!error.isEmpty())
                    m_ctx.log.LogError(error, kTag);
                SheetPassResult outcome;
                revalued = storeAndRevalue(sheets, QStringLiteral("Market"),
                                           QList<QVariant>(sheets.size(), numberOf(shown).value_or(0)), &outcome);
                m_ctx.ui.setStatus(1, outcome.doneText());
            }
        }
        // The sheet's own figures follow its new market when no pass revalued it.
        if (storedOwn && !revalued.contains(sheet))
            revalue(sheet);
        refreshSheetWindow();
        return shown;
    }
    if (header == u"Days") {
        editDays(sheet, expiry, row, *value);
        return cleaned;
    }
    // Any other header is shown cleaned but stores nothing.
    return cleaned;
}

QString PortfolioListEdits::refusal(const QString &header, double value, const QString &expiry,
                                   const QString &sheet) const
{
    static const QStringList stored = {QStringLiteral("IntRate"), QStringLiteral("CallIV"), QStringLiteral("PutIV"),
                                       QStringLiteral("Market"), QStringLiteral("Days")};
    // Only the five headers stored here are checked; every other value passes.
    if (!stored.contains(header))
        return {};
    // A market above the limit has its own message and stores the limit.
    if (header == u"Market" && value > kMaxMarket)
        return {};
    QString why;
    // A value the list's column cannot hold is refused with the converter's reason.
    if (!schema::coerce(*schema::table(QStringLiteral("TempSheetList")).column(header), value, &why))
        return why;
    // What the sheet window's boxes take.
    const NumberRange *range = header == u"Days" ? &kSheetDaysRange
        : header == u"IntRate"                   ? &kSheetRateRange
        : header == u"Market"                    ? nullptr
                                                 : &kSheetVolatilityRange;
    if (range && !range->holds(value))
        return range->refusal(header);
    if (header == u"Days") {
        const QDate expiryDate = parseShortDate(expiry);
        if (!expiryDate.isValid())
            return QStringLiteral("the sheet has no expiry date");
        // Days split into whole days back from the expiry and a fraction of a day in seconds: 2.25
        // gives the expiry's date less 2 days and 0.25 × 86400 = 21600 seconds.
        const double whole = std::trunc(value);
        const QDate valuationDate = expiryDate.addDays(-qint64(whole));
        if (!valuationDate.isValid()
            || !ValuationDateTime(valuationDate, ExpiryTimeOfSheet(m_ctx.settings, sheet),
                                  qint64(std::llround((value - whole) * 86400.0)))
                    .isValid())
            return QStringLiteral("the valuation date would lie before the calendar begins");
    }
    return {};
}

void PortfolioListEdits::editDays(const QString &sheet, const QString &expiry, const SheetRow &row, double days)
{
    const Settings &set = m_ctx.settings;
    const QDate expiryDate = parseShortDate(expiry.isEmpty() ? row.expiry : expiry);
    if (!expiryDate.isValid()) {
        m_ctx.log.LogError(QStringLiteral("Sheet %1 has no expiry date").arg(sheet), kTag);
        return;
    }
    const double whole = std::trunc(days);
    const QDate valuationDate = expiryDate.addDays(-qint64(whole));
    // The same split as refusal, which has already turned away a valuation time that cannot be
    // built.
    const QDateTime valuationTime = ValuationDateTime(valuationDate, ExpiryTimeOfSheet(set, sheet),
                                                      qint64(std::llround((days - whole) * 86400.0)));
    if (m_window)
        m_window->setValuationDate(shortDate(valuationDate), generalDate(valuationTime));
    setFlags();
    QString error;
    // A failed store is logged and the spread still runs.
    if (!store(sheet, QStringLiteral("Days"), days, &error))
        m_ctx.log.LogError(error, kTag);

    const PassOnBusyFlags f = flags();
    std::optional<BusyGuard> busy;
    bool symbolOnly = false;
    // A sheet-wide common date wins over a symbol-wide one; neither starts while its flag is set,
    // so a running pass is not entered again.
    if (set.intForSheetCommonDate == 1 && !f.sheetDate->isSet()) {
        busy.emplace(*f.sheetDate);
    } else if (set.intForSymbolCommonDate == 1 && !f.symbolDate->isSet()) {
        busy.emplace(*f.symbolDate);
        symbolOnly = true;
    }
    QStringList revalued;
    SheetPassResult outcome;
    if (busy) {
        QSqlQuery q(m_ctx.db.sql());
        // Binding 0 to the first marker matches every sheet; 1 keeps only the symbol's sheets.
        q.prepare(QStringLiteral("SELECT Sheet, Expiry, Days FROM TempSheetList WHERE (? = 0 OR Symbol = ?) "
                                 "ORDER BY Symbol, ExpSort"));
        q.addBindValue(symbolOnly ? 1 : 0);
        q.addBindValue(row.symbol);
        QStringList sheets;
        QList<QVariant> values;
        if (q.exec()) {
            while (q.next()) {
                const QString other = q.value(0).toString();
                const QDateTime otherExpiry =
                    ValuationDateTime(parseShortDate(q.value(1).toString()), ExpiryTimeOfSheet(set, other), 0);
                // Each sheet's days become the seconds from the edited valuation time to that
                // sheet's expiry, floored at 0 for a sheet already past: 3 days 12 hours before it
                // gives 302400. A sheet already holding that many seconds, the edited one among
                // them, is left out.
                const double s = std::max<qint64>(0, secondsBetween(valuationTime, otherExpiry));
                if (DaysToSeconds(q.value(2).toDouble()) == s)
                    continue;
                sheets << other;
                values << SecondsToDays(s);
            }
        } else {
            m_ctx.log.LogError(q.lastError().text(), kTag);
        }
        // The read's result set is released before the pass writes to the same table.
        q.finish();
        revalued = storeAndRevalue(sheets, QStringLiteral("Days"), values, &outcome);
    }
    // The edited sheet's own figures follow its new days even when no other sheet changes.
    if (!revalued.contains(sheet) && !revalue(sheet) && !outcome.notRevalued.contains(sheet))
        outcome.notRevalued << sheet;
    if (busy) {
        // The flag is released before the status line reports the pass; without a pass there is
        // nothing to report.
        busy.reset();
        m_ctx.ui.setStatus(1, outcome.doneText());
    }
    refreshSheetWindow();
}

} // namespace kav
