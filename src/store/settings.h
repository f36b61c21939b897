#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

#include "core/settingsvalues.h"

namespace kav {

class InstallPaths;
class clsLog;
class UserInterface;

enum class SettingKind { Integer, Long, Double, Boolean, Text };

struct SettingKeyDef {
    QString key; // with its brackets, e.g. "[CommonIV]"
    SettingKind kind;
    std::variant<int Settings::*, double Settings::*, bool Settings::*, QString Settings::*> field;
    bool readable = true; // "[NetMargin]" is written but never read
};

// Every key in file order.
const QList<SettingKeyDef> &settingKeys();

// Sets every value to its default. Defaults that name a folder of the install root use the root;
// those the file cannot hold are noted in s.unkeptDefaults.
void SetDefaultSettings(Settings &s, const InstallPaths &paths);

// What the user is told about s.unkeptDefaults: the keys, their values and why the file cannot
// hold them. Empty when every default can be written.
QString unkeptDefaultsText(const Settings &s);

// The whole settings file text as WriteSettings writes it.
QByteArray SettingsFileText(const Settings &s);

// Reads a settings file into `s`, every line (a last one without its line end too). A line that
// cannot be applied (not a number, out of range, not finite, a second "=", a key without "="),
// whose value the writer would refuse (a control character), or longer than kOwnTextFileMaxLine
// (passed over unread) is skipped with a log line naming its key or number and the read goes on,
// so no later value is lost and whatever was read can be written back and read again unchanged.
// A key line so skipped is kept in s.unreadLines for the writer, as the user wrote it; each
// skipped line goes to `passedOver` ("line 5: [LivePriceDivideBy]=40000 (why)") for the caller to
// tell. Returns false only when the file cannot be read (the message box and the log line say so).
bool ReadSettings(Settings &s, const QString &path, const InstallPaths &paths, const clsLog *log,
                  UserInterface *ui, QStringList *passedOver = nullptr);

// Why the settings file cannot give `value` back for `key`: a line break or another control
// character, a character outside Latin-1, an "=", or a value the key's type does not take (not a
// number, out of range, not finite). Empty when it can.
QString settingsValueProblem(const QString &key, const QString &value);

// The same, as the reason why a settings file is not written.
QString settingsValueRefusal(const QString &key, const QString &value);

// Rewrites the settings file (owner-only, replaced atomically); a default noted in
// s.unkeptDefaults that is still in use is written empty. Returns false with the reason.
bool WriteSettings(const Settings &s, const QString &path, QString *error = nullptr);

// What a window tells the user when its settings could not be written.
inline QString SettingsNotSavedText(const QString &why)
{
    return QStringLiteral("Settings NOT Saved !\r\n") + why;
}

// Hours.minutes normalisation: 9.75 -> 10.15, 9.6 -> 10, 15.3 -> 15.3.
double NormalizeHourMin(const QString &text);

// Normalises the four day-decrement times and refuses a time outside 0 to 24 hours, a step of 0
// or fewer minutes or a start equal to its end (both would divide by zero): such values go back
// to their defaults. Returns a line for each refusal.
QStringList CheckDayDecrementTimes(Settings &s);

// The text form of a double in the settings file: the shortest decimal, never in exponent form
// ("337.08", "2", "1000").
QString settingsDoubleText(double d);

// "Is numeric": a trimmed decimal with optional sign, point and exponent.
bool isNumericText(const QString &text);

} // namespace kav
