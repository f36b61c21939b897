#include "analysis/ui/programhooks.h"

#include "book/booking.h"
#include "book/daystoexpiry.h"
#include "book/rebuild.h"
#include "book/revaluation.h"
#include "book/sheets.h"
#include "core/context.h"
#include "import/markers.h"
#include "import/tradeimport.h"
#include "core/datetimeformat.h"
#include "core/ui/flexgrid.h"
#include "shell/colorfontprofiles.h"
#include "shell/session.h"
#include "shell/ui/Form1.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/sheetmenu.h"
#include "shell/ui/sheetwindowbinding.h"
#include "store/maintenance.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>

#include <memory>

namespace kav {

namespace {

struct PortfolioListWiring; // the portfolio list's part of the root, below
struct ProgramEngines;
void wirePortfolioListToSheetWindow(ProgramEngines &e);

// The run's engines, made once the session (and its charges in force) exists.
struct ProgramEngines {
    explicit ProgramEngines(Session &s)
        : session(s), sheets(s.ctx), booking(s.ctx, sheets, s.charges), revaluation(s.ctx, s.charges),
          rebuild(s.ctx, sheets), days(s.ctx, revaluation), import(s.ctx, sheets, booking)
    {
        import.hooks().RefreshFlexGridscommon = [this](const QString &sheet) {
            QString error;
            if (!revaluation.RefreshFlexGridscommon(sheet, &error))
                session.ctx.log.LogError(error, QStringLiteral("REFRESHFLEXGRIDSCOMMON"));
        };
        import.hooks().RecalcAvgQty = [this](const QString &sheet, const QString &exchange) {
            recalc(sheet, exchange);
        };
    }

    void recalc(const QString &sheet, const QString &exchange)
    {
        QString error;
        if (!rebuild.RecalcAvgQty(sheet, exchange, &error))
            session.ctx.log.LogError(error, QStringLiteral("RECALCAVGQTY"));
    }

    Session &session;
    SheetBook sheets;
    BookingEngine booking;
    SheetRevaluation revaluation;
    PositionRebuild rebuild;
    DayDecrement days;
    TradeImport import;
    QPointer<frmSheetList> sheetWindow;
    // The sheet window's tie to the shown sheet's valuation; it lives with the window.
    QPointer<SheetWindowBinding> binding;
    ControlScaling scaling;
    std::shared_ptr<PortfolioListWiring> portfolio; // the portfolio list (block below)

    ~ProgramEngines()
    {
        portfolio.reset();
        // The binding lets go of the engines before they go.
        delete binding;
    }
};

// The sheet window, made once as a child of the main window and kept to the end.
frmSheetList *openSheetWindow(StartupChain &chain, ProgramEngines &e)
{
    if (e.sheetWindow)
        return e.sheetWindow;
    Session &session = chain.session();
    frmMDI *mdi = chain.mainWindow();
    auto *w = new frmSheetList(session.ctx, session.symbolMaps);
    SheetWindowHooks &h = w->hooks;
    ProgramEngines *engines = &e;
    h.RecalcAvgQty = [engines](const QString &sheet, const QString &exchange) { engines->recalc(sheet, exchange); };
    h.DaysToExpiry = [&session](const QString &expiry) {
        return DaysToExpiry(session.ctx, parseShortDate(expiry));
    };
    h.MDILoaded = [&session] { return session.varBoolMDILoaded; };
    h.Quitting = [&session] { return session.EXITAPPFLAG; };
    // There is one sheet window: the main window's count is 1 while it is open.
    h.SheetWindowOpened = [&session] { session.Tag = QStringLiteral("1"); };
    h.SheetWindowClosed = [&session] { session.Tag = QStringLiteral("0"); };
    e.import.hooks().FindSheetWindow = [engines](const QString &sheet) {
        return engines->sheetWindow && engines->sheetWindow->state().strCurrentSheet == sheet ? 1 : -1;
    };

    SheetWindowServices services;
    services.mainLoaded = [&session] { return session.varBoolMDILoaded; };
    QPointer<frmMDI> main = mdi;
    services.onlinePrices = [main] { return main && main->tmrOnlinePrice && main->tmrOnlinePrice->isActive(); };
    services.resizeActive = [&session, main] { return session.sheetWindowsOpen() && main && !main->isMinimized(); };
    services.QuitApplication = [main] {
        if (main)
            main->QuitApplication();
    };
    services.showStatusBar = [main](bool visible) {
        if (main)
            main->statusBar()->setVisible(visible);
    };
    AppContext &ctx = session.ctx;
    services.ReplaceSavedMarkers = [&ctx](QString *error) { return ReplaceSavedMarkers(ctx.paths, error); };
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
    e.scaling.boolFitToScreen = session.login.boolFitToScreen;
    // The sheet window's menu is the application's while it is the active child.
    const QList<QAction *> mainMenus = mdi ? mdi->menuBar()->actions() : QList<QAction *>();
    services.menuBar = mdi ? mdi->menuBar() : nullptr;
    e.binding = new SheetWindowBinding(ctx, *w, e.revaluation, e.rebuild, e.days, session.charges, e.scaling,
                                       std::move(services), w);
    // A load's passing-on of market and days shares its re-entry flags with the boxes' and the
    // day decrement's.
    e.import.busy().boolSymbolMarketBusy = &e.binding->commits().symbolMarketBusy();
    e.import.busy().boolSheetDateBusy = &e.days.sheetDateBusy();
    QObject::connect(e.binding, &QObject::destroyed, [engines] { engines->import.useOwnBusyFlags(); });
    if (mdi) {
        QMdiArea *area = mdi->mdiArea();
        const QList<QAction *> sheetMenus = e.binding->menu().barActions();
        auto carry = [area, w, mainMenus, sheetMenus] {
            const bool sheetActive = area->activeSubWindow() && area->activeSubWindow()->widget() == w;
            for (QAction *a : mainMenus)
                a->setVisible(!sheetActive);
            for (QAction *a : sheetMenus)
                a->setVisible(sheetActive);
        };
        QObject::connect(area, &QMdiArea::subWindowActivated, e.binding, carry);
        carry();
    }
    if (mdi)
        mdi->mdiArea()->addSubWindow(w)->showMaximized();
    e.sheetWindow = w;
    w->Form_Load();
    wirePortfolioListToSheetWindow(e);
    return w;
}

// ===== Portfolio list (Form1): begin =====================================================
// The portfolio list window, its column profiles and its grid edits, and the sheet window's
// entries that wait for it (Goto SheetList, F11, F12, the strike grid's "ColumnProfile").

// The list's view of the program: the sheet window and the main window.
class ProgramPortfolioHost final : public PortfolioListHost, public SheetWindowRefresh {
public:
    ProgramPortfolioHost(StartupChain &chain, ProgramEngines &e) : m_chain(chain), m_e(e) {}

    QPointer<Form1> list;

    void openSheet(const QString &sheet) override
    {
        frmSheetList *w = openSheetWindow(m_chain, m_e);
        w->state().strCurrentSheet = sheet;
        w->LoadForm();
        activate(w);
    }
    QWidget *sheetWindow() override { return m_e.sheetWindow; }
    void layoutMainWindow() override
    {
        if (frmMDI *mdi = m_chain.mainWindow())
            mdi->MDIForm_Resize();
    }
    void DaysReducePopUp() override
    {
        if (m_e.binding)
            m_e.binding->DaysReducePopUp();
    }
    void sheetDeleted(const QString &sheet) override
    {
        if (!m_e.sheetWindow)
            return;
        if (m_e.sheetWindow->state().strCurrentSheet == sheet)
            m_e.sheetWindow->state().strCurrentSheet.clear();
        m_e.sheetWindow->FillSheetCombo();
    }
    void strikeProfileSaved() override
    {
        if (m_e.sheetWindow)
            m_e.sheetWindow->CheckMiniMax();
    }
    void QuitApplication() override
    {
        if (frmMDI *mdi = m_chain.mainWindow())
            mdi->QuitApplication();
    }
    SheetWindowRefresh *sheetWindowRefresh() override { return m_e.sheetWindow ? this : nullptr; }
    bool hasActiveChild() override
    {
        frmMDI *mdi = m_chain.mainWindow();
        return !mdi || mdi->mdiArea()->currentSubWindow();
    }
    bool listIsActiveChild() override
    {
        frmMDI *mdi = m_chain.mainWindow();
        return mdi && list && mdi->mdiArea()->currentSubWindow() == list->parentWidget();
    }

    void setRefreshFlags() override
    {
        m_e.sheetWindow->state().boolRefreshTempSheet = true;
        m_e.sheetWindow->state().boolRefreshMainForm = true;
    }
    void RefreshFlexGrids() override { m_e.sheetWindow->RefreshFlexGrids(); }
    void setValuationDate(const QString &date, const QString &dateTime) override
    {
        m_e.sheetWindow->state().MytxtDateToday = date;
        m_e.sheetWindow->state().MytxtDateTodayTime = dateTime;
    }

    // Brings a child window of the main window to the front with the focus.
    static void activate(QWidget *child)
    {
        if (!child)
            return;
        if (auto *sub = qobject_cast<QMdiSubWindow *>(child->parentWidget())) {
            sub->show();
            if (sub->mdiArea())
                sub->mdiArea()->setActiveSubWindow(sub);
        }
        child->setFocus(Qt::OtherFocusReason);
    }

private:
    StartupChain &m_chain;
    ProgramEngines &m_e;
};

struct PortfolioListWiring {
    explicit PortfolioListWiring(StartupChain &chain, ProgramEngines &e) : host(chain, e) {}
    ~PortfolioListWiring()
    {
        // The window may outlive the root's objects while the main window goes.
        if (host.list)
            host.list->setHost(nullptr);
    }
    ProgramPortfolioHost host;
};

// `Form1`, made once as a child of the main window and kept to the end.
Form1 *showPortfolioList(StartupChain &chain, ProgramEngines &e)
{
    PortfolioListWiring &p = *e.portfolio;
    if (p.host.list)
        return p.host.list;
    auto *list = new Form1(chain.session(), e.revaluation, &p.host);
    ProgramEngines *engines = &e;
    list->edits().busyFlags = [engines] {
        const SpreadBusyFlags &b = engines->import.busy();
        return PassOnBusyFlags{b.boolSheetDateBusy, b.boolSymbolDateBusy, b.boolSymbolMarketBusy};
    };
    p.host.list = list;
    if (frmMDI *mdi = chain.mainWindow()) {
        QMdiSubWindow *sub = mdi->mdiArea()->addSubWindow(
            list, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        sub->resize(mdi->mdiArea()->viewport()->size());
        sub->show();
        mdi->mdiArea()->setActiveSubWindow(sub);
    } else {
        list->show();
    }
    list->Form_Load();
    wirePortfolioListToSheetWindow(e);
    return list;
}

void wirePortfolioListToSheetWindow(ProgramEngines &e)
{
    if (!e.portfolio || !e.portfolio->host.list || !e.sheetWindow || !e.binding)
        return;
    QPointer<Form1> list = e.portfolio->host.list;
    frmSheetList *w = e.sheetWindow;
    w->hooks.GotoSheetList = [list](const QString &sheet) {
        if (!list)
            return;
        ProgramPortfolioHost::activate(list);
        list->selectsheet(sheet);
        list->grid()->setFocus(Qt::OtherFocusReason);
    };
    w->hooks.mnuColumnProfileStrikeList_Click = [list] {
        if (list)
            list->mnuColumnProfileStrikeList_Click();
    };
    SheetMenu &m = e.binding->menu();
    m.bind(QStringLiteral("mnuGotoSheetList"), [w] { w->GotoSheetList(); });
    m.bind(QStringLiteral("mnuSheetListHideShow"), [list] {
        if (list)
            list->HiddenF11_Click();
    });
    m.bind(QStringLiteral("mnuSheetListFullHalf"), [list] {
        if (list)
            list->HiddenF12_Click();
    });
    QPointer<SheetWindowBinding> binding = e.binding;
    m.bind(QStringLiteral("Delete"), [binding, list] {
        if (binding)
            binding->Delete_Click();
        if (list)
            list->RefreshFlexGrid();
    });
}

void wirePortfolioList(ShellHooks &hooks, const std::shared_ptr<ProgramEngines> &engines, StartupChain &chain)
{
    engines->portfolio = std::make_shared<PortfolioListWiring>(chain, *engines);
    StartupHooks &startup = hooks.main.startup;
    startup.ShowPortfolioList = [engines, &chain](QString *) {
        showPortfolioList(chain, *engines);
        return true;
    };
    startup.FocusPortfolioList = [engines](QString *) {
        if (Form1 *list = engines->portfolio->host.list) {
            ProgramPortfolioHost::activate(list);
            list->grid()->setFocus(Qt::OtherFocusReason);
        }
        return true;
    };
    // With the list among the children, the load ends by giving the sheet window the front.
    startup.FocusSheetWindow = [engines](QString *) {
        ProgramPortfolioHost::activate(engines->sheetWindow);
        return true;
    };
    startup.TogglePortfolioList = [engines](QString *) {
        if (Form1 *list = engines->portfolio->host.list)
            list->HiddenF11_Click();
        return true;
    };
    hooks.main.PortfolioListWindow = [engines]() -> QWidget * { return engines->portfolio->host.list; };
    hooks.main.PortfolioGrid = [engines]() -> FlexGrid * {
        Form1 *list = engines->portfolio->host.list;
        return list ? list->grid() : nullptr;
    };
    auto refresh = [engines] {
        if (Form1 *list = engines->portfolio->host.list)
            list->RefreshFlexGrid();
    };
    hooks.main.RefreshPortfolioGrid = refresh;
    ImportHooks &import = engines->import.hooks();
    import.Form1_RefreshFlexGrid = refresh;
    import.Form1_mnuOpen_Click = [engines] {
        if (Form1 *list = engines->portfolio->host.list)
            list->mnuOpen_Click();
    };
    import.MDIForm_Resize = [&chain] {
        if (frmMDI *mdi = chain.mainWindow())
            mdi->MDIForm_Resize();
    };
}
// ===== Portfolio list (Form1): end =======================================================

} // namespace

ShellHooks ProgramHooks(StartupChain &chain)
{
    Session &session = chain.session();
    AppContext &ctx = session.ctx;
    auto engines = std::make_shared<ProgramEngines>(session);
    ShellHooks hooks;
    hooks.main.ReplaceSavedMarkers = [&ctx](QString *error) { return ReplaceSavedMarkers(ctx.paths, error); };

    StartupHooks &startup = hooks.main.startup;
    startup.RecalcAvgQty = [engines](const QString &sheet, const QString &exchange) {
        engines->recalc(sheet, exchange);
    };
    startup.CalcStepsOfDayDecrement = [engines, &ctx](QString *) {
        const Settings &s = ctx.settings;
        engines->days.CalcStepsOfDayDecrement(QStringLiteral("NFO"), s.dblAutoDecrementDaysStartTimeNFO,
                                              s.dblAutoDecrementDaysEndTimeNFO, s.lngAutoDecrementDaysStepsTimeNFO);
        engines->days.CalcStepsOfDayDecrement(QStringLiteral("NCD"), s.dblAutoDecrementDaysStartTimeNCD,
                                              s.dblAutoDecrementDaysEndTimeNCD, s.lngAutoDecrementDaysStepsTimeNCD);
        return true;
    };
    startup.RecomputeDaysAtStart = [engines](QString *) {
        engines->days.CalcForToday();
        return true;
    };
    startup.CreateLoaders = [engines](QString *error) { return engines->import.ensureTrackIndex(error); };
    startup.ReadColorFontProfiles = [&ctx](QString *) {
        LoadColorFontProfiles(ctx);
        return true;
    };
    startup.OpenSheetWindow = [engines, &chain](QString *) {
        frmSheetList *w = openSheetWindow(chain, *engines);
        w->state().strCurrentSheet = chain.session().strCurrentSheet;
        w->LoadForm();
        return true;
    };
    hooks.main.Timer2_Timer = [engines] { engines->days.Timer2_Timer(); };
    hooks.main.SheetWindow = [engines]() -> QWidget * {
        return engines->sheetWindow ? engines->sheetWindow->parentWidget() : nullptr;
    };
    hooks.main.TimerRefresh = [engines]() -> QTimer * {
        return engines->sheetWindow ? engines->sheetWindow->TimerRefresh() : nullptr;
    };
    hooks.main.ShowSheetWindow = [engines, &chain](const QString &, const QString &sheet) {
        frmSheetList *w = openSheetWindow(chain, *engines);
        w->state().strCurrentSheet = sheet;
        w->LoadForm();
    };
    wirePortfolioList(hooks, engines, chain); // the portfolio list (block above)
    return hooks;
}

} // namespace kav
