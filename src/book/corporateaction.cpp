/*
 * Works out the ratio of a bonus, split or dividend, adjusts each open position of a symbol by it,
 * and books or removes the result through the trade history. ReadRows gathers future, equity and
 * option rows and adjusts each with AdjustActionRow. Apply checks that those rows still match the
 * positions, then books each changed row as a closing and an opening trade, all in one
 * transaction. An action's history rows carry TradeNo 0 and the action's code as TradeNum, which
 * Exists, LaterActions and Delete search for. Delete refuses while a later action stands, and
 * rebuilds positions from the history that remains.
 */
#include "book/corporateaction.h"

#include "book/booking.h"
#include "book/pricing.h"
#include "book/rebuild.h"
#include "book/revaluation.h"
#include "book/sheets.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/failure.h"
#include "core/numbertext.h"
#include "core/rounding.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <vector>

namespace kav {

namespace {

// The grid that every adjusted strike is rounded to with MRound.
constexpr double kStrikeStep = 0.05;

// A sheet counts for a symbol's action only when its symbol matches, ignoring case, and its name
// contains '|'.
bool isAction(const QString &sheet, const QString &symbol)
{
    return SymbolOfSheet(sheet).compare(symbol, Qt::CaseInsensitive) == 0 && sheet.contains(u'|');
}

} // namespace

std::optional<double> ActionRatio(CorporateActionKind kind, const QString &oldTerm, const QString &newTerm,
                                  const QString &ratioText)
{
    // Old and New must both parse above 0 even for a dividend, whose ratio comes from the third
    // box alone.
    const auto oldValue = numberOf(oldTerm.trimmed());
    const auto newValue = numberOf(newTerm.trimmed());
    if (!oldValue || !newValue || *oldValue <= 0 || *newValue <= 0)
        return std::nullopt;
    std::optional<double> r;
    switch (kind) {
    case CorporateActionKind::Bonus:
        // Old 2, New 1 gives r = 1.5: three shares for every two held.
        r = (*oldValue + *newValue) / *oldValue;
        break;
    case CorporateActionKind::Split:
        // Old 10, New 2 gives r = 0.2. AdjustActionRow then divides the quantity by r and
        // multiplies price and strike by it.
        r = *newValue / *oldValue;
        break;
    case CorporateActionKind::Dividend:
        r = numberOf(ratioText.trimmed());
        break;
    }
    if (!r || !std::isfinite(*r) || *r <= 0)
        return std::nullopt;
    // Only bonus and split are tested against 1; a dividend's r is an amount per share, and an
    // amount of 1 still changes prices.
    if (kind != CorporateActionKind::Dividend && roundHalfEven(*r, 2) == 1.0)
        return std::nullopt;
    return r;
}

double BonusStrike(double strike, double r)
{
    // Strike 300 with r 1.5 gives 200; results always land on the 0.05 grid.
    return MRound(strike / r, kStrikeStep);
}

namespace {

// A quantity past what 64 bits hold stays past what a booking takes: Apply refuses its row.
long long wholeQty(double units)
{
    // A result past 64 bits is clamped to the largest magnitude with its sign, so Apply's
    // int-range check turns the row down.
    if (const auto q = toInt64(roundHalfEven(units)))
        return *q;
    return units < 0 ? -std::numeric_limits<long long>::max() : std::numeric_limits<long long>::max();
}

} // namespace

long long BonusQty(long long units, double r)
{
    return wholeQty(double(units) * r);
}

double BonusTraded(double traded, double r)
{
    // Traded 900 with r 1.5 gives 600.0000, so 100 units at 900 and 150 at 600 both cost 90000.
    return roundHalfEven(traded / r, 4);
}

void AdjustActionRow(CorporateActionKind kind, double r, ActionRow *row)
{
    // Any row with a strike is an option; of the rest, an OptType starting with E (any case) is
    // equity and anything else a future.
    const bool option = row->Strike > 0;
    const bool equity = !option && row->OptType.startsWith(u'E', Qt::CaseInsensitive);
    switch (kind) {
    case CorporateActionKind::Bonus:
        row->NewQty = BonusQty(row->Units, r);
        row->NewStrike = option ? BonusStrike(row->Strike, r) : 0;
        row->NewTraded = BonusTraded(row->Traded, r);
        break;
    case CorporateActionKind::Split:
        // A split with r 0.2 turns 100 units into 500, strike 500 into 100 and traded 1000 into
        // 200.
        row->NewQty = wholeQty(double(row->Units) / r);
        row->NewStrike = option ? MRound(row->Strike * r, kStrikeStep) : 0;
        row->NewTraded = roundHalfEven(row->Traded * r, 4);
        break;
    case CorporateActionKind::Dividend:
        row->NewQty = row->Units;
        // A dividend lowers option strikes and equity's traded price by the amount. Futures and
        // option premiums keep their traded price, only rounded to four places.
        row->NewStrike = option ? MRound(row->Strike - r, kStrikeStep) : 0;
        row->NewTraded = roundHalfEven(equity ? row->Traded - r : row->Traded, 4);
        break;
    }
}

bool CorporateActions::ReadSymbols(QStringList *symbols, QString *error)
{
    symbols->clear();
    QSqlQuery q(m_ctx.db.sql());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT DISTINCT Symbol FROM TempSheetList WHERE Symbol IS NOT NULL ORDER BY Symbol")))
        return fail(error, q.lastError().text());
    while (q.next())
        symbols->append(q.value(0).toString());
    return true;
}

bool CorporateActions::ReadRows(const QString &symbol, CorporateActionKind kind, double r, QList<ActionRow> *rows,
                                QString *error)
{
    rows->clear();
    QSqlQuery q(m_ctx.db.sql());
    q.setForwardOnly(true);
    // Each leg of the UNION takes the symbol once, hence the three binds below; rows with zero
    // units are left out of every leg.
    q.prepare(QStringLiteral(
        "SELECT Sheet, 'FUT' AS OptType, 0 AS Strike, Future AS Units, Traded FROM TempSheetList "
        "WHERE Symbol = ? AND Future <> 0 "
        "UNION ALL SELECT Sheet, 'EQ', 0, Equity, ETraded FROM TempSheetList WHERE Symbol = ? AND Equity <> 0 "
        "UNION ALL SELECT Sheet, C_P, Strike, Units, Traded FROM TempSheets "
        "WHERE Symbol = ? AND Units <> 0 AND Strike > 0 "
        "ORDER BY 1, 3, 2"));
    for (int i = 0; i < 3; ++i)
        q.addBindValue(symbol);
    if (!q.exec())
        return fail(error, q.lastError().text());
    while (q.next()) {
        ActionRow row;
        row.Sheet = q.value(0).toString();
        row.OptType = q.value(1).toString();
        row.Strike = q.value(2).toDouble();
        row.Units = q.value(3).toLongLong();
        row.Traded = q.value(4).toDouble();
        AdjustActionRow(kind, r, &row);
        rows->append(row);
    }
    return true;
}

bool CorporateActions::actionSheets(const QString &symbol, CorporateActionKind kind, const QDate &exDate,
                                    bool bookedOnly, QStringList *sheets, QString *error)
{
    sheets->clear();
    QSqlQuery q(m_ctx.db.sql());
    q.setForwardOnly(true);
    // bookedOnly keeps only rows with TradeNo 0, the trade number Apply books with; without it any
    // row of the action's code and date counts.
    q.prepare(QStringLiteral("SELECT DISTINCT Sheet FROM TempTrack WHERE DatedSort = ? AND TradeNum = ?%1")
                  .arg(bookedOnly ? QStringLiteral(" AND TradeNo = 0") : QString()));
    q.addBindValue(sortDate(exDate));
    q.addBindValue(ActionCode(kind));
    if (!q.exec())
        return fail(error, q.lastError().text());
    // The symbol is matched in code: a symbol's own "%" or "_" must not act as a pattern.
    while (q.next()) {
        const QString sheet = q.value(0).toString();
        if (isAction(sheet, symbol))
            sheets->append(sheet);
    }
    return true;
}

bool CorporateActions::Exists(const QString &symbol, CorporateActionKind kind, const QDate &exDate, bool *exists,
                              QString *error)
{
    QStringList sheets;
    if (!actionSheets(symbol, kind, exDate, false, &sheets, error))
        return false;
    *exists = !sheets.isEmpty();
    return true;
}

bool CorporateActions::positionsAsRead(const QString &symbol, CorporateActionKind kind, const QList<ActionRow> &rows,
                                       bool *same, QString *error)
{
    QList<ActionRow> now;
    // r is 1 here because the key uses only Sheet, OptType, Strike, Units and Traded; the adjusted
    // fields play no part.
    if (!ReadRows(symbol, kind, 1, &now, error))
        return false;
    auto key = [](const ActionRow &r) {
        // Seventeen significant digits keep each double's exact value, so a price that moved even
        // in its last digit no longer matches.
        return QStringList{r.Sheet, r.OptType, QString::number(r.Strike, 'g', 17), QString::number(r.Units),
                           QString::number(r.Traded, 'g', 17)}
            .join(u'\n');
    };
    QStringList current, given;
    for (const ActionRow &r : now)
        current << key(r);
    for (const ActionRow &r : rows)
        given << key(r);
    // Sorting makes the caller's order irrelevant. Duplicates must match in number, and the rows
    // given must be all of the symbol's open positions, not a subset.
    current.sort();
    given.sort();
    *same = current == given;
    return true;
}

bool CorporateActions::Apply(CorporateActionKind kind, const QDate &exDate, const QString &symbol,
                             const QList<ActionRow> &rows, QStringList *failures, int *booked, bool *changed)
{
    failures->clear();
    if (booked)
        *booked = 0;
    if (changed)
        *changed = false;
    const QString code = ActionCode(kind);
    const QString timed = shortDate(exDate);
    Transaction tx(m_ctx.db);
    if (!tx.ok()) {
        failures->append(tx.error());
        return false;
    }
    // Closing a position at figures it no longer has would book the action on the wrong amounts.
    bool same = false;
    QString error;
    if (!positionsAsRead(symbol, kind, rows, &same, &error)) {
        failures->append(error);
        tx.rollback();
        return false;
    }
    // A change since the read is not a failure: failures stays empty and only *changed tells the
    // caller to read the rows again.
    if (!same) {
        if (changed)
            *changed = true;
        tx.rollback();
        return false;
    }
    int count = 0;
    for (const ActionRow &r : rows) {
        // A row the action leaves as it was books nothing and is not counted.
        if (r.NewStrike == r.Strike && r.NewQty == r.Units && r.NewTraded == r.Traded)
            continue;
        const bool option = r.Strike > 0;
        const bool equity = !option && r.OptType.startsWith(u'E', Qt::CaseInsensitive);
        // The row's label in failures: sheet and type, plus the strike for an option.
        const QString what = r.Sheet + u' ' + r.OptType + (option ? u' ' + numberText(r.Strike) : QString());
        constexpr long long kMax = std::numeric_limits<int>::max();
        // Both quantities must fit the bookings' int, and the bound also keeps -Units in range. An
        // option whose new strike rounded to 0 or below is refused.
        if (std::llabs(r.Units) > kMax || std::llabs(r.NewQty) > kMax || (option && r.NewStrike <= 0)) {
            failures->append(what);
            continue;
        }
        // Negating the units closes the position: 100 held books -100 at the old traded price,
        // then the second leg opens NewQty at NewTraded. Each leg goes in with tradeno 0, the
        // action code as TradeNum and CalExpense false, so neither leg carries a charge.
        const int oldQty = int(-r.Units);
        const int newQty = int(r.NewQty);
        bool ok = false;
        if (option) {
            // The closing leg uses the old strike and the opening leg the new one; && skips the
            // opening leg when the closing one fails.
            ok = m_booking.ModifyOption(r.Sheet, r.Strike, r.OptType, oldQty, r.Traded, 0, code, timed, true, false,
                                        QStringLiteral("NFO"))
                && m_booking.ModifyOption(r.Sheet, r.NewStrike, r.OptType, newQty, r.NewTraded, 0, code, timed, true,
                                          false, QStringLiteral("NFO"));
        } else if (equity) {
            // Both legs stay with the holding they adjust, whichever sheet of the symbol is nearest.
            ok = m_booking.ModifyEquity(r.Sheet, oldQty, r.Traded, 0, code, timed, true, false, QStringLiteral("NCM"),
                                        std::nullopt, EquitySheet::Given)
                && m_booking.ModifyEquity(r.Sheet, newQty, r.NewTraded, 0, code, timed, true, false,
                                          QStringLiteral("NCM"), std::nullopt, EquitySheet::Given);
        } else {
            // Futures and options book on NFO, equity on NCM.
            ok = m_booking.ModifyFuture(r.Sheet, oldQty, r.Traded, 0, code, timed, true, false, QStringLiteral("NFO"))
                && m_booking.ModifyFuture(r.Sheet, newQty, r.NewTraded, 0, code, timed, true, false,
                                          QStringLiteral("NFO"));
        }
        // count is per row, not per leg.
        if (ok)
            ++count;
        else
            failures->append(what);
    }
    // Half an action would leave some positions adjusted and others not: all or nothing.
    if (!failures->isEmpty()) {
        tx.rollback();
        return false;
    }
    if (!tx.commit()) {
        failures->append(tx.error());
        return false;
    }
    // *booked is set only after the commit succeeds; on any failure it stays 0.
    if (booked)
        *booked = count;
    return true;
}

QString ActionName(CorporateActionKind kind)
{
    switch (kind) {
    case CorporateActionKind::Bonus: return QStringLiteral("Bonus");
    case CorporateActionKind::Split: return QStringLiteral("Split");
    case CorporateActionKind::Dividend: return QStringLiteral("Dividend");
    }
    return {};
}

bool CorporateActions::LaterActions(const QString &symbol, CorporateActionKind kind, const QDate &exDate,
                                    QStringList *later, QString *error)
{
    later->clear();
    // The bookings of every action of the ex-date and after, each with where its rows begin and
    // end in the history: of two actions of one day the later booked is the later applied.
    QSqlQuery q(m_ctx.db.sql());
    q.setForwardOnly(true);
    // One group per sheet, code and date, with the first and last rowid of its bookings; the
    // symbol is matched in code below, as in actionSheets.
    q.prepare(QStringLiteral("SELECT Sheet, TradeNum, DatedSort, MIN(rowid), MAX(rowid) FROM TempTrack "
                             "WHERE TradeNo = 0 AND TradeNum IN ('-1', '-2', '-3') AND DatedSort >= ? "
                             "GROUP BY Sheet, TradeNum, DatedSort"));
    q.addBindValue(sortDate(exDate));
    if (!q.exec())
        return fail(error, q.lastError().text());
    struct Booked {
        int code, dated;
        qint64 first, last;
    };
    std::vector<Booked> actions;
    qint64 thisLast = -1;
    const int key = sortDate(exDate);
    while (q.next()) {
        if (!isAction(q.value(0).toString(), symbol))
            continue;
        const Booked b{q.value(1).toInt(), q.value(2).toInt(), q.value(3).toLongLong(), q.value(4).toLongLong()};
        // TradeNum "-1" reads as -1, the enum's own value, so this picks out this action's groups.
        // Their largest rowid over all sheets marks where its booking ended.
        if (b.code == int(kind) && b.dated == key)
            thisLast = std::max(thisLast, b.last);
        else
            actions.push_back(b);
    }
    if (thisLast < 0)
        return true; // nothing of it to delete
    std::sort(actions.begin(), actions.end(),
              [](const Booked &a, const Booked &b) { return std::tie(a.dated, a.first) < std::tie(b.dated, b.first); });
    for (const Booked &b : actions) {
        // A same-day action whose first row comes before this one's last was booked earlier or
        // alongside it, so it is not counted as later; every action of a later date is.
        if (b.dated == key && b.first < thisLast)
            continue;
        const QString name = ActionName(CorporateActionKind(b.code)) + QStringLiteral(" of ")
                             + shortDate(QDate::fromString(QString::number(b.dated), QStringLiteral("yyyyMMdd")));
        // An action booked on several sheets forms several groups, but its name is listed once.
        if (!later->contains(name))
            later->append(name);
    }
    return true;
}

bool CorporateActions::Delete(const QString &symbol, CorporateActionKind kind, const QDate &exDate,
                              QStringList *sheets, QString *error, QStringList *later)
{
    sheets->clear();
    QStringList after;
    // later is filled even when the deletion is then refused.
    if (!LaterActions(symbol, kind, exDate, &after, error))
        return false;
    if (later)
        *later = after;
    if (!after.isEmpty())
        return fail(error, QStringLiteral("The %1 of %2 on %3 cannot be deleted while an action applied after it "
                                          "stands: delete %4 first.")
                               .arg(ActionName(kind), shortDate(exDate), symbol, after.join(QStringLiteral(", "))));
    QStringList affected;
    // Only rows with TradeNo 0 are taken, the same rows the DELETE below removes.
    if (!actionSheets(symbol, kind, exDate, true, &affected, error))
        return false;
    Transaction tx(m_ctx.db);
    if (!tx.ok())
        return fail(error, tx.error());
    QSqlQuery q(m_ctx.db.sql());
    for (const QString &sheet : affected) {
        q.prepare(QStringLiteral("DELETE FROM TempTrack WHERE Sheet = ? AND TradeNo = 0 AND TradeNum = ? "
                                 "AND DatedSort = ?"));
        q.addBindValue(sheet);
        q.addBindValue(ActionCode(kind));
        q.addBindValue(sortDate(exDate));
        if (!q.exec())
            return fail(error, q.lastError().text());
    }
    // The positions are what the remaining history makes of them.
    for (const QString &sheet : affected) {
        // Deletion has finished for every sheet before the first sheet is rebuilt.
        if (!ResetSheetPositions(m_ctx.db, sheet, error) || !m_rebuild.RecalcAvgQty(sheet, QString(), error))
            return false;
    }
    if (!tx.commit())
        return fail(error, tx.error());
    *sheets = affected;
    return true;
}

void CorporateActions::revalue(const QStringList &sheets, const QString &shown)
{
    // Without a revaluation this does nothing.
    if (!m_revaluation)
        return;
    for (const QString &sheet : sheets) {
        if (sheet == shown)
            continue;
        QString error;
        // A sheet that fails to revalue is logged, and the remaining sheets are still revalued.
        if (!m_revaluation->RefreshFlexGridscommon(sheet, &error))
            m_ctx.log.LogError(error, QStringLiteral("CORPORATEACTION"));
    }
}

} // namespace kav
