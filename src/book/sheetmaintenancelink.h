#pragma once

#include <QString>
#include <QStringList>

namespace kav {

// What the sheet maintenance windows (delete sheets, add strikes, hidden sheets, corporate
// actions) ask of the sheet window after they changed sheets. The sheet window's binding
// implements it; without a sheet window each call does nothing.
class SheetMaintenanceLink {
public:
    virtual ~SheetMaintenanceLink() = default;

    // The sheet window is open (the main window counts it).
    virtual bool isOpen() const = 0;
    // The sheet it shows ("" when none).
    virtual QString shownSheet() const = 0;
    // The sheet window is the main window's active child.
    virtual bool isActive() const { return isOpen(); }

    // Sheets are gone: a window that showed one of them lets it go, logs the deletion and opens
    // the sheet that took its place in its list; the portfolio list and the sheet list and tabs
    // are refilled.
    virtual void sheetsDeleted(const QStringList &sheets) = 0;
    // Sheets were renamed: the portfolio list and the sheet list are refilled and the first entry
    // is opened.
    virtual void sheetsRenamed() = 0;
    // The hidden sheets changed: the sheet list and tabs are refilled (`FillSheetCombo`).
    virtual void FillSheetCombo() = 0;
    // The shown sheet's strike rows changed: its strike grid is refilled (`CheckMiniMax`).
    virtual void CheckMiniMax() = 0;
    // The shown sheet's positions changed: both refresh flags set, the sheet opened again
    // (`LoadForm`) and redrawn (`RefreshFlexGrids`).
    virtual void reloadShownSheet() = 0;
};

} // namespace kav
