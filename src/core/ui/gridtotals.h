#pragma once

#include <QString>

#include <vector>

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

// The same in steps, for a grid filled a slice of rows at a time with the window's turn between
// slices: each slice's cells are rounded and summed once written, the totals row added once all
// are. The headers are read when it is made.
class GridTotalRow {
public:
    GridTotalRow(FlexGrid &grid, const QString &sumCols, const QString &textCols);
    // Rounds and sums the data rows fromRow .. toRow - 1 (grid rows).
    void addRows(int fromRow, int toRow);
    // The empty row and "Total : " below the rows; the grid's row of "Total : ".
    int finish();

private:
    FlexGrid &m_grid;
    std::vector<bool> m_round, m_summed;
    std::vector<double> m_sums;
};

} // namespace kav
