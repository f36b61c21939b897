/*
 * Presents a QTableWidget as a grid whose row 0 is the horizontal header and, when m_fixedCols is
 * 1, whose column 0 is the vertical header, so grid cell (r, c) is table cell (r - 1, c -
 * m_fixedCols). FlexDelegate draws cells from the grid's per-column settings, and FlexHeader draws
 * the bar that folds groups. Totals rows carry a level on their row-header item; subtotal and
 * subtotals add them, arrangeRows moves whole rows, and applyOutline hides folded ones.
 * applySelection and syncFromView keep the grid's cursor and the view's in step, and CellBatch
 * turns many cell writes into one announced change.
 */
#include "core/ui/flexgrid.h"

#include "core/numbertext.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace kav {

namespace {

// A cell's own number format for formatNumberText; when the role is absent the column's entry in
// m_colFormat is used, both when drawing and in displayText.
constexpr int kFormatRole = Qt::UserRole + 1;
// Holds the grouping's column number, or kGrandTotal; a row whose header item lacks it is a data
// row, which subtotalLevel reports as kDataRow. A lower level is an outer grouping.
constexpr int kLevelRole = Qt::UserRole + 2;     // on the row's header item
constexpr int kCollapsedRole = Qt::UserRole + 3; // on a totals row's header item: its group is folded
// Kept as the pair [text, number]: itemValue returns the number only while the cell's text still
// equals the kept text, so a cell whose text is changed afterwards reads as its text again.
constexpr int kValueRole = Qt::UserRole + 4;     // an exact number and the text it was kept with
// Level of a data row; kept apart from kGrandTotal (-1) and from column numbers, which are the
// levels of totals rows.
constexpr int kDataRow = -2;
// Up to this many totals rows are inserted one by one; more are laid out with all rows at once.
constexpr qsizetype kFewInserts = 128;
// Level of a grand-total row. Lower than every column level, so outlineGroupStart passes over all
// other totals rows above it and stops only at an earlier grand total.
constexpr int kGrandTotal = -1;

// Right for a text numberOf reads as a number, left for any other, vertically centred in both
// cases; used where neither the cell nor its column sets an alignment.
Qt::Alignment generalAlignment(const QString &text)
{
    return Qt::AlignVCenter | (numberOf(text) ? Qt::AlignRight : Qt::AlignLeft);
}

} // namespace

// Shows a cell as the grid's settings say: format, alignment, check box and the grid's colours.
class FlexDelegate : public QStyledItemDelegate {
public:
    // Parented to the grid and reading its settings at each paint, so a changed column setting
    // shows at the next repaint without telling the delegate.
    explicit FlexDelegate(FlexGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

protected:
    // Settles each look in order of precedence: a cell's own background or foreground over the
    // grid's colours and sign rule, a Boolean column's check box instead of any text, a cell's own
    // format over its column's, and a cell's own alignment over the column's.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The model's column excludes the fixed column; the per-column vectors are indexed by grid
        // column, hence the shift.
        const int col = index.column() + m_grid->m_fixedCols;
        if (!index.data(Qt::BackgroundRole).isValid() && m_grid->m_back.isValid())
            option->backgroundBrush = m_grid->m_back;
        if (!index.data(Qt::ForegroundRole).isValid()) {
            // Read on the stored text, before the format below rewrites what is shown, so the sign
            // comes from the value itself.
            const QColor fore = m_grid->ruleColor(col, option->text);
            if (fore.isValid())
                option->palette.setColor(QPalette::Text, fore);
        }
        // A column past the end of m_colType counts as General.
        if (col < m_grid->m_colType.size() && m_grid->m_colType[col] == FlexGrid::ColType::Boolean) {
            option->features |= QStyleOptionViewItem::HasCheckIndicator;
            // Through isTrueText: "1" or "-3" is checked, "0" or "abc" unchecked. The text is
            // cleared so only the box shows, and the format and alignment steps are skipped.
            option->checkState = FlexGrid::isTrueText(option->text) ? Qt::Checked : Qt::Unchecked;
            option->text.clear();
            return;
        }
        QString format = index.data(kFormatRole).toString();
        if (format.isEmpty() && col < m_grid->m_colFormat.size())
            format = m_grid->m_colFormat[col];
        // Only the drawn text changes; the item keeps its stored text, which textMatrix, the sums
        // and the sign rule read.
        if (!format.isEmpty())
            option->text = formatNumberText(option->text, format);
        if (!index.data(Qt::TextAlignmentRole).isValid()) {
            const int a = col < m_grid->m_colAlign.size() ? m_grid->m_colAlign[col] : 0;
            // An alignment of 0 means none set: the formatted text's own kind decides through
            // generalAlignment.
            option->displayAlignment = a ? Qt::Alignment(a) : generalAlignment(option->text);
        }
    }

    // Enter in the editor writes the edit at once (the toolkit would on the next pass of the
    // event loop, after the window had the key too), and goes no further.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *editor = qobject_cast<QWidget *>(object);
        if (editor && event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                // commitData runs setModelData, and so afterEdit, while the editor is still open;
                // closeEditor then reaches FlexGrid::closeEditor, which schedules any work waiting
                // on the typing.
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
                return true;
            }
        }
        // Every other key and event gets the toolkit's own handling, such as Tab moving on and
        // Escape reverting.
        return QStyledItemDelegate::eventFilter(object, event);
    }

    // After the model holds the new text, afterEdit is emitted with grid coordinates. m_writing
    // makes typing() false during the signal, so work a handler passes to afterTyping runs at once
    // rather than waiting for an editor that is about to close.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        QStyledItemDelegate::setModelData(editor, model, index);
        // A handler may delete the grid; the flag is then left alone.
        const QPointer<FlexGrid> grid(m_grid);
        m_grid->m_writing = true;
        // Table row 0 is grid row 1, and table column 0 is grid column m_fixedCols.
        emit m_grid->afterEdit(index.row() + 1, index.column() + m_grid->m_fixedCols);
        if (grid)
            grid->m_writing = false;
    }

private:
    FlexGrid *m_grid;
};

// The vertical header: the fixed column's texts, or the outline bar of a grid without one.
class FlexHeader : public QHeaderView {
public:
    static constexpr int kStep = 14; // one grouping's share of the bar
    // Side of the fold box in pixels; the box is centred on its row and indented by kStep for each
    // grouping outside it.
    static constexpr int kBox = 9;

    explicit FlexHeader(FlexGrid *grid) : QHeaderView(Qt::Vertical, grid), m_grid(grid) {}

protected:
    // Without the outline bar this is an ordinary header. With it, a data row's section is left
    // blank, and a totals row shows a box with a minus, or a plus when its group is folded.
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        if (!m_grid->m_outline) {
            QHeaderView::paintSection(painter, rect, logicalIndex);
            return;
        }
        const QColor back = m_grid->m_backBkg.isValid() ? m_grid->m_backBkg : palette().color(QPalette::Base);
        const QColor line = m_grid->m_fore.isValid() ? m_grid->m_fore : palette().color(QPalette::Text);
        painter->fillRect(rect, back);
        const int row = logicalIndex + 1;
        const int level = m_grid->subtotalLevel(row);
        if (level == kDataRow)
            return;
        const auto &levels = m_grid->m_outlineLevels;
        // The indent is the level's place among the sorted levels in use: with levels {-1, 2, 5},
        // a level-5 totals row has depth 2 and its box starts 3 + 28 pixels from the bar's left
        // edge.
        const int depth = int(std::find(levels.begin(), levels.end(), level) - levels.begin());
        const QRect box(rect.left() + 3 + depth * kStep, rect.center().y() - kBox / 2, kBox - 1, kBox - 1);
        painter->save();
        painter->fillRect(box, back);
        painter->setPen(line);
        painter->drawRect(box);
        const int mid = box.top() + box.height() / 2;
        painter->drawLine(box.left() + 2, mid, box.right() - 2, mid);
        if (m_grid->isCollapsed(row)) {
            const int x = box.left() + box.width() / 2;
            painter->drawLine(x, box.top() + 2, x, box.bottom() - 2);
        }
        painter->restore();
    }

    // On the bar a click folds or unfolds a group; it never selects, moves or resizes rows.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (!m_grid->m_outline) {
            QHeaderView::mousePressEvent(event);
            return;
        }
        // logicalIndexAt gives the table row, -1 below the last row; a click on a data row or
        // below the rows folds nothing but is still swallowed.
        const int logical = logicalIndexAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && logical >= 0 && m_grid->isSubtotal(logical + 1))
            m_grid->setCollapsed(logical + 1, !m_grid->isCollapsed(logical + 1));
        event->accept();
    }
    // Drags are swallowed on the bar, so they never select rows or move sections.
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (m_grid->m_outline)
            event->accept();
        else
            QHeaderView::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_grid->m_outline)
            event->accept();
        else
            QHeaderView::mouseReleaseEvent(event);
    }
    // The second press of a double click comes as this event and is swallowed, so a double click
    // folds or unfolds once, at its first press.
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        if (m_grid->m_outline)
            event->accept();
        else
            QHeaderView::mouseDoubleClickEvent(event);
    }

private:
    FlexGrid *m_grid;
};

// m_editorGone is the connection afterTyping made to the open editor's destroyed signal.
FlexGrid::~FlexGrid()
{
    // The editor, a child, goes after this part of the grid: it must not call back into it.
    disconnect(m_editorGone);
}

// The grid starts read-only (setEditable turns editing on), with one rectangle of cells selectable
// and the vertical header hidden until a fixed column or the outline bar needs it.
FlexGrid::FlexGrid(QWidget *parent) : QTableWidget(parent)
{
    setVerticalHeader(new FlexHeader(this));
    setItemDelegate(new FlexDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    // A minimum of 1 lets setRowHeight and setColWidth give small sizes without the header raising
    // them.
    verticalHeader()->setMinimumSectionSize(1);
    // A row is a line of the font plus 6 pixels until autoSizeRows sets another height.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setHighlightSections(false);
    // A click on a column caption selects nothing.
    horizontalHeader()->setSectionsClickable(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    m_popup = new QMenu(this);
    QAction *copy = m_popup->addAction(QStringLiteral("Copy"));
    copy->setObjectName(QStringLiteral("mnuCopy"));
    // Copy takes the whole grid, captions included, not only the selection: see
    // CopyFlexGridToClipboard.
    connect(copy, &QAction::triggered, this, [this] { CopyFlexGridToClipboard(*this); });

    // Both signals feed syncFromView, since the view can move the cursor without changing the
    // selection and the reverse; syncFromView itself waits until the two agree.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { syncFromView(); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { syncFromView(); });
}

// Each per-column vector is indexed by grid column, the fixed column included, so all are sized to
// cols(): new columns get no format, alignment 0, General type, no sign colours and no merging,
// and a shrink drops the settings of the columns removed. A change of m_fixedCols keeps every
// column's settings under its grid number.
void FlexGrid::resizeColumnSettings()
{
    const int n = cols();
    m_colFormat.resize(n);
    m_colAlign.resize(n);
    m_colType.resize(n, ColType::General);
    m_colSignColors.resize(n);
    m_colMerge.resize(n, false);
}

// Counts the caption row: setRows(11) leaves 10 data rows, and 0 or 1 leaves none. Rows go or come
// at the bottom, and the cursor and selection end are pulled back onto the last row left, row 0
// when none is.
void FlexGrid::setRows(int rows)
{
    rows = std::max(1, rows);
    const int before = rowCount();
    setRowCount(rows - 1);
    // A shown fixed column must not show the header's row numbers; without one the header items
    // are made when a row needs one (a totals mark), since each costs the header a new layout.
    if (m_fixedCols == 1)
        for (int r = before; r < rowCount(); ++r)
            if (!verticalHeaderItem(r))
                setVerticalHeaderItem(r, new QTableWidgetItem(QString()));
    m_row = std::min(m_row, rows - 1);
    m_rowSel = std::min(m_rowSel, rows - 1);
    applySelection();
}

// The fixed column lives in the vertical header, so the table gets cols - m_fixedCols columns; a
// count below m_fixedCols is raised to it. New columns get blank caption items so the header shows
// no column numbers, and their settings through resizeColumnSettings.
void FlexGrid::setCols(int cols)
{
    cols = std::max(m_fixedCols, cols);
    const int before = columnCount();
    setColumnCount(cols - m_fixedCols);
    for (int c = before; c < columnCount(); ++c)
        if (!horizontalHeaderItem(c))
            setHorizontalHeaderItem(c, new QTableWidgetItem(QString()));
    resizeColumnSettings();
    // With no columns at all the cursor stays at column 0.
    m_col = std::min(m_col, std::max(0, cols - 1));
    m_colSel = std::min(m_colSel, std::max(0, cols - 1));
    applySelection();
}

// Only 0 or 1 fixed column exists. Turning it on moves column 0's caption to m_corner and each
// row's column-0 text to its row header, then removes that table column; turning it off puts a
// column back in front built from those texts. Only the texts move over: whatever else the old
// column's cells held goes with them.
void FlexGrid::setFixedCols(int fixedCols)
{
    fixedCols = std::clamp(fixedCols, 0, 1);
    if (fixedCols == m_fixedCols)
        return;
    // The outline bar and the fixed column both live in the vertical header, so the bar goes
    // first, unfolding any folded group.
    if (fixedCols == 1)
        setOutlineBar(false); // the header becomes the fixed column
    if (fixedCols == 1) {
        // Column 0 becomes the fixed column down the left edge.
        if (columnCount() == 0)
            setColumnCount(1);
        m_corner = horizontalHeaderItem(0) ? horizontalHeaderItem(0)->text() : QString();
        for (int r = 0; r < rowCount(); ++r)
            rowHeaderItem(r + 1)->setText(item(r, 0) ? item(r, 0)->text() : QString());
        removeColumn(0);
        verticalHeader()->show();
    } else {
        insertColumn(0);
        setHorizontalHeaderItem(0, new QTableWidgetItem(m_corner));
        m_corner.clear();
        // Set to 0 before the loop so that setTextMatrix's column 0 addresses the new table column
        // rather than the header.
        m_fixedCols = 0;
        for (int r = 0; r < rowCount(); ++r) {
            QTableWidgetItem *h = rowHeaderItem(r + 1);
            const QString text = h->text();
            h->setText(QString());
            setTextMatrix(r + 1, 0, text);
        }
        verticalHeader()->hide();
    }
    m_fixedCols = fixedCols;
    resizeColumnSettings();
    applySelection();
}

// A body cell: neither the caption row nor the fixed column, and inside the grid.
bool FlexGrid::isCell(int row, int col) const
{
    return row >= 1 && row < rows() && col >= m_fixedCols && col < cols();
}

// Does no range check: the callers check isCell first. With create, an empty cell is made where
// the table has no item yet.
QTableWidgetItem *FlexGrid::cellItem(int row, int col, bool create)
{
    const int r = row - 1;
    const int c = col - m_fixedCols;
    QTableWidgetItem *it = item(r, c);
    if (!it && create) {
        it = new QTableWidgetItem;
        setItem(r, c, it);
    }
    return it;
}

// Null outside the body, and for a body cell the table has no item for yet.
const QTableWidgetItem *FlexGrid::cellItem(int row, int col) const
{
    return isCell(row, col) ? item(row - 1, col - m_fixedCols) : nullptr;
}

// Makes a missing header item, so a caller can always set its text.
QTableWidgetItem *FlexGrid::rowHeaderItem(int row)
{
    QTableWidgetItem *h = verticalHeaderItem(row - 1);
    if (!h) {
        h = new QTableWidgetItem(QString());
        setVerticalHeaderItem(row - 1, h);
    }
    return h;
}

// Out of range reads as empty. Row 0 gives the captions (m_corner over the fixed column), the
// fixed column gives the row headers, and any cell without an item reads as empty.
QString FlexGrid::textMatrix(int row, int col) const
{
    if (row < 0 || row >= rows() || col < 0 || col >= cols())
        return {};
    if (row == 0) {
        if (col < m_fixedCols)
            return m_corner;
        const QTableWidgetItem *h = horizontalHeaderItem(col - m_fixedCols);
        return h ? h->text() : QString();
    }
    if (col < m_fixedCols) {
        const QTableWidgetItem *v = verticalHeaderItem(row - 1);
        return v ? v->text() : QString();
    }
    const QTableWidgetItem *it = item(row - 1, col - m_fixedCols);
    return it ? it->text() : QString();
}

// Writes where textMatrix reads; outside the grid nothing is written. A missing caption or cell
// item is made with the text already in it.
void FlexGrid::setTextMatrix(int row, int col, const QString &text)
{
    if (row < 0 || row >= rows() || col < 0 || col >= cols())
        return;
    if (row == 0) {
        if (col < m_fixedCols) {
            m_corner = text;
        } else if (QTableWidgetItem *h = horizontalHeaderItem(col - m_fixedCols)) {
            h->setText(text);
        } else {
            setHorizontalHeaderItem(col - m_fixedCols, new QTableWidgetItem(text));
        }
        return;
    }
    if (col < m_fixedCols) {
        // Only the display role changes: the totals level and fold mark on the same header item
        // stay.
        setRowHeaderData(row, Qt::DisplayRole, text);
        return;
    }
    if (QTableWidgetItem *it = item(row - 1, col - m_fixedCols))
        it->setText(text);
    else
        setItem(row - 1, col - m_fixedCols, new QTableWidgetItem(text)); // one change, not two
}

// Keeps the exact number beside the cell's present text, so the text must be written first: a text
// written after it makes itemValue drop the number and read the text instead. Outside the body
// nothing is kept.
void FlexGrid::setCellValue(int row, int col, double value)
{
    if (!isCell(row, col))
        return;
    setItemValue(*cellItem(row, col, true), value);
}

// A cell with an item reads through itemValue; a caption, a row header or a cell without an item
// reads its text with numberOf.
std::optional<double> FlexGrid::cellValue(int row, int col) const
{
    if (const QTableWidgetItem *it = cellItem(row, col))
        return itemValue(*it);
    return numberOf(textMatrix(row, col));
}

void FlexGrid::setItemValue(QTableWidgetItem &item, double value)
{
    item.setData(kValueRole, QVariantList{item.text(), value});
}

// E.g. text "1.23" kept with 1.2345 reads as 1.2345; once the text is set to "2", the pair no
// longer matches and the result is numberOf("2").
std::optional<double> FlexGrid::itemValue(const QTableWidgetItem &item)
{
    const QString text = item.text();
    const QVariant kept = item.data(kValueRole);
    if (kept.isValid()) {
        const QVariantList pair = kept.toList();
        if (pair.size() == 2 && pair[0].toString() == text)
            return pair[1].toDouble();
    }
    return numberOf(text);
}

// Writes texts[0] to texts[count - 1] into grid columns 0 onwards of one row, count capped at
// cols(); the arrays must hold that many items. A brush of style NoBrush means no colour of the
// cell's own. Rows outside the body are left alone.
void FlexGrid::fillRow(int row, const QString *texts, const QBrush *fores, int count)
{
    if (row < 1 || row >= rows())
        return;
    count = std::min(count, cols());
    // A cell already there takes a copy of what a new cell would hold, its other settings gone:
    // no cell made or deleted, which is most of the cost of showing a big grid again.
    QTableWidgetItem plain, coloured;
    bool overwritten = false;
    for (int c = 0; c < count; ++c) {
        if (c < m_fixedCols) {
            setRowHeaderData(row, Qt::DisplayRole, texts[c]);
            continue;
        }
        const bool colour = fores && fores[c].style() != Qt::NoBrush;
        if (QTableWidgetItem *it = item(row - 1, c - m_fixedCols)) {
            // Two scratch cells: plain never gets a foreground, so copying it also takes away a
            // colour the cell had; coloured gets its foreground set anew before every copy. The
            // assignment replaces every role the cell held (format, colours, font, kept value)
            // with the scratch cell's.
            QTableWidgetItem &cell = colour ? coloured : plain;
            cell.setText(texts[c]);
            if (colour)
                cell.setData(Qt::ForegroundRole, fores[c]);
            *it = cell;
            overwritten = true;
            continue;
        }
        auto *it = new QTableWidgetItem(texts[c]);
        if (colour)
            it->setData(Qt::ForegroundRole, fores[c]); // before the grid holds it: no second change
        setItem(row - 1, c - m_fixedCols, it);
    }
    // Table columns 0 to count - m_fixedCols - 1: with count 5 and a fixed column, table columns 0
    // to 3. The test keeps that range from being empty.
    if (overwritten && count > m_fixedCols) // a copy tells nobody: the row's cells are told at once
        emit model()->dataChanged(model()->index(row - 1, 0), model()->index(row - 1, count - m_fixedCols - 1));
}

// Readies the grid for dataRows data rows of cols columns and returns the grid row each data row
// goes to, in order. With keepTotals, the same columns and the same number of data rows, totals
// rows stay and the data rows around them are returned: rows 1, 2, a totals row, 3 give {1, 2, 4}.
// Otherwise the totals rows go; without a fixed column the data cells stay to be written over, and
// with another column count or a fixed column every cell is cleared.
std::vector<int> FlexGrid::refillRows(int dataRows, int cols, bool keepTotals)
{
    dataRows = std::max(0, dataRows);
    std::vector<int> gridRows;
    gridRows.reserve(size_t(dataRows));
    // An open editor is closed, its text thrown away, before rows change under it.
    letEditGo();
    if (keepTotals && cols == this->cols()) {
        for (int r = 1; r < rows(); ++r)
            if (!isSubtotal(r))
                gridRows.push_back(r);
        if (int(gridRows.size()) == dataRows) {
            // Spans are cleared because the data texts they were built on are about to change.
            clearSpans();
            return gridRows;
        }
        gridRows.clear();
    }
    if (cols == this->cols() && m_fixedCols == 0) {
        // The data rows' cells are written over all the same; only the totals rows go.
        clearSubtotals();
        clearSpans();
        setRows(dataRows + 1);
    } else {
        clearCells();
        setRows(dataRows + 1);
        setCols(cols);
    }
    for (int r = 1; r <= dataRows; ++r)
        gridRows.push_back(r);
    return gridRows;
}

// Takes the list by value, as it is sorted in place.
void FlexGrid::removeDataRows(std::vector<int> gridRows)
{
    letEditGo();
    // From the bottom up, so that each number still names its row.
    std::sort(gridRows.begin(), gridRows.end(), std::greater<>());
    // Duplicates go: removing a number twice would take out the row that moved up into its place.
    // Numbers outside the body are skipped below.
    gridRows.erase(std::unique(gridRows.begin(), gridRows.end()), gridRows.end());
    for (const int r : gridRows)
        if (r >= 1 && r < rows())
            removeRow(r - 1);
    m_row = std::min(m_row, rows() - 1);
    m_rowSel = std::min(m_rowSel, rows() - 1);
    applySelection();
}

// Writes texts[c] as grid column c's caption, into m_corner for a fixed column 0; texts past the
// last column are ignored.
void FlexGrid::setHeaderTexts(const QStringList &texts)
{
    for (int c = 0; c < texts.size() && c < cols(); ++c)
        setTextMatrix(0, c, texts[c]);
}

// The text as drawn: a body cell's own format, else its column's, through formatNumberText.
// Boolean columns, captions and the fixed column give the stored text. clip copies these texts.
QString FlexGrid::displayText(int row, int col) const
{
    const QString text = textMatrix(row, col);
    if (!isCell(row, col) || m_colType.value(col) == ColType::Boolean)
        return text;
    const QTableWidgetItem *it = cellItem(row, col);
    QString format = it ? it->data(kFormatRole).toString() : QString();
    if (format.isEmpty())
        format = m_colFormat.value(col);
    return formatNumberText(text, format);
}

// Empties every cell, caption and row-header text, removes spans and totals rows, and keeps the
// data rows, the columns and the column settings.
void FlexGrid::clearCells()
{
    letEditGo();
    clearSpans();
    clearContents(); // first: the totals rows then leave without their cells being moved
    clearSubtotals();
    // No bold cell is left, so sizeCols and autoSizeRows may skip looking for one.
    m_anyBold = false;
    m_corner.clear();
    // The batch ends with the function, announcing all the header texts below as one change.
    const CellBatch batch(*this);
    for (int r = 0; r < rowCount(); ++r)
        if (QTableWidgetItem *h = verticalHeaderItem(r))
            h->setText(QString());
    for (int c = 0; c < columnCount(); ++c)
        if (QTableWidgetItem *h = horizontalHeaderItem(c))
            h->setText(QString());
}

// Off suspends painting. On again, the merged spans are rebuilt first, since setMergeCol and
// arrangeRows leave them alone while painting is off, then the grid repaints. Asking for the state
// it is already in does nothing.
void FlexGrid::setRedraw(bool on)
{
    if (on == m_redraw)
        return;
    m_redraw = on;
    if (!on) {
        setUpdatesEnabled(false);
        return;
    }
    if (std::find(m_colMerge.begin(), m_colMerge.end(), true) != m_colMerge.end())
        updateMerges();
    setUpdatesEnabled(true);
    viewport()->update();
}

// Hidden columns read as 0. The fixed column's width is the header's, 0 while the header is
// hidden.
int FlexGrid::colWidth(int col) const
{
    if (col < 0 || col >= cols())
        return 0;
    if (col < m_fixedCols)
        return verticalHeader()->isVisible() ? verticalHeader()->width() : 0;
    return isColumnHidden(col - m_fixedCols) ? 0 : columnWidth(col - m_fixedCols);
}

// A width of 0 or less hides the column and a positive one shows it again, so 0 is how a column is
// hidden. For the fixed column the header width is set instead.
void FlexGrid::setColWidth(int col, int pixels)
{
    if (col < 0 || col >= cols())
        return;
    if (col < m_fixedCols) {
        verticalHeader()->setFixedWidth(std::max(0, pixels));
        return;
    }
    const int c = col - m_fixedCols;
    if (pixels <= 0) {
        setColumnHidden(c, true);
        return;
    }
    setColumnHidden(c, false);
    setColumnWidth(c, pixels);
}

// Row 0 is the caption row; a hidden row or one outside the grid reads as 0.
int FlexGrid::rowHeight(int row) const
{
    if (row == 0)
        return horizontalHeader()->height();
    if (row < 0 || row >= rows() || isRowHidden(row - 1))
        return 0;
    return QTableWidget::rowHeight(row - 1);
}

// The same rule as setColWidth: 0 or less hides the row. The caption row cannot be set.
void FlexGrid::setRowHeight(int row, int pixels)
{
    if (row < 1 || row >= rows())
        return;
    if (pixels <= 0) {
        setRowHidden(row - 1, true);
        return;
    }
    setRowHidden(row - 1, false);
    QTableWidget::setRowHeight(row - 1, pixels);
}

// Formats are applied when drawing, so a repaint is all the change needs.
void FlexGrid::setColFormat(int col, const QString &format)
{
    if (col < 0 || col >= cols())
        return;
    m_colFormat[col] = format;
    viewport()->update();
}

QString FlexGrid::colFormat(int col) const { return m_colFormat.value(col); }

void FlexGrid::setColAlignment(int col, Qt::Alignment alignment)
{
    if (col < 0 || col >= cols())
        return;
    m_colAlign[col] = int(alignment);
    viewport()->update();
}

Qt::Alignment FlexGrid::colAlignment(int col) const { return Qt::Alignment(m_colAlign.value(col)); }

void FlexGrid::setColDataType(int col, ColType type)
{
    if (col < 0 || col >= cols())
        return;
    m_colType[col] = type;
    viewport()->update();
}

FlexGrid::ColType FlexGrid::colDataType(int col) const { return m_colType.value(col, ColType::General); }

void FlexGrid::setColSignColors(int col, const QColor &negative, const QColor &other)
{
    if (col < 0 || col >= cols())
        return;
    m_colSignColors[col] = {negative, other};
    viewport()->update();
}

// Without sign colours for the column (an invalid second colour) the grid's m_fore applies, which
// may itself be invalid. With them, a text reading as a negative number takes the first colour and
// any other text the second: "-0.5" the first, "12" or "abc" the second.
QColor FlexGrid::ruleColor(int col, const QString &text) const
{
    const QPair<QColor, QColor> rule = m_colSignColors.value(col);
    if (!rule.second.isValid())
        return m_fore;
    return numberOf(text).value_or(0) < 0 ? rule.first : rule.second;
}

// An empty format removes the cell's own, so its column's format applies again.
void FlexGrid::setCellFormat(int row, int col, const QString &format)
{
    if (!isCell(row, col))
        return;
    cellItem(row, col, true)->setData(kFormatRole, format.isEmpty() ? QVariant() : QVariant(format));
}

// An invalid colour removes the cell's own background so the grid's shows; no item is made just to
// clear, and an item without one is not touched, sparing a change signal.
void FlexGrid::setCellBackColor(int row, int col, const QColor &color)
{
    if (!isCell(row, col))
        return;
    QTableWidgetItem *it = cellItem(row, col, color.isValid());
    if (it && (color.isValid() || it->data(Qt::BackgroundRole).isValid()))
        it->setData(Qt::BackgroundRole, color.isValid() ? QVariant(QBrush(color)) : QVariant());
}

void FlexGrid::setCellForeColor(int row, int col, const QColor &color)
{
    if (!isCell(row, col))
        return;
    QTableWidgetItem *it = cellItem(row, col, color.isValid());
    if (it && (color.isValid() || it->data(Qt::ForegroundRole).isValid()))
        it->setData(Qt::ForegroundRole, color.isValid() ? QVariant(QBrush(color)) : QVariant());
}

// The cell's own colour, else the grid's background, which is invalid when none was set.
QColor FlexGrid::cellBackColor(int row, int col) const
{
    const QTableWidgetItem *it = cellItem(row, col);
    const QVariant v = it ? it->data(Qt::BackgroundRole) : QVariant();
    return v.isValid() ? v.value<QBrush>().color() : m_back;
}

// The cell's own colour, else the colour the sign rule draws it in; outside the body the grid's
// m_fore.
QColor FlexGrid::cellForeColor(int row, int col) const
{
    const QTableWidgetItem *it = cellItem(row, col);
    const QVariant v = it ? it->data(Qt::ForegroundRole) : QVariant();
    if (v.isValid())
        return v.value<QBrush>().color();
    return isCell(row, col) ? ruleColor(col, textMatrix(row, col)) : m_fore;
}

// Bold sets a whole font, the grid's font made bold, so a later setGridFont leaves that cell's
// font as it was. Unbolding removes the cell's font; m_anyBold stays set, as only clearCells
// resets it.
void FlexGrid::setCellFontBold(int row, int col, bool bold)
{
    if (!isCell(row, col))
        return;
    QTableWidgetItem *it = cellItem(row, col, bold);
    if (!it)
        return;
    if (bold) {
        QFont f = font();
        f.setBold(true);
        it->setFont(f);
        m_anyBold = true;
    } else {
        it->setData(Qt::FontRole, QVariant());
    }
}

// Only a font set on the cell counts; a grid font that is itself bold does not.
bool FlexGrid::cellFontBold(int row, int col) const
{
    const QTableWidgetItem *it = cellItem(row, col);
    return it && it->data(Qt::FontRole).isValid() && it->font().bold();
}

// The corners may come in either order; cells outside the body are skipped one by one.
void FlexGrid::setRangeBackColor(int row1, int col1, int row2, int col2, const QColor &color)
{
    for (int r = std::min(row1, row2); r <= std::max(row1, row2); ++r)
        for (int c = std::min(col1, col2); c <= std::max(col1, col2); ++c)
            setCellBackColor(r, c, color);
}

void FlexGrid::setRangeForeColor(int row1, int col1, int row2, int col2, const QColor &color)
{
    for (int r = std::min(row1, row2); r <= std::max(row1, row2); ++r)
        for (int c = std::min(col1, col2); c <= std::max(col1, col2); ++c)
            setCellForeColor(r, c, color);
}

// A text reading as a number is true when non-zero; any other is true only for "True" in any case
// with blanks around it. Empty is false.
bool FlexGrid::isTrueText(const QString &text)
{
    if (const auto v = numberOf(text))
        return *v != 0;
    return text.trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

bool FlexGrid::cellChecked(int row, int col) const { return isTrueText(textMatrix(row, col)); }

// Both headers take the font too. Bold fonts already set on cells keep the old family and size.
void FlexGrid::setGridFont(const QFont &font)
{
    setFont(font);
    horizontalHeader()->setFont(font);
    verticalHeader()->setFont(font);
}

// m_back fills cells without their own background, and an invalid colour leaves the style's own. A
// valid fore also becomes the palette's text colour.
void FlexGrid::setGridColors(const QColor &back, const QColor &fore)
{
    m_back = back;
    m_fore = fore;
    QPalette pal = palette();
    if (fore.isValid())
        pal.setColor(QPalette::Text, fore);
    setPalette(pal);
    viewport()->update();
}

// The palette's Base colour fills the area past the last row and column, and the outline bar uses
// m_backBkg for its background.
void FlexGrid::setBackColorBkg(const QColor &color)
{
    m_backBkg = color;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, color);
    setPalette(pal);
    viewport()->update();
}

void FlexGrid::setGridLines(bool on) { setShowGrid(on); }

// True when every digit 1 to 9 is as wide as 0 in the grid font; then texts that differ only in
// their non-zero digits have one width.
bool FlexGrid::digitsEven() const
{
    const QFontMetrics fm(font());
    for (char16_t d = u'1'; d <= u'9'; ++d)
        if (fm.horizontalAdvance(QChar(d)) != fm.horizontalAdvance(QChar(u'0')))
            return false;
    return true;
}

// Maps each digit 1 to 9 to 0 when evenDigits holds: "1234.56" and "9876.54" both give "0000.00";
// other characters, and 0, stay.
QString FlexGrid::textShape(const QString &text, bool evenDigits)
{
    QString shape = text;
    if (!evenDigits)
        return shape;
    QChar *k = nullptr;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text[i].unicode();
        if (ch >= u'1' && ch <= u'9') {
            // Until a digit changes, shape shares text's buffer; data() makes its own copy only
            // then.
            if (!k)
                k = shape.data(); // copied only when a digit changes
            k[i] = QChar(u'0');
        }
    }
    return shape;
}

// Sizes columns col1 to col2 from the cells of the rows rowsMeasured picks.
void FlexGrid::autoSizeCols(int col1, int col2, int extraPx, Rows rowsMeasured)
{
    sizeCols(col1, col2, extraPx, rowsMeasured, nullptr);
}

// Sizes from given texts instead of the cells: texts[i] belongs to column col1 + i, and totals
// rows count for nothing.
void FlexGrid::autoSizeColsTo(int col1, int col2, const std::vector<QSet<QString>> &texts, int extraPx)
{
    sizeCols(col1, col2, extraPx, Rows::Data, &texts);
}

// A column's width is the widest of its caption plus headerPad, the check box for a Boolean column
// with some row measured, and each measured text as shown plus pad; extraPx is then added. Hidden
// columns stay hidden. The fixed column instead sets the header's width from m_corner and every
// row header text.
void FlexGrid::sizeCols(int col1, int col2, int extraPx, Rows rowsMeasured, const std::vector<QSet<QString>> *given)
{
    const QFontMetrics fm(font());
    QFont boldFont = font();
    boldFont.setBold(true);
    const QFontMetrics bfm(boldFont);
    const QFontMetrics hfm(horizontalHeader()->font());
    const int pad = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 2;
    const int headerPad = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this) + 4;
    const int checkWidth = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) + pad;
    // Many cells repeat a text ("0", "CE"): measure each text once. Where the font's digits all
    // have one width, figures of one shape ("1234.56", "9876.54") are measured once too.
    const bool evenDigits = digitsEven();
    QHash<QString, int> measured;
    QString key;
    // Bold texts are measured with the bold metrics every time; the cache holds plain widths only,
    // under the text's shape: with even digits "1234.56" and "9876.54" share one key and one
    // measurement.
    auto width = [&](const QString &text, bool bold) {
        if (bold)
            return bfm.horizontalAdvance(text);
        // Written into the key's own buffer: no new string for every cell.
        key.resize(text.size());
        QChar *k = key.data();
        const QChar *data = text.constData();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t ch = data[i].unicode();
            k[i] = evenDigits && ch >= u'1' && ch <= u'9' ? QChar(u'0') : data[i];
        }
        auto it = measured.constFind(key);
        // A new shape is measured on the real text; with even digits any other text of that shape
        // has the same width.
        if (it == measured.constEnd())
            it = measured.insert(key, fm.horizontalAdvance(text));
        return *it;
    };
    // Per table row: hidden rows, and totals rows when only data rows count, are not measured.
    // anyShown tells whether any row shows a check box at all.
    std::vector<char> skipped(size_t(rowCount()), 0);
    bool anyShown = false;
    for (int r = 0; r < rowCount(); ++r) {
        skipped[size_t(r)] = isRowHidden(r) || (rowsMeasured == Rows::Data && isSubtotal(r + 1));
        anyShown = anyShown || !skipped[size_t(r)];
    }
    const int last = std::min(col2, cols() - 1);
    for (int c = std::max(0, col1); c <= last; ++c) {
        // A hidden column keeps its width of 0.
        if (colWidth(c) == 0)
            continue;
        if (c < m_fixedCols) {
            int w = fm.horizontalAdvance(m_corner);
            // The fixed column is measured over every row, hidden and totals rows included, with
            // the cell font.
            for (int r = 1; r < rows(); ++r)
                w = std::max(w, fm.horizontalAdvance(textMatrix(r, c)));
            verticalHeader()->setFixedWidth(w + headerPad + extraPx);
            continue;
        }
        int w = hfm.horizontalAdvance(textMatrix(0, c)) + headerPad;
        const bool boolean = m_colType.value(c) == ColType::Boolean;
        const QString &colFormat = m_colFormat[c];
        if (boolean && anyShown)
            w = std::max(w, checkWidth);
        if (given) {
            // given is indexed from col1: column col1 + i reads given[i], and a column past the
            // list's end gets only its caption width.
            const size_t i = size_t(c - col1);
            if (!boolean && i < given->size())
                for (const QString &text : (*given)[i])
                    if (!text.isEmpty())
                        w = std::max(w, width(colFormat.isEmpty() ? text : formatNumberText(text, colFormat), false) + pad);
            setColumnWidth(c - m_fixedCols, w + extraPx);
            continue;
        }
        // Boolean columns skip the loop: their cells show only a check box.
        for (int r = 0; r < rowCount() && !boolean; ++r) {
            if (skipped[size_t(r)])
                continue;
            const QTableWidgetItem *it = item(r, c - m_fixedCols);
            if (!it)
                continue;
            QString text = it->text();
            if (text.isEmpty())
                continue;
            const QVariant cellFormat = it->data(kFormatRole);
            // A cell's own format wins over the column's; setCellFormat leaves the role unset for
            // an empty format.
            const QString format = cellFormat.isValid() ? cellFormat.toString() : colFormat;
            if (!format.isEmpty())
                text = formatNumberText(text, format);
            // m_anyBold spares the font lookup on every cell of a grid with no bold cell.
            const bool bold = m_anyBold && it->data(Qt::FontRole).isValid() && it->font().bold();
            w = std::max(w, width(text, bold) + pad);
        }
        setColumnWidth(c - m_fixedCols, w + extraPx);
    }
}

// Gives every shown row one height: the taller of a plain and, when some cell is bold, a bold
// line, plus 4 and extraPx. The default section size takes it too, so rows added later match. The
// caption row gets a line plus 6 and extraPx.
void FlexGrid::autoSizeRows(int extraPx)
{
    QFont boldFont = font();
    boldFont.setBold(true);
    const int h = std::max(QFontMetrics(font()).height(), m_anyBold ? QFontMetrics(boldFont).height() : 0) + 4 + extraPx;
    verticalHeader()->setDefaultSectionSize(h);
    for (int r = 0; r < rowCount(); ++r)
        if (!isRowHidden(r))
            QTableWidget::setRowHeight(r, h);
    horizontalHeader()->setFixedHeight(QFontMetrics(horizontalHeader()->font()).height() + 6 + extraPx);
}

// On, an edit opens by double click, the edit key or any typed key; off, nothing opens and
// toggleBoolean refuses too.
void FlexGrid::setEditable(bool on)
{
    m_editable = on;
    setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                             | QAbstractItemView::AnyKeyPressed
                       : QAbstractItemView::NoEditTriggers);
}

// Every way the view opens an editor comes here. Not editable, a trigger not switched on, or an
// edit already open: the toolkit decides as usual. Otherwise a Boolean column opens no editor,
// beforeEdit may cancel with grid coordinates, and the opened index is kept for openEditor.
bool FlexGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // AllEditTriggers is what QAbstractItemView::edit(index) passes, so an edit opened from code
    // counts as wanted.
    const bool wanted = trigger == AllEditTriggers || (editTriggers() & trigger);
    if (!index.isValid() || !m_editable || !wanted || state() == EditingState)
        return QTableWidget::edit(index, trigger, event);
    const int row = index.row() + 1;
    const int col = index.column() + m_fixedCols;
    if (m_colType.value(col) == ColType::Boolean)
        return false; // toggled by click or Space instead
    bool cancel = false;
    emit beforeEdit(row, col, &cancel);
    if (cancel)
        return false;
    const bool opened = QTableWidget::edit(index, trigger, event);
    if (opened)
        m_editIndex = index;
    return opened;
}

// Writes the open editor's text, which emits afterEdit through setModelData, then closes it.
void FlexGrid::commitEdit()
{
    if (state() != EditingState)
        return;
    // afterEdit may delete the editor; the QPointer then reads as null.
    const QPointer<QWidget> editor = openEditor();
    if (!editor)
        return;
    commitData(editor);
    // What afterEdit ran may have closed it already.
    if (editor && state() == EditingState)
        closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// True while an editor is open and its text is not being written; inside afterEdit it is false.
bool FlexGrid::typing() const
{
    return state() == EditingState && !m_writing && openEditor();
}

// Runs work at once when the grid is not typing; otherwise keeps it until the edit ends, by the
// editor closing or being destroyed. A later work under the same key replaces the earlier one in
// its place: afterTyping("t", a) then afterTyping("t", b) while typing runs only b, once.
void FlexGrid::afterTyping(const QString &key, std::function<void()> work)
{
    if (!typing()) {
        work();
        return;
    }
    // An editor that goes without being closed (its row removed) ends the typing too.
    if (QWidget *editor = openEditor(); editor != m_editorGoneOf) {
        // One connection per editor: a new editor's replaces the old one's.
        disconnect(m_editorGone);
        m_editorGone = connect(editor, &QObject::destroyed, this, &FlexGrid::scheduleAfterTyping);
        m_editorGoneOf = editor;
    }
    for (auto &[k, w] : m_afterTyping) {
        if (k == key) {
            w = std::move(work);
            return;
        }
    }
    m_afterTyping.emplace_back(key, std::move(work));
}

// Walks up from the focused widget to the first FlexGrid, which is found from inside its editor
// too; that grid is returned only while it is typing, and no grid further up is tried.
FlexGrid *FlexGrid::typingGrid()
{
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (auto *grid = qobject_cast<FlexGrid *>(w))
            return grid->typing() ? grid : nullptr;
    return nullptr;
}

void FlexGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTableWidget::closeEditor(editor, hint);
    // Every close through the view or this grid passes here, so work waiting on the typing is
    // queued.
    scheduleAfterTyping();
}

// Queues one run however many ends arrive: a close and the editor's destruction both call here,
// and m_afterTypingQueued lets only the first set the timer. The timer is tied to the grid, so it
// does not fire after the grid is gone.
void FlexGrid::scheduleAfterTyping()
{
    if (m_afterTyping.empty() || m_afterTypingQueued)
        return;
    m_afterTypingQueued = true;
    // After whatever ended the edit has run: its afterEdit, the key's own handling.
    QTimer::singleShot(0, this, [this] {
        m_afterTypingQueued = false;
        runAfterTyping();
    });
}

void FlexGrid::runAfterTyping()
{
    if (typing())
        return; // another edit opened meanwhile: its end runs them
    // The list is taken out first, so work that calls afterTyping adds to a fresh list instead of
    // the one being walked.
    const auto work = std::exchange(m_afterTyping, {});
    // A work may delete the grid; the rest of the list is then dropped.
    const QPointer<FlexGrid> alive(this);
    for (const auto &[key, w] : work) {
        if (!alive)
            return;
        w();
    }
}

// Ends an open edit without writing it (RevertModelCache), so no afterEdit; closing through
// closeEditor still runs the waiting work.
void FlexGrid::letEditGo()
{
    if (state() != EditingState)
        return;
    if (QWidget *editor = openEditor())
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

// The editor at the index edit() opened, else the one at the current index, for an edit opened
// some other way.
QWidget *FlexGrid::openEditor() const
{
    QWidget *editor = indexWidget(m_editIndex);
    return editor ? editor : indexWidget(currentIndex());
}

// The Boolean counterpart of typing an edit: only in an editable grid and a Boolean column;
// beforeEdit may cancel, then the cell becomes "0" if checked or "1" if not ("True" becomes "0"),
// and afterEdit follows.
bool FlexGrid::toggleBoolean(int row, int col)
{
    if (!m_editable || !isCell(row, col) || m_colType.value(col) != ColType::Boolean)
        return false;
    bool cancel = false;
    emit beforeEdit(row, col, &cancel);
    if (cancel)
        return false;
    setTextMatrix(row, col, cellChecked(row, col) ? QStringLiteral("0") : QStringLiteral("1"));
    emit afterEdit(row, col);
    return true;
}

namespace {

// Enter, keypad Enter or Escape with no modifier but the keypad's.
bool endsAnEdit(const QKeyEvent *key)
{
    const int k = key->key();
    return (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape)
        && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

bool FlexGrid::event(QEvent *event)
{
    // The window's Enter (its OK) and Escape (its Exit) would act with the edit still open.
    if (event->type() == QEvent::ShortcutOverride && state() == EditingState
        && endsAnEdit(static_cast<QKeyEvent *>(event))) {
        // An accepted ShortcutOverride makes the key come to the grid as a key press rather than
        // trigger the window's shortcut.
        event->accept();
        return true;
    }
    return QTableWidget::event(event);
}

void FlexGrid::keyPressEvent(QKeyEvent *event)
{
    // Every key is reported first, even one handled below.
    emit keyDown(event->key(), event->modifiers());
    if (state() == EditingState && endsAnEdit(event)) {
        // A key sent to the grid itself while its editor is open (the editor's own end the edit
        // there) ends the edit too, and goes no further to the window.
        if (event->key() == Qt::Key_Escape)
            letEditGo();
        else
            commitEdit();
        event->accept();
        return;
    }
    const bool foldKey = event->key() == Qt::Key_Minus || event->key() == Qt::Key_Plus;
    // Minus folds and plus unfolds the totals row holding the cursor, only on an outline grid and
    // with no edit open.
    if (foldKey && m_outline && state() != EditingState && isSubtotal(m_row)) {
        setCollapsed(m_row, event->key() == Qt::Key_Minus);
        event->accept();
        return;
    }
    // Space is taken only when it toggled a check box; otherwise it goes on and may open an edit.
    if (event->key() == Qt::Key_Space && state() != EditingState && toggleBoolean(m_row, m_col)) {
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void FlexGrid::keyReleaseEvent(QKeyEvent *event)
{
    QTableWidget::keyReleaseEvent(event);
    emit keyUp(event->key(), event->modifiers());
}

// The view handles the press first, so the cursor has moved to the clicked cell; a left click on a
// Boolean cell then toggles it.
void FlexGrid::mousePressEvent(QMouseEvent *event)
{
    QTableWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        const int r = mouseRow(event->position().toPoint());
        const int c = mouseCol(event->position().toPoint());
        if (r >= 1 && c >= 0)
            toggleBoolean(r, c);
    }
}

// The position is in viewport coordinates, as mouseRow and mouseCol take it.
void FlexGrid::mouseReleaseEvent(QMouseEvent *event)
{
    QTableWidget::mouseReleaseEvent(event);
    emit mouseUp(event->button(), event->modifiers(), event->position().toPoint());
}

// Grid row under a viewport y, -1 below the last row: a y in the first table row gives 1.
int FlexGrid::mouseRow(const QPoint &viewportPos) const
{
    const int r = rowAt(viewportPos.y());
    return r < 0 ? -1 : r + 1;
}

// The fixed column lies in the header, outside the viewport, so it is never returned.
int FlexGrid::mouseCol(const QPoint &viewportPos) const
{
    const int c = columnAt(viewportPos.x());
    return c < 0 ? -1 : c + m_fixedCols;
}

// Row 0, a row without a header item and one without a level are all data rows.
int FlexGrid::subtotalLevel(int row) const
{
    const QTableWidgetItem *h = row >= 1 ? verticalHeaderItem(row - 1) : nullptr;
    const QVariant v = h ? h->data(kLevelRole) : QVariant();
    return v.isValid() ? v.toInt() : kDataRow;
}

// kDataRow removes the mark rather than storing it.
void FlexGrid::setSubtotalLevel(int row, int level)
{
    setRowHeaderData(row, kLevelRole, level == kDataRow ? QVariant() : QVariant(level));
}

// A change to a header item in the table makes the table look the item up among all rows' headers;
// the item is changed out of it instead.
void FlexGrid::setRowHeaderData(int row, int role, const QVariant &value)
{
    // A row without a header item gets a blank one; only the given role changes, and the text and
    // other marks stay.
    QTableWidgetItem *h = takeVerticalHeaderItem(row - 1);
    if (!h)
        h = new QTableWidgetItem(QString());
    h->setData(role, value);
    setVerticalHeaderItem(row - 1, h);
}

bool FlexGrid::isSubtotal(int row) const { return subtotalLevel(row) != kDataRow; }

// Inserts before grid row beforeRow; beforeRow equal to rows() appends. The new row gets a blank
// header item so it shows no number and can carry a level.
void FlexGrid::insertGridRow(int beforeRow)
{
    insertRow(beforeRow - 1);
    setVerticalHeaderItem(beforeRow - 1, new QTableWidgetItem(QString()));
}

// Adds the totals of one grouping: groupOn below 0 means a grand total. The first call for a level
// inserts its totals rows; a later call with the same level finds them and writes only the totalOn
// column, so several columns are totalled by one call each. Non-numeric cells add 0.
void FlexGrid::subtotal(int groupOn, int totalOn, const QString &format, const QColor &back, const QColor &fore,
                        bool bold, const QString &caption)
{
    // totalOn must be a body column; groupOn may be any column, the fixed one too, or negative.
    if (totalOn < m_fixedCols || totalOn >= cols() || groupOn >= cols())
        return;
    const int level = groupOn < 0 ? kGrandTotal : groupOn;
    auto totalsRows = [&] {
        QList<int> out;
        for (int r = 1; r < rows(); ++r)
            if (subtotalLevel(r) == level)
                out << r;
        return out;
    };
    // Cells are made complete before the table holds them: one change each instead of one per
    // property, which counts when every row of a big grid gets a totals row.
    QFont boldFont = font();
    boldFont.setBold(true);
    const QVariant backBrush = back.isValid() ? QVariant(QBrush(back)) : QVariant();
    const QVariant foreBrush = fore.isValid() ? QVariant(QBrush(fore)) : QVariant();
    // Applies the row look (back, fore, bold) to a scratch cell that is then cloned.
    auto totalsCell = [&](QTableWidgetItem *it) {
        if (backBrush.isValid())
            it->setData(Qt::BackgroundRole, backBrush);
        if (foreBrush.isValid())
            it->setData(Qt::ForegroundRole, foreBrush);
        if (bold) {
            it->setFont(boldFont);
            m_anyBold = true;
        }
        return it;
    };
    // A new totals row: its cells are empty, but for the caption; each a copy of one made once.
    QTableWidgetItem emptyCell;
    totalsCell(&emptyCell);
    // Marks the row with the level, writes the caption into the fixed column when that is the
    // grouping column, and fills each body cell with a copy of the empty look, the caption in
    // captionCol.
    auto styleRow = [&](int r, int captionCol, const QString &text) {
        setSubtotalLevel(r, level);
        if (captionCol >= 0 && captionCol < m_fixedCols)
            setTextMatrix(r, captionCol, text);
        for (int c = m_fixedCols; c < cols(); ++c) {
            QTableWidgetItem *it = emptyCell.clone();
            if (c == captionCol)
                it->setText(text);
            setItem(r - 1, c - m_fixedCols, it);
        }
    };
    QList<int> totals = totalsRows();
    if (totals.isEmpty()) {
        if (level == kGrandTotal) {
            // The grand total is appended below everything, its caption in the first body column,
            // none when there is no body column.
            insertGridRow(rows());
            const CellBatch batch(*this);
            styleRow(rows() - 1, m_fixedCols < cols() ? m_fixedCols : -1,
                     caption.isEmpty() ? QStringLiteral("Grand Total") : caption);
        } else {
            // A new row after the last data row of each run of equal texts, with the run's text:
            // all rows laid out at once, since one insert at a time moves the whole grid each time.
            // A group lies inside the groups of the columns totalled before it: a run also ends
            // where one of theirs does.
            std::vector<int> dataRows;
            QStringList values;
            std::vector<char> outerEnd; // an outer group's totals row follows the data row
            for (int r = 1; r < rows(); ++r) {
                if (isSubtotal(r)) {
                    // A totals row of a lower level belongs to an outer grouping and ends the run
                    // of the data row before it. With outer texts A, A, B over inner texts x, x,
                    // x, the inner run ends after the second row, not only after the third.
                    if (subtotalLevel(r) < level && !outerEnd.empty())
                        outerEnd.back() = 1;
                    continue;
                }
                dataRows.push_back(r);
                values << textMatrix(r, groupOn);
                outerEnd.push_back(0);
            }
            // from lists the new layout by old grid row, 0 for a new row; added keeps each new
            // row's place in it (from 1) and its run's text.
            std::vector<int> from;
            from.reserve(size_t(rowCount()) + dataRows.size());
            QList<QPair<int, QString>> added; // new grid row, its run's text
            size_t k = 0;
            for (int r = 1; r < rows(); ++r) {
                from.push_back(r);
                if (k < dataRows.size() && dataRows[k] == r) {
                    const bool runEnds = k + 1 == dataRows.size() || outerEnd[k]
                        || values[qsizetype(k + 1)] != values[qsizetype(k)];
                    if (runEnds) {
                        from.push_back(0);
                        // from's size after the push is the new row's 1-based place, which is its
                        // grid row in the new layout.
                        added.append({int(from.size()), values[qsizetype(k)]});
                    }
                    ++k;
                }
            }
            if (!added.isEmpty()) {
                // A few new rows go in one by one (from the bottom, so that the rows above keep
                // their places); many at once, since each insert moves every row below it.
                if (added.size() <= kFewInserts) {
                    // Inserting from the bottom, the i new rows above are not there yet, so the
                    // table row is the final place less 1 less i: new rows at places 3 and 6 go in
                    // at table rows 4, then 2.
                    for (qsizetype i = added.size() - 1; i >= 0; --i)
                        insertRow(added[i].first - 1 - int(i));
                } else {
                    // arrangeRows puts every row in its new place at once.
                    arrangeRows(from);
                }
                // The new rows are styled within one batch: one change announced.
                const CellBatch batch(*this);
                for (const auto &[r, text] : std::as_const(added))
                    styleRow(r, groupOn, caption.isEmpty() ? text : caption);
            }
        }
        // Read again, now that the new totals rows are there.
        totals = totalsRows();
        updateOutlineBar();
        applyOutline();
    }
    const CellBatch batch(*this);
    QTableWidgetItem formattedCell;
    totalsCell(&formattedCell);
    if (!format.isEmpty())
        formattedCell.setData(kFormatRole, format);
    for (const int t : totals) {
        double sum = 0;
        auto add = [&](int r) {
            if (!isSubtotal(r))
                sum += cellValue(r, totalOn).value_or(0);
        };
        if (level == kGrandTotal) {
            for (int r = 1; r < rows(); ++r)
                add(r);
        } else {
            // A group's rows run from outlineGroupStart to just above its totals row; inner totals
            // rows between are skipped by add.
            for (int r = outlineGroupStart(t); r < t; ++r)
                add(r);
        }
        // Each totals cell of the column is replaced by a fresh clone, so anything set on it
        // before goes.
        QTableWidgetItem *it = formattedCell.clone();
        it->setText(numberText(sum));
        setItem(t - 1, totalOn - m_fixedCols, it);
    }
}

// Lays out every grouping at once, outermost first in groups, and sums the totalOn columns for
// each. Groupings outside the grid and totalled columns outside the body are dropped. With no
// grouping left or no data row, the totals rows are only removed.
void FlexGrid::subtotals(const QList<TotalsGroup> &groups, const QList<int> &totalOn, const QString &format)
{
    QList<TotalsGroup> used;
    for (const TotalsGroup &grp : groups)
        if (grp.groupOn >= 0 && grp.groupOn < cols())
            used << grp;
    QList<int> summed;
    for (int c : totalOn)
        if (c >= m_fixedCols && c < cols())
            summed << c;
    // The data rows, in order; totals rows already there are passed over.
    std::vector<int> data;
    data.reserve(size_t(rowCount()));
    for (int r = 1; r < rows(); ++r)
        if (!isSubtotal(r))
            data.push_back(r);
    const int dataRows = int(data.size());
    if (used.isEmpty() || dataRows < 1) {
        clearSubtotals();
        return;
    }
    const int levels = int(used.size());
    const int sums = int(summed.size());

    // One pass down the rows: a group ends where its text changes or an outer group ends; its
    // totals rows follow its last row, the innermost first. `from` is the new layout: each data
    // row by its place among the data rows (from 1), 0 for a totals row.
    struct NewRow {
        // The grouping's place in used, not its column.
        int level;
        QString caption;
        std::vector<double> sums;
    };
    std::vector<int> from;
    from.reserve(size_t(dataRows) * 2);
    std::vector<NewRow> added; // in the order of their rows
    // One running sum per grouping and totalled column: each data row's value adds to every
    // grouping's sums, and a grouping's sums go to its totals row and restart at 0 when it ends.
    std::vector<std::vector<double>> running(size_t(levels), std::vector<double>(size_t(sums), 0.0));
    QStringList texts(levels), nextTexts(levels);
    for (int l = 0; l < levels; ++l)
        texts[l] = textMatrix(data[0], used[l].groupOn);
    for (int i = 1; i <= dataRows; ++i) {
        const int r = data[size_t(i - 1)];
        from.push_back(i);
        for (int k = 0; k < sums; ++k) {
            const double v = cellValue(r, summed[k]).value_or(0);
            for (auto &level : running)
                level[size_t(k)] += v;
        }
        // levels means no group ends here. With groupings on columns 1 and 2 (l 0 and 1), a next
        // row that changes only column 2 gives 1, one totals row; one that changes column 1 gives
        // 0, totals rows for l 1 then l 0. The last data row ends every group.
        int outermostEnd = levels; // the outermost group ending at this row
        if (i == dataRows) {
            outermostEnd = 0;
        } else {
            for (int l = 0; l < levels; ++l) {
                nextTexts[l] = textMatrix(data[size_t(i)], used[l].groupOn);
                if (outermostEnd == levels && nextTexts[l] != texts[l])
                    outermostEnd = l;
            }
        }
        for (int l = levels - 1; l >= outermostEnd; --l) {
            from.push_back(0);
            // The sums move to the new row and the running vector is refilled with zeros.
            added.push_back({l, texts[l], std::move(running[size_t(l)])});
            running[size_t(l)].assign(size_t(sums), 0.0);
        }
        // The next row's texts become the current ones for the next pass.
        if (i < dataRows)
            std::swap(texts, nextTexts);
    }

    // Totals rows already where the new ones go, of the same groupings and none folded, are
    // written over; any other layout is made anew.
    const bool inPlace = [&] {
        // No totals row now (every row a data row), or a different row count, means a new layout.
        if (dataRows == rows() - 1 || int(from.size()) != rows() - 1)
            return false;
        size_t next = 0;
        for (int r = 1; r < rows(); ++r) {
            const bool totals = from[size_t(r - 1)] == 0;
            if (totals != isSubtotal(r))
                return false;
            // next walks added in row order, matching each totals row in turn.
            if (totals && (subtotalLevel(r) != used[added[next++].level].groupOn || isCollapsed(r)))
                return false;
        }
        return true;
    }();
    // clearSubtotals leaves only the data rows, in order, so a data row's place among them is its
    // grid row, which is what from holds.
    if (!inPlace) {
        clearSubtotals();
        arrangeRows(from);
    }

    QFont boldFont = font();
    boldFont.setBold(true);
    // Each grouping's look of a totals cell, plain and with the figures' format: made once.
    std::vector<QTableWidgetItem> plainLook(static_cast<size_t>(levels)), figureLook(static_cast<size_t>(levels));
    for (int l = 0; l < levels; ++l) {
        const TotalsGroup &grp = used[l];
        QTableWidgetItem &cell = plainLook[size_t(l)];
        if (grp.back.isValid())
            cell.setData(Qt::BackgroundRole, QBrush(grp.back));
        if (grp.fore.isValid())
            cell.setData(Qt::ForegroundRole, QBrush(grp.fore));
        if (grp.bold) {
            cell.setFont(boldFont);
            m_anyBold = true;
        }
        figureLook[size_t(l)] = cell;
        if (!format.isEmpty())
            figureLook[size_t(l)].setData(kFormatRole, format);
    }
    {
        const CellBatch batch(*this);
        QTableWidgetItem written; // what an existing cell takes a copy of
        size_t next = 0;
        for (int r = 1; r < rows() && next < added.size(); ++r) {
            if (from[size_t(r - 1)] != 0)
                continue;
            const NewRow &n = added[next++];
            const TotalsGroup &grp = used[n.level];
            // In place, the level marks are already right.
            if (!inPlace)
                setSubtotalLevel(r, grp.groupOn);
            const QTableWidgetItem &cell = plainLook[size_t(n.level)];
            const QTableWidgetItem &formatted = figureLook[size_t(n.level)];
            if (grp.groupOn < m_fixedCols)
                setTextMatrix(r, grp.groupOn, n.caption);
            for (int c = m_fixedCols; c < cols(); ++c) {
                // A totalled column shows its sum in the figures' look, the grouping column shows
                // the caption, and every other cell is empty in the plain look.
                const qsizetype i = summed.indexOf(c);
                const bool hasText = i >= 0 || c == grp.groupOn;
                const QString text = i >= 0 ? numberText(n.sums[size_t(i)]) : hasText ? n.caption : QString();
                const QTableWidgetItem &look = i >= 0 ? formatted : cell;
                // In place an existing cell is overwritten as in fillRow; written is reset from
                // the look each time, so no text or role carries over from the cell before.
                if (QTableWidgetItem *it = inPlace ? item(r - 1, c - m_fixedCols) : nullptr) {
                    written = look;
                    if (hasText)
                        written.setText(text);
                    *it = written;
                    continue;
                }
                QTableWidgetItem *it = look.clone();
                if (hasText)
                    it->setText(text);
                setItem(r - 1, c - m_fixedCols, it);
            }
        }
    }
    updateOutlineBar();
    applyOutline();
}

// Removes every totals row, keeping the data rows in order. Folded groups are unfolded first:
// arrangeRows carries each row's hidden state along, so their data rows would otherwise stay
// hidden.
void FlexGrid::clearSubtotals()
{
    std::vector<int> from;
    from.reserve(size_t(rowCount()));
    bool any = false, folded = false;
    {
        const CellBatch batch(*this);
        for (int r = 1; r < rows(); ++r) {
            if (!isSubtotal(r)) {
                from.push_back(r);
                continue;
            }
            any = true;
            if (isCollapsed(r)) {
                folded = true;
                setRowHeaderData(r, kCollapsedRole, QVariant());
            }
        }
    }
    if (folded)
        applyOutline(); // the rows of folded groups come back
    if (any)
        arrangeRows(from);
    m_row = std::min(m_row, rows() - 1);
    m_rowSel = std::min(m_rowSel, rows() - 1);
    updateOutlineBar();
}

// from[i] names the old grid row that becomes table row i; 0 or a number outside the old rows
// gives a new blank row. Moved rows take their cells, header item, hidden state and height along;
// new rows are shown at the default height. Old rows not named are deleted with their items. Spans
// are cleared and, with painting on, merges rebuilt.
void FlexGrid::arrangeRows(const std::vector<int> &from)
{
    letEditGo(); // the editor stays where it is, not with its row
    const int oldCount = rowCount();
    const int colCount = columnCount();
    const int newCount = int(from.size());
    auto cellAt = [colCount](int row, int col) { return size_t(row) * size_t(colCount) + size_t(col); };
    // One flat list of the old cells: cellAt(r, c) is r * colCount + c.
    std::vector<QTableWidgetItem *> cells(cellAt(oldCount, 0), nullptr);
    std::vector<QTableWidgetItem *> headers(size_t(oldCount), nullptr);
    std::vector<char> hidden(size_t(oldCount), 0);
    std::vector<int> heights(size_t(oldCount), 0);
    {
        // Taken out with the model silent, so no change is announced per item; the signals at the
        // end announce all rows at once.
        const QSignalBlocker block(model());
        for (int r = 0; r < oldCount; ++r) {
            for (int c = 0; c < colCount; ++c)
                cells[cellAt(r, c)] = takeItem(r, c);
            headers[size_t(r)] = takeVerticalHeaderItem(r);
            hidden[size_t(r)] = isRowHidden(r);
            heights[size_t(r)] = QTableWidget::rowHeight(r);
        }
    }
    clearSpans();
    setRowCount(newCount); // rows go or come at the end only: one change for the view
    {
        const QSignalBlocker block(model());
        for (int i = 0; i < newCount; ++i) {
            const int old = from[size_t(i)] - 1;
            if (old < 0 || old >= oldCount) {
                // With a fixed column every row needs a header item, so a new one shows no row
                // number.
                if (m_fixedCols == 1)
                    setVerticalHeaderItem(i, new QTableWidgetItem(QString()));
                continue;
            }
            // std::exchange empties each slot taken, so an old row named twice moves once and the
            // second place is left blank; whatever is left in the lists is deleted below.
            for (int c = 0; c < colCount; ++c)
                if (QTableWidgetItem *it = std::exchange(cells[cellAt(old, c)], nullptr))
                    setItem(i, c, it);
            if (QTableWidgetItem *h = std::exchange(headers[size_t(old)], nullptr))
                setVerticalHeaderItem(i, h);
        }
    }
    qDeleteAll(cells);
    qDeleteAll(headers);
    const int defaultHeight = verticalHeader()->defaultSectionSize();
    for (int i = 0; i < newCount; ++i) {
        const int old = from[size_t(i)] - 1;
        const bool moved = old >= 0 && old < oldCount;
        const bool hide = moved && hidden[size_t(old)];
        if (isRowHidden(i) != hide)
            setRowHidden(i, hide);
        const int height = moved ? heights[size_t(old)] : defaultHeight;
        // Heights are set only where they differ, since each set costs a layout.
        if (!hide && height > 0 && QTableWidget::rowHeight(i) != height)
            QTableWidget::setRowHeight(i, height);
    }
    if (newCount > 0 && colCount > 0)
        emit model()->dataChanged(model()->index(0, 0), model()->index(newCount - 1, colCount - 1));
    if (newCount > 0)
        emit model()->headerDataChanged(Qt::Vertical, 0, newCount - 1);
    // clearSpans removed the merges, so they are built again.
    if (m_redraw && std::find(m_colMerge.begin(), m_colMerge.end(), true) != m_colMerge.end())
        updateMerges();
    m_row = std::min(m_row, rows() - 1);
    m_rowSel = std::min(m_rowSel, rows() - 1);
    applySelection();
    viewport()->update();
}

// Scans up from the totals row to the nearest totals row of the same or an outer (lower) level;
// the group starts after it, or at row 1. E.g. rows d1, d2, T(1), d3, T(1), T(0): the second
// T(1)'s group is d3 alone, and T(0)'s runs from d1.
int FlexGrid::outlineGroupStart(int totalsRow) const
{
    const int level = subtotalLevel(totalsRow);
    int r = totalsRow - 1;
    while (r >= 1) {
        const int other = subtotalLevel(r);
        if (other != kDataRow && other <= level)
            break;
        --r;
    }
    return r + 1;
}

// Only a totals row can read as folded.
bool FlexGrid::isCollapsed(int row) const
{
    const QTableWidgetItem *h = row >= 1 && row < rows() ? verticalHeaderItem(row - 1) : nullptr;
    return h && isSubtotal(row) && h->data(kCollapsedRole).toBool();
}

// Only on an outline grid and only for a totals row; setting the state it already has does
// nothing. The mark is written in a batch so the bar repaints, then applyOutline hides or shows
// the rows.
void FlexGrid::setCollapsed(int row, bool collapsed)
{
    if (!m_outline || !isSubtotal(row) || isCollapsed(row) == collapsed)
        return;
    {
        const CellBatch batch(*this);
        setRowHeaderData(row, kCollapsedRole, collapsed ? QVariant(true) : QVariant());
    }
    applyOutline();
}

// Every row inside a folded group is hidden; every other row in a group is shown. Only an outline
// grid folds, so other grids keep the rows they hide themselves.
void FlexGrid::applyOutline()
{
    if (!m_outline)
        return;
    // Indexed by grid row. A row inside any folded group is hidden even if its own, inner group is
    // open; an inner totals row lies inside its outer group and folds with it.
    std::vector<char> inGroup(size_t(rows()), 0), folded(size_t(rows()), 0);
    bool anyTotals = false;
    for (int t = 1; t < rows(); ++t) {
        if (!isSubtotal(t))
            continue;
        anyTotals = true;
        const bool collapsed = isCollapsed(t);
        for (int r = outlineGroupStart(t); r < t; ++r) {
            inGroup[size_t(r)] = 1;
            folded[size_t(r)] = folded[size_t(r)] || collapsed;
        }
    }
    // A grid without totals rows has no groups: its hidden rows stay as they are.
    if (!anyTotals)
        return;
    // Painting is held while many rows change and then put back as it was, which may be off after
    // setRedraw(false).
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    for (int r = 1; r < rows(); ++r) {
        // Rows outside every group keep what setRowHeight made of them.
        if (inGroup[size_t(r)] && isRowHidden(r - 1) != bool(folded[size_t(r)]))
            setRowHidden(r - 1, folded[size_t(r)]);
    }
    setUpdatesEnabled(updates);
    verticalHeader()->viewport()->update();
}

void FlexGrid::setOutlineBar(bool on)
{
    // No bar with a fixed column: the header is that column.
    on = on && m_fixedCols == 0;
    if (!on && m_outline) {
        // Unfolded first: without the bar nothing could bring the rows back.
        {
            const CellBatch batch(*this);
            for (int r = 1; r < rows(); ++r)
                if (isCollapsed(r))
                    setRowHeaderData(r, kCollapsedRole, QVariant());
        }
        applyOutline();
    }
    m_outline = on;
    updateOutlineBar();
}

// Collects the levels in use, sorted, so the grand total's boxes sit leftmost and lower columns
// before higher ones; the bar is kStep pixels per level plus 4 (two levels, 32 pixels) and hidden
// when there are none.
void FlexGrid::updateOutlineBar()
{
    if (m_fixedCols == 1)
        return; // the header is the fixed column
    m_outlineLevels.clear();
    if (m_outline) {
        for (int r = 1; r < rows(); ++r) {
            const int level = subtotalLevel(r);
            if (level != kDataRow && std::find(m_outlineLevels.begin(), m_outlineLevels.end(), level)
                                         == m_outlineLevels.end())
                m_outlineLevels.push_back(level);
        }
        std::sort(m_outlineLevels.begin(), m_outlineLevels.end());
    }
    QHeaderView *bar = verticalHeader();
    if (m_outlineLevels.empty()) {
        bar->hide();
        return;
    }
    bar->setSectionResizeMode(QHeaderView::Fixed);
    bar->setFixedWidth(int(m_outlineLevels.size()) * FlexHeader::kStep + 4);
    bar->show();
    bar->viewport()->update();
}

// Holds the model's signals for the batch's life.
FlexGrid::CellBatch::CellBatch(FlexGrid &grid) : m_grid(grid), m_block(grid.model()) {}

// Announces the whole table and both headers as changed once, whatever was written, then repaints.
FlexGrid::CellBatch::~CellBatch()
{
    m_block.unblock();
    QAbstractItemModel *m = m_grid.model();
    const int rowCount = m_grid.rowCount(), colCount = m_grid.columnCount();
    if (rowCount > 0 && colCount > 0)
        emit m->dataChanged(m->index(0, 0), m->index(rowCount - 1, colCount - 1));
    if (rowCount > 0)
        emit m->headerDataChanged(Qt::Vertical, 0, rowCount - 1);
    if (colCount > 0)
        emit m->headerDataChanged(Qt::Horizontal, 0, colCount - 1);
    m_grid.viewport()->update();
}

// While painting is off, the spans wait for setRedraw(true).
void FlexGrid::setMergeCol(int col, bool on)
{
    if (col < 0 || col >= cols())
        return;
    m_colMerge[col] = on;
    if (m_redraw)
        updateMerges();
}

bool FlexGrid::mergeCol(int col) const { return m_colMerge.value(col, false); }

// In each merging column, a run of equal non-empty texts over successive data rows becomes one
// spanning cell; totals rows break runs and never merge. E.g. A, A, totals, A: rows 1 and 2 merge
// and the last A stands alone. Every span is cleared first.
void FlexGrid::updateMerges()
{
    clearSpans();
    for (int c = m_fixedCols; c < cols(); ++c) {
        if (!m_colMerge.value(c))
            continue;
        int start = 1;
        while (start < rows()) {
            if (isSubtotal(start)) {
                ++start;
                continue;
            }
            const QString text = textMatrix(start, c);
            int end = start;
            while (end + 1 < rows() && !isSubtotal(end + 1) && textMatrix(end + 1, c) == text)
                ++end;
            if (end > start && !text.isEmpty())
                setSpan(start - 1, c - m_fixedCols, end - start + 1, 1);
            start = end + 1;
        }
    }
}

// Clamped to 0 to rows() - 1; row 0 is allowed, though the view can only select from row 1.
void FlexGrid::setRow(int row)
{
    m_row = std::clamp(row, 0, rows() - 1);
    applySelection();
}

void FlexGrid::setCol(int col)
{
    m_col = std::clamp(col, 0, std::max(0, cols() - 1));
    applySelection();
}

void FlexGrid::setRowSel(int row)
{
    m_rowSel = std::clamp(row, 0, rows() - 1);
    applySelection();
}

void FlexGrid::setColSel(int col)
{
    m_colSel = std::clamp(col, 0, std::max(0, cols() - 1));
    applySelection();
}

// By row, the view selects whole rows and applySelection spans every column.
void FlexGrid::setFlexSelectionMode(SelectionMode mode)
{
    m_mode = mode;
    setSelectionBehavior(mode == SelectionMode::ByRow ? QAbstractItemView::SelectRows
                                                      : QAbstractItemView::SelectItems);
    applySelection();
}

// From the cursor to the selection end in either direction, captions and fixed column included
// when inside; cells are joined by tabs and rows by carriage returns, each as displayText shows
// it.
QString FlexGrid::clip() const
{
    const int r1 = std::min(m_row, m_rowSel), r2 = std::max(m_row, m_rowSel);
    const int c1 = std::min(m_col, m_colSel), c2 = std::max(m_col, m_colSel);
    QStringList lines;
    for (int r = r1; r <= r2; ++r) {
        QStringList cells;
        for (int c = c1; c <= c2; ++c)
            cells << displayText(r, c);
        lines << cells.join(u'\t');
    }
    return lines.join(u'\r');
}

// Pushes the grid's cursor and selection to the view. m_applying makes syncFromView ignore the
// signals this sets off.
void FlexGrid::applySelection()
{
    QItemSelectionModel *sm = selectionModel();
    if (!sm)
        return;
    m_applying = true;
    // Grid row 0 and the fixed column have no cells in the view, so the rectangle is cut to the
    // body: grid rows 0 to 3 select table rows 0 to 2.
    const int r1 = std::max(1, std::min(m_row, m_rowSel)) - 1;
    const int r2 = std::max(m_row, m_rowSel) - 1;
    int c1 = std::max(m_fixedCols, std::min(m_col, m_colSel)) - m_fixedCols;
    int c2 = std::max(m_col, m_colSel) - m_fixedCols;
    if (m_mode == SelectionMode::ByRow) {
        c1 = 0;
        c2 = columnCount() - 1;
    }
    QItemSelection sel;
    // A rectangle lying outside the body selects nothing, and ClearAndSelect with an empty
    // selection clears the old one.
    if (r2 >= r1 && r2 >= 0 && r2 < rowCount() && c2 >= c1 && c2 >= 0 && c2 < columnCount())
        sel.select(model()->index(r1, c1), model()->index(r2, c2));
    sm->select(sel, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the cursor without touching the selection just made; a cursor in the caption
    // row or fixed column leaves the view with none.
    if (m_row >= 1 && m_col >= m_fixedCols && m_row - 1 < rowCount() && m_col - m_fixedCols < columnCount())
        sm->setCurrentIndex(model()->index(m_row - 1, m_col - m_fixedCols), QItemSelectionModel::NoUpdate);
    else
        sm->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    m_applying = false;
}

// Pulls the view's cursor and selection back into the grid's, after clicks and keys in the view.
void FlexGrid::syncFromView()
{
    if (m_applying)
        return;
    const QModelIndex cur = selectionModel()->currentIndex();
    if (!cur.isValid())
        return;
    const QItemSelection sel = selectionModel()->selection();
    const QItemSelectionRange *range = nullptr;
    for (const auto &r : sel)
        if (r.contains(cur)) {
            range = &r;
            break;
        }
    // The view selects before it moves the cursor: wait for the cursor.
    if (!range && !sel.isEmpty())
        return;

    const int oldState[4] = {m_row, m_col, m_rowSel, m_colSel};
    m_row = cur.row() + 1;
    m_col = cur.column() + m_fixedCols;
    if (range) {
        // The selection end is the range's far side from the cursor: a range over table rows 2 to
        // 5 with the cursor on 5 gives grid row 3; with it on 2, grid row 6.
        m_rowSel = (range->top() == cur.row() ? range->bottom() : range->top()) + 1;
        m_colSel = (range->left() == cur.column() ? range->right() : range->left()) + m_fixedCols;
    } else {
        m_rowSel = m_row;
        m_colSel = m_col;
    }
    // By row, the columns always run from the first body column to the last.
    if (m_mode == SelectionMode::ByRow) {
        m_col = m_fixedCols;
        m_colSel = cols() - 1;
    }
    const int newState[4] = {m_row, m_col, m_rowSel, m_colSel};
    // selChange fires only when one of the four values changed.
    if (!std::equal(std::begin(oldState), std::end(oldState), std::begin(newState)))
        emit selChange();
}

void FlexGrid::contextMenuEvent(QContextMenuEvent *event)
{
    // popup() rather than exec(): the menu lives in the event loop the grid already runs in.
    m_popup->popup(event->globalPos());
    event->accept();
}

// Selects the whole grid, captions and fixed column included, copies clip() as text, then puts the
// selection end back.
void CopyFlexGridToClipboard(FlexGrid &grid)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    const int rowSel = grid.rowSel();
    const int colSel = grid.colSel();
    grid.setRow(0);
    grid.setCol(0);
    grid.setRowSel(grid.rows() - 1);
    grid.setColSel(grid.cols() - 1);
    clipboard->setText(grid.clip());
    grid.setRowSel(rowSel);
    grid.setColSel(colSel);
}

// The same copy as CopyFlexGridToClipboard.
void CopyMSHFlexGridToClipboard(FlexGrid &grid)
{
    CopyFlexGridToClipboard(grid);
}

// Reads the low three bytes as red, green and blue from the lowest: 255 gives (255, 0, 0), 65280
// gives (0, 255, 0). Higher bits are dropped.
QColor colorFromWin(qint64 number)
{
    const quint32 n = quint32(number & 0xFFFFFF);
    return QColor(int(n & 0xFF), int((n >> 8) & 0xFF), int((n >> 16) & 0xFF));
}

// The reverse of colorFromWin: (255, 128, 0) gives 255 + 256 * 128 = 33023. Alpha is dropped.
qint64 winFromColor(const QColor &color)
{
    return qint64(color.red()) + 256 * qint64(color.green()) + 65536 * qint64(color.blue());
}

} // namespace kav
