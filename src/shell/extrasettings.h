#pragma once

#include <QList>
#include <QString>

namespace kav {

class AppContext;
struct Settings;

// One line of a settings file as the extra settings grid shows it: the key with its brackets and
// "=" ("[CommonIV]="), and the value: all that follows the first "=", as the readers take it. A
// line without "=" holds no setting: it is shown whole as its field, with no value.
struct ExtraSettingsLine {
    QString field;
    QString value;
    bool noEquals() const { return !field.contains(u'='); }
};

// `ReadExtraSettings1`: every line of the file but blank ones, a last one without its line end too;
// a line without "=" stands among them as it is, so that the lines after it are shown as well.
// False with the reason when the file cannot be read, or a line is longer than
// kOwnTextFileMaxLine; the lines read so far are kept.
bool ReadExtraSettings1(const QString &path, QList<ExtraSettingsLine> *lines, QString *error);

// Whether the general settings file's grid hides line `row` (1-based) with `field`: the workstation
// rows, the expense and common-value groups unless their "Show" boxes are ticked, the keys kept
// for their own controls, and the rows whose setting is switched off in memory.
struct ExtraSettingsShow {
    bool paths = false;
    bool expense = false;
    bool common = false;
    bool liveIV = false; // the window's "&Live IV%" box
};
bool extraSettingsRowHidden(const Settings &s, int row, const QString &field, const ExtraSettingsShow &show);

// Why row `index` of `fields` (the grid's key column, in file order) takes no typed value
// although it holds a key: a later row holds the same key, and a read, like the save, takes a
// key's last line. The server file's keys are matched as its reader matches them (any letter
// case; a key line without "=" counts). Empty when the row is its key's last.
QString extraSettingsLinePassedOver(const QStringList &fields, qsizetype index, bool serverFile);

// What the grid shows in place of a server password.
inline QString passwordMask() { return QStringLiteral("********"); }
bool isServerPasswordField(const QString &field);

// A server settings line as the grid shows it: a password only as the mask (empty when there is
// none in memory or in the file); a line without "=" that opens with a password key shows that
// key and the mask, never what follows it.
ExtraSettingsLine serverGridLine(const AppContext &ctx, const ExtraSettingsLine &fileLine);

// Saves the general settings file's grid: the lines are written to the file (a line without "="
// as it is), read into the settings values and the file is rewritten by the settings writer. A
// value the file cannot hold is refused by its key before anything is written. False with the
// reason.
bool SaveGeneralSettingsGrid(AppContext &ctx, const QString &path, const QList<ExtraSettingsLine> &lines,
                             QString *error);

// Saves the server settings file's grid: the lines go into the server settings (a password row
// still showing the mask keeps its password) and the server settings writer stores them, the
// passwords in the keyring; then the file is read back. No line is written as the grid holds it,
// so a typed password never reaches the file; a line that holds no server setting stays as it
// stood (the window takes no value typed into it). As at a read, the last line of a key decides:
// where that is a line without "=", the key's line stays as the file holds it. False with the
// reason.
bool SaveServerSettingsGrid(AppContext &ctx, const QList<ExtraSettingsLine> &lines, QString *error);

} // namespace kav
