#pragma once

#include <QString>

#include <functional>

namespace kav {

// The program keeps one sheet window. Its slot says whether that window is in use and, through
// `txtSymbol`, which sheet its sheet box holds; any subsystem asks it whether a sheet is on screen.
struct SheetWindowSlot {
    // -1 while the slot is free (the sheet window was closed), 0 while it is in use.
    short arySheetFormFree = -1;
    // The open sheet window's sheet box; unset while there is no sheet window.
    std::function<QString()> txtSymbol;

    // The slot number for a new sheet window: always 1; the slot is then in use.
    int GetFreeSheetWindow()
    {
        if (arySheetFormFree == -1)
            arySheetFormFree = 0;
        return 1;
    }

    // 1 when the sheet window is in use and its sheet box holds exactly `sheet`; else -1.
    int FindSheetWindow(const QString &sheet) const
    {
        if (arySheetFormFree != 0 || !txtSymbol)
            return -1;
        return txtSymbol() == sheet ? 1 : -1;
    }
};

} // namespace kav
