#pragma once

#include "shell/livefeed.h"

class QObject;

namespace kav::test {

// Ports of the test's own for the live price feed: a datagram port free when asked, and a
// price-server port held bound by a socket of `holder` that never listens, so that a connection
// to it is refused at once. No price server or sender on the machine answers the test, and two
// test runs at once never meet.
LiveFeedPorts ownPricePorts(QObject *holder);

} // namespace kav::test
