#pragma once

#include "store/maintenance.h"
#include "store/workingtables.h"

#include <functional>

namespace kav {

class Session;

// What the quit sequence needs of the windows and of the subsystems around the shell.
struct QuitHooks {
    // Stops the sheet window's refresh timer and the main window's timers, in that order.
    std::function<void()> StopTimers;
    // Restarts the timers StopTimers stopped, when the quit does not go through after all.
    std::function<void()> RestartTimers;
    // A SPAN run going on has its calculator ended before the save, ends quietly at its next turn
    // and writes nothing after it.
    std::function<void()> StopSpanRun;
    // The quit did not go through after all: the SPAN run it stopped says so.
    std::function<void()> ResumeSpanRun;
    // The saved loaded-file markers follow the saved sheets.
    MarkerStep ReplaceSavedMarkers;
    // The sheet window's "Backup Database" command: folder choice and backup.
    std::function<void()> BackupDatabase;
    std::function<void()> CloseSheetWindow;
    // Closes the main window, which ends the program.
    std::function<void()> CloseMainWindow;
};

enum class QuitOutcome {
    Declined,   // "Are U Sure?" was not answered Yes: nothing changed
    SaveFailed, // the save failed: the program goes on with its timers running again
    Ended,      // the program ends
};

// The one orderly way out: the question, the timers, "Save All Sheets ?", the optional backup,
// a silent compaction, the sheet window, the working marker copies, then the main window.
QuitOutcome QuitApplication(Session &session, const QuitHooks &hooks);

} // namespace kav
