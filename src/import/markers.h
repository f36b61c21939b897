#pragma once

#include "store/markerfiles.h"

#include <QString>
#include <QStringList>

namespace kav {

class AppContext;
class InstallPaths;

// `LoadedFileMarker`: how far one trade file has been booked. 0 and 0: nothing of it yet.
struct LoadedFileMarker {
    qint64 vLastTimeLoaded = 0;    // newest loaded trade time, seconds since 01/01/1980
    qint64 vLastTradeNoLoaded = 0; // highest loaded trade number
};

// A marker line "<path>=<time>=<trade number>", cut at its last two "=" so that a path holding
// "=" still finds its own line. `fields` counts the parts found (1 to 3).
struct MarkerLine {
    QString path;
    QString time;
    QString tradeNo;
    int fields = 1;
};
MarkerLine splitMarkerLine(const QString &line);

// Loaded-file markers remember how far each trade file has been booked. The loads read and write
// the working files; the saved files follow the saved sheets (store/markerfiles.h).

// After a save: the saved marker of every kind the loads use becomes its working copy, or goes
// when there is no working copy. A saved file is replaced in one rename, so it is never left
// half-written or missing while its working copy exists. Returns false with the reason at the
// first failure.
bool ReplaceSavedMarkers(const InstallPaths &paths, QString *error = nullptr);

// Sets `pair` from the trade file's line of the marker file (0 and 0 when it has none). Every
// line is examined, a last one without its line end too. An unreadable file or a
// bad matching line is shown and logged, the marker file deleted, and the pair keeps what was
// read before.
void GetvLastTimeLoadedFile(AppContext &ctx, const QString &markerFile, const QString &tradeFile,
                            LoadedFileMarker &pair);

// Stores `pair` in the trade file's line of the marker file (added at the end when missing). A
// marker file that does not exist yet starts with the line "<path>=0=0". The file is replaced
// in one rename. A write failure is shown and logged.
void SetvLastTimeLoadedFile(AppContext &ctx, const QString &markerFile, const QString &tradeFile,
                            const LoadedFileMarker &pair);

} // namespace kav
