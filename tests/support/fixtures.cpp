#include "support/fixtures.h"

#include "store/installroot.h"

#include <QFile>

#include <gtest/gtest.h>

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
    m_ctx.reset();
    m_ctx = std::make_unique<AppContext>(InstallPaths(m_dir.filePath(name)), m_clock, m_ui);
    return *m_ctx;
}

AppContext &TempRoot::nextRun()
{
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

} // namespace kav::test
