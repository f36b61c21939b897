#pragma once

#include "shell/session.h"
#include "shell/ui/frmDefaultLogin.h"
#include "shell/ui/frmLogin.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/frmSplash.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace kav {

class AppContext;
class QtUserInterface;

// Everything the shell's windows need of the rest of the program.
struct ShellHooks {
    LoginHooks login;
    MainWindowHooks main;
};

// The start of the program: the splash window, on a new installation the choice of the default
// password, the log-in, then the main window with its load. Each window opens when the one
// before it is done; nothing waits in a nested event loop, so the chain can be driven from
// outside like a user does.
class StartupChain : public QObject {
    Q_OBJECT
public:
    // `ui` is the program's message interface when it shows real windows (the main window's
    // status panels are attached to it); null in tests.
    StartupChain(AppContext &ctx, ShellHooks hooks, QtUserInterface *ui = nullptr, QObject *parent = nullptr);
    ~StartupChain() override;

    // The hooks can be given once the session exists (they may need it), before `start()`.
    void setHooks(ShellHooks hooks) { m_hooks = std::move(hooks); }
    void start();
    // Brings the window the user is at to the front (a later copy of the program asked).
    void raiseCurrentWindow();
    QWidget *currentWindow() const;

    Session &session() { return *m_session; }
    frmSplash *splash() const { return m_splash; }
    frmDefaultLogin *defaultLogin() const { return m_default; }
    frmLogin *login() const { return m_login; }
    frmMDI *mainWindow() const { return m_mdi; }

    bool isFinished() const { return m_finished; }
    int exitCode() const { return m_exitCode; }

signals:
    // The program ends with this code.
    void finished(int exitCode);

private:
    void afterSplash();
    void openLogin();
    void openMainWindow();
    void end(int exitCode);

    AppContext &m_ctx;
    ShellHooks m_hooks;
    QtUserInterface *m_ui;
    std::unique_ptr<Session> m_session;
    QPointer<frmSplash> m_splash;
    QPointer<frmDefaultLogin> m_default;
    QPointer<frmLogin> m_login;
    QPointer<frmMDI> m_mdi;
    bool m_finished = false;
    int m_exitCode = 0;
};

} // namespace kav
