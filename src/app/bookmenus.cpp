// The book's windows on the sheet window's menu: Trade Manual (Future, Equity, Option), Portfolio
// "&New" and "&Modify", and the corporate action window, all booking through the run's engines.
#include "app/programhooks.h"

#include "book/corporateaction.h"
#include "book/ui/frmBonusSplit.h"
#include "shell/session.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/sheetmenu.h"
#include "shell/ui/sheetwindowbinding.h"
#include "shell/ui/sheetwindowcommands.h"

namespace kav {

void Program::bindBookMenus(frmSheetList *w)
{
    SheetMenu &menu = m_binding->menu();
    QPointer<frmMDI> main = m_chain.mainWindow();
    // The trade and sheet commands live with the binding.
    SheetWindowCommandServices commands;
    commands.sheetWindowOpen = [this] { return m_session.sheetWindowsOpen(); };
    commands.RefreshPortfolioGrid = [main] {
        if (main)
            main->RefreshPortfolioGrid();
    };
    commands.setCurrentSheet = [this](const QString &sheet) {
        m_session.strCurrentSheet = sheet;
        m_session.strDayDecrementDate = m_session.ctx.clock.today();
    };
    commands.layoutMainWindow = [main] {
        if (main)
            main->MDIForm_Resize();
    };
    commands.PortfolioOpen = [this] { Form1_mnuOpen_Click(); };
    commands.loadTrades = [this](const QString &key) {
        if (key == QLatin1String("F8"))
            m_loads.Load_Click();
        else if (key == QLatin1String("Ctr+F8"))
            m_loads.mnuLoadPartners_Click();
        else if (key == QLatin1String("Shf+F8"))
            m_loads.mnuLoadPartnersEQ_Click();
    };
    new SheetWindowCommands(m_session.ctx, *w, menu, m_booking,
                            SheetEditEngines{m_sheets, m_revaluation, m_days, m_session.calendar}, std::move(commands),
                            m_binding);
    auto actions = std::make_shared<CorporateActions>(m_session.ctx, m_booking, m_rebuild, &m_revaluation);
    QPointer<SheetWindowBinding> binding = m_binding;
    menu.bind(QStringLiteral("mnuCorporateAction"), [this, actions, binding, w] {
        if (binding)
            ShowBonusSplit(m_session.ctx, *actions, &binding->link(), w);
    });
}

} // namespace kav
