#pragma once

#include "core/quithold.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

class QWidget;

namespace kav {

class WorkHold;

// Long work that runs in a window and lets the event loop run meanwhile (a build, a load, a run of
// the engines). While it runs, nothing the user does can free the window under it: a close or a
// deferred delete of the window, or of a window it lies in (the sheet window, the main window at
// quit), is held and carried out once the work has ended. What a close of the window itself does
// to the work is the window's choice:
//   Finish: the work runs to its end; the window stays until then (a dialog's Esc takes it off the
//           screen at once), and goes after;
//   Stop:   the window leaves the screen at once and `stopRequested()` turns true; the work ends at
//           its next step, writing nothing half-done.
// Works may nest (a command that yields inside another); the held closes wait for the outermost.
// A quit asked for while a work runs waits until no work is left (`QuitHold`), unless the work
// lets it come in:
//   Waits:   the quit goes on once this work (and every other) has ended;
//   ComesIn: the quit may run in the middle: the work's owner stops it at the quit and it writes
//            nothing after (a SPAN run), or the work is the quit's own command.
class WindowWork {
public:
    enum class OnClose { Finish, Stop };
    enum class Quit { Waits, ComesIn };

    // `what` names the work where a wait for it is told; empty: the window's title.
    explicit WindowWork(QWidget &window, OnClose onClose = OnClose::Finish, Quit quit = Quit::Waits,
                        const QString &what = {});
    ~WindowWork();
    WindowWork(const WindowWork &) = delete;
    WindowWork &operator=(const WindowWork &) = delete;

    // A close came while this work ran (with Stop: of the window itself or of a window around it).
    bool stopRequested() const;
    // The same, to hand to an engine that asks between its steps whether to go on.
    std::function<bool()> stopCheck() const;

    // Work is running in `window`.
    static bool running(const QWidget &window);
    // `window` was asked to close while its work ran; it goes when the work ends.
    static bool closePending(const QWidget &window);

    // Work is running in any window.
    static bool anyRunning();
    // The outermost named work running in any window, as told to the user.
    static QString what();
    // Runs `then` from the event loop once no work runs in any window, unless `context` has gone.
    static void afterAllWork(QObject *context, std::function<void()> then);
    // `window`'s close decides by itself whether to wait for the work going on (the main window's
    // close is the quit, which waits for the works that hold it): the works in it and in the
    // windows inside it do not hold its close back; those that stop at a close still stop.
    static void letCloseDecide(QWidget &window);

private:
    QPointer<WorkHold> m_hold;
    OnClose m_onClose;
    std::optional<QuitHold> m_quitHold;
    int m_token;
    // Shared with stopCheck(): an engine may keep asking after this guard went.
    std::shared_ptr<bool> m_stop;
};

// The inputs of a window wait while its long work runs, so that nothing the work reads as it goes
// (a date, a list, a choice) changes under it while it yields: each input is disabled now and
// enabled again when this goes, however the work ends. An input disabled before stays disabled;
// the focus goes back to the input that had it.
class HeldInputs {
public:
    explicit HeldInputs(std::initializer_list<QWidget *> inputs);
    ~HeldInputs();
    HeldInputs(const HeldInputs &) = delete;
    HeldInputs &operator=(const HeldInputs &) = delete;

private:
    QList<QPointer<QWidget>> m_held;
    QPointer<QWidget> m_focus;
};

} // namespace kav
