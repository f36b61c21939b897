#pragma once

#include "core/hiddensheets.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace kav {

class AppContext;
class InstallPaths;

// Reads the hidden sheets from the file at `path` into `strHideSheets`: the last line whose text
// before its first comma is not blank. A missing file hides nothing. A file that cannot be read
// shows "Error: Exitting..." / "Unsaved Data Will Be Lost ReadSettingsHideSheets", logs it and
// returns false; the list keeps what it held.
bool ReadSettingsHideSheets(AppContext &ctx, const QString &path);

// One row of the "Hide Sheets" window. A Null value of the database stays invalid (an empty cell);
// `Options` is invalid for a sheet without strike rows.
struct HideSheetRow {
    bool hidden = false;
    QString Sheet;
    QVariant Future;
    QVariant Equity;
    QVariant Options;
    QVariant DNeutral;
};

// The view filters of the window: each keeps only the sheets whose value is 0.
struct HideSheetFilters {
    bool futureZero = false;
    bool equityZero = false;
    bool optionsZero = false;
    bool dNeutralZero = false;
};

// The working sheets ordered by Sheet that meet every filter, each marked when hidden.
bool ReadHideSheetRows(AppContext &ctx, const HideSheetFilters &filters, QList<HideSheetRow> *rows,
                       QString *error = nullptr);

// Hides the rows marked hidden and shows the others (sheets not in `rows` keep their state),
// then writes the file; when it is not written the list stays as it was.
bool SaveHideSheets(AppContext &ctx, const QList<HideSheetRow> &rows, QString *error = nullptr);

} // namespace kav
