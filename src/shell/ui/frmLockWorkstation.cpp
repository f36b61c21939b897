/*
 * An application-modal, frameless, always-on-top box covers the program until the logged-in user's
 * password is given. ShowLockWorkstation builds it with delete-on-close and calls Form_Load, which
 * records the focused widget, disables the main window and hides the main window's central widget
 * and the other visible top-level windows except popups and tooltips. cmdOK_Click checks the
 * password against the session's user. Only after that check succeeds does m_loginSucceeded let
 * closeEvent and reject through; the hidden windows then reappear, the main window is enabled
 * again and focus goes back where it was.
 */
#include "shell/ui/frmLockWorkstation.h"

#include "core/context.h"
#include "core/ui/windowplacement.h"
#include "shell/accounts.h"
#include "shell/session.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kav {

frmLockWorkstation::frmLockWorkstation(Session &session, QWidget *mainWindow)
    : QDialog(nullptr), m_session(session), m_mainWindow(mainWindow)
{
    // Not a child of the main window: disabling that window would disable the lock with it.
    setObjectName(QStringLiteral("frmLockWorkstation"));
    setWindowTitle(QStringLiteral("Lock WorkStation"));
    // There is no frame and so no close button, and application modality keeps input away from
    // every other window.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::ApplicationModal);

    auto *frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    frame->setLineWidth(2);
    lblLockWorkstation = new QLabel(QStringLiteral("----: Lock WorkStation :---"), frame);
    lblLockWorkstation->setObjectName(QStringLiteral("lblLockWorkstation"));
    lblLockWorkstation->setAlignment(Qt::AlignCenter);
    QFont bold = lblLockWorkstation->font();
    bold.setBold(true);
    lblLockWorkstation->setFont(bold);
    lblPassword = new QLabel(QStringLiteral("&Password:"), frame);
    lblPassword->setObjectName(QStringLiteral("lblLabels1"));
    txtPassword = new QLineEdit(frame);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setMaxLength(LoginAccounts::kMaxPasswordLength);
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setToolTip(QStringLiteral("Enter Password to Unlock the Application"));
    lblPassword->setBuddy(txtPassword);
    cmdOK = new QPushButton(QStringLiteral("OK"), frame);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);

    auto *row = new QHBoxLayout;
    row->addWidget(lblPassword);
    row->addWidget(txtPassword, 1);
    row->addWidget(cmdOK);
    auto *inner = new QVBoxLayout(frame);
    inner->setContentsMargins(18, 14, 18, 16);
    inner->setSpacing(12);
    inner->addWidget(lblLockWorkstation);
    inner->addLayout(row);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    setFixedWidth(340);

    connect(cmdOK, &QPushButton::clicked, this, &frmLockWorkstation::cmdOK_Click);
    // The lock goes with the program's windows.
    if (mainWindow)
        connect(mainWindow, &QObject::destroyed, this, &QObject::deleteLater);
}

void frmLockWorkstation::Form_Load()
{
    // The focused widget is recorded before anything is hidden, because hiding it would move the
    // focus away.
    m_focusBefore = QApplication::focusWidget();
    txtPassword->clear();
    // The flag is reset so that a lock opened again cannot be closed until a new password check
    // succeeds.
    m_loginSucceeded = false;
    if (m_mainWindow)
        m_mainWindow->setEnabled(false);
    hideWorkspace();
    adjustSize();
    centreOnScreen(*this);
}

void frmLockWorkstation::hideWorkspace()
{
    auto hide = [this](QWidget *w) {
        // Only windows that are visible are recorded, so showWorkspace shows again just what the
        // lock hid.
        if (!w || !w->isVisible())
            return;
        m_hidden << w;
        w->hide();
    };
    // The main window keeps its frame and menus; its child windows with their figures go.
    auto *main = qobject_cast<QMainWindow *>(m_mainWindow.data());
    // Without a QMainWindow, the whole main window is hidden.
    hide(main ? main->centralWidget() : m_mainWindow.data());
    // The lock itself and the main window are left out, so the main window's frame and menus stay
    // on screen.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != this && w != main && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip)
            hide(w);
}

void frmLockWorkstation::showWorkspace()
{
    // A window destroyed while hidden has a null QPointer and is skipped.
    for (const QPointer<QWidget> &w : std::as_const(m_hidden))
        if (w)
            w->show();
    m_hidden.clear();
}

void frmLockWorkstation::cmdOK_Click()
{
    AppContext &ctx = m_session.ctx;
    QString why;
    // The log-in's own check, on the user who logged in: no other account unlocks the screen.
    if (!LoginAccounts(ctx).CheckLogin(m_session.login.strUserName.trimmed(), txtPassword->text().trimmed(), &why)) {
        // The user always sees the same message; a reason is logged only when the check returned
        // one.
        if (!why.isEmpty())
            ctx.log.LogError(why, QStringLiteral("FRMLOCKWORKSTATION"));
        ctx.ui.messageBox(QStringLiteral("Invalid User/Password, try again!"), MsgButtons::Ok, MsgIcon::None,
                          QStringLiteral("Login Failed!"));
        txtPassword->setFocus();
        txtPassword->selectAll();
        return;
    }
    // The flag is set before close(), because closeEvent refuses to close while it is false.
    m_loginSucceeded = true;
    close();
    showWorkspace();
    if (m_mainWindow)
        m_mainWindow->setEnabled(true);
    giveFocusBack();
}

void frmLockWorkstation::giveFocusBack()
{
    QWidget *before = m_focusBefore;
    // A widget that is gone, hidden or disabled cannot take the focus, so the main window takes it
    // instead.
    if (!before || !before->isVisible() || !before->isEnabled())
        before = nullptr;
    QWidget *window = before ? before->window() : m_mainWindow.data();
    if (!window)
        return;
    window->activateWindow();
    QApplication::setActiveWindow(window);
    if (!before) {
        window->setFocus(Qt::ActiveWindowFocusReason);
        return;
    }
    // A child window of the main window's work area becomes its active child again.
    for (QWidget *w = before->parentWidget(); w && w != window; w = w->parentWidget())
        if (auto *sub = qobject_cast<QMdiSubWindow *>(w))
            if (QMdiArea *area = sub->mdiArea())
                area->setActiveSubWindow(sub);
    // The widget gets the focus only after its window and its sub-window have been made active.
    before->setFocus(Qt::ActiveWindowFocusReason);
}

void frmLockWorkstation::closeEvent(QCloseEvent *event)
{
    if (!m_loginSucceeded) {
        // Every close that comes before a correct password is ignored, whether it comes from code
        // or from the window system.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void frmLockWorkstation::reject()
{
    // Esc does nothing until the password has been accepted.
    if (m_loginSucceeded)
        QDialog::reject();
}

frmLockWorkstation *ShowLockWorkstation(Session &session, QWidget *mainWindow)
{
    auto *lock = new frmLockWorkstation(session, mainWindow);
    // The lock is deleted when it closes, and it can close only after a correct password.
    lock->setAttribute(Qt::WA_DeleteOnClose);
    // The workspace is hidden before the lock is shown, so nothing appears uncovered in between.
    lock->Form_Load();
    lock->show();
    lock->raise();
    lock->activateWindow();
    lock->txtPassword->setFocus();
    return lock;
}

} // namespace kav
