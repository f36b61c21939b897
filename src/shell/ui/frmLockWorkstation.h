#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kav {

class Session;

// The screen lock: the main window takes no input until the logged-in user's password is typed.
// The lock cannot be closed any other way.
class frmLockWorkstation : public QDialog {
    Q_OBJECT
public:
    frmLockWorkstation(Session &session, QWidget *mainWindow);

    // Empties the box, clears `LoginSucceeded` and disables the main window.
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
    Session &m_session;
    QPointer<QWidget> m_mainWindow;
    bool m_loginSucceeded = false;
};

// Opens the lock over `mainWindow` (the portfolio list's "Lock WorkSpace", Ctrl+W).
frmLockWorkstation *ShowLockWorkstation(Session &session, QWidget *mainWindow);

} // namespace kav
