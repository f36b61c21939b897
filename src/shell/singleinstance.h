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

    // The socket's full path: named after the user and the install root, in a folder that does not
    // follow the environment.
    static QString serverName(const QString &installRoot);

    // True when this is the only copy (it now listens); false when an earlier copy runs and has
    // been asked to come to the front: this copy must end before it touches anything.
    bool start();

signals:
    // A later copy asked this one to bring its window to the front.
    void raiseRequested();

private:
    void onNewConnection();

    QString m_name;
    QLocalServer *m_server = nullptr;
};

} // namespace kav
