#include "core/quithold.h"

#include <QObject>

namespace kav {

void WorkCount::leave()
{
    if (--m_count == 0)
        runWaiting();
}

void WorkCount::afterNone(QObject *context, std::function<void()> then)
{
    m_waiting.append({QPointer<QObject>(context), std::move(then)});
    if (m_count == 0)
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

QuitHold::QuitHold()
{
    quitHolds().enter();
}

QuitHold::~QuitHold()
{
    quitHolds().leave();
}

bool QuitHold::held()
{
    return quitHolds().any();
}

void QuitHold::afterRelease(QObject *context, std::function<void()> then)
{
    quitHolds().afterNone(context, std::move(then));
}

} // namespace kav
