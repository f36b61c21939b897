/*
 * Test helpers for an install root in a temporary folder and for raw file access. TempRoot keeps
 * its folder, clock and scripted UI for its whole life and rebuilds only the AppContext around
 * them, so each new context sees the same files, time and scripted answers. `open` must run before
 * code that needs an opened root. copyOfKilledWrite forks a child that runs writeFileAtomically
 * under a 16-byte file-size limit, then reports the one file that appeared beside the target.
 */
#include "support/fixtures.h"

#include "core/textfile.h"
#include "store/installroot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kav::test {

TempRoot::TempRoot(QDateTime now) : m_clock(std::move(now))
{
    m_ctx = std::make_unique<AppContext>(InstallPaths(m_dir.path()), m_clock, m_ui);
}

AppContext &TempRoot::open()
{
    QString error;
    EXPECT_TRUE(OpenInstallRoot(*m_ctx, &error)) << error.toStdString();
    return *m_ctx;
}

AppContext &TempRoot::useFolder(const QString &name)
{
    // The old context is destroyed before the new one is built, so two contexts never exist at
    // once over the shared clock and UI.
    m_ctx.reset();
    m_ctx = std::make_unique<AppContext>(InstallPaths(m_dir.filePath(name)), m_clock, m_ui);
    return *m_ctx;
}

AppContext &TempRoot::nextRun()
{
    // The root is copied first because it is read from the context that the reset destroys.
    const QString root = m_ctx->paths.root();
    m_ctx.reset();
    m_ctx = std::make_unique<AppContext>(InstallPaths(root), m_clock, m_ui);
    return open();
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

QString copyOfKilledWrite(const QString &path)
{
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    // This list, taken before the fork, lets the write's copy be found afterwards as the one name
    // not in it.
    const QStringList before = folder.entryList(QDir::Files | QDir::Hidden);
    (void)QRandomGenerator::global()->generate(); // made before the child, which only uses it
    const pid_t child = ::fork();
    if (child == 0) {
        // The write dies of SIGXFSZ once its copy holds 16 bytes.
        const rlimit limit{16, 16};
        // Core dumps are turned off so the deliberate signal death writes no core file.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The 4096 bytes go well past the 16-byte limit, so the child should die inside this call;
        // _exit is reached only if it does not, and the parent's signal check then fails the test.
        writeFileAtomically(path, QByteArray(4096, 'x'));
        ::_exit(0);
    }
    int status = 0;
    EXPECT_GT(child, 0);
    if (child <= 0 || ::waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "no child for the killed write of " << path.toStdString();
        return {};
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << path.toStdString();
    QStringList left;
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden))
        if (!before.contains(name))
            left << folder.filePath(name);
    // No new file means the write left no copy, and several cannot be told apart, so both cases
    // fail and return empty.
    if (left.size() != 1) {
        ADD_FAILURE() << "the killed write of " << path.toStdString() << " left " << left.join(", ").toStdString();
        return {};
    }
    return left.first();
}

} // namespace kav::test
