#pragma once

#include "core/serversettingsvalues.h"

#include <QString>
#include <QStringList>

namespace kav {

class AppContext;
class InstallPaths;

// One line of the server settings file: its key, the field it fills and whether it is a password.
struct ServerSettingKey {
    const char *key;
    QString ServerSettings::*field;
    bool password;
};

// The 26 keys in the file's order, then the keys this system adds (the price database's login,
// the ODBC driver, the ports and the accepted price sources).
const QList<ServerSettingKey> &serverSettingKeys();

// "KavironsettingsLive.txt" in the install root.
QString serverSettingsFile(const InstallPaths &paths);

// The server passwords in the desktop keyring, one entry per install root and key. Without a
// keyring (no desktop session, a headless run) nothing is stored: the password lives in memory for
// the run and is asked for again in the next one.
class ServerPasswords {
public:
    explicit ServerPasswords(const InstallPaths &paths);
    static bool available();
    // True with the stored password (maybe empty) when the keyring answered.
    bool read(const QString &key, QString *password) const;
    bool write(const QString &key, const QString &password, QString *error = nullptr) const;
    void forget(const QString &key) const;
    static QString service() { return QStringLiteral("Kaviron servers"); }

private:
    QString m_root;
};

// What the file holds in place of a password that the keyring keeps.
inline QString keyringMarker() { return QStringLiteral("(keyring)"); }

// Reads the file at `path` into ctx.servers. A missing file is made from the values in hand (a
// fresh install root has none yet). A byte-order mark at its head is read past. Every line counts,
// a last one without its line end too; a key is matched in any letter case, and its value is all
// that follows its first "=". A password found in clear text is moved into the keyring and the file
// rewritten without it; with no keyring it stays in the file, and the user is told once a run. A
// value other than a password that the writer would refuse (a control character) is skipped with a
// log line naming its key. A key line the reader cannot take is kept for the writer as it stood
// (ctx.servers.unreadLines), and so is a line that holds no key (ctx.servers.passedOver, named in
// the log). A file that cannot be read as text (saved as UTF-16, a line longer than
// kOwnTextFileMaxLine) is told and left as it is: no field changes and the writer does not write
// over it (ctx.servers.unreadableFile). False when the file could not be read or made, or a key line
// had no "=" (told once, logged and the trace set to "out_ReadSettings2"; the lines after it are
// read all the same).
bool ReadSettings2(AppContext &ctx, const QString &path);

// Why the reader passes over a line whose text before its "=" is `field` (a key behind an
// invisible character, another program's key), as "\"<U+200B>[Ser0ip]=\" is no server setting:
// ..."; empty when `field` names a server setting.
QString serverLinePassedOver(const QString &field);

// The server setting a line of the file holds: the key before its "=" (in any letter case), or
// the key a line without "=" opens with; null when it holds none.
const ServerSettingKey *serverLineKey(const QString &line);

// Takes the lines of the file at `path` that ReadSettings2 would keep as they stood (no key, or a
// key line it cannot take), byte for byte, as the writer's lines to keep, with whether the file
// opens with a byte-order mark; no value is read and nothing is told. False, and nothing taken,
// when it cannot be read as text.
bool ReadKeptLines(AppContext &ctx, const QString &path);

// Why a value cannot go into the server settings file (a line break or another control
// character, a character outside Latin-1); empty when it can.
QString serverSettingRefusal(const QString &key, const QString &value);

// Rewrites the server settings file from ctx.servers; passwords go to the keyring, never into the
// file (only a password an older file held in clear stays there while no keyring can take it).
// A line the last read could not take goes back byte for byte, until a value is given for its key;
// a line that held no key goes back byte for byte after the setting line it followed. The file is written in the
// single-byte code page, or after a UTF-8 byte-order mark while a line kept from a file that had
// one reads as UTF-8, so that a write, a read and a write give the same bytes. A value the file cannot hold is
// refused by its key and nothing is written; so is every write while the last read file could not
// be read as text. False with the reason.
bool WriteSettings2(AppContext &ctx, QString *error = nullptr);

} // namespace kav
