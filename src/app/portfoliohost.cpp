/*
 * Answers the portfolio list's calls about the rest of the program: showing, refreshing or
 * dropping sheets in the single sheet window the program keeps, and asking the main window to lay
 * out, quit or report its active child. It also stands as the sheet window's refresh target, but
 * only while that window exists. Most calls do nothing when the window they reach is gone.
 * sheetWindowBinding is the exception: it first opens the sheet window on the session's current
 * sheet, so newSheet and corporateAction work with none open.
 */
#include "app/portfoliohost.h"

#include "app/programhooks.h"
#include "shell/session.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/sheetmenu.h"
#include "shell/ui/sheetwindowbinding.h"
#include "shell/ui/sheetwindowcommands.h"

#include <QAction>
#include <QLineEdit>

#include <QMdiArea>
#include <QMdiSubWindow>

namespace kav {

ProgramPortfolioHost::~ProgramPortfolioHost()
{
    // The window may outlive the root while the main window goes.
    if (list)
        list->setHost(nullptr);
}

void ProgramPortfolioHost::openSheet(const QString &sheet)
{
    // An open sheet window is reused by switching its sheet; otherwise one is built on that sheet.
    // Either way it is brought to the front.
    frmSheetList *w = m_program.sheetWindow();
    if (w)
        w->showSheet(sheet);
    else
        w = m_program.openSheetWindow(sheet);
    activate(w);
}

QWidget *ProgramPortfolioHost::sheetWindow()
{
    return m_program.sheetWindow();
}

void ProgramPortfolioHost::layoutMainWindow()
{
    if (frmMDI *mdi = m_chain.mainWindow())
        mdi->MDIForm_Resize();
}

void ProgramPortfolioHost::DaysReducePopUp()
{
    if (SheetWindowBinding *b = m_program.sheetWindowBinding())
        b->DaysReducePopUp();
}

void ProgramPortfolioHost::sheetDeleted(const QString &sheet)
{
    frmSheetList *w = m_program.sheetWindow();
    if (!w)
        return;
    // The shown sheet goes as the sheet window's own Delete lets go of it; another one only
    // leaves the list.
    SheetWindowBinding *b = m_program.sheetWindowBinding();
    // Compared with the sheet box's text, so only the sheet on screen goes through the binding's
    // delete handling.
    if (b && w->box(QStringLiteral("txtSymbol"))->text() == sheet)
        b->letGoOfDeletedSheet(sheet);
    else
        w->FillSheetCombo();
}

SheetWindowBinding *ProgramPortfolioHost::sheetWindowBinding()
{
    if (!m_program.sheetWindowBinding())
        m_program.openSheetWindow(m_chain.session().strCurrentSheet);
    return m_program.sheetWindowBinding();
}

void ProgramPortfolioHost::newSheet()
{
    SheetWindowBinding *b = sheetWindowBinding();
    if (auto *commands = b ? b->findChild<SheetWindowCommands *>() : nullptr)
        commands->showNewSheet(NewSheetFrom::PortfolioList);
}

// Triggering the action runs the lambda bound to the sheet menu, which does nothing once that
// binding is gone.
void ProgramPortfolioHost::corporateAction()
{
    // The one corporate action window, also on the sheet window's menu.
    if (SheetWindowBinding *b = sheetWindowBinding())
        if (QAction *a = b->menu().action(QStringLiteral("mnuCorporateAction")))
            a->trigger();
}

void ProgramPortfolioHost::strikeProfileSaved()
{
    if (frmSheetList *w = m_program.sheetWindow())
        w->CheckMiniMax();
}

void ProgramPortfolioHost::QuitApplication()
{
    if (frmMDI *mdi = m_chain.mainWindow())
        mdi->requestQuit();
}

SheetWindowRefresh *ProgramPortfolioHost::sheetWindowRefresh()
{
    // A null return tells the list that no sheet window exists to refresh.
    return m_program.sheetWindow() ? this : nullptr;
}

bool ProgramPortfolioHost::hasActiveChild()
{
    frmMDI *mdi = m_chain.mainWindow();
    // With no main window this answers true, as though a child were active.
    return !mdi || mdi->mdiArea()->currentSubWindow();
}

bool ProgramPortfolioHost::listIsActiveChild()
{
    frmMDI *mdi = m_chain.mainWindow();
    // The list sits inside an MDI frame, so the frame (its parent widget) is what gets compared
    // with the current subwindow.
    return mdi && list && mdi->mdiArea()->currentSubWindow() == list->parentWidget();
}

void ProgramPortfolioHost::setRefreshFlags()
{
    if (frmSheetList *w = m_program.sheetWindow()) {
        w->state().boolRefreshTempSheet = true;
        w->state().boolRefreshMainForm = true;
    }
}

void ProgramPortfolioHost::RefreshFlexGrids()
{
    if (frmSheetList *w = m_program.sheetWindow())
        w->RefreshFlexGrids();
}

void ProgramPortfolioHost::setValuationDate(const QString &date, const QString &dateTime)
{
    if (frmSheetList *w = m_program.sheetWindow()) {
        w->state().MytxtDateToday = date;
        w->state().MytxtDateTodayTime = dateTime;
    }
}

void ProgramPortfolioHost::activate(QWidget *child)
{
    if (!child)
        return;
    // A widget outside an MDI frame only receives the focus.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(child->parentWidget())) {
        sub->show();
        if (sub->mdiArea())
            sub->mdiArea()->setActiveSubWindow(sub);
    }
    child->setFocus(Qt::OtherFocusReason);
}

} // namespace kav
