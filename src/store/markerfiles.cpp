/*
 * Maps each marker kind to its working file and its saved file in the install root, and moves
 * marker contents between them. ReadWorkingMarkers captures the bytes of every working file, and
 * PutMarkersBack writes those bytes to both the working file and the saved file of each kind.
 */
#include "store/markerfiles.h"

#include "core/failure.h"
#include "core/paths.h"
#include "core/textfile.h"

#include <QFile>
#include <QFileInfo>

namespace kav {

// Built once, on the first call; its order is the order in which ReadWorkingMarkers returns the
// kinds.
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

namespace {

// A file made to hold `bytes`, or removed for none; left alone when it holds them already.
bool putFile(const QString &path, const std::optional<QByteArray> &bytes, QString *error)
{
    QFile f(path);
    if (!bytes) {
        if (f.exists() && !f.remove())
            return fail(error, QStringLiteral("%1: %2").arg(path, f.errorString()));
        return true;
    }
    // Equal contents skip the write; a file that is missing or cannot be opened falls through to
    // the atomic write.
    if (f.open(QIODevice::ReadOnly) && f.readAll() == *bytes)
        return true;
    // Closed because the read above may have left it open before the file is replaced.
    f.close();
    QString why;
    if (!writeFileAtomically(path, *bytes, &why))
        return fail(error, QStringLiteral("%1: %2").arg(path, why));
    return true;
}

} // namespace

bool ReadWorkingMarkers(const InstallPaths &paths, QList<MarkerCopy> *markers, QString *error)
{
    // Cleared first, so on failure the list holds only the kinds read before the failing one.
    markers->clear();
    for (const QString &kind : loadedFileMarkerKinds()) {
        const QString path = workingMarkerFile(paths, kind);
        // No file gives none, which differs from an empty file's empty bytes: PutMarkersBack
        // removes the file for none and writes an empty file for empty bytes.
        MarkerCopy m{kind, std::nullopt};
        if (QFileInfo::exists(path)) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                return fail(error, QStringLiteral("%1: %2").arg(path, f.errorString()));
            m.bytes = f.readAll();
            // readAll returns whatever it got even on a read error, so the device error is checked
            // separately.
            if (f.error() != QFileDevice::NoError)
                return fail(error, QStringLiteral("%1: %2").arg(path, f.errorString()));
        }
        markers->append(m);
    }
    return true;
}

bool PutMarkersBack(const InstallPaths &paths, const QList<MarkerCopy> &markers, QString *error)
{
    for (const MarkerCopy &m : markers) {
        // Each kind writes its working file first, then its saved file; a failure stops there, and
        // the earlier kinds stay written.
        if (!putFile(workingMarkerFile(paths, m.kind), m.bytes, error)
            || !putFile(savedMarkerFile(paths, m.kind), m.bytes, error))
            return false;
    }
    return true;
}

} // namespace kav
