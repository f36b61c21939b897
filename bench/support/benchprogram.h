#pragma once

#include "app/programhooks.h"
#include "shell/accounts.h"
#include "shell/session.h"
#include "shell/ui/frmLogin.h"
#include "shell/ui/frmSplash.h"
#include "shell/ui/startupchain.h"
#include "store/workingtables.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace kav::bench {

// The whole program on an install root whose working tables a benchmark has filled: they are
// saved first, as the program keeps them between runs, then the program starts as a user starts
// it (the splash, the log-in as "merlo"), and its own start-up fills the working tables again.
// Null, with the reason, when a step does not come.
inline Program *startProgram(AppContext &ctx, std::unique_ptr<StartupChain> &chain, QString *error)
{
    if (!SaveAllSheets(ctx, {}) || !LoginAccounts(ctx).SetDefaultPassword("tiger", "tiger", error)) {
        if (error->isEmpty())
            *error = QStringLiteral("the sheets were not saved");
        return nullptr;
    }
    chain = std::make_unique<StartupChain>(ctx, ShellHooks{});
    chain->setHooks(ProgramHooks(*chain));
    chain->start();
    QTest::mouseClick(chain->splash()->Command1, Qt::LeftButton);
    if (!chain->login()) {
        *error = QStringLiteral("no log-in window");
        return nullptr;
    }
    chain->login()->txtUserName->clear();
    chain->login()->txtPassword->clear();
    QTest::keyClicks(chain->login()->txtUserName, "merlo");
    QTest::keyClicks(chain->login()->txtPassword, "tiger");
    QTest::mouseClick(chain->login()->cmdOK, Qt::LeftButton);
    auto *program = chain->findChild<Program *>();
    if (!chain->mainWindow() || !chain->session().varBoolMDILoadedFull || !program || !program->sheetWindow()) {
        *error = QStringLiteral("the main window did not load");
        return nullptr;
    }
    return program;
}

} // namespace kav::bench
