// The import's windows on the sheet window's menu: F8, Ctrl+F8, Shift+F8, Ctrl+L, the folder and
// range windows and the load method; "&Unload (F9)", "Position File" and "P&references".
#include "app/programhooks.h"

#include "import/ui/frmAtonce.h"
#include "import/ui/frmLoadPositionFile.h"
#include "import/ui/frmSettings.h"
#include "import/ui/frmUnload.h"
#include "shell/session.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/onlineswitch.h"
#include "shell/ui/sheetmenu.h"
#include "shell/ui/sheetwindowbinding.h"

#include <QLineEdit>
#include <QTimer>

namespace kav {

void Program::bindImportMenus(frmSheetList *w)
{
    SheetMenu &menu = m_binding->menu();
    QPointer<frmMDI> main = m_chain.mainWindow();
    // All under the import's one load guard. The commands are the run's; this window's menu and
    // date box show them until it closes.
    m_loadView.attach(&menu, w->box(QStringLiteral("txtToday")));
    BindLoadMenu(menu, m_session.ctx, m_loads, ownerOf(main, w));
    // "&Unload (F9)" with its twin, on the run's trade import.
    menu.bind(QStringLiteral("mnuUnload"), [this, w] { ShowUnload(m_import, w); });
    // "Position File" opens the load window on the run's import.
    menu.bind(QStringLiteral("mnuLoadPositionFile"),
              [this, w, main] { ShowLoadPositionFile(m_import, ownerOf(main, w)); });
    // "P&references" edits the settings table and the run's path list.
    menu.bind(QStringLiteral("mnuPreferences"), [this, w, main] {
        QWidget *owner = ownerOf(main, w);
        SettingsWindowServices services;
        services.tmrOnlineLoad = [main]() -> QTimer * { return main ? main->tmrOnlineLoad : nullptr; };
        services.CheckOnlinePrice = [this] { onlinePrices().CheckOnlinePrice(); };
        services.loadBusy = &m_import.loadBusy();
        services.ShowLoadFolder = [this, owner](const QString &folder) {
            m_loads.setAtOncePath(folder);
            ShowAtOnce(m_session.ctx, m_loads, owner);
        };
        ShowSettings(m_session.ctx, m_pathList, m_legacyFolders, std::move(services), owner);
    });
}

} // namespace kav
