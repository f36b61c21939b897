#include "core/ui/gridtotals.h"

#include "core/numbertext.h"
#include "core/rounding.h"
#include "core/ui/flexgrid.h"

#include <QAbstractItemModel>
#include <QSignalBlocker>

#include <algorithm>
#include <optional>
#include <vector>

namespace kav {

GridTotalRow::GridTotalRow(FlexGrid &grid, const QString &sumCols, const QString &textCols)
    : m_grid(grid), m_round(size_t(grid.cols()), false), m_summed(size_t(grid.cols()), false),
      m_sums(size_t(grid.cols()), 0.0)
{
    for (int c = 0; c < grid.cols(); ++c) {
        const QString header = grid.textMatrix(0, c);
        if (header.isEmpty())
            continue;
        m_round[size_t(c)] = !textCols.contains(header, Qt::CaseInsensitive);
        m_summed[size_t(c)] = sumCols.contains(header, Qt::CaseInsensitive);
    }
}

void GridTotalRow::addRows(int fromRow, int toRow)
{
    FlexGrid &grid = m_grid;
    fromRow = std::max(fromRow, 1);
    toRow = std::min(toRow, grid.rows());
    if (fromRow >= toRow)
        return;
    // A change signal per rounded cell costs more than the rounding: the view hears of the whole
    // range once, below.
    std::optional<QSignalBlocker> quiet(std::in_place, grid.model());
    for (int c = 0; c < int(m_round.size()); ++c) {
        const bool round = m_round[size_t(c)];
        const bool summed = m_summed[size_t(c)];
        if (!round && !summed)
            continue;
        const bool fixed = c < grid.fixedCols();
        for (int r = fromRow; r < toRow; ++r) {
            // The cells' own items are read and written directly: this runs over every cell.
            QTableWidgetItem *item = fixed ? nullptr : grid.item(r - 1, c - grid.fixedCols());
            if (!fixed && !item)
                continue;
            // The sum takes each cell's exact amount and is rounded once, where it is shown: the
            // four decimals a cell shows would make the total a paisa apart from the same charges
            // summed elsewhere. A rounded cell keeps its exact amount beside its new text.
            const std::optional<double> value = item ? FlexGrid::itemValue(*item) : grid.cellValue(r, c);
            if (!value)
                continue;
            if (round) {
                const QString text = item ? item->text() : grid.textMatrix(r, c);
                const QString rounded = numberText(roundHalfEven(*value, 4));
                if (rounded != text) {
                    if (item) {
                        item->setText(rounded);
                        FlexGrid::setItemValue(*item, *value);
                    } else {
                        grid.setTextMatrix(r, c, rounded);
                    }
                }
            }
            if (summed)
                m_sums[size_t(c)] += *value;
        }
    }

    quiet.reset();
    QAbstractItemModel *model = grid.model();
    if (model->columnCount() > 0)
        emit model->dataChanged(model->index(fromRow - 1, 0), model->index(toRow - 2, model->columnCount() - 1));
    if (grid.fixedCols() > 0)
        emit model->headerDataChanged(Qt::Vertical, fromRow - 1, toRow - 2);
}

int GridTotalRow::finish()
{
    FlexGrid &grid = m_grid;
    const int rows = grid.rows();
    grid.setRows(rows + 2);
    const int total = rows + 1;
    grid.setTextMatrix(total, 0, QStringLiteral("Total : "));
    for (int c = 0; c < int(m_summed.size()); ++c)
        if (m_summed[size_t(c)])
            grid.setTextMatrix(total, c, formatNumber(m_sums[size_t(c)], QStringLiteral("#0.00")));
    return total;
}

void AddGridTotalRow(FlexGrid &grid, const QString &sumCols, const QString &textCols, bool fitCols)
{
    const int rows = grid.rows();
    if (rows <= 1)
        return;
    const bool redraw = grid.redraw();
    grid.setRedraw(false);
    GridTotalRow totals(grid, sumCols, textCols);
    totals.addRows(1, rows);
    totals.finish();
    if (fitCols) {
        const int row = grid.row();
        const int col = grid.col();
        grid.autoSizeCols(0, grid.cols() - 1, 6);
        grid.setRow(row);
        grid.setCol(col);
    }
    grid.setRedraw(redraw);
}

} // namespace kav
