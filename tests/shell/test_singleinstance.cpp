#include "app/programhooks.h"
#include "shell/accounts.h"
#include "shell/singleinstance.h"
#include "shell/ui/startupchain.h"
#include "support/fixtures.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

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

// The temp folder of the environment does not decide where copies meet.
TEST(SingleInstance, ALaterStartWithAnotherTempFolderStillFindsTheFirst)
{
    QTemporaryDir root, otherTemp;
    const QByteArray before = qgetenv("TMPDIR");
    SingleInstance first(root.path());
    ASSERT_TRUE(first.start());
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

    qputenv("TMPDIR", otherTemp.path().toLocal8Bit());
    SingleInstance second(root.path());
    const bool secondRuns = second.start();
    if (before.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", before);
    EXPECT_FALSE(secondRuns);
    EXPECT_TRUE(raised.count() > 0 || raised.wait(5000));
    EXPECT_TRUE(QDir(otherTemp.path()).isEmpty());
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

TEST(SingleInstance, AMinimisedMaximisedMainWindowComesBackMaximised)
{
    test::TempRoot t;
    t.open();
    ASSERT_TRUE(LoginAccounts(t.ctx()).SetDefaultPassword("tiger", "tiger"));
    StartupChain chain(t.ctx(), {});
    chain.setHooks(ProgramHooks(chain));
    SingleInstance first(t.root());
    ASSERT_TRUE(first.start());
    QObject::connect(&first, &SingleInstance::raiseRequested, &chain, &StartupChain::raiseCurrentWindow);
    chain.start();
    QTest::mouseClick(chain.splash()->Command1, Qt::LeftButton);
    ASSERT_NE(chain.login(), nullptr);
    chain.login()->txtUserName->setText("merlo");
    chain.login()->txtPassword->setText("tiger");
    QTest::mouseClick(chain.login()->cmdOK, Qt::LeftButton);
    QWidget *main = chain.mainWindow();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(main->isMaximized());

    main->setWindowState(main->windowState() | Qt::WindowMinimized);
    QApplication::processEvents();
    ASSERT_TRUE(main->isMinimized());

    QSignalSpy raised(&first, &SingleInstance::raiseRequested);
    SingleInstance second(t.root());
    EXPECT_FALSE(second.start());
    ASSERT_TRUE(raised.count() > 0 || raised.wait(5000));
    QApplication::processEvents();
    EXPECT_FALSE(main->isMinimized());
    EXPECT_TRUE(main->isMaximized());
    EXPECT_TRUE(main->isVisible());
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

    // The second copy comes from another environment: its own temp and runtime folders.
    QTemporaryDir otherTemp;
    QProcessEnvironment secondEnv = env;
    secondEnv.insert(QStringLiteral("TMPDIR"), otherTemp.path());
    secondEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherTemp.path());
    QProcess second;
    second.setProcessEnvironment(secondEnv);
    second.start(program, {});
    EXPECT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    // Neither copy has touched the install root: the first waits at its disclaimer.
    EXPECT_TRUE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    first.kill();
    first.waitForFinished(5000);
    QLocalServer::removeServer(name); // a killed copy leaves its socket file behind
}

// The processes below this one's tree that run on `display`, of the given names.
QList<qint64> processesOnDisplay(const QString &display, const QStringList &names)
{
    QList<qint64> found;
    const QByteArray wanted = "DISPLAY=" + display.toLatin1();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        if (!names.contains(QString::fromLatin1(test::readBytes("/proc/" + entry + "/comm").trimmed())))
            continue;
        if (test::readBytes("/proc/" + entry + "/environ").split('\0').contains(wanted))
            found << pid;
    }
    return found;
}

// On a desktop without a session bus, the program's libraries must not leave a bus daemon behind.
TEST(SingleInstance, WithoutASessionBusNoBusDaemonOutlivesTheProgram)
{
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../kaviron"));
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "the program is not built next to the tests: " << program.toStdString();
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("dbus-launch")).isEmpty())
        GTEST_SKIP() << "needs Xvfb and dbus-launch";

    // An X server of our own that stays up after the program, as a desktop does.
    QProcess server;
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.canReadLine(); }, 15000));
    const QString display = u':' + QString::fromLatin1(server.readLine().trimmed());

    QTemporaryDir root, runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()); // no bus socket in it
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("KAVIRON_HOME"), root.path());
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(program, {});
    ASSERT_TRUE(run.waitForStarted(10000));
    const QString name = SingleInstance::serverName(root.path());
    const bool up = QTest::qWaitFor(
        [&] {
            QLocalSocket s;
            s.connectToServer(name);
            return s.waitForConnected(100);
        },
        15000);
    QTest::qWait(1500); // the splash is on the screen with everything its libraries started
    run.kill();
    run.waitForFinished(5000);
    QLocalServer::removeServer(name);

    const QList<qint64> left = processesOnDisplay(display, {QStringLiteral("dbus-launch"), QStringLiteral("dbus-daemon")});
    for (qint64 pid : left)
        ::kill(pid_t(pid), SIGTERM); // launched by the run above
    server.terminate();
    server.waitForFinished(5000);
    ASSERT_TRUE(up) << "the program did not come up on " << display.toStdString();
    EXPECT_TRUE(left.isEmpty()) << left.size() << " bus processes left on " << display.toStdString();
}

} // namespace
} // namespace kav
