#include "shell/singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <sys/stat.h>
#include <unistd.h>

namespace kav {

namespace {

constexpr int kWaitMs = 2000;
const QByteArray kRaise = QByteArrayLiteral("raise\n");

// What keeps `path` from being a folder of this user's alone (a real folder, no link, owned by the
// user, that nobody else may enter or write); empty when it is one.
QString notPrivate(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("it cannot be made");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("it is no folder");
    if (st.st_uid != ::getuid())
        return QStringLiteral("it belongs to user %1").arg(st.st_uid);
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("others may use it (mode %1)").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

// The install root as the lock's folder: a folder of the user's own that nobody else may write in
// (so nobody else can put a socket or a lock of theirs there). Made when missing.
QString rootNotUsable(const QString &root)
{
    if (!QFileInfo::exists(root) && !QDir().mkpath(root))
        return QStringLiteral("%1 cannot be made").arg(root);
    struct stat st {};
    if (::stat(QFile::encodeName(root).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is no folder").arg(root);
    if (st.st_uid != ::getuid())
        return QStringLiteral("%1 belongs to user %2").arg(root).arg(st.st_uid);
    if ((st.st_mode & 022) != 0)
        return QStringLiteral("others may write in %1 (mode %2)").arg(root).arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

QString canonicalRoot(const QString &installRoot)
{
    const QString canonical = QFileInfo(installRoot).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(installRoot).absoluteFilePath()) : canonical;
}

QString sharedFolder()
{
    return QStringLiteral("/tmp/kaviron-%1").arg(::getuid());
}

} // namespace

SingleInstance::SingleInstance(const QString &installRoot, QObject *parent)
    : QObject(parent), m_root(installRoot)
{
}

SingleInstance::~SingleInstance() = default;

// Where the lock and the socket live. Not the temp folder of the environment: two copies started
// with another TMPDIR (or XDG_RUNTIME_DIR) must still meet, so the place depends on the user and
// the install root alone, and it is never a place another user could have taken first.
QString SingleInstance::serverName(const QString &installRoot, QString *refusal)
{
    const QString root = canonicalRoot(installRoot);
    const QByteArray hash = QCryptographicHash::hash(root.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString name = QStringLiteral("Kaviron-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
    const QString runtime = QStringLiteral("/run/user/%1").arg(::getuid());
    if (notPrivate(runtime).isEmpty())
        return QDir(runtime).filePath(name);
    const QString shared = sharedFolder();
    ::mkdir(QFile::encodeName(shared).constData(), 0700);
    const QString sharedWhy = notPrivate(shared);
    if (sharedWhy.isEmpty())
        return QDir(shared).filePath(name);
    // Somebody else holds that name: the install root, which is this user's alone, holds the lock.
    const QString rootWhy = rootNotUsable(installRoot);
    if (rootWhy.isEmpty())
        return installRootServerName(installRoot);
    if (refusal)
        *refusal = QStringLiteral("Kaviron cannot make sure that only one copy of it runs on %1: %2 is not a "
                                  "private folder of this user (%3), and %4.\nRemove %2 (an administrator can) "
                                  "and start again.")
                       .arg(root, shared, sharedWhy, rootWhy);
    return {};
}

QString SingleInstance::installRootServerName(const QString &installRoot)
{
    return QDir(canonicalRoot(installRoot)).filePath(QStringLiteral(".kaviron-instance"));
}

bool SingleInstance::start()
{
    m_refusal.clear();
    m_name = serverName(m_root, &m_refusal);
    if (m_name.isEmpty())
        return false;

    // Two copies started at the same moment must not both decide they are the first.
    QLockFile lock(m_name + QStringLiteral(".lock"));
    lock.tryLock(kWaitMs);

    // A copy started while the folder in /tmp was taken listens in the install root.
    if (raiseFirstCopy(m_name) || raiseFirstCopy(installRootServerName(m_root)))
        return false;

    // Nobody answers: a socket file left by a copy that crashed is in the way.
    QLocalServer::removeServer(m_name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    if (!m_server->listen(m_name)) {
        // A copy that cannot be found by the next start would let two run on one install root.
        m_refusal = QStringLiteral("Kaviron cannot make sure that only one copy of it runs on %1: it cannot "
                                   "listen on %2 (%3).")
                        .arg(canonicalRoot(m_root), m_name, m_server->errorString());
        return false;
    }
    return true;
}

bool SingleInstance::raiseFirstCopy(const QString &name)
{
    QLocalSocket probe;
    probe.connectToServer(name);
    if (!probe.waitForConnected(kWaitMs))
        return false;
    probe.write(kRaise);
    probe.waitForBytesWritten(kWaitMs);
    probe.disconnectFromServer();
    if (probe.state() != QLocalSocket::UnconnectedState)
        probe.waitForDisconnected(kWaitMs);
    return true;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *s = m_server->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        auto take = [this, s] {
            if (s->readAll().contains(kRaise.trimmed()))
                emit raiseRequested();
        };
        connect(s, &QLocalSocket::readyRead, this, take);
        if (s->bytesAvailable() > 0)
            take();
    }
}

} // namespace kav
