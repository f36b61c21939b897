/*
 * Drives the program's start as a chain of windows: the splash, then the default-password choice
 * when it is needed, the log-in and the main window. Each step makes its window, connects that
 * window's signals to the next step, and returns to the event loop. Any leave or cancel goes to
 * `end`, which reports the exit code once. The window pointers are guarded, so a window deleted
 * elsewhere reads as null here.
 */
#include "shell/ui/startupchain.h"

#include "core/context.h"
#include "core/ui/qtuserinterface.h"
#include "shell/accounts.h"
#include "shell/ui/frmDefaultLogin.h"
#include "shell/ui/frmSplash.h"
#include "store/installroot.h"

#include <QDir>
#include <QFileInfo>

namespace kav {

StartupChain::StartupChain(AppContext &ctx, ShellHooks hooks, QtUserInterface *ui, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_hooks(std::move(hooks)), m_ui(ui), m_session(std::make_unique<Session>(ctx))
{
}

StartupChain::~StartupChain()
{
    // The pointers are guarded, so a window already gone is null and its `delete` does nothing.
    delete m_mdi;
    delete m_login;
    delete m_default;
    delete m_splash;
}

void StartupChain::start()
{
    m_splash = new frmSplash(m_ctx);
    connect(m_splash, &frmSplash::agreed, this, &StartupChain::afterSplash);
    connect(m_splash, &frmSplash::leave, this, [this] { end(0); });
    m_splash->Form_Load();
    m_splash->show();
}

void StartupChain::afterSplash()
{
    // Nothing is written to the install root before the user has agreed.
    const QFileInfo db(m_ctx.paths.databaseFile());
    const QString file = QDir::toNativeSeparators(db.filePath());
    // The check reads every page: seconds on a big file.
    const QString work = db.exists() ? QStringLiteral("Checking the database file %1 (%2 MB) ...")
                                           .arg(file)
                                           .arg((db.size() + (1 << 20) - 1) >> 20)
                                     : QStringLiteral("Creating the database file %1 ...").arg(file);
    if (m_splash)
        m_splash->showWork(work);
    QString why;
    // `why` is filled only on failure. It goes into the message before the chain ends with code 1.
    const bool opened = OpenInstallRoot(m_ctx, &why);
    if (!opened)
        m_ctx.ui.messageBox(QStringLiteral("Cannot open the install folder %1:\r\n%2").arg(m_ctx.paths.root(), why),
                            MsgButtons::Ok, MsgIcon::Critical);
    // The splash is hidden on both outcomes, after any error message has been shown over it.
    if (m_splash)
        m_splash->hide();
    if (!opened) {
        end(1);
        return;
    }
    // When `hasDefaultPassword` answers true, the chain goes straight to the log-in. Otherwise the
    // user first goes through the default-password window, whose choice leads on to the same
    // log-in.
    if (LoginAccounts(m_ctx).hasDefaultPassword()) {
        openLogin();
        return;
    }
    m_default = new frmDefaultLogin(m_ctx);
    connect(m_default, &frmDefaultLogin::chosen, this, &StartupChain::openLogin);
    connect(m_default, &frmDefaultLogin::cancelled, this, [this] { end(0); });
    m_default->show();
}

void StartupChain::openLogin()
{
    m_login = new frmLogin(*m_session, m_hooks.login);
    connect(m_login, &frmLogin::loggedIn, this, &StartupChain::openMainWindow);
    connect(m_login, &frmLogin::cancelled, this, [this] { end(0); });
    // The log-in window is shown only when its load reports success.
    if (m_login->Form_Load())
        m_login->show();
}

void StartupChain::openMainWindow()
{
    m_mdi = new frmMDI(*m_session, m_hooks.main, m_ui);
    connect(m_mdi, &frmMDI::programEnded, this, [this] { end(0); });
    m_mdi->MDIForm_Load();
}

void StartupChain::end(int exitCode)
{
    // Only the first call counts. A later leave or cancel cannot change the exit code or emit
    // `finished` a second time.
    if (m_finished)
        return;
    m_finished = true;
    m_exitCode = exitCode;
    emit finished(exitCode);
}

QWidget *StartupChain::currentWindow() const
{
    // Windows are tried from the latest step back to the splash, and the first visible one wins.
    for (QWidget *w : {static_cast<QWidget *>(m_mdi.data()), static_cast<QWidget *>(m_login.data()),
                       static_cast<QWidget *>(m_default.data()), static_cast<QWidget *>(m_splash.data())})
        if (w && w->isVisible())
            return w;
    return nullptr;
}

void StartupChain::raiseCurrentWindow()
{
    QWidget *w = currentWindow();
    if (!w)
        return;
    // A minimised window comes back as it was before, maximised or not.
    if (w->isMinimized())
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
    w->activateWindow();
}

} // namespace kav
