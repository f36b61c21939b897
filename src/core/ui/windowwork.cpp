#include "core/ui/windowwork.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QWidget>

#include <memory>

namespace kav {

namespace {

const char *const kCloseDecides = "kavCloseDecides";

WorkCount &allWorks()
{
    static WorkCount works;
    return works;
}

} // namespace

// Lives as a child of a window while work runs in it, and watches the window and every window
// around it for the closes and deletes that would free it.
class WorkHold : public QObject {
    Q_OBJECT
public:
    explicit WorkHold(QWidget &window) : QObject(&window), m_window(&window)
    {
        setObjectName(QStringLiteral("kavWindowWork"));
        for (QWidget *w = &window; w; w = w->parentWidget()) {
            w->installEventFilter(this);
            m_watched << w;
        }
    }

    static WorkHold *of(const QWidget &window)
    {
        return window.findChild<WorkHold *>(QStringLiteral("kavWindowWork"), Qt::FindDirectChildrenOnly);
    }

    int depth = 0;
    bool ownClosePending = false;
    QList<std::shared_ptr<bool>> stops;

    // The last work has ended: the held closes and deletes go ahead, from the event loop.
    void release()
    {
        for (const QPointer<QWidget> &w : std::as_const(m_watched))
            if (w)
                w->removeEventFilter(this);
        for (const QPointer<QWidget> &w : std::as_const(m_closes))
            if (w)
                QMetaObject::invokeMethod(w, [w] { w->close(); }, Qt::QueuedConnection);
        for (const QPointer<QWidget> &w : std::as_const(m_deletes)) {
            if (!w)
                continue;
            // Qt keeps a delete that was asked for already as pending and folds a new one into it
            // while the object has events queued: the queue goes, the window goes with it anyway.
            QCoreApplication::removePostedEvents(w);
            w->deleteLater();
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Close && type != QEvent::DeferredDelete)
            return false;
        auto *w = static_cast<QWidget *>(watched);
        const bool own = w == m_window;
        bool stopping = false;
        for (const std::shared_ptr<bool> &stop : std::as_const(stops)) {
            *stop = true;
            stopping = true;
        }
        if (type == QEvent::Close && w->property(kCloseDecides).toBool())
            return false;
        if (own) {
            ownClosePending = true;
            // A stopped work's window is gone as far as the user is concerned.
            if (stopping && m_window)
                m_window->hide();
        }
        QList<QPointer<QWidget>> &held = type == QEvent::Close ? m_closes : m_deletes;
        if (!held.contains(w))
            held << w;
        event->ignore();
        return true;
    }

private:
    QPointer<QWidget> m_window;
    QList<QPointer<QWidget>> m_watched;
    QList<QPointer<QWidget>> m_closes;
    QList<QPointer<QWidget>> m_deletes;
};

WindowWork::WindowWork(QWidget &window, OnClose onClose, Quit quit, const QString &what)
    : m_onClose(onClose), m_stop(std::make_shared<bool>(false))
{
    const QString named = what.isEmpty() ? window.windowTitle() : what;
    m_token = allWorks().enter(named);
    if (quit == Quit::Waits)
        m_quitHold.emplace(named);
    WorkHold *hold = WorkHold::of(window);
    if (!hold)
        hold = new WorkHold(window);
    ++hold->depth;
    if (m_onClose == OnClose::Stop)
        hold->stops << m_stop;
    m_hold = hold;
}

WindowWork::~WindowWork()
{
    // A window deleted outright (not through a close) took its hold along: nothing is left to do.
    if (WorkHold *hold = m_hold) {
        hold->stops.removeOne(m_stop);
        if (--hold->depth == 0) {
            hold->release();
            delete hold;
        }
    }
    m_quitHold.reset();
    allWorks().leave(m_token);
}

bool WindowWork::stopRequested() const
{
    return *m_stop;
}

std::function<bool()> WindowWork::stopCheck() const
{
    return [stop = m_stop] { return *stop; };
}

bool WindowWork::running(const QWidget &window)
{
    const WorkHold *hold = WorkHold::of(window);
    return hold && hold->depth > 0;
}

bool WindowWork::closePending(const QWidget &window)
{
    const WorkHold *hold = WorkHold::of(window);
    return hold && hold->ownClosePending;
}

bool WindowWork::anyRunning()
{
    return allWorks().any();
}

QString WindowWork::what()
{
    return allWorks().what();
}

void WindowWork::afterAllWork(QObject *context, std::function<void()> then)
{
    allWorks().afterNone(context, std::move(then));
}

void WindowWork::letCloseDecide(QWidget &window)
{
    window.setProperty(kCloseDecides, true);
}

HeldInputs::HeldInputs(std::initializer_list<QWidget *> inputs)
{
    QWidget *focus = QApplication::focusWidget();
    for (QWidget *w : inputs) {
        if (!w || w->testAttribute(Qt::WA_ForceDisabled))
            continue;
        if (focus && (focus == w || w->isAncestorOf(focus)))
            m_focus = focus;
        m_held << w;
        w->setEnabled(false);
    }
}

HeldInputs::~HeldInputs()
{
    for (const QPointer<QWidget> &w : std::as_const(m_held))
        if (w)
            w->setEnabled(true);
    // The input that had the focus gets it back, unless the user has gone to another window.
    if (m_focus && m_focus->isEnabled() && m_focus->isVisible()) {
        const QWidget *now = QApplication::focusWidget();
        if (!now || now->window() == m_focus->window())
            m_focus->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace kav

#include "windowwork.moc"
