#include "core/clock.h"
#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kav;

namespace {

class LogTest : public ::testing::Test {
protected:
    QString content(const QString &path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return QString::fromLatin1(f.readAll());
    }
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
    log.setFileName(dir.filePath("no-such-folder/LogKaviron.txt"));
    EXPECT_EQ(log.fileName(), dir.filePath("Log.txt"));
    log.Log("one");
    log.Log("two");
    EXPECT_EQ(content(dir.filePath("Log.txt")), "one\r\ntwo\r\n");
    EXPECT_FALSE(QDir(dir.filePath("no-such-folder")).exists());

    clsLog slash(clock, dir.path() + "/");
    EXPECT_EQ(slash.fileName(), dir.filePath("Log.txt"));
}
