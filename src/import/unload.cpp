/*
 * Unloads trades of a day from TempTrack in passes, one for file trades and one for hand-typed
 * ones. Every row of every pass is first checked as reversible; only then is each pass reversed
 * and deleted inside its own transaction. Unload wraps the passes with the load guard, the sheet
 * index and the after-load refresh. The refresh runs whether or not the passes finished, since
 * rows already reversed have changed sheets. Each failure is logged under its pass's tag and shown
 * to the user.
 */
#include "import/unload.h"

#include "core/context.h"
#include "core/datetimeformat.h"
#include "import/tradeimport.h"

#include <QSqlError>
#include <QSqlQuery>

namespace kav {

namespace {

const QString kTradedTag = QStringLiteral("MDIUNLOADTradedALL");
const QString kManualTag = QStringLiteral("MDIUNLOADMANUALALL");

int sortDateOf(const QString &dateText)
{
    return sortDate(parseShortDate(dateText));
}

} // namespace

TradeUnload::TradeUnload(TradeImport &import) : m_import(import), m_reversal(import.ctx(), import.booking()) {}

bool TradeUnload::select(const QString &where, const QVariantList &binds, std::vector<TrackRow> *rows,
                         const QString &tag)
{
    QSqlQuery q(m_import.ctx().db.sql());
    q.setForwardOnly(true);
    // ORDER BY rowid fixes the order rows are reversed in, which is what gives meaning to "this
    // trade and the ones after it" when a row stops the pass.
    q.prepare(QStringLiteral("SELECT %1 FROM TempTrack WHERE %2 ORDER BY rowid").arg(TrackReversal::selectColumns(), where));
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!q.exec()) {
        m_import.ctx().log.LogError(q.lastError().text(), tag);
        return false;
    }
    while (q.next())
        rows->push_back(TrackReversal::readRow(q));
    return true;
}

// File trades match the day either by its text in Dated or by its sort key in DatedSort; the
// manual pass matches by sort key only.
std::vector<TrackRow> TradeUnload::tradedRows(const QString &dateText, bool *ok)
{
    std::vector<TrackRow> rows;
    *ok = select(QStringLiteral("TradeNo <> 0 AND (Dated = ? OR DatedSort = ?)"), {dateText, sortDateOf(dateText)},
                 &rows, kTradedTag);
    return rows;
}

namespace {

QString manualDays(int laterDatesFlag)
{
    // Only flag 1 makes the day's sort key a lower bound, taking that day and every later one; 0
    // or any other value takes the day alone.
    return laterDatesFlag == 1 ? QStringLiteral("DatedSort >= ?") : QStringLiteral("DatedSort = ?");
}

} // namespace

std::vector<TrackRow> TradeUnload::manualRows(const QString &dateText, int laterDatesFlag, bool *ok)
{
    std::vector<TrackRow> rows;
    *ok = select(QStringLiteral("TradeNo = 0 AND TradeNum NOT IN ('0', '-1', '-2', '-3') AND ")
                     + manualDays(laterDatesFlag),
                 {sortDateOf(dateText)}, &rows, kManualTag);
    return rows;
}

// A manual trade typed without charges is stored as a carry-forward or position-file booking is
// (TradeNum "0"), so the manual unload cannot tell it from them and leaves them all: the user is
// told how many such rows stay on the days unloaded.
void TradeUnload::tellRowsLeftWithoutCharges(const QString &dateText, int laterDatesFlag)
{
    AppContext &ctx = m_import.ctx();
    QSqlQuery q(ctx.db.sql());
    q.prepare(QStringLiteral("SELECT count(*) FROM TempTrack WHERE TradeNo = 0 AND TradeNum = '0' AND ")
              + manualDays(laterDatesFlag));
    q.addBindValue(sortDateOf(dateText));
    if (!q.exec() || !q.next()) {
        ctx.log.LogError(q.lastError().text(), kManualTag);
        return;
    }
    const qint64 left = q.value(0).toLongLong();
    if (left == 0)
        return;
    const QString days = laterDatesFlag == 1 ? dateText + QStringLiteral(" and later") : dateText;
    const QString text =
        QStringLiteral("%1 trade(s) of %2 booked without charges stay loaded: carry-forward and position-file "
                       "bookings, and manual trades typed with \"Cal. Expense\" off, which are stored like them "
                       "(TradeNum 0) and cannot be told apart.\rDelete such a manual trade in \"Trade Track\".")
            .arg(left)
            .arg(days);
    ctx.log.LogEvent(ctx.strClientID, text);
    ctx.ui.messageBox(text, MsgButtons::Ok, MsgIcon::Information, QStringLiteral("Unload"));
}

TradeUnload::Pass TradeUnload::tradedPass(const QString &dateText, bool *ok)
{
    return {tradedRows(dateText, ok), QStringLiteral("Unload Traded : "), QStringLiteral("Traded trade Doesnot exists : "),
            kTradedTag};
}

TradeUnload::Pass TradeUnload::manualPass(const QString &dateText, int laterDatesFlag, bool *ok)
{
    return {manualRows(dateText, laterDatesFlag, ok), QStringLiteral("Unload Manual : "),
            QStringLiteral("Manual trade Doesnot exists : "), kManualTag};
}

void TradeUnload::stop(const TrackRow &row, const QString &why, const QString &tag)
{
    AppContext &ctx = m_import.ctx();
    const QString text = QStringLiteral("Unload stopped at %1: %2.\rThis trade and the ones after it are still loaded.")
                             .arg(TrackReversal::describe(row), why);
    ctx.log.LogError(text, tag);
    ctx.ui.messageBox(text, MsgButtons::Ok, MsgIcon::Exclamation, QStringLiteral("Unload"));
}

// Every row of every pass must be reversible before the first one is touched.
bool TradeUnload::check(const Pass &pass)
{
    // The first row with a non-empty reason ends the check, so run reverses nothing of any pass.
    for (const TrackRow &row : pass.rows) {
        const QString why = TrackReversal::unreversibleReason(row);
        if (!why.isEmpty()) {
            stop(row, why, pass.tag);
            return false;
        }
    }
    return true;
}

bool TradeUnload::reverse(const Pass &pass, const QString &dateText)
{
    AppContext &ctx = m_import.ctx();
    const int n = int(pass.rows.size());
    // An empty pass only reports on the status bar and counts as done, so the next pass still
    // runs.
    if (n == 0) {
        ctx.ui.setStatus(2, pass.none + dateText);
        return true;
    }
    // The date stamp is taken once, so every row of the pass gets the same one.
    const QString timed = shortDate(ctx.clock.today());
    SheetArray &sheets = m_import.sheetArray();
    // One write for the whole pass; each row is its own savepoint inside it.
    Transaction tx(ctx.db);
    auto notKept = [&](const QString &why) {
        const QString text = QStringLiteral("The unload stopped: %1.\rThe trades of this step are still loaded.").arg(why);
        ctx.log.LogError(text, pass.tag);
        ctx.ui.messageBox(text, MsgButtons::Ok, MsgIcon::Exclamation, QStringLiteral("Unload"));
        return false;
    };
    if (!tx.ok())
        return notKept(tx.error());
    bool done = true;
    for (int i = 1; i <= n; ++i) {
        const TrackRow &row = pass.rows[size_t(i - 1)];
        // Progress is shown every 100th row and at the last one: with 250 rows, 100 / 250, 200 /
        // 250 and 250 / 250; processEvents lets the window repaint between them.
        if (i % 100 == 0 || i == n) {
            ctx.ui.setStatus(2, pass.progress + QString::number(i) + QStringLiteral(" / ") + QString::number(n));
            ctx.ui.processEvents();
        }
        QString why;
        if (!m_reversal.reverseAndDelete(row, true, timed, &why)) {
            // Undone whole by SQLite: none of the rows before it stays unloaded either.
            if (ctx.db.transactionLost())
                return notKept(why);
            // Otherwise only this row is undone: the rows before it stay reversed and are
            // committed below, and done turns false so run stops before the next pass.
            stop(row, why, pass.tag);
            done = false;
            break;
        }
        // Marking the row's sheet makes the after-unload refresh revalue it; a sheet name the
        // index lacks is skipped.
        const int at = sheets.indexOfSheet(row.Sheet.trimmed());
        if (at >= 0)
            sheets[at].TradesAdded = true;
    }
    if (!tx.commit())
        return notKept(tx.error());
    return done;
}

bool TradeUnload::run(std::vector<Pass> &passes, const QString &dateText)
{
    // With Both chosen, a bad manual row stops the traded pass too, since all checks come before
    // any reversal.
    for (const Pass &p : passes)
        if (!check(p))
            return false;
    for (const Pass &p : passes)
        if (!reverse(p, dateText))
            return false;
    return true;
}

bool TradeUnload::UnloadTradedTrades(const QString &dateText)
{
    bool ok = false;
    std::vector<Pass> passes{tradedPass(dateText, &ok)};
    return ok && run(passes, dateText);
}

bool TradeUnload::UnloadManualTrades(const QString &dateText, int laterDatesFlag)
{
    bool ok = false;
    std::vector<Pass> passes{manualPass(dateText, laterDatesFlag, &ok)};
    return ok && run(passes, dateText);
}

UnloadOutcome TradeUnload::Unload(UnloadChoice choice, const QDate &date, bool laterDates)
{
    // The guard is held to the end of the method, covering the refresh as well; a load or unload
    // already holding it makes this return Busy.
    BusyGuard guard(m_import.loadBusy());
    if (!guard.acquired())
        return UnloadOutcome::Busy;
    const QString dateText = shortDate(date);
    // Without the index the sheets it reverses into would not be revalued: nothing is unloaded.
    if (!m_import.FillSheetArrayBeforeCommand(QStringLiteral("Unload"), QStringLiteral("nothing unloaded")))
        return UnloadOutcome::Stopped;

    bool ok = true;
    std::vector<Pass> passes;
    // Both takes the traded pass first, then the manual one; a failed select leaves ok false, so
    // no pass runs, yet the refresh below still does.
    if (choice != UnloadChoice::Manual) {
        bool selected = false;
        passes.push_back(tradedPass(dateText, &selected));
        ok = ok && selected;
    }
    if (choice != UnloadChoice::Trades) {
        bool selected = false;
        passes.push_back(manualPass(dateText, laterDates ? 1 : 0, &selected));
        ok = ok && selected;
    }
    const bool done = ok && run(passes, dateText);

    // The sheets reversed so far are revalued whatever stopped the unload.
    m_import.setUnloadRunning(true);
    m_import.RefreshAfterTradeLoad();
    m_import.setUnloadRunning(false);
    m_import.ShowLastTrade();
    // The notice about rows of TradeNum 0 only follows a completed unload that included the manual
    // pass.
    if (done && choice != UnloadChoice::Trades)
        tellRowsLeftWithoutCharges(dateText, laterDates ? 1 : 0);
    return done ? UnloadOutcome::Done : UnloadOutcome::Stopped;
}

} // namespace kav
