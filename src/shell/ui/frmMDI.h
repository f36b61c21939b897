#pragma once

#include "shell/mainload.h"
#include "shell/quit.h"

#include <QMainWindow>

#include <functional>

class QLabel;
class QMdiArea;
class QTimer;

namespace kav {

class FlexGrid;
class QtUserInterface;
class Session;

// What the main window needs of windows and subsystems built elsewhere.
struct MainWindowHooks {
    // Start-up steps of other parts; the window puts in its own (show, status panels, layout).
    StartupHooks startup;
    // After a save the saved loaded-file markers follow the sheets.
    MarkerStep ReplaceSavedMarkers;
    // Timer ticks: the intraday day decrement, the online trade reload, the dynamic-delta orders.
    std::function<void()> Timer2_Timer;
    std::function<void()> tmrOnlineLoad_Timer;
    std::function<void()> timerDynamicDelta_Timer;
    // Closes both price sockets.
    std::function<void()> CloseOnlineSockets;
    std::function<void()> ShowAbout;
    // The portfolio list and the sheet window, once they exist.
    std::function<QWidget *()> PortfolioListWindow;
    std::function<QWidget *()> SheetWindow;
    std::function<FlexGrid *()> PortfolioGrid;
    std::function<void()> RefreshPortfolioGrid; // Form1.RefreshFlexGrid
    // Shows the sheet window with its Tag and sheet box set.
    std::function<void(const QString &tag, const QString &sheet)> ShowSheetWindow;
    std::function<QTimer *()> TimerRefresh; // the sheet window's refresh timer
    std::function<void()> CloseSheetWindow;
    // The "Backup Database" command; unset: choose a folder and back the database up.
    std::function<void()> BackupDatabase;
    // The quit stops a SPAN run going on; when the quit does not go through, the run hears it.
    std::function<void()> StopSpanRun;
    std::function<void()> ResumeSpanRun;
};

// The one top-level window: the MDI area for the portfolio list, the sheet window and the tools,
// the status bar with its three panels, the timers, and the start-up and quit sequences.
class frmMDI : public QMainWindow {
    Q_OBJECT
public:
    frmMDI(Session &session, MainWindowHooks hooks, QtUserInterface *ui = nullptr, QWidget *parent = nullptr);

    // The start-up sequence. A failure is logged ("MDILOAD"), the window is closed through its
    // close road and the program ends in any case; false then.
    bool MDIForm_Load();
    void MDIForm_Resize();
    // The quit sequence itself, now.
    QuitOutcome QuitApplication();
    // Every road to the quit (the sheet window's and the portfolio list's "E&xit", Alt+F4) goes
    // the close box's way: the quit runs now, or once the work going on has ended.
    void requestQuit();
    void OpenSheetListForm();
    // Refills the portfolio list (`Form1.RefreshFlexGrid`) when it exists.
    void RefreshPortfolioGrid();
    void Timer1_Timer();

    Session &session() { return m_session; }
    QMdiArea *mdiArea() const { return m_mdi; }
    QLabel *panel(int i) const { return m_panels[i - 1]; }
    // The main window's own menus on the bar; a child window's menus take their place while it
    // is active.
    QList<QAction *> mainMenus() const { return m_mainMenus; }
    bool ended() const { return m_ended; }

    QTimer *Timer1 = nullptr;            // caption clock, 2 s
    QTimer *Timer2 = nullptr;            // intraday day decrement, 60 s
    QTimer *tmrOnlineLoad = nullptr;     // online trade reload
    QTimer *tmrOnlinePrice = nullptr;    // runs exactly while live prices are on
    QTimer *timerDynamicDelta = nullptr; // dynamic-delta orders, 10 s

signals:
    // The main window has unloaded: the program ends.
    void programEnded();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void MDIForm_Unload();
    // The work going on holds the quit back: a run yields between its steps, or a write is open.
    bool quitMustWait() const;
    // The quit waits for the work going on and comes again at its end; panel 1 says what for.
    void waitToQuit();
    // File -> E&xit goes on: the program ends without a question.
    void exitNow();
    void stopTimers();
    void restartTimers();
    void backupDatabase();

    Session &m_session;
    MainWindowHooks m_hooks;
    QMdiArea *m_mdi = nullptr;
    QLabel *m_panels[3] = {};
    QList<QAction *> m_mainMenus;
    QList<QTimer *> m_stopped;
    bool m_inQuit = false;
    bool m_inCloseEvent = false;
    bool m_exitNow = false;
    bool m_ended = false;
    bool m_closeWaiting = false;
    bool m_endWaiting = false;
};

// The sheet of the portfolio grid's current row: the text of the first column whose header reads
// "Sheet"; empty when the grid holds only its header row.
QString SheetOfCurrentRow(const FlexGrid &grid);

} // namespace kav
