// The shell's own windows on the sheet window's menu: "Extra Settings", and under "&Help" the
// "Whats New" and "&ShortCuts" windows over the main window.
#include "app/programhooks.h"

#include "shell/session.h"
#include "shell/ui/frmExtraSettings.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/frmShortCuts.h"
#include "shell/ui/frmTip.h"
#include "shell/ui/onlineswitch.h"
#include "shell/ui/sheetmenu.h"
#include "shell/ui/sheetwindowbinding.h"

#include <QToolButton>

namespace kav {

void Program::bindShellMenus(frmSheetList *w)
{
    SheetMenu &menu = m_binding->menu();
    QPointer<frmMDI> main = m_chain.mainWindow();
    // The two settings files, with the sheet window's live-volatility box.
    menu.bind(QStringLiteral("mnuExtraSettings"), [this, w, main] {
        // The window may outlive this sheet window: it reaches whichever one is open.
        ExtraSettingsServices services;
        services.chkLiveIV = [this](bool on) {
            QToolButton *box =
                m_sheetWindow ? m_sheetWindow->findChild<QToolButton *>(QStringLiteral("chkLiveIV")) : nullptr;
            if (!box)
                return;
            box->setChecked(on);
            onlinePrices().chkLiveIV_Click();
        };
        services.refreshSheet = [this] {
            if (m_sheetWindow)
                m_sheetWindow->Combo1_Click();
        };
        ShowExtraSettings(m_session.ctx, std::move(services), ownerOf(main, w));
    });
    menu.bind(QStringLiteral("mnuWhatsNew"), [this, main] { ShowWhatsNew(m_session.userOptions, main); });
    menu.bind(QStringLiteral("mnuShortCuts"), [main] { ShowShortCuts(main); });
}

} // namespace kav
