// The shell's hooks: the start-up steps, the main window's and the log-in's, filled with the
// run's engines and windows.
#include "app/programhooks.h"

#include "app/portfoliohost.h"
#include "app/waitingparts.h"
#include "book/hiddensheets.h"
#include "core/context.h"
#include "core/ui/flexgrid.h"
#include "core/ui/windowwork.h"
#include "import/cmecontract.h"
#include "import/markers.h"
#include "shell/colorfontprofiles.h"
#include "shell/programupdate.h"
#include "shell/serversettings.h"
#include "shell/session.h"
#include "shell/ui/portfoliolistwindow.h"
#include "shell/ui/frmAbout.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/onlineswitch.h"
#include "store/installroot.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

namespace kav {

ShellHooks Program::shellHooks()
{
    ShellHooks hooks;
    fillStartupHooks(hooks);
    fillMainWindowHooks(hooks);
    fillLoginHooks(hooks);
    checkWiring(QStringLiteral("login."), unsetHooks(hooks.login));
    checkWiring(QStringLiteral("main."), unsetHooks(hooks.main));
    return hooks;
}

// The steps of the start after the log-in, in the order the start-up chain runs them.
void Program::fillStartupHooks(ShellHooks &hooks)
{
    Session &session = m_session;
    AppContext &ctx = session.ctx;
    StartupHooks &startup = hooks.main.startup;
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
    // With the list among the children, the load ends by giving the sheet window the front.
    startup.FocusSheetWindow = [this](QString *) {
        ProgramPortfolioHost::activate(m_sheetWindow);
        return true;
    };
    startup.ShowLastTrade = [this](QString *) {
        m_import.ShowLastTrade();
        return true;
    };
    // The path list at start (ChangePath, ChangeFormat, CheckOnlineLoad) and the terminal-folder
    // search.
    startup.PrepareTradeFileLoad = [this, &session](QString *error) {
        m_pathList.clear();
        if (!m_pathList.ChangePath(m_legacyFolders, error) || !m_pathList.ChangeFormat(m_legacyFolders, error))
            return false;
        // A load killed while it wrote the text driver's schema file left its copy in the folder.
        for (const QString &folder : m_pathList.folders())
            RemoveCopiesOfUnendedWrites(session.ctx, folder, QStringLiteral("Schema\\.ini"));
        frmMDI *main = m_chain.mainWindow();
        return !main || CheckOnlineLoad(session.ctx, *main->tmrOnlineLoad, error);
    };
    startup.FindTerminalFolders = [this](QString *) {
        m_pathList.FindTerminalFolders(terminalSearchRoots());
        return true;
    };
    // The price switch as the settings leave it.
    startup.PrepareOnlinePrices = [this](QString *) {
        onlinePrices().CheckOnlinePrice();
        return true;
    };
}

// The main window's timers, its children (the portfolio list and the sheet window), the sockets
// at the end and "&About".
void Program::fillMainWindowHooks(ShellHooks &hooks)
{
    AppContext &ctx = m_session.ctx;
    MainWindowHooks &main = hooks.main;
    main.ReplaceSavedMarkers = [&ctx](QString *error) { return ReplaceSavedMarkers(ctx.paths, error); };
    main.PortfolioListWindow = [this]() -> QWidget * { return portfolioList(); };
    main.PortfolioGrid = [this]() -> FlexGrid * {
        Form1 *list = portfolioList();
        return list ? list->grid() : nullptr;
    };
    main.RefreshPortfolioGrid = [this] { refreshPortfolioList(); };
    // The timed load repeats F8 while the sheet window is in front.
    main.tmrOnlineLoad_Timer = [this] {
        frmMDI *mdi = m_chain.mainWindow();
        if (!mdi)
            return;
        const QMdiSubWindow *active = mdi->mdiArea()->activeSubWindow();
        const bool sheetActive = active && m_sheetWindow && active->widget() == m_sheetWindow;
        if (!sheetActive)
            return;
        // The load yields between files: the sheet window (and a quit) waits until it ends.
        const WindowWork work(*m_sheetWindow);
        tmrOnlineLoad_Timer(m_loads, mdi->tmrOnlineLoad->isActive(), sheetActive);
    };
    main.Timer2_Timer = [this] { m_days.Timer2_Timer(); };
    // Rough sheet and dynamic delta: the order lines of the watched symbols.
    main.timerDynamicDelta_Timer = [this] { m_dynamicDelta.timerDynamicDelta_Timer(); };
    main.SheetWindow = [this]() -> QWidget * { return m_sheetWindow ? m_sheetWindow->parentWidget() : nullptr; };
    main.TimerRefresh = [this]() -> QTimer * { return m_sheetWindow ? m_sheetWindow->TimerRefresh() : nullptr; };
    main.ShowSheetWindow = [this](const QString &, const QString &sheet) { openSheetWindow(sheet); };
    main.CloseSheetWindow = [this] { closeSheetWindow(); };
    main.CloseOnlineSockets = [this] {
        if (m_online)
            m_online->feed().CloseOnlineSockets();
    };
    main.ShowAbout = [this] { ShowAbout(m_chain.mainWindow()); };
    main.StopSpanRun = [this] { m_span.stopForQuit(); };
    main.ResumeSpanRun = [this] { m_span.quitAbandoned(); };
}

// The server settings file at log-in and at its OK; the program-file update at the log-in and
// on the main window's "Update EXE" (true: the new file is installed and the program ends).
void Program::fillLoginHooks(ShellHooks &hooks)
{
    AppContext &ctx = m_session.ctx;
    LoginHooks &login = hooks.login;
    login.ReadSettings2 = [&ctx] { ReadSettings2(ctx, serverSettingsFile(ctx.paths)); };
    login.WriteSettings2 = [&ctx] {
        QString why;
        if (!WriteSettings2(ctx, &why)) {
            ctx.log.LogError(why, QStringLiteral("CMDOK"));
            // A file the read could not take as text was told then: it is only left as it is.
            if (ctx.servers.unreadableFile.isEmpty())
                ctx.ui.messageBox(QStringLiteral("The server settings file could not be written:\r\n") + why,
                                  MsgButtons::Ok, MsgIcon::Exclamation);
        }
    };
    login.CheckProgramUpdate = [&ctx](bool manual) {
        return ProgramUpdate(ctx, QCoreApplication::applicationVersion()).CheckProgramUpdate(manual)
            == ProgramUpdate::Outcome::Installed;
    };
}

} // namespace kav
