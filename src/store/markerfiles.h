#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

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

// One kind's marker: its file's bytes, or none when there is no file.
struct MarkerCopy {
    QString kind;
    std::optional<QByteArray> bytes;
};

// The working marker of every kind the loads use, as it stands. False with the reason when one
// cannot be read.
bool ReadWorkingMarkers(const InstallPaths &paths, QList<MarkerCopy> *markers, QString *error = nullptr);

// Makes the working marker of each kind `markers` name the given bytes (removed when none), and
// its saved file the same where it differs. False with the reason at the first failure.
bool PutMarkersBack(const InstallPaths &paths, const QList<MarkerCopy> &markers, QString *error = nullptr);

} // namespace kav
