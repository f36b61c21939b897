#pragma once

#include "core/userinterface.h"

#include <QList>
#include <QString>

#include <utility>

namespace kav {

// Panel 1 while something the user asked for waits for the work going on (a quit, a save, a
// backup, a compaction): it says what waits and for what, though the work writes its own progress
// there meanwhile. Once nothing waits, the work's last text shows again.
class WaitNotesUserInterface final : public UserInterface {
public:
    explicit WaitNotesUserInterface(UserInterface &inner) : m_inner(inner) {}

    // `who` waits ("Quit"): panel 1 reads "<who> waits for : <what>" until endWait(who).
    void waitFor(const QString &who, const QString &what);
    void endWait(const QString &who);
    bool waiting(const QString &who) const;

    MsgAnswer messageBox(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title,
                         int defaultButton) override
    {
        return m_inner.messageBox(text, buttons, icon, title, defaultButton);
    }
    void setStatus(int panel, const QString &text) override;
    // Panel 1 as the work left it, whatever the notes show over it.
    QString status(int panel) const override;
    void processEvents() override { m_inner.processEvents(); }
    void processEventsHoldingInput() override { m_inner.processEventsHoldingInput(); }
    QString inputBox(const QString &prompt, const QString &title, const QString &defaultText) override
    {
        return m_inner.inputBox(prompt, title, defaultText);
    }
    QString openFileName(const QString &title, const QString &startFolder, const QString &fileName,
                         const QString &filter) override
    {
        return m_inner.openFileName(title, startFolder, fileName, filter);
    }
    void holdTold() override { m_inner.holdTold(); }
    void releaseTold() override { m_inner.releaseTold(); }

private:
    void show();

    UserInterface &m_inner;
    QList<std::pair<QString, QString>> m_notes; // who, text; the latest shows
    QString m_panel1;                           // the work's own text, kept while a note shows
};

} // namespace kav
