#pragma once

#include "book/shownsheet.h"
#include "book/shownsheetstate.h"

#include <QList>
#include <QString>

#include <functional>

namespace kav {

class AppContext;
class ChargesInForce;
class SheetRevaluation;

// What the valuation of the shown sheet needs of the sheet window itself. Unset hooks do nothing.
struct ShownSheetHooks {
    // `frmMDI.varBoolMDILoaded`: the main window has finished its start-up (unset: true).
    std::function<bool()> mainLoaded;
    // Revalues the shown sheet: both refresh flags set, then `RefreshFlexGrids`. Unset: the
    // strikes and the summary are recomputed at once.
    std::function<void()> RefreshShownSheet;
    // Sets both refresh flags without refreshing.
    std::function<void()> setRefreshFlags;
    // The sheet tabs `TabStrip1` and the sheet list `Combo1` on or off.
    std::function<void(bool enabled)> enableSheetChoice;
    // The state changed: show the boxes and the panels again.
    std::function<void()> showState;
    // Another part of the program asks about the window: take its boxes in first.
    std::function<void()> syncState;
    // The strike grid refill (`CheckMiniMax`), the Greeks of the selected strike row
    // (`GetSelectedRowOptionGreeks`) and the box colours (`ColorTextBoxes`).
    std::function<void()> CheckMiniMax;
    std::function<void()> GetSelectedRowOptionGreeks;
    std::function<void()> ColorTextBoxes;
    // After a day step of the intraday decrement.
    std::function<void()> refreshAfterDayStep;
    // Sum of the profit column of the portfolio list's live price grid for a symbol and expiry
    // (unset: 0).
    std::function<double(const QString &symbol, int expSort)> livePriceGridProfit;
    // Whether online prices are on (`frmMDI.tmrOnlinePrice` enabled; unset: off).
    std::function<bool()> onlinePrices;
};

// One row of the portfolio list's live price grid as today's positions fill it.
struct LivePriceGridRow {
    QString symbol;      // column 2
    int expSort = 0;     // column 3
    double strike = 0;   // column 4, paise
    QString optType;     // column 5: "XX" for the future, else the option type
    double ltp = 0;      // column 6
    QString qty;         // column 7 (empty until written)
    double average = 0;  // column 8
    double profit = 0;   // column 9
};

// Values the sheet the sheet window shows, with the window's own inputs: its strikes
// (`RefreshTempSheet`), its Greek boxes (`FillPortfolioGreeks`), the totals over its symbol's
// sheets (`ShowSymbolTotals`) and its summary (`RefreshMainForm`). Works on the window's state,
// which the window shows after each operation. It is also the view through which the sheet
// revaluation and the position rebuild reach the window.
class ShownSheetValuation : public ShownSheetView {
public:
    ShownSheetValuation(AppContext &ctx, const ChargesInForce &charges, SheetRevaluation &revaluation);
    ~ShownSheetValuation() override;

    ShownSheetState &state() { return m_state; }
    const ShownSheetState &state() const { return m_state; }
    ShownSheetHooks &hooks() { return m_hooks; }
    AppContext &ctx() { return m_ctx; }
    SheetRevaluation &revaluation() { return m_revaluation; }

    // Revalues the shown sheet's open strikes with the window's parameter boxes (reloaded from the
    // table first), then refills the Greek boxes. filterstrike > 0 takes only that strike,
    // a non-empty filteropt only the kinds beginning with its first letter. With no sheet shown
    // the message "First Load a Sheet". False with the reason when a statement fails; nothing
    // is then written.
    bool RefreshTempSheet(double filterstrike, const QString &filteropt, QString *error = nullptr);

    // The Greek boxes from the strike rows' position Greeks: the totals, and while the panel is
    // shown the calls, puts and totals by kind.
    bool FillPortfolioGreeks(QString *error = nullptr);

    // The totals over the symbol's sheets, when `sheet` is the one shown. False with the reason
    // when the sheet has no row or a statement fails.
    bool ShowSymbolTotals(const QString &sheet, QString *error);

    // The summary of the shown sheet: every panel figure, checked against the limit, stored in
    // the sheet's row, then scaled for display. A failure is logged ("MDIREFMAIN ") and false.
    // One runs at a time: asked for while one runs, it follows that one.
    bool RefreshMainForm();

    // The refresh of the shown sheet: strikes revalued (or only the Greek boxes refilled), then the
    // summary when asked for. False when a step failed (logged).
    bool Refresh(bool strikes, bool summary);

    // ShownSheetView.
    QString shownSheet() const override;
    QString exchangeText() const override;
    QDate valuationDate() const override;
    void showGreeksByKind(const SheetGreekBoxes &b) override;
    void showTodayExpense(double txtExpToday, long long txtExpPrev) override;
    void showUnits(const SheetUnitBoxes &u) override;
    void ShowSymbolTotals(const QString &sheet) override;
    void refreshAfterDayStep() override;

    void showState();

private:
    bool summary(QString *error);
    void sync() const;

    AppContext &m_ctx;
    const ChargesInForce &m_charges;
    SheetRevaluation &m_revaluation;
    ShownSheetState m_state;
    ShownSheetHooks m_hooks;
    // The Greek boxes hold the undivided totals of the strike rows (not yet scaled for display).
    bool m_greeksUndivided = false;
    // A summary runs; another was asked for while it yielded and follows it.
    bool m_summaryRunning = false;
    bool m_summaryAgain = false;
};

// The exercise and settlement expenses of a sheet on its expiry day, per crore of value; the
// option values in "M" mode take `market`, the futures the sheet's stored Market. An empty
// value mode becomes "P" in the settings. False with the reason when a statement fails.
bool CalcZeroDayExpense(AppContext &ctx, const QString &sheet, double market, double *exercise, double *settlement,
                        QString *error = nullptr);

// Today's positions into the live price grid: per sheet, kind and strike of today's trades, the
// quantity and the average price (the value once flat), then the profit of every written row.
// Ends with the time taken in status panel 2.
bool CalcTodayPositions(AppContext &ctx, QList<LivePriceGridRow> &grid, QString *error = nullptr);

} // namespace kav
