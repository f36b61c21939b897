#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kav {

struct SheetListValues;

// What the sheet window's boxes show, worked out without the window. Each result is a list of
// (box name, text) in the order the boxes are written.
using BoxTexts = QList<QPair<QString, QString>>;

// The boxes an opened sheet shows from its sheet-list row (Gamma to 2 decimals).
BoxTexts SheetRowBoxTexts(const SheetListValues &row);

// The parameter boxes from the sheet-list row: Days, Market, CallIV, PutIV, IntRate, Expiry.
BoxTexts SheetParameterTexts(const SheetListValues &row);

// The per-contract boxes from the selected strike-grid row: headers and cell texts of that row
// (an empty row for the header row) and the sheet's delta neutral in shares. `label` is the delta
// neutral label's new caption, empty when it keeps its caption.
struct ContractBoxes {
    BoxTexts texts;
    QString label;
};
ContractBoxes SelectedRowOptionGreeks(const QStringList &headers, const QStringList &cells,
                                      const QString &deltaNeutral);

// The saved hidden sections "3-X,10-X,": index and mark of each usable entry (index 0 to 11,
// mark "X" or "<").
QList<QPair<int, QString>> SectionHideEntries(const QString &strSectionHide);

} // namespace kav
