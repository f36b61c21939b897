#pragma once

#include "store/workingtables.h"

#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

namespace kav {

class AppContext;

// Compaction replaces the database file under both connections, so whatever could reach the
// database on a tick is paused around it.
struct TimerControl {
    std::function<void()> pause;  // stop the timers that run, remembering which
    std::function<void()> resume; // restart the ones that pause stopped
};

// The timers of the main window and the sheet window that compaction pauses. A timer whose window
// does not exist stays null.
struct DatabaseTimers {
    QPointer<QTimer> TimerRefresh;
    QPointer<QTimer> timerDynamicDelta;
    QPointer<QTimer> Timer1;
    QPointer<QTimer> Timer2;
    QPointer<QTimer> tmrOnlineLoad;
    QPointer<QTimer> tmrOnlinePrice;
};

// Pauses only the timers that run and restarts those in the order the main window starts them:
// Timer1, Timer2, tmrOnlineLoad, tmrOnlinePrice, timerDynamicDelta, TimerRefresh.
TimerControl timerControl(const DatabaseTimers &timers);

// "Kaviron.mdb" -> "Kaviron_Compact.mdb" in the same folder.
QString compactCopyPath(const QString &databaseFile);

// Compacts the working database: a compacted snapshot goes to the copy beside it, both connections
// close, the copy replaces the file in one rename, both connections reopen and the timers restart.
// On any failure the original stays, both connections reopen, the timers restart and the user is
// told. Refused while a transaction is open.
bool CompactDatabase(AppContext &ctx, const TimerControl &timers);

// With `confirm` it asks first and reports the end; without, it is silent unless it fails.
bool CompactDatabaseAsk(AppContext &ctx, bool confirm, const TimerControl &timers);

// Compacts a database file that no connection has open (the log-in's choice).
bool CompactDatabaseFile(const QString &databaseFile, QString *error = nullptr);

// Backs the Masters folder up into "<folder>/yyyyMMdd HH_mm_ss/Masters", offering to save all
// sheets first and to keep `folder` as the backup folder. Open databases are copied as consistent
// snapshots. An empty folder (the choice was cancelled) does nothing. Returns false, after
// telling the user, when the backup could not be made.
bool BackupDatabase(AppContext &ctx, const QString &folder, const MarkerStep &replaceSavedMarkers);

} // namespace kav
