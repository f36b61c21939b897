#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace kav {

class InstallPaths;
class Session;

// One step of the start-up that another part of the program (or the main window itself) carries
// out. It returns false with the reason to stop the load. Every step must be set: an unset one
// stops the load as a failed one does.
using StartupStep = std::function<bool(QString *error)>;

// The steps of the main window's load that are not the shell's own: the window's own moves
// (show, status panels, layout, focus) and the work of subsystems built elsewhere.
struct StartupHooks {
    // Windows.
    StartupStep ShowMainWindow;
    StartupStep SetupStatusPanels;
    StartupStep FocusPortfolioList;
    StartupStep Layout; // MDIForm_Resize
    StartupStep FocusSheetWindow;

    // Colour and font profiles: read the five files, write the first four back.
    StartupStep ReadColorFontProfiles;
    // The hidden-sheets list.
    StartupStep ReadHideSheets;
    // The log and the nine trade-file loaders.
    StartupStep CreateLoaders;
    // The portfolio list window; the working tables are filled before it.
    StartupStep ShowPortfolioList;
    // The position rebuild from the trade history that the fill offers: (sheet, exchange).
    std::function<void(const QString &, const QString &)> RecalcAvgQty;
    // The day-decrement step tables of "NFO" and "NCD".
    StartupStep CalcStepsOfDayDecrement;
    // Every working sheet's days to expiry from today, revaluing the sheets whose days changed.
    StartupStep RecomputeDaysAtStart;
    // The sheet window on the current sheet (`strCurrentSheet`).
    StartupStep OpenSheetWindow;
    // The trade-file path list emptied, then ChangePath, ChangeFormat and CheckOnlineLoad.
    StartupStep PrepareTradeFileLoad;
    // The online-price switch (CheckOnlinePrice).
    StartupStep PrepareOnlinePrices;
    // The trading-terminal folder discovery (TestOdinPath).
    StartupStep FindTerminalFolders;
    // The portfolio list's show/hide toggle (its F11 key).
    StartupStep TogglePortfolioList;
    // With a sheet window open: its first sheet chosen.
    StartupStep SelectFirstSheet;
    // The time of today's last trade in the status bar.
    StartupStep ShowLastTrade;
};

// The loaded-file markers whose working copies the start makes afresh from the saved ones: every
// kind the loads use, and the two older names EQBSE and FOBSE that no load uses.
QStringList markerKindsCopiedAtStart();
// The working copies the quit removes: every kind the loads use (EQBSE and FOBSE stay until the
// next start).
QStringList markerKindsRemovedAtQuit();

// Deletes every marker copy, then copies each saved marker that exists to its copy, so that the
// markers stand where the saved trade history does. A kind without a saved marker (a root written
// before its kind was saved too) starts without one and its files are read whole once. False with
// the reason when a file cannot be deleted or copied.
bool PrepareMarkerCopies(const InstallPaths &paths, QString *error = nullptr);

// The first working sheet in the order the portfolio list shows them (Symbol, then ExpSort);
// empty when there is none.
QString FirstWorkingSheet(Session &session, QString *error = nullptr);

// The main window's caption: "Varnex : Kaviron : Version." + version + " : ", and with the
// "[ShowTime]" switch on the date and time and the weekday after it.
QString MainCaption(const QString &appVersion, bool showTime, const QDateTime &now);

// The main window's load, every step in its order. A step that fails is logged with the tag
// "MDILOAD" and ends the load (false with the reason); the caller then closes the main window.
bool MDIForm_Load(Session &session, const StartupHooks &hooks, QString *error = nullptr);

// Lets queued events run `times` times during the load.
void ProcessEvents(Session &session, int times);

} // namespace kav
