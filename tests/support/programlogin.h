#pragma once

#include "app/programhooks.h"
#include "shell/ui/frmLogin.h"
#include "shell/ui/frmSplash.h"
#include "shell/ui/startupchain.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace kav::test {

// Starts the program on `ctx` as a user does: the splash, then the log-in as "merlo" with the
// password "tiger". Empty when the main window has loaded, else the step that did not come.
inline QString startAndLogIn(AppContext &ctx, std::unique_ptr<StartupChain> &chain)
{
    chain = std::make_unique<StartupChain>(ctx, ShellHooks{});
    chain->setHooks(ProgramHooks(*chain));
    chain->start();
    QTest::mouseClick(chain->splash()->Command1, Qt::LeftButton);
    if (!chain->login())
        return QStringLiteral("no log-in window");
    chain->login()->txtUserName->clear();
    chain->login()->txtPassword->clear();
    QTest::keyClicks(chain->login()->txtUserName, "merlo");
    QTest::keyClicks(chain->login()->txtPassword, "tiger");
    QTest::mouseClick(chain->login()->cmdOK, Qt::LeftButton);
    if (!chain->mainWindow() || !chain->session().varBoolMDILoadedFull)
        return QStringLiteral("the main window did not load");
    return {};
}

} // namespace kav::test
