#pragma once

#include "shell/sheetwindowstate.h"
#include "shell/ui/sheetpanels.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QTabBar;
class QTimer;
class QToolButton;

namespace kav {

class AppContext;
class FlexGrid;
class SheetBook;
class SymbolMaps;

// What the sheet window calls of other parts of the system. Each is optional: an empty hook is
// skipped (the comments say what the window does instead).
struct SheetWindowHooks {
    // Revalues the shown sheet's strikes (-1, "" for all), ending with FillPortfolioGreeks.
    std::function<void(double filterstrike, const QString &filteropt)> RefreshTempSheet;
    // Refills the Greeks boxes from the stored strike values.
    std::function<void()> FillPortfolioGreeks;
    // The summary of the shown sheet; it refills the grid (CheckMiniMax), the per-contract boxes
    // and the box colours. Empty: the window does those three itself.
    std::function<void()> RefreshMainForm;
    // Rebuilds the sheet's positions from its trades for an exchange ("(ALL)", "NSE", ...).
    // Empty: positions are left as stored (they are not reset either).
    std::function<void(const QString &sheet, const QString &exchange)> RecalcAvgQty;
    // The days a sheet expiring on "dd/MM/yyyy" is valued with today: its days to expiry, or what
    // the day decrement's last step gave it. Empty: the stored Days stand.
    std::function<double(const QString &sheet, const QString &expiry)> DaysToExpiry;
    // Commits the Days box (as leaving it does).
    std::function<void()> txtDays_LostFocus;
    std::function<void()> ShowCommonIVStatus;
    // Hides or shows section `index` as its hide button's caption says.
    std::function<void(int index)> cmdHide_Click;
    // Scales the window's controls by width and height ratios.
    std::function<void(double widthRatio, double heightRatio)> ResizeControls;
    // Shows the state of the incremental-load switch in the menu.
    std::function<void()> mnuLoadMethodUpdate;
    // The online-price switch looks at the settings table and sets the window's check.
    std::function<void()> GetCheckOnline;
    // First at every refresh tick: the live prices that wait reach the book, and the sheets they
    // moved are revalued, so that the refresh that follows shows them.
    std::function<void()> LivePricesTick;
    // Shows the portfolio list and selects the sheet there.
    std::function<void(const QString &sheet)> GotoSheetList;
    // The strike grid's edits. Empty: every edit is refused (nothing would store it).
    std::function<void(int row, int col, bool *cancel)> MSHFlexGrid1_BeforeEdit;
    std::function<void(int row, int col)> MSHFlexGrid1_AfterEdit;
    // The strike grid's "ColumnProfile" item.
    std::function<void()> mnuColumnProfileStrikeList_Click;
    // The main window: laid out (handlers wait for it; empty counts as laid out), quitting, and
    // its count of open sheet windows.
    std::function<bool()> MDILoaded;
    std::function<bool()> Quitting;
    std::function<void()> SheetWindowOpened;
    std::function<void()> SheetWindowClosed;
    // The shown sheet is being valued and the valuation lets the event loop run: a sheet chosen
    // meanwhile opens when it has ended (openAskedSheet), not under it. Empty: never.
    std::function<bool()> ValuationRunning;
};

// The sheet window: one sheet at a time with its tabs and sheet list, the parameter strip, the
// strike grid and the summary panels. There is one, created at start and kept to the end.
class frmSheetList : public QWidget {
    Q_OBJECT
public:
    frmSheetList(AppContext &ctx, const SymbolMaps &maps, QWidget *parent = nullptr);
    ~frmSheetList() override;

    SheetWindowState &state() { return m_state; }
    SheetWindowHooks hooks;

    // The window's load, once, after the hooks are set.
    void Form_Load();

    // Opens the sheet of state().strCurrentSheet.
    void LoadForm();
    void Open_Click();
    // The refresh driver: does what the two refresh flags ask, then clears them.
    void RefreshFlexGrids();
    // Refills the sheet list and the tabs from the working sheets, then selects the sheet that
    // was selected (or the first), which opens it.
    void FillSheetCombo();
    // Opens the sheet selected in the list.
    void Combo1_Click();
    // Shows a sheet as choosing it in the sheet list does: the list, the tab and the figures all
    // name it. A sheet the list leaves out (a hidden one) is opened on its own.
    void showSheet(const QString &sheet);
    void TabStrip1_Click();
    // The sheet chosen by tab or list while the shown one was being valued opens now.
    void openAskedSheet();
    void comExchange_Click();
    void Form_Activate();
    void GotoSheetList();

    // The strike grid: fill, column formats and colours, focus, per-contract boxes.
    void CheckMiniMax();
    void ColorTempSheet();
    void GetSelectedRowOptionGreeks();
    void mnuGotoStrikes_Click();
    // The grids' look from the StrikeList profile, the boxes' frames from [FlatControls].
    void FormatSheetListGrid();
    // The colour and font window applied a profile.
    void profilesApplied();

    // "LastTrade: ..." in red in the summary panel.
    void showLastTrade(const QString &text);

    // Summary box colours by sign.
    void ColorTextBoxes();
    void colorIndividualTextBox(QLineEdit *box, bool reverse);

    // Timer ticks (also run by the timers).
    void TimerSearch_Timer();
    void TimerRefresh_Timer();
    void SearchPortfolio();
    QTimer *TimerSearch() const { return m_timerSearch; }
    QTimer *TimerRefresh() const { return m_timerRefresh; }

    // A box or label of the window by its name ("txtMarket"); nullptr when there is none.
    QLineEdit *box(const QString &name) const { return m_boxes.byName.value(name); }
    FlexGrid *grid() const { return MSHFlexGrid1; }
    QComboBox *sheetCombo() const { return Combo1; }
    QTabBar *tabs() const { return TabStrip1; }
    QToolButton *hideButton(int index) const;
    // The section a hide button hides (0 to 11).
    QWidget *section(int index) const { return index >= 0 && index < 12 ? m_section[index] : nullptr; }

    qint64 lngTickMark = 0;
    qint64 lngTickElapsed = 0;

signals:
    // The window has begun to go: what watches its events lets go while it is still whole.
    void windowGoing();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    // The window's controls, made in their tab order: the sheet choice, the parameter strip, the
    // strike grid, the panels, then every section laid out beside its hide button.
    void buildControls();
    QHBoxLayout *buildSheetChoice();
    QGroupBox *buildParameterStrip();
    void buildStrikeGrid();
    void arrangeSections(const SheetPanels &panels, QHBoxLayout *sheetChoice, QGroupBox *frame4);
    QHBoxLayout *withHideButton(int index, QWidget *section);
    bool mdiLoaded() const;
    bool quitting() const;
    void setBoxText(const QString &name, const QString &text);
    QString boxText(const QString &name) const;
    void zeroNumericBoxes();
    // The strike grid's rows and columns fitted to its font and texts; the working columns
    // (un-hedged, live volatility) shown or not as the settings say.
    void fitStrikeGrid();
    void setWorkingColumnWidths();
    int m_strikeGridFittedTo = -1; // the grid's width its columns were last fitted to
    QString m_strikeGridSheet;     // the sheet whose strikes the grid was last filled with
    bool m_strikeGridStale = false; // a fill waits for the typing in the grid to end
    // The grid the user types in, for which a refill or a move of the focus waits: the strike
    // grid while its rows are those of the sheet shown (once another sheet is shown they go, and
    // the edit with them); with `anyGrid` also a grid of another window.
    FlexGrid *typingGrid(bool anyGrid) const;
    bool handleKey(QKeyEvent *key);
    void moveToEntry(int index);
    void selectEntry(int index);
    void HandleCtrlTab();
    void HandleCtrlPgUpPgDown(bool pageUp);
    void openError(const QString &description, const QString &source);
    void debugIn(const QString &name, qint64 *start) const;
    void debugOut(const QString &name, qint64 start);

    bool askedDuringValuation(const QString &sheet);

    AppContext &m_ctx;
    const SymbolMaps &m_maps;
    std::unique_ptr<SheetBook> m_book;
    SheetWindowState m_state;
    // A sheet chosen while the shown one was being valued.
    std::optional<QString> m_askedSheet;

    QTabBar *TabStrip1 = nullptr;
    QComboBox *Combo1 = nullptr;
    QComboBox *comExchange = nullptr;
    QToolButton *chkSheetList = nullptr;
    QToolButton *chkOnline = nullptr;
    QToolButton *chkLiveIV = nullptr;
    QToolButton *chkCommonIv = nullptr;
    QCheckBox *chkMiniMax = nullptr;
    QLineEdit *txtSymbol = nullptr;
    QLineEdit *txtTodayTime = nullptr;
    FlexGrid *MSHFlexGrid1 = nullptr;
    QWidget *Picture1 = nullptr;
    QLabel *lblDNOpt = nullptr;
    QLabel *lblDNValNet = nullptr;
    QLabel *lblNetBalanceAgg = nullptr;
    QLabel *lblLastTrade = nullptr;
    QWidget *m_section[12] = {};
    QToolButton *m_hide[12] = {};
    SheetBoxes m_boxes;
    QTimer *m_timerSearch = nullptr;
    QTimer *m_timerRefresh = nullptr;
    const QEvent *m_lastKeyPress = nullptr;
    int m_lastKey = 0;
};

} // namespace kav
