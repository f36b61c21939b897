#include "core/ui/gridtotals.h"

#include "core/numbertext.h"
#include "core/rounding.h"
#include "core/ui/flexgrid.h"

#include <QAbstractItemModel>
#include <QSignalBlocker>

#include <optional>
#include <vector>

namespace kav {

void AddGridTotalRow(FlexGrid &grid, const QString &sumCols, const QString &textCols, bool fitCols)
{
    const int rows = grid.rows();
    if (rows <= 1)
        return;
    const bool redraw = grid.redraw();
    grid.setRedraw(false);

    const int cols = grid.cols();
    // A change signal per rounded cell costs more than the rounding: the view hears of the whole
    // range once, below.
    std::optional<QSignalBlocker> quiet(std::in_place, grid.model());
    std::vector<double> sums(size_t(cols), 0.0);
    std::vector<bool> summed(size_t(cols), false);
    for (int c = 0; c < cols; ++c) {
        const QString header = grid.textMatrix(0, c);
        if (header.isEmpty())
            continue;
        const bool round = !textCols.contains(header, Qt::CaseInsensitive);
        summed[size_t(c)] = sumCols.contains(header, Qt::CaseInsensitive);
        if (!round && !summed[size_t(c)])
            continue;
        const bool fixed = c < grid.fixedCols();
        for (int r = 1; r < rows; ++r) {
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
            if (summed[size_t(c)])
                sums[size_t(c)] += *value;
        }
    }

    quiet.reset();
    QAbstractItemModel *model = grid.model();
    if (model->rowCount() > 0 && model->columnCount() > 0)
        emit model->dataChanged(model->index(0, 0), model->index(model->rowCount() - 1, model->columnCount() - 1));
    if (grid.fixedCols() > 0 && model->rowCount() > 0)
        emit model->headerDataChanged(Qt::Vertical, 0, model->rowCount() - 1);

    grid.setRows(rows + 2);
    const int total = rows + 1;
    grid.setTextMatrix(total, 0, QStringLiteral("Total : "));
    for (int c = 0; c < cols; ++c)
        if (summed[size_t(c)])
            grid.setTextMatrix(total, c, formatNumber(sums[size_t(c)], QStringLiteral("#0.00")));

    if (fitCols) {
        const int row = grid.row();
        const int col = grid.col();
        grid.autoSizeCols(0, cols - 1, 6);
        grid.setRow(row);
        grid.setCol(col);
    }
    grid.setRedraw(redraw);
}

} // namespace kav
