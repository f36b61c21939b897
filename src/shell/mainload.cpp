/*
 * Runs the main window's start-up in one fixed order. First the shell's own work: schema columns,
 * series dates, symbol maps and holidays, fresh marker copies, reopened database connections,
 * layout upgrade, online switches forced off, and working tables rebuilt and filled. The
 * `StartupHooks` callbacks are woven between these steps, with queued events let through in
 * between. Every failure goes through one local lambda that logs under "MDILOAD" and ends the
 * load, and an unset hook fails in the same way as one that returns false. The session's loaded
 * flags and current sheet are set only as their steps are passed.
 */
#include "shell/mainload.h"

#include "core/context.h"
#include "core/datetimeformat.h"
#include "shell/session.h"
#include "store/markerfiles.h"
#include "store/schema.h"
#include "store/textschema.h"
#include "store/upgrade.h"
#include "store/workingtables.h"
#include "core/failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

namespace kav {

namespace {

// Runs one hook and puts the hook's name in front of any reason. A ShowMainWindow step that
// reports "no screen" gives "ShowMainWindow: no screen". An empty std::function is reported as
// "not wired" rather than being called.
bool runHook(const StartupStep &step, const char *name, QString *error)
{
    if (!step)
        return fail(error, QString::fromLatin1(name) + QStringLiteral(": not wired"));
    QString why;
    if (step(&why))
        return true;
    return fail(error, QString::fromLatin1(name) + QStringLiteral(": ") + why);
}

// A connection that is not open is skipped and counts as success. One statement turns both
// switches off in every SETTINGS row.
bool setOnlineSwitchesOff(Database &db, QString *error)
{
    if (!db.isOpen())
        return true;
    QString why;
    if (!db.exec(QStringLiteral("UPDATE SETTINGS SET LOADONLINETRADE = 'NO', GETONLINEPRICE = 'NO'"), &why))
        return fail(error, why);
    return true;
}

} // namespace

// The start list is the quit list plus EQBSE and FOBSE, so the working copies of those two kinds
// outlive a quit.
QStringList markerKindsCopiedAtStart()
{
    return loadedFileMarkerKinds() + QStringList{QStringLiteral("EQBSE"), QStringLiteral("FOBSE")};
}

QStringList markerKindsRemovedAtQuit()
{
    return loadedFileMarkerKinds();
}

// All copies are deleted in a first pass, before any copying. QFile::copy will not overwrite an
// existing file, so a stale copy would make the copy fail. If a delete fails, nothing is copied.
bool PrepareMarkerCopies(const InstallPaths &paths, QString *error)
{
    const QStringList kinds = markerKindsCopiedAtStart();
    for (const QString &kind : kinds) {
        const QString copy = workingMarkerFile(paths, kind);
        if (QFileInfo::exists(copy) && !QFile::remove(copy))
            return fail(error, QStringLiteral("Cannot delete %1").arg(copy));
    }
    for (const QString &kind : kinds) {
        const QString saved = savedMarkerFile(paths, kind);
        if (!QFileInfo::exists(saved))
            continue;
        QFile f(saved);
        if (!f.copy(workingMarkerFile(paths, kind)))
            return fail(error, QStringLiteral("%1: %2").arg(saved, f.errorString()));
    }
    return true;
}

// A failed query and an empty table both return an empty string. The caller can only tell them
// apart by the error text. Sheet is the last sort key, so rows that tie on Symbol and ExpSort
// still give one fixed answer.
QString FirstWorkingSheet(Session &session, QString *error)
{
    QSqlQuery q(session.ctx.db.sql());
    if (!q.exec(QStringLiteral("SELECT Sheet FROM TempSheetList ORDER BY Symbol, ExpSort, Sheet LIMIT 1"))) {
        fail(error, q.lastError().text());
        return {};
    }
    return q.next() ? q.value(0).toString() : QString();
}

// Without the time switch the caption is the fixed prefix, the version and " : ". QLocale::c()
// gives English weekday names whatever the system locale; dayOfWeek runs from 1 for Monday to 7
// for Sunday, as dayName expects.
QString MainCaption(const QString &appVersion, bool showTime, const QDateTime &now)
{
    QString caption = QStringLiteral("Varnex : Kaviron : Version.") + appVersion + QStringLiteral(" : ");
    if (showTime)
        caption += generalDate(now) + QStringLiteral(" : ")
            + QLocale::c().dayName(now.date().dayOfWeek(), QLocale::LongFormat) + QStringLiteral(" : ");
    return caption;
}

// A count of zero or less lets nothing run.
void ProcessEvents(Session &session, int times)
{
    for (int i = 0; i < times; ++i)
        session.ctx.ui.processEvents();
}

bool MDIForm_Load(Session &session, const StartupHooks &hooks, QString *error)
{
    AppContext &ctx = session.ctx;
    QString why;
    // Every failure of the shell's own steps is logged before it is reported, so the caller gets
    // the same text the log holds.
    auto failed = [&](const QString &text) {
        ctx.log.LogError(text, QStringLiteral("MDILOAD"));
        return fail(error, text);
    };
    auto hook = [&](const StartupStep &step, const char *name) {
        QString stepError;
        if (runHook(step, name, &stepError))
            return true;
        failed(stepError);
        return false;
    };

    BuildSchemaColumns();

    // Series dates of the chosen series; the working tables start the day after the previous
    // month's last Tuesday.
    session.calendar.LoadSeriesDates();
    // Needs the dates that LoadSeriesDates has just loaded.
    ctx.series.strSeriesFrom = sortDate(session.calendar.dtSeriesStartTue());

    ctx.settings.strExpiryTimeNFO = QStringLiteral(" 03:30:00 PM");
    ctx.settings.strExpiryTimeNCD = QStringLiteral(" 05:00:00 PM");

    session.symbolMaps.LoadNSEBSEMapping(ctx);
    session.calendar.LoadHolidays(ctx);

    // The markers are reset before the loaders are created and the working tables are filled later
    // in this load.
    if (!PrepareMarkerCopies(ctx.paths, &why))
        return failed(why);

    if (!hook(hooks.ReadColorFontProfiles, "ReadColorFontProfiles") || !hook(hooks.ReadHideSheets, "ReadHideSheets"))
        return false;
    session.lngStrikeGridColOffset = 3;

    if (!hook(hooks.ShowMainWindow, "ShowMainWindow"))
        return false;
    ctx.prices.LivePriceCache.clear();
    if (!hook(hooks.SetupStatusPanels, "SetupStatusPanels"))
        return false;

    // Makes relative paths used later in the load resolve against the installation root.
    QDir::setCurrent(ctx.paths.root());
    ctx.sheetWindow.arySheetFormFree = 0;

    // The log-in closed its connections (and may have compacted the file meanwhile).
    if (!ctx.db.isOpen() && !ctx.db.open(ctx.paths.databaseFile(), &why))
        return failed(why);
    if (!ctx.dbSEC.isOpen() && !ctx.dbSEC.open(ctx.paths.databaseFile(), &why))
        return failed(why);

    // The file is brought to the current layout first: an older settings table has no switches
    // to set.
    UpgradeDatabase(ctx, false);
    AddNewColumnsAll(ctx);

    // Trade loading and prices start switched off whatever the last run left.
    if (!setOnlineSwitchesOff(ctx.db, &why) || !setOnlineSwitchesOff(ctx.dbSEC, &why))
        return failed(why);
    // With live volatility at 0, ReadSheetFromPriceDatabase reads only the future's price and no
    // option prices.
    ctx.settings.intLiveIV = 0;

    if (!RecreateWorkingTables(ctx, &why))
        return failed(why);

    if (!hook(hooks.CreateLoaders, "CreateLoaders"))
        return false;
    ctx.log.setFileName(ctx.paths.logFile());
    ctx.log.LogEvent(ctx.strClientID, QStringLiteral("Varnex Application Started"));

    FillOptions fill;
    fill.series = ctx.series;
    fill.boolDeleteTrashData = session.login.boolDeleteTrashData;
    fill.boolRecalcAvgQty = session.login.boolRecalcAvgQty;
    // RecalcAvgQty is not a StartupStep and is handed to the fill rather than run through `hook`,
    // so its absence is checked here.
    if (!hooks.RecalcAvgQty)
        return failed(QStringLiteral("RecalcAvgQty: not wired"));
    fill.RecalcAvgQty = hooks.RecalcAvgQty;
    if (!FillWorkingTables(ctx, fill, &why))
        return failed(why);
    // Set only after the fill succeeds, and before the portfolio list is shown.
    session.workingTablesFilled = true;
    if (!hook(hooks.ShowPortfolioList, "ShowPortfolioList"))
        return false;

    session.Tag = QStringLiteral("0");
    session.Tag = QStringLiteral("1");
    ProcessEvents(session, 501);

    ctx.settings.dblDaysReduce = 0;

    // FirstWorkingSheet signals a failure only through the error text, so any earlier text is
    // cleared first. Otherwise it would read as a failure.
    why.clear();
    const QString first = FirstWorkingSheet(session, &why);
    if (!why.isEmpty())
        return failed(why);
    // With no working sheet, the current sheet stays as it was.
    if (!first.isEmpty())
        session.strCurrentSheet = first;

    session.strDayDecrementDate = ctx.clock.today();
    if (!hook(hooks.CalcStepsOfDayDecrement, "CalcStepsOfDayDecrement")
        || !hook(hooks.RecomputeDaysAtStart, "RecomputeDaysAtStart")
        || !hook(hooks.OpenSheetWindow, "OpenSheetWindow"))
        return false;
    ProcessEvents(session, 1);

    if (!hook(hooks.FocusPortfolioList, "FocusPortfolioList"))
        return false;
    ProcessEvents(session, 501);

    // Charges are set for today's sort date on the main connection, and their log goes to the same
    // log.
    if (!session.charges.ChangeCharges(ctx.db, sortDate(ctx.clock.today()), &ctx.log, &why))
        return failed(why);
    if (!hook(hooks.PrepareTradeFileLoad, "PrepareTradeFileLoad")
        || !hook(hooks.PrepareOnlinePrices, "PrepareOnlinePrices")
        || !hook(hooks.FindTerminalFolders, "FindTerminalFolders") || !hook(hooks.Layout, "Layout"))
        return false;

    // The portfolio list's toggle four times, then once more after the first layout.
    for (int i = 0; i < 4; ++i) {
        // A failure on any of the four toggles ends the load. `varBoolMDILoaded` turns true only
        // after the fourth toggle, so only the fifth toggle runs with it set.
        if (!hook(hooks.TogglePortfolioList, "TogglePortfolioList"))
            return false;
        ProcessEvents(session, 1);
    }
    session.varBoolMDILoaded = true;
    if (!hook(hooks.TogglePortfolioList, "TogglePortfolioList"))
        return false;
    ProcessEvents(session, 1);

    // These two hooks run only while a sheet window is open. FocusSheetWindow then runs again at
    // the end.
    if (session.sheetWindowsOpen()
        && (!hook(hooks.SelectFirstSheet, "SelectFirstSheet") || !hook(hooks.FocusSheetWindow, "FocusSheetWindow")))
        return false;

    // The equity prices the live feed fills start from nothing.
    if (!ctx.db.exec(QStringLiteral("UPDATE ScriptMaster SET OptMargin = 0"), &why))
        return failed(why);

    // Set just before the final two hooks, so a failure in them still leaves it true.
    session.varBoolMDILoadedFull = true;
    return hook(hooks.FocusSheetWindow, "FocusSheetWindow") && hook(hooks.ShowLastTrade, "ShowLastTrade");
}

} // namespace kav
