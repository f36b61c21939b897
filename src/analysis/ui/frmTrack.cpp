#include "analysis/ui/frmTrack.h"

#include "core/ui/boxfocus.h"
#include "core/ui/okexit.h"
#include "core/ui/windowwork.h"

#include "core/ui/singlewindow.h"

#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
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

const QStringList kColumns = {QStringLiteral("Sel"),      QStringLiteral("Dated"),    QStringLiteral("F_O"),
                              QStringLiteral("Strike"),   QStringLiteral("Units"),    QStringLiteral("Traded"),
                              QStringLiteral("TradeNo"),  QStringLiteral("TradeNum"), QStringLiteral("Timed"),
                              QStringLiteral("DatedSort"), QStringLiteral("Units_CF"), QStringLiteral("Sheet"),
                              QStringLiteral("Exchange")};

QComboBox *combo(QWidget *parent, const char *name, const QStringList &items)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->addItems(items);
    return c;
}

void select(QComboBox *c, const QString &text)
{
    c->setCurrentIndex(std::max(0, c->findText(text)));
}

bool isAll(const QComboBox *c)
{
    return c->currentText() == QLatin1String("ALL") || c->currentText() == QLatin1String("---ALL---");
}

} // namespace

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
    filters->setColumnStretch(1, 1);

    chkAll = new QCheckBox(QStringLiteral("&ALL"), this);
    chkAll->setObjectName(QStringLiteral("chkAll"));
    FlexGridTrack = new FlexGrid(this);
    FlexGridTrack->setObjectName(QStringLiteral("FlexGridTrack"));
    FlexGridTrack->setFixedCols(0);
    FlexGridTrack->setCols(kColumns.size());
    FlexGridTrack->setRows(1);
    FlexGridTrack->setHeaderTexts(kColumns);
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
    connect(comSheet, &QComboBox::activated, this, &frmTrack::cmdOK_Click);
    connect(comTrade, &QComboBox::activated, this, &frmTrack::cmdOK_Click);
    connect(chkAll, &QCheckBox::clicked, this, &frmTrack::chkAll_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmTrack::cmdOK_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &frmTrack::cmdDelete_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);
    connect(FlexGridTrack, &FlexGrid::beforeEdit, this, &frmTrack::beforeEdit);
    connect(FlexGridTrack, &FlexGrid::afterEdit, this, &frmTrack::afterEdit);
    comSelect->installEventFilter(this);
    txtStrike->installEventFilter(this);
    clickOnEnter(this, cmdOK);
    clickOnEscape(this, cmdExit);

    Form_Load(shownSheet);
    connect(txtDate, &QDateEdit::dateChanged, this, &frmTrack::cmdOK_Click);
    resize(980, 560);
    setFixedSize(size());
}

void frmTrack::Form_Load(const QString &shownSheet)
{
    colDated = -1;
    FormatTrackGrid(m_ctx, *FlexGridTrack);
    comSheet->addItems(m_track.sheetNames());
    const QString wanted = shownSheet.trimmed().toUpper();
    int at = 0;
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
    cmdOK_Click();
}

// "SELECTED" opens the other filters, "ALL" leaves only the sheet.
void frmTrack::applyViewRule()
{
    const bool selected = comView->currentText() == QLatin1String("SELECTED");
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

void frmTrack::cmdOK_Click()
{
    const WindowWork work(*this);
    cmdOK->setEnabled(false);
    m_rows.clear();
    FlexGridTrack->clearCells();
    FlexGridTrack->setRows(1);
    FlexGridTrack->setHeaderTexts(kColumns);

    TrackFilter f;
    f.selected = comView->currentText() == QLatin1String("SELECTED");
    if (!isAll(comSheet))
        f.sheet = comSheet->currentText();
    if (f.selected) {
        f.instrument = comSelect->currentText();
        if (!isAll(comStrike)) {
            const QString cleaned = TradeTrack::cleanStrike(txtStrike->text());
            txtStrike->setText(cleaned);
            const std::optional<double> strike = numberOf(cleaned);
            if (!strike) {
                m_ctx.ui.message(QStringLiteral("Strike! Invalid"));
                txtStrike->setFocus();
                cmdOK->setEnabled(true);
                return;
            }
            f.strike = *strike;
        }
        if (!isAll(comDated))
            f.dated = txtDate->date();
        f.tradeKind = comTrade->currentText();
    }

    QString error;
    if (!m_track.View(f, &m_rows, &error)) {
        m_ctx.log.LogError(error, QStringLiteral("TRACKVIEW"));
        m_rows.clear();
    }
    lblCount->setText(QString::number(m_rows.size()));
    fillGrid();
    cmdDelete->setEnabled(false);
    if (colDated < 0)
        setColNumbers();
    showTotals();
    ColorFlexGrid();
    cmdOK->setEnabled(true);
    FlexGridTrack->setColDataType(colSel, FlexGrid::ColType::Boolean);
    m_ticks = 0;
}

void frmTrack::fillGrid()
{
    FlexGrid &g = *FlexGridTrack;
    g.setRedraw(false);
    g.setRows(int(m_rows.size()) + 1);
    g.setHeaderTexts(kColumns);
    for (int r = 1; r <= int(m_rows.size()); ++r) {
        const TrackRow &t = m_rows[size_t(r - 1)];
        const QDateTime timed = QDateTime::fromString(t.Timed, schema::kDateTimeFormat);
        const QStringList cells = {QStringLiteral("0"),
                                   t.Dated,
                                   t.F_O,
                                   numberText(t.Strike),
                                   numberText(t.Units),
                                   numberText(t.Traded),
                                   QString::number(t.TradeNo),
                                   t.TradeNum,
                                   timed.isValid() ? generalDate(timed) : t.Timed,
                                   QString::number(t.DatedSort),
                                   QString::number(t.Units_CF),
                                   t.Sheet,
                                   t.Exchange};
        for (int c = 0; c < cells.size(); ++c)
            g.setTextMatrix(r, c, cells[c]);
    }
    g.setRedraw(true);
}

void frmTrack::showTotals()
{
    const TrackTotals t = TradeTrack::Totals(m_rows);
    const std::pair<const char *, double> figures[] = {{"Buy Qty : ", t.buyQty},   {"Buy Avg. : ", t.buyAvg},
                                                       {"Buy Value : ", t.buyValue}, {"Sell Qty : ", t.sellQty},
                                                       {"Sell Avg. : ", t.sellAvg}, {"Sell Value : ", t.sellValue}};
    for (int i = 0; i < 6; ++i)
        m_panels[i]->setText(QLatin1String(figures[i].first) + numberText(figures[i].second));
    m_panels[6]->clear();
}

QString frmTrack::panel(int i) const
{
    return i >= 1 && i <= 7 ? m_panels[i - 1]->text() : QString();
}

void frmTrack::setColNumbers()
{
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
    const int row = g.row();
    const int col = g.col();
    const double precision = m_ctx.settings.dblPrecisionPrice;
    const QColor put = ProfileColor(m_ctx.colorFont.TradeTrack.PutColor);
    for (int r = g.fixedRows(); r < g.rows(); ++r) {
        const QString sheet = g.textMatrix(r, colSheet);
        const bool fine = (precision > 2 || precision < 0.05) && (IsCurrencySymbol(sheet) || IsInterestRateSymbol(sheet));
        g.setTextMatrix(r, colStrike,
                        formatNumberText(g.textMatrix(r, colStrike), fine ? QStringLiteral("#0.0000") : QStringLiteral("#0.00")));
        g.setTextMatrix(r, colTraded, formatNumberText(g.textMatrix(r, colTraded), QStringLiteral("#0.0000")));
        if (numberOf(g.textMatrix(r, colTradeNo)).value_or(1) <= 0 && put.isValid())
            g.setRangeForeColor(r, g.fixedCols(), r, g.cols() - 1, put);
    }
    g.setRow(row);
    g.setCol(col);
    g.autoSizeRows();
    g.autoSizeCols(0, g.cols() - 1, 8);
    g.setRedraw(true);
}

bool frmTrack::rowTickable(int row) const
{
    const std::optional<double> tradeNo = numberOf(FlexGridTrack->textMatrix(row, colTradeNo).trimmed());
    return tradeNo && *tradeNo <= 0;
}

void frmTrack::beforeEdit(int row, int col, bool *cancel)
{
    if (col != colSel || row < 1 || !rowTickable(row))
        *cancel = true;
}

void frmTrack::afterEdit(int row, int col)
{
    const WindowWork work(*this);
    if (col != colSel)
        return;
    m_ticks += FlexGridTrack->cellChecked(row, col) ? 1 : -1;
    cmdDelete->setEnabled(m_ticks > 0);
}

void frmTrack::chkAll_Click()
{
    m_ticks = 0;
    const bool on = chkAll->isChecked();
    for (int r = 1; r < FlexGridTrack->rows(); ++r) {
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
            for (int r = 1; r < FlexGridTrack->rows(); ++r)
                if (FlexGridTrack->cellChecked(r, colSel)
                    && numberOf(FlexGridTrack->textMatrix(r, colTradeNo).trimmed()) == 0.0)
                    ticked.push_back(m_rows[size_t(r - 1)]);
            if (m_track.DeleteTrades(ticked) == TrackDeleteOutcome::Busy)
                m_ctx.ui.messageBox(
                    QStringLiteral("A trade load is running: no trade was deleted.\rDelete again when it has ended."),
                    MsgButtons::Ok, MsgIcon::Exclamation, QStringLiteral("Trade Track"));
            cmdOK_Click();
        }
    }
    cmdExit->setEnabled(true);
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
        QTimer::singleShot(0, txtStrike, &QLineEdit::selectAll);
    }
    return QWidget::eventFilter(watched, event);
}

void frmTrack::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    centreOnFirstShow(*this, m_centred);
}

void frmTrack::closeEvent(QCloseEvent *event)
{
    drainEventsBeforeClose(*this, m_ctx.ui);
    m_closing = true;
    event->accept();
}

frmTrack *ShowTrack(TradeImport &import, const QString &shownSheet, QWidget *owner)
{
    if (shownSheet.trimmed().isEmpty()) {
        import.ctx().ui.message(QStringLiteral("Load a Sheet First"));
        return nullptr;
    }
    frmTrack *window = ShowSingleWindow<frmTrack>(owner, [&] { return new frmTrack(import, shownSheet, owner); });
    return window;
}

} // namespace kav
