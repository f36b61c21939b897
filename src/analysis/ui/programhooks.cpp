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
#include "shell/ui/frmSheetList.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <memory>

namespace kav {

namespace {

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
    if (mdi)
        mdi->mdiArea()->addSubWindow(w)->showMaximized();
    e.sheetWindow = w;
    w->Form_Load();
    return w;
}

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
    return hooks;
}

} // namespace kav
