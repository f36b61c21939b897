#include "app/programhooks.h"
#include "shell/accounts.h"
#include "shell/singleinstance.h"
#include "shell/ui/startupchain.h"
#include "support/fixtures.h"

#include <QApplication>
#include <QCryptographicHash>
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
#include <functional>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A user's folder in /tmp that another user made first, in each of the forms it can take.
struct TakenFolder {
    const char *name;
    std::function<bool(const QByteArray &path, uid_t other, const QByteArray &elsewhere)> make;
};

void PrintTo(const TakenFolder &t, std::ostream *os)
{
    *os << t.name;
}

const TakenFolder kTakenFolders[] = {
    {"SymbolicLink", [](const QByteArray &p, uid_t, const QByteArray &elsewhere) { return ::symlink(elsewhere, p) == 0; }},
    {"FolderOfAnotherUser",
     [](const QByteArray &p, uid_t other, const QByteArray &) { return ::mkdir(p, 0700) == 0 && ::chown(p, other, other) == 0; }},
    {"FolderOpenToAll",
     [](const QByteArray &p, uid_t, const QByteArray &) { return ::mkdir(p, 0777) == 0 && ::chmod(p, 0777) == 0; }},
    {"PlainFile",
     [](const QByteArray &p, uid_t, const QByteArray &) {
         const int fd = ::open(p, O_CREAT | O_EXCL | O_WRONLY, 0644);
         return fd >= 0 && ::close(fd) == 0;
     }},
    {"Fifo", [](const QByteArray &p, uid_t, const QByteArray &) { return ::mkfifo(p, 0666) == 0; }},
};

// The program run as a throw-away user (a uid of no account, so without a /run/user folder) whose
// folder in /tmp another user took first. Needs root, to be those users.
class TakenLockFolder : public ::testing::TestWithParam<TakenFolder> {
protected:
    void SetUp() override
    {
        const QString built = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../kaviron"));
        if (!QFileInfo(built).isExecutable())
            GTEST_SKIP() << "the program is not built next to the tests";
        m_setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (::geteuid() != 0 || m_setpriv.isEmpty())
            GTEST_SKIP() << "runs only as root with setpriv: it acts as two other users";
        char base[] = "/tmp/kaviron-test-XXXXXX";
        ASSERT_NE(::mkdtemp(base), nullptr);
        m_base = QString::fromLocal8Bit(base);
        ::chmod(base, 0755);
        // A copy the throw-away user may run wherever the build lies.
        m_program = m_base + QStringLiteral("/kaviron");
        ASSERT_TRUE(QFile::copy(built, m_program));
        ::chmod(QFile::encodeName(m_program), 0755);
        // A uid nobody has, whose folder in /tmp this test makes first (taking it from any other
        // run of the test at the same time).
        for (uid_t u = 61000 + uid_t(::getpid() % 500) * 4; u < 65000 && m_uid == 0; u += 3) {
            const QByteArray taken = "/tmp/kaviron-" + QByteArray::number(u);
            if (::getpwuid(u) || QFileInfo::exists(QStringLiteral("/run/user/%1").arg(u)))
                continue;
            if (GetParam().make(taken, u + 1, QFile::encodeName(m_base)))
                m_uid = u, m_taken = taken;
        }
        ASSERT_NE(m_uid, uid_t(0));
        m_root = ownFolder("root", 0700);
        m_home = ownFolder("home", 0700);
        // The temp folder shared by every user, where the old fallback put the socket.
        m_shared = m_base + QStringLiteral("/shared");
        ASSERT_TRUE(QDir().mkpath(m_shared));
        ::chmod(QFile::encodeName(m_shared), 01777);
    }

    void TearDown() override
    {
        for (QProcess *p : {&first, &second}) {
            p->kill();
            p->waitForFinished(5000);
        }
        if (!m_taken.isEmpty()) {
            struct stat st {};
            if (::lstat(m_taken, &st) == 0 && S_ISDIR(st.st_mode))
                QDir(QString::fromLocal8Bit(m_taken)).removeRecursively();
            else
                ::unlink(m_taken);
        }
        if (!m_base.isEmpty())
            QDir(m_base).removeRecursively();
    }

    QString ownFolder(const char *name, mode_t mode)
    {
        const QString path = m_base + u'/' + QLatin1String(name);
        QDir().mkpath(path);
        ::chown(QFile::encodeName(path), m_uid, m_uid);
        ::chmod(QFile::encodeName(path), mode);
        return path;
    }

    // The program started as the throw-away user on the install root, with its own temp folder.
    void startAsUser(QProcess &p, const QString &tempFolder)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *v : {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                              "XDG_CACHE_HOME"})
            env.remove(QLatin1String(v));
        env.insert(QStringLiteral("KAVIRON_HOME"), m_root);
        env.insert(QStringLiteral("HOME"), m_home);
        env.insert(QStringLiteral("TMPDIR"), tempFolder);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_home);
        p.start(m_setpriv, {QStringLiteral("--reuid=%1").arg(m_uid), QStringLiteral("--regid=%1").arg(m_uid),
                            QStringLiteral("--clear-groups"), m_program});
    }

    bool answers(const QString &name)
    {
        QLocalSocket s;
        s.connectToServer(name);
        return s.waitForConnected(100);
    }

    QString m_setpriv, m_base, m_program, m_root, m_home, m_shared;
    QByteArray m_taken;
    uid_t m_uid = 0;
    QProcess first, second;
};

// One copy per install root all the same, and no listener of another user's stops the start.
TEST_P(TakenLockFolder, OneCopyRunsPerInstallRootAndNoOtherUserEndsIt)
{
    // Another user listens where the temp folder would have held the lock.
    const QByteArray hash = QCryptographicHash::hash(QFileInfo(m_root).canonicalFilePath().toUtf8(),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(16);
    QLocalServer squatter;
    squatter.setSocketOptions(QLocalServer::WorldAccessOption);
    ASSERT_TRUE(squatter.listen(m_shared + QStringLiteral("/Kaviron-%1-%2").arg(m_uid).arg(QString::fromLatin1(hash))));

    startAsUser(first, m_shared);
    ASSERT_TRUE(first.waitForStarted(10000));
    const QString name = SingleInstance::installRootServerName(m_root);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers(name) || first.state() != QProcess::Running; }, 20000));
    ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();
    EXPECT_FALSE(squatter.hasPendingConnections());

    // A second copy, from another temp folder, brings the first to the front and ends.
    const QString otherTemp = ownFolder("tmp2", 0700);
    startAsUser(second, otherTemp);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

// With the install root open to others too there is no place of the user's own: the start says
// which folder to remove, in a box that stays up, and never ends without a word.
TEST_P(TakenLockFolder, WithNoPlaceOfItsOwnTheStartSaysWhichFolderToRemove)
{
    ::chmod(QFile::encodeName(m_root), 0777);
    startAsUser(first, m_shared);
    ASSERT_TRUE(first.waitForStarted(10000));
    QByteArray said;
    QTest::qWaitFor(
        [&] {
            said += first.readAllStandardError();
            return said.contains("Remove") || first.state() != QProcess::Running;
        },
        20000);
    said += first.readAllStandardError();
    EXPECT_TRUE(said.contains("Remove " + m_taken)) << said.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running) << "the box is up";
    EXPECT_FALSE(QFileInfo::exists(SingleInstance::installRootServerName(m_root)));
}

INSTANTIATE_TEST_SUITE_P(Forms, TakenLockFolder, ::testing::ValuesIn(kTakenFolders),
                         [](const ::testing::TestParamInfo<TakenFolder> &info) { return std::string(info.param.name); });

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
