#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <utility>

class QObject;

namespace kav {

// A count of works going on and what waits for it to fall to none. Works nest on the one
// interface thread (each begins and ends inside the yields of those around it).
class WorkCount {
public:
    // `what` names the work for those that wait for it ("Load Trade Files Range"); may be empty.
    // The token given back ends it.
    int enter(const QString &what = {});
    void leave(int token);
    bool any() const { return !m_works.isEmpty(); }
    // The outermost named work going on (the one the user started; those inside are its steps);
    // empty when none is named.
    QString what() const;
    // Runs `then` from the event loop once no work is left (at its next turn when none is now),
    // unless `context` has gone by then.
    void afterNone(QObject *context, std::function<void()> then);

private:
    void runWaiting();

    QList<std::pair<int, QString>> m_works;
    int m_next = 0;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_waiting;
};

// Work that a quit must not come into the middle of: a run that books, loads, deletes or revalues
// in steps and lets the event loop run between them. While one lives, a quit asked for waits; it
// goes on once the last has ended, so that its save never holds half a run and nothing is booked
// after it.
class QuitHold {
public:
    // `what` names the work where the quit's wait is told.
    explicit QuitHold(const QString &what = {});
    ~QuitHold();
    QuitHold(const QuitHold &) = delete;
    QuitHold &operator=(const QuitHold &) = delete;

    static bool held();
    // What holds the quit, as told to the user: the outermost named hold.
    static QString what();
    // Runs `then` from the event loop once no hold is left, unless `context` has gone by then.
    static void afterRelease(QObject *context, std::function<void()> then);

private:
    int m_token;
};

// A quit asked for and not yet decided: it waits for the works that hold it, or asks its
// questions. A command that would ask and save by itself (a save, a backup, a compaction) waits
// for the answer, and is dropped once the quit goes on: the quit saves and ends by itself.
class QuitRequest {
public:
    void asked();
    // The quit was declined or its save failed (false: the program goes on), or it goes on to the
    // end (true).
    void decided(bool goesOn);
    bool pending() const { return m_pending; }
    bool goesOn() const { return m_goesOn; }
    // Runs `then` from the event loop once no quit is pending, unless `context` has gone by then.
    void afterDecided(QObject *context, std::function<void()> then);

private:
    WorkCount m_deciding;
    int m_token = 0;
    bool m_pending = false;
    bool m_goesOn = false;
};

} // namespace kav
