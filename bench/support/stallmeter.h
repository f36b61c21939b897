#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace kav::bench {

// The window's view of work done on its thread: the longest gap between two turns of the event
// loop while the meter runs. A timer asks for a turn every 5 ms; a gap far longer than that is
// time the window could not answer the user.
class StallMeter {
public:
    StallMeter()
    {
        m_turns.setInterval(5);
        QObject::connect(&m_turns, &QTimer::timeout, [this] {
            m_longestNs = std::max(m_longestNs, m_sinceTurn.nsecsElapsed());
            m_sinceTurn.restart();
        });
    }
    void start()
    {
        m_turns.start();
        m_sinceTurn.start();
    }
    void stop()
    {
        m_longestNs = std::max(m_longestNs, m_sinceTurn.nsecsElapsed());
        m_turns.stop();
    }
    double longestMs() const { return double(m_longestNs) / 1e6; }

private:
    QTimer m_turns;
    QElapsedTimer m_sinceTurn;
    qint64 m_longestNs = 0;
};

} // namespace kav::bench
