#include "analysis/ui/programhooks.h"

#include "book/booking.h"
#include "book/daystoexpiry.h"
#include "book/rebuild.h"
#include "book/revaluation.h"
#include "book/sheets.h"
#include "core/context.h"
#include "import/markers.h"
#include "import/tradeimport.h"
#include "shell/session.h"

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
};

} // namespace

ShellHooks ProgramHooks(Session &session)
{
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
    hooks.main.Timer2_Timer = [engines] { engines->days.Timer2_Timer(); };
    return hooks;
}

} // namespace kav
