/*
 * Keeps the database files in shape: it compacts the open working database in place, compacts a
 * file that no connection has open, and backs the Masters folder up into a time-stamped folder.
 * Compaction writes a snapshot beside the file, closes both connections of the context, swaps the
 * snapshot in with one rename and reopens them. The timers from timerControl are paused around
 * this so nothing reaches the database meanwhile. Backup copies the folder tree file by file, but
 * lets each open connection write its own file as a snapshot and skips that file's journals. Both
 * compaction and backup refuse to start while a long write or a transaction is open.
 */
#include "store/maintenance.h"

#include "core/context.h"
#include "core/database.h"
#include "store/settings.h"
#include "core/failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace kav {

namespace {


// Must be called right after the failing call, because any later system call may change errno;
// this is why syncPath reads it before close.
QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool syncPath(const QString &path, bool directory, QString *error)
{
    // Directories are opened with O_DIRECTORY so fsync can flush the directory entry that a rename
    // changed; a plain file is opened read-only, which is enough for fsync.
    const int fd = ::open(QFile::encodeName(path).constData(), directory ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0)
        return fail(error, QStringLiteral("%1: %2").arg(path, errnoText()));
    const bool ok = ::fsync(fd) == 0;
    // Taken before close, which may overwrite errno.
    const QString why = ok ? QString() : errnoText();
    ::close(fd);
    if (!ok)
        return fail(error, QStringLiteral("%1: %2").arg(path, why));
    return true;
}

// A compacted snapshot of the database that `source` has open, written durably to `copy`; a copy
// left over from an interrupted run goes first.
bool compactInto(Database &source, const QString &copy, QString *error)
{
    // QFileInfo::exists follows links and returns false for a link whose target is gone, so
    // isSymLink catches a dangling link and it is removed too.
    if (QFileInfo::exists(copy) || QFileInfo(copy).isSymLink()) {
        QFile stale(copy);
        if (!stale.remove())
            return fail(error, QStringLiteral("%1: %2").arg(copy, stale.errorString()));
    }
    QString why;
    if (!source.vacuumInto(copy, &why))
        return fail(error, why);
    // The copy is flushed before it can be renamed over the original, so a crash after the rename
    // cannot leave a file whose contents never reached the disk.
    return syncPath(copy, false, error);
}

// One rename puts the copy in the file's place, so the file is at every moment either the old or
// the new database.
bool replaceFile(const QString &copy, const QString &file, QString *error)
{
    // On POSIX, rename replaces an existing target in one step; on failure both files stay as they
    // were and the file's path is reported with errno's text.
    if (std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(file).constData()) != 0)
        return fail(error, QStringLiteral("%1: %2").arg(file, errnoText()));
    QString ignored;
    syncPath(QFileInfo(file).absolutePath(), true, &ignored); // the rename is done; this only hurries it to disk
    return true;
}

// canonicalFilePath is empty for a path that does not exist, so a folder not yet made is compared
// by its absolute path instead, with any links in it left unresolved.
QString canonical(const QString &path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QFileInfo(path).absoluteFilePath() : c;
}

// Copies a folder tree; a file some connection has open is written as a snapshot by that
// connection, and the journals of open files are left out.
bool copyFolder(const QString &from, const QString &to, const QList<Database *> &open, QString *error)
{
    // mkpath creates missing parents and also succeeds when the folder already exists.
    if (!QDir().mkpath(to))
        return fail(error, QStringLiteral("Cannot create folder %1").arg(to));
    // Hidden and system entries are included so the copy misses nothing; . and .. are excluded,
    // since following them would recurse without end.
    const auto entries = QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden
                                                  | QDir::System);
    for (const QFileInfo &e : entries) {
        const QString target = QDir(to).filePath(e.fileName());
        if (e.isDir()) {
            if (!copyFolder(e.absoluteFilePath(), target, open, error))
                return false;
            continue;
        }
        Database *live = nullptr;
        bool journal = false;
        // Every open connection is checked with no early stop, so when two have the same file
        // open, the later one in `open` is the one that writes the snapshot.
        for (Database *db : open) {
            const QString dbFile = canonical(db->path());
            if (canonical(e.absoluteFilePath()) == dbFile)
                live = db;
            // A file named like an open database plus -journal, -wal or -shm belongs to that live
            // file, and the snapshot is written through the connection, so the journal is not
            // copied beside it.
            for (const char *suffix : {"-journal", "-wal", "-shm"})
                if (e.absoluteFilePath() == QFileInfo(db->path()).absoluteFilePath() + QLatin1String(suffix))
                    journal = true;
        }
        if (journal)
            continue;
        // QFile::copy will not overwrite an existing file, so a target left by an earlier run is
        // removed first; vacuumInto gets an empty path the same way.
        if (QFileInfo::exists(target) && !QFile::remove(target))
            return fail(error, QStringLiteral("Cannot replace %1").arg(target));
        if (live) {
            QString why;
            if (!live->vacuumInto(target, &why))
                return fail(error, QStringLiteral("%1: %2").arg(e.absoluteFilePath(), why));
        } else {
            QFile f(e.absoluteFilePath());
            if (!f.copy(target))
                return fail(error, QStringLiteral("%1: %2").arg(e.absoluteFilePath(), f.errorString()));
        }
    }
    return true;
}

} // namespace

// The pause and resume closures share one list through the shared pointer, so a copied
// TimerControl still resumes exactly what its own pause stopped. Example: if only Timer1 and
// TimerRefresh are running, pause stops both, and resume starts Timer1 and then TimerRefresh; a
// timer that was already stopped before the pause stays stopped.
TimerControl timerControl(const DatabaseTimers &timers)
{
    auto paused = std::make_shared<QList<QPointer<QTimer>>>();
    TimerControl control;
    control.pause = [timers, paused] {
        paused->clear();
        for (QTimer *t : {timers.TimerRefresh.data(), timers.timerDynamicDelta.data(), timers.Timer1.data(),
                          timers.Timer2.data(), timers.tmrOnlineLoad.data(), timers.tmrOnlinePrice.data()}) {
            // A QPointer yields null once its timer is destroyed, so the timer of a window that is
            // gone is skipped.
            if (t && t->isActive()) {
                t->stop();
                paused->append(t);
            }
        }
    };
    control.resume = [timers, paused] {
        for (QTimer *t : {timers.Timer1.data(), timers.Timer2.data(), timers.tmrOnlineLoad.data(),
                          timers.tmrOnlinePrice.data(), timers.timerDynamicDelta.data(), timers.TimerRefresh.data()})
            if (t && paused->contains(t))
                t->start();
        // Cleared so a second resume without a pause in between starts nothing.
        paused->clear();
    };
    return control;
}

QString compactCopyPath(const QString &databaseFile)
{
    // Drops the last four characters, the dot and extension, before adding the suffix:
    // "db/Kaviron.mdb" gives "db/Kaviron_Compact.mdb".
    return databaseFile.left(databaseFile.size() - 4) + QStringLiteral("_Compact.mdb");
}

// The steps run in a fixed order: snapshot, close both connections, rename, reopen, then resume
// the timers. Every path after the pause reaches the reopen and the resume, so a failure never
// leaves the timers stopped or leaves closed a connection that could reopen.
bool CompactDatabase(AppContext &ctx, const TimerControl &timers)
{
    // Logs the reason, shows it to the user and returns false, so each refusal below is a single
    // return statement.
    auto failed = [&](const QString &why) {
        ctx.log.LogError(why, QStringLiteral("CompactDatabase"));
        ctx.ui.messageBox(QStringLiteral("DB Compact Failed !\r\n") + why, MsgButtons::Ok, MsgIcon::Critical,
                          QStringLiteral("Compact Database"));
        return false;
    };
    // VACUUM cannot run inside a transaction, and closing would throw the open work away (or
    // pull the database from under a pass that is between two of its pieces).
    if (ctx.longWriteOpen() || ctx.dbSEC.inTransaction())
        return failed(QStringLiteral("Another operation is writing the database. Try again when it has finished."));

    // The working connection may have a file other than the default open; that file is the one
    // compacted and reopened, while dbSEC always reopens the default file.
    const QString file = ctx.db.isOpen() ? ctx.db.path() : ctx.paths.databaseFile();
    const QString defaultFile = ctx.paths.databaseFile();
    const QString copy = compactCopyPath(file);

    if (timers.pause)
        timers.pause();
    QString why;
    bool ok = true;
    // VACUUM refuses to run beside a read still open on the connection. Such a read was left
    // behind (the log names it) and ends with the connection: closed first, the file is compacted
    // through a connection of its own.
    if (const QStringList left = ctx.db.runningStatements(); !left.isEmpty()) {
        ctx.log.LogError(QStringLiteral("Statements still open at the compaction: ") + left.join(QStringLiteral(" | ")),
                         QStringLiteral("CompactDatabase"));
        // dbSEC's error takes precedence: db's close writes its reason only when dbSEC closed
        // cleanly, so the first failure is the one reported.
        ok = ctx.dbSEC.close(&why);
        if (!ctx.db.close(ok ? &why : nullptr))
            ok = false;
    }
    // With the working connection still open, it makes the snapshot itself. If it was closed
    // because of a lingering read, a short-lived connection opens the file and is destroyed at the
    // end of its block, before the rename.
    if (ok && ctx.db.isOpen()) {
        ok = compactInto(ctx.db, copy, &why);
    } else if (ok) {
        Database once;
        ok = once.open(file, &why) && compactInto(once, copy, &why);
    }
    if (ok) {
        // A connection that did not close keeps the old file open: the copy is not swapped in.
        QString closeError;
        // Both connections must close before the rename, or one would keep reading the replaced
        // file.
        ok = ctx.dbSEC.close(&closeError);
        if (!ctx.db.close(ok ? &closeError : nullptr))
            ok = false;
        if (ok)
            ok = replaceFile(copy, file, &why);
        else
            why = closeError;
    }
    // A failed run deletes its copy so the copy is not mistaken for a finished one; the original
    // file is untouched.
    if (!ok)
        QFile::remove(copy);

    // Only a connection that is closed at this point is reopened; reopen failures are appended to
    // the earlier reason on new lines so the message shows all of them.
    QString reopenError;
    if (!ctx.dbSEC.isOpen() && !ctx.dbSEC.open(defaultFile, &reopenError))
        why += (why.isEmpty() ? QString() : QStringLiteral("\r\n")) + reopenError;
    if (!ctx.db.isOpen() && !ctx.db.open(file, &reopenError))
        why += (why.isEmpty() ? QString() : QStringLiteral("\r\n")) + reopenError;
    if (timers.resume)
        timers.resume();
    // Success needs both the swap and both connections open again, so a reopen failure after a
    // good swap is still reported as a failure.
    if (!ok || !ctx.db.isOpen() || !ctx.dbSEC.isOpen())
        return failed(why);
    return true;
}

bool CompactDatabaseAsk(AppContext &ctx, bool confirm, const TimerControl &timers)
{
    // Answering No returns false, the same result as a failed compaction, but with no message.
    if (confirm
        && ctx.ui.messageBox(QStringLiteral("Are U sure to Compact this Database ? "), MsgButtons::YesNo, MsgIcon::None,
                             QStringLiteral("Compact Database"))
            != MsgAnswer::Yes)
        return false;
    if (!CompactDatabase(ctx, timers))
        return false;
    if (confirm)
        ctx.ui.message(QStringLiteral("DB Compact Done !"));
    return true;
}

// The connection is a local whose block ends before the rename, so no handle to the old file
// remains when the copy replaces it.
bool CompactDatabaseFile(const QString &databaseFile, QString *error)
{
    const QString copy = compactCopyPath(databaseFile);
    if (!QFileInfo::exists(databaseFile))
        return fail(error, QStringLiteral("%1 does not exist").arg(databaseFile));
    bool ok;
    {
        Database db;
        ok = db.open(databaseFile, error) && compactInto(db, copy, error);
    }
    if (ok)
        ok = replaceFile(copy, databaseFile, error);
    if (!ok)
        QFile::remove(copy);
    return ok;
}

bool BackupDatabase(AppContext &ctx, const QString &folder, const MarkerStep &replaceSavedMarkers)
{
    // A cancelled choice returns false before anything is shown or created.
    if (folder.trimmed().isEmpty())
        return false;
    UserInterface &ui = ctx.ui;
    ui.setStatus(1, QStringLiteral("Database Backup....Processing"));

    QString target;
    // Only the time-stamped folder this run created is removed; errors that happen before it
    // exists leave the disk as it was.
    auto failed = [&](const QString &why) {
        if (!target.isEmpty())
            QDir(target).removeRecursively(); // no half backup that looks like a whole one
        ctx.log.LogError(why, QStringLiteral("BackupDatabase"));
        ui.setStatus(1, QStringLiteral("Database Backup Failed !!!"));
        ui.messageBox(QStringLiteral("Database Backup Failed !!!\r\n") + why, MsgButtons::Ok, MsgIcon::Critical);
        return false;
    };
    if (ctx.longWriteOpen() || ctx.dbSEC.inTransaction())
        return failed(QStringLiteral("Another operation is writing the database. Try again when it has finished."));

    // A slash is added to both paths before comparing so that a sibling such as Masters2 is not
    // taken for a folder inside Masters.
    const QString mastersCanonical = canonical(ctx.paths.mastersFolder()) + u'/';
    if ((canonical(folder) + u'/').startsWith(mastersCanonical))
        return failed(QStringLiteral("A backup cannot go inside the folder it copies: %1").arg(ctx.paths.mastersFolder()));

    // The C locale keeps the digits and format fixed whatever the user's locale. The name has
    // one-second resolution, so a second backup within the same second reuses the same folder and
    // clears it first.
    const QString stamp = QLocale::c().toString(ctx.clock.now(), QStringLiteral("yyyyMMdd HH_mm_ss"));
    const QString stampFolder = QDir(folder).filePath(stamp);
    if (QFileInfo::exists(stampFolder) && !QDir(stampFolder).removeRecursively())
        return failed(QStringLiteral("Cannot delete folder %1").arg(stampFolder));
    if (!QDir().mkpath(stampFolder))
        return failed(QStringLiteral("Cannot create folder %1").arg(stampFolder));
    target = stampFolder;
    const QString masters = QDir(stampFolder).filePath(QStringLiteral("Masters"));
    if (!QDir().mkpath(masters))
        return failed(QStringLiteral("Cannot create folder %1").arg(masters));

    // Saving happens after the folder exists, so a failed save goes through failed and removes the
    // folder.
    if (ui.messageBox(QStringLiteral("Before Backup Save All Portfolio ???\r\nRecommended (YES)"), MsgButtons::YesNo,
                      MsgIcon::Question, QStringLiteral("Save All Portfolio?"))
            == MsgAnswer::Yes
        && !SaveAllSheets(ctx, replaceSavedMarkers))
        return failed(QStringLiteral("The sheets could not be saved, so no backup was taken."));

    // Only open connections are passed; a closed database file is copied byte for byte like any
    // other file.
    QList<Database *> open;
    for (Database *db : {&ctx.db, &ctx.dbSEC})
        if (db->isOpen())
            open << db;
    QString why;
    if (!copyFolder(ctx.paths.mastersFolder(), masters, open, &why))
        return failed(why);

    // The stored folder as the window offered it (an old install path of the file turned into the
    // install root), both by the folder they name.
    if (canonical(folder) != canonical(ctx.paths.mapStoredPath(ctx.settings.strBackupFolder))
        && ui.messageBox(QStringLiteral("Set ") + folder + QStringLiteral(" as Master Backup Path ?"), MsgButtons::YesNo,
                         MsgIcon::None, QStringLiteral("Set Master Backup Path"))
            == MsgAnswer::Yes) {
        const QString previous = ctx.settings.strBackupFolder;
        ctx.settings.strBackupFolder = folder;
        // A failure to write the settings is reported but does not fail the backup, which is
        // already complete at this point.
        if (!WriteSettings(ctx.settings, ctx.paths.settingsFile(), &why)) {
            ctx.settings.strBackupFolder = previous; // a value the file refused stays out of later writes
            ctx.log.LogError(why, QStringLiteral("BackupDatabase"));
            ui.messageBox(QStringLiteral("The backup folder could not be kept in the settings file:\r\n") + why,
                          MsgButtons::Ok, MsgIcon::Exclamation);
        }
    }

    ui.messageBox(QStringLiteral("Database Backup Successfull !!!\r\n") + masters);
    ui.setStatus(1, QStringLiteral("Database Backup Successfull !!!"));
    return true;
}

} // namespace kav
