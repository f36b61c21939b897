/*
 * Builds the shell's hooks for this program. ProgramHooks makes one shared ProgramEngines from the
 * session and hands out lambdas that each hold the shared pointer, so the engines live as long as
 * any hook does. The engines send the trade import's refresh and recalculation callbacks back to
 * the revaluation and rebuild engines, and log any error instead of passing it on. openSheetWindow
 * makes the sheet window on its first call, fills its hooks and services from the session and the
 * main window, and ties it to the engines through a SheetWindowBinding. The start-up
 * OpenSheetWindow hook and ShowSheetWindow both go through it, then set the sheet and reload the
 * form.
 */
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
#include "shell/colorfontprofiles.h"
#include "shell/session.h"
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

// The run's engines, made once the session (and its charges in force) exists.
struct ProgramEngines {
    // The initialiser list follows the declaration order. Each engine takes references to engines
    // declared above it, so reordering the fields would hand an engine one that is not yet built.
    explicit ProgramEngines(Session &s)
        : session(s), sheets(s.ctx), booking(s.ctx, sheets, s.charges), revaluation(s.ctx, s.charges),
          rebuild(s.ctx, sheets), days(s.ctx, revaluation), import(s.ctx, sheets, booking)
    {
        import.hooks().RefreshFlexGridscommon = [this](const QString &sheet) {
            // The import's hook returns nothing, so a failed refresh is only logged under a fixed
            // tag and the import carries on.
            QString error;
            if (!revaluation.RefreshFlexGridscommon(sheet, &error))
                session.ctx.log.LogError(error, QStringLiteral("REFRESHFLEXGRIDSCOMMON"));
        };
        import.hooks().RecalcAvgQty = [this](const QString &sheet, const QString &exchange) {
            recalc(sheet, exchange);
        };
        // [Cash and commodity loaders]: the cash-market loads read the run's series dates (the
        // main window's load fills them before any load can start).
        import.setCalendar(&s.calendar);
    }

    // One recalculation path is shared by the import, the sheet window and the start-up hooks, and
    // all of them log failures the same way.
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
    // Becomes null once the window is deleted; openSheetWindow and the main-window hooks test it
    // before any use.
    QPointer<frmSheetList> sheetWindow;
    // The sheet window's tie to the shown sheet's valuation; it lives with the window.
    QPointer<SheetWindowBinding> binding;
    ControlScaling scaling;

    // The members are destroyed only after this body runs, so the binding goes while the engines
    // it references still exist. Deleting a null pointer does nothing.
    ~ProgramEngines()
    {
        // The binding lets go of the engines before they go.
        delete binding;
    }
};

// The sheet window, made once as a child of the main window and kept to the end.
frmSheetList *openSheetWindow(StartupChain &chain, ProgramEngines &e)
{
    // Later calls return the existing window untouched; the callers then set its sheet and reload
    // it.
    if (e.sheetWindow)
        return e.sheetWindow;
    Session &session = chain.session();
    frmMDI *mdi = chain.mainWindow();
    auto *w = new frmSheetList(session.ctx, session.symbolMaps);
    SheetWindowHooks &h = w->hooks;
    // Lambdas capture this raw pointer, which stays valid while the shared ProgramEngines lives.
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
    // Answers 1 only when the sheet window exists and shows that very sheet, and -1 otherwise,
    // including when there is no window.
    e.import.hooks().FindSheetWindow = [engines](const QString &sheet) {
        return engines->sheetWindow && engines->sheetWindow->state().strCurrentSheet == sheet ? 1 : -1;
    };

    SheetWindowServices services;
    services.mainLoaded = [&session] { return session.varBoolMDILoaded; };
    // The main window is held weakly, so a service called after it is gone does nothing or answers
    // false.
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
    // The timers are gathered on each call, so the result always reflects the main window's
    // current timer objects.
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
    // Once the binding is destroyed, the import goes back to its own flags and never reads the
    // freed ones.
    QObject::connect(e.binding, &QObject::destroyed, [engines] { engines->import.useOwnBusyFlags(); });
    if (mdi) {
        QMdiArea *area = mdi->mdiArea();
        const QList<QAction *> sheetMenus = e.binding->menu().barActions();
        // Shows either the main menus or the sheet window's menus, depending on which sub-window
        // is active.
        auto carry = [area, w, mainMenus, sheetMenus] {
            const bool sheetActive = area->activeSubWindow() && area->activeSubWindow()->widget() == w;
            for (QAction *a : mainMenus)
                a->setVisible(!sheetActive);
            for (QAction *a : sheetMenus)
                a->setVisible(sheetActive);
        };
        // The binding is the connection's context, so the switching stops when the binding goes.
        QObject::connect(area, &QMdiArea::subWindowActivated, e.binding, carry);
        // Run once now so the menus match the current state before any activation signal arrives.
        carry();
    }
    if (mdi)
        mdi->mdiArea()->addSubWindow(w)->showMaximized();
    // Set before Form_Load, so hooks fired while loading, such as FindSheetWindow, already find
    // the window.
    e.sheetWindow = w;
    w->Form_Load();
    return w;
}

} // namespace

// Every hook captures the shared engines pointer. The reference captures of the chain and the
// context rely on these objects outliving the hooks.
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
    // Computes the decrement steps for the NFO and NCD exchanges from their settings; it never
    // sets an error and always reports success.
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
    // The hook's success is exactly whether the trade index could be ensured.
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
    // Gives the window's parent, which is the MDI sub-window when a main window added it.
    hooks.main.SheetWindow = [engines]() -> QWidget * {
        return engines->sheetWindow ? engines->sheetWindow->parentWidget() : nullptr;
    };
    hooks.main.TimerRefresh = [engines]() -> QTimer * {
        return engines->sheetWindow ? engines->sheetWindow->TimerRefresh() : nullptr;
    };
    // The first argument is ignored; only the sheet name is used.
    hooks.main.ShowSheetWindow = [engines, &chain](const QString &, const QString &sheet) {
        frmSheetList *w = openSheetWindow(chain, *engines);
        w->state().strCurrentSheet = sheet;
        w->LoadForm();
    };
    return hooks;
}

} // namespace kav
