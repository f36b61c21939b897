#pragma once

#include <QString>
#include <QStringList>

namespace kav {

class InstallPaths;

// Loaded-file markers in the install root: the working file "KavirontrdFileLoaded<Kind>Copy.txt"
// of each kind, which the loads read and write, and its saved file "KavirontrdFileLoaded<Kind>.txt"
// as it stood at the last save of all sheets.
//
// Every kind follows the saved sheets: each start refills the working trade history from the last
// save, so each start puts the saved markers back too. A marker kept from a run that ended without
// saving would stand past trades the history no longer holds, and the next load would pass them by.

// The kinds the loads use: EQ, FO, CD, BSX, BSEFO, BSEEQ, BCD, MCX and NCO.
const QStringList &loadedFileMarkerKinds();

QString savedMarkerFile(const InstallPaths &paths, const QString &kind);
QString workingMarkerFile(const InstallPaths &paths, const QString &kind);

} // namespace kav
