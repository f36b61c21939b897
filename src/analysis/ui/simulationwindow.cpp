/*
 * Shared base of the two simulation windows: a subclass makes the shared controls through the make
 * helpers in its own tab order, lays them out with addLabelled, calls wireShared, then openOn. The
 * list holds sheets or symbols, chosen by the two options. Each change of entry reaches the
 * subclass through comSheet_Click, which can use centreOnChosenEntry to seed the middle and step
 * boxes from TempSheetList. Closing lets queued UI work run first and only then sets the closing
 * flag that the subclass can read.
 */
#include "analysis/ui/simulationwindow.h"

#include "core/context.h"
#include "core/numbertext.h"
#include "core/rounding.h"
#include "core/ui/boxfocus.h"
#include "core/ui/flexgrid.h"
#include "core/ui/numerickeyup.h"
#include "core/ui/okexit.h"
#include "core/ui/windowplacement.h"
#include "core/ui/windowwork.h"
#include "shell/sheetlist.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>

namespace kav {

// A dialog-style window with only a title bar and a close button.
SimulationWindow::SimulationWindow(AppContext &ctx, const SimulationLayout &layout, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ctx(ctx), m_layout(layout)
{
    setObjectName(QLatin1String(layout.objectName));
    setWindowTitle(QStringLiteral("Simulation"));
    setStyleSheet(QLatin1String(layout.boxStyle));
}

QComboBox *SimulationWindow::makeSheetList()
{
    comSheet = new QComboBox(this);
    comSheet->setObjectName(QStringLiteral("comSheet"));
    comSheet->setMinimumContentsLength(22);
    comSheet->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return comSheet;
}

void SimulationWindow::makeListOptions(QWidget *parent)
{
    auto option = [parent](const char *name, const char *caption) {
        auto *o = new QRadioButton(QLatin1String(caption), parent);
        o->setObjectName(QLatin1String(name));
        return o;
    };
    optSheetWise = option("optSheetWise", "&Sheet Wise");
    optSymbolWise = option("optSymbolWise", "Sy&mbol Wise");
    optSheetWise->setChecked(true);
}

QLineEdit *SimulationWindow::makeBox(QWidget *parent, const char *name, const char *text)
{
    auto *b = new QLineEdit(QLatin1String(text), parent);
    b->setObjectName(QLatin1String(name));
    b->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    NumericKeyUp::install(b);
    selectAllOnFocus(b);
    return b;
}

void SimulationWindow::makeOkExit()
{
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdExit = new QPushButton(QStringLiteral("E&xit"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
}

FlexGrid *SimulationWindow::makeGrid()
{
    m_grid = new FlexGrid(this);
    m_grid->setObjectName(QLatin1String(m_layout.gridName));
    m_grid->setFixedCols(0);
    m_grid->setGridColors(Qt::black, Qt::white);
    m_grid->setBackColorBkg(Qt::black);
    m_grid->setEditable(m_layout.gridEditable);
    return m_grid;
}

void SimulationWindow::addLabelled(QGridLayout *top, int col, const char *caption, QWidget *control, QLabel *label)
{
    if (!label)
        label = new QLabel(QLatin1String(caption), this);
    label->setBuddy(control);
    top->addWidget(label, 0, col);
    top->addWidget(control, 1, col);
}

void SimulationWindow::wireShared()
{
    // activated fires only on a user's choice, not on setCurrentIndex, so FillListBox and openOn
    // call comSheet_Click themselves after changing the index.
    connect(comSheet, &QComboBox::activated, this, [this] { comSheet_Click(); });
    connect(optSheetWise, &QRadioButton::clicked, this, &SimulationWindow::FillListBox);
    connect(optSymbolWise, &QRadioButton::clicked, this, &SimulationWindow::FillListBox);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);
    clickOnEnter(this, cmdOK);
    clickOnEscape(this, cmdExit);
}

void SimulationWindow::FillListBox()
{
    // A failed read is logged, and whatever entries came back are still added, so the list can end
    // up empty and reach listLeftEmpty.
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
        listLeftEmpty();
    }
}

void SimulationWindow::openOn(const QString &shownSheet)
{
    FillListBox();
    // Matching ignores case and surrounding spaces; an empty shown sheet skips the search and
    // leaves the first entry chosen.
    const QString wanted = shownSheet.trimmed().toUpper();
    for (int i = 0; i < comSheet->count() && !wanted.isEmpty(); ++i) {
        if (comSheet->itemText(i).trimmed().toUpper() == wanted) {
            // FillListBox has already computed for index 0, so the click is repeated only when the
            // match is another entry.
            if (i != comSheet->currentIndex()) {
                comSheet->setCurrentIndex(i);
                comSheet_Click();
            }
            break;
        }
    }
    // Widths are in twips, converted to pixels; a grid with fewer than five columns sets only the
    // ones it has.
    const int widths[] = {750, 1500, 1000, 1500, 1000};
    for (int c = 0; c < 5 && c < m_grid->cols(); ++c)
        m_grid->setColWidth(c, FlexGrid::twipsToPixels(widths[c]));
}

bool SimulationWindow::centreOnChosenEntry(QSqlQuery &q, const QString &extraColumns)
{
    const QString columns = QStringLiteral("Market, PriceDiff") + extraColumns;
    // Symbol-wise takes the symbol's first row in ExpSort order; sheet-wise takes the first row of
    // that sheet.
    q.prepare(optSymbolWise->isChecked()
                  ? QStringLiteral("SELECT %1 FROM TempSheetList WHERE Symbol = ? ORDER BY ExpSort LIMIT 1").arg(columns)
                  : QStringLiteral("SELECT %1 FROM TempSheetList WHERE Sheet = ? LIMIT 1").arg(columns));
    q.addBindValue(comSheet->currentText());
    if (!q.exec() || !q.next())
        return false;
    const double market = q.value(0).toDouble();
    double diff = q.value(1).toDouble();
    // A sheet without a price step centres on its market, one rupee apart.
    const double middle = diff > 0 ? diff * roundHalfEven(market / diff) : market;
    // Zero, negative or NaN steps all fall through here, so the step box never shows a step below
    // or equal to zero.
    if (!(diff > 0))
        diff = 1;
    txtMiddle->setText(numberText(middle));
    txtPriceDiff->setText(numberText(diff));
    txtUp->setText(QStringLiteral("5"));
    txtDown->setText(QStringLiteral("5"));
    return true;
}

void SimulationWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_centred makes this happen on the first show only; later shows keep where the user moved
    // the window.
    centreOnFirstShow(*this, m_centred);
}

void SimulationWindow::closeEvent(QCloseEvent *event)
{
    // m_closing is still false while queued events drain, so work run during the drain still sees
    // the window as open.
    drainEventsBeforeClose(*this, m_ctx.ui);
    m_closing = true;
    event->accept();
}

} // namespace kav
