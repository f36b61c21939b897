#pragma once

#include <QString>
#include <QStringList>

namespace kav {

class InstallPaths;

// Loaded-file markers remember how far each trade file has been booked. The loads read and write
// the working files "KavirontrdFileLoaded<Kind>Copy.txt"; the saved files
// "KavirontrdFileLoaded<Kind>.txt" of the kinds below follow the saved sheets.

// Kinds whose saved markers are replaced when all sheets are saved, in that order.
inline const QStringList kSavedMarkerKinds = {QStringLiteral("EQ"), QStringLiteral("FO"), QStringLiteral("CD")};

// "KavirontrdFileLoaded<Kind>.txt" and "KavirontrdFileLoaded<Kind>Copy.txt" in the install root.
QString savedMarkerFile(const InstallPaths &paths, const QString &kind);
QString workingMarkerFile(const InstallPaths &paths, const QString &kind);

// After a save: each saved EQ, FO and CD marker becomes its working copy, or goes when there is no
// working copy. A saved file is replaced in one rename, so it is never left half-written or
// missing while its working copy exists. Returns false with the reason at the first failure.
bool ReplaceSavedMarkers(const InstallPaths &paths, QString *error = nullptr);

} // namespace kav
