#pragma once

#include <QString>

namespace kav {

class FlexGrid;

// The totals of a read-only grid whose row 0 holds the headers. `sumCols` and `textCols` are
// comma-separated header lists, matched as the old grids did: a header counts when it occurs
// anywhere in the list, in any case ("ST" counts when "STT" is listed). Cells of columns outside
// the text list are rounded to 4 decimals; a cell that is not a number stays as it is and adds
// nothing. Below the rows come an empty row and "Total : " with the sums of the summed columns
// ("#0.00"), each summed from the cells' exact amounts (FlexGrid::cellValue: the number kept
// beside a rounded text, else the text's) and rounded once. A grid with only its header row is
// left alone. `fitCols` fits the shown columns to their widest text plus 6 pixels.
void AddGridTotalRow(FlexGrid &grid, const QString &sumCols, const QString &textCols, bool fitCols);

} // namespace kav
