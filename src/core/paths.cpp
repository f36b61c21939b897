/*
 * Builds each program path from one cleaned install root joined with '/', and moves Windows paths
 * stored below the old fixed install folder onto that root.
 */
#include "core/paths.h"

#include <QDir>
#include <QStandardPaths>

namespace kav {

InstallPaths::InstallPaths(QString root) : m_root(QDir::cleanPath(std::move(root))) {}

QString InstallPaths::defaultRoot()
{
    // An empty variable counts as unset, so the per-user data folder is used.
    const QByteArray env = qgetenv("KAVIRON_HOME");
    if (!env.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(env));
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::cleanPath(base + QStringLiteral("/Varnex/Kaviron"));
}

QString InstallPaths::parentFolder() const
{
    QDir d(m_root);
    d.cdUp();
    return d.absolutePath();
}

QString InstallPaths::file(const QString &relative) const
{
    return m_root + u'/' + relative;
}

QString InstallPaths::mapStoredPath(const QString &stored) const
{
    static const QString oldRoot = QStringLiteral("C:\\Varnex\\Kaviron");
    if (!stored.startsWith(oldRoot, Qt::CaseInsensitive))
        return stored;
    QString rest = stored.mid(oldRoot.size());
    // "C:\Varnex\Kaviron\Masters\a.mdb" becomes root + "/Masters/a.mdb", and the old folder alone
    // becomes the root itself.
    if (!rest.isEmpty() && rest.at(0) != u'\\')
        return stored; // "C:\Varnex\KavironX" is another folder
    rest.replace(u'\\', u'/');
    return m_root + rest;
}

bool InstallPaths::ensureFolders(QString *error) const
{
    QDir dir;
    // mkpath makes missing parents too and succeeds on a folder already there; the first failure
    // stops the loop and names that folder.
    for (const QString &f : {m_root, mastersFolder(), outputsFolder()}) {
        if (!dir.mkpath(f)) {
            if (error)
                *error = QStringLiteral("Cannot create folder %1").arg(f);
            return false;
        }
    }
    return true;
}

} // namespace kav
