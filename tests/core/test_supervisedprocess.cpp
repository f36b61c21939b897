#include "core/supervisedprocess.h"
#include "support/fixtures.h"
#include "support/spanstandin.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kav;

namespace {

// A program that starts a child in the background and one in a session of its own, writes their
// pids and then its own to the file $1, and then, as $2 says, exits with code 3, ends by a
// signal, or waits for its children.
const char kProgram[] = R"SH(#!/bin/sh
sleep 60 & echo $! >> "$1"
setsid sh -c 'echo $$ >> "$1"; exec sleep 60' sh "$1" &
tries=0
while [ "$(wc -l < "$1")" -lt 2 ] && [ $tries -lt 1000 ]; do sleep 0.01; tries=$((tries + 1)); done
echo $$ >> "$1"
case "$2" in
  exit) exit 3 ;;
  crash) kill -SEGV $$ ;;
  *) wait ;;
esac
)SH";

QList<qint64> pidsIn(const QString &file)
{
    QList<qint64> pids;
    QFile f(file);
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n'))
            if (const qint64 pid = line.trimmed().toLongLong(); pid > 0)
                pids << pid;
    return pids;
}

std::string running(const QList<qint64> &pids)
{
    std::string out;
    for (qint64 pid : pids)
        if (kav::test::processRuns(pid))
            out += std::to_string(pid) + ' ';
    return out;
}

} // namespace

// However the run ends, nothing the program started runs on once the supervisor has ended.
TEST(SupervisedProcess, NothingTheProgramStartedOutlivesItsRun)
{
    enum class End { Itself, Stopped, StarterEnds };
    struct Case {
        const char *name;
        const char *how;
        End end;
        QProcess::ExitStatus status;
        int code;
    } cases[] = {
        {"the program exits", "exit", End::Itself, QProcess::NormalExit, 3},
        {"a signal ends the program", "crash", End::Itself, QProcess::CrashExit, 0},
        {"the supervisor is asked to stop", "wait", End::Stopped, QProcess::NormalExit, 0},
        {"the program that started the supervisor is killed", "wait", End::StarterEnds, QProcess::NormalExit, 0},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath("program");
    kav::test::writeBytes(program, kProgram);
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString pidFile = dir.filePath(QString("pids-%1").arg(int(&c - cases)));
        auto allWritten = [&] { return pidsIn(pidFile).size() == 3; };
        QList<qint64> watched;
        if (c.end == End::StarterEnds) {
            // A shell starts the supervisor and is killed while the program waits.
            QProcess starter;
            starter.start("/bin/sh", {"-c", "\"$0\" --supervise $$ \"$1\" \"$2\" \"$3\" & echo $!; wait",
                                      QCoreApplication::applicationFilePath(), program, pidFile, c.how});
            ASSERT_TRUE(starter.waitForStarted());
            ASSERT_TRUE(QTest::qWaitFor([&] { return starter.canReadLine(); }, 30000));
            const qint64 supervisor = starter.readLine().trimmed().toLongLong();
            ASSERT_GT(supervisor, 0);
            ASSERT_TRUE(QTest::qWaitFor(allWritten, 30000));
            starter.kill();
            ASSERT_TRUE(starter.waitForFinished());
            watched << supervisor;
        } else {
            QProcess p;
            superviseProgram(p, program, {pidFile, c.how});
            p.start();
            ASSERT_TRUE(p.waitForStarted());
            if (c.end == End::Stopped) {
                ASSERT_TRUE(QTest::qWaitFor(allWritten, 30000));
                EXPECT_TRUE(QTest::qWaitFor([&] { return supervisedProgramStarted(p); }, 30000));
                EXPECT_TRUE(endSupervised(p, 30000));
            } else {
                ASSERT_TRUE(p.waitForFinished(30000));
                EXPECT_EQ(p.exitStatus(), c.status);
                if (c.status == QProcess::NormalExit) {
                    EXPECT_EQ(p.exitCode(), c.code);
                }
                EXPECT_EQ(supervisedStartError(p), "");
            }
            // Once the supervisor has ended, so has everything below it.
            EXPECT_EQ(running(pidsIn(pidFile)), "");
        }
        watched << pidsIn(pidFile);
        EXPECT_EQ(watched.size(), c.end == End::StarterEnds ? 4 : 3);
        // When the starter is killed the supervisor ends the run on its own: a bounded wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return running(watched).empty(); }, 30000))
            << "still running: " << running(watched);
    }
}

// A program the system cannot start is told as such, and nothing of it runs.
TEST(SupervisedProcess, AProgramThatCannotBeStartedIsTold)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char *name;
        QByteArray content; // empty: no file at all
        const char *told;
    } cases[] = {
        {"no such file", {}, "No such file or directory"},
        {"not a program", "\x7f" "ELF not really", "Exec format error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString program = dir.filePath(c.name);
        if (!c.content.isEmpty()) {
            kav::test::writeBytes(program, c.content);
            ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
        }
        QProcess p;
        superviseProgram(p, program, {});
        p.start();
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 127);
        EXPECT_FALSE(supervisedProgramStarted(p));
        EXPECT_EQ(supervisedStartError(p), c.told);
    }
}
