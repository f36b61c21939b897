#pragma once

#include "core/userinterface.h"
#include "core/ui/heldinput.h"

#include <QPointer>

class QLabel;
class QWidget;

namespace kav {

// The program's answer to the message interface: real message boxes and the main window's three
// status-bar panels.
class QtUserInterface final : public UserInterface {
public:
    QtUserInterface() = default;

    // The window message boxes belong to, and the three status panels (any may be null).
    void attach(QWidget *parent, QLabel *panel1, QLabel *panel2, QLabel *panel3);

    MsgAnswer messageBox(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title,
                         int defaultButton) override;
    void setStatus(int panel, const QString &text) override;
    QString status(int panel) const override;
    void processEvents() override;
    void processEventsHoldingInput() override;
    QString inputBox(const QString &prompt, const QString &title, const QString &defaultText) override;
    QString openFileName(const QString &title, const QString &startFolder, const QString &fileName,
                         const QString &filter) override;

private:
    // The window a box belongs to: the one the user is working in (a tool window over the main
    // window), so that closing the box gives the keyboard focus back there; else the main window.
    QWidget *owner() const;

    QPointer<QWidget> m_parent;
    QPointer<QWidget> m_lastOwner; // the window the last box belonged to
    QPointer<QLabel> m_panels[3];
    QString m_text[3];
    HeldInput m_heldInput;
};

} // namespace kav
