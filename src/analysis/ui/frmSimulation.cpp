#include "analysis/ui/frmSimulation.h"

#include "core/ui/windowwork.h"

#include "analysis/simulation.h"
#include "core/context.h"
#include "core/numbertext.h"
#include "core/rounding.h"
#include "core/ui/boxfocus.h"
#include "core/ui/flexgrid.h"
#include "core/ui/numerickeyup.h"
#include "core/ui/singlewindow.h"
#include "core/ui/windowplacement.h"
#include "shell/sheetlist.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSqlError>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace kav {

namespace {

// The series of the chart list and the columns each shows after Market. The grid's SELECT takes
// its columns from here only.
struct Series {
    const char *entry;
    QStringList columns;
};

const QList<Series> &seriesTable()
{
    auto four = [](const char *today, const char *expiry) {
        return QStringList{QStringLiteral("Today"), QLatin1String(today), QStringLiteral("Expiry"),
                           QLatin1String(expiry)};
    };
    static const QList<Series> table = {
        {"Balance", four("DN_Today", "DN_Expiry")}, {"DNeutral", four("DN_Today", "DN_Expiry")},
        {"Delta", four("D_Today", "D_Expiry")},     {"Gamma", four("G_Today", "G_Expiry")},
        {"Theta", four("T_Today", "T_Expiry")},     {"Vega", four("V_Today", "V_Expiry")},
        {"Rho", four("R_Today", "R_Expiry")},
        {"All", simColumnNames().mid(1, 14)},
    };
    return table;
}

const QString kBoxStyle = QStringLiteral("QLineEdit, QComboBox { background-color: black; color: cyan; }");

QLineEdit *box(QWidget *parent, const char *name, const char *text)
{
    auto *b = new QLineEdit(QLatin1String(text), parent);
    b->setObjectName(QLatin1String(name));
    b->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    NumericKeyUp::install(b);
    selectAllOnFocus(b);
    return b;
}

} // namespace

frmSimulation::frmSimulation(AppContext &ctx, const QString &shownSheet, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ctx(ctx)
{
    setObjectName(QStringLiteral("frmSimulation"));
    setWindowTitle(QStringLiteral("Simulation"));
    setStyleSheet(kBoxStyle);

    comSheet = new QComboBox(this);
    comSheet->setObjectName(QStringLiteral("comSheet"));
    comSheet->setMinimumContentsLength(22);
    comSheet->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    optSheetWise = new QRadioButton(QStringLiteral("&Sheet Wise"), this);
    optSheetWise->setObjectName(QStringLiteral("optSheetWise"));
    optSheetWise->setChecked(true);
    optSymbolWise = new QRadioButton(QStringLiteral("Sy&mbol Wise"), this);
    optSymbolWise->setObjectName(QStringLiteral("optSymbolWise"));
    txtMiddle = box(this, "txtMiddle", "2400");
    txtUp = box(this, "txtUp", "10");
    txtDown = box(this, "txtDown", "10");
    txtPriceDiff = box(this, "txtPriceDiff", "10");
    comChart = new QComboBox(this);
    comChart->setObjectName(QStringLiteral("comChart"));
    for (const Series &s : seriesTable())
        comChart->addItem(QLatin1String(s.entry));
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdExit = new QPushButton(QStringLiteral("E&xit"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));

    MSHFlexGrid1 = new FlexGrid(this);
    MSHFlexGrid1->setObjectName(QStringLiteral("MSHFlexGrid1"));
    MSHFlexGrid1->setFixedCols(0);
    MSHFlexGrid1->setGridColors(Qt::black, Qt::white);
    MSHFlexGrid1->setBackColorBkg(Qt::black);
    MSHFlexGrid1->setEditable(false);

    auto *top = new QGridLayout;
    auto labelled = [&](int col, const char *caption, QWidget *control) {
        auto *l = new QLabel(QLatin1String(caption), this);
        l->setBuddy(control);
        top->addWidget(l, 0, col);
        top->addWidget(control, 1, col);
    };
    labelled(0, "Sheet", comSheet);
    labelled(1, "Middle", txtMiddle);
    labelled(2, "Below", txtUp);
    labelled(3, "Above", txtDown);
    labelled(4, "Price Diff", txtPriceDiff);
    labelled(5, "", comChart);
    top->addWidget(optSheetWise, 2, 0);
    top->addWidget(optSymbolWise, 3, 0);
    top->addWidget(cmdOK, 1, 6);
    top->addWidget(cmdExit, 2, 6);
    top->setColumnStretch(0, 1);
    auto *main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(MSHFlexGrid1, 1);

    connect(comSheet, &QComboBox::activated, this, &frmSimulation::comSheet_Click);
    connect(optSheetWise, &QRadioButton::clicked, this, &frmSimulation::FillListBox);
    connect(optSymbolWise, &QRadioButton::clicked, this, &frmSimulation::FillListBox);
    connect(cmdOK, &QPushButton::clicked, this, &frmSimulation::cmdOK_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, cmdOK, &QPushButton::click);
    }
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, cmdExit, &QPushButton::click);

    // Form_Load.
    comChart->setCurrentIndex(0);
    FillListBox();
    const QString wanted = shownSheet.trimmed().toUpper();
    for (int i = 0; i < comSheet->count() && !wanted.isEmpty(); ++i) {
        if (comSheet->itemText(i).trimmed().toUpper() == wanted) {
            if (i != comSheet->currentIndex()) {
                comSheet->setCurrentIndex(i);
                comSheet_Click();
            }
            break;
        }
    }
    const int widths[] = {750, 1500, 1000, 1500, 1000};
    for (int c = 0; c < 5 && c < MSHFlexGrid1->cols(); ++c)
        MSHFlexGrid1->setColWidth(c, FlexGrid::twipsToPixels(widths[c]));
    RefreshFlexGrid();
    resize(760, 520);
    setFixedSize(size());
}

void frmSimulation::FillListBox()
{
    comSheet->clear();
    QStringList entries;
    QString error;
    if (!ReadSheetOrSymbolList(m_ctx.db, optSymbolWise->isChecked(), &entries, &error))
        m_ctx.log.LogError(error, QStringLiteral("SIMFILLLIST"));
    comSheet->addItems(entries);
    if (comSheet->count() > 0) {
        comSheet->setCurrentIndex(0);
        comSheet_Click();
    } else {
        RefreshFlexGrid();
    }
}

void frmSimulation::comSheet_Click()
{
    const WindowWork work(*this);
    QSqlQuery q(m_ctx.db.sql());
    q.prepare(optSymbolWise->isChecked()
                  ? QStringLiteral("SELECT Market, PriceDiff FROM TempSheetList WHERE Symbol = ? ORDER BY ExpSort LIMIT 1")
                  : QStringLiteral("SELECT Market, PriceDiff FROM TempSheetList WHERE Sheet = ? LIMIT 1"));
    q.addBindValue(comSheet->currentText());
    if (q.exec() && q.next()) {
        const double market = q.value(0).toDouble();
        double diff = q.value(1).toDouble();
        // A sheet without a price step centres on its market, one rupee apart.
        const double middle = diff > 0 ? diff * roundHalfEven(market / diff) : market;
        if (!(diff > 0))
            diff = 1;
        txtMiddle->setText(numberText(middle));
        txtPriceDiff->setText(numberText(diff));
        txtUp->setText(QStringLiteral("5"));
        txtDown->setText(QStringLiteral("5"));
    }
    simulate();
    RefreshFlexGrid();
}

void frmSimulation::cmdOK_Click()
{
    const WindowWork work(*this);
    struct Check {
        QLineEdit *box;
        bool whole;
        const char *message;
    } checks[] = {{txtMiddle, false, "Middle! Invalid"},
                  {txtUp, true, "Up! Invalid"},
                  {txtDown, true, "Down! Invalid"},
                  {txtPriceDiff, false, "Price Diff! Invalid"}};
    for (const Check &c : checks) {
        const std::optional<double> v = numberOf(c.box->text());
        if (!v || (c.whole ? roundHalfEven(*v) : *v) <= 0) {
            m_ctx.ui.message(QLatin1String(c.message));
            c.box->setFocus();
            return;
        }
    }
    simulate();
    RefreshFlexGrid();
}

// Runs the engine on the boxes; a failure is shown and the grid then shows the rows as they were.
bool frmSimulation::simulate()
{
    if (comSheet->currentIndex() < 0)
        return false;
    const double middle = numberOf(txtMiddle->text()).value_or(0);
    const double step = numberOf(txtPriceDiff->text()).value_or(0);
    const auto levels = [](QLineEdit *b) {
        return int(std::clamp(roundHalfEven(numberOf(b->text()).value_or(0)), -1e6, 1e6));
    };
    const SimulationRun run = optSymbolWise->isChecked()
        ? SimulateSymbol(m_ctx, comSheet->currentText(), middle, step, levels(txtUp), levels(txtDown),
                         QStringLiteral("MANUAL"), QStringLiteral("SYMBOL"))
        : SimulateSheet(m_ctx, comSheet->currentText(), middle, step, levels(txtUp), levels(txtDown),
                        QStringLiteral("MANUAL"));
    if (!run.ok)
        m_ctx.ui.message(run.error);
    return run.ok;
}

void frmSimulation::RefreshFlexGrid()
{
    const int chart = std::max(0, comChart->currentIndex());
    QStringList columns{QStringLiteral("Market")};
    columns << seriesTable()[chart].columns;
    FlexGrid &g = *MSHFlexGrid1;
    g.setRedraw(false);
    g.clearCells();
    g.setCols(int(columns.size()));
    g.setRows(1);
    g.setHeaderTexts(columns);
    QSqlQuery q(m_ctx.db.sql());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM SimMin WHERE Sheet = ? ORDER BY Market").arg(columns.join(u',')));
    q.addBindValue(comSheet->currentText());
    if (comSheet->currentIndex() >= 0 && q.exec()) {
        QList<QStringList> rows;
        while (q.next()) {
            QStringList cells;
            for (int c = 0; c < columns.size(); ++c)
                cells << numberText(q.value(c).toDouble());
            rows << cells;
        }
        g.setRows(int(rows.size()) + 1);
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < columns.size(); ++c)
                g.setTextMatrix(r + 1, c, rows[r][c]);
    }
    g.setRedraw(true);
    ColorSimulateMin();
}

void frmSimulation::ColorSimulateMin()
{
    FlexGrid &g = *MSHFlexGrid1;
    g.setRedraw(false);
    static const QStringList whole = {QStringLiteral("D_Today"), QStringLiteral("D_Expiry"), QStringLiteral("T_Today"),
                                      QStringLiteral("T_Expiry"), QStringLiteral("V_Today"), QStringLiteral("V_Expiry"),
                                      QStringLiteral("R_Today"), QStringLiteral("R_Expiry")};
    const int half = (g.cols() - 1) / 2;
    for (int r = 1; r < g.rows(); ++r) {
        g.setCellForeColor(r, 0, Qt::white);
        for (int c = 1; c < g.cols(); ++c) {
            const QString name = g.textMatrix(0, c);
            double v = numberOf(g.textMatrix(r, c)).value_or(0);
            if (whole.contains(name)) {
                v = roundHalfEven(v);
                g.setTextMatrix(r, c, numberText(v));
            } else if (name.startsWith(QLatin1String("G_"))) {
                v = roundHalfEven(v, 2);
                g.setTextMatrix(r, c, formatNumber(v, QStringLiteral("#0.00")));
            }
            const bool first = half > 0 && (c - 1) % half == 0;
            g.setCellForeColor(r, c, first ? (v < 0 ? Qt::red : Qt::cyan) : (v < 0 ? Qt::green : Qt::yellow));
        }
    }
    // The fixed widths fit the four-column series; all fourteen figures need their own.
    if (g.cols() > 5)
        g.autoSizeCols(0, g.cols() - 1, 8);
    g.setRedraw(true);
}

void frmSimulation::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    centreOnFirstShow(*this, m_centred);
}

void frmSimulation::closeEvent(QCloseEvent *event)
{
    drainEventsBeforeClose(*this, m_ctx.ui);
    m_closing = true;
    event->accept();
}

frmSimulation *ShowSimulation(AppContext &ctx, const QString &shownSheet, QWidget *owner)
{
    return ShowSingleWindow<frmSimulation>(owner, [&] { return new frmSimulation(ctx, shownSheet, owner); });
}

} // namespace kav
