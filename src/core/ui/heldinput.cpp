#include "core/ui/heldinput.h"

#include <QApplication>
#include <QEvent>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace kav {

namespace {

const char *const kTakenDuringWrites = "kavTakenDuringWrites";

// What the user gives: keys, clicks, the wheel, the close box, and a key that a shortcut took.
bool userInput(const QObject *receiver, const QEvent *event)
{
    switch (event->type()) {
    case QEvent::Shortcut:
        return true;
    case QEvent::Close:
        // A window's close box; a close the program asks for goes to the widget itself.
        return event->spontaneous() && receiver->isWindowType();
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return event->spontaneous();
    default:
        return false;
    }
}

} // namespace

HeldInput::HeldInput() = default;

HeldInput::~HeldInput()
{
    if (m_depth > 0 && qApp)
        qApp->removeEventFilter(this);
}

void HeldInput::takenDuringWrites(QObject *target)
{
    if (target)
        target->setProperty(kTakenDuringWrites, true);
}

void HeldInput::hold(const std::function<void()> &turn)
{
    if (m_depth++ == 0) {
        m_modalAtStart = QApplication::activeModalWidget();
        qApp->installEventFilter(this);
    }
    turn();
    if (--m_depth == 0) {
        qApp->removeEventFilter(this);
        giveBack();
    }
}

bool HeldInput::eventFilter(QObject *receiver, QEvent *event)
{
    if (m_depth == 0 || !userInput(receiver, event))
        return false;
    // A box opened during the turn takes the user's answer.
    if (QApplication::activeModalWidget() != m_modalAtStart)
        return false;
    if (takenAtOnce(receiver, event))
        return false;
    // Of moves in a row only the last counts: the pointer is where it ended.
    if (event->type() == QEvent::MouseMove && !m_held.empty() && m_held.back().receiver == receiver
        && m_held.back().event->type() == QEvent::MouseMove)
        m_held.pop_back();
    m_held.push_back({receiver, std::unique_ptr<QEvent>(event->clone())});
    return true;
}

bool HeldInput::takenAtOnce(QObject *receiver, const QEvent *event) const
{
    if (receiver->property(kTakenDuringWrites).toBool())
        return true;
    if (event->type() != QEvent::Close)
        return false;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->windowHandle() == receiver)
            return w->property(kTakenDuringWrites).toBool();
    return false;
}

// Posted in order: they come at the event loop's next turn, before what the user gives after them.
void HeldInput::giveBack()
{
    for (Held &h : std::exchange(m_held, {}))
        if (h.receiver)
            QCoreApplication::postEvent(h.receiver, h.event.release());
}

} // namespace kav
