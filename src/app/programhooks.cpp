#include "app/programhooks.h"

#include "analysis/ui/frmAggregateNew.h"
#include "analysis/ui/frmNetPosition.h"
#include "analysis/ui/frmReports.h"
#include "analysis/ui/frmSimulation.h"
#include "analysis/ui/frmSimulationBrenn.h"
#include "analysis/ui/frmKORVAlgo.h"
#include "analysis/ui/frmRoughSheet.h"
#include "analysis/ui/frmTrack.h"
#include "app/portfoliohost.h"
#include "app/waitingparts.h"
#include "book/corporateaction.h"
#include "book/hiddensheets.h"
#include "book/ui/frmBonusSplit.h"
#include "expiry/expensereport.h"
#include "expiry/ui/frmAutoSquareOff.h"
#include "import/ui/frmAtonce.h"
#include "import/ui/frmLoadPositionFile.h"
#include "expiry/ui/frmCharges.h"
#include "expiry/ui/frmExpense.h"
#include "expiry/ui/frmFindCarryFwTrades.h"
#include "expiry/ui/frmMarginReport.h"
#include "import/ui/frmSettings.h"
#include "import/ui/frmUnload.h"
#include "import/ui/tradebookcommand.h"
#include "shell/ui/sheetwindowcommands.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/ui/desktopopener.h"
#include "core/ui/flexgrid.h"
#include "core/ui/windowwork.h"
#include "import/cmecontract.h"
#include "import/markers.h"
#include "shell/colorfontprofiles.h"
#include "shell/serversettings.h"
#include "shell/programupdate.h"
#include "shell/session.h"
#include "shell/ui/frmAbout.h"
#include "shell/ui/frmExtraSettings.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/frmShortCuts.h"
#include "shell/ui/frmTip.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/onlineswitch.h"
#include "shell/ui/sheetmenu.h"
#include "shell/ui/sheetwindowbinding.h"
#include "store/maintenance.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

namespace kav {

Program::Program(StartupChain &chain)
    : QObject(&chain), m_chain(chain), m_session(chain.session()), m_sheets(m_session.ctx),
      m_booking(m_session.ctx, m_sheets, m_session.charges), m_revaluation(m_session.ctx, m_session.charges),
      m_rebuild(m_session.ctx, m_sheets), m_days(m_session.ctx, m_revaluation),
      m_import(m_session.ctx, m_sheets, m_booking, *this, *this), m_pathList(m_session.ctx),
      m_loadView(
          m_session.ctx,
          [this]() -> QWidget * {
              if (frmMDI *main = m_chain.mainWindow())
                  return main;
              return m_sheetWindow.data();
          },
          [this] {
              const frmMDI *main = m_chain.mainWindow();
              return main && main->tmrOnlineLoad->isActive();
          }),
      m_loads(m_import, m_pathList, m_loadView), m_sqlLoad(m_import, m_loadView),
      m_portfolio(std::make_unique<ProgramPortfolioHost>(chain, *this)), m_dynamicDelta(m_session.ctx)
{
    // BSE contract codes by the session's calendar, cash trades through its NSE-BSE map.
    m_import.useReferenceData(m_session.calendar, m_session.symbolMaps);
    // A new contract table empties the list's live price grid (the context outlives the root).
    m_session.ctx.prices.resetLivePriceGrid = [program = QPointer<Program>(this)] {
        if (program)
            program->m_livePriceGrid.clear();
    };
    // With [LoadThruSQL] on, F8, Ctrl+F8 and Shift+F8 read the trade server.
    m_loads.SQLTradeLoad_Click = [this](int server) { m_sqlLoad.SQLTradeLoad_Click(server); };
    // The start reads the list before the main window counts as loaded; a later reading (the
    // preferences' Update) tells of a drive that is not ready.
    m_pathList.setTellDriveNotReady([this] { return m_session.varBoolMDILoaded; });
}

Program::~Program()
{
    // The binding lets go of the engines before they go.
    m_online.reset();
    delete m_binding;
    m_portfolio.reset();
}

Form1 *Program::portfolioList() const
{
    return m_portfolio->list;
}

// ---- Live prices ----

OnlinePrices &Program::onlinePrices()
{
    if (!m_online) {
        frmMDI *mdi = m_chain.mainWindow();
        OnlinePrices::Services services;
        services.tradeLoadRunning = [this] { return m_import.loadRunning(); };
        services.clearLivePriceGrid = [this] { m_livePriceGrid.clear(); };
        services.RefreshFlexGridscommon = [this](const QString &sheet) { RefreshFlexGridscommon(sheet); };
        services.revaluation = &m_revaluation;
        services.refreshPortfolioList = [this] {
            Form1 *list = portfolioList();
            if (list && list->grid()->editing())
                return false;
            refreshPortfolioList();
            return true;
        };
        m_online = std::make_unique<OnlinePrices>(m_session, mdi ? mdi->tmrOnlinePrice : nullptr, std::move(services));
    }
    return *m_online;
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
        connect(gets, &QAction::triggered, list, [this] {
            frmMDI *mdi = m_chain.mainWindow();
            mnuGetsF8ExcelToNSETradeFile_Click(m_session.ctx, mdi ? static_cast<QWidget *>(mdi) : portfolioList());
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

void Program::checkWiring(const QString &group, const QStringList &unset, const QStringList &waitingButSet)
{
    const QStringList faults = kav::wiringFaults(group, unset, waitingButSet);
    for (const QString &f : faults)
        m_session.ctx.log.LogError(f, QStringLiteral("WIRING"));
    m_wiringFaults << faults;
}

// ---- ImportValuation ----

void Program::RefreshFlexGridscommon(const QString &sheet)
{
    QString error;
    if (!m_revaluation.RefreshFlexGridscommon(sheet, &error))
        m_session.ctx.log.LogError(error, QStringLiteral("REFRESHFLEXGRIDSCOMMON"));
}

void Program::RecalcAvgQty(const QString &sheet, const QString &exchange)
{
    QString error;
    if (!m_rebuild.RecalcAvgQty(sheet, exchange, &error))
        m_session.ctx.log.LogError(error, QStringLiteral("RECALCAVGQTY"));
}

void Program::CalcTodayPositions()
{
    QString error;
    if (!kav::CalcTodayPositions(m_session.ctx, m_livePriceGrid, &error))
        m_session.ctx.log.LogError(error, QStringLiteral("CALCTODAYPOSITIONS"));
}

// ---- ImportWindows ----

int Program::openSheetWindows()
{
    return m_session.sheetWindowsOpen() ? m_session.Tag.toInt() : 0;
}

void Program::setSheetSelectorEnabled(bool enabled)
{
    if (m_sheetWindow)
        m_sheetWindow->sheetCombo()->setEnabled(enabled);
}

int Program::FindSheetWindow(const QString &sheet)
{
    return m_session.ctx.sheetWindow.FindSheetWindow(sheet);
}

QString Program::txtSymbol()
{
    return m_sheetWindow ? m_sheetWindow->box(QStringLiteral("txtSymbol"))->text() : QString();
}

void Program::setSheetWindowToday(const QDate &d)
{
    if (!m_sheetWindow)
        return;
    m_sheetWindow->state().MytxtDateToday = shortDate(d);
    m_sheetWindow->box(QStringLiteral("txtToday"))->setText(shortDate(d));
}

void Program::refreshSheetWindow()
{
    if (!m_sheetWindow)
        return;
    m_sheetWindow->state().boolRefreshMainForm = true;
    m_sheetWindow->state().boolRefreshTempSheet = true;
    m_sheetWindow->RefreshFlexGrids();
    m_sheetWindow->update();
}

void Program::lblLastTrade(const QString &text)
{
    if (m_sheetWindow)
        m_sheetWindow->showLastTrade(text);
}

void Program::FillSheetCombo()
{
    if (m_sheetWindow)
        m_sheetWindow->FillSheetCombo();
}

void Program::clearHideBalance()
{
    m_boolHideBalance = false;
}

bool Program::tmrOnlinePriceEnabled()
{
    frmMDI *mdi = m_chain.mainWindow();
    return mdi && mdi->tmrOnlinePrice && mdi->tmrOnlinePrice->isActive();
}

void Program::Form1_RefreshFlexGrid()
{
    refreshPortfolioList();
}

void Program::Form1_mnuOpen_Click()
{
    if (Form1 *list = portfolioList())
        list->mnuOpen_Click();
}

void Program::MDIForm_Resize()
{
    if (frmMDI *mdi = m_chain.mainWindow())
        mdi->MDIForm_Resize();
}

// the automatic run after a load, while "&Span File" is in the menu.
bool Program::mnuSpanLoadEnabled()
{
    QAction *a = m_binding ? m_binding->menu().action(QStringLiteral("mnuSpanLoad")) : nullptr;
    return a && a->isEnabled();
}

// The risk-parameter file of the last "&Span File", kept apart from the files other loads choose.
QString Program::strLastFilePath()
{
    return m_span.lastRiskFile();
}

void Program::RunSpanCalculation(const QString &file)
{
    m_span.RunSpanCalculation(file, true);
}

void Program::mnuSpanLoad_Click()
{
    QWidget *parent = m_chain.mainWindow() ? static_cast<QWidget *>(m_chain.mainWindow()) : m_sheetWindow.data();
    auto choose = spanFileDialog ? spanFileDialog : [parent](const QString &proposed, const QString &filter) {
        return QFileDialog::getOpenFileName(parent, QString(), proposed, filter);
    };
    m_span.mnuSpanLoad_Click(choose, &m_triplets, [this] { refreshSheetWindow(); });
}

// ---- The sheet window ----

frmSheetList *Program::buildSheetWindow(const QString &sheet)
{
    Session &session = m_session;
    AppContext &ctx = session.ctx;
    frmMDI *mdi = m_chain.mainWindow();
    auto *w = new frmSheetList(ctx, session.symbolMaps);
    SheetWindowHooks &h = w->hooks;
    h.DaysToExpiry = [&ctx](const QString &expiry) { return DaysToExpiry(ctx, parseShortDate(expiry)); };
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

    SheetWindowServices services;
    services.mainLoaded = [&session] { return session.varBoolMDILoaded; };
    QPointer<frmMDI> main = mdi;
    services.onlinePrices = [this] { return tmrOnlinePriceEnabled(); };
    services.resizeActive = [&session, main] { return session.sheetWindowsOpen() && main && !main->isMinimized(); };
    services.QuitApplication = [main] {
        if (main)
            main->QuitApplication();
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
    m_scaling.boolFitToScreen = session.login.boolFitToScreen;
    // The sheet window's "&Help" > "&About".
    services.ShowAbout = [main] { ShowAbout(main); };
    // The sheet window's menu is the application's while it is the active child.
    services.menuBar = mdi ? mdi->menuBar() : nullptr;
    checkWiring(QStringLiteral("sheetServices."), unsetHooks(services));
    m_binding = new SheetWindowBinding(ctx, *w, m_revaluation, m_rebuild, m_days, session.charges, m_scaling,
                                       std::move(services), w);
    m_binding->valuation().hooks().livePriceGridProfit = [this](const QString &symbol, int expSort) {
        double sum = 0;
        for (const LivePriceGridRow &row : std::as_const(m_livePriceGrid))
            if (row.symbol == symbol && row.expSort == expSort)
                sum += row.profit;
        return sum;
    };
    // A load's passing-on of market and days shares its re-entry flags with the boxes' and the
    // day decrement's.
    m_import.busy().boolSymbolMarketBusy = &m_binding->commits().symbolMarketBusy();
    m_import.busy().boolSheetDateBusy = &m_days.sheetDateBusy();
    connect(m_binding, &QObject::destroyed, this, [this] { m_import.useOwnBusyFlags(); });
    bindCommands(w);
    // The "On" and "%" buttons switch the feed.
    onlinePrices().attach(w);
    h.GetCheckOnline = [this] { onlinePrices().GetCheckOnline(); };
    h.LivePricesTick = [this] { onlinePrices().refreshTick(); };
    checkWiring(QStringLiteral("sheetWindow."), unsetHooks(h));
    if (mdi) {
        // The main window's own menus show while no window with menus of its own is active.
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
    m_sheetWindow = w;
    w->state().strCurrentSheet = sheet;
    w->Form_Load();
    return w;
}

// The sheet window's commands whose windows live above the shell.
void Program::bindCommands(frmSheetList *w)
{
    SheetMenu &menu = m_binding->menu();
    // The portfolio list's side of the sheet window: Goto SheetList, F11, F12, the strike grid's
    // "ColumnProfile", and Delete refilling the list.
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
    // F8, Ctrl+F8, Shift+F8, Ctrl+L, the folder and range windows and the load method, all under
    // the import's one load guard. The commands are the run's; this window's menu and date box
    // show them until it closes.
    frmMDI *mdi = m_chain.mainWindow();
    QPointer<frmMDI> main = mdi;
    m_loadView.attach(&menu, w->box(QStringLiteral("txtToday")));
    BindLoadMenu(menu, m_session.ctx, m_loads, mdi ? static_cast<QWidget *>(mdi) : w);
    // Trade Manual (Future, Equity, Option), Portfolio "&New" and "&Modify", booking through the
    // run's engine; they live with the binding.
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
    // The corporate action window books through the run's engines.
    auto actions = std::make_shared<CorporateActions>(m_session.ctx, m_booking, m_rebuild, &m_revaluation);
    menu.bind(QStringLiteral("mnuCorporateAction"), [this, actions, binding, w] {
        if (binding)
            ShowBonusSplit(m_session.ctx, *actions, &binding->link(), w);
    });
    // "&Unload (F9)" and "&Track Trade History(F5)" with their twins, on the run's trade import.
    menu.bind(QStringLiteral("mnuUnload"), [this, w] { ShowUnload(m_import, w); });
    // "&Help" > "Whats New" and "&ShortCuts", over the main window.
    menu.bind(QStringLiteral("mnuWhatsNew"), [this, main] { ShowWhatsNew(m_session.userOptions, main); });
    menu.bind(QStringLiteral("mnuShortCuts"), [main] { ShowShortCuts(main); });
    menu.bind(QStringLiteral("Track"),
              [this, w] { ShowTrack(m_import, w->box(QStringLiteral("txtSymbol"))->text(), w); });
    // "&Simulate (F7)" with its twin under "A&ggregate (F4)", "A&ggregate"
    // (F4) and "SimulationCustom" (Ctrl+F7), each opened on the sheet on screen.
    menu.bind(QStringLiteral("mnuSimulate"),
              [this, w] { ShowSimulation(m_session.ctx, w->box(QStringLiteral("txtSymbol"))->text(), w); });
    menu.bind(QStringLiteral("mnuAggregate"),
              [this, w] { ShowAggregate(m_session.ctx, w->box(QStringLiteral("txtSymbol"))->text(), w); });
    menu.bind(QStringLiteral("mnuSimulationCustom"),
              [this, w] { ShowSimulationCustom(m_session.ctx, w->box(QStringLiteral("txtSymbol"))->text(), w); });
    // "Auto Square Off On Expiry": the roll-over window books through the
    // run's engines and refreshes the list and the sheet window through this root.
    menu.bind(QStringLiteral("mnuAutoSquareOff"),
              [this, w] { ShowAutoSquareOff(m_session.ctx, m_import, m_revaluation, w); });
    // "Position File" opens the load window on the run's import.
    menu.bind(QStringLiteral("mnuLoadPositionFile"),
              [this, w, main] { ShowLoadPositionFile(m_import, main ? static_cast<QWidget *>(main.data()) : w); });
    // "&Charges" (Ctrl+C) edits the charges in force, "&Expenses"
    // (Ctrl+E) recomputes them over the history and writes them into the sheets, "Find &Carry
    // Forward Delivery" marks the delivery units.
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
        ShowExpense(m_session.ctx, m_session.charges, std::move(link), w);
    });
    menu.bind(QStringLiteral("mnuFindCarryFwTrades"), [this, w] { ShowFindCarryFwTrades(m_session.ctx, w); });
    // Rough sheet and dynamic delta: both windows belong to the main window; the dynamic-delta
    // window sets the main window's timer.
    menu.bind(QStringLiteral("mnuRoughSheet"), [this, w, main] {
        const RoughSheetSource source{w->box(QStringLiteral("txtSymbol"))->text(),
                                      w->box(QStringLiteral("txtMarket"))->text(),
                                      w->box(QStringLiteral("txtDays"))->text()};
        ShowRoughSheet(m_session.ctx, source, main ? static_cast<QWidget *>(main) : w);
    });
    menu.bind(QStringLiteral("mnuKORVAlgo"), [this, w, main] {
        ShowKORVAlgo(m_session.ctx, main ? main->timerDynamicDelta : nullptr, main ? static_cast<QWidget *>(main) : w);
    });
    // "&Span File" runs the SPAN calculator (the shown sheet's summary follows its
    // margins), "&Margin Report" lists the margin rows.
    m_span.RefreshMainForm = [w = QPointer<frmSheetList>(w)] {
        if (w && w->hooks.RefreshMainForm)
            w->hooks.RefreshMainForm();
    };
    menu.bind(QStringLiteral("mnuSpanLoad"), [this] { mnuSpanLoad_Click(); });
    menu.bind(QStringLiteral("mnuMarginReport"), [this, w] { ShowMarginReport(m_session.ctx, w); });
    // "P&references" edits the settings table and the run's path list;
    // "Extra Settings" the two settings files, with the sheet window's live-volatility box.
    menu.bind(QStringLiteral("mnuPreferences"), [this, w, main] {
        QWidget *owner = main ? static_cast<QWidget *>(main.data()) : w;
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
        ShowExtraSettings(m_session.ctx, std::move(services), main ? static_cast<QWidget *>(main.data()) : w);
    });
    // "&Net Position" (Shift+F6), and "&Report (F6)" with its twin
    // "Reports" under the aggregate menu, for all sheets or the one on screen.
    menu.bind(QStringLiteral("mnuNetPosition"),
              [this, w] { ShowNetPosition(m_session.ctx, &desktopDocumentOpener(), w); });
    menu.bind(QStringLiteral("mnuReport"), [this, w] {
        const auto shown = [w] { return w->box(QStringLiteral("txtSymbol"))->text(); };
        // The expense report computes every sheet; a current sheet is selected afterwards.
        const ExpenseReportRunner expenses = [this](QString *error) {
            const ExpenseReport run = CalcExpenseReport(m_session.ctx, m_session.charges, QStringLiteral("ALL"),
                                                        QStringLiteral("ALL"), false);
            *error = run.error;
            return run.ok;
        };
        ShowReports(m_session.ctx, shown, m_session.login.strUserName, expenses, w);
    });
}

frmSheetList *Program::openSheetWindow(const QString &sheet)
{
    if (!m_sheetWindow)
        return buildSheetWindow(sheet); // its load opens the sheet
    m_sheetWindow->state().strCurrentSheet = sheet;
    m_sheetWindow->LoadForm();
    return m_sheetWindow;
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

ShellHooks Program::shellHooks()
{
    Session &session = m_session;
    AppContext &ctx = session.ctx;
    ShellHooks hooks;
    hooks.main.ReplaceSavedMarkers = [&ctx](QString *error) { return ReplaceSavedMarkers(ctx.paths, error); };

    StartupHooks &startup = hooks.main.startup;
    // With the list among the children, the load ends by giving the sheet window the front.
    auto focus = [this](QString *) {
        ProgramPortfolioHost::activate(m_sheetWindow);
        return true;
    };
    startup.ShowPortfolioList = [this](QString *) {
        showPortfolioList();
        return true;
    };
    startup.FocusPortfolioList = [this](QString *) {
        if (Form1 *list = portfolioList()) {
            ProgramPortfolioHost::activate(list);
            list->grid()->setFocus(Qt::OtherFocusReason);
        }
        return true;
    };
    startup.TogglePortfolioList = [this](QString *) {
        if (Form1 *list = portfolioList())
            list->HiddenF11_Click();
        return true;
    };
    hooks.main.PortfolioListWindow = [this]() -> QWidget * { return portfolioList(); };
    hooks.main.PortfolioGrid = [this]() -> FlexGrid * {
        Form1 *list = portfolioList();
        return list ? list->grid() : nullptr;
    };
    hooks.main.RefreshPortfolioGrid = [this] { refreshPortfolioList(); };
    startup.RecalcAvgQty = [this](const QString &sheet, const QString &exchange) { RecalcAvgQty(sheet, exchange); };
    startup.CalcStepsOfDayDecrement = [this, &ctx](QString *) {
        const Settings &s = ctx.settings;
        m_days.CalcStepsOfDayDecrement(QStringLiteral("NFO"), s.dblAutoDecrementDaysStartTimeNFO,
                                       s.dblAutoDecrementDaysEndTimeNFO, s.lngAutoDecrementDaysStepsTimeNFO);
        m_days.CalcStepsOfDayDecrement(QStringLiteral("NCD"), s.dblAutoDecrementDaysStartTimeNCD,
                                       s.dblAutoDecrementDaysEndTimeNCD, s.lngAutoDecrementDaysStepsTimeNCD);
        return true;
    };
    startup.RecomputeDaysAtStart = [this](QString *) {
        m_days.CalcForToday();
        return true;
    };
    startup.CreateLoaders = [this, &ctx](QString *error) {
        // The contract scaling is read once, as the loaders are made; a contract
        // file that cannot be written leaves the built-in contracts and does not stop the start.
        QString why;
        if (!LoadCMEContractFile(ctx, &why))
            ctx.log.LogError(why, QStringLiteral("LoadCMEContractFile"));
        return m_import.ensureTrackIndex(error);
    };
    startup.ReadColorFontProfiles = [&ctx](QString *) {
        LoadColorFontProfiles(ctx);
        return true;
    };
    // The hidden sheets from their file (a missing file hides nothing).
    startup.ReadHideSheets = [&ctx](QString *) {
        ReadSettingsHideSheets(ctx, HideSheetsFilePath(ctx.paths));
        return true;
    };
    startup.OpenSheetWindow = [this, &session](QString *) {
        openSheetWindow(session.strCurrentSheet);
        return true;
    };
    startup.SelectFirstSheet = [this](QString *) {
        selectFirstSheet();
        return true;
    };
    startup.FocusSheetWindow = focus;
    startup.ShowLastTrade = [this](QString *) {
        m_import.ShowLastTrade();
        return true;
    };
    // The path list at start (ChangePath, ChangeFormat, CheckOnlineLoad), the terminal-folder
    // search, and the timed load repeating F8 while the sheet window is in front.
    startup.PrepareTradeFileLoad = [this, &session](QString *error) {
        m_pathList.clear();
        if (!m_pathList.ChangePath(m_legacyFolders, error) || !m_pathList.ChangeFormat(m_legacyFolders, error))
            return false;
        frmMDI *main = m_chain.mainWindow();
        return !main || CheckOnlineLoad(session.ctx, *main->tmrOnlineLoad, error);
    };
    startup.FindTerminalFolders = [this](QString *) {
        m_pathList.FindTerminalFolders(terminalSearchRoots());
        return true;
    };
    hooks.main.tmrOnlineLoad_Timer = [this] {
        frmMDI *main = m_chain.mainWindow();
        if (!main)
            return;
        const QMdiSubWindow *active = main->mdiArea()->activeSubWindow();
        const bool sheetActive = active && m_sheetWindow && active->widget() == m_sheetWindow;
        if (!sheetActive)
            return;
        // The load yields between files: the sheet window (and a quit) waits until it ends.
        const WindowWork work(*m_sheetWindow);
        tmrOnlineLoad_Timer(m_loads, main->tmrOnlineLoad->isActive(), sheetActive);
    };
    hooks.main.Timer2_Timer = [this] { m_days.Timer2_Timer(); };
    // Rough sheet and dynamic delta: the order lines of the watched symbols.
    hooks.main.timerDynamicDelta_Timer = [this] { m_dynamicDelta.timerDynamicDelta_Timer(); };
    hooks.main.SheetWindow = [this]() -> QWidget * { return m_sheetWindow ? m_sheetWindow->parentWidget() : nullptr; };
    hooks.main.TimerRefresh = [this]() -> QTimer * { return m_sheetWindow ? m_sheetWindow->TimerRefresh() : nullptr; };
    hooks.main.ShowSheetWindow = [this](const QString &, const QString &sheet) { openSheetWindow(sheet); };
    hooks.main.CloseSheetWindow = [this] { closeSheetWindow(); };

    // The server settings file at log-in, the switch at start, the sockets at the end.
    hooks.login.ReadSettings2 = [&ctx] { ReadSettings2(ctx, serverSettingsFile(ctx.paths)); };
    hooks.login.WriteSettings2 = [&ctx] {
        QString why;
        if (!WriteSettings2(ctx, &why))
            ctx.log.LogError(why, QStringLiteral("CMDOK"));
    };
    startup.PrepareOnlinePrices = [this](QString *) {
        onlinePrices().CheckOnlinePrice();
        return true;
    };
    hooks.main.CloseOnlineSockets = [this] {
        if (m_online)
            m_online->feed().CloseOnlineSockets();
    };
    // The main window's "&About"; the program-file update at the log-in and on
    // its "Update EXE" (true: the new file is installed and the program ends).
    hooks.main.ShowAbout = [this] { ShowAbout(m_chain.mainWindow()); };
    hooks.login.CheckProgramUpdate = [&ctx](bool manual) {
        return ProgramUpdate(ctx, QCoreApplication::applicationVersion()).CheckProgramUpdate(manual)
            == ProgramUpdate::Outcome::Installed;
    };

    checkWiring(QStringLiteral("login."), unsetHooks(hooks.login));
    checkWiring(QStringLiteral("main."), unsetHooks(hooks.main));
    return hooks;
}

ShellHooks ProgramHooks(StartupChain &chain)
{
    return (new Program(chain))->shellHooks();
}

} // namespace kav
