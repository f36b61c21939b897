/*
 * Shows a filtered list of stored trades in a grid, with buy and sell totals, and lets unnumbered
 * trades be ticked and deleted. The filter boxes feed collectFilter, cmdOK_Click passes the filter
 * to m_track.View, and showRows puts the result in the grid. After a delete, showRows only takes
 * out the rows that left; any other result has its row count refilled and is then written whole by
 * ColorFlexGrid through writeRows. m_rows, m_rowsWritten, m_look and m_shapes must agree with what
 * the grid shows: the partial path and the column fitting both read them instead of the cells.
 * m_ticks counts ticked Sel cells, and Delete is enabled while it is positive.
 */
#include "analysis/ui/frmTrack.h"

#include "core/ui/boxfocus.h"
#include "core/ui/okexit.h"
#include "core/ui/windowwork.h"

#include "core/ui/singlewindow.h"

#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/typednumber.h"
#include "core/parallelfor.h"
#include "core/ui/flexgrid.h"
#include "core/ui/windowplacement.h"
#include "import/tradeimport.h"
#include "shell/ui/gridformats.h"
#include "store/classifiers.h"
#include "store/schema.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace kav {

namespace {

// Must equal the size of kColumns: rowTexts fills exactly this many cells, in this column order.
constexpr int kColumnCount = 13;
const QStringList kColumns = {QStringLiteral("Sel"),      QStringLiteral("Dated"),    QStringLiteral("F_O"),
                              QStringLiteral("Strike"),   QStringLiteral("Units"),    QStringLiteral("Traded"),
                              QStringLiteral("TradeNo"),  QStringLiteral("TradeNum"), QStringLiteral("Timed"),
                              QStringLiteral("DatedSort"), QStringLiteral("Units_CF"), QStringLiteral("Sheet"),
                              QStringLiteral("Exchange")};

// A stored time "yyyy-MM-dd HH:mm:ss" in the general date form "dd/MM/yyyy HH:mm:ss". The common
// form is rearranged as text, without the time-zone work of a date-time for each of many rows;
// any other text goes through a date-time, and is shown as stored when it reads as none.
QString shownTimed(const QString &stored)
{
    // Reads `count` digits starting at `from` into *value, e.g. "07" gives 7; returns false at the
    // first non-digit character.
    const auto digits = [&](int from, int count, int *value) {
        *value = 0;
        for (int i = from; i < from + count; ++i) {
            const char16_t ch = stored[i].unicode();
            if (ch < u'0' || ch > u'9')
                return false;
            *value = *value * 10 + (ch - u'0');
        }
        return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    // The fast path needs exactly 19 characters with the separators in place and a real date and
    // time, so a month of 13 or an hour of 25 falls through to the parse below.
    if (stored.size() == 19 && stored[4] == u'-' && stored[7] == u'-' && stored[10] == u' ' && stored[13] == u':'
        && stored[16] == u':' && digits(0, 4, &y) && digits(5, 2, &mo) && digits(8, 2, &d) && digits(11, 2, &h)
        && digits(14, 2, &mi) && digits(17, 2, &sec) && QDate::isValid(y, mo, d) && QTime::isValid(h, mi, sec))
        return stored.mid(8, 2) + u'/' + stored.mid(5, 2) + u'/' + stored.left(4) + stored.mid(10);
    // Any other form is parsed with the stored format; text that does not parse is returned
    // unchanged.
    const QDateTime timed = QDateTime::fromString(stored, schema::kDateTimeFormat);
    return timed.isValid() ? generalDate(timed) : stored;
}

QComboBox *combo(QWidget *parent, const char *name, const QStringList &items)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->addItems(items);
    return c;
}

// findText gives -1 for a missing item, so an unknown text selects the first item.
void select(QComboBox *c, const QString &text)
{
    c->setCurrentIndex(std::max(0, c->findText(text)));
}

// The sheet box's first item is "---ALL---", every other box's is "ALL"; either one means no
// filter from that box.
bool isAll(const QComboBox *c)
{
    return c->currentText() == QLatin1String("ALL") || c->currentText() == QLatin1String("---ALL---");
}

} // namespace

// A dialog-like window with a title and a close button only; its size is fixed after layout.
frmTrack::frmTrack(TradeImport &import, const QString &shownSheet, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ctx(import.ctx()), m_track(import)
{
    setObjectName(QStringLiteral("frmTrack"));
    setWindowTitle(QStringLiteral("Trade Track"));

    comView = combo(this, "comView", {QStringLiteral("ALL"), QStringLiteral("SELECTED")});
    comSheet = combo(this, "comSheet", {QStringLiteral("---ALL---")});
    comSelect = combo(this, "comSelect",
                      {QStringLiteral("ALL"), QStringLiteral("FUT"), QStringLiteral("EQ"), QStringLiteral("OPT"),
                       QStringLiteral("CE"), QStringLiteral("PE")});
    comDated = combo(this, "comDated", {QStringLiteral("ALL"), QStringLiteral("DATED")});
    txtDate = new QDateEdit(this);
    typeIntoClickedPart(txtDate);
    txtDate->setObjectName(QStringLiteral("txtDate"));
    txtDate->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    txtDate->setCalendarPopup(true);
    comStrike = combo(this, "comStrike", {QStringLiteral("ALL"), QStringLiteral("STRIKE")});
    // Starts disabled; only comSelect_Click and comStrike_Click enable it, for option instruments
    // with a strike filter.
    txtStrike = new QLineEdit(QStringLiteral("2400"), this);
    txtStrike->setObjectName(QStringLiteral("txtStrike"));
    txtStrike->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtStrike->setEnabled(false);
    comTrade = combo(this, "comTrade",
                     {QStringLiteral("ALL"), QStringLiteral("TRADE"), QStringLiteral("MANUAL"), QStringLiteral("HAND"),
                      QStringLiteral("BONUS"), QStringLiteral("SPLIT"), QStringLiteral("DIVIDEND"),
                      QStringLiteral("CARRY")});
    comSheet->setMinimumContentsLength(22);
    comSheet->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    auto *filters = new QGridLayout;
    // Each caption goes above its control in its own column; the buddy lets the caption's mnemonic
    // focus the control.
    const std::pair<const char *, QWidget *> cells[] = {
        {"View", comView},       {"Sheet", comSheet},         {"Instrument", comSelect}, {"Dated", comDated},
        {"Date", txtDate},       {"Strike/All", comStrike},   {"Strike", txtStrike},     {"Trade/Manual", comTrade}};
    int column = 0;
    for (const auto &[caption, control] : cells) {
        auto *label = new QLabel(QLatin1String(caption), this);
        label->setBuddy(control);
        filters->addWidget(label, 0, column);
        filters->addWidget(control, 1, column);
        ++column;
    }
    // Column 1, the sheet box, takes any extra width.
    filters->setColumnStretch(1, 1);

    chkAll = new QCheckBox(QStringLiteral("&ALL"), this);
    chkAll->setObjectName(QStringLiteral("chkAll"));
    FlexGridTrack = new FlexGrid(this);
    FlexGridTrack->setObjectName(QStringLiteral("FlexGridTrack"));
    FlexGridTrack->setFixedCols(0);
    FlexGridTrack->setCols(kColumns.size());
    FlexGridTrack->setRows(1);
    FlexGridTrack->setHeaderTexts(kColumns);
    // Edits are limited by beforeEdit to the Sel cell of a tickable row.
    FlexGridTrack->setEditable(true);
    FlexGridTrack->setFlexSelectionMode(FlexGrid::SelectionMode::ByRow);

    cmdOK = new QPushButton(QStringLiteral("&View"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdDelete = new QPushButton(QStringLiteral("&Delete"), this);
    cmdDelete->setObjectName(QStringLiteral("cmdDelete"));
    cmdExit = new QPushButton(QStringLiteral("E&xit"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    lblCount = new QLabel(QStringLiteral("0"), this);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    lblRecords = new QLabel(QStringLiteral("Records Found"), this);
    lblRecords->setObjectName(QStringLiteral("lblRecords"));
    QFont bold = lblCount->font();
    bold.setBold(true);
    lblCount->setFont(bold);
    lblRecords->setFont(bold);

    auto *statusBar = new QStatusBar(this);
    statusBar->setObjectName(QStringLiteral("StatusBar1"));
    statusBar->setSizeGripEnabled(false);
    // Six panels take the totals from showTotals; the seventh is cleared there.
    for (int i = 0; i < 7; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        statusBar->addWidget(m_panels[i], 1);
    }

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(lblCount);
    bottom->addWidget(lblRecords);
    bottom->addStretch(1);
    bottom->addWidget(cmdOK);
    bottom->addWidget(cmdDelete);
    bottom->addWidget(cmdExit);
    auto *main = new QVBoxLayout(this);
    main->addLayout(filters);
    main->addWidget(chkAll);
    main->addWidget(FlexGridTrack, 1);
    main->addLayout(bottom);
    main->addWidget(statusBar);

    connect(comView, &QComboBox::activated, this, &frmTrack::comView_Click);
    connect(comSelect, &QComboBox::activated, this, &frmTrack::comSelect_Click);
    connect(comStrike, &QComboBox::activated, this, &frmTrack::comStrike_Click);
    connect(comDated, &QComboBox::activated, this, &frmTrack::comDated_Click);
    // Choosing a sheet or a trade kind views at once; the other boxes go through handlers that set
    // enablement first.
    connect(comSheet, &QComboBox::activated, this, &frmTrack::cmdOK_Click);
    connect(comTrade, &QComboBox::activated, this, &frmTrack::cmdOK_Click);
    connect(chkAll, &QCheckBox::clicked, this, &frmTrack::chkAll_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmTrack::cmdOK_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &frmTrack::cmdDelete_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);
    connect(FlexGridTrack, &FlexGrid::beforeEdit, this, &frmTrack::beforeEdit);
    connect(FlexGridTrack, &FlexGrid::afterEdit, this, &frmTrack::afterEdit);
    // Enter on the instrument box moves focus to the Dated box, and the strike box selects its
    // text when focused.
    comSelect->installEventFilter(this);
    txtStrike->installEventFilter(this);
    clickOnEnter(this, cmdOK);
    clickOnEscape(this, cmdExit);

    // dateChanged is connected only after Form_Load, so setting today's date there does not run a
    // second view; `activated` fires only on user choices, so the select() calls do not run one
    // either.
    Form_Load(shownSheet);
    connect(txtDate, &QDateEdit::dateChanged, this, &frmTrack::cmdOK_Click);
    resize(980, 560);
    setFixedSize(size());
}

void frmTrack::Form_Load(const QString &shownSheet)
{
    // A negative colDated makes the first cmdOK_Click map the column positions.
    colDated = -1;
    FormatTrackGrid(m_ctx, *FlexGridTrack);
    comSheet->addItems(m_track.sheetNames());
    const QString wanted = shownSheet.trimmed().toUpper();
    int at = 0;
    // Matches trimmed and case-blind, skipping item 0; an empty or unmatched sheet leaves
    // "---ALL---" selected.
    for (int i = 1; i < comSheet->count() && !wanted.isEmpty(); ++i) {
        if (comSheet->itemText(i).trimmed().toUpper() == wanted) {
            at = i;
            break;
        }
    }
    comSheet->setCurrentIndex(at);
    select(comView, QStringLiteral("SELECTED"));
    select(comSelect, QStringLiteral("ALL"));
    select(comDated, QStringLiteral("DATED"));
    select(comStrike, QStringLiteral("ALL"));
    select(comTrade, QStringLiteral("ALL"));
    txtDate->setDate(m_ctx.clock.today());
    applyViewRule();
    cmdDelete->setEnabled(false);
    // The window opens with its first view already run.
    cmdOK_Click();
}

// "SELECTED" opens the other filters, "ALL" leaves only the sheet.
void frmTrack::applyViewRule()
{
    const bool selected = comView->currentText() == QLatin1String("SELECTED");
    // txtDate is not in the list: only comDated_Click enables or disables it.
    for (QWidget *w : {static_cast<QWidget *>(comSelect), static_cast<QWidget *>(comDated),
                       static_cast<QWidget *>(comStrike), static_cast<QWidget *>(txtStrike),
                       static_cast<QWidget *>(comTrade)})
        w->setEnabled(selected);
}

void frmTrack::comView_Click()
{
    applyViewRule();
    cmdOK_Click();
}

void frmTrack::comSelect_Click()
{
    const QString s = comSelect->currentText();
    // These instruments have no strike, so the strike filter is reset to ALL and both strike
    // controls are locked.
    if (s == QLatin1String("ALL") || s == QLatin1String("FUT") || s == QLatin1String("EQ")) {
        select(comStrike, QStringLiteral("ALL"));
        comStrike->setEnabled(false);
        txtStrike->setEnabled(false);
    } else {
        comStrike->setEnabled(true);
        txtStrike->setEnabled(true);
    }
    cmdOK_Click();
}

void frmTrack::comStrike_Click()
{
    txtStrike->setEnabled(!isAll(comStrike));
    cmdOK_Click();
}

void frmTrack::comDated_Click()
{
    txtDate->setEnabled(!isAll(comDated));
    cmdOK_Click();
}

// The filter the boxes give; false when the strike box holds no number.
bool frmTrack::collectFilter(TrackFilter *f)
{
    // With view ALL, only the sheet filters; the remaining fields stay as TrackFilter defaults.
    f->selected = comView->currentText() == QLatin1String("SELECTED");
    if (!isAll(comSheet))
        f->sheet = comSheet->currentText();
    if (!f->selected)
        return true;
    f->instrument = comSelect->currentText();
    if (!isAll(comStrike)) {
        // A sign inside the number (an exponent's) would be dropped with the others.
        if (cleaningChangesNumber(txtStrike->text()))
            return false;
        // The cleaned text is written back to the box before it is read, so the user sees the
        // strike that was used.
        const QString cleaned = TradeTrack::cleanStrike(txtStrike->text());
        txtStrike->setText(cleaned);
        const std::optional<double> strike = numberOf(cleaned);
        if (!strike)
            return false;
        f->strike = *strike;
    }
    if (!isAll(comDated))
        f->dated = txtDate->date();
    f->tradeKind = comTrade->currentText();
    return true;
}

void frmTrack::cmdOK_Click()
{
    // The WindowWork object is held for the whole view; OK stays disabled until the view has
    // finished.
    const WindowWork work(*this);
    cmdOK->setEnabled(false);
    TrackFilter f;
    // A bad strike empties the grid rather than leaving the last result beside an invalid filter.
    if (!collectFilter(&f)) {
        clearRows();
        m_ctx.ui.message(QStringLiteral("Strike! Invalid"));
        txtStrike->setFocus();
        cmdOK->setEnabled(true);
        return;
    }
    std::vector<TrackRow> rows;
    QString error;
    // A failed view is logged under "TRACKVIEW" and shown as zero records.
    if (!m_track.View(f, &rows, &error)) {
        m_ctx.log.LogError(error, QStringLiteral("TRACKVIEW"));
        rows.clear();
    }
    // Counted before the rows are moved into showRows.
    lblCount->setText(QString::number(rows.size()));
    showRows(std::move(rows));
    // Every shown tick is cleared by this point, so Delete is disabled and m_ticks is reset to 0
    // below.
    cmdDelete->setEnabled(false);
    if (colDated < 0)
        setColNumbers();
    showTotals();
    // Writes the rows when showRows left them unwritten or the look has changed, then fits the
    // grid.
    ColorFlexGrid();
    cmdOK->setEnabled(true);
    FlexGridTrack->setColDataType(colSel, FlexGrid::ColType::Boolean);
    m_ticks = 0;
}

void frmTrack::clearRows()
{
    FlexGrid &g = *FlexGridTrack;
    // m_rowsWritten is false, so the next showRows refills the grid instead of taking rows out.
    m_rows.clear();
    m_rowsWritten = false;
    m_shapes.clear();
    g.clearCells();
    g.setRows(1);
    g.setHeaderTexts(kColumns);
}

// The grid rows of the shown trades that `next` leaves out, when `next` is the shown trades less
// a few of them, as after a delete; none when it is something else. Each row taken out of a grid
// moves those below it, so many are rather written anew.
std::optional<std::vector<int>> frmTrack::rowsLeftOut(const std::vector<TrackRow> &next) const
{
    constexpr size_t kFew = 256;
    // More new rows than shown ones, or more than kFew gone, means a full rewrite.
    if (next.size() > m_rows.size() || m_rows.size() - next.size() > kFew)
        return std::nullopt;
    std::vector<int> out;
    size_t at = 0;
    // Walks both lists in order. Shown A B C D E with next A C E: A, C and E match, B and D give
    // grid rows {2, 4}, and `at` ends at 3, the size of next.
    for (size_t r = 0; r < m_rows.size(); ++r) {
        if (at < next.size() && next[at] == m_rows[r])
            ++at;
        else if (out.size() < kFew)
            out.push_back(int(r) + 1);
        else
            return std::nullopt;
    }
    // Something in next that was not matched in order means next is not a shortened copy of the
    // shown rows.
    if (at != next.size())
        return std::nullopt;
    return out;
}

// The trades of a View in the grid. When they are the shown ones less a few (the trades a delete
// took out) only those rows leave, and the others, as they are shown already, get their ticks
// taken off; any other result is written whole by ColorFlexGrid.
void frmTrack::showRows(std::vector<TrackRow> next)
{
    FlexGrid &g = *FlexGridTrack;
    // The partial path needs the grid texts to match m_rows, which only writeRows sets.
    const std::optional<std::vector<int>> gone = m_rowsWritten ? rowsLeftOut(next) : std::nullopt;
    if (!gone) {
        m_rows = std::move(next);
        g.setRedraw(false);
        // Sets the row count only; ColorFlexGrid writes the texts, since m_rowsWritten is false.
        g.refillRows(int(m_rows.size()), int(kColumns.size()), false);
        g.setHeaderTexts(kColumns);
        g.setRedraw(true);
        m_rowsWritten = false;
        return;
    }
    g.setRedraw(false);
    QString cells[kColumnCount];
    // The shapes of the rows leaving are subtracted using the old m_rows and m_look, before m_rows
    // is replaced.
    for (const int row : *gone) {
        rowTexts(m_rows[size_t(row - 1)], m_look, cells);
        forgetShapes(cells);
    }
    g.removeDataRows(*gone);
    m_rows = std::move(next);
    const FlexGrid::CellBatch batch(g);
    // Only Sel cells that are not already "0" are rewritten, inside one batch.
    for (int r = 1; r < g.rows(); ++r)
        if (g.textMatrix(r, 0) != QLatin1String("0"))
            g.setTextMatrix(r, 0, QStringLiteral("0"));
    g.setRedraw(true);
}

void frmTrack::showTotals()
{
    const TrackTotals t = TradeTrack::Totals(m_rows);
    const std::pair<const char *, double> figures[] = {{"Buy Qty : ", t.buyQty},   {"Buy Avg. : ", t.buyAvg},
                                                       {"Buy Value : ", t.buyValue}, {"Sell Qty : ", t.sellQty},
                                                       {"Sell Avg. : ", t.sellAvg}, {"Sell Value : ", t.sellValue}};
    // Each panel shows its caption followed by the figure from TradeTrack::Totals over the shown
    // rows.
    for (int i = 0; i < 6; ++i)
        m_panels[i]->setText(QLatin1String(figures[i].first) + numberText(figures[i].second));
    m_panels[6]->clear();
}

QString frmTrack::panel(int i) const
{
    // Panels are numbered 1 to 7 here; any other number gives empty text.
    return i >= 1 && i <= 7 ? m_panels[i - 1]->text() : QString();
}

void frmTrack::setColNumbers()
{
    // Indexed in kColumns order; Exchange, the 13th column, has no position field and is skipped
    // by the bound check.
    qint16 *const positions[] = {&colSel,   &colDated,   &colF_O,      &colStrike,      &colUnits,    &colTraded,
                             &colTradeNo, &colTradeNum, &colTimed, &colDatedSort, &colUnits_CF, &colSheet};
    for (int c = 0; c < FlexGridTrack->cols(); ++c) {
        const int at = kColumns.indexOf(FlexGridTrack->textMatrix(0, c));
        if (at >= 0 && at < int(std::size(positions)))
            *positions[at] = qint16(c);
    }
}

void frmTrack::ColorFlexGrid()
{
    FlexGrid &g = *FlexGridTrack;
    g.setRedraw(false);
    // The current cell is kept across any rewrite.
    const int row = g.row();
    const int col = g.col();
    const RowLook look = currentLook();
    if (!m_rowsWritten || look != m_look)
        writeRows(look);
    g.setRow(row);
    g.setCol(col);
    g.autoSizeRows();
    // Only the distinct shapes with a count above zero are passed on, so column widths come from
    // the counts, not from reading cells.
    std::vector<QSet<QString>> shapes(m_shapes.size());
    for (size_t c = 0; c < m_shapes.size(); ++c)
        for (auto it = m_shapes[c].cbegin(); it != m_shapes[c].cend(); ++it)
            shapes[c].insert(it.key());
    g.autoSizeColsTo(0, g.cols() - 1, shapes, 8);
    g.setRedraw(true);
}

frmTrack::RowLook frmTrack::currentLook() const
{
    // Fine strikes when precision is above 2 or below 0.05: 0.01 is fine, 0.05 is not.
    const double precision = m_ctx.settings.dblPrecisionPrice;
    // When the precision, put colour or even-digit setting changes, the look differs from m_look
    // and ColorFlexGrid writes every row again.
    return {precision > 2 || precision < 0.05, ProfileColor(m_ctx.colorFont.TradeTrack.PutColor),
            FlexGridTrack->digitsEven()};
}

// A trade's row as it is shown: its values, `Strike` and `Traded` in their formats (a currency or
// interest-rate sheet's strike with four decimals when the price precision asks for them).
void frmTrack::rowTexts(const TrackRow &t, const RowLook &look, QString *cells)
{
    const bool fine = look.fine && (IsCurrencySymbol(t.Sheet) || IsInterestRateSymbol(t.Sheet));
    // Sel always starts unticked.
    cells[0] = QStringLiteral("0");
    cells[1] = t.Dated;
    cells[2] = t.F_O;
    // Four decimals only for currency or interest-rate sheets under a fine look; every other sheet
    // gets two.
    cells[3] = formatNumberText(numberText(t.Strike), fine ? QStringLiteral("#0.0000") : QStringLiteral("#0.00"));
    cells[4] = numberText(t.Units);
    cells[5] = formatNumberText(numberText(t.Traded), QStringLiteral("#0.0000"));
    cells[6] = QString::number(t.TradeNo);
    cells[7] = t.TradeNum;
    cells[8] = shownTimed(t.Timed);
    cells[9] = QString::number(t.DatedSort);
    cells[10] = QString::number(t.Units_CF);
    cells[11] = t.Sheet;
    cells[12] = t.Exchange;
}

// Every data row as rowTexts() shows it, a row of no exchange trade in the put colour. The texts
// are made on every core and the grid takes them in one batch, for a history of tens of thousands
// of trades; each column's text shapes are counted on the way, for fitting the columns without
// reading a cell, then and after rows have left.
void frmTrack::writeRows(const RowLook &look)
{
    FlexGrid &g = *FlexGridTrack;
    struct RowTexts {
        QString cells[kColumnCount];
    };
    std::vector<RowTexts> texts(m_rows.size());
    using Shapes = std::vector<QHash<QString, int>>;
    constexpr size_t kShare = 1024;
    // One shapes table per chunk of kShare rows, e.g. 2500 rows give 3; each chunk writes only its
    // own texts and its own table, so the cores share no counters.
    std::vector<Shapes> shares((m_rows.size() + kShare - 1) / kShare, Shapes(size_t(kColumnCount)));
    parallelFor(m_rows.size(), kShare, [&](size_t begin, size_t end) {
        // The table is chosen by begin / kShare, which relies on parallelFor chunks starting at
        // multiples of kShare.
        Shapes &shapes = shares[begin / kShare];
        for (size_t r = begin; r < end; ++r) {
            rowTexts(m_rows[r], look, texts[r].cells);
            for (int c = 0; c < kColumnCount; ++c)
                ++shapes[size_t(c)][FlexGrid::textShape(texts[r].cells[c], look.evenDigits)];
        }
    });
    const std::vector<QBrush> putFores(size_t(kColumnCount), QBrush(look.put));
    {
        const FlexGrid::CellBatch batch(g);
        for (size_t r = 0; r < m_rows.size(); ++r) {
            // Rows with a trade number of zero or less take the put colour, and only when that
            // colour is valid.
            const bool coloured = m_rows[r].TradeNo <= 0 && look.put.isValid();
            g.fillRow(int(r) + 1, texts[r].cells, coloured ? putFores.data() : nullptr, kColumnCount);
        }
    }
    // The chunk counts are summed into m_shapes, which forgetShapes later decrements.
    m_shapes.assign(size_t(kColumnCount), {});
    for (const Shapes &share : shares)
        for (int c = 0; c < kColumnCount; ++c)
            for (auto it = share[size_t(c)].cbegin(); it != share[size_t(c)].cend(); ++it)
                m_shapes[size_t(c)][it.key()] += it.value();
    // Stored so forgetShapes computes shapes with the same even-digit setting that counted them.
    m_look = look;
    m_rowsWritten = true;
}

// A row's texts leave the columns' shapes.
void frmTrack::forgetShapes(const QString *cells)
{
    // The size check covers m_shapes being empty after clearRows.
    for (int c = 0; c < kColumnCount && size_t(c) < m_shapes.size(); ++c) {
        const auto it = m_shapes[size_t(c)].find(FlexGrid::textShape(cells[c], m_look.evenDigits));
        // A shape is removed when its count reaches zero, so it no longer affects column widths.
        if (it != m_shapes[size_t(c)].end() && --it.value() <= 0)
            m_shapes[size_t(c)].erase(it);
    }
}

bool frmTrack::rowTickable(int row) const
{
    // Empty or non-numeric trade numbers are not tickable.
    const std::optional<double> tradeNo = numberOf(FlexGridTrack->textMatrix(row, colTradeNo).trimmed());
    return tradeNo && *tradeNo <= 0;
}

void frmTrack::beforeEdit(int row, int col, bool *cancel)
{
    // Cancels every edit except a Sel cell on a data row whose trade is tickable.
    if (col != colSel || row < 1 || !rowTickable(row))
        *cancel = true;
}

void frmTrack::afterEdit(int row, int col)
{
    const WindowWork work(*this);
    if (col != colSel)
        return;
    // Each toggle adds or removes one tick.
    m_ticks += FlexGridTrack->cellChecked(row, col) ? 1 : -1;
    cmdDelete->setEnabled(m_ticks > 0);
}

void frmTrack::chkAll_Click()
{
    // Counts from zero again: ticking all counts each ticked row, and unticking leaves zero.
    m_ticks = 0;
    const bool on = chkAll->isChecked();
    for (int r = 1; r < FlexGridTrack->rows(); ++r) {
        // Only rows whose trade number reads as exactly zero; a non-number is also skipped.
        if (numberOf(FlexGridTrack->textMatrix(r, colTradeNo).trimmed()) != 0.0)
            continue;
        FlexGridTrack->setTextMatrix(r, colSel, on ? QStringLiteral("1") : QStringLiteral("0"));
        if (on)
            ++m_ticks;
    }
    cmdDelete->setEnabled(m_ticks > 0);
}

void frmTrack::cmdDelete_Click()
{
    const WindowWork work(*this);
    // Nothing happens unless the user confirms.
    if (m_ctx.ui.messageBox(QStringLiteral(" Are U Sure"), MsgButtons::OkCancel) == MsgAnswer::Cancel)
        return;
    cmdDelete->setEnabled(false);
    cmdExit->setEnabled(false);
    {
        // The delete's reversals and refresh yield: the filters and ticks stay as the delete read
        // them until it has ended.
        const HeldInputs held{comView,   comSheet, comSelect, comDated, txtDate,      comStrike,
                              txtStrike, comTrade, chkAll,    cmdOK,    FlexGridTrack};
        if (m_rows.empty()) {
            m_ctx.ui.message(QStringLiteral("Record Not Found"));
        } else {
            std::vector<TrackRow> ticked;
            // Takes the ticked rows with a zero trade number, mapping grid row r to m_rows[r - 1];
            // this relies on the grid rows being in m_rows order.
            for (int r = 1; r < FlexGridTrack->rows(); ++r)
                if (FlexGridTrack->cellChecked(r, colSel)
                    && numberOf(FlexGridTrack->textMatrix(r, colTradeNo).trimmed()) == 0.0)
                    ticked.push_back(m_rows[size_t(r - 1)]);
            // Only the Busy outcome is reported; any other outcome goes straight to the view
            // again.
            if (m_track.DeleteTrades(ticked) == TrackDeleteOutcome::Busy)
                m_ctx.ui.messageBox(
                    QStringLiteral("A trade load is running: no trade was deleted.\rDelete again when it has ended."),
                    MsgButtons::Ok, MsgIcon::Exclamation, QStringLiteral("Trade Track"));
            // Viewing again after the delete lets showRows take out just the deleted rows when the
            // result is the old one minus a few.
            cmdOK_Click();
        }
    }
    cmdExit->setEnabled(true);
    // The window may have closed during the delete, so focus is restored only while it is visible.
    if (isVisible()) {
        activateWindow();
        if (cmdDelete->isEnabled())
            cmdDelete->setFocus();
    }
}

bool frmTrack::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == comSelect && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            comDated->setFocus();
    } else if (watched == txtStrike && event->type() == QEvent::FocusIn) {
        // Selection is deferred until after the focus event has been handled.
        QTimer::singleShot(0, txtStrike, &QLineEdit::selectAll);
    }
    // The event always goes on to the base class, so the watched widgets still handle it.
    return QWidget::eventFilter(watched, event);
}

void frmTrack::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_centred makes the window centre only on its first show.
    centreOnFirstShow(*this, m_centred);
}

void frmTrack::closeEvent(QCloseEvent *event)
{
    drainEventsBeforeClose(*this, m_ctx.ui);
    // Set only after pending events are drained.
    m_closing = true;
    event->accept();
}

frmTrack *ShowTrack(TradeImport &import, const QString &shownSheet, QWidget *owner)
{
    // Without a loaded sheet no window opens, and the caller gets null.
    if (shownSheet.trimmed().isEmpty()) {
        import.ctx().ui.message(QStringLiteral("Load a Sheet First"));
        return nullptr;
    }
    // The lambda builds a new window for the sheet whenever ShowSingleWindow calls it.
    frmTrack *window = ShowSingleWindow<frmTrack>(owner, [&] { return new frmTrack(import, shownSheet, owner); });
    return window;
}

} // namespace kav
