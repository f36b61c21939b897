#pragma once

#include "app/programhooks.h"
#include "import/tradefilepathlist.h"
#include "shell/accounts.h"
#include "shell/ui/frmLogin.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/frmSplash.h"
#include "shell/ui/startupchain.h"
#include "support/benchimport.h"
#include "support/benchroot.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace kav::bench {

// The whole program on a fresh install root, started as a user starts it: the splash, the log-in
// as "merlo", the main window with its sheet window. Its trade loads run the program's own road:
// the path list, the dispatcher, the sheets made as trades come, the windows refreshed.
struct WholeProgram {
    BenchRoot root{QDateTime(QDate(2026, 12, 14), QTime(16, 0))};
    std::unique_ptr<StartupChain> chain;
    Program *program = nullptr;

    // On failure the benchmark is skipped with the reason.
    bool start(benchmark::State &state)
    {
        if (!root.open(state))
            return false;
        root.ui.yields = true; // the event loop turns where the program lets it
        AppContext &ctx = root.ctx;
        if (!LoginAccounts(ctx).SetDefaultPassword(QStringLiteral("tiger"), QStringLiteral("tiger"))) {
            state.SkipWithError("no default password");
            return false;
        }
        chain = std::make_unique<StartupChain>(ctx, ShellHooks{});
        chain->setHooks(ProgramHooks(*chain));
        chain->start();
        if (!chain->splash()) {
            state.SkipWithError("no splash window");
            return false;
        }
        QTest::mouseClick(chain->splash()->Command1, Qt::LeftButton);
        if (!chain->login()) {
            state.SkipWithError("no log-in window");
            return false;
        }
        chain->login()->txtUserName->clear();
        chain->login()->txtPassword->clear();
        QTest::keyClicks(chain->login()->txtUserName, QStringLiteral("merlo"));
        QTest::keyClicks(chain->login()->txtPassword, QStringLiteral("tiger"));
        QTest::mouseClick(chain->login()->cmdOK, Qt::LeftButton);
        program = chain->mainWindow() ? chain->findChild<Program *>() : nullptr;
        if (!program || !program->sheetWindow()) {
            state.SkipWithError("the main window did not load");
            return false;
        }
        return true;
    }

    // An F8 row of the path list on the folder "terminal/fo" of the install root ("mmdd" "trd"
    // naming); the path of the day's file in it.
    QString f8File()
    {
        const QString folder = root.ctx.paths.file(QStringLiteral("terminal/fo"));
        QDir().mkpath(folder);
        program->pathList().add(nseFoF8Row(folder));
        return folder + QStringLiteral("/1214trd.txt");
    }

    // F8 in the sheet window, as the user loads the day's trades.
    void pressF8()
    {
        QApplication::setActiveWindow(chain->mainWindow());
        program->sheetWindow()->setFocus(Qt::OtherFocusReason);
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : program->sheetWindow();
        QTest::keyClick(target, Qt::Key_F8);
    }
};

} // namespace kav::bench
