#include "store/installroot.h"

#include "core/shownitems.h"

#include "core/context.h"
#include "core/failure.h"
#include "core/textfile.h"
#include "store/schema.h"
#include "store/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace kav {

namespace {

const QString kLeftAsItIs = QStringLiteral("The file was left as it is: restore it from a backup, or move it away to "
                                           "start with a new one.");

// A database file that cannot be read or written is found here, before the log-in, and not at
// the first save of the day.
bool checkDatabaseFile(Database &db, const QString &file, QString *error)
{
    QSqlQuery read(db.sql());
    if (!read.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
        return fail(error, QStringLiteral("The database file %1 cannot be read (%2).\r\n%3")
                               .arg(file, read.lastError().text(), kLeftAsItIs));
    read.finish();
    // Damage inside the file passes the read above and is found by the first statement that
    // touches it, after the upgrade has written into the file. Every page is looked at before the
    // first write; quick_check skips the comparison of indexes with their tables, which is what
    // makes integrity_check slow on a big file.
    if (!read.exec(QStringLiteral("PRAGMA quick_check(1)")))
        return fail(error, QStringLiteral("The database file %1 cannot be read (%2).\r\n%3")
                               .arg(file, read.lastError().text(), kLeftAsItIs));
    QString verdict = read.next() ? read.value(0).toString() : QString();
    read.finish();
    verdict = verdict.remove(QStringLiteral("*** in database main ***")).simplified();
    if (verdict != QLatin1String("ok"))
        return fail(error, QStringLiteral("The database file %1 is damaged (%2).\r\n%3")
                               .arg(file, verdict, kLeftAsItIs));
    // A table made and undone needs the file and its folder writable, as every save does.
    QString why;
    {
        Transaction probe(db);
        if (!probe.ok())
            why = probe.error();
        else
            db.exec(QStringLiteral("CREATE TABLE kv_WriteProbe (x INTEGER)"), &why);
    } // rolled back
    if (!why.isEmpty())
        return fail(error, QStringLiteral("The database file %1 cannot be written (%2).\r\nGive this user write "
                                          "access to the file and to its folder, then start again.")
                               .arg(file, why));
    return true;
}

// Every file the program writes whole beside itself and renames over (ReplacingFile), by folder
// and name pattern: a kill in the middle of such a write leaves the copy, under a name only the
// program makes. A new file written that way belongs here. The trade folders' Schema.ini copies
// go when the path list is read (PrepareTradeFileLoad).
void removeCopiesOfUnendedWrites(AppContext &ctx)
{
    const QString root = ctx.paths.root();
    auto exactly = [](const QString &path) { return QRegularExpression::escape(QFileInfo(path).fileName()); };
    QList<std::pair<QString, QString>> files = {
        {root, exactly(ctx.paths.settingsFile())},
        {root, exactly(ctx.paths.serverSettingsFile())},
        {root, QStringLiteral("KavironDefaultLogin\\.txt")},
        {root, QStringLiteral("KavironHideSheets\\.txt")},
        {root, QStringLiteral("KavironColorFont.+\\.txt")},
        {root, QStringLiteral("TradeFilePathList\\.txt")},
        {root, QStringLiteral("CMEcontract\\.txt")},
        {root, QStringLiteral("KavirontrdFileLoaded[A-Za-z0-9]*\\.txt")},
        {root, QStringLiteral("trade[0-9]{8}\\.txt")}, // the trade-book conversion
        {root, QStringLiteral("Schema\\.ini")},         // beside contract.txt
        {ctx.paths.parentFolder(), QStringLiteral(".+\\.req")}, // the triplet request files
    };
    if (!ctx.programFile.isEmpty())
        files.append({QFileInfo(ctx.programFile).absolutePath(), exactly(ctx.programFile)}); // an update
    for (const auto &[folder, name] : std::as_const(files))
        RemoveCopiesOfUnendedWrites(ctx, folder, name);
}

} // namespace

void RemoveCopiesOfUnendedWrites(AppContext &ctx, const QString &folder, const QString &fileName)
{
    QStringList failed;
    for (const QString &path : removeLeftWriteCopies(folder, fileName, &failed))
        ctx.log.LogEvent(ctx.strClientID, QStringLiteral("Removed %1, left by a write that did not end").arg(path));
    for (const QString &what : std::as_const(failed))
        ctx.log.LogError(QStringLiteral("Cannot remove %1, left by a write that did not end").arg(what),
                         QStringLiteral("OpenInstallRoot"));
}

bool OpenInstallRoot(AppContext &ctx, QString *error)
{
    if (!ctx.paths.ensureFolders(error))
        return false;
    removeCopiesOfUnendedWrites(ctx);

    const QString dbFile = ctx.paths.databaseFile();
    const QFileInfo dbInfo(dbFile);
    // SQLite takes an empty file for a new database; here it is a damaged one.
    if (dbInfo.exists() && dbInfo.size() == 0)
        return fail(error, QStringLiteral("The database file %1 is empty (0 bytes).\r\n%2").arg(dbFile, kLeftAsItIs));
    QString why;
    if (!ctx.db.open(dbFile, &why))
        return fail(error, QStringLiteral("The database file %1 cannot be opened (%2).").arg(dbFile, why));
    if (!checkDatabaseFile(ctx.db, dbFile, error) || !createMissingTables(ctx.db, error))
        return false;
    if (!ctx.dbSEC.open(dbFile, error))
        return false;

    SetDefaultSettings(ctx.settings, ctx.paths);
    const QString settingsFile = ctx.paths.settingsFile();
    if (QFileInfo::exists(settingsFile)) {
        // A file that cannot be read is never replaced by the defaults.
        QFile probe(settingsFile);
        if (!probe.open(QIODevice::ReadOnly))
            return fail(error, QStringLiteral("The settings file %1 cannot be read (%2).\r\n%3")
                                   .arg(settingsFile, probe.errorString(), kLeftAsItIs));
        probe.close();
        QStringList passedOver;
        ReadSettings(ctx.settings, settingsFile, ctx.paths, &ctx.log, &ctx.ui, &passedOver);
        QFile::setPermissions(settingsFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Told once a start, before the log-in: a hand-edited line that sets nothing.
        if (!passedOver.isEmpty())
            ctx.ui.messageBox(QStringLiteral("%1 line(s) of %2 were passed over. A key's line stays in the file as "
                                             "it is written, and its setting keeps its default until the line is "
                                             "corrected:\r\n")
                                      .arg(passedOver.size())
                                      .arg(QFileInfo(settingsFile).fileName())
                                  + shownItems(passedOver).join(QStringLiteral("\r\n")),
                              MsgButtons::Ok, MsgIcon::Exclamation);
    } else {
        if (!WriteSettings(ctx.settings, settingsFile, error))
            return false;
        // Told once, when the file is made without them; the log has them at every start.
        if (const QString unkept = unkeptDefaultsText(ctx.settings); !unkept.isEmpty())
            ctx.ui.messageBox(unkept, MsgButtons::Ok, MsgIcon::Exclamation);
    }
    if (const QString unkept = unkeptDefaultsText(ctx.settings); !unkept.isEmpty())
        ctx.log.Log(unkept);
    return true;
}

} // namespace kav
