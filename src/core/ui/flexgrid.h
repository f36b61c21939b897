#pragma once

#include <QString>
#include <QTableWidget>

class QMenu;

namespace kav {

// The one grid of every window. It is addressed as the old grids were: cells by (row, col) with
// row 0 the fixed header row and, when the grid has one fixed column, col 0 that column (its text
// runs down the left edge); `rows()`/`cols()` count them. A cursor cell (`row()`, `col()`) and a
// selection end (`rowSel()`, `colSel()`) span the selection, which may include the fixed cells.
//
// Cells hold the text as shown. Text that reads as a number is right-aligned, other text left.
// Editing is off. The right mouse button opens the pop-up menu with "Copy" (the whole grid to the
// clipboard); windows may add their own items to `popupMenu()`.
class FlexGrid : public QTableWidget {
    Q_OBJECT
public:
    enum class SelectionMode { Free, ByRow };

    explicit FlexGrid(QWidget *parent = nullptr);

    // 15 twips are one pixel.
    static int twipsToPixels(int twips) { return twips / 15; }

    int rows() const { return rowCount() + 1; }
    void setRows(int rows);
    int cols() const { return columnCount() + m_fixedCols; }
    void setCols(int cols);
    int fixedRows() const { return 1; }
    int fixedCols() const { return m_fixedCols; }
    void setFixedCols(int fixedCols); // 0 or 1

    QString textMatrix(int row, int col) const;
    void setTextMatrix(int row, int col, const QString &text);
    // Row 0's texts from col 0 on, one per column.
    void setHeaderTexts(const QStringList &texts);

    int colWidth(int col) const;
    void setColWidth(int col, int pixels);

    // The cursor and the selection end. Setting them moves the selection on screen but raises no
    // signal; changes made by the user raise selChange().
    int row() const { return m_row; }
    int col() const { return m_col; }
    int rowSel() const { return m_rowSel; }
    int colSel() const { return m_colSel; }
    void setRow(int row);
    void setCol(int col);
    void setRowSel(int row);
    void setColSel(int col);

    void setFlexSelectionMode(SelectionMode mode);
    SelectionMode flexSelectionMode() const { return m_mode; }

    // The selection's text: the cells of a row joined by a tab, the rows joined by a carriage
    // return, nothing after the last row.
    QString clip() const;

    QMenu *popupMenu() const { return m_popup; }

signals:
    // The cursor or the selection moved by mouse or keyboard.
    void selChange();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void applySelection();
    void syncFromView();
    QTableWidgetItem *cellItem(int row, int col, bool create);

    int m_fixedCols = 0;
    int m_row = 0;
    int m_col = 0;
    int m_rowSel = 0;
    int m_colSel = 0;
    SelectionMode m_mode = SelectionMode::Free;
    bool m_applying = false;
    QString m_corner;
    QMenu *m_popup = nullptr;
};

// The whole grid to the clipboard as text: every cell with the header row and the fixed column.
// The cursor is left on row 0, col 0 and the selection end where it was.
void CopyFlexGridToClipboard(FlexGrid &grid);
// The same for the read-only grids.
void CopyMSHFlexGridToClipboard(FlexGrid &grid);

} // namespace kav
