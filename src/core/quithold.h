#pragma once

#include <QList>
#include <QPointer>

#include <functional>
#include <utility>

class QObject;

namespace kav {

// A count of works going on and what waits for it to fall to none. Works nest on the one
// interface thread (each begins and ends inside the yields of those around it).
class WorkCount {
public:
    void enter() { ++m_count; }
    void leave();
    bool any() const { return m_count > 0; }
    // Runs `then` from the event loop once no work is left (at its next turn when none is now),
    // unless `context` has gone by then.
    void afterNone(QObject *context, std::function<void()> then);

private:
    void runWaiting();

    int m_count = 0;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_waiting;
};

// Work that a quit must not come into the middle of: a run that books, loads, deletes or revalues
// in steps and lets the event loop run between them. While one lives, a quit asked for waits; it
// goes on once the last has ended, so that its save never holds half a run and nothing is booked
// after it.
class QuitHold {
public:
    QuitHold();
    ~QuitHold();
    QuitHold(const QuitHold &) = delete;
    QuitHold &operator=(const QuitHold &) = delete;

    static bool held();
    // Runs `then` from the event loop once no hold is left, unless `context` has gone by then.
    static void afterRelease(QObject *context, std::function<void()> then);
};

} // namespace kav
