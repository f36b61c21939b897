#pragma once

#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

namespace kav::test {

// A server on a free loopback port that takes every connection and never says a word: what a
// database server that hangs looks like to its client.
class SilentServer {
public:
    SilentServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (m_server.hasPendingConnections())
                m_held << m_server.nextPendingConnection();
        });
    }
    bool listening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return int(m_held.size()); }

private:
    QTcpServer m_server;
    QList<QTcpSocket *> m_held; // children of the server, closed with it
};

} // namespace kav::test
