#pragma once

#include "book/sheetparameters.h"
#include "book/shownsheetvaluation.h"
#include "core/ui/boxfocus.h"
#include "core/ui/resizecontrols.h"
#include "store/maintenance.h"
#include "store/workingtables.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLineEdit;
class QMenuBar;

namespace kav {

class AppContext;
class ChargesInForce;
class DayDecrement;
class PositionRebuild;
class SheetBook;
class SheetMenu;
class SheetRevaluation;
class SheetMaintenanceLink;
class frmSheetList;

// What the program gives the sheet window beyond the engines. Unset entries leave their command
// disabled (or, where said, do the plain thing).
struct SheetWindowServices {
    std::function<bool()> mainLoaded;   // the main window has finished its start-up (unset: yes)
    std::function<bool()> onlinePrices; // the main window's price timer runs (unset: no)
    // The main window counts an open sheet window and is not minimised (unset: yes).
    std::function<bool()> resizeActive;
    std::function<void()> QuitApplication;
    std::function<void(bool visible)> showStatusBar;
    std::function<void(const QString &sheet)> GotoSheetList; // the portfolio list
    std::function<void()> RefreshPortfolioGrid;              // `Form1.RefreshFlexGrid`
    std::function<void()> ShowAbout;
    MarkerStep ReplaceSavedMarkers;
    // The timers compaction pauses (unset: the sheet window's refresh timer only).
    std::function<TimerControl()> databaseTimers;
    // "Backup Database" (unset: choose a folder, then back up).
    std::function<void()> BackupDatabase;
    // The bar that carries the menu: the main window's while the sheet window is its child
    // (unset: a bar of the sheet window's own).
    QMenuBar *menuBar = nullptr;
};

// Ties the sheet window to the valuation of the sheet it shows: the window's refresh, the
// parameter boxes with their keys and commits, the Common IV switch, the hide buttons, the pane
// splitter, the scaling on resize and the application menu. The window's boxes and the engines'
// state are kept alike: each operation the window starts takes the boxes in and gives them back.
class SheetWindowBinding : public QObject {
    Q_OBJECT
public:
    SheetWindowBinding(AppContext &ctx, frmSheetList &window, SheetRevaluation &revaluation,
                       PositionRebuild &rebuild, DayDecrement &days, const ChargesInForce &charges,
                       ControlScaling &scaling, SheetWindowServices services, QObject *parent = nullptr);
    ~SheetWindowBinding() override;

    ShownSheetValuation &valuation() { return m_valuation; }
    SheetParameterCommits &commits() { return m_commits; }
    SheetMenu &menu() { return *m_menu; }
    QMenuBar *menuBar() const { return m_bar; }
    // What the sheet maintenance windows ask of this window.
    SheetMaintenanceLink &link() { return *m_link; }

    // A hide button: hides or shows its section and saves [SectionHide].
    void cmdHide_Click(int index);
    // The end of F12: the days-reduce question, or the focus to the Reduce box.
    void DaysReducePopUp();
    void ShowCommonIVStatus();
    // Places the panel container by the splitter's ratio.
    void ChangePaneSizes();
    // The window's resize: scales the controls to the window's size, then places the panels.
    void Form_Resize();
    void Delete_Click();
    // The shown sheet is gone: the window lets go of it and opens its neighbour. Whoever deleted
    // it writes the log line, once.
    void letGoOfDeletedSheet(const QString &sheet);
    void logDeletedSheet(const QString &sheet);

    // The strike grid's edits: IV typed, UnH and LIV switched.
    void MSHFlexGrid1_BeforeEdit(int row, int col, bool *cancel);
    void MSHFlexGrid1_AfterEdit(int row, int col);

    // The "Days Reduce" input box: (title, prompt, value) -> the answer, "" when cancelled.
    std::function<QString(const QString &, const QString &, const QString &)> inputBox;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Scope;
    void pull();
    void push();
    void bindWindow();
    void bindMenu();
    // Binds a command that copies or replaces the database file (save, backup, compaction): one
    // asked for while a run is under way waits for the run's end, so it never holds half of it,
    // and panel 1 says so by `word` ("Save"). One asked for while a quit is asked for waits for the
    // quit's answer, and is dropped when the quit goes on.
    void bindAfterRuns(const QString &name, const QString &word, std::function<void()> command);
    void runAfterRuns(const QString &name, const QString &word, const std::function<void()> &command);
    void refreshShownSheet();
    void commitBox(ParameterBox box);
    bool boxKey(QLineEdit *box, ParameterBox which, QEvent *event);

    AppContext &m_ctx;
    frmSheetList &m_window;
    QHash<QString, QString> m_waitingForRuns; // commands waiting, each once, with their word in panel 1
    PositionRebuild &m_rebuild;
    DayDecrement &m_days;
    ControlScaling &m_scaling;
    SheetWindowServices m_services;
    ShownSheetValuation m_valuation;
    SheetParameterCommits m_commits;
    std::unique_ptr<SheetBook> m_book;
    std::unique_ptr<SheetMaintenanceLink> m_link;
    ResizableWindow m_resizable;
    QMenuBar *m_bar = nullptr;
    SheetMenu *m_menu = nullptr;
    QHash<QLineEdit *, ParameterBox> m_parameterBoxes;
    QHash<QString, QString> m_pushed; // the figure texts last shown, by box
    int m_depth = 0;
    TypedLetters m_typedLetters; // of the parameter boxes
    bool m_committing = false;
    // The window has begun to go: its events are no longer ours to handle.
    bool m_windowGoing = false;
};

} // namespace kav
