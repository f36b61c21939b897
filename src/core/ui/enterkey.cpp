/*
 * Lets Enter in a window that is not a dialog click a button: a filter on the window itself clicks
 * the focused push button inside it, else the given one.
 */
#include "core/ui/enterkey.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace kav {

namespace {

// Watches the window itself: a key reaches it only when the focused control left it unused.
class EnterPresses : public QObject {
public:
    EnterPresses(QWidget *window, QPushButton *button) : QObject(window), m_window(window), m_button(button) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // A focused push button in the window wins over the given button, as in a dialog.
        QPushButton *target = m_button;
        if (auto *focused = qobject_cast<QPushButton *>(QApplication::focusWidget());
            focused && m_window->isAncestorOf(focused))
            target = focused;
        // A deleted, hidden or disabled target leaves the key unused.
        if (!target || !target->isVisible() || !target->isEnabled())
            return false;
        target->click();
        return true;
    }

private:
    QWidget *m_window;
    // Reads as null once the button is deleted.
    QPointer<QPushButton> m_button;
};

} // namespace

void pressOnEnter(QWidget *window, QPushButton *button)
{
    window->installEventFilter(new EnterPresses(window, button));
}

} // namespace kav
