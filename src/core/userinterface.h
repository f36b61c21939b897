#pragma once

#include <QString>
#include <QtGlobal>

namespace kav {

enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MsgIcon { None, Information, Exclamation, Critical, Question };
enum class MsgAnswer { Ok, Cancel, Yes, No, Retry };

// The one road from the engines to the user: message boxes, questions, the main window's status
// panels and yielding to the event loop. The program answers with real dialogs, tests with a script.
class UserInterface {
public:
    virtual ~UserInterface() = default;

    // An empty title means the program's default title. `defaultButton` counts the buttons from 1
    // in the order of `buttons` (YesNo with 2: No is the default).
    virtual MsgAnswer messageBox(const QString &text, MsgButtons buttons = MsgButtons::Ok,
                                 MsgIcon icon = MsgIcon::None, const QString &title = {},
                                 int defaultButton = 1) = 0;

    // Panel 1 messages, panel 2 counters and timings, panel 3 contract-file progress.
    virtual void setStatus(int panel, const QString &text) = 0;
    virtual QString status(int panel) const = 0;

    // Lets the event loop run (timers, repaints) during a long operation.
    virtual void processEvents() = 0;
    // The same while a write is open: timers and repaints run, the user's keys and clicks wait
    // (kept, not dropped) for the next processEvents(), so that what they start never joins the
    // open write.
    virtual void processEventsHoldingInput() { processEvents(); }

    // A one-line question with a proposed answer: the text typed, or an empty text when the user
    // cancels.
    virtual QString inputBox(const QString &prompt, const QString &title = {}, const QString &defaultText = {}) = 0;

    // An existing file to open, chosen in a file dialog that starts in `startFolder` with
    // `fileName` proposed; `filter` as "Text (*.txt)". The path chosen, or an empty text when the
    // user cancels (which is all a user interface without dialogs can answer).
    virtual QString openFileName(const QString &title, const QString &startFolder, const QString &fileName,
                                 const QString &filter)
    {
        Q_UNUSED(title);
        Q_UNUSED(startFolder);
        Q_UNUSED(fileName);
        Q_UNUSED(filter);
        return {};
    }

    // While held, a box that only tells (an OK box) waits; when the last hold ends, what waited
    // is shown in the order told. A command holds them so its words come after its work is done.
    virtual void holdTold() {}
    virtual void releaseTold() {}
    class HeldTold {
    public:
        explicit HeldTold(UserInterface &ui) : m_ui(ui) { m_ui.holdTold(); }
        ~HeldTold() { m_ui.releaseTold(); }
        HeldTold(const HeldTold &) = delete;
        HeldTold &operator=(const HeldTold &) = delete;

    private:
        UserInterface &m_ui;
    };

    void message(const QString &text) { messageBox(text); }
    bool askYesNo(const QString &text, const QString &title = {})
    {
        return messageBox(text, MsgButtons::YesNo, MsgIcon::Question, title) == MsgAnswer::Yes;
    }
};

// Reports to nobody; for tools and code that runs before any window exists.
class SilentUserInterface : public UserInterface {
public:
    MsgAnswer messageBox(const QString &, MsgButtons buttons, MsgIcon, const QString &, int) override
    {
        return buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel ? MsgAnswer::No
                                                                                  : MsgAnswer::Ok;
    }
    QString inputBox(const QString &, const QString &, const QString &) override { return {}; }
    void setStatus(int panel, const QString &text) override
    {
        if (panel >= 1 && panel <= 3)
            m_panels[panel - 1] = text;
    }
    QString status(int panel) const override
    {
        return panel >= 1 && panel <= 3 ? m_panels[panel - 1] : QString();
    }
    void processEvents() override {}

private:
    QString m_panels[3];
};

} // namespace kav
