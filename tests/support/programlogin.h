#pragma once

#include "app/programhooks.h"
#include "shell/ui/frmLogin.h"
#include "shell/ui/frmSplash.h"
#include "shell/ui/startupchain.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

namespace kav::test {

// Starts the program on `ctx` as a user does: the splash, then the log-in as "merlo" with the
// password "tiger" (`atLogIn` may change the window before OK). Empty when the main window has
// loaded, else the step that did not come.
inline QString startAndLogIn(AppContext &ctx, std::unique_ptr<StartupChain> &chain,
                             const std::function<void(frmLogin &)> &atLogIn = {})
{
    chain = std::make_unique<StartupChain>(ctx, ShellHooks{});
    chain->setHooks(ProgramHooks(*chain));
    chain->start();
    QTest::mouseClick(chain->splash()->Command1, Qt::LeftButton);
    if (!chain->login())
        return QStringLiteral("no log-in window");
    // Not "Remember User/Pwd": a run may have no keyring, and the log-in would say so.
    chain->login()->chkRetainLastLogin->setChecked(false);
    chain->login()->txtUserName->clear();
    chain->login()->txtPassword->clear();
    QTest::keyClicks(chain->login()->txtUserName, "merlo");
    QTest::keyClicks(chain->login()->txtPassword, "tiger");
    if (atLogIn)
        atLogIn(*chain->login());
    QTest::mouseClick(chain->login()->cmdOK, Qt::LeftButton);
    if (!chain->mainWindow() || !chain->session().varBoolMDILoadedFull)
        return QStringLiteral("the main window did not load");
    return {};
}

} // namespace kav::test
