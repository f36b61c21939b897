/*
 * Runs the quit sequence once the user confirms. It stops the timers and any SPAN run through the
 * hooks, optionally saves all sheets and backs up the database, compacts the database silently,
 * closes the sheet window, removes the working marker copies and finally closes the main window. A
 * failed save is the only step that turns back: it undoes the stops and leaves the program
 * running. An empty stop, restart, backup or close hook is skipped.
 */
#include "shell/quit.h"

#include "core/context.h"
#include "shell/mainload.h"
#include "shell/session.h"
#include "store/markerfiles.h"

#include <QFile>
#include <QFileInfo>

namespace kav {

QuitOutcome QuitApplication(Session &session, const QuitHooks &hooks)
{
    AppContext &ctx = session.ctx;
    UserInterface &ui = ctx.ui;
    if (ui.messageBox(QStringLiteral("Are U Sure?"), MsgButtons::YesNo, MsgIcon::Question,
                      QStringLiteral("Quit Varnex?"))
        != MsgAnswer::Yes)
        return QuitOutcome::Declined;

    // Set before anything is stopped, and cleared again only when the save fails.
    session.EXITAPPFLAG = true;
    if (hooks.StopTimers)
        hooks.StopTimers();
    if (hooks.StopSpanRun)
        hooks.StopSpanRun();

    bool saved = false;
    // The save question is asked only when the working tables were filled; otherwise saved stays
    // false.
    if (session.workingTablesFilled
        && ui.messageBox(QStringLiteral("Save All Sheets ?"), MsgButtons::YesNo, MsgIcon::Question,
                         QStringLiteral("Before Quit"))
            == MsgAnswer::Yes) {
        if (!SaveAllSheets(ctx, hooks.ReplaceSavedMarkers)) {
            // The save has told the user; quitting now would throw the unsaved work away.
            session.EXITAPPFLAG = false;
            if (hooks.RestartTimers)
                hooks.RestartTimers();
            if (hooks.ResumeSpanRun)
                hooks.ResumeSpanRun();
            return QuitOutcome::SaveFailed;
        }
        saved = true;
    }

    // Backup is offered only after a successful save, and only when the setting is exactly 1.
    if (saved && ctx.settings.intAskBackupBeforeClose == 1
        && ui.messageBox(QStringLiteral("Backup Database ?"), MsgButtons::YesNo, MsgIcon::Question,
                         QStringLiteral("Before Quit"))
            == MsgAnswer::Yes
        && hooks.BackupDatabase)
        hooks.BackupDatabase();

    // Every timer is stopped already, so there is nothing for the compaction to pause.
    CompactDatabaseAsk(ctx, false, TimerControl{});

    if (hooks.CloseSheetWindow)
        hooks.CloseSheetWindow();

    // A copy that is already gone is passed over; one that cannot be deleted is logged, and the
    // quit goes on.
    for (const QString &kind : markerKindsRemovedAtQuit()) {
        const QString copy = workingMarkerFile(ctx.paths, kind);
        if (QFileInfo::exists(copy) && !QFile::remove(copy))
            ctx.log.LogError(QStringLiteral("Cannot delete ") + copy, QStringLiteral("QuitApplication"));
    }

    // The last step, after every file has been dealt with; Ended is returned once the hook
    // returns.
    if (hooks.CloseMainWindow)
        hooks.CloseMainWindow();
    return QuitOutcome::Ended;
}

} // namespace kav
