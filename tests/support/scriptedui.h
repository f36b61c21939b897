#pragma once

#include "core/userinterface.h"
#include "core/ui/heldinput.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace kav::test {

// The message interface for tests: answers come from a script (Ok/Yes when it runs dry) and every
// text shown is recorded.
class ScriptedUi final : public UserInterface {
public:
    struct Shown {
        QString text;
        MsgButtons buttons;
        QString title;
        int defaultButton = 1;
        bool question = false; // an input box: `text` is its prompt
    };

    void answer(MsgAnswer a) { m_script.append(a); }
    // The text typed into the next input box (empty: cancelled). Dry, an input box takes its
    // default text.
    void answerInput(const QString &text) { m_inputs.append(text); }
    // The path chosen in the next file dialog (empty: cancelled). Dry, the dialog is cancelled.
    void answerFile(const QString &path) { m_files.append(path); }

    MsgAnswer messageBox(const QString &text, MsgButtons buttons, MsgIcon, const QString &title,
                         int defaultButton) override
    {
        shown.append({text, buttons, title, defaultButton});
        if (whileShown)
            whileShown(text);
        if (!m_script.isEmpty())
            return m_script.takeFirst();
        return buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel ? MsgAnswer::Yes
                                                                                  : MsgAnswer::Ok;
    }
    void setStatus(int panel, const QString &text) override
    {
        if (panel >= 1 && panel <= 3) {
            panels[panel - 1] = text;
            statusHistory.append(text);
            if (whileStatus)
                whileStatus(panel, text);
        }
    }
    QString status(int panel) const override { return panel >= 1 && panel <= 3 ? panels[panel - 1] : QString(); }
    void processEvents() override
    {
        // The user's input held meanwhile comes now, in the order it was given.
        while (!m_input.isEmpty())
            m_input.takeFirst()();
        yieldHook();
    }
    // As the real event loop does while a write is open, input queued now waits for the next
    // processEvents().
    // What the user gives with Qt's own events in the hook (a key, the close box) is held as the
    // program holds it.
    void processEventsHoldingInput() override
    {
        ++heldYields;
        m_heldInput.hold([this] { yieldHook(); });
    }
    // A key or click of the user: it runs at the next yield that takes input.
    void queueInput(std::function<void()> input) { m_input.append(std::move(input)); }
    bool inputWaiting() const { return !m_input.isEmpty(); }

    void yieldHook()
    {
        ++yields;
        if (onYield && !m_inYield) {
            m_inYield = true;
            const std::function<void()> hook = onYield; // the hook may clear itself
            hook();
            m_inYield = false;
        }
    }
    QString inputBox(const QString &prompt, const QString &title, const QString &defaultText) override
    {
        shown.append({prompt, MsgButtons::OkCancel, title, 1, true});
        if (whileShown)
            whileShown(prompt);
        if (!m_inputs.isEmpty())
            return m_inputs.takeFirst();
        return defaultText;
    }

    QString openFileName(const QString &title, const QString &startFolder, const QString &fileName,
                         const QString &filter) override
    {
        fileDialogs.append({title, startFolder, fileName, filter});
        return m_files.isEmpty() ? QString() : m_files.takeFirst();
    }

    QStringList texts() const
    {
        QStringList t;
        for (const auto &s : shown)
            t << s.text;
        return t;
    }

    // Runs while a box or question is up, before it is answered: what the event loop may do then.
    std::function<void(const QString &)> whileShown;
    // Runs as a status panel takes a text: what can be seen at that moment of long work.
    std::function<void(int panel, const QString &text)> whileStatus;

    QList<Shown> shown;
    // Each file dialog opened: title, start folder, proposed name, filter.
    QList<QStringList> fileDialogs;
    QString panels[3];
    QStringList statusHistory;
    int yields = 0;
    int heldYields = 0; // of `yields`, those made while a write was open
    // Runs at each yield (not inside itself): what a user does while long work lets the event
    // loop run, such as closing the window it runs in.
    std::function<void()> onYield;

private:
    HeldInput m_heldInput;
    bool m_inYield = false;
    QList<MsgAnswer> m_script;
    QList<std::function<void()>> m_input;
    QStringList m_inputs;
    QStringList m_files;
};

// The user closes `window` (close box, Exit or Esc) while the event loop runs: the close, and
// the delete a window that goes on close gets from it, happen at once.
inline void userCloses(QWidget *window)
{
    if (!window)
        return;
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The user clicks the close box of the top-level `window`: the close comes from the window
// system, as a click on the frame gives it (held with the user's other input while a write yields).
inline void userClicksCloseBox(QWidget *window)
{
    if (window && window->windowHandle())
        window->windowHandle()->close();
}

} // namespace kav::test
