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

// A folder of this user's alone: a real folder (no link), owned by the user, that nobody else may
// enter or write.
bool privateFolder(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// Where the lock and the socket live. Not the temp folder of the environment: two copies started
// with another TMPDIR (or XDG_RUNTIME_DIR) must still meet, so the place depends on the user alone.
QString meetingFolder()
{
    const QString runtime = QStringLiteral("/run/user/%1").arg(::getuid());
    if (privateFolder(runtime))
        return runtime;
    const QString shared = QStringLiteral("/tmp/kaviron-%1").arg(::getuid());
    ::mkdir(QFile::encodeName(shared).constData(), 0700);
    if (privateFolder(shared))
        return shared;
    // Somebody else holds that name: keep to the temp folder rather than trust theirs.
    qWarning("kaviron: %s is not a private folder of this user; the single-copy check uses %s",
             qPrintable(shared), qPrintable(QDir::tempPath()));
    return QDir::tempPath();
}

} // namespace

SingleInstance::SingleInstance(const QString &installRoot, QObject *parent)
    : QObject(parent), m_name(serverName(installRoot))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString &installRoot)
{
    const QString canonical = QFileInfo(installRoot).canonicalFilePath();
    const QString root = canonical.isEmpty() ? QDir::cleanPath(QFileInfo(installRoot).absoluteFilePath()) : canonical;
    const QByteArray hash = QCryptographicHash::hash(root.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QDir(meetingFolder()).filePath(QStringLiteral("Kaviron-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash)));
}

bool SingleInstance::start()
{
    // Two copies started at the same moment must not both decide they are the first.
    QLockFile lock(m_name + QStringLiteral(".lock"));
    lock.tryLock(kWaitMs);

    QLocalSocket probe;
    probe.connectToServer(m_name);
    if (probe.waitForConnected(kWaitMs)) {
        probe.write(kRaise);
        probe.waitForBytesWritten(kWaitMs);
        probe.disconnectFromServer();
        if (probe.state() != QLocalSocket::UnconnectedState)
            probe.waitForDisconnected(kWaitMs);
        return false;
    }

    // Nobody answers: a socket file left by a copy that crashed is in the way.
    QLocalServer::removeServer(m_name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    if (!m_server->listen(m_name))
        qWarning("kaviron: cannot listen on %s: %s", qPrintable(m_name), qPrintable(m_server->errorString()));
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
