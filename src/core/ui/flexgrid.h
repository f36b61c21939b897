#pragma once

#include <QBrush>
#include <QColor>
#include <QPersistentModelIndex>
#include <QString>
#include <QSet>
#include <QSignalBlocker>
#include <QPointer>
#include <QTableWidget>
#include <QVector>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QMenu;

namespace kav {

// The one grid of every window. It is addressed as the old grids were: cells by (row, col) with
// row 0 the fixed header row and, when the grid has one fixed column, col 0 that column (its text
// runs down the left edge); `rows()`/`cols()` count them. A cursor cell (`row()`, `col()`) and a
// selection end (`rowSel()`, `colSel()`) span the selection, which may include the fixed cells.
//
// Cells hold their text as given (`textMatrix`); a column or cell format changes only how it is
// shown (`displayText`), and the copy takes what is shown. Text that reads as a number is
// right-aligned, other text left, unless a column alignment says otherwise. Editing is off until
// `setEditable(true)`. The right mouse button opens the pop-up menu with "Copy" (the whole grid
// to the clipboard); windows may add their own items to `popupMenu()`.
//
// Colours, fonts and formats apply to the cells below the header row and right of the fixed
// column; the header row and the fixed column keep the look of grid headers.
class FlexGrid : public QTableWidget {
    Q_OBJECT
public:
    enum class SelectionMode { Free, ByRow };
    // A Boolean column shows a check box: ticked when its text is a number other than 0 or
    // "True"; a click (or Space) on it toggles the text between "1" and "0" while editing is on.
    enum class ColType { General, Boolean };

    explicit FlexGrid(QWidget *parent = nullptr);
    ~FlexGrid() override;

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
    // Fills a data row from col 0 on with cells that hold only their text and, where the brush is
    // set, their text colour; what the row held in those columns goes. A cell already there is
    // written over rather than made anew: the way to fill a big grid, again and again.
    void fillRow(int row, const QString *texts, const QBrush *fores, int count);
    // Readies the grid for `dataRows` data rows of `cols` columns, filled next, and gives the grid
    // row of each. With `keepTotals`, a grid already of that shape keeps its cells and its totals
    // rows (subtotals() must follow and finds them in place); any other grid is cleared
    // (clearCells) and sized. An edit still open goes unwritten (see commitEdit()).
    std::vector<int> refillRows(int dataRows, int cols, bool keepTotals);
    // Takes the data rows `gridRows` out, each with its cells and row header; the rows below move
    // up. Far cheaper than a refill for a few rows of a big grid. An edit still open goes
    // unwritten.
    void removeDataRows(std::vector<int> gridRows);
    // The text as the grid shows it: formatted by the cell's or the column's format; a Boolean
    // cell shows its text unchanged.
    QString displayText(int row, int col) const;

    // An exact number kept beside a cell's text, which may show it rounded: totals add it in
    // place of the number the text reads. It stands for the text it was kept with; once the cell
    // holds another text (written or typed) the cell stands for that text's number again. Cells
    // right of the fixed column only.
    void setCellValue(int row, int col, double value);
    // The number a cell stands for: the one kept beside its text, else the number its text reads.
    std::optional<double> cellValue(int row, int col) const;
    // The same on a cell's own item, for code that runs over every cell.
    static void setItemValue(QTableWidgetItem &item, double value);
    static std::optional<double> itemValue(const QTableWidgetItem &item);

    // Empties every text (the header row and the fixed column too), removes subtotal rows, cell
    // colours, cell formats and merges. Rows, columns, widths and column settings stay. An edit
    // still open goes unwritten (see commitEdit()).
    void clearCells();

    // Drawing off while a grid is filled; switching it on again repaints once and redoes the
    // merges of equal cells.
    void setRedraw(bool on);
    bool redraw() const { return m_redraw; }

    // A width of 0 hides the column; any other width shows it again.
    int colWidth(int col) const;
    void setColWidth(int col, int pixels);
    int rowHeight(int row) const;
    void setRowHeight(int row, int pixels);

    // Column settings (grid columns, the fixed one counted). An empty format shows the text as
    // it is; an alignment of 0 is the general one (numbers right, text left).
    void setColFormat(int col, const QString &format);
    QString colFormat(int col) const;
    void setColAlignment(int col, Qt::Alignment alignment);
    Qt::Alignment colAlignment(int col) const;
    void setColDataType(int col, ColType type);
    ColType colDataType(int col) const;
    // Text colours by sign for the cells of a column that have none of their own: `negative` for
    // a number below 0, `other` for anything else. Invalid colours take the rule away.
    void setColSignColors(int col, const QColor &negative, const QColor &other);

    // Cell settings. An invalid colour gives the cell back the grid's own colour.
    void setCellFormat(int row, int col, const QString &format);
    void setCellBackColor(int row, int col, const QColor &color);
    void setCellForeColor(int row, int col, const QColor &color);
    QColor cellBackColor(int row, int col) const; // the grid's colour when the cell has none
    QColor cellForeColor(int row, int col) const;
    void setCellFontBold(int row, int col, bool bold);
    bool cellFontBold(int row, int col) const;
    void setRangeBackColor(int row1, int col1, int row2, int col2, const QColor &color);
    void setRangeForeColor(int row1, int col1, int row2, int col2, const QColor &color);
    // A Boolean reading of the cell's text: a number other than 0, or "True".
    bool cellChecked(int row, int col) const;
    static bool isTrueText(const QString &text);

    // The grid's look: the cells' font, background and text colour, the background beyond the
    // last cells, and the grid lines.
    void setGridFont(const QFont &font);
    void setGridColors(const QColor &back, const QColor &fore);
    QColor gridBackColor() const { return m_back; }
    QColor gridForeColor() const { return m_fore; }
    void setBackColorBkg(const QColor &color);
    QColor backColorBkg() const { return m_backBkg; }
    void setGridLines(bool on);

    // Fits the shown columns col1..col2 to their widest shown text (the header row included)
    // plus extraPx, and every shown row to its text height plus extraPx. Hidden columns and rows
    // (width or height 0) stay hidden. `Rows::Data` leaves the totals rows' texts out.
    enum class Rows { All, Data };
    void autoSizeCols(int col1, int col2, int extraPx = 0, Rows rowsMeasured = Rows::All);
    void autoSizeRows(int extraPx = 0);
    // What autoSizeCols(col1, col2, extraPx, Rows::Data) gives, from texts known beforehand (what
    // a window fills, gathered on its own threads): texts[i] holds column col1 + i's texts, each
    // distinct textShape() once being enough. For the columns right of the fixed one.
    void autoSizeColsTo(int col1, int col2, const std::vector<QSet<QString>> &texts, int extraPx = 0);
    // Texts of one shape measure alike: with `evenDigits` (every digit as wide as 0 in the grid's
    // font, digitsEven()) each digit reads 0, so "1234.56" and "9876.54" share a shape. Pure: any
    // thread may call it.
    static QString textShape(const QString &text, bool evenDigits);
    bool digitsEven() const;

    // Editing: beforeEdit lets the window refuse (set *cancel) and remember the old text;
    // afterEdit follows every change the user made to a cell's text.
    void setEditable(bool on);
    bool editable() const { return m_editable; }
    // A cell editor is open. Enter and Escape then end the edit (Enter writes it), before any
    // shortcut or default button of the window gets them.
    bool editing() const { return state() == EditingState; }
    // Takes an open edit as moving to another cell does: its text is written and afterEdit
    // follows. A window runs it before it changes what its rows stand for, so that the edit lands
    // on the row it was typed in. The grid itself lets an open edit go unwritten where its rows
    // are emptied, laid out anew or moved (clearCells, refillRows, subtotals): by then the row
    // under the editor may stand for something else.
    void commitEdit();
    // The user is typing in a cell: its editor is open and its text is not being written (while
    // afterEdit runs the edit is over).
    bool typing() const;
    // Work that refills the grid, moves its cursor or takes the focus, started by something other
    // than the user's edit (a timer, a price, a load), waits while the user types: it runs once
    // the edit has ended, written or given up, so that the edit lands on the row it was typed in
    // and no half-typed text is taken or lost. Without typing `work` runs at once; while there is,
    // a later call with the same `key` takes the place of the earlier one.
    void afterTyping(const QString &key, std::function<void()> work);
    // The grid whose cell is being typed in and has the focus; null when none.
    static FlexGrid *typingGrid();
    // No type-ahead row search: a typed key opens the cell's editor or does nothing, so the
    // cursor row is only ever moved by the arrows, the mouse or the window's own code.
    void keyboardSearch(const QString &) override {}

    // Adds (or updates) totals rows: one row per run of equal texts in column groupOn, below its
    // run, or with groupOn -1 one grand total row below all rows; each call sums column totalOn
    // over the data rows of the group (each cell's cellValue) into that row's cell, shown in
    // `format`. New totals rows take the colours, boldness and caption (in groupOn's column; the
    // grand total's in the first column after the fixed one; an empty caption gives the group's
    // text or "Grand Total").
    // Groups nest as the outline shows them: a run of equal texts ends where a group of a column
    // further left, totalled before, ends.
    void subtotal(int groupOn, int totalOn, const QString &format, const QColor &back, const QColor &fore,
                  bool bold, const QString &caption = {});
    // A grouping of subtotals(): its column (a grand total is subtotal()'s) and the look of its
    // totals rows.
    struct TotalsGroup {
        int groupOn;
        QColor back, fore;
        bool bold = false;
    };
    // The totals rows of several groupings at once, outermost first, in place of any there were:
    // what subtotal() gives for each grouping and each column of `totalOn` in turn (the caption
    // the group's text), with the rows laid out once for all of them. Totals rows already where
    // the new ones go (the data rows rewritten, see refillRows) are written over in place.
    void subtotals(const QList<TotalsGroup> &groups, const QList<int> &totalOn, const QString &format);
    void clearSubtotals();
    bool isSubtotal(int row) const;

    // The grid as an outline of its totals rows: a bar down the left edge (in place of the fixed
    // column, so only for grids without one) shows a box on each totals row, "-" while its group
    // is shown and "+" once it is folded. A group is the rows above its totals row up to the
    // previous totals row of the same or an outer grouping (a lower group column; the grand
    // total holds everything). A click on the box, or "-" and "+" on a totals row, folds and
    // unfolds it; unfolding leaves folded the inner groups that were folded.
    void setOutlineBar(bool on);
    bool outlineBar() const { return m_outline; }
    bool isCollapsed(int row) const;
    void setCollapsed(int row, bool collapsed);

    // Cell texts, colours, fonts and formats changed while a batch is open reach the view in one
    // notice when it closes instead of one per cell, which is most of the cost of filling a big
    // grid. No row or column may be added or removed inside a batch.
    class CellBatch {
    public:
        explicit CellBatch(FlexGrid &grid);
        ~CellBatch();
        CellBatch(const CellBatch &) = delete;
        CellBatch &operator=(const CellBatch &) = delete;

    private:
        FlexGrid &m_grid;
        QSignalBlocker m_block;
    };

    // Adjacent equal texts of a merged column are shown as one cell (never across a totals row).
    void setMergeCol(int col, bool on);
    bool mergeCol(int col) const;
    void updateMerges();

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

    // The selection's text as shown: the cells of a row joined by a tab, the rows joined by a
    // carriage return, nothing after the last row.
    QString clip() const;

    QMenu *popupMenu() const { return m_popup; }

    // Row and column (grid terms) of the cell at a point of the viewport; -1 when none.
    int mouseRow(const QPoint &viewportPos) const;
    int mouseCol(const QPoint &viewportPos) const;

signals:
    // The cursor or the selection moved by mouse or keyboard.
    void selChange();
    void beforeEdit(int row, int col, bool *cancel);
    void afterEdit(int row, int col);
    void keyDown(int key, Qt::KeyboardModifiers modifiers);
    void keyUp(int key, Qt::KeyboardModifiers modifiers);
    void mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint &viewportPos);

protected:
    bool event(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend class FlexDelegate;
    friend class FlexHeader;
    void applySelection();
    void syncFromView();
    // Closes an open editor without writing its text.
    void letEditGo();
    QWidget *openEditor() const;
    // What afterTyping() put off runs on the next turn of the event loop, once no one types.
    void scheduleAfterTyping();
    void runAfterTyping();
    void sizeCols(int col1, int col2, int extraPx, Rows rowsMeasured, const std::vector<QSet<QString>> *given);
    QTableWidgetItem *cellItem(int row, int col, bool create);
    const QTableWidgetItem *cellItem(int row, int col) const;
    QTableWidgetItem *rowHeaderItem(int row);
    int subtotalLevel(int row) const; // -2 data row, -1 grand total, else group column
    void setSubtotalLevel(int row, int level);
    void setRowHeaderData(int row, int role, const QVariant &value);
    void insertGridRow(int beforeRow);
    // Lays the data rows out anew in one change of the row count: grid row i + 1 becomes old grid
    // row from[i], or a new empty row where from[i] is 0. Rows left out are deleted. Cells, row
    // headers (totals marks, fixed-column text, folding) and hidden rows go with their rows.
    void arrangeRows(const std::vector<int> &from);
    int outlineGroupStart(int totalsRow) const;
    void applyOutline();
    void updateOutlineBar();
    bool toggleBoolean(int row, int col);
    bool isCell(int row, int col) const;
    void resizeColumnSettings();

    int m_fixedCols = 0;
    int m_row = 0;
    int m_col = 0;
    int m_rowSel = 0;
    int m_colSel = 0;
    SelectionMode m_mode = SelectionMode::Free;
    bool m_applying = false;
    bool m_redraw = true;
    bool m_editable = false;
    bool m_anyBold = false;
    bool m_outline = false;
    QPersistentModelIndex m_editIndex; // the cell of the editor opened last
    bool m_writing = false;            // an edit's text is being written (afterEdit runs)
    std::vector<std::pair<QString, std::function<void()>>> m_afterTyping;
    bool m_afterTypingQueued = false;
    QMetaObject::Connection m_editorGone; // the open editor's end, while work waits for it
    QPointer<QWidget> m_editorGoneOf;
    std::vector<int> m_outlineLevels; // the groupings the totals rows show, outermost first
    QString m_corner;
    QMenu *m_popup = nullptr;
    QColor m_back;
    QColor m_fore;
    QColor m_backBkg;
    QVector<QString> m_colFormat;
    QVector<int> m_colAlign;
    QVector<ColType> m_colType;
    QVector<bool> m_colMerge;
    QVector<QPair<QColor, QColor>> m_colSignColors; // negative, other
    // The text colour of a cell with none of its own.
    QColor ruleColor(int col, const QString &text) const;
};

// The whole grid to the clipboard as text: every cell as shown, with the header row and the fixed
// column, hidden columns included. The cursor is left on row 0, col 0 and the selection end
// where it was.
void CopyFlexGridToClipboard(FlexGrid &grid);
// The same for the read-only grids.
void CopyMSHFlexGridToClipboard(FlexGrid &grid);

// Colours are stored as the old system's colour numbers: red + 256 x green + 65536 x blue.
QColor colorFromWin(qint64 number);
qint64 winFromColor(const QColor &color);

} // namespace kav
