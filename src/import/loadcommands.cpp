/*
 * Runs the menu's load commands against the trade import, the path list and the view. Each public
 * load command first takes the import's load guard and holds the UI's told words until it returns.
 * The path-list commands go through loadRows, which builds the sheet index, walks the rows of one
 * key day by day, hands each found file to TradeLoadSheetTextALL, refreshes, and sets incremental
 * reading back on. The online-load timer is set from the settings table, and each tick calls the
 * F8 command.
 */
#include "import/loadcommands.h"

#include "core/context.h"
#include "core/databaseheld.h"
#include "core/datetimeformat.h"
#include "core/failure.h"
#include "import/fileloadcme.h"
#include "import/tradefilepathlist.h"
#include "import/tradeimport.h"
#include "store/textschema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <climits>
#include <exception>

namespace kav {

namespace {

bool isCashMarket(const TradeFilePathRow &row)
{
    // Cash-market rows are recognised by segment "CM" alone, whatever their exchange.
    return row.Segment == QLatin1String("CM");
}

} // namespace

LoadCommands::LoadCommands(TradeImport &import, TradeFilePathList &list, LoadCommandsView &view)
    : m_ctx(import.ctx()), m_import(import), m_list(list), m_view(view)
{
}

void LoadCommands::confirmLoaded()
{
    // The box appears only when the user asked for it and the online-load timer is off, so timed
    // loads never stop on a box.
    if (!m_view.onlineLoadTimerOn() && m_ctx.settings.intConfirmAfterLoad == 1)
        m_ctx.ui.message(QStringLiteral("Loading file complete"));
}

bool LoadCommands::startLoad()
{
    // The pointer stays on while the sheet index is built; on failure it is turned back off here,
    // so callers only restore it after a successful start.
    m_view.setBusyPointer(true);
    if (m_import.FillSheetArrayBeforeCommand())
        return true;
    m_view.setBusyPointer(false);
    return false;
}

void LoadCommands::loadRows(const QString &button, const QDate &from, const QDate &to, const DayShown &onDay)
{
    // A refused start still turns incremental reading back on, like the normal end of this method,
    // so a whole read set for this load does not carry over.
    if (!startLoad()) {
        // As after any path-list load: the next one reads incrementally again.
        m_ctx.settings.intTrdLoadFast = 1;
        m_view.mnuLoadMethodUpdate();
        return;
    }
    // Derivatives folders first, cash market second; within a pass, in list order.
    bool anyFolder = false;
    // Pass 1 takes derivatives rows and pass 2 cash-market rows, so every derivatives file of
    // every day is read before any cash-market file.
    for (int pass = 1; pass <= 2; ++pass) {
        for (const TradeFilePathRow &row : m_list.rows()) {
            // Once another program holds the database no further file is loaded.
            if (!row.loadable() || row.Button != button || m_import.databaseHeld())
                continue;
            // This is set before the segment test, so a row of the key counts as a folder in
            // either pass, and the current exchange switches even for a row this pass skips.
            anyFolder = true;
            m_import.setCurrentExchange(row.Exchange);
            if (isCashMarket(row) != (pass == 2))
                continue;
            // A do-while loop, so `from` is loaded even when `to` is earlier; the loop also stops
            // after a day during which another program took the database.
            QDate d = from;
            do {
                QString extension = QStringLiteral(".TXT");
                if (pass == 1) {
                    // Only derivatives rows of these two exchanges look for .CSV files; every
                    // other row looks for .TXT.
                    if (row.Exchange == QLatin1String("CME") || row.Exchange == QLatin1String("CBOT"))
                        extension = QStringLiteral(".CSV");
                    // The day is reported only in pass 1, once per derivatives row and day, so a
                    // key with only cash-market rows never calls `onDay`.
                    if (onDay)
                        onDay(d);
                }
                const QString where = u' ' + row.Exchange + u' ' + row.Segment;
                // An empty path means the day's file was not found; the status then shows the
                // folder and the expected name, and the loop moves on.
                const QString path = m_list.tradeFileOf(row, d, extension);
                if (!path.isEmpty()) {
                    m_ctx.ui.setStatus(1, TradeFilePathList::fileNameOf(row, d, extension) + where);
                    m_import.TradeLoadSheetTextALL(path, row.Exchange, sortDate(d));
                } else {
                    m_ctx.ui.setStatus(1, QStringLiteral("File Not Found : ") + m_list.folderOf(row) + u'/'
                                              + TradeFilePathList::fileNameOf(row, d, extension) + where);
                }
                m_ctx.ui.processEvents();
                d = d.addDays(1);
            } while (d <= to && !m_import.databaseHeld());
        }
    }
    m_view.setBusyPointer(false);
    if (m_import.refreshAfterCommand())
        confirmLoaded();
    // Without a folder of its key the command reads nothing: a quiet word, as the timed load
    // comes this way on every tick.
    if (!anyFolder && !m_import.databaseHeld())
        m_ctx.ui.setStatus(1, QStringLiteral("Nothing loaded: no trade folder of %1 in the path list").arg(button));
    // Every path-list load ends with incremental reading on, which undoes the whole reads set by
    // LoadRange, by an earlier typed day, or by mnuLoadTradeFile.
    m_ctx.settings.intTrdLoadFast = 1;
    m_view.mnuLoadMethodUpdate();
}

bool LoadCommands::LoadFileOfDate(const QString &button, const QDate &from, const QDate &to, const DayShown &onDay)
{
    // The guard fails while another command holds the import's load flag; the command then returns
    // false without touching the view.
    BusyGuard guard(m_import.loadBusy());
    if (!guard.acquired())
        return false;
    const UserInterface::HeldTold told(m_ctx.ui); // the load's words after its refresh
    loadRows(button, from, to, onDay);
    return true;
}

bool LoadCommands::keyCommand(const QString &entry, const QString &button, int server, const QString &tag)
{
    BusyGuard guard(m_import.loadBusy());
    if (!guard.acquired())
        return false;
    const UserInterface::HeldTold told(m_ctx.ui); // the load's words after its refresh
    Settings &set = m_ctx.settings;
    try {
        EntryOff off(m_view, entry);
        // With the trade-server switch at "1", the path list is not read at all; the server number
        // picks which server load runs.
        if (set.varLoadThruSQL.trimmed() == QLatin1String("1")) {
            if (SQLTradeLoad_Click) {
                SQLTradeLoad_Click(server);
            } else {
                const QString why = QStringLiteral("The trade-server load is not available in this program");
                m_ctx.ui.setStatus(1, why);
                m_ctx.log.LogError(why, tag);
            }
            return true;
        }
        const QDate today = m_ctx.clock.today();
        QDate loadDate = today;
        // Day-wise loading takes the typed date only when it is valid and earlier than today. A
        // day three days back is read whole; blank, unreadable or future text loads today's files
        // incrementally.
        if (set.intDayWiseLoad == 1) {
            const QDate typed = parseShortDate(m_view.txtToday());
            if (typed.isValid() && typed < today) {
                loadDate = typed;
                set.intTrdLoadFast = 0; // an old day's file is read whole
            }
        }
        loadRows(button, loadDate, loadDate, {});
    } catch (const std::exception &e) {
        // An exception during the F8 load also calls DeleteSchemaIniAllPaths on every path-list
        // folder before logging.
        if (button == QLatin1String("F8"))
            DeleteSchemaIniAllPaths(m_list.folders());
        m_ctx.log.LogError(QString::fromLocal8Bit(e.what()), tag);
        // The throw skipped loadRows' closing steps, so they are repeated here: incremental
        // reading on, pointer off, menu entry updated.
        set.intTrdLoadFast = 1;
        m_view.setBusyPointer(false);
        m_view.mnuLoadMethodUpdate();
    }
    return true;
}

bool LoadCommands::Load_Click()
{
    return keyCommand(QStringLiteral("Load"), QStringLiteral("F8"), 1, QStringLiteral("MDILOADCLK"));
}

bool LoadCommands::mnuLoadPartners_Click()
{
    return keyCommand(QStringLiteral("mnuLoadPartners"), QStringLiteral("Ctr+F8"), 2,
                      QStringLiteral("MDILOADCLK_Partner"));
}

bool LoadCommands::mnuLoadPartnersEQ_Click()
{
    return keyCommand(QStringLiteral("mnuLoadPartnersEQ"), QStringLiteral("Shf+F8"), 3,
                      QStringLiteral("MDILOADCLK_Partner"));
}

bool LoadCommands::mnuLoadTradeFile_Click()
{
    BusyGuard guard(m_import.loadBusy());
    if (!guard.acquired())
        return false;
    const UserInterface::HeldTold told(m_ctx.ui); // the load's words after its refresh
    Settings &set = m_ctx.settings;
    try {
        EntryOff off(m_view, QStringLiteral("mnuLoadTradeFile"));
        const QString file = m_view.chooseFile(QStringLiteral("Text Files (*.txt)"));
        // A cancelled dialog, or a path that is not a regular file, ends the command quietly with
        // true.
        if (file.isEmpty() || !QFileInfo(file).isFile())
            return true;
        set.intTrdLoadFast = 0; // read whole; stays so until the next path-list load ends
        if (!startLoad())
            return true;
        m_import.TradeLoadSheetTextALL(file, QString(), 0);
        m_view.setBusyPointer(false);
        if (m_import.refreshAfterCommand())
            confirmLoaded();
    } catch (const std::exception &e) {
        m_ctx.log.LogError(QString::fromLocal8Bit(e.what()), QStringLiteral("mnuLoadTradeFile"));
        set.intTrdLoadFast = 1;
        m_view.setBusyPointer(false);
        m_view.mnuLoadMethodUpdate();
    }
    return true;
}

bool LoadCommands::mnuLoadCSVForeignExchange_Click()
{
    BusyGuard guard(m_import.loadBusy());
    if (!guard.acquired())
        return false;
    const UserInterface::HeldTold told(m_ctx.ui); // the load's words after its refresh
    const QString file = m_view.chooseFile(QStringLiteral("CSV Files (*.csv)"));
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return true;
    // Unlike startLoad, no busy pointer is shown; a failed index build still returns true.
    if (!m_import.FillSheetArrayBeforeCommand())
        return true;
    m_import.readWrittenLines(file, TradeFileLayout::TradeFileCME,
                              [&] { m_import.poLoadCME().TradeLoadSheetTextALLCME(file); });
    m_import.RefreshAfterTradeLoad();
    if (m_ctx.settings.intConfirmAfterLoad == 1)
        m_ctx.ui.message(QStringLiteral("Loading file complete"));
    return true;
}

void LoadCommands::mnuLoadMethodOld_Click(bool wasChecked)
{
    // Clicking a checked entry turns incremental reading off (0); clicking an unchecked one turns
    // it on (1).
    m_ctx.settings.intTrdLoadFast = wasChecked ? 0 : 1;
    m_view.mnuLoadMethodUpdate();
}

QStringList LoadCommands::tradeFilesOf(const QString &folder)
{
    QDir dir(folder);
    dir.setNameFilters({QStringLiteral("*.txt")});
    // Without QDir::CaseSensitive the pattern takes ".TXT", ".Txt" ... as well.
    dir.setFilter(QDir::Files | QDir::Hidden);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    return dir.entryList();
}

bool LoadCommands::LoadFolder(const QString &folder, const FileShown &onFile)
{
    BusyGuard guard(m_import.loadBusy());
    if (!guard.acquired())
        return false;
    const UserInterface::HeldTold told(m_ctx.ui); // the load's words after its refresh
    QElapsedTimer took;
    took.start();
    if (!startLoad()) {
        // Number 0 with no name tells the caller the folder load is over; it is sent on a refused
        // start too.
        if (onFile)
            onFile(0, QString());
        m_view.mnuLoadMethodUpdate();
        return true;
    }
    const QStringList files = tradeFilesOf(folder);
    QDir dir(folder);
    int number = 0;
    for (const QString &name : files) {
        ++number;
        if (onFile)
            onFile(number, name);
        m_import.TradeLoadSheetTextALL(dir.filePath(name), QString(), 0);
        m_ctx.ui.processEvents();
        // This is checked after each file: once another program holds the database, the rest of
        // the folder is left unread.
        if (m_import.databaseHeld())
            break;
    }
    m_view.setBusyPointer(false);
    if (onFile)
        onFile(0, QString());
    // A load cut short by the hold refreshes without the timing box and without
    // RefreshAfterTradeLoad.
    if (m_import.databaseHeld()) {
        m_import.refreshAfterCommand();
        m_view.mnuLoadMethodUpdate();
        return true;
    }
    // Whole seconds are split into hours, minutes and seconds: 3725 s shows "1 H : 2 M : 5 S".
    const qint64 secs = took.elapsed() / 1000;
    m_ctx.ui.message(QStringLiteral("Uploading Complete : ") + folder + QStringLiteral("\rTime Taken : ")
                     + QString::number(secs / 3600) + QStringLiteral(" H : ") + QString::number(secs / 60 % 60)
                     + QStringLiteral(" M : ") + QString::number(secs % 60) + QStringLiteral(" S"));
    m_import.RefreshAfterTradeLoad();
    m_view.mnuLoadMethodUpdate();
    return true;
}

bool LoadCommands::LoadRange(const QDate &from, const QDate &to, const DayShown &onDay)
{
    BusyGuard guard(m_import.loadBusy());
    if (!guard.acquired())
        return false;
    const UserInterface::HeldTold told(m_ctx.ui); // the load's words after its refresh
    m_ctx.settings.intTrdLoadFast = 0; // every file read whole
    loadRows(QStringLiteral("F8"), from, to, onDay);
    return true;
}

bool CheckOnlineLoad(AppContext &ctx, QTimer &tmrOnlineLoad, QString *error)
{
    QSqlQuery q(ctx.db.sql());
    // Only the first settings row is read; a failed query stops the timer and returns through fail
    // with the database's error text.
    if (!q.exec(QStringLiteral("SELECT LOADONLINETRADE, LOADONLINETRADEDELAY FROM SETTINGS LIMIT 1"))) {
        tmrOnlineLoad.stop();
        return fail(error, q.lastError().text());
    }
    // No row, or any value other than exactly "YES", stops the timer and still returns true.
    if (!q.next() || q.value(0).toString() != QLatin1String("YES")) {
        tmrOnlineLoad.stop();
        return true;
    }
    const qint64 seconds = q.value(1).toLongLong();
    // No delay would reload without pause; the old timer stood still at 0 as well.
    if (seconds < 1) {
        tmrOnlineLoad.stop();
        return true;
    }
    // The delay is capped at INT_MAX / 1000 seconds so the millisecond interval fits an int: 30
    // gives 30000 ms, and a huge delay stays at 2147483000 ms.
    tmrOnlineLoad.setInterval(int(std::min<qint64>(seconds, INT_MAX / 1000) * 1000));
    tmrOnlineLoad.start();
    return true;
}

void tmrOnlineLoad_Timer(LoadCommands &commands, bool timerEnabled, bool sheetWindowActive)
{
    // Ticks do nothing while the timer is flagged off or another child window is active.
    if (!timerEnabled || !sheetWindowActive)
        return;
    AppContext &ctx = commands.import().ctx();
    // A load inside another write would be undone with it: the next tick loads instead.
    if (ctx.longWriteOpen())
        return;
    // While another program holds the database the ticks pass, with one word for as long as it
    // lasts: each would only wait for it.
    const QString who = QStringLiteral("Online load");
    if (databaseHeldByAnother(ctx)) {
        ctx.waitFor(who, heldDatabaseNote());
        return;
    }
    // The same name as waitFor, so the note is cleared on the first tick after the hold ends.
    ctx.endWait(who);
    try {
        // A tick during any load is skipped: the guard refuses it.
        commands.Load_Click();
    } catch (const std::exception &e) {
        ctx.log.LogError(QString::fromLocal8Bit(e.what()), QStringLiteral("TMRONLINELOAD"));
    }
}

} // namespace kav
