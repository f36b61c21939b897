// The sheet window: made on first use as a child of the main window, with its hooks, the
// services of its binding and its menus, which show on the main window's bar while it is active.
#include "app/programhooks.h"

#include "app/portfoliohost.h"
#include "app/waitingparts.h"
#include "book/daystoexpiry.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "import/markers.h"
#include "shell/session.h"
#include "shell/ui/frmAbout.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/onlineswitch.h"
#include "shell/ui/sheetmenu.h"
#include "shell/ui/sheetwindowbinding.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QTimer>

namespace kav {

frmSheetList *Program::openSheetWindow(const QString &sheet)
{
    if (!m_sheetWindow)
        return buildSheetWindow(sheet); // its load opens the sheet
    m_sheetWindow->state().strCurrentSheet = sheet;
    m_sheetWindow->LoadForm();
    return m_sheetWindow;
}

frmSheetList *Program::buildSheetWindow(const QString &sheet)
{
    auto *w = new frmSheetList(m_session.ctx, m_session.symbolMaps);
    fillSheetWindowHooks(w);
    bindSheetWindow(w, sheetWindowServices(w));
    bindCommands(w);
    attachOnlinePrices(w);
    showInMainWindow(w);
    m_sheetWindow = w;
    w->state().strCurrentSheet = sheet;
    w->Form_Load();
    return w;
}

// What the window asks of the session: days to expiry, the main window's state, its own slot.
void Program::fillSheetWindowHooks(frmSheetList *w)
{
    Session &session = m_session;
    AppContext &ctx = session.ctx;
    SheetWindowHooks &h = w->hooks;
    h.DaysToExpiry = [this](const QString &sheet, const QString &expiry) {
        return m_days.DaysOfSheet(sheet, parseShortDate(expiry));
    };
    h.MDILoaded = [&session] { return session.varBoolMDILoaded; };
    h.Quitting = [&session] { return session.EXITAPPFLAG; };
    // The main window counts the open sheet windows; the slot follows the window.
    h.SheetWindowOpened = [&session] {
        session.Tag = QStringLiteral("1");
        session.ctx.sheetWindow.arySheetFormFree = 0;
    };
    h.SheetWindowClosed = [&session] {
        session.Tag = QString::number(std::max(0, session.Tag.toInt() - 1));
        session.ctx.sheetWindow.arySheetFormFree = -1;
    };
    ctx.sheetWindow.txtSymbol = [w = QPointer<frmSheetList>(w)] {
        return w ? w->box(QStringLiteral("txtSymbol"))->text() : QString();
    };
}

// What the binding asks of the main window, the portfolio list and the saved markers.
SheetWindowServices Program::sheetWindowServices(frmSheetList *w)
{
    Session &session = m_session;
    AppContext &ctx = session.ctx;
    frmMDI *mdi = m_chain.mainWindow();
    QPointer<frmMDI> main = mdi;
    SheetWindowServices services;
    services.mainLoaded = [&session] { return session.varBoolMDILoaded; };
    services.onlinePrices = [this] { return tmrOnlinePriceEnabled(); };
    services.resizeActive = [&session, main] { return session.sheetWindowsOpen() && main && !main->isMinimized(); };
    services.QuitApplication = [main] {
        if (main)
            main->requestQuit();
    };
    services.showStatusBar = [main](bool visible) {
        if (main)
            main->statusBar()->setVisible(visible);
    };
    services.ReplaceSavedMarkers = [&ctx](QString *error) { return ReplaceSavedMarkers(ctx.paths, error); };
    services.GotoSheetList = [this](const QString &sheet) { gotoSheetList(sheet); };
    services.RefreshPortfolioGrid = [this] { refreshPortfolioList(); };
    services.databaseTimers = [main, w] {
        DatabaseTimers t;
        t.TimerRefresh = w->TimerRefresh();
        if (main) {
            t.timerDynamicDelta = main->timerDynamicDelta;
            t.Timer1 = main->Timer1;
            t.Timer2 = main->Timer2;
            t.tmrOnlineLoad = main->tmrOnlineLoad;
            t.tmrOnlinePrice = main->tmrOnlinePrice;
        }
        return timerControl(t);
    };
    // The sheet window's "&Help" > "&About".
    services.ShowAbout = [main] { ShowAbout(main); };
    // The sheet window's menu is the application's while it is the active child.
    services.menuBar = mdi ? mdi->menuBar() : nullptr;
    return services;
}

// The binding of the window to the run's engines: the live price grid's profit in its summary,
// and the re-entry flags a load's passing-on of market and days shares with the boxes' and the
// day decrement's.
void Program::bindSheetWindow(frmSheetList *w, SheetWindowServices services)
{
    m_scaling.boolFitToScreen = m_session.login.boolFitToScreen;
    checkWiring(QStringLiteral("sheetServices."), unsetHooks(services));
    m_binding = new SheetWindowBinding(m_session.ctx, *w, m_revaluation, m_rebuild, m_days, m_session.charges,
                                       m_scaling, std::move(services), w);
    m_binding->valuation().hooks().livePriceGridProfit = [this](const QString &symbol, int expSort) {
        double sum = 0;
        for (const LivePriceGridRow &row : std::as_const(m_livePriceGrid))
            if (row.symbol == symbol && row.expSort == expSort)
                sum += row.profit;
        return sum;
    };
    m_import.busy().boolSymbolMarketBusy = &m_binding->commits().symbolMarketBusy();
    m_import.busy().boolSheetDateBusy = &m_days.sheetDateBusy();
    connect(m_binding, &QObject::destroyed, this, [this] { m_import.useOwnBusyFlags(); });
}

// The sheet window's commands whose windows live above the shell, one family each.
void Program::bindCommands(frmSheetList *w)
{
    bindPortfolioListMenus(w);
    bindImportMenus(w);
    bindBookMenus(w);
    bindExpiryMenus(w);
    bindAnalysisMenus(w);
    bindShellMenus(w);
}

// The "On" and "%" buttons switch the feed; the window's tick brings the prices that wait.
void Program::attachOnlinePrices(frmSheetList *w)
{
    onlinePrices().attach(w);
    SheetWindowHooks &h = w->hooks;
    h.GetCheckOnline = [this] { onlinePrices().GetCheckOnline(); };
    h.LivePricesTick = [this] { onlinePrices().refreshTick(); };
    checkWiring(QStringLiteral("sheetWindow."), unsetHooks(h));
}

// A maximised child of the main window; the main window's own menus show while no window with
// menus of its own is active.
void Program::showInMainWindow(frmSheetList *w)
{
    frmMDI *mdi = m_chain.mainWindow();
    if (!mdi)
        return;
    QMdiArea *area = mdi->mdiArea();
    const QList<QAction *> mainMenus = mdi->mainMenus();
    QList<QPointer<QAction>> sheetMenus;
    for (QAction *a : m_binding->menu().barActions())
        sheetMenus << a;
    auto carry = [area, w, mainMenus, sheetMenus](QMdiSubWindow *) {
        const bool sheetActive = area->activeSubWindow() && area->activeSubWindow()->widget() == w;
        for (QAction *a : mainMenus)
            a->setVisible(!sheetActive);
        for (const QPointer<QAction> &a : sheetMenus)
            if (a)
                a->setVisible(sheetActive);
    };
    connect(area, &QMdiArea::subWindowActivated, w, carry);
    connect(w, &QObject::destroyed, mdi, [mainMenus] {
        for (QAction *a : mainMenus)
            a->setVisible(true);
    });
    QMdiSubWindow *frame = mdi->mdiArea()->addSubWindow(w);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->showMaximized();
    carry(nullptr);
}

void Program::selectFirstSheet()
{
    if (!m_sheetWindow)
        return;
    // The sheet opens as picking it in the list opens it, now that the main window counts as
    // loaded: grid, summary, hide buttons.
    QComboBox *list = m_sheetWindow->sheetCombo();
    if (list->count() > 0) {
        list->setCurrentIndex(0);
        m_sheetWindow->Combo1_Click();
    }
    m_sheetWindow->setFocus();
}

void Program::closeSheetWindow()
{
    if (!m_sheetWindow)
        return;
    if (QWidget *frame = m_sheetWindow->parentWidget(); qobject_cast<QMdiSubWindow *>(frame))
        frame->close();
    else
        m_sheetWindow->close();
}

} // namespace kav
