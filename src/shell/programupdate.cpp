/*
 * Checks for a newer program file and installs it. CheckProgramUpdate gets a path from
 * findUpdateFile and stores it in the settings file. It then compares the update's file version,
 * through VersionNumber, with the running build's number from AppVersionNumber, and asks the user.
 * InstallProgramFile reads the expected SHA-256 from the update's checksum file, hashes the
 * update's bytes and writes those same bytes over the context's programFile. Each failure comes
 * back as a reason text that the caller logs and shows.
 */
#include "shell/programupdate.h"

#include "core/context.h"
#include "core/textfile.h"
#include "store/osservices.h"
#include "store/settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace kav {

namespace {

// Source tag for the log entries this file writes.
constexpr const char *kTag = "CHECKPROGRAMUPDATE";

// Sets the reason only when the caller asked for one and always returns false, so a failing step
// can end with return fail(...).
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// The hexadecimal SHA-256 a checksum file gives: its first word ("<hex>  <name>" or the bare hex).
QByteArray expectedChecksum(const QString &checksumFile, QString *error)
{
    QFile f(checksumFile);
    if (!f.open(QIODevice::ReadOnly)) {
        fail(error, QStringLiteral("The update was not installed: its checksum file %1 cannot be read (%2).")
                        .arg(QDir::toNativeSeparators(checksumFile), f.errorString()));
        // An empty result is the failure signal that InstallProgramFile checks; the reason is
        // already in error.
        return {};
    }
    // At most 4096 bytes are read. simplified() folds the whitespace so the first word is the hex
    // however the line is spaced, and toLower() lets an upper-case checksum match the lower-case
    // hex that QCryptographicHash produces.
    const QByteArray word = f.read(4096).simplified().split(' ').value(0).toLower();
    static const QByteArray hex = QByteArrayLiteral("0123456789abcdef");
    // Exactly 64 characters, each one of the 16 hex digits: the 32 bytes of a SHA-256.
    const bool valid = word.size() == 64 && std::all_of(word.begin(), word.end(), [](char c) {
                           return hex.contains(c);
                       });
    if (!valid) {
        fail(error, QStringLiteral("The update was not installed: the checksum file %1 holds no SHA-256 checksum.")
                        .arg(QDir::toNativeSeparators(checksumFile)));
        return {};
    }
    return word;
}

// Whether the two files hold the same bytes; false when either cannot be read.
bool sameContents(const QString &a, const QString &b)
{
    // An empty path, such as an unknown programFile, never counts as the same file.
    if (a.isEmpty() || b.isEmpty())
        return false;
    QFile fa(a), fb(b);
    // Unequal sizes settle the answer before either file is opened, since QFile reports the size
    // of a closed file.
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    while (!fa.atEnd()) {
        // Compares 1 MiB at a time. An empty chunk before the end means a read failed, so the
        // answer is false.
        const QByteArray chunk = fa.read(1 << 20);
        if (chunk.isEmpty() || chunk != fb.read(chunk.size()))
            return false;
    }
    return true;
}

} // namespace

int VersionNumber(const QString &version)
{
    static constexpr int kWeights[] = {1000, 100, 10, 1};
    const QStringList parts = version.split(u'.');
    int number = 0;
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        number += kWeights[i] * parts[i].trimmed().toInt();
    return number;
}

QString AppVersionText(const QString &buildVersion)
{
    const QStringList parts = buildVersion.split(u'.');
    auto part = [&](int i) { return QString::number(parts.value(i).toInt()); };
    return part(0) + u'.' + part(1) + QStringLiteral(".0.") + part(2);
}

int AppVersionNumber(const QString &buildVersion)
{
    const QStringList parts = buildVersion.split(u'.');
    // Agrees with VersionNumber on AppVersionText's result, because the revision stays at the
    // weight-1 place after the inserted 0.
    return 1000 * parts.value(0).toInt() + 100 * parts.value(1).toInt() + parts.value(2).toInt();
}

QString ChecksumFileFor(const QString &updateFile)
{
    return updateFile + QStringLiteral(".sha256");
}

ProgramUpdate::ProgramUpdate(AppContext &ctx, QString buildVersion)
    : m_ctx(ctx), m_buildVersion(std::move(buildVersion)), m_appVersion(AppVersionText(m_buildVersion))
{
}

QString ProgramUpdate::findUpdateFile()
{
    const QString stored = m_ctx.paths.mapStoredPath(m_ctx.settings.strMonthlyUpdatePath);
    if (!stored.isEmpty() && QFileInfo(stored).isFile())
        return stored;
    const QString chosen = m_ctx.ui.openFileName(QStringLiteral("!! Select Varnex Latest Update Path !!"),
                                                 m_ctx.paths.root(), QStringLiteral("Kaviron.exe"),
                                                 QStringLiteral("Application Files (*.exe)"));
    // A cancelled dialog gives empty text; with no file found, the empty result makes
    // CheckProgramUpdate report NoFile.
    if (!chosen.isEmpty() && QFileInfo(chosen).isFile())
        return chosen;
    return {};
}

ProgramUpdate::Outcome ProgramUpdate::CheckProgramUpdate(bool offerWhenEqual)
{
    // Recomputed at each check, so the question below and strAppVersion() show the build's version
    // text.
    m_appVersion = AppVersionText(m_buildVersion);
    const QString path = findUpdateFile();
    if (path.isEmpty()) {
        m_ctx.ui.message(QStringLiteral("Sorry U Didn't Selected Proper Update EXE!!!"));
        return Outcome::NoFile;
    }
    const QString previousPath = m_ctx.settings.strMonthlyUpdatePath;
    // The found path is kept before any question, so the next check finds it without the dialog,
    // even if the user then declines.
    m_ctx.settings.strMonthlyUpdatePath = path;
    QString why;
    if (!WriteSettings(m_ctx.settings, m_ctx.paths.settingsFile(), &why)) {
        m_ctx.settings.strMonthlyUpdatePath = previousPath; // a value the file refused stays out of later writes
        m_ctx.log.LogError(why, QString::fromLatin1(kTag));
        m_ctx.ui.messageBox(SettingsNotSavedText(why), MsgButtons::Ok, MsgIcon::Critical);
    }

    const QString version = GetFileVersion(path);
    const int update = VersionNumber(version);
    const int running = AppVersionNumber(m_buildVersion);
    // Offered when newer, or when equal with offerWhenEqual. Update 1259 against running 1259 is
    // offered only in that case.
    if (!(update > running || (update == running && offerWhenEqual)))
        return Outcome::NoOffer;
    // What is installed already is not offered again at a log-in.
    if (!offerWhenEqual && sameContents(path, m_ctx.programFile))
        return Outcome::NoOffer;
    const QString question = QStringLiteral("Varnex : Kaviron : Version ") + version + QStringLiteral(" Found !!!")
        + QStringLiteral("\r\nYour Running Version is : ") + m_appVersion
        + QStringLiteral("\r\n Do You Want To Update?");
    if (m_ctx.ui.messageBox(question, MsgButtons::YesNo) != MsgAnswer::Yes)
        return Outcome::Declined;
    // A failed install leaves the running program as it was; the reason, already worded for the
    // user, is logged and shown.
    if (!InstallProgramFile(path, &why)) {
        m_ctx.log.LogError(why, QString::fromLatin1(kTag));
        m_ctx.ui.messageBox(why, MsgButtons::Ok, MsgIcon::Critical);
        return Outcome::Refused;
    }
    m_ctx.log.LogEvent(QString::fromLatin1(kTag),
                       QStringLiteral("program file %1 %2 installed from %3").arg(m_ctx.programFile, version, path));
    return Outcome::Installed;
}

bool ProgramUpdate::InstallProgramFile(const QString &updateFile, QString *error)
{
    const QString shown = QDir::toNativeSeparators(updateFile);
    // The checksum file is read before the update is opened, so an update without a valid checksum
    // is never read.
    const QByteArray expected = expectedChecksum(ChecksumFileFor(updateFile), error);
    if (expected.isEmpty())
        return false;
    // What is checked is what gets written: the bytes are read once.
    QFile source(updateFile);
    if (!source.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("Monthly Update Path/Exe not found @ \r\n") + shown);
    const QByteArray bytes = source.readAll();
    // readAll reports no failure of its own, so the device's error is checked to tell a short read
    // from a whole file.
    if (source.error() != QFileDevice::NoError)
        return fail(error, QStringLiteral("The update was not installed: %1 cannot be read (%2).")
                               .arg(shown, source.errorString()));
    // toHex() gives lower-case hex, which matches the lower-cased expected text.
    if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() != expected)
        return fail(error, QStringLiteral("The update was not installed: %1 does not match its checksum file %2.")
                               .arg(shown, QDir::toNativeSeparators(ChecksumFileFor(updateFile))));

    // Only the program file that runs is ever replaced, whatever the update file is called.
    const QString target = m_ctx.programFile;
    if (target.isEmpty())
        return fail(error, QStringLiteral("The update was not installed: the program file that runs is not known."));
    const QString canonical = QFileInfo(target).canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist, so the check on canonical keeps
    // two missing files from counting as one.
    if (!canonical.isEmpty() && canonical == QFileInfo(updateFile).canonicalFilePath())
        return true; // the update file is the program file itself
    // Written beside the program file and renamed over it: the running program keeps its old file
    // until it ends, and the next start runs the new one.
    ReplacingFile out(target);
    QString why;
    if (out.open(QIODevice::WriteOnly)) {
        // Owner read, write and execute; group and others read and execute (0755), so the new
        // program file can be started.
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                           | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                           | QFileDevice::ExeOther);
        // A short write counts as failure. commit() is what puts the new file in place, so the
        // program file changes only once every byte is written.
        if (out.write(bytes) == bytes.size() && out.commit())
            return true;
        why = out.errorString();
        // Drops the partly written file and leaves the old program file untouched.
        out.cancelWriting();
    } else {
        why = out.errorString();
    }
    const QString program = QDir::toNativeSeparators(target);
    // The message names both files so the user can copy the update in by hand.
    return fail(error, QStringLiteral("The update was not installed: %1 cannot be replaced by this user (%2).\r\n"
                                      "Copy %3 over %1 as a user who may write it, then start the program again.")
                           .arg(program, why, shown));
}

} // namespace kav
