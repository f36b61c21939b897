#include "store/installroot.h"

#include "core/context.h"
#include "store/schema.h"
#include "store/settings.h"

#include <QFile>
#include <QFileInfo>

namespace kav {

bool OpenInstallRoot(AppContext &ctx, QString *error)
{
    if (!ctx.paths.ensureFolders(error))
        return false;

    const QString dbFile = ctx.paths.databaseFile();
    if (!ctx.db.open(dbFile, error))
        return false;
    if (!createMissingTables(ctx.db, error))
        return false;
    if (!ctx.dbSEC.open(dbFile, error))
        return false;

    SetDefaultSettings(ctx.settings, ctx.paths);
    const QString settingsFile = ctx.paths.settingsFile();
    if (QFileInfo::exists(settingsFile)) {
        ReadSettings(ctx.settings, settingsFile, ctx.paths, &ctx.log, &ctx.ui);
        QFile::setPermissions(settingsFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } else if (!WriteSettings(ctx.settings, settingsFile, error)) {
        return false;
    }
    return true;
}

} // namespace kav
