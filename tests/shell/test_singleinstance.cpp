#include "app/programhooks.h"
#include "shell/singleinstance.h"
#include "shell/ui/startupchain.h"
#include "support/fixtures.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace kav {
namespace {

TEST(SingleInstance, ALaterStartOnTheSameRootEndsAndAsksTheFirstToComeForward)
{
    QTemporaryDir root;
    SingleInstance first(root.path());
    ASSERT_TRUE(first.start());
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

    SingleInstance second(root.path());
    EXPECT_FALSE(second.start());
    EXPECT_TRUE(raised.count() > 0 || raised.wait(5000));

    // Another install root is another program.
    QTemporaryDir other;
    SingleInstance elsewhere(other.path());
    EXPECT_TRUE(elsewhere.start());
}

TEST(SingleInstance, ASocketLeftByACrashedCopyDoesNotBlockTheStart)
{
    QTemporaryDir root;
    const QString name = SingleInstance::serverName(root.path());
    {
        // A socket file nobody listens on any more.
        QLocalServer dead;
        dead.setSocketOptions(QLocalServer::UserAccessOption);
        ASSERT_TRUE(dead.listen(name));
        const QString path = dead.fullServerName();
        dead.close();
        if (!QFileInfo::exists(path)) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
    SingleInstance first(root.path());
    EXPECT_TRUE(first.start());
    SingleInstance second(root.path());
    EXPECT_FALSE(second.start());
}

TEST(SingleInstance, TheRaiseBringsTheWindowTheUserIsAtToTheFront)
{
    test::TempRoot t;
    StartupChain chain(t.ctx(), {});
    chain.setHooks(ProgramHooks(chain));
    SingleInstance first(t.root());
    ASSERT_TRUE(first.start());
    QObject::connect(&first, &SingleInstance::raiseRequested, &chain, &StartupChain::raiseCurrentWindow);
    chain.start();
    ASSERT_EQ(chain.currentWindow(), chain.splash());

    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::processEvents();
    chain.splash()->showMinimized();

    QSignalSpy raised(&first, &SingleInstance::raiseRequested);
    SingleInstance second(t.root());
    EXPECT_FALSE(second.start());
    ASSERT_TRUE(raised.count() > 0 || raised.wait(5000));
    EXPECT_FALSE(chain.splash()->isMinimized());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == chain.splash(); }, 2000));
}

// The program itself, started twice on one install root.
TEST(SingleInstance, TheProgramStartedTwiceEndsTheSecondCopy)
{
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../kaviron"));
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "the program is not built next to the tests: " << program.toStdString();
    QTemporaryDir root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVIRON_HOME"), root.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // It is at its splash window once it answers on its socket.
    const QString name = SingleInstance::serverName(root.path());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QLocalSocket s;
            s.connectToServer(name);
            return s.waitForConnected(100);
        },
        15000));

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program, {});
    EXPECT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    // Neither copy has touched the install root: the first waits at its disclaimer.
    EXPECT_TRUE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    first.kill();
    first.waitForFinished(5000);
}

} // namespace
} // namespace kav
