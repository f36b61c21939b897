#include "shell/quit.h"

#include "import/markers.h"
#include "shell/session.h"
#include "support/bookfixture.h"
#include "support/dbhelpers.h"

#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace kav {
namespace {

// The quit sequence on a real install root with a working sheet that is not saved yet.
class Quit : public ::testing::Test {
protected:
    Quit() : session(f.ctx())
    {
        sheet = f.addSheet("NIFTY", QDate(2026, 12, 29));
        f.ctx().db.exec("DELETE FROM SheetList"); // only the working copy holds it
        session.workingTablesFilled = true;         // as the main window's load leaves them
        hooks.StopTimers = [this] { events << "StopTimers"; };
        hooks.RestartTimers = [this] { events << "RestartTimers"; };
        hooks.ReplaceSavedMarkers = [this](QString *e) { return ReplaceSavedMarkers(f.ctx().paths, e); };
        hooks.BackupDatabase = [this] { events << "BackupDatabase"; };
        hooks.CloseSheetWindow = [this] { events << "CloseSheetWindow"; };
        hooks.CloseMainWindow = [this] { events << "CloseMainWindow"; };
        for (const QString &kind : loadedFileMarkerKinds() + QStringList{"EQBSE", "FOBSE"})
            test::writeBytes(workingMarkerFile(f.ctx().paths, kind), "x\r\n");
    }

    ino_t inode()
    {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(f.file("Masters/Kaviron.mdb")).constData(), &st), 0);
        return st.st_ino;
    }

    int savedSheets() { return test::scalar(f.ctx().db, "SELECT count(*) FROM SheetList").toInt(); }

    test::BookFixture f;
    Session session;
    QuitHooks hooks;
    QStringList events;
    QString sheet;
};

TEST_F(Quit, NoToAreUSureChangesNothing)
{
    f.ui().answer(MsgAnswer::No);
    EXPECT_EQ(QuitApplication(session, hooks), QuitOutcome::Declined);
    EXPECT_EQ(f.ui().texts(), QStringList({"Are U Sure?"}));
    EXPECT_EQ(f.ui().shown.first().title, "Quit Varnex?");
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(session.EXITAPPFLAG);
    EXPECT_EQ(savedSheets(), 0);
}

TEST_F(Quit, SaveBackupCompactAndEnd)
{
    f.ctx().settings.intAskBackupBeforeClose = 1;
    f.ui().answer(MsgAnswer::Yes); // Are U Sure?
    f.ui().answer(MsgAnswer::Yes); // Save All Sheets ?
    f.ui().answer(MsgAnswer::Yes); // Backup Database ?
    EXPECT_EQ(QuitApplication(session, hooks), QuitOutcome::Ended);
    EXPECT_EQ(f.ui().texts(), QStringList({"Are U Sure?", "Save All Sheets ?", "Backup Database ?"}));
    EXPECT_EQ(f.ui().shown[1].title, "Before Quit");
    EXPECT_EQ(events, QStringList({"StopTimers", "BackupDatabase", "CloseSheetWindow", "CloseMainWindow"}));
    EXPECT_TRUE(session.EXITAPPFLAG);
    EXPECT_EQ(savedSheets(), 1);
    // The compaction ran on the live connections and left them open.
    EXPECT_TRUE(f.ctx().db.isOpen());
    EXPECT_FALSE(QFileInfo::exists(f.file("Masters/Kaviron_Compact.mdb")));
    // The working marker copies of every kind the loads use go; the two older BSE names stay.
    for (const QString &gone : loadedFileMarkerKinds())
        EXPECT_FALSE(QFileInfo::exists(workingMarkerFile(f.ctx().paths, gone))) << gone.toStdString();
    for (const char *kept : {"EQBSE", "FOBSE"})
        EXPECT_TRUE(QFileInfo::exists(f.file(QStringLiteral("KavirontrdFileLoaded%1Copy.txt").arg(kept)))) << kept;
}

TEST_F(Quit, NoSaveMeansNoBackupQuestionButTheCompactionRuns)
{
    f.ctx().settings.intAskBackupBeforeClose = 1;
    f.ui().answer(MsgAnswer::Yes);
    f.ui().answer(MsgAnswer::No);
    const ino_t before = inode();
    EXPECT_EQ(QuitApplication(session, hooks), QuitOutcome::Ended);
    EXPECT_EQ(f.ui().texts(), QStringList({"Are U Sure?", "Save All Sheets ?"}));
    EXPECT_FALSE(events.contains("BackupDatabase"));
    EXPECT_EQ(savedSheets(), 0);
    // The compacted copy replaced the file: a new inode under the same name.
    EXPECT_NE(inode(), before);
    EXPECT_TRUE(events.contains("CloseMainWindow"));
}

TEST_F(Quit, BackupIsNotOfferedWhenTheSettingIsOff)
{
    f.ctx().settings.intAskBackupBeforeClose = 0;
    EXPECT_EQ(QuitApplication(session, hooks), QuitOutcome::Ended);
    EXPECT_EQ(f.ui().texts(), QStringList({"Are U Sure?", "Save All Sheets ?"}));
    EXPECT_EQ(savedSheets(), 1);
}

// A start that stopped before the working tables were filled leaves nothing to save: saving the
// tables as an earlier run left them would put that run's trades into the saved history again.
TEST_F(Quit, ARunWhoseWorkingTablesWereNeverFilledOffersNoSave)
{
    session.workingTablesFilled = false;
    f.ctx().settings.intAskBackupBeforeClose = 1;
    EXPECT_EQ(QuitApplication(session, hooks), QuitOutcome::Ended);
    EXPECT_EQ(f.ui().texts(), QStringList({"Are U Sure?"}));
    EXPECT_EQ(savedSheets(), 0);
    EXPECT_TRUE(events.contains("CloseMainWindow"));
}

TEST_F(Quit, AFailedSaveStopsTheQuit)
{
    ASSERT_TRUE(f.ctx().db.exec("DROP TABLE TempTrack")); // the save's third step cannot run
    f.ctx().settings.intAskBackupBeforeClose = 1;
    EXPECT_EQ(QuitApplication(session, hooks), QuitOutcome::SaveFailed);
    EXPECT_EQ(events, QStringList({"StopTimers", "RestartTimers"}));
    EXPECT_FALSE(session.EXITAPPFLAG);
    ASSERT_EQ(f.ui().texts().size(), 3);
    EXPECT_TRUE(f.ui().texts()[2].startsWith("All Sheets NOT Saved !")) << f.ui().texts()[2].toStdString();
    EXPECT_EQ(savedSheets(), 0); // the save rolled back whole
    EXPECT_TRUE(QFileInfo::exists(f.file("KavirontrdFileLoadedFOCopy.txt")));
}

} // namespace
} // namespace kav
