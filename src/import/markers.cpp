#include "import/markers.h"

#include "core/paths.h"
#include "core/textfile.h"

#include <QFile>
#include <QFileInfo>

namespace kav {

QString savedMarkerFile(const InstallPaths &paths, const QString &kind)
{
    return paths.file(QStringLiteral("KavirontrdFileLoaded%1.txt").arg(kind));
}

QString workingMarkerFile(const InstallPaths &paths, const QString &kind)
{
    return paths.file(QStringLiteral("KavirontrdFileLoaded%1Copy.txt").arg(kind));
}

bool ReplaceSavedMarkers(const InstallPaths &paths, QString *error)
{
    for (const auto &kind : kSavedMarkerKinds) {
        const QString saved = savedMarkerFile(paths, kind);
        const QString working = workingMarkerFile(paths, kind);
        if (!QFileInfo::exists(working)) {
            QFile f(saved);
            if (f.exists() && !f.remove()) {
                if (error)
                    *error = QStringLiteral("%1: %2").arg(saved, f.errorString());
                return false;
            }
            continue;
        }
        QFile in(working);
        if (!in.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(working, in.errorString());
            return false;
        }
        const QByteArray bytes = in.readAll();
        in.close();
        QString why;
        if (!writeFileAtomically(saved, bytes, &why)) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(saved, why);
            return false;
        }
    }
    return true;
}

} // namespace kav
