/*
 * Lists the working sheets, reads filtered trade history from TempTrack, totals its buys and
 * sells, and deletes ticked trades by reversing them. View builds its WHERE clauses and their
 * bound values side by side, then reads rows through TrackReversal::readRow, so the grid and the
 * reversal share one column layout. DeleteTrades holds the import's busy flag and fills its sheet
 * array first. It checks and reverses every ticked row inside one transaction, marks the sheets
 * touched, and has the import refresh the window once the transaction ends.
 */
#include "analysis/tradetrack.h"

#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/rounding.h"
#include "core/shownitems.h"
#include "core/sqlitestatement.h"
#include "import/tradeimport.h"

#include <QSqlError>
#include <QSqlQuery>

namespace kav {

TradeTrack::TradeTrack(TradeImport &import) : m_import(import), m_reversal(import.ctx(), import.booking()) {}

QStringList TradeTrack::sheetNames()
{
    QStringList out;
    QSqlQuery q(m_import.ctx().db.sql());
    q.setForwardOnly(true);
    // rowid breaks ties so sheets with equal ExpSort and Symbol keep their table order; on a
    // failed query the error is logged and an empty list is returned.
    if (!q.exec(QStringLiteral("SELECT Sheet FROM TempSheetList ORDER BY ExpSort, Symbol, rowid"))) {
        m_import.ctx().log.LogError(q.lastError().text(), QStringLiteral("TRACKLOAD"));
        return out;
    }
    while (q.next())
        out << q.value(0).toString();
    return out;
}

bool TradeTrack::View(const TrackFilter &f, std::vector<TrackRow> *rows, QString *error)
{
    // Each placeholder is appended together with its value, so the i-th "?" in the joined clause
    // is bound from binds[i].
    QStringList where;
    QVariantList binds;
    if (!f.sheet.isEmpty()) {
        where << QStringLiteral("Sheet = ?");
        binds << f.sheet;
    }
    // Only the sheet filter applies when nothing is selected; the instrument, strike, date and
    // kind filters need f.selected.
    if (f.selected) {
        if (f.instrument == QLatin1String("OPT")) {
            where << QStringLiteral("F_O IN ('CE', 'PE')");
        } else if (f.instrument != QLatin1String("ALL")) {
            where << QStringLiteral("F_O = ?");
            binds << f.instrument;
        }
        if (f.strike) {
            where << QStringLiteral("Strike = ?");
            binds << *f.strike;
        }
        if (f.dated) {
            where << QStringLiteral("Dated = ?");
            binds << shortDate(*f.dated);
        }
        const QString &k = f.tradeKind;
        // "TRADE" keeps exchange trades (TradeNo not 0); every other kind but "ALL" keeps TradeNo
        // 0 rows and may narrow them further by their TradeNum code.
        if (k == QLatin1String("TRADE")) {
            where << QStringLiteral("TradeNo <> 0");
        } else if (k != QLatin1String("ALL")) {
            where << QStringLiteral("TradeNo = 0");
            if (k == QLatin1String("DIVIDEND"))
                where << QStringLiteral("TradeNum = '-3'");
            else if (k == QLatin1String("SPLIT"))
                where << QStringLiteral("TradeNum = '-2'");
            else if (k == QLatin1String("BONUS"))
                where << QStringLiteral("TradeNum = '-1'");
            else if (k == QLatin1String("CARRY"))
                where << QStringLiteral("TradeNum = '0'");
            else if (k == QLatin1String("HAND"))
                where << QStringLiteral("TradeNum NOT IN ('0', '-1', '-2', '-3')");
            // "MANUAL": every row without an exchange trade number.
        }
    }
    QString sql = QStringLiteral("SELECT %1 FROM TempTrack").arg(TrackReversal::selectColumns());
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // Newest first: by date, then by time within a day.
    sql += QStringLiteral(" ORDER BY DatedSort DESC, Timed DESC");

    // Read straight from SQLite: a history of tens of thousands of trades is read again after
    // every delete, and Qt SQL's value for every cell costs more than the query.
    rows->clear();
    SqliteStatement q;
    if (!q.prepare(m_import.ctx().db.handle(), sql.toUtf8().constData(), error))
        return false;
    // Doubles such as the strike are bound as numbers and everything else as text, so a date is
    // compared as its shortDate string.
    for (int i = 0; i < binds.size(); ++i) {
        if (binds[i].typeId() == QMetaType::Double)
            q.bind(i + 1, binds[i].toDouble());
        else
            q.bind(i + 1, binds[i].toString());
    }
    while (q.next())
        rows->push_back(TrackReversal::readRow(q));
    // A step that fails partway drops the rows already read, so a caller never gets half a
    // history.
    if (!q.ok()) {
        rows->clear();
        if (error)
            *error = q.error();
        return false;
    }
    return true;
}

// Positive units count as buys and all others as sells with the sign turned; e.g. buys of 10 at 5
// and 30 at 7 give buyQty 40, buyValue 260, buyAvg 6.5.
TrackTotals TradeTrack::Totals(const std::vector<TrackRow> &rows)
{
    TrackTotals t;
    for (const TrackRow &r : rows) {
        if (r.Units > 0) {
            t.buyQty += r.Units;
            t.buyValue += r.Traded * r.Units;
        } else {
            t.sellQty += -r.Units;
            t.sellValue += r.Traded * -r.Units;
        }
    }
    // An empty side averages 0 instead of dividing by zero.
    t.buyAvg = t.buyQty != 0 ? roundHalfEven(t.buyValue / t.buyQty, 2) : 0;
    t.sellAvg = t.sellQty != 0 ? roundHalfEven(t.sellValue / t.sellQty, 2) : 0;
    return t;
}

QString TradeTrack::cleanStrike(const QString &text)
{
    QString s = text;
    // Every '+', '-' and space is removed wherever it stands, so "+ 1 500" becomes "1500".
    s.remove(u'+').remove(u'-').remove(u' ');
    return s.trimmed();
}

// The ticked row itself, as long as it still holds what the grid showed.
bool TradeTrack::stillThere(const TrackRow &row, TrackRow *current)
{
    QSqlQuery q(m_import.ctx().db.sql());
    q.setForwardOnly(true);
    // Matching on the shown columns as well as rowid treats a row changed or replaced since the
    // grid was read as gone.
    q.prepare(QStringLiteral("SELECT %1 FROM TempTrack WHERE rowid = ? AND F_O = ? AND TradeNo = ? AND TradeNum = ? "
                             "AND DatedSort = ? AND Sheet = ?")
                  .arg(TrackReversal::selectColumns()));
    q.addBindValue(row.rowid);
    q.addBindValue(row.F_O);
    q.addBindValue(row.TradeNo);
    q.addBindValue(row.TradeNum);
    q.addBindValue(row.DatedSort);
    q.addBindValue(row.Sheet);
    if (!q.exec()) {
        m_import.ctx().log.LogError(q.lastError().text(), QStringLiteral("TRACKDELETE"));
        return false;
    }
    // No match is not an error and is not logged; the caller tells the user.
    if (!q.next())
        return false;
    *current = TrackReversal::readRow(q);
    return true;
}

namespace {
// With more than this many ticked rows, the status line moves on every 25th row and on the last.
constexpr int kProgressStep = 25;
} // namespace

TrackDeleteOutcome TradeTrack::DeleteTrades(const std::vector<TrackRow> &ticked)
{
    BusyGuard guard(m_import.loadBusy());
    // Another load holds the flag: nothing is touched and the caller is told Busy.
    if (!guard.acquired())
        return TrackDeleteOutcome::Busy;
    AppContext &ctx = m_import.ctx();
    // Without the index the sheets it reverses into would not be revalued: nothing is deleted.
    if (!m_import.FillSheetArrayBeforeCommand(QStringLiteral("Delete"), QStringLiteral("nothing deleted")))
        return TrackDeleteOutcome::Failed;
    SheetArray &sheets = m_import.sheetArray();
    // One timestamp is taken for every reversal of this run.
    const QString timed = generalDate(ctx.clock.now());
    QStringList kept;
    QString failed;
    {
        Transaction tx(ctx.db);
        if (!tx.ok())
            failed = tx.error();
        const int n = int(ticked.size());
        for (int i = 1; i <= n; ++i) {
            // Once the transaction is lost or could not start, the remaining rows are skipped.
            if (!failed.isEmpty())
                break;
            const TrackRow &wanted = ticked[size_t(i - 1)];
            // Many trades take a while: the window says how far it is.
            if (n > kProgressStep && (i % kProgressStep == 0 || i == n)) {
                ctx.ui.setStatus(2, QStringLiteral("Delete Trades : %1 / %2").arg(i).arg(n));
                ctx.ui.processEvents();
            }
            TrackRow row;
            if (!stillThere(wanted, &row)) {
                ctx.ui.setStatus(2, QStringLiteral("Manual trade Doesnot exists : ") + numberText(wanted.TradeNo)
                                        + u' ' + wanted.TradeNum);
                continue;
            }
            // Bonus, split, dividend and carry-forward rows paid no charges.
            const std::optional<double> number = numberOf(row.TradeNum);
            // A TradeNum that is not a number, or is 0 or below, also reverses without charges.
            const bool calExpense = number && *number > 0;
            QString why;
            // A failed reversal that leaves the transaction alive keeps that trade, logs it, and
            // goes on with the rest.
            if (!m_reversal.reverseAndDelete(row, calExpense, timed, &why)) {
                // Undone whole by SQLite: the deletions before it are gone as well.
                if (ctx.db.transactionLost()) {
                    failed = why;
                    break;
                }
                const QString line = TrackReversal::describe(row) + QStringLiteral(": ") + why;
                ctx.log.LogError(line, QStringLiteral("TRACKDELETE"));
                kept << line;
                continue;
            }
            // Marking the sheet lets the refresh after the run revalue it.
            const int at = sheets.indexOfSheet(row.Sheet.trimmed());
            if (at >= 0)
                sheets[at].TradesAdded = true;
        }
        // The commit is tried only when every step before it worked.
        if (failed.isEmpty() && !tx.commit())
            failed = tx.error();
    }
    if (!failed.isEmpty()) {
        ctx.log.LogError(failed, QStringLiteral("TRACKDELETE"));
        ctx.ui.messageBox(QStringLiteral("No trade was deleted: the deletions could not be written.\r") + failed,
                          MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("Trade Track"));
        // The window is refreshed on the failure path as well as on success.
        m_import.RefreshAfterTradeLoad();
        return TrackDeleteOutcome::Failed;
    }
    m_import.RefreshAfterTradeLoad();
    // Trades whose reversal failed are listed once the deletions that worked are committed.
    if (!kept.isEmpty())
        ctx.ui.messageBox(QStringLiteral("These trades were not deleted, their reversal failed:\r") +
                              shownItems(kept).join(QStringLiteral("\r")),
                          MsgButtons::Ok, MsgIcon::Exclamation, QStringLiteral("Trade Track"));
    return TrackDeleteOutcome::Done;
}

} // namespace kav
