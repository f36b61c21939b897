/*
 * Counts running works as a list of token and name pairs, and queues callbacks on the event loop
 * for when the list empties. QuitHold ties one token to an object's lifetime in a single
 * process-wide count; QuitRequest keeps its own count, holding at most one entry while a quit is
 * undecided.
 */
#include "core/quithold.h"

#include <QObject>

#include <algorithm>

namespace kav {

int WorkCount::enter(const QString &what)
{
    // Tokens start at 1 and only grow, so each entry is found by its own token even when works end
    // out of order; an unknown or ended token is ignored.
    const int token = ++m_next;
    m_works.append({token, what});
    return token;
}

void WorkCount::leave(int token)
{
    const auto it = std::find_if(m_works.begin(), m_works.end(), [token](const auto &w) { return w.first == token; });
    if (it == m_works.end())
        return;
    m_works.erase(it);
    if (m_works.isEmpty())
        runWaiting();
}

QString WorkCount::what() const
{
    for (const auto &[token, what] : m_works)
        if (!what.isEmpty())
            return what;
    return {};
}

void WorkCount::afterNone(QObject *context, std::function<void()> then)
{
    m_waiting.append({QPointer<QObject>(context), std::move(then)});
    if (m_works.isEmpty())
        runWaiting();
}

void WorkCount::runWaiting()
{
    // From the event loop: the work that just ended is still on its way out.
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto &[context, then] : waiting)
        if (context)
            QMetaObject::invokeMethod(context, then, Qt::QueuedConnection);
}

namespace {

WorkCount &quitHolds()
{
    static WorkCount holds;
    return holds;
}

} // namespace

QuitHold::QuitHold(const QString &what) : m_token(quitHolds().enter(what)) {}

QuitHold::~QuitHold()
{
    quitHolds().leave(m_token);
}

bool QuitHold::held()
{
    return quitHolds().any();
}

QString QuitHold::what()
{
    return quitHolds().what();
}

void QuitHold::afterRelease(QObject *context, std::function<void()> then)
{
    quitHolds().afterNone(context, std::move(then));
}

void QuitRequest::asked()
{
    if (m_pending)
        return;
    m_pending = true;
    m_token = m_deciding.enter();
}

void QuitRequest::decided(bool goesOn)
{
    // goesOn stays true once set, even when no quit was pending.
    m_goesOn = m_goesOn || goesOn;
    if (!m_pending)
        return;
    m_pending = false;
    m_deciding.leave(m_token);
}

void QuitRequest::afterDecided(QObject *context, std::function<void()> then)
{
    m_deciding.afterNone(context, std::move(then));
}

} // namespace kav
