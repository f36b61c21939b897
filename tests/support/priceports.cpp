#include "support/priceports.h"

#include <QTcpSocket>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace kav::test {

LiveFeedPorts ownPricePorts(QObject *holder)
{
    LiveFeedPorts ports;
    QUdpSocket probe;
    EXPECT_TRUE(probe.bind(QHostAddress::LocalHost, 0)) << probe.errorString().toStdString();
    ports.localPort = probe.localPort();
    // Bound, not listening: the port stays the test's, and nothing accepts on it.
    auto *held = new QTcpSocket(holder);
    EXPECT_TRUE(held->bind(QHostAddress::LocalHost, 0)) << held->errorString().toStdString();
    ports.serverPort = held->localPort();
    return ports;
}

} // namespace kav::test
