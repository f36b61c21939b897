#pragma once

#include <QString>

namespace kav {

class FlexGrid;

// What the manual trade, new-sheet and modify windows need of the sheet window, the portfolio
// list and the main window, which live in the shell. The shell implements it for the program's
// one sheet window.
class SheetWindowLink {
public:
    virtual ~SheetWindowLink() = default;

    // The sheet window is open (the main window counts it).
    virtual bool sheetWindowOpen() const = 0;
    // The sheet it shows (its `txtSymbol`), "" for none.
    virtual QString txtSymbol() const = 0;
    // The text of one of its boxes: "txtFuture", "txtEquity", "txtMarket".
    virtual QString boxText(const QString &name) const = 0;
    // Its exchange list's text ("(ALL)", "NSE", ...).
    virtual QString comExchange() const = 0;
    // The shown sheet's quantity divisor.
    virtual double currencydivide() const = 0;
    virtual FlexGrid *strikeGrid() const = 0;
    virtual void focusStrikeGrid() = 0;

    // The refresh protocol: flags, then the refresh driver.
    virtual void setRefreshFlags(bool tempSheet, bool mainForm) = 0;
    virtual void RefreshFlexGrids() = 0;

    // The portfolio list: refilled (`Form1.RefreshFlexGrid`) and reopened (`Form1.mnuOpen_Click`).
    virtual void RefreshPortfolioGrid() = 0;
    virtual void PortfolioOpen() = 0;

    // The first sheet of the working set was made: it becomes the current sheet and the sheet
    // window opens it and values it.
    virtual void OpenFirstSheet(const QString &sheet) = 0;
    // A new sheet was made: the sheet list and tabs are refilled, the main window laid out, and
    // the sheet window switches to the new sheet.
    virtual void SwitchToNewSheet(const QString &sheet) = 0;
    // The three trade loads of the day (F8, Ctrl+F8, Shift+F8), in that order.
    virtual void RunDayLoads() = 0;
};

} // namespace kav
