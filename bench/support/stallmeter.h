#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace kav::bench {

// The window's view of work done on its thread: the longest gap between two turns of the event
// loop while the meter runs. A timer asks for a turn every 5 ms; a gap far longer than that is
// time the window could not answer the user. A panel given to `countPaints` answers too: each
// time it is painted (a progress text shown while the work holds the thread) the gap starts anew.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_turns.setInterval(5);
        QObject::connect(&m_turns, &QTimer::timeout, [this] { answered(); });
    }
    void countPaints(QWidget *panel) { panel->installEventFilter(this); }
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_turns.isActive())
            answered();
        return QObject::eventFilter(watched, event);
    }

private:
    void answered()
    {
        m_longestNs = std::max(m_longestNs, m_sinceTurn.nsecsElapsed());
        m_sinceTurn.restart();
    }

    QTimer m_turns;
    QElapsedTimer m_sinceTurn;
    qint64 m_longestNs = 0;
};

} // namespace kav::bench
