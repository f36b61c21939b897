#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QEvent;
class QWidget;

namespace kav {

// The user's keys, clicks and close boxes while a write is open. They wait (kept, in the order
// given) until the write's yields are over, so that what they start never joins the open write.
// A window or a command marked with takenDuringWrites() comes through at once: the main window's
// close box, the quit and the save, which then only say what they wait for and go on after it.
// (Qt's own ExcludeUserInputEvents would leave them unseen in the window system's queue, and a quit
// asked for during a long load would say nothing until the load had written.)
class HeldInput : public QObject {
public:
    HeldInput();
    ~HeldInput() override;

    // Marks `target` (a top-level window: its close box; an action or a shortcut: its keys) as
    // taken while a write is open. Its handler must only note what it waits for while a write
    // or work goes on.
    static void takenDuringWrites(QObject *target);

    // Runs `turn` (a turn of the event loop) with the user's input held: what was held comes
    // again at the event loop's next turn, and is held again while a write still yields.
    void hold(const std::function<void()> &turn);

    bool eventFilter(QObject *receiver, QEvent *event) override;

private:
    bool takenAtOnce(QObject *receiver, const QEvent *event) const;
    void giveBack();

    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Held> m_held;
    int m_depth = 0;
    QPointer<QWidget> m_modalAtStart;
};

} // namespace kav
