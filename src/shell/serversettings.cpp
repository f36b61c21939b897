#include "shell/serversettings.h"

#include "core/context.h"
#include "core/paths.h"
#include "core/textfile.h"
#include "shell/rememberedlogin.h"

#include <QDir>
#include <QFileInfo>

#include <qt6keychain/keychain.h>

#include <algorithm>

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

const QString kTag = QStringLiteral("ReadSettings2");

// What in `value` the server settings file cannot hold, as the end of "The value of [Key] holds
// ..."; empty when it can. A value is all that follows its key's "=", so "=" is no trouble.
QString unwritable(const QString &value)
{
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("a line break or another control character");
        if (c.unicode() > 0xff)
            return QStringLiteral("the character \"%1\", which the file cannot hold").arg(QString(c));
    }
    return {};
}

// The key a line's text before its "=" names: letter case is no part of a key.
const ServerSettingKey *keyNamed(const QString &text)
{
    for (const ServerSettingKey &k : serverSettingKeys())
        if (text.compare(QLatin1String(k.key), Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

// The key a line without "=" opens with.
const ServerSettingKey *keyOpening(const QString &text)
{
    for (const ServerSettingKey &k : serverSettingKeys())
        if (text.startsWith(QLatin1String(k.key), Qt::CaseInsensitive))
            return &k;
    return nullptr;
}

bool visible(QChar c)
{
    return c == u' ' || (c.isPrint() && !c.isSpace());
}

QString codeOf(QChar c)
{
    return QStringLiteral("U+%1").arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'));
}

// Text with every invisible character shown by its code, since that is most often why a line was
// not read.
QString shownWithCodes(const QString &text)
{
    QString shown;
    for (const QChar c : text)
        shown += visible(c) ? QString(c) : u'<' + codeOf(c) + u'>';
    return shown;
}

// A line the reader passes over, for the log: its text up to "=" (what follows may be a password).
QString lineForLog(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return QStringLiteral("a line without \"=\"");
    QString shown = shownWithCodes(line.left(std::min<qsizetype>(eq, 80)));
    if (eq > 80)
        shown += QStringLiteral("...");
    return u'"' + shown + QStringLiteral("=\"");
}

// Why the lines of a file are no text the reader can take (a UTF-16 byte-order mark; a NUL byte,
// as UTF-16 has in every character of a key); empty when they are.
QString notText(const QString &firstLine, const QString &line)
{
    if (firstLine.startsWith(QLatin1String("\xFF\xFE")) || firstLine.startsWith(QLatin1String("\xFE\xFF")))
        return QStringLiteral("it was saved as UTF-16");
    if (line.contains(QChar(0)))
        return QStringLiteral("it holds NUL bytes, as a file saved as UTF-16 does");
    return {};
}

} // namespace

const ServerSettingKey *serverLineKey(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? keyOpening(line.trimmed()) : keyNamed(line.left(eq).trimmed());
}

QString serverLinePassedOver(const QString &field)
{
    QString key = field.trimmed();
    if (key.endsWith(u'='))
        key.chop(1);
    if (keyNamed(key))
        return {};
    const QString shown = u'"' + shownWithCodes(field) + QStringLiteral("\" is no server setting");
    QString bare;
    QStringList invisible;
    for (const QChar c : key) {
        if (visible(c))
            bare += c;
        else if (!invisible.contains(codeOf(c)))
            invisible += codeOf(c);
    }
    if (!invisible.isEmpty() && keyNamed(bare.trimmed()))
        return shown
               + (invisible.size() == 1 ? QStringLiteral(": an invisible character (%1) stands in its key")
                                        : QStringLiteral(": invisible characters (%1) stand in its key"))
                     .arg(invisible.join(QStringLiteral(", ")));
    return shown;
}

QString serverSettingRefusal(const QString &key, const QString &value)
{
    const QString what = unwritable(value);
    if (what.isEmpty())
        return {};
    return QStringLiteral("The value of %1 holds %2: the server settings file is not written.").arg(key, what);
}

namespace {

// One line of the file: its text, and its bytes as the file holds them.
struct FileLine {
    QString text;
    QByteArray bytes;
};

enum class LinesRead { Read, Unreadable, NotText };

// Reads the lines of the file, each bounded; `byteOrderMark` tells whether the file opens with a
// UTF-8 one. Unreadable or NotText, with `why`, when it cannot be read, or read as text.
LinesRead fileLines(const QString &path, QList<FileLine> *lines, bool *byteOrderMark, QString *why)
{
    TextFileLines file(path, kOwnTextFileMaxLine);
    if (!file.open(why))
        return LinesRead::Unreadable;
    *byteOrderMark = file.byteOrderMark();
    QString line;
    QByteArray bytes;
    for (;;) {
        const TextFileLines::Step step = file.next(&line, &bytes);
        if (step == TextFileLines::Step::End)
            return LinesRead::Read;
        if (step == TextFileLines::Step::Error) {
            *why = file.errorString();
            return LinesRead::Unreadable;
        }
        if (step == TextFileLines::Step::TooLong)
            *why = QStringLiteral("line %1 is longer than %2 characters").arg(file.lineNumber()).arg(kOwnTextFileMaxLine);
        else
            *why = notText(lines->isEmpty() ? line : lines->first().text, line);
        if (!why->isEmpty()) {
            lines->clear();
            return LinesRead::NotText;
        }
        lines->append({line, bytes});
    }
}

// The lines of the file, as fileLines() reads them. False when they cannot be read: then the user
// is told, the file is left as it is until a read takes it, and the fields keep their values.
bool readServerSettingsLines(AppContext &ctx, const QString &path, QList<FileLine> *lines, bool *byteOrderMark)
{
    QString why;
    const LinesRead read = fileLines(path, lines, byteOrderMark, &why);
    if (read == LinesRead::Read)
        return true;
    if (read == LinesRead::Unreadable) {
        ctx.ui.message(QStringLiteral("Error: Exitting...\rUnsaved Data Will Be Lost ReadSettings2"));
        ctx.log.LogError(why, kTag);
    } else {
        const QString name = QFileInfo(path).fileName();
        ctx.ui.messageBox(name + QStringLiteral(" cannot be read as text: ") + why
                              + QStringLiteral(". The server settings are not read from it and it is left as it is: "
                                               "save it as plain text and start the program again."),
                          MsgButtons::Ok, MsgIcon::Exclamation);
        ctx.log.LogError(path + QStringLiteral(" cannot be read as text: ") + why + QStringLiteral(", left as it is"),
                         kTag);
    }
    ctx.settings.strProcTrace = QStringLiteral("out_ReadSettings2");
    ctx.servers.unreadableFile = why;
    return false;
}

// What the reader makes of a line: nothing (blank), none of its keys (passed over, kept as it
// stands), a key line without "=", a value other than a password that the writer would refuse
// (both kept as they stand, the key keeping its value), or a value taken.
struct SortedLine {
    enum Role { Blank, PassedOver, NoEquals, Refused, Taken } role = Blank;
    const ServerSettingKey *key = nullptr;
    QString value;   // all that follows the first "="
    QString refused; // what in the value the writer refuses
};

SortedLine sortLine(const QString &line)
{
    if (line.trimmed().isEmpty())
        return {};
    const ServerSettingKey *k = serverLineKey(line);
    if (!k)
        return {SortedLine::PassedOver, nullptr, {}, {}};
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return {SortedLine::NoEquals, k, {}, {}};
    QString value = line.mid(eq + 1).trimmed();
    if (!k->password) {
        if (QString what = unwritable(value); !what.isEmpty())
            return {SortedLine::Refused, k, std::move(value), std::move(what)};
    }
    return {SortedLine::Taken, k, std::move(value), {}};
}

} // namespace

bool ReadSettings2(AppContext &ctx, const QString &path)
{
    ctx.servers.unreadableFile.clear();
    if (!QFileInfo(path).isFile()) {
        // A fresh install root has none yet: it is made from the values in hand.
        QString why;
        if (!WriteSettings2(ctx, &why)) {
            ctx.ui.message(path + QStringLiteral("\r\nNot Found!"));
            ctx.log.LogError(why, kTag);
            return false;
        }
        ctx.log.Log(QStringLiteral("Created ") + path);
        return true;
    }
    QList<FileLine> lines;
    bool byteOrderMark = false;
    if (!readServerSettingsLines(ctx, path, &lines, &byteOrderMark))
        return false;
    ctx.servers.unreadLines.clear();
    ctx.servers.passedOver.clear();
    ctx.servers.byteOrderMark = byteOrderMark;
    const ServerPasswords passwords(ctx.paths);
    const bool keyring = ServerPasswords::available();
    bool clearTextFound = false;
    bool badLine = false;
    QString above; // the key of the last setting line read
    // Every line counts, the last one too: a file edited by hand may end without its empty line.
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString &line = lines.at(n).text;
        const QByteArray &bytes = lines.at(n).bytes;
        const SortedLine sorted = sortLine(line);
        if (sorted.role == SortedLine::Blank)
            continue;
        if (sorted.role == SortedLine::PassedOver) {
            // Not ours to read, but not ours to drop or move either: it goes back as it stands,
            // where it stands.
            ctx.servers.passedOver.append({bytes, above});
            ctx.log.LogError(QStringLiteral("Line %1 (%2) holds no server setting: kept in the file as it stands")
                                 .arg(n + 1)
                                 .arg(lineForLog(line)),
                             kTag);
            continue;
        }
        const ServerSettingKey *k = sorted.key;
        const QString key = QLatin1String(k->key);
        above = key;
        if (sorted.role == SortedLine::NoEquals) {
            // The line itself may hold a password: only its number goes to the log. The lines
            // after it are still read, so that one bad line costs only its own value.
            if (!badLine)
                ctx.ui.message(QStringLiteral("Error: Exitting...\rUnsaved Data Will Be Lost ReadSettings2"));
            badLine = true;
            ctx.log.LogError(QStringLiteral("Line %1 holds the key %2 without \"=\"").arg(n + 1).arg(key), kTag);
            ctx.settings.strProcTrace = QStringLiteral("out_ReadSettings2");
            ctx.servers.unreadLines.insert(key, bytes);
            continue;
        }
        if (sorted.role == SortedLine::Refused) {
            // A value the writer would refuse is not taken: every later write would fail on it.
            // Only the key goes to the log.
            ctx.log.LogError(QStringLiteral("The value of %1 holds %2: line %3 skipped, %1 keeps its value")
                                 .arg(key, sorted.refused)
                                 .arg(n + 1),
                             kTag);
            ctx.servers.unreadLines.insert(key, bytes);
            continue;
        }
        const QString &value = sorted.value;
        QString &field = ctx.servers.*k->field;
        if (!k->password) {
            field = value;
        } else if (value == keyringMarker()) {
            QString stored;
            if (passwords.read(key, &stored))
                field = stored;
            ctx.servers.clearTextInFile.remove(key);
        } else if (!value.isEmpty()) {
            // A password an older file kept in clear: it moves to the keyring, or stays in the
            // file until a keyring can take it.
            field = value;
            ctx.servers.clearTextInFile.insert(key, value);
            clearTextFound = true;
        } else {
            ctx.servers.clearTextInFile.remove(key);
            if (keyring)
                field.clear();
        }
        ctx.servers.unreadLines.remove(key); // a later line wins
    }
    QString why;
    if (clearTextFound && keyring) {
        if (!WriteSettings2(ctx, &why))
            ctx.log.LogError(why, kTag);
    } else if (clearTextFound && !ctx.servers.clearTextTold) {
        ctx.servers.clearTextTold = true;
        ctx.ui.messageBox(QStringLiteral("No desktop keyring is available: the server passwords stay in clear text in ")
                              + QFileInfo(path).fileName()
                              + QStringLiteral(" until a keyring can keep them."),
                          MsgButtons::Ok, MsgIcon::Exclamation);
    }
    return !badLine;
}

bool ReadKeptLines(AppContext &ctx, const QString &path)
{
    QList<FileLine> lines;
    bool byteOrderMark = false;
    QString why;
    if (fileLines(path, &lines, &byteOrderMark, &why) != LinesRead::Read)
        return false;
    // As ReadSettings2 keeps them; a later line of a key wins.
    QList<ServerSettings::PassedOverLine> passedOver;
    QHash<QString, QByteArray> unread;
    QString above;
    for (const FileLine &l : std::as_const(lines)) {
        const SortedLine sorted = sortLine(l.text);
        if (sorted.key)
            above = QLatin1String(sorted.key->key);
        if (sorted.role == SortedLine::PassedOver)
            passedOver.append({l.bytes, above});
        else if (sorted.role == SortedLine::NoEquals || sorted.role == SortedLine::Refused)
            unread.insert(QLatin1String(sorted.key->key), l.bytes);
        else if (sorted.role == SortedLine::Taken)
            unread.remove(QLatin1String(sorted.key->key));
    }
    ctx.servers.passedOver = passedOver;
    ctx.servers.unreadLines = unread;
    ctx.servers.byteOrderMark = byteOrderMark;
    return true;
}

bool WriteSettings2(AppContext &ctx, QString *error)
{
    const QString path = serverSettingsFile(ctx.paths);
    // A file the last read could not take as text may hold what no value in memory holds.
    if (!ctx.servers.unreadableFile.isEmpty()) {
        if (error)
            *error = QFileInfo(path).fileName() + QStringLiteral(" could not be read as text (")
                     + ctx.servers.unreadableFile + QStringLiteral("): it is left as it is, not written over.");
        return false;
    }
    const ServerPasswords passwords(ctx.paths);
    // What the file cannot hold is refused by its key before anything is written; passwords go
    // to the keyring, so only the others are checked. A line kept as it stood goes back whole.
    for (const ServerSettingKey &k : serverSettingKeys()) {
        if (k.password || ctx.servers.unreadLines.contains(QLatin1String(k.key)))
            continue;
        const QString why = serverSettingRefusal(QLatin1String(k.key), ctx.servers.*k.field);
        if (!why.isEmpty()) {
            if (error)
                *error = why;
            return false;
        }
    }
    // One line per key: the line the last read could not take, as its bytes stood, or the key's
    // text; the lines that hold no setting as they stood, each after the setting it followed.
    struct Line {
        bool asItStood = false;
        QByteArray bytes;
        QString text;
    };
    QList<Line> lines;
    const auto passedOverAfter = [&ctx, &lines](const QString &key) {
        for (const ServerSettings::PassedOverLine &kept : std::as_const(ctx.servers.passedOver))
            if (kept.after == key)
                lines.append({true, kept.bytes, {}});
    };
    passedOverAfter(QString());
    QHash<QString, QString> &clear = ctx.servers.clearTextInFile;
    ctx.servers.passwordsThisRunOnly.clear();
    for (const ServerSettingKey &k : serverSettingKeys()) {
        const auto unread = ctx.servers.unreadLines.constFind(QLatin1String(k.key));
        if (unread != ctx.servers.unreadLines.constEnd()) {
            lines.append({true, *unread, {}});
            passedOverAfter(QLatin1String(k.key));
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
                    ctx.servers.passwordsThisRunOnly.append(key);
                }
            }
        }
        lines.append({false, {}, QLatin1String(k.key) + u'=' + value});
        passedOverAfter(QLatin1String(k.key));
    }
    // Lines kept as they stood go back byte for byte, whatever coding each was saved in. The file
    // keeps its byte-order mark, and the values go in UTF-8, while such a line would read otherwise
    // without it (or a password kept in clear holds more than the code page); else it is written in
    // the single-byte code page, as it always was.
    const auto readsOtherwiseWithoutMark = [](const QByteArray &line) {
        return textFileLine(line, true) != textFileLine(line, false);
    };
    const auto beyondLatin1 = [](const QString &text) {
        return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0xff; });
    };
    bool mark = false;
    for (const Line &line : std::as_const(lines))
        mark = mark || beyondLatin1(line.text) || (ctx.servers.byteOrderMark && readsOtherwiseWithoutMark(line.bytes));
    QByteArray bytes = mark ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    for (const Line &line : std::as_const(lines))
        bytes += (line.asItStood ? line.bytes : mark ? line.text.toUtf8() : line.text.toLatin1()) + "\r\n";
    bytes += "\r\n";
    return writeFileAtomically(path, bytes, error, true);
}

} // namespace kav
