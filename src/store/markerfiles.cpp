#include "store/markerfiles.h"

#include "core/paths.h"

namespace kav {

const QStringList &loadedFileMarkerKinds()
{
    static const QStringList kinds = {QStringLiteral("EQ"),    QStringLiteral("FO"),    QStringLiteral("CD"),
                                      QStringLiteral("BSX"),   QStringLiteral("BSEFO"), QStringLiteral("BSEEQ"),
                                      QStringLiteral("BCD"),   QStringLiteral("MCX"),   QStringLiteral("NCO")};
    return kinds;
}

QString savedMarkerFile(const InstallPaths &paths, const QString &kind)
{
    return paths.file(QStringLiteral("KavirontrdFileLoaded%1.txt").arg(kind));
}

QString workingMarkerFile(const InstallPaths &paths, const QString &kind)
{
    return paths.file(QStringLiteral("KavirontrdFileLoaded%1Copy.txt").arg(kind));
}

} // namespace kav
