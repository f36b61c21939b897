#pragma once

#include "book/ui/frmNew.h"
#include "book/ui/sheetwindowlink.h"

#include <QObject>

#include <functional>

namespace kav {

class AppContext;
class BookingEngine;
class SheetMenu;
class frmSheetList;

// What the program gives the sheet window's trade and sheet commands beyond the engines.
struct SheetWindowCommandServices {
    // The main window counts the sheet window as open (unset: yes).
    std::function<bool()> sheetWindowOpen;
    // `Form1.RefreshFlexGrid` and `Form1.mnuOpen_Click`: the portfolio list's.
    std::function<void()> RefreshPortfolioGrid;
    std::function<void()> PortfolioOpen;
    // The program's current sheet (`strCurrentSheet`) becomes a newly made first sheet.
    std::function<void(const QString &sheet)> setCurrentSheet;
    // The main window's layout (`frmMDI.MDIForm_Resize`).
    std::function<void()> layoutMainWindow;
    // One trade load by its key: "F8", "Ctr+F8", "Shf+F8".
    std::function<void(const QString &key)> loadTrades;
};

// The sheet window's "Trade Manual" entries (Future, Equity, Option), its Portfolio "&New" and
// "&Modify": binds them on the window's menu and is the windows' way back to the sheet window.
// Lives as long as the sheet window (make it a child of the window's binding).
class SheetWindowCommands : public QObject, public SheetWindowLink {
    Q_OBJECT
public:
    SheetWindowCommands(AppContext &ctx, frmSheetList &window, SheetMenu &menu, BookingEngine &booking,
                        SheetEditEngines engines, SheetWindowCommandServices services, QObject *parent = nullptr);

    // The one new-sheet window, from the sheet window's menu or the portfolio list's.
    frmNew *showNewSheet(NewSheetFrom from);

    bool sheetWindowOpen() const override;
    QString txtSymbol() const override;
    QString boxText(const QString &name) const override;
    QString comExchange() const override;
    double currencydivide() const override;
    FlexGrid *strikeGrid() const override;
    void focusStrikeGrid() override;
    void setRefreshFlags(bool tempSheet, bool mainForm) override;
    void RefreshFlexGrids() override;
    void RefreshPortfolioGrid() override;
    void PortfolioOpen() override;
    void OpenFirstSheet(const QString &sheet) override;
    void SwitchToNewSheet(const QString &sheet) override;
    void RunDayLoads() override;

private:
    AppContext &m_ctx;
    frmSheetList &m_window;
    SheetEditEngines m_engines;
    SheetWindowCommandServices m_services;
};

} // namespace kav
