#pragma once

#include <QString>

namespace kav {

class AppContext;

// The part of the one-row `SETTINGS` table that the preferences window edits. One folder and
// one format serve all four legacy segments.
struct SettingsTableRow {
    QString NSEDPATH;
    QString NSEDFORMAT; // prefix, date format and extension joined by ","
    QString GETONLINEPRICE;
    QString GETONLINEPRICEDELAY;
    QString LOADONLINETRADE;
    QString LOADONLINETRADEDELAY;
    QString SERVERIP;
};

// Reads the first row of `SETTINGS`. False with `*found` false when the table has no row; false
// with the reason on a database error.
bool ReadSettingsTableRow(AppContext &ctx, SettingsTableRow *row, bool *found, QString *error = nullptr);

// Updates every row of `SETTINGS` (the path and format into all four segments' columns). Returns
// false with the reason on a database error; `*rowsAffected` counts the rows changed.
bool UpdateSettingsTable(AppContext &ctx, const SettingsTableRow &row, int *rowsAffected, QString *error = nullptr);

// "Reset All To EQ/FUT Token": the sheets' default price token becomes the futures' (`fut`) or
// the equity's for this run, every working sheet gives up its token, and all are resolved and
// subscribed again. The tokens change in one transaction: on a failure every sheet keeps its own.
bool ResetAllTokens(AppContext &ctx, bool fut, QString *error = nullptr);

} // namespace kav
