#include "core/ui/flexgrid.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QRegularExpression>

#include <algorithm>

namespace kav {

namespace {

bool looksNumeric(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)\\s*$"));
    return number.match(text).hasMatch();
}

Qt::Alignment generalAlignment(const QString &text)
{
    return Qt::AlignVCenter | (looksNumeric(text) ? Qt::AlignRight : Qt::AlignLeft);
}

} // namespace

FlexGrid::FlexGrid(QWidget *parent) : QTableWidget(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    m_popup = new QMenu(this);
    QAction *copy = m_popup->addAction(QStringLiteral("Copy"));
    copy->setObjectName(QStringLiteral("mnuCopy"));
    connect(copy, &QAction::triggered, this, [this] { CopyFlexGridToClipboard(*this); });

    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { syncFromView(); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { syncFromView(); });
}

void FlexGrid::setRows(int rows)
{
    rows = std::max(1, rows);
    const int before = rowCount();
    setRowCount(rows - 1);
    for (int r = before; r < rowCount(); ++r)
        if (!verticalHeaderItem(r))
            setVerticalHeaderItem(r, new QTableWidgetItem(QString()));
    m_row = std::min(m_row, rows - 1);
    m_rowSel = std::min(m_rowSel, rows - 1);
    applySelection();
}

void FlexGrid::setCols(int cols)
{
    cols = std::max(m_fixedCols, cols);
    const int before = columnCount();
    setColumnCount(cols - m_fixedCols);
    for (int c = before; c < columnCount(); ++c)
        if (!horizontalHeaderItem(c))
            setHorizontalHeaderItem(c, new QTableWidgetItem(QString()));
    m_col = std::min(m_col, std::max(0, cols - 1));
    m_colSel = std::min(m_colSel, std::max(0, cols - 1));
    applySelection();
}

void FlexGrid::setFixedCols(int fixedCols)
{
    fixedCols = std::clamp(fixedCols, 0, 1);
    if (fixedCols == m_fixedCols)
        return;
    if (fixedCols == 1) {
        // Column 0 becomes the fixed column down the left edge.
        if (columnCount() == 0)
            setColumnCount(1);
        m_corner = horizontalHeaderItem(0) ? horizontalHeaderItem(0)->text() : QString();
        for (int r = 0; r < rowCount(); ++r)
            setVerticalHeaderItem(r, new QTableWidgetItem(item(r, 0) ? item(r, 0)->text() : QString()));
        removeColumn(0);
        verticalHeader()->show();
    } else {
        insertColumn(0);
        setHorizontalHeaderItem(0, new QTableWidgetItem(m_corner));
        m_corner.clear();
        m_fixedCols = 0;
        for (int r = 0; r < rowCount(); ++r) {
            const QString text = verticalHeaderItem(r) ? verticalHeaderItem(r)->text() : QString();
            setVerticalHeaderItem(r, new QTableWidgetItem(QString()));
            setTextMatrix(r + 1, 0, text);
        }
        verticalHeader()->hide();
    }
    m_fixedCols = fixedCols;
    applySelection();
}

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

void FlexGrid::setTextMatrix(int row, int col, const QString &text)
{
    if (row < 0 || row >= rows() || col < 0 || col >= cols())
        return;
    if (row == 0) {
        if (col < m_fixedCols)
            m_corner = text;
        else
            setHorizontalHeaderItem(col - m_fixedCols, new QTableWidgetItem(text));
        return;
    }
    if (col < m_fixedCols) {
        setVerticalHeaderItem(row - 1, new QTableWidgetItem(text));
        return;
    }
    QTableWidgetItem *it = cellItem(row, col, true);
    it->setText(text);
    it->setTextAlignment(generalAlignment(text));
}

void FlexGrid::setHeaderTexts(const QStringList &texts)
{
    for (int c = 0; c < texts.size() && c < cols(); ++c)
        setTextMatrix(0, c, texts[c]);
}

int FlexGrid::colWidth(int col) const
{
    if (col < m_fixedCols)
        return verticalHeader()->isVisible() ? verticalHeader()->width() : 0;
    return columnWidth(col - m_fixedCols);
}

void FlexGrid::setColWidth(int col, int pixels)
{
    if (col < 0 || col >= cols())
        return;
    if (col < m_fixedCols)
        verticalHeader()->setFixedWidth(pixels);
    else
        setColumnWidth(col - m_fixedCols, pixels);
}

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

void FlexGrid::setFlexSelectionMode(SelectionMode mode)
{
    m_mode = mode;
    setSelectionBehavior(mode == SelectionMode::ByRow ? QAbstractItemView::SelectRows
                                                      : QAbstractItemView::SelectItems);
    applySelection();
}

QString FlexGrid::clip() const
{
    const int r1 = std::min(m_row, m_rowSel), r2 = std::max(m_row, m_rowSel);
    const int c1 = std::min(m_col, m_colSel), c2 = std::max(m_col, m_colSel);
    QStringList lines;
    for (int r = r1; r <= r2; ++r) {
        QStringList cells;
        for (int c = c1; c <= c2; ++c)
            cells << textMatrix(r, c);
        lines << cells.join(u'\t');
    }
    return lines.join(u'\r');
}

void FlexGrid::applySelection()
{
    QItemSelectionModel *sm = selectionModel();
    if (!sm)
        return;
    m_applying = true;
    const int r1 = std::max(1, std::min(m_row, m_rowSel)) - 1;
    const int r2 = std::max(m_row, m_rowSel) - 1;
    int c1 = std::max(m_fixedCols, std::min(m_col, m_colSel)) - m_fixedCols;
    int c2 = std::max(m_col, m_colSel) - m_fixedCols;
    if (m_mode == SelectionMode::ByRow) {
        c1 = 0;
        c2 = columnCount() - 1;
    }
    QItemSelection sel;
    if (r2 >= r1 && r2 >= 0 && r2 < rowCount() && c2 >= c1 && c2 >= 0 && c2 < columnCount())
        sel.select(model()->index(r1, c1), model()->index(r2, c2));
    sm->select(sel, QItemSelectionModel::ClearAndSelect);
    if (m_row >= 1 && m_col >= m_fixedCols && m_row - 1 < rowCount() && m_col - m_fixedCols < columnCount())
        sm->setCurrentIndex(model()->index(m_row - 1, m_col - m_fixedCols), QItemSelectionModel::NoUpdate);
    else
        sm->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    m_applying = false;
}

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
        m_rowSel = (range->top() == cur.row() ? range->bottom() : range->top()) + 1;
        m_colSel = (range->left() == cur.column() ? range->right() : range->left()) + m_fixedCols;
    } else {
        m_rowSel = m_row;
        m_colSel = m_col;
    }
    if (m_mode == SelectionMode::ByRow) {
        m_col = m_fixedCols;
        m_colSel = cols() - 1;
    }
    const int newState[4] = {m_row, m_col, m_rowSel, m_colSel};
    if (!std::equal(std::begin(oldState), std::end(oldState), std::begin(newState)))
        emit selChange();
}

void FlexGrid::contextMenuEvent(QContextMenuEvent *event)
{
    // popup() rather than exec(): the menu lives in the event loop the grid already runs in.
    m_popup->popup(event->globalPos());
    event->accept();
}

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

void CopyMSHFlexGridToClipboard(FlexGrid &grid)
{
    CopyFlexGridToClipboard(grid);
}

} // namespace kav
