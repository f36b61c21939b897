/*
 * Tests for clsLog, each run with a fixed clock and a fresh temporary folder that serves as the
 * program folder. They check the exact text of error, event and debug lines. They check that
 * entries go to Log.txt in that folder when the configured file's folder is missing or the file
 * refuses a write. They also check that an entry no file takes makes the write return false and is
 * reported once per run, through a listener, only after posted events are delivered.
 */
#include "core/clock.h"
#include "core/context.h"
#include "core/log.h"
#include "support/fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using namespace kav;

namespace {

// Members are built in declaration order, so dir and clock exist before log is built from them;
// the clock always reads 05/03/2026 09:07:03.
class LogTest : public ::testing::Test {
protected:
    QString content(const QString &path)
    {
        QFile f(path);
        // If the file is missing the open fails and readAll yields an empty string, so an
        // unwritten file compares as "".
        f.open(QIODevice::ReadOnly);
        return QString::fromLatin1(f.readAll());
    }
    // /dev/full takes no byte: a disk that is full.
    static void fullDisk(const QString &path)
    {
        // GTEST_SKIP only returns from this helper, which is why the callers check IsSkipped
        // afterwards.
        if (!QFileInfo::exists("/dev/full"))
            GTEST_SKIP() << "no /dev/full";
        ASSERT_TRUE(QFile::link("/dev/full", path));
    }
    // A non-empty directory at the path means it cannot be opened as a file.
    static void folder(const QString &path) { ASSERT_TRUE(QDir().mkpath(path + "/inside")); }

    QTemporaryDir dir;
    FixedClock clock{QDateTime(QDate(2026, 3, 5), QTime(9, 7, 3))};
    clsLog log{clock, dir.path()};
};

} // namespace

TEST_F(LogTest, ErrorLineFormat)
{
    log.setFileName(dir.filePath("LogKaviron.txt"));
    log.LogError(ErrorInfo{13, "Kaviron", "Type mismatch"}, "FORM1LOAD");
    log.LogError(ErrorInfo{5, "Kaviron", "Invalid procedure call"}, "");
    log.LogInvalidErrorObject();
    EXPECT_EQ(content(dir.filePath("LogKaviron.txt")),
              "05/03/2026 09:07:03 : Error 13, Source = Kaviron: Type mismatch in FORM1LOAD\r\n"
              "05/03/2026 09:07:03 : Error 5, Source = Kaviron: Invalid procedure call\r\n"
              "05/03/2026 09:07:03 : Attempt to LogError Failed because invalid object type was passed to logging class\r\n");
}

TEST_F(LogTest, EventAndDebugLines)
{
    log.setFileName(dir.filePath("LogKaviron.txt"));
    log.LogEvent("DESK1", "Varnex Application Started");
    log.DebugIn("RefreshFlexGrids"); // debug off: nothing
    log.setDebug(true);
    // The start tick plus the 42 ms advance gives the "took 42" line written by DebugOut.
    const qint64 start = clock.tickMs();
    log.DebugIn("RefreshFlexGrids");
    clock.advanceMs(42);
    log.DebugOut("RefreshFlexGrids", start);
    log.Log("after");
    EXPECT_EQ(content(dir.filePath("LogKaviron.txt")),
              "05/03/2026 09:07:03 : DESK1 : Varnex Application Started\r\n"
              "05/03/2026 09:07:03 In RefreshFlexGrids\r\n"
              "05/03/2026 09:07:03 Out RefreshFlexGrids\r\nRefreshFlexGrids took 42\r\n\r\n"
              "after\r\n");
}

TEST_F(LogTest, EffectiveFileFallsBackToLogTxtInTheProgramFolder)
{
    EXPECT_EQ(log.fileName(), dir.filePath("Log.txt")); // nothing configured
    // A configured file whose folder does not exist falls back to Log.txt, and the folder is not
    // created.
    log.setFileName(dir.filePath("no-such-folder/LogKaviron.txt"));
    EXPECT_EQ(log.fileName(), dir.filePath("Log.txt"));
    log.Log("one");
    log.Log("two");
    EXPECT_EQ(content(dir.filePath("Log.txt")), "one\r\ntwo\r\n");
    EXPECT_FALSE(QDir(dir.filePath("no-such-folder")).exists());

    // A root with a trailing slash still gives the same Log.txt path, with no doubled separator.
    clsLog slash(clock, dir.path() + "/");
    EXPECT_EQ(slash.fileName(), dir.filePath("Log.txt"));
}

// An entry the configured file does not take is not lost: it goes to Log.txt, as a file that
// cannot be made does.
TEST_F(LogTest, AnEntryTheFileRefusesGoesToLogTxt)
{
    const struct {
        const char *what;
        void (*block)(const QString &);
    } cases[] = {{"a full disk", &LogTest::fullDisk}, {"a folder in its place", &LogTest::folder}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        clsLog log(clock, root.path());
        int told = 0;
        log.setLostListener([&](const QString &) { ++told; });
        log.setFileName(root.filePath("LogKaviron.txt"));
        // The file is blocked after setFileName, so the fallback has to be chosen at each write,
        // not when the name is set.
        c.block(root.filePath("LogKaviron.txt"));
        if (IsSkipped())
            return;
        EXPECT_TRUE(log.Log("one"));
        EXPECT_TRUE(log.Log("two"));
        EXPECT_EQ(content(root.filePath("Log.txt")), "one\r\ntwo\r\n");
        // Falling back is not a loss, so the listener stays silent even after posted events run.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(told, 0);
    }
}

// With neither file writable the entry is lost: the write says so, and the loss is told once a
// run, later, from the event loop (never in the middle of what logged).
TEST_F(LogTest, AnEntryNoFileTakesFailsAndIsToldOnce)
{
    log.setFileName(dir.filePath("LogKaviron.txt"));
    // With both the configured file and Log.txt blocked, no write can land anywhere.
    fullDisk(dir.filePath("LogKaviron.txt"));
    folder(dir.filePath("Log.txt"));
    if (IsSkipped())
        return;
    QStringList told;
    log.setLostListener([&](const QString &why) { told << why; });
    EXPECT_FALSE(log.Log("one"));
    EXPECT_FALSE(log.LogEvent("DESK1", "two"));
    // The loss is not told inside Log; it waits in the event queue until sendPostedEvents.
    EXPECT_TRUE(told.isEmpty());
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(dir.filePath("LogKaviron.txt") + " (")) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(", then " + dir.filePath("Log.txt") + " (")) << told[0].toStdString();
    // A second loss in the same run posts nothing more.
    EXPECT_FALSE(log.Log("three"));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(told.size(), 1);
}

// The program tells the user in a box.
TEST(LogInContext, ALostEntryIsToldInABox)
{
    kav::test::TempRoot t;
    AppContext &ctx = t.open();
    if (!QFileInfo::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // The link fails if a file already exists, so any existing log file is removed first.
    ASSERT_TRUE(QFile::remove(ctx.paths.logFile()) || !QFileInfo::exists(ctx.paths.logFile()));
    ASSERT_TRUE(QFile::link("/dev/full", ctx.paths.logFile()));
    ASSERT_TRUE(QFile::link("/dev/full", ctx.log.defaultFileName()));
    EXPECT_FALSE(ctx.log.LogError("a fault", "TAG"));
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(t.ui().shown.size(), 1);
    EXPECT_TRUE(t.ui().shown[0].text.startsWith("The log cannot be written: " + ctx.paths.logFile() + " ("))
        << t.ui().shown[0].text.toStdString();
    EXPECT_EQ(t.ui().shown[0].buttons, MsgButtons::Ok);
}
