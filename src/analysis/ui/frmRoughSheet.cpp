/*
 * Builds the frameless Rough Sheet panel. A grid holds a header row and two leg rows, row 1 being
 * the sold leg, and a read-only box shows the IV difference. The typed cells, Market through
 * Traded, feed RecalcRoughSheet. It fills each leg's IV, @IV, ThPrice and Diff cells, updates the
 * traded prices and gives the box's figure. Form_Load seeds both legs from the source's market and
 * days, lays the symbol's first option trades over them and recalculates. Each accepted edit runs
 * afterEdit, recalculate and fitToGrid, which size the grid and the window to the texts.
 */
#include "analysis/ui/frmRoughSheet.h"

#include "core/context.h"
#include "core/numbertext.h"
#include "core/ui/flexgrid.h"
#include "core/ui/singlewindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace kav {

namespace {

// Header texts in column order; the rs column indexes address the cells under them.
const QStringList kHeaders = {QStringLiteral("Market"),  QStringLiteral("Strike"),      QStringLiteral("OptType"),
                              QStringLiteral("Days"),    QStringLiteral("Int%"),        QStringLiteral("Div%"),
                              QStringLiteral("IV"),      QStringLiteral("Traded"),      QStringLiteral("@IV"),
                              QStringLiteral("ThPrice"), QStringLiteral("Diff in Rs/-")};

// Text that is not a number reads as 0.
double numberIn(const QString &text)
{
    return numberOf(text).value_or(0);
}

// A computed figure as shown: empty when there is none.
QString figureText(const std::optional<double> &v)
{
    // A missing figure shows as an empty cell, not as 0.
    return v ? numberText(*v) : QString();
}

const QString kNoIV = QStringLiteral("No IV");

// The four columns that recalculate writes; beforeEdit refuses edits to them.
bool computed(int col)
{
    return col == rsIV || col == rsAtIV || col == rsThPrice || col == rsDiff;
}

} // namespace

frmRoughSheet::frmRoughSheet(AppContext &ctx, const RoughSheetSource &source, QWidget *parent)
    : QFrame(parent, Qt::Dialog | Qt::FramelessWindowHint), m_ctx(ctx)
{
    setObjectName(QStringLiteral("frmRoughSheet"));
    setWindowTitle(QStringLiteral("Rough Sheet"));
    // No title bar: the raised panel shows where it ends.
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(2);

    vsFlexGrid1 = new FlexGrid(this);
    vsFlexGrid1->setObjectName(QStringLiteral("vsFlexGrid1"));
    vsFlexGrid1->setFixedCols(0);
    // One header row and two leg rows.
    vsFlexGrid1->setRows(3);
    vsFlexGrid1->setCols(kRoughSheetCols);
    vsFlexGrid1->setHeaderTexts(kHeaders);
    vsFlexGrid1->setEditable(true);
    // No scroll bars, since fitToGrid sizes the grid to fit all of its content.
    vsFlexGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    vsFlexGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int r = 1; r <= 2; ++r) {
        vsFlexGrid1->setCellForeColor(r, rsDiff, QColor(Qt::blue));
        vsFlexGrid1->setCellBackColor(r, rsDiff, QColor(Qt::yellow));
    }

    auto *label = new QLabel(QStringLiteral("Sell-1 Buy-2 %"), this);
    label->setObjectName(QStringLiteral("lblDiffIV"));
    m_txtDiffIV = new QLineEdit(QStringLiteral("0"), this);
    m_txtDiffIV->setObjectName(QStringLiteral("txtDiffIV"));
    // Read-only: only recalculate writes this box.
    m_txtDiffIV->setReadOnly(true);
    m_txtDiffIV->setAlignment(Qt::AlignRight);
    m_txtDiffIV->setFixedWidth(90);
    cmdClear = new QPushButton(QStringLiteral("Clear Data"), this);
    cmdClear->setObjectName(QStringLiteral("cmdClear"));
    cmdExit = new QPushButton(QStringLiteral("E&xit"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    for (QPushButton *b : {cmdClear, cmdExit})
        b->setAutoDefault(false);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(label);
    bottom->addWidget(m_txtDiffIV);
    bottom->addStretch(1);
    bottom->addWidget(cmdClear);
    bottom->addWidget(cmdExit);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(vsFlexGrid1);
    layout->addLayout(bottom);

    connect(vsFlexGrid1, &FlexGrid::beforeEdit, this, &frmRoughSheet::beforeEdit);
    connect(vsFlexGrid1, &FlexGrid::afterEdit, this, &frmRoughSheet::afterEdit);
    connect(cmdClear, &QPushButton::clicked, this, &frmRoughSheet::cmdClear_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, [this] {
        // Escape in an open cell gives up the typing, not the window.
        if (vsFlexGrid1->editing()) {
            if (QWidget *editor = QApplication::focusWidget()) {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(editor, &key);
            }
            return;
        }
        // With no cell open, Escape acts as the Exit button.
        cmdExit->click();
    });

    Form_Load(source);
}

QString frmRoughSheet::txtDiffIV() const
{
    return m_txtDiffIV->text();
}

void frmRoughSheet::Form_Load(const RoughSheetSource &source)
{
    // Market or days text that is not a number becomes 0 here.
    RoughLegs legs = DefaultRoughLegs(numberIn(source.txtMarket), numberIn(source.txtDays));
    QString error;
    // If the trades cannot be read, the error is logged and the grid is still filled from the
    // legs.
    if (!TakeFirstOptionTrades(m_ctx, source.txtSymbol, legs, &error))
        m_ctx.log.LogError(error, QStringLiteral("FRMROUGHSHEET_LOAD"));
    showLegs(legs);
    // As after an edit of the sold leg's market.
    afterEdit(1, rsMarket);
    // The cursor starts on the sold leg's Traded cell.
    vsFlexGrid1->setRow(1);
    vsFlexGrid1->setCol(rsTraded);
    vsFlexGrid1->setRowSel(1);
    vsFlexGrid1->setColSel(rsTraded);
}

RoughLegs frmRoughSheet::legsOfGrid() const
{
    RoughLegs legs;
    for (int i = 0; i < 2; ++i) {
        const int r = i + 1;
        RoughLeg &leg = legs[i];
        auto cell = [&](int c) { return numberIn(vsFlexGrid1->textMatrix(r, c)); };
        leg.Market = cell(rsMarket);
        leg.Strike = cell(rsStrike);
        leg.OptType = vsFlexGrid1->textMatrix(r, rsOptType);
        leg.Days = cell(rsDays);
        leg.Int = cell(rsInt);
        leg.Div = cell(rsDiv);
        // The computed cells are read with numberOf directly, so a cell that does not parse stays
        // without a value instead of taking the 0 that numberIn gives.
        leg.IV = numberOf(vsFlexGrid1->textMatrix(r, rsIV));
        leg.Traded = cell(rsTraded);
        leg.AtIV = numberOf(vsFlexGrid1->textMatrix(r, rsAtIV));
        leg.ThPrice = numberOf(vsFlexGrid1->textMatrix(r, rsThPrice));
        leg.Diff = numberOf(vsFlexGrid1->textMatrix(r, rsDiff));
    }
    return legs;
}

void frmRoughSheet::showLegs(const RoughLegs &legs)
{
    for (int i = 0; i < 2; ++i) {
        const int r = i + 1;
        const RoughLeg &leg = legs[i];
        // Indexed by column up to rsTraded. OptType gets its text instead, and the zero in the IV
        // place is replaced by showComputed just after.
        const double values[] = {leg.Market, leg.Strike, 0, leg.Days, leg.Int, leg.Div, 0, leg.Traded};
        for (int c = 0; c <= rsTraded; ++c)
            vsFlexGrid1->setTextMatrix(r, c, c == rsOptType ? leg.OptType : numberText(values[c]));
        showComputed(r, leg);
    }
}

void frmRoughSheet::beforeEdit(int, int col, bool *cancel)
{
    // Setting cancel keeps the computed columns from opening for typing.
    if (computed(col))
        *cancel = true;
}

void frmRoughSheet::afterEdit(int row, int col)
{
    const QString text = vsFlexGrid1->textMatrix(row, col);
    // Text that is not a number, in any column but OptType, is left as typed with no
    // recalculation. Typing "abc" as a strike leaves the figures unchanged, and the next
    // recalculation reads that cell as 0.
    if (col != rsOptType && !numberOf(text))
        return;
    // The sold leg's market is copied to the bought leg; editing row 2's market does not copy it
    // back.
    if (row == 1 && col == rsMarket)
        vsFlexGrid1->setTextMatrix(2, rsMarket, text);
    if (col == rsOptType)
        vsFlexGrid1->setTextMatrix(row, col, RoughOptType(text));
    recalculate();
}

// The computed cells and the traded prices follow the typed ones; the typed cells stay as typed.
void frmRoughSheet::recalculate()
{
    RoughLegs legs = legsOfGrid();
    RoughPricing pricing;
    pricing.precisionPrice = m_ctx.settings.dblPrecisionPrice;
    pricing.allowBelowIntrinsic = m_ctx.settings.boolAllowBelowIntrinsic;
    pricing.ui = &m_ctx.ui;
    pricing.log = &m_ctx.log;
    // RecalcRoughSheet may change each leg's Traded, so those cells are written back below along
    // with the computed ones.
    const std::optional<double> diffIV = RecalcRoughSheet(legs, pricing);
    for (int i = 0; i < 2; ++i) {
        vsFlexGrid1->setTextMatrix(i + 1, rsTraded, numberText(legs[i].Traded));
        showComputed(i + 1, legs[i]);
    }
    fitToGrid();
    // With no difference to show the box is left empty.
    m_txtDiffIV->setText(figureText(diffIV));
}

// A leg's IV that could not be found reads "No IV" in red; the figures resting on it are empty.
void frmRoughSheet::showComputed(int row, const RoughLeg &leg)
{
    vsFlexGrid1->setTextMatrix(row, rsIV, leg.IV ? numberText(*leg.IV) : kNoIV);
    vsFlexGrid1->setCellForeColor(row, rsIV, leg.IV ? QColor() : QColor(Qt::red));
    vsFlexGrid1->setTextMatrix(row, rsAtIV, figureText(leg.AtIV));
    vsFlexGrid1->setTextMatrix(row, rsThPrice, figureText(leg.ThPrice));
    vsFlexGrid1->setTextMatrix(row, rsDiff, figureText(leg.Diff));
}

// Sets Div and every column after it to "0" on both legs and clears any red IV text, leaving
// Market through Int as typed. Nothing is recalculated, so the box keeps its last figure.
void frmRoughSheet::cmdClear_Click()
{
    for (int r = 1; r <= 2; ++r) {
        for (int c = rsDiv; c < kRoughSheetCols; ++c)
            vsFlexGrid1->setTextMatrix(r, c, QStringLiteral("0"));
        vsFlexGrid1->setCellForeColor(r, rsIV, QColor());
    }
}

// Every column as wide as its texts, and the window as wide as the grid.
void frmRoughSheet::fitToGrid()
{
    vsFlexGrid1->autoSizeCols(0, kRoughSheetCols - 1, 12);
    // Width is the grid's two frame edges plus every column. Height is the frames, the header view
    // and data rows 1 and up, since row 0's height is counted through the header.
    int width = 2 * vsFlexGrid1->frameWidth();
    for (int c = 0; c < kRoughSheetCols; ++c)
        width += vsFlexGrid1->colWidth(c);
    int height = 2 * vsFlexGrid1->frameWidth() + vsFlexGrid1->horizontalHeader()->sizeHint().height();
    for (int r = 1; r < vsFlexGrid1->rows(); ++r)
        height += vsFlexGrid1->rowHeight(r);
    vsFlexGrid1->setFixedSize(width, height);
    // The window then grows or shrinks to hold the fixed-size grid.
    adjustSize();
}

void frmRoughSheet::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Only the first show places the panel; later shows leave it where it is.
    if (m_placed)
        return;
    m_placed = true;
    // Over the middle of the window it was opened from.
    if (QWidget *owner = parentWidget()) {
        QRect frame(QPoint(), size());
        // The owner's centre is mapped to screen coordinates, since a top-level window is moved in
        // those.
        frame.moveCenter(owner->mapToGlobal(owner->rect().center()));
        move(frame.topLeft());
    }
}

frmRoughSheet *ShowRoughSheet(AppContext &ctx, const RoughSheetSource &source, QWidget *owner)
{
    frmRoughSheet *window =
        ShowSingleWindow<frmRoughSheet>(owner, [&] { return new frmRoughSheet(ctx, source, owner); });
    // Focus goes to the grid on every call, so typing reaches the cells at once.
    window->grid()->setFocus(Qt::OtherFocusReason);
    return window;
}

} // namespace kav
