#include "support/programstart.h"

#include "shell/ui/frmLogin.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/frmSplash.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace kav::test {

Program *startProgram(BookFixture &f, std::unique_ptr<StartupChain> &chain)
{
    chain = std::make_unique<StartupChain>(f.ctx(), ShellHooks{});
    chain->setHooks(ProgramHooks(*chain));
    chain->start();
    QTest::mouseClick(chain->splash()->Command1, Qt::LeftButton);
    if (!chain->login()) {
        ADD_FAILURE() << "no log-in window";
        return nullptr;
    }
    chain->login()->txtUserName->clear();
    chain->login()->txtPassword->clear();
    QTest::keyClicks(chain->login()->txtUserName, "merlo");
    QTest::keyClicks(chain->login()->txtPassword, "tiger");
    QTest::mouseClick(chain->login()->cmdOK, Qt::LeftButton);
    if (!chain->mainWindow() || !chain->session().varBoolMDILoadedFull) {
        ADD_FAILURE() << "the main window did not load: " << f.ui().texts().join(" | ").toStdString();
        return nullptr;
    }
    auto *program = chain->findChild<Program *>();
    if (!program || !program->sheetWindow())
        ADD_FAILURE() << "no program or no sheet window";
    return program;
}

} // namespace kav::test
