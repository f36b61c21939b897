/*
 * Shows up to six sheets of one symbol side by side, with a TOTAL column and a side panel of
 * delta-neutral and summed figures. The constructor builds one grid of row labels, boxes and
 * frames, then calls Form_Load. Form_Load picks the symbol of the sheet the caller shows.
 * comSymbol_Click lists that symbol's sheets and selects up to six, and cmdProcess_Click copies
 * each selected sheet's stored figures from TempSheetList into the next free column. When an
 * edited days, market or volatility box loses focus, the event filter calls CalcAggregate, which
 * revalues every shown column through SimulateAggregate and totals the ticked ones. Every box is
 * found through m_boxes by a "name#index" key, and m_filling keeps CalcAggregate idle while
 * cmdProcess_Click fills the boxes.
 */
#include "analysis/ui/frmAggregateNew.h"

#include "core/ui/okexit.h"
#include "core/ui/windowwork.h"

#include "analysis/simulation.h"
#include "book/sheetranges.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/typednumber.h"
#include "core/rounding.h"
#include "core/ui/boxfocus.h"
#include "core/ui/singlewindow.h"
#include "core/ui/windowplacement.h"
#include "shell/sheetlist.h"
#include "shell/ui/figurebox.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QSqlError>
#include <QSqlQuery>
#include <QVBoxLayout>

#include <span>

namespace kav {

namespace {

// The figure rows of every column (TOTAL has these only), then the rows of a sheet column.
struct BoxRow {
    // Every name starts with the three letters "txt": a row label's object name is "lbl" followed
    // by what comes after them.
    const char *name;
    // Shown beside the row; an "&" marks the Alt key that the label's buddy box takes.
    const char *label;
};
// Eight read-only rows that every column has, TOTAL included; their order is the grid's row order,
// starting at kFirstBoxRow.
constexpr BoxRow kFigureRows[] = {{"txtDN", "D/N"},   {"txtBal", "Balance"}, {"txtNetBal", "Net Bal."},
                                  {"txtD", "Delta"},  {"txtG", "Gamma"},     {"txtV", "Vega"},
                                  {"txtT", "Theta"},  {"txtPrim", "Prim"}};
// Only the first four of these rows can be edited, because the constructor decides this by
// position in the table: reordering it changes which boxes take input.
constexpr BoxRow kEditRows[] = {{"txtCallIV", "Imp. Vol. (&C)"}, {"txtPutIV", "Imp. Vol. (&P)"},
                                {"txtDays", "&Days"},            {"txtMarket", "&Market"},
                                {"txtToday", "Today"},           {"txtExpiry", "Expiry"}};

// Index -1 gives the bare name, used for the side panel's single boxes such as "txtFutR";
// ("txtBal", 3) gives "txtBal#3", which ColorTextBoxes splits at the "#".
QString key(const QString &name, int index)
{
    return index < 0 ? name : name + u'#' + QString::number(index);
}

// Set on the whole window; ColorTextBoxes later gives each figure box its own text colour on top
// of it.
const QString kStyle = QStringLiteral("QLineEdit { background-color: black; color: cyan; }");

// The widest figure a box is laid out for: nine digits and a sign (a date is narrower).
const QString kWidestFigure = QStringLiteral("-000000000");

// The window's grid of row labels and column boxes. A column's frame is no cell of it: it is laid
// around the column's cells once they are placed, so a frame never moves or widens a row.
class ColumnsGrid : public QGridLayout {
public:
    // Also the grid's top, right and bottom margin, so the last frame, which reaches this far past
    // its cells, stays inside the area.
    static constexpr int kInset = 5; // from a frame's edge to its controls

    using QGridLayout::QGridLayout;

    // The frame is no layout item: it is only remembered with its grid column and placed in
    // setGeometry.
    void addFrame(ColumnFrame *frame, int column) { m_frames.append({frame, column}); }

    // After the grid has placed its cells, each visible frame takes its column's width plus kInset
    // on both sides and the layout's full height. For example, a cell spanning x 100..180 gives a
    // frame from 95 to 185.
    void setGeometry(const QRect &rect) override
    {
        QGridLayout::setGeometry(rect);
        for (const auto &[frame, column] : std::as_const(m_frames)) {
            if (frame->isHidden())
                continue;
            // Row 0 is enough to find the horizontal extent, since all cells of one grid column
            // share its left and right edges.
            const QRect cell = cellRect(0, column);
            frame->setGeometry(
                QRect(QPoint(cell.left() - kInset, rect.top()), QPoint(cell.right() + kInset, rect.bottom())));
        }
    }

private:
    // Each frame with the grid column it surrounds.
    QList<std::pair<ColumnFrame *, int>> m_frames;
};

} // namespace

// The caption is made a child of `parent` rather than of the frame, so the grid can place it; it
// sits in the member list so it hides with the column.
ColumnFrame::ColumnFrame(QWidget *parent) : QWidget(parent)
{
    // Moves the frame to the bottom of its siblings, so the caption and controls made after it
    // paint over it.
    lower(); // behind its controls
    // A caption as long as a sheet id breaks into lines rather than widen its column.
    m_caption = new QLabel(parent);
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setWordWrap(true);
    m_caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The columns share the width the window has to spare.
    m_caption->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_members.append(m_caption);
}

QString ColumnFrame::title() const
{
    return m_caption->text();
}

void ColumnFrame::setTitle(const QString &title)
{
    m_caption->setText(title);
}

// Members are siblings rather than children, so they must be shown and hidden one by one. Qt
// layouts skip hidden widgets, so a hidden column gives up its width.
void ColumnFrame::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    for (QWidget *w : std::as_const(m_members))
        w->setVisible(visible);
}

void ColumnFrame::paintEvent(QPaintEvent *)
{
    // A group box's line around the whole column, its caption inside at the top.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(palette().color(QPalette::Mid));
    // Half a pixel in from each edge, so the one-pixel antialiased line falls inside the widget
    // and is not clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
}

frmAggregateNew::frmAggregateNew(AppContext &ctx, const QString &shownSheet, QWidget *parent, bool fitToScreen)
    // Its six columns are laid out for the smallest screen the program serves, not the old
    // window's 800 x 600: scaled from there, a larger screen grows them and this one keeps them whole.
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_resizable(this, m_scaling, QSize(1366, 768))
{
    // Set before Form_Load, which has m_resizable load its state with this choice.
    m_scaling.boolFitToScreen = fitToScreen;
    setObjectName(QStringLiteral("frmAggregateNew"));
    setWindowTitle(QStringLiteral("Aggregate New"));
    setStyleSheet(kStyle);

    // A box is as wide as the widest figure in its own font, and wider while it holds a longer one.
    auto newBox = [this](const QString &name, int index, QWidget *parent) {
        auto *b = new FigureBox(kWidestFigure, parent);
        b->setText(QStringLiteral("0"));
        // The object name uses "_" where the m_boxes key uses "#"; index -1 gives the bare name
        // for both.
        b->setObjectName(index < 0 ? name : QStringLiteral("%1_%2").arg(name).arg(index));
        m_boxes.insert(key(name, index), b);
        return b;
    };

    comSymbol = new QComboBox(this);
    comSymbol->setObjectName(QStringLiteral("comSymbol"));
    lstSheets = new QListWidget(this);
    lstSheets->setObjectName(QStringLiteral("lstSheets"));
    lstSheets->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cmdProcess = new QPushButton(QStringLiteral("&G >>>"), this);
    cmdProcess->setObjectName(QStringLiteral("cmdProcess"));
    cmdCalc1 = new QPushButton(QStringLiteral("&Find"), this);
    cmdCalc1->setObjectName(QStringLiteral("cmdCalc1"));
    cmdCalc1->hide();
    cmdExit = new QPushButton(QStringLiteral("E&xit"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));

    // The row labels, six sheet columns and TOTAL share one grid: a label lies in the row of the
    // boxes it names, so it moves and grows with them at every size and font.
    auto *columnArea = new QWidget(this);
    // The grid's column 0 holds the row labels, grid columns 1..6 the sheet columns and grid
    // column 7 TOTAL.
    auto *columns = new ColumnsGrid(columnArea);
    // No left margin, because the label column carries no frame that needs room.
    columns->setContentsMargins(0, ColumnsGrid::kInset, ColumnsGrid::kInset, ColumnsGrid::kInset);
    // Six sheet columns, TOTAL and the side panel share 1366 pixels: thin margins.
    columns->setHorizontalSpacing(2 * ColumnsGrid::kInset + 4);
    columns->setVerticalSpacing(4);
    constexpr int kCaptionRow = 0, kIncludeRow = 1, kFirstBoxRow = 2;
    int row = kFirstBoxRow;
    // Edit-row labels wait here until their first-column boxes exist and can become their buddies.
    QList<std::pair<QLabel *, QString>> editLabels;
    // Walks both tables in turn, so labels take consecutive rows: the eight figure rows are rows
    // 2..9 and the six edit rows are rows 10..15.
    for (const auto &rows : {std::span<const BoxRow>(kFigureRows), std::span<const BoxRow>(kEditRows)}) {
        for (const BoxRow &r : rows) {
            auto *label = new QLabel(QLatin1String(r.label), columnArea);
            // Named as a control, so "&FitToScreen" scales it with its row's boxes.
            label->setObjectName(QStringLiteral("lbl") + QLatin1String(r.name + 3));
            // Compares table addresses to tell whether this label belongs to an edit row.
            if (rows.data() == kEditRows)
                editLabels.append({label, QLatin1String(r.name)});
            columns->addWidget(label, row++, 0);
        }
    }
    // At this point `row` is one past the last labelled row (16).
    columns->setRowStretch(row, 1); // room below the rows, inside the frames
    // Runs to kColumns inclusive: seven frames, with index 6 being TOTAL, which has no checkbox
    // and no edit rows.
    for (int i = 0; i <= kColumns; ++i) {
        const int col = 1 + i;
        auto *f = new ColumnFrame(columnArea);
        f->setObjectName(QStringLiteral("Frame1_%1").arg(i));
        f->caption()->setObjectName(QStringLiteral("lblFrame1_%1").arg(i));
        f->setTitle(i < kColumns ? QStringLiteral("Frame%1").arg(i + 1) : QStringLiteral("TOTAL"));
        Frame1[size_t(i)] = f;
        columns->addFrame(f, col);
        columns->addWidget(f->caption(), kCaptionRow, col);
        if (i < kColumns) {
            auto *chk = new QCheckBox(QStringLiteral("&%1").arg(i + 1), columnArea);
            chk->setObjectName(QStringLiteral("chkInclude_%1").arg(i));
            chk->setChecked(true);
            chkInclude[size_t(i)] = chk;
            f->addMember(chk);
            columns->addWidget(chk, kIncludeRow, col);
            // Fires only on a user click; CalcAggregate leaves unticked columns out of TOTAL but
            // still revalues them.
            connect(chk, &QCheckBox::clicked, this, [this] { CalcAggregate(); });
        }
        // Restarts at the first box row, so each box lands beside its label.
        int r = kFirstBoxRow;
        for (const BoxRow &b : kFigureRows) {
            QLineEdit *e = newBox(QLatin1String(b.name), i, columnArea);
            e->setReadOnly(true);
            f->addMember(e);
            columns->addWidget(e, r++, col, Qt::AlignRight);
        }
        if (i < kColumns) {
            for (const BoxRow &b : kEditRows) {
                QLineEdit *e = newBox(QLatin1String(b.name), i, columnArea);
                // The box's position within kEditRows: positions 0..3 (CallIV, PutIV, Days,
                // Market) are editable, while Today and Expiry are read-only.
                const bool editable = r - kFirstBoxRow - int(std::size(kFigureRows)) < 4;
                e->setReadOnly(!editable);
                if (editable) {
                    selectAllOnFocus(e);
                    // Leaving one of these boxes revalues the sheets through eventFilter.
                    e->installEventFilter(this);
                }
                f->addMember(e);
                columns->addWidget(e, r++, col, Qt::AlignRight);
            }
        }
    }
    // A label's "&" marks its key: Alt and the letter go to the first column's box of that row.
    for (const auto &[label, name] : std::as_const(editLabels))
        label->setBuddy(box(name, 0));
    // User typing in the first column's market is copied to columns 1..5 as it is typed; nothing
    // is revalued until a box loses focus.
    connect(box(QStringLiteral("txtMarket"), 0), &QLineEdit::textEdited, this, [this](const QString &text) {
        for (int i = 1; i < kColumns; ++i)
            box(QStringLiteral("txtMarket"), i)->setText(text);
    });

    frmDN = new QGroupBox(QStringLiteral("Delta Neutral"), this);
    frmDN->setObjectName(QStringLiteral("frmDN"));
    auto *dn = new QGridLayout(frmDN);
    dn->setContentsMargins(4, 4, 4, 4);
    int dnRow = 0;
    // A label beside its box, named after it so that "&FitToScreen" scales it with the box.
    auto addPair = [&](const char *caption, QLineEdit *box) {
        auto *label = new QLabel(QLatin1String(caption), frmDN);
        label->setObjectName(QStringLiteral("lbl") + box->objectName().mid(3));
        box->setReadOnly(true);
        dn->addWidget(label, dnRow, 0);
        dn->addWidget(box, dnRow++, 1, Qt::AlignRight);
    };
    const char *ordinals[] = {"First", "Second", "Third", "Fourth", "Fifth", "Sixth"};
    for (int i = 0; i < kColumns; ++i)
        addPair(ordinals[i], newBox(QStringLiteral("txtDN"), i + 7, frmDN));
    // Index 13 holds the summed delta-neutral figure that showTotals writes.
    addPair("To be DELTA NEUTRAL", newBox(QStringLiteral("txtDN"), 13, frmDN));
    for (const auto &[caption, name] : {std::pair{"Future (R)", "txtFutR"}, std::pair{"Options (R)", "txtOptR"},
                                        std::pair{"Premium", "txtPrim1"}, std::pair{"Balance", "txtBal1"}})
        addPair(caption, newBox(QLatin1String(name), -1, frmDN));
    dn->setRowStretch(dnRow, 1);

    auto *side = new QVBoxLayout;
    auto *symbolLabel = new QLabel(QStringLiteral("Symbol"), this);
    symbolLabel->setObjectName(QStringLiteral("lblSymbol"));
    side->addWidget(symbolLabel);
    side->addWidget(comSymbol);
    side->addWidget(lstSheets, 1);
    side->addWidget(cmdProcess);
    side->addWidget(cmdCalc1);
    side->addWidget(frmDN);
    side->addWidget(cmdExit);
    auto *main = new QHBoxLayout(this);
    main->setContentsMargins(6, 6, 6, 6);
    main->addWidget(columnArea, 1);
    main->addLayout(side);

    // `activated` fires only on a user pick, so Form_Load calls comSymbol_Click itself after
    // setting the index.
    connect(comSymbol, &QComboBox::activated, this, &frmAggregateNew::comSymbol_Click);
    connect(cmdProcess, &QPushButton::clicked, this, &frmAggregateNew::cmdProcess_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);
    clickOnEscape(this, cmdExit);

    // Runs last, because it fills boxes and frames that must already exist.
    Form_Load(shownSheet);
}

// An unknown name or index yields null from the hash.
QLineEdit *frmAggregateNew::box(const QString &name, int index) const
{
    return m_boxes.value(key(name, index));
}

// Index kColumns is the TOTAL frame; any index outside 0..kColumns gives null.
ColumnFrame *frmAggregateNew::frame(int index) const
{
    return index >= 0 && index <= kColumns ? Frame1[size_t(index)] : nullptr;
}

namespace {

// A market price a sheet takes: the sheet window's limit.
const NumberRange kAggregateMarketRange{0, 500000};

} // namespace

// Reads the figure back from the box's text, so totals add the rounded figures shown. A missing
// box or unreadable text counts as 0.
double frmAggregateNew::figure(const char *name, int i) const
{
    const QLineEdit *b = box(QLatin1String(name), i);
    return b ? numberOf(b->text()).value_or(0) : 0;
}

// With decimals 2 the pattern is "#0.00"; with 0 the value is rounded half to even, so 2.5 shows
// as 2 and 3.5 as 4. A missing box is ignored.
void frmAggregateNew::setFigure(const char *name, int i, double value, int decimals)
{
    if (QLineEdit *b = box(QLatin1String(name), i))
        b->setText(decimals > 0 ? formatNumber(value, QStringLiteral("#0.") + QString(decimals, u'0'))
                                : numberText(roundHalfEven(value)));
}

// Resets the caption, both dates to today, every figure to "0" and the column's state to unshown.
// It neither hides the frame nor touches the side panel's copy of "txtDN", so callers do both.
void frmAggregateNew::clearColumn(int i)
{
    Frame1[size_t(i)]->setTitle(QStringLiteral("Frame%1").arg(i + 1));
    // Expiring today with no days left: today is the column's day too.
    for (const char *name : {"txtExpiry", "txtToday"})
        box(QLatin1String(name), i)->setText(shortDate(m_ctx.clock.today()));
    for (const char *name : {"txtDays", "txtMarket", "txtCallIV", "txtPutIV", "txtDN", "txtD", "txtG", "txtV", "txtT",
                             "txtBal", "txtNetBal", "txtPrim"})
        box(QLatin1String(name), i)->setText(QStringLiteral("0"));
    m_columns[size_t(i)] = Column{};
}

// Clears only the TOTAL column; the side panel's summed boxes are cleared by cmdProcess_Click.
void frmAggregateNew::clearTotals()
{
    for (const BoxRow &r : kFigureRows)
        box(QLatin1String(r.name), kColumns)->setText(QStringLiteral("0"));
}

void frmAggregateNew::Form_Load(const QString &shownSheet)
{
    // The screen is taken before the saved size is loaded, which scales against it.
    m_scaling.takeScreen(screen());
    m_resizable.load();
    for (int i = 0; i < kColumns; ++i) {
        clearColumn(i);
        // Columns stay hidden until cmdProcess_Click fills and shows them.
        Frame1[size_t(i)]->hide();
    }
    clearTotals();
    QStringList symbols;
    QString error;
    if (!ReadSymbolList(m_ctx.db, &symbols, &error)) {
        m_ctx.log.LogError(error, QStringLiteral("AGGLOAD"));
        return;
    }
    comSymbol->addItems(symbols);
    if (comSymbol->count() == 0)
        return;
    // Opened from the sheet window: with no sheet shown there is no symbol to start from, and the
    // user picks one.
    const QString wanted = shownSheet.trimmed().toUpper();
    // With no sheet shown the combo is left with no selection, so no symbol's sheets are listed.
    if (wanted.isEmpty()) {
        comSymbol->setCurrentIndex(-1);
        m_ctx.log.LogError(QStringLiteral("The sheet window shows no sheet"), QStringLiteral("AGGLOAD"));
        return;
    }
    // A sheet that is not found, or whose symbol is not in the combo (findText gives -1), falls
    // back to the first symbol.
    int at = 0;
    {
        QSqlQuery s(m_ctx.db.sql());
        // Both sides are trimmed and upper-cased, so " nifty1 " matches "NIFTY1".
        s.prepare(QStringLiteral("SELECT Symbol FROM TempSheetList WHERE upper(trim(Sheet)) = ? LIMIT 1"));
        s.addBindValue(wanted);
        if (s.exec() && s.next())
            at = std::max(0, comSymbol->findText(s.value(0).toString()));
    }
    comSymbol->setCurrentIndex(at);
    comSymbol_Click();
    // Selects every listed sheet and processes again; cmdProcess_Click still fills only the first
    // six selected.
    lstSheets->selectAll();
    cmdProcess_Click();
}

void frmAggregateNew::comSymbol_Click()
{
    const WindowWork work(*this);
    for (int i = 0; i < kColumns; ++i)
        clearColumn(i);
    clearTotals();
    lstSheets->clear();
    QSqlQuery q(m_ctx.db.sql());
    q.setForwardOnly(true);
    // Sorted by ExpSort, so the six sheets selected below are the first six in that order.
    q.prepare(QStringLiteral("SELECT Sheet FROM TempSheetList WHERE Symbol = ? ORDER BY ExpSort"));
    q.addBindValue(comSymbol->currentText());
    // On failure the columns and list stay cleared, and only the log tells.
    if (!q.exec()) {
        m_ctx.log.LogError(q.lastError().text(), QStringLiteral("AGGSYMCLK"));
        return;
    }
    while (q.next())
        lstSheets->addItem(q.value(0).toString());
    if (lstSheets->count() == 0)
        return;
    for (int i = 0; i < lstSheets->count() && i < kColumns; ++i)
        lstSheets->item(i)->setSelected(true);
    cmdProcess_Click();
}

// Clears every column, total and side box, then fills columns 0.. from the selected sheets in list
// order.
void frmAggregateNew::cmdProcess_Click()
{
    const WindowWork work(*this);
    // CalcAggregate returns at once while this is set.
    m_filling = true;
    for (int i = 0; i < kColumns; ++i) {
        clearColumn(i);
        box(QStringLiteral("txtD"), i)->setText(QStringLiteral("0"));
        Frame1[size_t(i)]->hide();
    }
    clearTotals();
    for (int i = 7; i <= 13; ++i)
        box(QStringLiteral("txtDN"), i)->setText(QStringLiteral("0"));
    for (const char *name : {"txtFutR", "txtOptR", "txtPrim1", "txtBal1"})
        box(QLatin1String(name))->setText(QStringLiteral("0"));

    QSqlQuery q(m_ctx.db.sql());
    q.setForwardOnly(true);
    // Read by position: 0 Expiry, 1 Days, 2 Market, 3-4 CallIV/PutIV, 5 DNeutral, 6-9 Greeks, 10
    // Balance, 11 Expense, 12 Prim, 13 IntRate, 14 FutR, 15-16 CallR/PutR.
    q.prepare(QStringLiteral("SELECT Expiry, Days, Market, CallIV, PutIV, DNeutral, Delta, Gamma, Vega, Theta, "
                             "Balance, Expense, Prim, IntRate, FutR, CallR, PutR FROM TempSheetList WHERE Sheet = ?"));
    // When the setting is not 1, the volatility boxes are disabled for every shown column.
    const bool common = m_ctx.settings.intCommonIV == 1;
    // The next free column: selected items 0, 2 and 5 fill columns 0, 1 and 2.
    int k = 0;
    for (int item = 0; item < lstSheets->count() && k < kColumns; ++item) {
        if (!lstSheets->item(item)->isSelected())
            continue;
        const QString sheet = lstSheets->item(item)->text();
        q.bindValue(0, sheet);
        if (!q.exec()) {
            m_ctx.log.LogError(q.lastError().text(), QStringLiteral("AGGPROCESS"));
            // A failed query stops the loop; the columns filled so far are still totalled below.
            break;
        }
        // A sheet with no stored row takes no column.
        if (!q.next())
            continue;
        Column &c = m_columns[size_t(k)];
        c.shown = true;
        c.sheet = sheet;
        c.expense = q.value(11).toDouble();
        c.intRate = q.value(13).toDouble();
        c.futR = q.value(14).toDouble();
        // The options figure is the sum of the call and put figures.
        c.optR = q.value(15).toDouble() + q.value(16).toDouble();
        Frame1[size_t(k)]->setTitle(sheet);
        Frame1[size_t(k)]->show();
        const QString expiry = q.value(0).toString();
        const double days = q.value(1).toDouble();
        box(QStringLiteral("txtExpiry"), k)->setText(expiry);
        box(QStringLiteral("txtDays"), k)->setText(numberText(days));
        const QDate exp = parseShortDate(expiry);
        // Example: expiry 30 Jan with 7.5 days rounds to 8 and gives 22 Jan; an unreadable expiry
        // leaves Today blank.
        box(QStringLiteral("txtToday"), k)->setText(exp.isValid() ? shortDate(exp.addDays(-qint64(roundHalfEven(days))))
                                                                 : QString());
        box(QStringLiteral("txtMarket"), k)->setText(numberText(q.value(2).toDouble()));
        box(QStringLiteral("txtCallIV"), k)->setText(numberText(q.value(3).toDouble()));
        box(QStringLiteral("txtPutIV"), k)->setText(numberText(q.value(4).toDouble()));
        box(QStringLiteral("txtCallIV"), k)->setEnabled(common);
        box(QStringLiteral("txtPutIV"), k)->setEnabled(common);
        setFigure("txtDN", k, q.value(5).toDouble());
        setFigure("txtD", k, q.value(6).toDouble());
        setFigure("txtG", k, q.value(7).toDouble(), 2);
        setFigure("txtV", k, q.value(8).toDouble());
        setFigure("txtT", k, q.value(9).toDouble());
        setFigure("txtBal", k, q.value(10).toDouble());
        setFigure("txtNetBal", k, q.value(10).toDouble() - c.expense);
        setFigure("txtPrim", k, q.value(12).toDouble());
        setFigure("txtDN", k + 7, q.value(5).toDouble());
        ++k;
    }
    // Here every shown column is totalled, ticked or not; only CalcAggregate honours the
    // checkboxes.
    std::array<bool, kColumns> counted{};
    for (int i = 0; i < kColumns; ++i)
        counted[size_t(i)] = m_columns[size_t(i)].shown; // G >>> totals every shown column
    showTotals(counted);
    ColorTextBoxes();
    m_filling = false;
}

// Adds the displayed figures of counted columns, plus their stored expense, futR and optR. It
// writes TOTAL and the side panel, with the delta-neutral sum in both index kColumns and index 13.
void frmAggregateNew::showTotals(const std::array<bool, kColumns> &counted)
{
    double dn = 0, d = 0, g = 0, v = 0, t = 0, prim = 0, bal = 0, expense = 0, futR = 0, optR = 0;
    for (int i = 0; i < kColumns; ++i) {
        if (!counted[size_t(i)])
            continue;
        dn += figure("txtDN", i);
        d += figure("txtD", i);
        g += figure("txtG", i);
        v += figure("txtV", i);
        t += figure("txtT", i);
        prim += figure("txtPrim", i);
        bal += figure("txtBal", i);
        expense += m_columns[size_t(i)].expense;
        futR += m_columns[size_t(i)].futR;
        optR += m_columns[size_t(i)].optR;
    }
    setFigure("txtDN", kColumns, dn);
    setFigure("txtDN", 13, dn);
    setFigure("txtD", kColumns, d);
    setFigure("txtG", kColumns, g, 2);
    setFigure("txtV", kColumns, v);
    setFigure("txtT", kColumns, t);
    setFigure("txtPrim", kColumns, prim);
    setFigure("txtPrim1", -1, prim);
    setFigure("txtBal", kColumns, bal);
    setFigure("txtBal1", -1, bal);
    // The total net balance is the summed balances less the summed expenses.
    setFigure("txtNetBal", kColumns, bal - expense);
    setFigure("txtFutR", -1, futR);
    setFigure("txtOptR", -1, optR);
}

void frmAggregateNew::txtDays_LostFocus(int i)
{
    if (!m_columns[size_t(i)].shown)
        return;
    QLineEdit *days = box(QStringLiteral("txtDays"), i);
    const std::optional<double> n = typedNumberOf(days->text());
    // Unreadable text is silently set to 0; only a readable number outside the range also brings a
    // message.
    if (!n || !kSheetDaysRange.holds(*n)) {
        days->setText(QStringLiteral("0"));
        // Days past the range would count the valuation date from before any calendar.
        if (n)
            m_ctx.ui.messageBox(kSheetDaysRange.refusal(QStringLiteral("Days")), MsgButtons::Ok, MsgIcon::Exclamation);
        return;
    }
    const QDate expiry = parseShortDate(box(QStringLiteral("txtExpiry"), i)->text());
    const QDate today = expiry.addDays(-qint64(roundHalfEven(*n)));
    box(QStringLiteral("txtToday"), i)->setText(shortDate(today));
    // Each other column keeps its own expiry and gets the days from this day to it, floored at 0:
    // from 10 Jan, expiry 31 Jan gives 21 and expiry 5 Jan gives 0.
    if (i == 0) {
        // The first column's day is every column's day.
        for (int j = 1; j < kColumns; ++j) {
            box(QStringLiteral("txtToday"), j)->setText(shortDate(today));
            const QDate other = parseShortDate(box(QStringLiteral("txtExpiry"), j)->text());
            box(QStringLiteral("txtDays"), j)->setText(QString::number(std::max<qint64>(0, today.daysTo(other))));
        }
    }
    CalcAggregate();
}

// Revalues each shown column from its boxes. Any unreadable box, out-of-range figure or failed
// simulation returns before the totals, so columns revalued up to then keep their new figures.
void frmAggregateNew::CalcAggregate()
{
    if (m_filling)
        return;
    std::array<bool, kColumns> counted{};
    for (int j = 0; j < kColumns; ++j) {
        const Column &c = m_columns[size_t(j)];
        if (!c.shown)
            continue;
        const std::optional<double> days = numberOf(box(QStringLiteral("txtDays"), j)->text());
        const std::optional<double> market = typedNumberOf(box(QStringLiteral("txtMarket"), j)->text());
        const std::optional<double> callIV = typedNumberOf(box(QStringLiteral("txtCallIV"), j)->text());
        const std::optional<double> putIV = typedNumberOf(box(QStringLiteral("txtPutIV"), j)->text());
        if (!days || !market || !callIV || !putIV) {
            m_ctx.log.LogError(QStringLiteral("A box of %1 holds no number").arg(c.sheet), QStringLiteral("AGGPROCESS"));
            return;
        }
        // The figures a sheet can take; anything else values nothing.
        struct Limit {
            const char *label;
            double value;
            const NumberRange &range;
        };
        // Days are not range-checked here; line-by-line they are rounded and clamped to ±1e6 below
        // before becoming an int.
        for (const Limit &l : {Limit{"Market", *market, kAggregateMarketRange},
                               Limit{"C IV", *callIV, kSheetVolatilityRange}, Limit{"P IV", *putIV, kSheetVolatilityRange}}) {
            if (!l.range.holds(l.value)) {
                m_ctx.ui.messageBox(l.range.refusal(QLatin1String(l.label)), MsgButtons::Ok, MsgIcon::Exclamation);
                return;
            }
        }
        AggregateRequest rq;
        rq.sheet = c.sheet;
        rq.days = int(std::clamp(roundHalfEven(*days), -1e6, 1e6));
        rq.market = *market;
        rq.callIV = *callIV;
        rq.putIV = *putIV;
        // The rate is the sheet's stored IntRate; there is no box for it.
        rq.rate = c.intRate;
        AggregateBoxes b;
        const SimulationRun run = SimulateAggregate(m_ctx, rq, b);
        if (!run.ok) {
            m_ctx.log.LogError(run.error, QStringLiteral("AGGPROCESS"));
            m_ctx.ui.message(run.error);
            return;
        }
        // Prim is not among the simulated figures, so its box keeps the sheet's stored value.
        setFigure("txtBal", j, b.Bal);
        setFigure("txtDN", j, b.DN);
        setFigure("txtD", j, b.D);
        setFigure("txtG", j, b.G, 2);
        setFigure("txtT", j, b.T);
        setFigure("txtV", j, b.V);
        setFigure("txtNetBal", j, b.Bal - c.expense);
        setFigure("txtDN", j + 7, b.DN);
        // A shown but unticked column is revalued yet left out of TOTAL.
        counted[size_t(j)] = chkInclude[size_t(j)]->isChecked();
    }
    showTotals(counted);
    ColorTextBoxes();
}

void frmAggregateNew::ColorTextBoxes()
{
    for (auto it = m_boxes.cbegin(); it != m_boxes.cend(); ++it) {
        // Side-panel keys have no "#", so the whole key is the name.
        const QString name = it.key().section(u'#', 0, 0);
        static const QStringList coloured = {
            QStringLiteral("txtDN"), QStringLiteral("txtNetBal"), QStringLiteral("txtBal"),  QStringLiteral("txtD"),
            QStringLiteral("txtG"),  QStringLiteral("txtV"),      QStringLiteral("txtT"),    QStringLiteral("txtPrim"),
            QStringLiteral("txtBal1"), QStringLiteral("txtPrim1"), QStringLiteral("txtFutR"), QStringLiteral("txtOptR")};
        if (!coloured.contains(name))
            continue;
        // Unreadable text counts as 0 and stays cyan.
        const bool negative = numberOf(it.value()->text()).value_or(0) < 0;
        it.value()->setStyleSheet(negative ? QStringLiteral("color: red;") : QStringLiteral("color: cyan;"));
    }
}

// Installed only on the first four edit rows of columns 0..5. Days go through txtDays_LostFocus so
// the first column can pass its day on; the other boxes revalue directly. The event is always
// passed on.
bool frmAggregateNew::eventFilter(QObject *watched, QEvent *event)
{
    if (leavesBox(event)) {
        for (int i = 0; i < kColumns; ++i) {
            if (watched == box(QStringLiteral("txtDays"), i)) {
                txtDays_LostFocus(i);
                break;
            }
            if (watched == box(QStringLiteral("txtMarket"), i) || watched == box(QStringLiteral("txtCallIV"), i)
                || watched == box(QStringLiteral("txtPutIV"), i)) {
                CalcAggregate();
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmAggregateNew::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Nothing is scaled while the window that opened it is minimised.
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    // The scaling state is told whether it may scale, which it may not while the owner's window is
    // minimised; with no owner it always may.
    m_resizable.resized(!owner || !owner->isMinimized());
}

void frmAggregateNew::closeEvent(QCloseEvent *event)
{
    drainEventsBeforeClose(*this, m_ctx.ui);
    // Set after the pending events are drained; closing() reports it.
    m_closing = true;
    event->accept();
}

frmAggregateNew *ShowAggregate(AppContext &ctx, const QString &shownSheet, QWidget *owner, bool fitToScreen)
{
    // The window comes from ShowSingleWindow, which is handed a factory that builds one with these
    // arguments; whatever it returns is shown maximised.
    frmAggregateNew *w = ShowSingleWindow<frmAggregateNew>(
        owner, [&] { return new frmAggregateNew(ctx, shownSheet, owner, fitToScreen); });
    w->showMaximized();
    return w;
}

} // namespace kav
