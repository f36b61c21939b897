#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace kav {

// One running copy per user and install root. The first copy listens on a local socket named
// after both; a later copy finds it there, asks it to come to the front and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString &installRoot, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket's full path: named after the user and the install root, in a folder of the user's
    // own that does not follow the environment. Empty, with the reason in `refusal`, when there is
    // no such folder.
    static QString serverName(const QString &installRoot, QString *refusal = nullptr);
    // The socket in the install root, where the lock goes when the user's folder in /tmp is not
    // the user's own.
    static QString installRootServerName(const QString &installRoot);

    // True when this is the only copy (it now listens). False when an earlier copy runs and has
    // been asked to come to the front, or when this copy cannot make sure it is the only one
    // (refusal() says why): either way it must end before it touches anything.
    bool start();
    QString refusal() const { return m_refusal; }

signals:
    // A later copy asked this one to bring its window to the front.
    void raiseRequested();

private:
    // Asks a copy listening on `name` to come to the front; false when none answers there.
    static bool raiseFirstCopy(const QString &name);
    void onNewConnection();

    QString m_root;
    QString m_name;
    QString m_refusal;
    QLocalServer *m_server = nullptr;
};

} // namespace kav
