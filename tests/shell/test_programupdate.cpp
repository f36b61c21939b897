// The program-file update at the log-in, on fixture program files that carry version markers and
// checksum files, against a running program of version 1.1 revision 159.
#include "shell/programupdate.h"

#include "store/osservices.h"
#include "store/settings.h"
#include "support/fixtures.h"
#include "support/plainfileaccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kav {
namespace {

constexpr const char *kRunning = "1.1.159";

// Each fixture case is a folder under the test data holding a Kaviron.exe; its checksum file is
// found beside it through ChecksumFileFor.
QString fixture(const char *kase)
{
    return QStringLiteral(KAVIRON_TEST_DATA "/update/%1/Kaviron.exe").arg(QLatin1String(kase));
}

// The exact Yes/No question the update shows, with the found version filled in; the
// running-version line is fixed because every check runs as kRunning.
QString offer(const QString &version)
{
    return QStringLiteral("Varnex : Kaviron : Version %1 Found !!!\r\nYour Running Version is : 1.1.0.159\r\n"
                          " Do You Want To Update?")
        .arg(version);
}

TEST(ProgramUpdate, VersionNumbers)
{
    struct Case {
        const char *version;
        int number;
    } cases[] = {
        {"1.1.0.159", 1259}, {"1.2.0.0", 1200}, {"1.2.0.60", 1260}, {"1.2", 1200},
        {"1.2.3.4.5", 1234}, {"", 0},           {"x.2", 200},
    };
    // The version text goes with each failure so the case can be told apart.
    for (const Case &c : cases)
        EXPECT_EQ(VersionNumber(QLatin1String(c.version)), c.number) << c.version;
    EXPECT_EQ(AppVersionText(kRunning), "1.1.0.159");
    EXPECT_EQ(AppVersionNumber(kRunning), 1259);
}

// The install root, a source folder for updates and a separate bin folder for the running program
// file keep apart what an install may touch, so each test can check that nothing lands where it
// should not.
class Update : public ::testing::Test {
protected:
    // The program that runs lives in a folder of its own, apart from the install root.
    Update()
    {
        t.open();
        // The bin folder must exist before the running program file is written into it.
        QDir().mkpath(m_bin.filePath("bin"));
        // programFile is the file an install replaces; the tests check it by these exact bytes.
        t.ctx().programFile = installed();
        test::writeBytes(installed(), "running program");
    }

    // Copies a fixture case (program file and checksum) to a folder with a blank in its name, as
    // the stored update path.
    QString place(const char *kase)
    {
        const QString folder = QDir(m_source.path()).filePath(QStringLiteral("monthly update"));
        QDir().mkpath(folder);
        const QString target = QDir(folder).filePath(QStringLiteral("Kaviron.exe"));
        // QFile::copy does not write over an existing file, and place is called again in loops and
        // after earlier tests, so old copies go first.
        QFile::remove(target);
        QFile::remove(ChecksumFileFor(target));
        EXPECT_TRUE(QFile::copy(fixture(kase), target));
        EXPECT_TRUE(QFile::copy(ChecksumFileFor(fixture(kase)), ChecksumFileFor(target)));
        // The stored update path is where CheckProgramUpdate looks for the offered file.
        t.ctx().settings.strMonthlyUpdatePath = target;
        return target;
    }

    // A fresh ProgramUpdate on each call; offerWhenEqual lets a file of the running version be
    // offered, as an explicit update run does.
    ProgramUpdate::Outcome check(bool offerWhenEqual)
    {
        return ProgramUpdate(t.ctx(), QString::fromLatin1(kRunning)).CheckProgramUpdate(offerWhenEqual);
    }

    QString installed() const { return m_bin.filePath(QStringLiteral("bin/kaviron")); }
    // Hidden files are listed too, so a leftover temporary copy beside the program file would
    // show.
    QStringList binFiles() const { return QDir(m_bin.filePath("bin")).entryList(QDir::Files | QDir::Hidden); }

    test::TempRoot t;
    QTemporaryDir m_source;
    QTemporaryDir m_bin;
};

TEST_F(Update, ANewerFileReplacesTheProgramFileThatRuns)
{
    const QString source = place("newer");
    // The answer is queued before the check, for the question it will show.
    t.ui().answer(MsgAnswer::Yes);
    EXPECT_EQ(check(false), ProgramUpdate::Outcome::Installed);
    ASSERT_EQ(t.ui().texts(), QStringList({offer("1.2.0.60")}));
    EXPECT_EQ(t.ui().shown[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(test::readBytes(installed()), test::readBytes(source));
    EXPECT_EQ(GetFileVersion(installed()), "1.2.0.60");
    // The replaced file must still be executable by its owner, or the next start would fail.
    EXPECT_TRUE(QFileInfo(installed()).permissions() & QFileDevice::ExeOwner);
    // No temporary copy is left beside it, and nothing lands in the install root.
    EXPECT_EQ(binFiles(), QStringList({"kaviron"}));
    EXPECT_EQ(QDir(t.root()).entryList({"Kaviron.exe*"}, QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(Update, TheDefaultPathIsInstalledOnceAndNeverOfferedAgain)
{
    // The update at its default place, the install root, under the name the dialog proposes.
    const QString update = t.file("Kaviron.exe");
    ASSERT_TRUE(QFile::copy(fixture("newer"), update));
    ASSERT_TRUE(QFile::copy(ChecksumFileFor(fixture("newer")), ChecksumFileFor(update)));
    t.ctx().settings.strMonthlyUpdatePath = update;
    t.ui().answer(MsgAnswer::Yes);
    ASSERT_EQ(check(false), ProgramUpdate::Outcome::Installed);
    EXPECT_EQ(test::readBytes(installed()), test::readBytes(update));

    // Started again, the new program runs: nothing is offered. Neither is it while the old one
    // still runs, since its program file is the update already.
    t.ui().shown.clear();
    // Running as 1.2.60 counts 1260, equal to the installed update, and without offerWhenEqual
    // nothing is offered.
    EXPECT_EQ(ProgramUpdate(t.ctx(), "1.2.60").CheckProgramUpdate(false), ProgramUpdate::Outcome::NoOffer);
    // Still running as 1.1.159, yet the program file now holds the update's own bytes, so it is
    // not offered again.
    EXPECT_EQ(check(false), ProgramUpdate::Outcome::NoOffer);
    EXPECT_TRUE(t.ui().texts().isEmpty()) << t.ui().texts().join(" | ").toStdString();
}

TEST_F(Update, AnUpdateOfAnyNameReplacesOnlyTheProgramFile)
{
    // An update named as another program or file of the install root replaces the program file,
    // never that one.
    for (const char *name : {"spanit.exe", "contract.txt"}) {
        const QString other = t.file(QLatin1String(name));
        test::writeBytes(other, "the user's own file");
        // The previous pass replaced the program file; it is reset so each name is checked from
        // the same start.
        test::writeBytes(installed(), "running program");
        const QString update = QDir(m_source.path()).filePath(QLatin1String(name));
        ASSERT_TRUE(QFile::copy(fixture("newer"), update));
        ASSERT_TRUE(QFile::copy(ChecksumFileFor(fixture("newer")), ChecksumFileFor(update)));
        t.ctx().settings.strMonthlyUpdatePath = update;
        t.ui().answer(MsgAnswer::Yes);
        EXPECT_EQ(check(false), ProgramUpdate::Outcome::Installed) << name;
        EXPECT_EQ(test::readBytes(installed()), test::readBytes(update)) << name;
        EXPECT_EQ(test::readBytes(other), "the user's own file") << name;
    }
}

TEST_F(Update, AProgramFileThisUserMayNotReplaceIsLeftAndTheUserToldWhere)
{
    const QString source = place("newer");
    const QString bin = m_bin.filePath("bin");
    // Without write permission on its folder the program file cannot be replaced there.
    ASSERT_TRUE(QFile::setPermissions(bin, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    {
        test::PlainFileAccess plain;
        // Where permissions do not bind the user running the tests, the refusal cannot be
        // provoked.
        if (!plain.active())
            GTEST_SKIP() << "file permissions do not bind this user";
        t.ui().answer(MsgAnswer::Yes);
        EXPECT_EQ(check(false), ProgramUpdate::Outcome::Refused);
    }
    // Write permission comes back before any ASSERT can end the test, so the temporary folder can
    // still be removed.
    QFile::setPermissions(bin, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Two messages: the offer, then the refusal naming the file and how to install it by hand.
    ASSERT_EQ(t.ui().shown.size(), 2);
    const QString told = t.ui().shown[1].text;
    EXPECT_TRUE(told.startsWith("The update was not installed: " + installed() + " cannot be replaced by this user"))
        << told.toStdString();
    EXPECT_TRUE(told.endsWith("Copy " + source + " over " + installed()
                              + " as a user who may write it, then start the program again."))
        << told.toStdString();
    EXPECT_EQ(test::readBytes(installed()), "running program");
    EXPECT_EQ(binFiles(), QStringList({"kaviron"}));

    // With no program file known, nothing is written anywhere.
    t.ctx().programFile.clear();
    t.ui().shown.clear();
    t.ui().answer(MsgAnswer::Yes);
    EXPECT_EQ(check(false), ProgramUpdate::Outcome::Refused);
    ASSERT_EQ(t.ui().shown.size(), 2);
    EXPECT_EQ(t.ui().shown[1].text, "The update was not installed: the program file that runs is not known.");
    EXPECT_EQ(test::readBytes(installed()), "running program");
}

TEST_F(Update, NoLeavesTheInstalledFileAlone)
{
    place("newer");
    t.ui().answer(MsgAnswer::No);
    EXPECT_EQ(check(false), ProgramUpdate::Outcome::Declined);
    EXPECT_EQ(test::readBytes(installed()), "running program");
}

TEST_F(Update, AnEqualVersionIsOfferedOnlyByUpdateExe)
{
    place("equal");
    // No answer is queued, since nothing is expected to be asked.
    EXPECT_EQ(check(false), ProgramUpdate::Outcome::NoOffer);
    EXPECT_TRUE(t.ui().texts().isEmpty());
    t.ui().answer(MsgAnswer::Yes);
    EXPECT_EQ(check(true), ProgramUpdate::Outcome::Installed);
    EXPECT_EQ(t.ui().texts(), QStringList({offer("1.1.0.159")}));
}

TEST_F(Update, AnOlderOrUnversionedFileIsNeverOffered)
{
    // 1.2.0.0 counts 1200 against the running 1259.
    for (const char *kase : {"older", "unversioned"}) {
        // The same folder and names serve both cases; place removes the earlier copy first.
        place(kase);
        EXPECT_EQ(check(true), ProgramUpdate::Outcome::NoOffer) << kase;
    }
    EXPECT_TRUE(t.ui().texts().isEmpty());
    EXPECT_EQ(test::readBytes(installed()), "running program");
}

TEST_F(Update, AFileThatFailsItsChecksumIsRefusedPlainly)
{
    // The offer is still shown; the checksum is only checked after the Yes.
    const QString source = place("badsum");
    t.ui().answer(MsgAnswer::Yes);
    EXPECT_EQ(check(false), ProgramUpdate::Outcome::Refused);
    ASSERT_EQ(t.ui().shown.size(), 2);
    EXPECT_EQ(t.ui().shown[0].text, offer("1.3.0.0"));
    EXPECT_EQ(t.ui().shown[1].text, QStringLiteral("The update was not installed: %1 does not match its checksum "
                                                   "file %1.sha256.")
                                        .arg(source));
    EXPECT_EQ(test::readBytes(installed()), "running program");

    // Without a checksum file nothing is installed either.
    QFile::remove(ChecksumFileFor(source));
    t.ui().shown.clear();
    t.ui().answer(MsgAnswer::Yes);
    EXPECT_EQ(check(false), ProgramUpdate::Outcome::Refused);
    ASSERT_EQ(t.ui().shown.size(), 2);
    EXPECT_TRUE(t.ui().shown[1].text.startsWith("The update was not installed: its checksum file"))
        << t.ui().shown[1].text.toStdString();
    EXPECT_EQ(test::readBytes(installed()), "running program");
}

TEST_F(Update, AMissingFileAsksForOneAndKeepsTheChoice)
{
    // The stored path names no file, so the check asks for one with a file dialog.
    t.ctx().settings.strMonthlyUpdatePath = t.file("nowhere/Kaviron.exe");
    EXPECT_EQ(check(false), ProgramUpdate::Outcome::NoFile);
    ASSERT_EQ(t.ui().fileDialogs.size(), 1);
    // The dialog's title, its starting folder (the install root), the proposed name and the
    // filter.
    EXPECT_EQ(t.ui().fileDialogs[0], QStringList({"!! Select Varnex Latest Update Path !!", t.root(), "Kaviron.exe",
                                                  "Application Files (*.exe)"}));
    // The dialog gives no file back, so the user is told and the stored path stays as it was.
    EXPECT_EQ(t.ui().texts(), QStringList({"Sorry U Didn't Selected Proper Update EXE!!!"}));
    EXPECT_EQ(t.ctx().settings.strMonthlyUpdatePath, t.file("nowhere/Kaviron.exe"));

    // The installed program file itself: the path is kept, an equal version is not offered.
    const QString chosen = place("equal");
    // place stored the chosen path; it is set back to the missing one so the dialog is asked
    // again.
    t.ctx().settings.strMonthlyUpdatePath = t.file("nowhere/Kaviron.exe");
    t.ui().shown.clear();
    t.ui().answerFile(chosen);
    // The chosen file is of the running version, so nothing is offered, but the choice is still
    // kept.
    EXPECT_EQ(check(false), ProgramUpdate::Outcome::NoOffer);
    EXPECT_TRUE(t.ui().texts().isEmpty());
    EXPECT_EQ(t.ctx().settings.strMonthlyUpdatePath, chosen);
    // Reading the settings file again shows that the chosen path was written to disk, not only
    // kept in memory.
    Settings reread;
    ASSERT_TRUE(ReadSettings(reread, t.ctx().paths.settingsFile(), t.ctx().paths, nullptr, nullptr));
    EXPECT_EQ(reread.strMonthlyUpdatePath, chosen);
}

} // namespace
} // namespace kav
