// The portfolio list (`Form1`): made once as a child of the main window, and its side of the
// sheet window's menu.
#include "app/programhooks.h"

#include "app/portfoliohost.h"
#include "core/ui/flexgrid.h"
#include "core/ui/windowwork.h"
#include "import/ui/tradebookcommand.h"
#include "shell/session.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/sheetmenu.h"
#include "shell/ui/sheetwindowbinding.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace kav {

Form1 *Program::portfolioList() const
{
    return m_portfolio->list;
}

// `Form1`, made once as a child of the main window and kept to the end.
Form1 *Program::showPortfolioList()
{
    if (m_portfolio->list)
        return m_portfolio->list;
    auto *list = new Form1(m_session, m_revaluation, m_portfolio.get());
    // The passing-on flags are read at each edit: the binding that owns one comes and goes.
    list->edits().busyFlags = [this] {
        const SpreadBusyFlags &b = m_import.busy();
        return PassOnBusyFlags{b.boolSheetDateBusy, b.boolSymbolDateBusy, b.boolSymbolMarketBusy};
    };
    m_portfolio->list = list;
    // the GETS trade-book conversion on the list's "&Options" menu.
    if (QAction *gets = list->action(QStringLiteral("mnuGetsF8ExcelToNSETradeFile"))) {
        gets->setEnabled(true);
        connect(gets, &QAction::triggered, list, [this, list, gets] {
            frmMDI *mdi = m_chain.mainWindow();
            // The conversion gives the window its turns: the list (and a quit) waits until it has
            // ended, and it is not started again meanwhile.
            const WindowWork work(*list);
            gets->setEnabled(false);
            mnuGetsF8ExcelToNSETradeFile_Click(m_session.ctx, mdi ? static_cast<QWidget *>(mdi) : portfolioList());
            gets->setEnabled(true);
        });
    }
    if (frmMDI *mdi = m_chain.mainWindow()) {
        QMdiSubWindow *sub =
            mdi->mdiArea()->addSubWindow(list, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        sub->resize(mdi->mdiArea()->viewport()->size());
        sub->show();
        mdi->mdiArea()->setActiveSubWindow(sub);
    } else {
        list->show();
    }
    list->Form_Load();
    return list;
}

void Program::refreshPortfolioList()
{
    if (Form1 *list = portfolioList())
        list->RefreshFlexGrid();
}

void Program::gotoSheetList(const QString &sheet)
{
    Form1 *list = portfolioList();
    if (!list)
        return;
    ProgramPortfolioHost::activate(list);
    list->selectsheet(sheet);
    list->grid()->setFocus(Qt::OtherFocusReason);
}

// The portfolio list's side of the sheet window: Goto SheetList, F11, F12, the strike grid's
// "ColumnProfile", and Delete refilling the list.
void Program::bindPortfolioListMenus(frmSheetList *w)
{
    SheetMenu &menu = m_binding->menu();
    w->hooks.GotoSheetList = [this](const QString &sheet) { gotoSheetList(sheet); };
    w->hooks.mnuColumnProfileStrikeList_Click = [this] {
        if (Form1 *list = portfolioList())
            list->mnuColumnProfileStrikeList_Click();
    };
    menu.bind(QStringLiteral("mnuGotoSheetList"), [w] { w->GotoSheetList(); });
    menu.bind(QStringLiteral("mnuSheetListHideShow"), [this] {
        if (Form1 *list = portfolioList())
            list->HiddenF11_Click();
    });
    menu.bind(QStringLiteral("mnuSheetListFullHalf"), [this] {
        if (Form1 *list = portfolioList())
            list->HiddenF12_Click();
    });
    QPointer<SheetWindowBinding> binding = m_binding;
    menu.bind(QStringLiteral("Delete"), [this, binding] {
        if (binding)
            binding->Delete_Click();
        refreshPortfolioList();
    });
}

} // namespace kav
