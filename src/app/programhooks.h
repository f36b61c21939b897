#pragma once

#include "analysis/dynamicdelta.h"
#include "book/booking.h"
#include "book/daystoexpiry.h"
#include "book/rebuild.h"
#include "book/revaluation.h"
#include "book/sheets.h"
#include "book/shownsheetvaluation.h"
#include "expiry/spanmargin.h"
#include "expiry/triplets.h"
#include "core/ui/resizecontrols.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/sheetwindowbinding.h"
#include "import/loadcommands.h"
#include "import/sqltradeload.h"
#include "import/tradefilepathlist.h"
#include "import/tradeimport.h"
#include "import/ui/loadmenu.h"
#include "shell/ui/startupchain.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

namespace kav {

class Form1;
class OnlinePrices;
class ProgramPortfolioHost;
class SheetWindowBinding;
class frmMDI;
class frmSheetList;

// The program's composition root: the run's engines (sheets, booking, revaluation, rebuild, day
// decrement, trade import), the shell's hooks filled with them, and the windows a trade load
// reaches. It is a child of the start-up chain and lives as long as it does.
//
// Where each part is tied, one file of src/app/ each:
//   program.cpp          the engines, the online prices, the wiring check
//   importhooks.cpp      what a trade load reaches: the valuation engines and the windows
//   shellhooks.cpp       the log-in's and the main window's hooks, and the start-up steps
//   sheetwindow.cpp      the sheet window: its hooks and services, its place in the main window
//   portfoliolistbinding.cpp  the portfolio list (Form1) and its entries on the sheet menu
//   importmenus.cpp      F8 and the load windows, Unload, Position File, Preferences
//   bookmenus.cpp        Trade Manual, Portfolio New and Modify, Corporate Action
//   expirymenus.cpp      Auto Square Off, Charges, Expenses, Carry Forward, Span File, Margin Report
//   analysismenus.cpp    Track, Simulate, Aggregate, SimulationCustom, Rough Sheet, KORV Algo,
//                        Net Position, Reports
//   shellmenus.cpp       Extra Settings, Whats New, ShortCuts
class Program : public QObject, public ImportValuation, public ImportWindows {
    Q_OBJECT
public:
    explicit Program(StartupChain &chain);
    ~Program() override;

    // The hooks of the log-in and the main window, every one wired or listed as waiting.
    ShellHooks shellHooks();

    TradeImport &import() { return m_import; }
    BookingEngine &booking() { return m_booking; }
    frmSheetList *sheetWindow() const { return m_sheetWindow; }
    SheetWindowBinding *sheetWindowBinding() const { return m_binding; }
    LoadCommands *loadCommands() { return &m_loads; }
    Form1 *portfolioList() const;
    // The online-price switch and the price feed, made on first use once the main
    // window (and its tmrOnlinePrice) exists.
    OnlinePrices &onlinePrices();
    TradeFilePathList &pathList() { return m_pathList; }

    // Hooks left unset that no later part is waiting for (and waiting ones that are set), found
    // when the hooks were made and when the sheet window was built. Each is logged ("WIRING").
    QStringList wiringFaults() const { return m_wiringFaults; }

    // the run and the triplet request files; the "&Span File" dialog (a file
    // dialog on the main window unless set).
    SpanMargins &span() { return m_span; }
    std::function<QString(const QString &proposed, const QString &filter)> spanFileDialog;

    // The sheet window, made on first use as a child of the main window; it opens `sheet`.
    frmSheetList *openSheetWindow(const QString &sheet);

    // ImportValuation.
    bool RefreshFlexGridscommon(const QString &sheet, QString *error = nullptr) override;
    void showHeldBoxes() override;
    void RecalcAvgQty(const QString &sheet, const QString &exchange) override;
    void CalcTodayPositions() override;

    // ImportWindows.
    int openSheetWindows() override;
    void setSheetSelectorEnabled(bool enabled) override;
    int FindSheetWindow(const QString &sheet) override;
    QString txtSymbol() override;
    void setSheetWindowToday(const QDate &d) override;
    void refreshSheetWindow() override;
    void lblLastTrade(const QString &text) override;
    void FillSheetCombo() override;
    void clearHideBalance() override;
    bool tmrOnlinePriceEnabled() override;
    void Form1_RefreshFlexGrid() override;
    void Form1_mnuOpen_Click() override;
    void MDIForm_Resize() override;
    bool mnuSpanLoadEnabled() override;
    QString strLastFilePath() override;
    void RunSpanCalculation(const QString &file) override;
    void mnuSpanLoad_Click() override;

private:
    // The sheet window and its steps.
    frmSheetList *buildSheetWindow(const QString &sheet);
    void fillSheetWindowHooks(frmSheetList *w);
    SheetWindowServices sheetWindowServices(frmSheetList *w);
    void bindSheetWindow(frmSheetList *w, SheetWindowServices services);
    void attachOnlinePrices(frmSheetList *w);
    void showInMainWindow(frmSheetList *w);
    // The sheet window's commands whose windows live above the shell, one family each.
    void bindCommands(frmSheetList *w);
    void bindPortfolioListMenus(frmSheetList *w);
    void bindImportMenus(frmSheetList *w);
    void bindBookMenus(frmSheetList *w);
    void bindExpiryMenus(frmSheetList *w);
    void bindAnalysisMenus(frmSheetList *w);
    void bindShellMenus(frmSheetList *w);
    // The shell's hooks, by the part that calls them.
    void fillStartupHooks(ShellHooks &hooks);
    void fillMainWindowHooks(ShellHooks &hooks);
    void fillLoginHooks(ShellHooks &hooks);
    // The owner of a window that belongs to the main window: `main` while it is there, else
    // `fallback` (the sheet window).
    static QWidget *ownerOf(const QPointer<frmMDI> &main, QWidget *fallback);
    void checkWiring(const QString &group, const QStringList &unset, const QStringList &waitingButSet = {});
    void selectFirstSheet();
    Form1 *showPortfolioList();
    void refreshPortfolioList();
    void gotoSheetList(const QString &sheet);
    void closeSheetWindow();

    StartupChain &m_chain;
    Session &m_session;
    SheetBook m_sheets;
    BookingEngine m_booking;
    SheetRevaluation m_revaluation;
    PositionRebuild m_rebuild;
    DayDecrement m_days;
    TradeImport m_import;
    // The portfolio list's hidden live price grid: today's positions go into it and the live
    // feed fills its prices.
    QList<LivePriceGridRow> m_livePriceGrid;
    QPointer<frmSheetList> m_sheetWindow;
    QPointer<SheetWindowBinding> m_binding;
    ControlScaling m_scaling;
    // The trade-file path list and the load commands, for the whole run: the folder and range
    // windows and the online-load timer use them while sheet windows come and go.
    TradeFilePathList m_pathList;
    LegacyTradeFolders m_legacyFolders;
    SheetWindowLoadView m_loadView;
    LoadCommands m_loads;
    // The load keys' trade-server road.
    SQLTradeLoad m_sqlLoad;
    std::unique_ptr<ProgramPortfolioHost> m_portfolio;
    // The "Hide Balance" state of the list; new sheets show the balance columns again.
    bool m_boolHideBalance = false;
    QStringList m_wiringFaults;
    // The online-price switch and its feed.
    std::unique_ptr<OnlinePrices> m_online;
    // Rough sheet and dynamic delta: the order lines the main window's timer appends.
    DynamicDeltaOrders m_dynamicDelta;
    // SPAN margins of the sheets and of the triplet request files.
    SpanMargins m_span{m_session.ctx};
    TripletMargins m_triplets{m_session.ctx, m_span.calculatorBusy()};
};

// Makes the program's root as a child of `chain` and returns its hooks.
ShellHooks ProgramHooks(StartupChain &chain);

} // namespace kav
