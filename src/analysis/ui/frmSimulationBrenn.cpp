#include "analysis/ui/frmSimulationBrenn.h"

#include "core/ui/windowwork.h"

#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/typednumber.h"
#include "core/parallelfor.h"
#include "core/rounding.h"
#include "core/ui/boxfocus.h"
#include "core/ui/flexgrid.h"
#include "core/ui/singlewindow.h"
#include "shell/strikegrid.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QTimer>
#include <QSqlQuery>
#include <QVBoxLayout>

#include <array>
#include <optional>

namespace kav {

namespace {

QString withoutSigns(QString text)
{
    return text.remove(u'+').remove(u'-').remove(u' ');
}

// Quiet time after the last key before the boxes' values are computed.
constexpr int kTypingPause = 300; // ms

enum Col { cDate, cLevel, cCIV, cPIV, cProfit, cDNeutral, cDelta, cGamma, cTheta, cVega, cRho, cMarket, cIV, cPutIV,
           cSheet, kCols };

const SimulationLayout kLayout{"frmSimulationBrenn",
                               "QLineEdit, QComboBox, QDateEdit { background-color: black; color: cyan; }",
                               "vsFlexGrid1", true};

// How a valued cell is shown: Delta, Theta, Vega and Rho to whole numbers and Gamma to two
// decimals, read from the cell's text; its colour by the sign of the figure shown.
struct CellLook {
    QString text;
    QColor colour;
};

// The colours a column shows below 0 and otherwise.
QPair<QColor, QColor> signColours(int c)
{
    if (c == cDate)
        return {Qt::white, Qt::white};
    if (c == cLevel || c == cVega)
        return {Qt::red, Qt::cyan};
    return {Qt::green, Qt::yellow};
}

CellLook cellLook(int c, const QString &text)
{
    CellLook look{text, {}};
    const std::optional<double> n = numberOf(text);
    double v = n.value_or(0);
    if (c == cDelta || c == cTheta || c == cVega || c == cRho) {
        v = roundHalfEven(v);
        if (n)
            look.text = numberText(v);
    } else if (c == cGamma && n) {
        look.text = formatNumber(v, QStringLiteral("#0.00"));
    }
    look.colour = v < 0 ? signColours(c).first : signColours(c).second;
    return look;
}

QRadioButton *option(QWidget *parent, const char *name, const char *caption)
{
    auto *o = new QRadioButton(QLatin1String(caption), parent);
    o->setObjectName(QLatin1String(name));
    return o;
}

} // namespace

frmSimulationBrenn::frmSimulationBrenn(AppContext &ctx, const QString &shownSheet, QWidget *parent)
    : SimulationWindow(ctx, kLayout, parent)
{
    QWidget *listOptions = makeListChoice();
    const OptionFrame market = makeOptionFrame({"optMkt", "Market"}, {"optPercent", "Percent"}, "Middle",
                                               {"txtMiddle", "2400"});
    optMkt = market.first;
    optPercent = market.second;
    lblMiddle = market.label;
    txtMiddle = market.box;
    makeLevelBoxes();
    const OptionFrame iv = makeOptionFrame({"optIVVal", "Value"}, {"optIVPercent", "Percent"}, "&IV Diff",
                                           {"txtIVDiff", "0"});
    optIVVal = iv.first;
    optIVPercent = iv.second;
    txtIVDiff = iv.box;
    makeDates();
    makeOkExit();
    makeScenarioGrid();
    layOut(listOptions, market.frame, iv.frame);
    wire();
    Form_Load(shownSheet);
}

// ALL, the sheet list and its options.
QWidget *frmSimulationBrenn::makeListChoice()
{
    chkALL = new QCheckBox(QStringLiteral("ALL"), this);
    chkALL->setObjectName(QStringLiteral("chkALL"));
    makeSheetList();
    lblSheet = new QLabel(QStringLiteral("Sheet"), this);
    makeListOptions(this);
    auto *listOptions = new QWidget(this);
    auto *listLayout = new QVBoxLayout(listOptions);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(optSheetWise);
    listLayout->addWidget(optSymbolWise);
    return listOptions;
}

// Two options, the first chosen, beside a captioned box.
frmSimulationBrenn::OptionFrame frmSimulationBrenn::makeOptionFrame(NameText first, NameText second,
                                                                    const char *caption, NameText box)
{
    OptionFrame f;
    f.frame = new QGroupBox(this);
    f.first = option(f.frame, first.name, first.text);
    f.second = option(f.frame, second.name, second.text);
    f.first->setChecked(true);
    f.label = new QLabel(QLatin1String(caption), f.frame);
    f.box = makeBox(f.frame, box.name, box.text);
    f.label->setBuddy(f.box);
    auto *grid = new QGridLayout(f.frame);
    grid->addWidget(f.first, 0, 0);
    grid->addWidget(f.second, 1, 0);
    grid->addWidget(f.label, 0, 1);
    grid->addWidget(f.box, 1, 1);
    return f;
}

// The levels above and below, their step, and the call and put volatilities.
void frmSimulationBrenn::makeLevelBoxes()
{
    txtUp = makeBox(this, "txtUp", "10");
    txtDown = makeBox(this, "txtDown", "10");
    txtPriceDiff = makeBox(this, "txtPriceDiff", "10");
    txtCallIV = makeBox(this, "txtCallIV", "0");
    txtPutIV = makeBox(this, "txtPutIV", "0");
    lblCallIV = new QLabel(QStringLiteral("(&C)"), this);
    lblPutIV = new QLabel(QStringLiteral("(&P)"), this);
    lblCallIV->setBuddy(txtCallIV);
    lblPutIV->setBuddy(txtPutIV);
}

// The valuation dates From and To, and the days between them.
void frmSimulationBrenn::makeDates()
{
    DTPicker1 = new QDateEdit(this);
    typeIntoClickedPart(DTPicker1);
    DTPicker1->setObjectName(QStringLiteral("DTPicker1"));
    DTPicker2 = new QDateEdit(this);
    typeIntoClickedPart(DTPicker2);
    DTPicker2->setObjectName(QStringLiteral("DTPicker2"));
    for (QDateEdit *d : {DTPicker1, DTPicker2}) {
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setCalendarPopup(true);
    }
    txtDateDiff = makeBox(this, "txtDateDiff", "1");
}

// The pause timer of typing, and the grid with its "Copy Only Totals".
void frmSimulationBrenn::makeScenarioGrid()
{
    // Typing in the boxes or the date pickers runs OK once the typing pauses, not at every key.
    m_recompute = new QTimer(this);
    m_recompute->setObjectName(QStringLiteral("typingPause"));
    m_recompute->setSingleShot(true);
    m_recompute->setInterval(kTypingPause);
    connect(m_recompute, &QTimer::timeout, this, &frmSimulationBrenn::pauseEnded);
    // An edit is valued once the grid has closed its editor, not from inside the grid's commit.
    m_editRevalue = new QTimer(this);
    m_editRevalue->setObjectName(QStringLiteral("editRevalue"));
    m_editRevalue->setSingleShot(true);
    m_editRevalue->setInterval(0);
    connect(m_editRevalue, &QTimer::timeout, this, &frmSimulationBrenn::revalueEdited);

    vsFlexGrid1 = makeGrid();
    QAction *totals = vsFlexGrid1->popupMenu()->addAction(QStringLiteral("Copy Only Totals"));
    totals->setObjectName(QStringLiteral("mnuCopyOnlyTotals"));
    connect(totals, &QAction::triggered, this, [this] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(onlyTotalsText());
    });
}

void frmSimulationBrenn::layOut(QWidget *listOptions, QGroupBox *marketFrame, QGroupBox *ivFrame)
{
    auto *top = new QGridLayout;
    top->addWidget(chkALL, 0, 0);
    addLabelled(top, 1, "Sheet", comSheet, lblSheet);
    top->addWidget(listOptions, 2, 1);
    top->addWidget(marketFrame, 0, 2, 3, 1);
    addLabelled(top, 3, "&Above", txtUp);
    addLabelled(top, 4, "&Below", txtDown);
    addLabelled(top, 5, "&Price Diff", txtPriceDiff);
    addLabelled(top, 6, "", txtCallIV, lblCallIV);
    addLabelled(top, 7, "", txtPutIV, lblPutIV);
    top->addWidget(ivFrame, 0, 8, 3, 1);
    addLabelled(top, 9, "From", DTPicker1);
    addLabelled(top, 10, "To", DTPicker2);
    addLabelled(top, 11, "&Date Diff", txtDateDiff);
    top->addWidget(cmdOK, 1, 12);
    top->addWidget(cmdExit, 2, 12);
    top->setColumnStretch(1, 1);
    auto *main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(vsFlexGrid1, 1);
}

void frmSimulationBrenn::wire()
{
    wireShared();
    connect(optMkt, &QRadioButton::clicked, this, &frmSimulationBrenn::optMarket_Click);
    connect(optPercent, &QRadioButton::clicked, this, &frmSimulationBrenn::optMarket_Click);
    connect(chkALL, &QCheckBox::clicked, this, &frmSimulationBrenn::chkALL_Click);
    connect(vsFlexGrid1, &FlexGrid::beforeEdit, this, &frmSimulationBrenn::beforeEdit);
    connect(vsFlexGrid1, &FlexGrid::afterEdit, this, &frmSimulationBrenn::afterEdit);
    for (QLineEdit *b : {txtMiddle, txtUp, txtDown, txtPriceDiff, txtIVDiff}) {
        connect(b, &QLineEdit::textEdited, this, &frmSimulationBrenn::boxEdited);
        b->installEventFilter(this);
    }
    txtDateDiff->installEventFilter(this);
}

// Today in both dates, the shown sheet chosen, percent levels over every sheet; then a change of
// date computes once the changes pause.
void frmSimulationBrenn::Form_Load(const QString &shownSheet)
{
    const QDate today = m_ctx.clock.today();
    DTPicker1->setDate(today);
    DTPicker2->setDate(today);
    {
        // The sheet choice only fills the boxes here: a ladder laid out now would be the sheet's
        // market ladder, shown under the percent mode set below.
        const QScopedValueRollback opening(m_opening, true);
        openOn(shownSheet);
    }
    txtUp->setText(QStringLiteral("4"));
    txtDown->setText(QStringLiteral("4"));
    txtPriceDiff->setText(QStringLiteral("5"));
    optPercent->setChecked(true);
    optMarket_Click();
    chkALL->setChecked(true);
    chkALL_Click();
    // It opens as OK shows these boxes.
    recompute();
    connect(DTPicker1, &QDateEdit::dateChanged, this, [this] {
        limitToDate();
        dateChanged();
    });
    connect(DTPicker2, &QDateEdit::dateChanged, this, &frmSimulationBrenn::dateChanged);
    resize(1100, 600);
    setFixedSize(size());
}

void frmSimulationBrenn::comSheet_Click()
{
    const WindowWork work(*this);
    QSqlQuery q(m_ctx.db.sql());
    if (centreOnChosenEntry(q, QStringLiteral(", CallIV, PutIV, Expiry"))) {
        txtCallIV->setText(numberText(q.value(2).toDouble()));
        txtPutIV->setText(numberText(q.value(3).toDouble()));
        m_expiry = parseShortDate(q.value(4).toString());
        limitToDate();
    }
    if (!m_opening && FillvsFlexGrid() && CalcSpecificRowNew())
        RefreshFlexGrid();
}

// To runs from From up to the sheet's expiry (From itself once that has passed), so moving From
// past To takes To along instead of leaving no date to value.
void frmSimulationBrenn::limitToDate()
{
    const QSignalBlocker block(DTPicker2);
    const QDate from = DTPicker1->date();
    DTPicker2->setMaximumDate(m_expiry.isValid() && m_expiry >= from ? m_expiry : from);
    DTPicker2->setMinimumDate(from);
}

void frmSimulationBrenn::optMarket_Click()
{
    const bool market = optMkt->isChecked();
    lblMiddle->setVisible(market);
    txtMiddle->setVisible(market);
    if (!market) {
        txtDown->setText(QStringLiteral("4"));
        txtUp->setText(QStringLiteral("4"));
        txtPriceDiff->setText(QStringLiteral("5"));
    }
}

void frmSimulationBrenn::chkALL_Click()
{
    const bool all = chkALL->isChecked();
    if (all) {
        optPercent->setChecked(true);
        optMarket_Click();
    } else {
        optMkt->setChecked(true);
        optMarket_Click();
    }
    optMkt->setVisible(!all);
    for (QWidget *w : std::initializer_list<QWidget *>{comSheet, lblSheet, optSheetWise, optSymbolWise})
        w->setVisible(!all);
    const bool ivBoxes = !all && m_ctx.settings.intCommonIV == 1;
    for (QWidget *w : std::initializer_list<QWidget *>{txtCallIV, txtPutIV, lblCallIV, lblPutIV})
        w->setVisible(ivBoxes);
}

bool frmSimulationBrenn::validInputs() const
{
    for (const QLineEdit *b : {txtMiddle, txtUp, txtDown, txtCallIV, txtPutIV, txtPriceDiff, txtIVDiff, txtDateDiff})
        if (!numberOf(b->text()))
            return false;
    return true;
}

ScenarioInputs frmSimulationBrenn::inputs() const
{
    ScenarioInputs in;
    in.all = chkALL->isChecked();
    in.symbolWise = optSymbolWise->isChecked();
    in.entry = comSheet->currentText();
    in.percentMarket = optPercent->isChecked();
    in.middle = numberOf(txtMiddle->text()).value_or(0);
    in.above = numberOf(txtUp->text()).value_or(0);
    in.below = numberOf(txtDown->text()).value_or(0);
    in.priceDiff = numberOf(txtPriceDiff->text()).value_or(0);
    in.ivPercent = optIVPercent->isChecked();
    in.ivDiff = numberOf(txtIVDiff->text()).value_or(0);
    in.callIV = numberOf(txtCallIV->text()).value_or(0);
    in.putIV = numberOf(txtPutIV->text()).value_or(0);
    in.from = DTPicker1->date();
    in.to = DTPicker2->date();
    in.dateDiff = int(std::clamp(roundHalfEven(numberOf(txtDateDiff->text()).value_or(1)), -1e6, 1e6));
    return in;
}

bool frmSimulationBrenn::FillvsFlexGrid()
{
    if (!validInputs())
        return false;
    if (numberOf(txtDateDiff->text()).value_or(0) <= 0)
        txtDateDiff->setText(QStringLiteral("1"));
    m_laidOutWith = inputs();
    if (!BuildScenarios(m_laidOutWith, m_laidOut)) {
        tellTooMany();
        return false;
    }
    return true;
}

void frmSimulationBrenn::tellTooMany()
{
    m_recompute->stop();
    const QScopedValueRollback busy(m_busy, true); // nothing computes behind the box
    m_ctx.ui.message(QStringLiteral("Too many scenarios: the grid shows at most %1 rows, one for each scenario "
                                    "and sheet. Narrow Above, Below or the dates.")
                         .arg(QLocale(QLocale::English).toString(qulonglong(kMaxScenarioRows))));
}

// The bare scenarios, before any valuation: 11 columns with the names of the modes.
void frmSimulationBrenn::showScenarioGrid()
{
    FlexGrid &g = *vsFlexGrid1;
    g.setRedraw(false);
    g.clearCells();
    g.setRows(int(m_scenarios.size()) + 1); // rows first: fewer columns on a long grid moves every row
    g.setCols(cSheet - 3);
    g.setHeaderTexts(scenarioHeader(m_shownWith, false));
    m_rowScenario.clear();
    m_dataShapes.clear();
    m_shownAsValued = false;
    setSignColours(false);
    for (int i = 0; i < int(m_scenarios.size()); ++i) {
        const Scenario &s = m_scenarios[size_t(i)];
        g.setTextMatrix(i + 1, cDate, shortDate(s.date));
        g.setTextMatrix(i + 1, cLevel, numberText(s.level));
        g.setTextMatrix(i + 1, cCIV, numberText(s.civ));
        g.setTextMatrix(i + 1, cPIV, numberText(s.piv));
        m_rowScenario.push_back(i);
    }
    g.setRedraw(true);
}

QStringList frmSimulationBrenn::scenarioHeader(const ScenarioInputs &in, bool valued)
{
    const bool percent = in.levelsInPercent();
    const bool ivPercent = in.ivPercent;
    QStringList names = {QStringLiteral("Date"),     percent ? QStringLiteral("%Market^") : QStringLiteral("Market"),
                         ivPercent ? QStringLiteral("%CIV^") : QStringLiteral("CIV"),
                         ivPercent ? QStringLiteral("%PIV^") : QStringLiteral("PIV"),
                         QStringLiteral("Profit"),   QStringLiteral("DNeutral"),
                         QStringLiteral("Delta"),    QStringLiteral("Gamma"),
                         QStringLiteral("Theta"),    QStringLiteral("Vega"),
                         QStringLiteral("Rho")};
    if (valued)
        names << QStringLiteral("Market") << QStringLiteral("IV") << QStringLiteral("^IV") << QStringLiteral("Sheet");
    return names;
}

bool frmSimulationBrenn::CalcSpecificRowNew(bool totalsNext)
{
    // An edit still open is taken now, while the rows still stand for the scenarios it was typed
    // against; what follows may lay them out anew.
    vsFlexGrid1->commitEdit();
    std::vector<ScenarioResult> results;
    QString error;
    const ScenarioOutcome outcome = ValueScenarios(m_ctx, m_laidOutWith, m_laidOut, results, &error);
    if (outcome == ScenarioOutcome::TooMany) {
        tellTooMany();
        return false;
    }
    if (outcome == ScenarioOutcome::Overflow) {
        // The grid is not rebuilt: it shows the scenarios without figures.
        m_editRevalue->stop(); // the edited scenarios are gone
        m_scenarios = m_laidOut;
        m_shownWith = m_laidOutWith;
        m_valued = false;
        showScenarioGrid();
        m_ctx.ui.message(QStringLiteral("Overflow"));
        return false;
    }
    if (outcome == ScenarioOutcome::Failed) {
        m_ctx.log.LogError(error, QStringLiteral("SIMCUSTOM"));
        m_ctx.ui.message(error);
        return false;
    }
    m_editRevalue->stop(); // valued now, edits and all, or laid out anew
    m_scenarios = m_laidOut;
    m_shownWith = m_laidOutWith;
    FlexGrid &g = *vsFlexGrid1;
    g.setRedraw(false);
    const std::vector<int> gridRows = g.refillRows(int(results.size()), kCols, totalsNext);
    g.setHeaderTexts(scenarioHeader(m_shownWith, true));
    m_rowScenario.clear();
    // The rows are written as ColorSimulateMin shows them, so that the refresh after this has
    // nothing left to change. The columns colour their cells by sign; a cell whose colour is not
    // the one its shown text gives (a gamma that rounds to 0.00) carries its own. The texts are
    // made on every core; the grid takes them on this thread.
    struct RowTexts {
        QString cells[kCols];
        QColor gammaColour; // valid where the gamma carries its own colour
    };
    std::vector<RowTexts> rows(results.size());
    // Each column's text shapes come with them, so that fitting the columns reads no cell.
    const bool evenDigits = g.digitsEven();
    // The level used reads as the sheet window shows a price.
    const QString priceFormat = StrikeColumnFormat(QStringLiteral("Price"), m_ctx.settings.dblPrecisionPrice);
    constexpr size_t kShare = 256;
    std::vector<std::array<QSet<QString>, kCols>> shapes((results.size() + kShare - 1) / kShare);
    parallelFor(results.size(), kShare, [&](size_t begin, size_t end) {
        std::array<QSet<QString>, kCols> &shareShapes = shapes[begin / kShare];
        for (size_t r = begin; r < end; ++r) {
            const ScenarioResult &x = results[r];
            const Scenario &s = m_scenarios[size_t(x.scenario)];
            RowTexts &t = rows[r];
            const QString cells[kCols] = {shortDate(s.date),    numberText(s.level),  numberText(s.civ),
                                          numberText(s.piv),    numberText(x.profit), numberText(x.deltaNeutral),
                                          numberText(x.delta),  numberText(x.gamma),  numberText(x.theta),
                                          numberText(x.vega),   numberText(x.rho),
                                          formatNumber(x.market, priceFormat),
                                          numberText(x.callIV), numberText(x.putIV),  x.sheet};
            for (int c = 0; c < kCols; ++c) {
                if (c == cSheet) {
                    t.cells[c] = cells[c];
                    continue;
                }
                CellLook look = cellLook(c, cells[c]);
                t.cells[c] = std::move(look.text);
                // Only a gamma's colour can differ from its shown text's: it is taken before the
                // rounding to two decimals (-0.001 shows 0.00).
                if (c == cGamma && look.colour != (numberOf(t.cells[c]).value_or(0) < 0 ? Qt::green : Qt::yellow))
                    t.gammaColour = look.colour;
            }
            for (int c = 0; c < kCols; ++c)
                shareShapes[size_t(c)].insert(FlexGrid::textShape(t.cells[c], evenDigits));
        }
    });
    m_dataShapes.assign(kCols, {});
    for (const auto &share : shapes)
        for (int c = 0; c < kCols; ++c)
            m_dataShapes[size_t(c)].unite(share[size_t(c)]);
    setSignColours(true);
    const FlexGrid::CellBatch batch(g);
    for (int r = 0; r < int(rows.size()); ++r) {
        QBrush fores[kCols];
        if (rows[size_t(r)].gammaColour.isValid())
            fores[cGamma] = QBrush(rows[size_t(r)].gammaColour);
        g.fillRow(gridRows[size_t(r)], rows[size_t(r)].cells, fores, kCols);
        m_rowScenario.push_back(results[size_t(r)].scenario);
    }
    m_valued = true;
    m_shownAsValued = true;
    g.setRedraw(true);
    return true;
}

void frmSimulationBrenn::RefreshFlexGrid(bool totalsNext)
{
    ColorSimulateMin(!totalsNext);
}

// Valued rows colour their figures by sign; the bare scenarios and cells coloured one by one do not.
void frmSimulationBrenn::setSignColours(bool on)
{
    for (int c = 0; c < cSheet; ++c) {
        const QPair<QColor, QColor> rule = on ? signColours(c) : QPair<QColor, QColor>();
        vsFlexGrid1->setColSignColors(c, rule.first, rule.second);
    }
}

void frmSimulationBrenn::ColorSimulateMin(bool sizeColumns)
{
    FlexGrid &g = *vsFlexGrid1;
    g.setRedraw(false);
    if (!m_shownAsValued) {
        setSignColours(false);
        const FlexGrid::CellBatch batch(g);
        for (int r = 1; r < g.rows(); ++r) {
            if (g.isSubtotal(r))
                continue;
            for (int c = 0; c < g.cols() && c < cSheet; ++c) {
                const QString text = g.textMatrix(r, c);
                const CellLook look = cellLook(c, text);
                if (look.text != text) {
                    g.setTextMatrix(r, c, look.text);
                    m_dataShapes.clear(); // the cells tell their texts now
                }
                g.setCellForeColor(r, c, look.colour);
            }
        }
        m_shownAsValued = true;
    }
    if (sizeColumns && m_dataShapes.size() == size_t(g.cols()) && !g.isSubtotal(g.rows() - 1))
        g.autoSizeColsTo(0, g.cols() - 1, m_dataShapes, 8);
    else if (sizeColumns)
        g.autoSizeCols(0, g.cols() - 1, 8);
    g.setRedraw(true);
}

void frmSimulationBrenn::SortAndShow(bool summary)
{
    if (!summary || !m_valued)
        return;
    FlexGrid &g = *vsFlexGrid1;
    g.setRedraw(false);
    const int row = g.row(), col = g.col();
    QList<FlexGrid::TotalsGroup> groups;
    // Grouped as the rows were laid out, whatever the options say since.
    if (m_shownWith.from != m_shownWith.to)
        groups.append({cDate, Qt::black, Qt::cyan});
    if (m_shownWith.all) {
        groups.append({cLevel, Qt::black, Qt::green});
        groups.append({cMarket, Qt::black, Qt::white});
    }
    g.subtotals(groups, {cProfit, cDNeutral, cDelta, cGamma, cTheta, cVega, cRho}, QStringLiteral("##0"));
    g.setOutlineBar(true);
    // The columns are fitted here, the refresh before left them to this. A totals row's caption
    // is its group's text, so the data rows' texts fit the group columns' captions too; the
    // totals' figures are not measured.
    if (m_dataShapes.size() == size_t(g.cols())) {
        g.autoSizeColsTo(0, g.cols() - 1, m_dataShapes, 8);
    } else {
        g.autoSizeCols(2, g.cols() - 1, 8, FlexGrid::Rows::Data);
        g.autoSizeCols(0, 1, 8);
    }
    if (row < g.rows() && col < g.cols()) {
        g.setRow(row);
        g.setCol(col);
    }
    g.setRedraw(true);
}

QString frmSimulationBrenn::onlyTotalsText() const
{
    const FlexGrid &g = *vsFlexGrid1;
    QString out;
    for (int r = 0; r < g.rows(); ++r) {
        if (r > 0 && !g.isSubtotal(r))
            continue;
        for (int c = 0; c < g.cols(); ++c)
            if (!g.textMatrix(0, c).isEmpty())
                out += g.displayText(r, c) + u'\t';
        out += QStringLiteral("\r\n");
    }
    return out;
}

std::array<frmSimulationBrenn::BoxCheck, 6> frmSimulationBrenn::boxChecks() const
{
    return {{{txtMiddle, BoxRule::Numeric, "Middle! Invalid"},
             {txtUp, BoxRule::Numeric, "Up! Invalid"},
             {txtDown, BoxRule::Numeric, "Down! Invalid"},
             {txtPriceDiff, BoxRule::AboveZero, "Price Diff! Invalid"},
             {txtIVDiff, BoxRule::NotBelowZero, "IV Diff! Invalid"},
             {txtDateDiff, BoxRule::NotBelowZero, "Date Diff! Invalid"}}};
}

bool frmSimulationBrenn::passes(const BoxCheck &c)
{
    // A sign inside the number (an exponent's) would be dropped with the others: no number.
    if (cleaningChangesNumber(c.box->text()))
        return false;
    const std::optional<double> v = numberOf(withoutSigns(c.box->text()));
    return v && !(c.rule == BoxRule::AboveZero && *v <= 0) && !(c.rule == BoxRule::NotBelowZero && *v < 0);
}

bool frmSimulationBrenn::boxesPass() const
{
    for (const BoxCheck &c : boxChecks())
        if (!passes(c))
            return false;
    return validInputs();
}

bool frmSimulationBrenn::checkBoxes()
{
    const WindowWork work(*this);
    if (m_busy)
        return false;
    m_edited = false; // told or taken: leaving the box has nothing more to say
    for (const BoxCheck &c : boxChecks()) {
        const QString text = withoutSigns(c.box->text());
        if (text != c.box->text() && !cleaningChangesNumber(c.box->text()))
            c.box->setText(text);
        if (!passes(c)) {
            m_recompute->stop();
            m_busy = true;
            m_ctx.ui.message(QLatin1String(c.message));
            m_busy = false;
            c.box->setFocus();
            return false;
        }
    }
    return validInputs();
}

void frmSimulationBrenn::cmdOK_Click()
{
    m_typed = false;
    if (checkBoxes())
        recompute();
}

// What OK computes once its boxes passed.
void frmSimulationBrenn::recompute()
{
    const WindowWork work(*this);
    m_recompute->stop();
    if (m_busy || !validInputs())
        return;
    if (FillvsFlexGrid() && CalcSpecificRowNew(true)) {
        RefreshFlexGrid(true);
        SortAndShow(true);
    }
}

void frmSimulationBrenn::beforeEdit(int row, int col, bool *cancel)
{
    const QString name = vsFlexGrid1->textMatrix(0, col);
    const bool shiftColumn = name == QLatin1String("CIV") || name == QLatin1String("PIV");
    if (!shiftColumn || row < 1 || vsFlexGrid1->isSubtotal(row))
        *cancel = true;
}

// An edited shift becomes the scenario's own, for every sheet valued in it; a full pass follows.
// The rows map to the scenarios shown: the edit is taken before any new layout replaces them.
void frmSimulationBrenn::afterEdit(int row, int col)
{
    int dataRow = 0;
    for (int r = 1; r < row; ++r)
        if (!vsFlexGrid1->isSubtotal(r))
            ++dataRow;
    if (dataRow >= int(m_rowScenario.size()))
        return;
    const size_t scenario = size_t(m_rowScenario[size_t(dataRow)]);
    const std::optional<double> v = numberOf(vsFlexGrid1->textMatrix(row, col));
    if (!v || scenario >= m_scenarios.size())
        return;
    Scenario &s = m_scenarios[scenario];
    (col == cCIV ? s.civ : s.piv) = *v;
    m_shownAsValued = false; // the edited cell has its own look to get
    m_editRevalue->start();
}

void frmSimulationBrenn::revalueEdited()
{
    const WindowWork work(*this);
    vsFlexGrid1->commitEdit(); // another edit typed meanwhile is valued with this one
    m_laidOut = m_scenarios;
    m_laidOutWith = m_shownWith;
    bool totals = false;
    for (int r = 1; r < vsFlexGrid1->rows() && !totals; ++r)
        totals = vsFlexGrid1->isSubtotal(r);
    if (CalcSpecificRowNew(totals)) {
        RefreshFlexGrid(totals);
        SortAndShow(totals);
    }
}

// Typing runs OK once the keys pause, and only with boxes OK would take: a box half typed ("0" on
// the way to "0.5", emptied to type anew) computes nothing and tells nothing. A wrong entry is
// told by OK, or when the box is left.
void frmSimulationBrenn::boxEdited()
{
    m_edited = true;
    m_typed = true;
    if (boxesPass())
        m_recompute->start();
    else
        m_recompute->stop();
}

void frmSimulationBrenn::pauseEnded()
{
    if (m_typed && !boxesPass())
        return;
    cmdOK_Click();
}

// A new date runs OK, boxes told and all, once the changes pause.
void frmSimulationBrenn::dateChanged()
{
    m_typed = false;
    m_recompute->start();
}

bool frmSimulationBrenn::eventFilter(QObject *watched, QEvent *event)
{
    auto *b = qobject_cast<QLineEdit *>(watched);
    if (!b || !leavesBox(event))
        return QWidget::eventFilter(watched, event);
    if (b == txtDateDiff) {
        if (const std::optional<double> v = numberOf(b->text())) {
            if (*v <= 0)
                b->setText(QStringLiteral("1"));
            cmdOK_Click();
        }
    } else if (m_edited && !closing()) {
        // OK checks the boxes itself; Exit leaves them behind.
        const QWidget *to = QApplication::focusWidget();
        if (to != cmdOK && to != cmdExit)
            cmdOK_Click();
    }
    return QWidget::eventFilter(watched, event);
}

void frmSimulationBrenn::closeEvent(QCloseEvent *event)
{
    // Nothing left to compute for a closed window.
    m_recompute->stop();
    m_editRevalue->stop();
    SimulationWindow::closeEvent(event);
}

frmSimulationBrenn *ShowSimulationCustom(AppContext &ctx, const QString &shownSheet, QWidget *owner)
{
    return ShowSingleWindow<frmSimulationBrenn>(owner,
                                                [&] { return new frmSimulationBrenn(ctx, shownSheet, owner); });
}

} // namespace kav
