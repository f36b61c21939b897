#pragma once

#include "core/context.h"

#include <QString>
#include <QTime>

#include <functional>

namespace kav {

class AppContext;

// All work on sheets happens on the working tables TempSheetList, TempSheets and TempTrack; the
// saved state lives in SheetList, Sheets and Track. These operations re-create, fill, clean and
// save the working tables, each in one transaction on `ctx.db`.

// The series window chosen at log-in: which saved sheets the fill takes.
struct FillOptions {
    SeriesWindow series;
    bool boolDeleteTrashData = false; // log-in choice "Delete Trash Data"
    bool boolRecalcAvgQty = false;    // log-in choice "Re-Calculate Avg/Qty"
    // The position rebuild from the trade history, called with ("ALL", "ALL") when the user agrees.
    std::function<void(const QString &sheet, const QString &exchange)> RecalcAvgQty;
};

// The step after a save that brings the saved loaded-file markers in line with the working ones;
// returns false with the reason. Empty means there is nothing to bring in line.
using MarkerStep = std::function<bool(QString *error)>;

// Drops TempSheetList and TempSheets and creates them empty from the same layout as SheetList and
// Sheets, with their keys.
bool RecreateWorkingTables(AppContext &ctx, QString *error = nullptr);

// Copies the saved sheets of the series window, their strike rows and their trades into the
// working tables (after the trash clean-up when chosen), shows the time taken and offers the
// position rebuild; no removal waits for a save afterwards. Returns false with the reason when
// the copy fails; the working tables are then as they were.
bool FillWorkingTables(AppContext &ctx, const FillOptions &options, QString *error = nullptr);

// Empties the working and report tables, deletes saved rows without a date or sheet and the
// trades and strike rows of sheets that do not exist, then reports sheets that share a symbol
// and expiry.
bool DeleteTrashData(AppContext &ctx, QString *error = nullptr);

// Replaces the saved rows of the working set by the working tables in one transaction, with the
// saved rows of the sheets deleted or renamed away since the last save (`removedSinceSave`), then
// the saved markers. A failure is shown and logged and the saved tables stay as they were; the
// caller (the quit above all) must not go on as if the work were saved.
bool SaveAllSheets(AppContext &ctx, const MarkerStep &replaceSavedMarkers);

// The Save menu entry: asks first, then saves. False when declined or when the save failed.
bool SaveAllSheetsAsk(AppContext &ctx, const MarkerStep &replaceSavedMarkers);

// "Time Taken : " with hours, minutes and seconds between two moments of the same day.
QString timeTakenText(const QTime &start, const QTime &end);

} // namespace kav
