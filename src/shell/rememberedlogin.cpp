#include "shell/rememberedlogin.h"

#include "core/paths.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>

#include <qt6keychain/keychain.h>

namespace kav {

// Runs a keychain job to its end while the event loop keeps the windows alive.
void runKeychainJob(QKeychain::Job &job)
{
    bool done = false;
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.start();
    if (!done)
        loop.exec();
}

RememberedLogin::RememberedLogin(const InstallPaths &paths)
{
    const QString canonical = QFileInfo(paths.root()).canonicalFilePath();
    m_root = canonical.isEmpty() ? QDir::cleanPath(paths.root()) : canonical;
}

namespace {

// An address no D-Bus library connects to and none replaces with a bus launched on the spot.
const QByteArray kNoBus = QByteArrayLiteral("disabled:");

bool sessionBusAvailable()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address != kNoBus;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

} // namespace

bool RememberedLogin::sessionAvailable()
{
    // A test run never reaches the user's own keyring, only the private one it was given.
    if (QStandardPaths::isTestModeEnabled() && qEnvironmentVariableIsEmpty("KAVIRON_TEST_KEYRING"))
        return false;
    // Without a session bus nothing is remembered.
    return sessionBusAvailable();
}

void RememberedLogin::switchOffMissingSessionBus()
{
    if (!sessionBusAvailable())
        qputenv("DBUS_SESSION_BUS_ADDRESS", kNoBus);
}

QString RememberedLogin::key(const QString &user) const
{
    return m_root + u'|' + user.trimmed().toLower();
}

QString RememberedLogin::read(const QString &user) const
{
    if (!sessionAvailable() || user.trimmed().isEmpty())
        return {};
    QKeychain::ReadPasswordJob job(service());
    job.setKey(key(user));
    runKeychainJob(job);
    return job.error() == QKeychain::NoError ? job.textData() : QString();
}

bool RememberedLogin::write(const QString &user, const QString &password, QString *error) const
{
    if (!sessionAvailable()) {
        if (error)
            *error = QStringLiteral("No desktop keyring");
        return false;
    }
    QKeychain::WritePasswordJob job(service());
    job.setKey(key(user));
    job.setTextData(password);
    runKeychainJob(job);
    if (job.error() != QKeychain::NoError) {
        if (error)
            *error = job.errorString();
        return false;
    }
    return true;
}

void RememberedLogin::forget(const QString &user) const
{
    if (!sessionAvailable() || user.trimmed().isEmpty())
        return;
    QKeychain::DeletePasswordJob job(service());
    job.setKey(key(user));
    runKeychainJob(job);
}

} // namespace kav
