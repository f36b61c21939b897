#include "shell/serversettings.h"

#include "core/context.h"
#include "core/paths.h"
#include "core/textfile.h"
#include "shell/rememberedlogin.h"

#include <QDir>
#include <QFileInfo>

#include <qt6keychain/keychain.h>

namespace kav {

const QList<ServerSettingKey> &serverSettingKeys()
{
    using S = ServerSettings;
    static const QList<ServerSettingKey> keys{
        {"[Ser0ip]", &S::varSer0ip, false},
        {"[Ser0db]", &S::varSer0db, false},
        {"[Ser1ip]", &S::varSer1ip, false},
        {"[Ser1db]", &S::varSer1db, false},
        {"[Ser1user]", &S::varSer1user, false},
        {"[Ser1password]", &S::varSer1password, true},
        {"[Ser1tblPrev]", &S::varSer1tblPrev, false},
        {"[Ser1tblToday]", &S::varSer1tblToday, false},
        {"[Ser1type]", &S::varSer1type, false},
        {"[Ser1ctcl]", &S::varSer1ctcl, false},
        {"[Ser2ip]", &S::varSer2ip, false},
        {"[Ser2db]", &S::varSer2db, false},
        {"[Ser2user]", &S::varSer2user, false},
        {"[Ser2password]", &S::varSer2password, true},
        {"[Ser2tblPrev]", &S::varSer2tblPrev, false},
        {"[Ser2tblToday]", &S::varSer2tblToday, false},
        {"[Ser2type]", &S::varSer2type, false},
        {"[Ser2ctcl]", &S::varSer2ctcl, false},
        {"[Ser3ip]", &S::varSer3ip, false},
        {"[Ser3db]", &S::varSer3db, false},
        {"[Ser3user]", &S::varSer3user, false},
        {"[Ser3password]", &S::varSer3password, true},
        {"[Ser3tblPrev]", &S::varSer3tblPrev, false},
        {"[Ser3tblToday]", &S::varSer3tblToday, false},
        {"[Ser3type]", &S::varSer3type, false},
        {"[Ser3ctcl]", &S::varSer3ctcl, false},
        {"[Ser0user]", &S::varSer0user, false},
        {"[Ser0password]", &S::varSer0password, true},
        {"[OdbcDriver]", &S::varOdbcDriver, false},
        {"[Ser0port]", &S::varSer0port, false},
        {"[Ser1port]", &S::varSer1port, false},
        {"[Ser2port]", &S::varSer2port, false},
        {"[Ser3port]", &S::varSer3port, false},
        {"[PriceSources]", &S::varPriceSources, false},
    };
    return keys;
}

QString serverSettingsFile(const InstallPaths &paths)
{
    return paths.file(QStringLiteral("KavironsettingsLive.txt"));
}

// ---- ServerPasswords ----

ServerPasswords::ServerPasswords(const InstallPaths &paths)
{
    const QString canonical = QFileInfo(paths.root()).canonicalFilePath();
    m_root = canonical.isEmpty() ? QDir::cleanPath(paths.root()) : canonical;
}

bool ServerPasswords::available()
{
    return RememberedLogin::sessionAvailable();
}

bool ServerPasswords::read(const QString &key, QString *password) const
{
    if (!available())
        return false;
    QKeychain::ReadPasswordJob job(service());
    job.setKey(m_root + u'|' + key);
    runKeychainJob(job);
    if (job.error() == QKeychain::EntryNotFound) {
        password->clear();
        return true;
    }
    if (job.error() != QKeychain::NoError)
        return false;
    *password = job.textData();
    return true;
}

bool ServerPasswords::write(const QString &key, const QString &password, QString *error) const
{
    if (!available()) {
        if (error)
            *error = QStringLiteral("No desktop keyring");
        return false;
    }
    QKeychain::WritePasswordJob job(service());
    job.setKey(m_root + u'|' + key);
    job.setTextData(password);
    runKeychainJob(job);
    if (job.error() != QKeychain::NoError) {
        if (error)
            *error = job.errorString();
        return false;
    }
    return true;
}

void ServerPasswords::forget(const QString &key) const
{
    if (!available())
        return;
    QKeychain::DeletePasswordJob job(service());
    job.setKey(m_root + u'|' + key);
    runKeychainJob(job);
}

// ---- the file ----

namespace {

// What in `value` the server settings file cannot hold, as the end of "The value of [Key] holds
// ..."; empty when it can.
QString unwritable(const QString &value)
{
    for (const QChar c : value) {
        if (c == u'=')
            return QStringLiteral("\"=\", which the file cannot hold");
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("a line break or another control character");
        if (c.unicode() > 0xff)
            return QStringLiteral("the character \"%1\", which the file cannot hold").arg(QString(c));
    }
    return {};
}

} // namespace

QString serverSettingRefusal(const QString &key, const QString &value)
{
    const QString what = unwritable(value);
    if (what.isEmpty())
        return {};
    return QStringLiteral("The value of %1 holds %2: the server settings file is not written.").arg(key, what);
}

bool ReadSettings2(AppContext &ctx, const QString &path)
{
    const QString tag = QStringLiteral("ReadSettings2");
    if (!QFileInfo(path).isFile()) {
        // A fresh install root has none yet: it is made from the values in hand.
        QString why;
        if (!WriteSettings2(ctx, &why)) {
            ctx.ui.message(path + QStringLiteral("\r\nNot Found!"));
            ctx.log.LogError(why, tag);
            return false;
        }
        ctx.log.Log(QStringLiteral("Created ") + path);
        return true;
    }
    QString text, why;
    if (!readTextFile(path, &text, &why)) {
        ctx.ui.message(QStringLiteral("Error: Exitting...\rUnsaved Data Will Be Lost ReadSettings2"));
        ctx.log.LogError(why, tag);
        ctx.settings.strProcTrace = QStringLiteral("out_ReadSettings2");
        return false;
    }
    ctx.servers.unreadLines.clear();
    const ServerPasswords passwords(ctx.paths);
    const bool keyring = ServerPasswords::available();
    const QStringList lines = splitLines(text);
    bool clearTextFound = false;
    bool badLine = false;
    // The final line is never applied: the writer ends the file with an empty one.
    for (qsizetype n = 0; n + 1 < lines.size(); ++n) {
        const QStringList parts = lines.at(n).split(u'=');
        const QString key = parts.first().trimmed();
        for (const ServerSettingKey &k : serverSettingKeys()) {
            if (parts.size() < 2 && key.startsWith(QLatin1String(k.key))) {
                // The line itself may hold a password: only its number goes to the log. The
                // lines after it are still read, so that one bad line costs only its own value.
                if (!badLine)
                    ctx.ui.message(QStringLiteral("Error: Exitting...\rUnsaved Data Will Be Lost ReadSettings2"));
                badLine = true;
                ctx.log.LogError(QStringLiteral("Line %1 holds the key %2 without \"=\"").arg(n + 1).arg(QLatin1String(k.key)),
                                 tag);
                ctx.settings.strProcTrace = QStringLiteral("out_ReadSettings2");
                ctx.servers.unreadLines.insert(QLatin1String(k.key), lines.at(n));
                break;
            }
            if (key != QLatin1String(k.key))
                continue;
            const QString value = parts.at(1).trimmed();
            QString &field = ctx.servers.*k.field;
            if (!k.password) {
                // A value the writer would refuse is not taken: every later write would fail on
                // it. Only the key goes to the log.
                if (const QString what = unwritable(value); !what.isEmpty()) {
                    ctx.log.LogError(QStringLiteral("The value of %1 holds %2: line %3 skipped, %1 keeps its value")
                                         .arg(key, what)
                                         .arg(n + 1),
                                     tag);
                    ctx.servers.unreadLines.insert(key, lines.at(n));
                    break;
                }
                field = value;
            } else if (value == keyringMarker()) {
                QString stored;
                if (passwords.read(QLatin1String(k.key), &stored))
                    field = stored;
                ctx.servers.clearTextInFile.remove(QLatin1String(k.key));
            } else if (!value.isEmpty()) {
                // A password an older file kept in clear: it moves to the keyring, or stays in
                // the file until a keyring can take it.
                field = value;
                ctx.servers.clearTextInFile.insert(QLatin1String(k.key), value);
                clearTextFound = true;
            } else {
                ctx.servers.clearTextInFile.remove(QLatin1String(k.key));
                if (keyring)
                    field.clear();
            }
            ctx.servers.unreadLines.remove(key); // a later line wins
            break;
        }
    }
    if (clearTextFound && keyring) {
        if (!WriteSettings2(ctx, &why))
            ctx.log.LogError(why, tag);
    } else if (clearTextFound && !ctx.servers.clearTextTold) {
        ctx.servers.clearTextTold = true;
        ctx.ui.messageBox(QStringLiteral("No desktop keyring is available: the server passwords stay in clear text in ")
                              + QFileInfo(path).fileName()
                              + QStringLiteral(" until a keyring can keep them."),
                          MsgButtons::Ok, MsgIcon::Exclamation);
    }
    return !badLine;
}

bool WriteSettings2(AppContext &ctx, QString *error)
{
    const ServerPasswords passwords(ctx.paths);
    // What the file cannot hold is refused by its key before anything is written; passwords go
    // to the keyring, so only the others are checked.
    for (const ServerSettingKey &k : serverSettingKeys()) {
        const auto unread = ctx.servers.unreadLines.constFind(QLatin1String(k.key));
        if (unread != ctx.servers.unreadLines.constEnd()) {
            // A line kept as it stood must not lose a character to the code page either.
            for (const QChar c : *unread) {
                if (c.unicode() > 0xff) {
                    if (error)
                        *error = QStringLiteral("The line of %1 could not be read and holds the character \"%2\", "
                                                "which the file cannot hold: the server settings file is not written.")
                                     .arg(QLatin1String(k.key), QString(c));
                    return false;
                }
            }
            continue;
        }
        if (k.password)
            continue;
        const QString why = serverSettingRefusal(QLatin1String(k.key), ctx.servers.*k.field);
        if (!why.isEmpty()) {
            if (error)
                *error = why;
            return false;
        }
    }
    QString text;
    QHash<QString, QString> &clear = ctx.servers.clearTextInFile;
    for (const ServerSettingKey &k : serverSettingKeys()) {
        const auto unread = ctx.servers.unreadLines.constFind(QLatin1String(k.key));
        if (unread != ctx.servers.unreadLines.constEnd()) {
            text += *unread + QStringLiteral("\r\n");
            continue;
        }
        QString value = ctx.servers.*k.field;
        if (k.password) {
            const QString key = QLatin1String(k.key);
            QString why;
            if (value.isEmpty()) {
                passwords.forget(key);
                clear.remove(key);
            } else if (passwords.write(key, value, &why)) {
                value = keyringMarker();
                clear.remove(key);
            } else {
                if (ServerPasswords::available())
                    ctx.log.LogError(QStringLiteral("The keyring did not take the password of ") + key + u' '
                                         + why,
                                     QStringLiteral("WriteSettings2"));
                // No keyring: a password the file held in clear stays there as it was read (the
                // next start needs it); one typed in this run lives in memory only, never in the file.
                if (clear.value(key) != value) {
                    clear.remove(key);
                    value.clear();
                }
            }
        }
        text += QLatin1String(k.key) + u'=' + value + QStringLiteral("\r\n");
    }
    text += QStringLiteral("\r\n");
    return writeFileAtomically(serverSettingsFile(ctx.paths), toLatin1Bytes(text), error, true);
}

} // namespace kav
