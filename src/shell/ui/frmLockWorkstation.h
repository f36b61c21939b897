#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kav {

class Session;

// The screen lock: the main window takes no input and no window of the program shows anything
// until the logged-in user's password is typed. The lock cannot be closed any other way.
class frmLockWorkstation : public QDialog {
    Q_OBJECT
public:
    frmLockWorkstation(Session &session, QWidget *mainWindow);

    // Empties the box, clears `LoginSucceeded`, disables the main window and hides what the
    // program shows.
    void Form_Load();
    void cmdOK_Click();
    bool LoginSucceeded() const { return m_loginSucceeded; }

    QLabel *lblLockWorkstation = nullptr;
    QLabel *lblPassword = nullptr;
    QLineEdit *txtPassword = nullptr;
    QPushButton *cmdOK = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override; // Form_Unload
    void reject() override;                       // Esc

private:
    void hideWorkspace();
    void showWorkspace();
    void giveFocusBack();

    Session &m_session;
    QPointer<QWidget> m_mainWindow;
    // What the lock hid, shown again when it opens.
    QList<QPointer<QWidget>> m_hidden;
    // Where the keys went before the lock: they go there again after it.
    QPointer<QWidget> m_focusBefore;
    bool m_loginSucceeded = false;
};

// Opens the lock over `mainWindow` (the portfolio list's "Lock WorkSpace", Ctrl+W).
frmLockWorkstation *ShowLockWorkstation(Session &session, QWidget *mainWindow);

} // namespace kav
