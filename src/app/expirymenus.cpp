// The expiry windows on the sheet window's menu: "Auto Square Off On Expiry", "&Charges" (Ctrl+C),
// "&Expenses" (Ctrl+E), "Find &Carry Forward Delivery", "&Span File" and "&Margin Report".
#include "app/programhooks.h"

#include "core/ui/windowwork.h"
#include "expiry/ui/frmAutoSquareOff.h"
#include "expiry/ui/frmCharges.h"
#include "expiry/ui/frmExpense.h"
#include "expiry/ui/frmFindCarryFwTrades.h"
#include "expiry/ui/frmMarginReport.h"
#include "shell/session.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/sheetmenu.h"
#include "shell/ui/sheetwindowbinding.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace kav {

void Program::bindExpiryMenus(frmSheetList *w)
{
    SheetMenu &menu = m_binding->menu();
    // The roll-over window books through the run's engines and refreshes the list and the sheet
    // window through this root.
    menu.bind(QStringLiteral("mnuAutoSquareOff"),
              [this, w] { ShowAutoSquareOff(m_session.ctx, m_import, m_revaluation, w); });
    // "&Charges" edits the charges in force, "&Expenses" recomputes them over the history and
    // writes them into the sheets, "Find &Carry Forward Delivery" marks the delivery units.
    menu.bind(QStringLiteral("mnuCharges"), [this, w] { ShowCharges(m_session.ctx, m_session.charges, w); });
    menu.bind(QStringLiteral("mnuExpenses"), [this, w] {
        ExpenseWindowLink link;
        QPointer<frmSheetList> sheetWindow = w;
        QPointer<frmMDI> mainWindow = m_chain.mainWindow();
        link.activeSheet = [sheetWindow, mainWindow]() -> QString {
            if (!sheetWindow || !mainWindow)
                return {};
            const QMdiSubWindow *active = mainWindow->mdiArea()->activeSubWindow();
            return active && active->widget() == sheetWindow ? sheetWindow->box(QStringLiteral("txtSymbol"))->text()
                                                             : QString();
        };
        link.shownSheet = [sheetWindow]() -> QString {
            return sheetWindow ? sheetWindow->box(QStringLiteral("txtSymbol"))->text() : QString();
        };
        link.refreshShownSheet = [sheetWindow] {
            if (!sheetWindow)
                return;
            sheetWindow->state().boolRefreshMainForm = true;
            sheetWindow->RefreshFlexGrids();
        };
        link.refreshPortfolioList = [this] { refreshPortfolioList(); };
        ShowExpense(m_session.ctx, m_session.charges, m_revaluation, std::move(link), w);
    });
    menu.bind(QStringLiteral("mnuFindCarryFwTrades"), [this, w] { ShowFindCarryFwTrades(m_session.ctx, w); });
    // "&Span File" runs the SPAN calculator (the shown sheet's summary follows its margins),
    // "&Margin Report" lists the margin rows.
    m_span.RefreshMainForm = [w = QPointer<frmSheetList>(w)] {
        if (w && w->hooks.RefreshMainForm)
            w->hooks.RefreshMainForm();
    };
    // A quit during the run stops it before its save (the calculator ends, nothing is written
    // after): it does not wait for the run.
    menu.bind(QStringLiteral("mnuSpanLoad"), [this] { mnuSpanLoad_Click(); }, WindowWork::Quit::ComesIn);
    menu.bind(QStringLiteral("mnuMarginReport"), [this, w] { ShowMarginReport(m_session.ctx, w); });
}

} // namespace kav
