// The simulation, aggregate and scenario windows offscreen, driven by keys and clicks.
#include "analysis/ui/frmAggregateNew.h"
#include "analysis/ui/frmSimulation.h"
#include "analysis/ui/frmSimulationBrenn.h"
#include "core/ui/flexgrid.h"
#include "support/qtprint.h"
#include "support/valuationfixture.h"
#include "support/screensize.h"
#include "support/wholefigure.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <tuple>

#include <cmath>
#include <functional>
#include <string>

using namespace kav;
using kav::test::ValuationFixture;
using kav::test::showsWhole;

namespace {

QStringList column(const FlexGrid &g, int col)
{
    QStringList out;
    for (int r = 1; r < g.rows(); ++r)
        out << g.textMatrix(r, col);
    return out;
}

QStringList header(const FlexGrid &g)
{
    QStringList out;
    for (int c = 0; c < g.cols(); ++c)
        out << g.textMatrix(0, c);
    return out;
}

template <class W>
QLineEdit *boxOf(W &w, const char *name)
{
    return w.template findChild<QLineEdit *>(QLatin1String(name));
}

void activate(QWidget &w)
{
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

void type(QLineEdit *box, const QString &text)
{
    box->setText(text);
}

class SimulationWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        f.ctx().settings.dblPrecisionPrice = 2;
        f.ctx().settings.varAggGrossOrNetBalance = "1";
        infy = f.valuedSheet("INFY", QDate(2026, 12, 31), 2433, 17);
        f.setSheet(infy, {{"PriceDiff", 10}, {"Future", 10}, {"Traded", 2400}, {"Prim", 0}});
        f.strikeRow(infy, 2400, "CE", {{"Units", -50}, {"IV", 20}});
        infy2 = f.valuedSheet("INFY", QDate(2027, 1, 28), 2433, 45);
        f.setSheet(infy2, {{"PriceDiff", 10}, {"Future", 5}, {"Traded", 2400}, {"Prim", 0}});
        flat = f.valuedSheet("TCS", QDate(2026, 12, 31), 3999, 17);
        f.setSheet(flat, {{"PriceDiff", 0}});
    }

    ValuationFixture f;
    QString infy, infy2, flat;
};

TEST_F(SimulationWindow, OpensOnTheShownSheetAroundItsMarket)
{
    frmSimulation w(f.ctx(), infy2);
    EXPECT_EQ(w.findChild<QComboBox *>("comSheet")->currentText(), infy2);
    EXPECT_EQ(boxOf(w, "txtMiddle")->text(), "2430");
    EXPECT_EQ(boxOf(w, "txtUp")->text(), "5");
    EXPECT_EQ(boxOf(w, "txtDown")->text(), "5");
    EXPECT_EQ(column(*w.grid(), 0).size(), 11);
    EXPECT_EQ(column(*w.grid(), 0).first(), "2380");
    EXPECT_EQ(header(*w.grid()), QStringList({"Market", "Today", "DN_Today", "Expiry", "DN_Expiry"}));
}

TEST_F(SimulationWindow, OkRunsTheLadderOfTheBoxes)
{
    frmSimulation w(f.ctx(), infy);
    type(boxOf(w, "txtMiddle"), "2400");
    type(boxOf(w, "txtUp"), "2");   // "Below": levels above the middle, listed below it
    type(boxOf(w, "txtDown"), "1"); // "Above"
    type(boxOf(w, "txtPriceDiff"), "10");
    QTest::mouseClick(w.findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
    EXPECT_EQ(column(*w.grid(), 0), QStringList({"2390", "2400", "2410", "2420"}));
    // Futures 10 @2400 at expiry: 10 x (level - 2400) less the call's 50 x (level - 2400) above it.
    EXPECT_EQ(column(*w.grid(), 3), QStringList({"-100", "0", "-400", "-800"}));

    // A series alone changes nothing until the next OK.
    auto *chart = w.findChild<QComboBox *>("comChart");
    chart->setCurrentIndex(chart->findText("All"));
    EXPECT_EQ(w.grid()->cols(), 5);
    QTest::mouseClick(w.findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
    const FlexGrid &g = *w.grid();
    ASSERT_EQ(g.cols(), 15);
    const int gamma = int(header(g).indexOf("G_Today"));
    EXPECT_TRUE(g.textMatrix(1, gamma).contains('.')) << g.textMatrix(1, gamma).toStdString();
    EXPECT_EQ(g.textMatrix(1, gamma).section('.', 1).size(), 2);
    EXPECT_EQ(g.cellForeColor(1, 0), QColor(Qt::white));
    for (int r = 1; r < g.rows(); ++r)
        for (int c = 1; c < g.cols(); ++c) {
            const bool negative = g.textMatrix(r, c).toDouble() < 0;
            const bool pnl = c == 1 || c == 8;
            const QColor want = pnl ? (negative ? Qt::red : Qt::cyan) : (negative ? Qt::green : Qt::yellow);
            EXPECT_EQ(g.cellForeColor(r, c), want) << r << "," << c;
        }
}

// A run reads the list, its options and the boxes as it goes: they and OK wait until it has
// ended, also when it fails, and the box that had the focus has it again.
TEST_F(SimulationWindow, TheInputsWaitThroughARunAndComeBackAfter)
{
    const char *inputs[] = {"comSheet", "optSheetWise", "optSymbolWise", "txtMiddle", "txtUp",
                            "txtDown",  "txtPriceDiff", "comChart",      "cmdOK"};
    frmSimulation w(f.ctx(), infy);
    activate(w);
    ASSERT_TRUE(f.ctx().db.exec("CREATE TEMP TRIGGER NoRoom BEFORE INSERT ON SimMin "
                                "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
    QStringList liveDuring;
    f.ui().whileShown = [&](const QString &) {
        for (const char *name : inputs)
            if (w.findChild<QWidget *>(name)->isEnabled())
                liveDuring << name;
    };
    auto *list = w.findChild<QComboBox *>("comSheet");
    const std::pair<const char *, std::function<void()>> roads[] = {
        {"OK", [&] { QTest::mouseClick(w.findChild<QPushButton *>("cmdOK"), Qt::LeftButton); }},
        {"another sheet chosen",
         [&] {
             list->setFocus();
             list->setCurrentIndex(list->findText(infy2));
             emit list->activated(list->currentIndex());
         }},
    };
    for (const auto &[road, run] : roads) {
        SCOPED_TRACE(road);
        f.ui().shown.clear();
        liveDuring.clear();
        run();
        ASSERT_EQ(f.ui().shown.size(), 1);
        EXPECT_TRUE(f.ui().texts()[0].contains("database or disk is full")) << f.ui().texts()[0].toStdString();
        EXPECT_EQ(liveDuring, QStringList());
        for (const char *name : inputs)
            EXPECT_TRUE(w.findChild<QWidget *>(name)->isEnabled()) << name;
    }
    EXPECT_EQ(QApplication::focusWidget(), list);
    f.ui().whileShown = nullptr;
}

TEST_F(SimulationWindow, InvalidBoxesAreRefusedInOrder)
{
    frmSimulation w(f.ctx(), infy);
    const QStringList before = column(*w.grid(), 0);
    struct Case {
        const char *box, *text, *message;
    } cases[] = {{"txtUp", "0", "Up! Invalid"},     {"txtUp", "abc", "Up! Invalid"},
                 {"txtUp", "0.4", "Up! Invalid"},   {"txtMiddle", "-100", "Middle! Invalid"},
                 {"txtDown", "", "Down! Invalid"},  {"txtPriceDiff", "0", "Price Diff! Invalid"}};
    for (const Case &c : cases) {
        const QString old = boxOf(w, c.box)->text();
        type(boxOf(w, c.box), c.text);
        f.ui().shown.clear();
        w.cmdOK_Click();
        EXPECT_EQ(f.ui().texts(), QStringList({c.message})) << c.box << " " << c.text;
        EXPECT_EQ(column(*w.grid(), 0), before);
        type(boxOf(w, c.box), old);
    }
}

TEST_F(SimulationWindow, SymbolWiseSumsTheSheetsAndASheetWithoutStepCentresOnItsMarket)
{
    frmSimulation w(f.ctx(), flat);
    // No price step: the middle is the market itself, one rupee apart.
    EXPECT_EQ(boxOf(w, "txtMiddle")->text(), "3999");
    EXPECT_EQ(boxOf(w, "txtPriceDiff")->text(), "1");
    EXPECT_EQ(column(*w.grid(), 0).first(), "3994");
    QTest::mouseClick(w.findChild<QRadioButton *>("optSymbolWise"), Qt::LeftButton);
    auto *list = w.findChild<QComboBox *>("comSheet");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentText(), "INFY");
    EXPECT_EQ(column(*w.grid(), 0).first(), "2380");
    // At 2430 at expiry: (10 + 5) x 30 less the call's 50 x 30.
    EXPECT_EQ(w.grid()->textMatrix(6, 0), "2430");
    EXPECT_EQ(w.grid()->textMatrix(6, 3), "-1050");
    // A step that rounds to no whole rupee is refused by the run: told, and the rows stay.
    const QStringList before = column(*w.grid(), 0);
    type(boxOf(w, "txtPriceDiff"), "0.4");
    f.ui().shown.clear();
    w.cmdOK_Click();
    EXPECT_EQ(f.ui().texts(), QStringList({"Price Diff! Invalid"}));
    EXPECT_EQ(column(*w.grid(), 0), before);
    // "Copy" puts the grid on the clipboard, header first.
    w.grid()->popupMenu()->findChild<QAction *>("mnuCopy")->trigger();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("Market\tToday\tDN_Today\tExpiry\tDN_Expiry\r"));
}

class AggregateWindow : public ::testing::Test {
protected:
    AggregateWindow() : f(QDateTime(QDate(2025, 1, 20), QTime(10, 0))) {}
    void SetUp() override
    {
        f.ctx().settings.dblPrecisionPrice = 2;
        first = f.valuedSheet("NIFTY", QDate(2025, 1, 30), 2400, 10);
        f.setSheet(first, {{"Future", 100}, {"Traded", 2400}, {"FutR", 200}, {"Expense", 50}, {"Prim", 0},
                           {"DNeutral", -100}, {"Balance", 0}});
        second = f.valuedSheet("NIFTY", QDate(2025, 2, 6), 2400, 17);
        f.setSheet(second, {{"Future", -20}, {"Traded", 2400}, {"Prim", 0}, {"Expense", 10},
                            {"DNeutral", 20}});
    }
    // Six columns in all, with figures of nine digits and their signs, and totals past them.
    void sixColumnsOfBigFigures()
    {
        f.setSheet(first, {{"Balance", -987654321}, {"DNeutral", -123456789}, {"Vega", -45267123},
                           {"Theta", -98765432}, {"Delta", -876543210}, {"Gamma", -1234567.89}, {"Prim", 246862200},
                           {"Expense", 999999}});
        f.setSheet(second, {{"Balance", -987654321}, {"DNeutral", -123456789}, {"Vega", -45267123},
                            {"Theta", -98765432}, {"Delta", -876543210}, {"Gamma", -1234567.89}, {"Prim", 248662200}});
        for (int week = 2; week <= 5; ++week) {
            const QString more = f.valuedSheet("NIFTY", QDate(2025, 1, 30).addDays(7 * week), 2400, 10 + 7 * week);
            f.setSheet(more,
                       {{"Balance", 987654321}, {"DNeutral", 123456789}, {"Vega", -45267123}, {"Prim", -246862200}});
        }
    }
    ValuationFixture f;
    QString first, second;
};

// Every row label of the window stands beside the box it names: its middle within half a row of
// the box's middle, and left of the box.
void expectLabelsBesideTheirBoxes(frmAggregateNew &w, const std::string &at)
{
    struct Row {
        const char *label;
        const char *box;
        int index;
        bool sidePanel; // a label of the "Delta Neutral" frame
    };
    const Row rows[] = {
        {"D/N", "txtDN", 0, false},          {"Balance", "txtBal", 0, false},
        {"Net Bal.", "txtNetBal", 0, false}, {"Delta", "txtD", 0, false},
        {"Gamma", "txtG", 0, false},         {"Vega", "txtV", 0, false},
        {"Theta", "txtT", 0, false},         {"Prim", "txtPrim", 0, false},
        {"Imp. Vol. (&C)", "txtCallIV", 0, false}, {"Imp. Vol. (&P)", "txtPutIV", 0, false},
        {"&Days", "txtDays", 0, false},      {"&Market", "txtMarket", 0, false},
        {"Today", "txtToday", 0, false},     {"Expiry", "txtExpiry", 0, false},
        {"First", "txtDN", 7, true},         {"Sixth", "txtDN", 12, true},
        {"To be DELTA NEUTRAL", "txtDN", 13, true}, {"Balance", "txtBal1", -1, true},
    };
    const QWidget *panel = w.findChild<QGroupBox *>("frmDN");
    ASSERT_NE(panel, nullptr);
    for (const Row &r : rows) {
        const QLabel *label = nullptr;
        for (const QLabel *l : w.findChildren<QLabel *>())
            if (l->text() == QLatin1String(r.label) && panel->isAncestorOf(l) == r.sidePanel)
                label = l;
        ASSERT_NE(label, nullptr) << r.label;
        const QLineEdit *box = w.box(QLatin1String(r.box), r.index);
        ASSERT_NE(box, nullptr) << r.box;
        ASSERT_TRUE(label->isVisible() && box->isVisible()) << at << ": " << r.label;
        const QRect l(label->mapTo(&w, QPoint(0, 0)), label->size());
        const QRect b(box->mapTo(&w, QPoint(0, 0)), box->size());
        const double apart = (l.top() + l.bottom()) / 2.0 - (b.top() + b.bottom()) / 2.0;
        EXPECT_LE(std::abs(apart), b.height() / 2.0)
            << at << ": \"" << r.label << "\" stands " << apart << " px from " << box->objectName().toStdString()
            << " (" << b.height() << " px high)";
        EXPECT_LE(l.right(), b.left()) << at << ": \"" << r.label << "\" overlaps its box";
        EXPECT_DOUBLE_EQ(label->font().pointSizeF(), box->font().pointSizeF()) << at << ": \"" << r.label
                                                                               << "\" keeps another size";
    }
}

// The six columns, TOTAL and the side panel: every box shows its whole figure within the window,
// and every label stands beside its box.
void expectEveryFigureWholeAndNamed(frmAggregateNew &w, const std::string &at)
{
    int boxes = 0;
    for (const QLineEdit *b : w.findChildren<QLineEdit *>()) {
        if (!b->isVisible())
            continue;
        ++boxes;
        EXPECT_TRUE(showsWhole(b)) << at << ": " << b->objectName().toStdString() << " \"" << b->text().toStdString()
                                   << "\" in " << b->width() << " px";
        const QRect r(b->mapTo(&w, QPoint(0, 0)), b->size());
        EXPECT_TRUE(w.rect().contains(r)) << at << ": " << b->objectName().toStdString() << " lies outside the window";
    }
    EXPECT_GE(boxes, 6 * 14 + 8 + 11) << at;
    expectLabelsBesideTheirBoxes(w, at);
}

TEST_F(AggregateWindow, DaysOfTheFirstColumnSetEveryColumnsDay)
{
    frmAggregateNew w(f.ctx(), second);
    EXPECT_EQ(w.symbols()->currentText(), "NIFTY");
    EXPECT_EQ(w.frame(0)->title(), first);
    EXPECT_EQ(w.frame(1)->title(), second);
    EXPECT_TRUE(w.frame(2)->isHidden());
    activate(w);
    QLineEdit *days = w.box("txtDays", 0);
    days->setFocus();
    days->selectAll();
    QTest::keyClicks(days, "3");
    w.box("txtMarket", 0)->setFocus();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(w.box("txtToday", i)->text(), "27/01/2025") << i;
    EXPECT_EQ(w.box("txtDays", 1)->text(), "10");
    EXPECT_EQ(w.box("txtDays", 2)->text(), "0"); // an empty column expires today
    // A Days text that is no number becomes 0 and revalues nothing.
    const QString bal = w.box("txtBal", 0)->text();
    days->setFocus();
    days->setText("abc");
    w.box("txtMarket", 0)->setFocus();
    EXPECT_EQ(days->text(), "0");
    EXPECT_EQ(w.box("txtBal", 0)->text(), bal);
    // Days that would count the valuation date from before any calendar: the same, with the word why.
    for (const char *typed : {"99999999999", "1e400"}) {
        f.ui().shown.clear();
        days->setFocus();
        days->setText(QLatin1String(typed));
        w.box("txtMarket", 0)->setFocus();
        EXPECT_EQ(f.ui().texts(), QStringList{"Days: enter a number from 0 to 36500"}) << typed;
        EXPECT_EQ(days->text(), "0") << typed;
        EXPECT_EQ(w.box("txtToday", 1)->text(), "27/01/2025") << typed;
        EXPECT_EQ(w.box("txtBal", 0)->text(), bal) << typed;
    }
    // A market past a sheet's limit or a volatility past a percentage values nothing either.
    for (const auto &[box, typed, word] : {std::tuple{"txtMarket", "600000", "Market: enter a number from 0 to 500000"},
                                           std::tuple{"txtMarket", "1e400", "Market: enter a number from 0 to 500000"}}) {
        QLineEdit *b = w.box(box, 0);
        b->setFocus();
        b->setText(QLatin1String(typed));
        f.ui().shown.clear();
        w.box("txtDays", 0)->setFocus();
        EXPECT_EQ(f.ui().texts(), QStringList{word}) << typed;
        EXPECT_EQ(w.box("txtBal", 0)->text(), bal) << typed;
    }
}

TEST_F(AggregateWindow, MarketOfTheFirstColumnRevaluesWithoutTheExpense)
{
    frmAggregateNew w(f.ctx(), first);
    activate(w);
    QLineEdit *market = w.box("txtMarket", 0);
    market->setFocus();
    market->selectAll();
    QTest::keyClicks(market, "2450");
    EXPECT_EQ(w.box("txtMarket", 1)->text(), "2450");
    w.box("txtDays", 0)->setFocus(); // leaving the box revalues
    EXPECT_EQ(w.box("txtBal", 0)->text(), "5200");
    EXPECT_EQ(w.box("txtDN", 0)->text(), "-100");
    EXPECT_EQ(w.box("txtNetBal", 0)->text(), "5150");
    EXPECT_EQ(w.box("txtDN", 7)->text(), "-100");
    // Second column: -20 x 50 = -1000, less 10.
    EXPECT_EQ(w.box("txtBal", 6)->text(), "4200");
    EXPECT_EQ(w.box("txtNetBal", 6)->text(), "4140");
    EXPECT_EQ(w.box("txtFutR")->text(), "200");
    EXPECT_EQ(w.box("txtBal", 0)->styleSheet(), "color: cyan;");
    EXPECT_EQ(w.box("txtBal", 1)->styleSheet(), "color: red;");

    // Unticked, the second column leaves the totals at once; G >>> counts it again.
    QTest::mouseClick(w.include(1), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(w.include(1)->isChecked());
    EXPECT_EQ(w.box("txtBal", 6)->text(), "5200");
    EXPECT_EQ(w.box("txtDN", 13)->text(), "-100");
    QTest::mouseClick(w.findChild<QPushButton *>("cmdProcess"), Qt::LeftButton);
    EXPECT_EQ(w.box("txtDN", 13)->text(), "-80"); // stored delta neutrals: -100 and the second's 20
}

// At a sheet's own market and days the aggregate values it as the list shows it: its balance
// made whole once from the exact premium, realised amounts and values, and its net balance.
// Parts of a quarter or half a rupee must not make the two a rupee apart.
TEST_F(AggregateWindow, AtTheSheetsOwnMarketAndDaysItReadsTheFiguresTheListShows)
{
    struct Strike {
        double strike;
        const char *kind;
        QVariantMap columns;
    };
    struct Case {
        const char *what, *symbol;
        double market, days;
        QVariantMap sheet;
        QList<Strike> strikes;
        const char *balance, *netBalance;
    };
    const Case cases[] = {
        {"a call sold at 926.25 worth 900 at expiry, calls closed 3.25 up", "INFY", 1000, 0, {},
         {{100, "CE", {{"Units", -1}, {"Traded", 926.25}, {"TIV", 20}}}, {200, "CE", {{"Units", 0}, {"Traded", 3.25}}}},
         "30", "30"},
        {"future and equity half a rupee down each", "TCS", 100, 10,
         {{"Future", 1}, {"Traded", 100.5}, {"Equity", 1}, {"ETraded", 100.5}}, {}, "-1", "-1"},
        {"a flat future and flat puts half a rupee up each", "SBIN", 100, 10, {{"Future", 0}, {"Traded", 0.5}},
         {{900, "PE", {{"Units", 0}, {"Traded", 0.5}}}}, "1", "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString sheet = f.valuedSheet(QLatin1String(c.symbol), QDate(2025, 1, 30), c.market, c.days);
        f.setSheet(sheet, c.sheet);
        for (const Strike &s : c.strikes)
            f.strikeRow(sheet, s.strike, QLatin1String(s.kind), s.columns);
        QString error;
        ASSERT_TRUE(f.revaluation().RefreshFlexGridscommon(sheet, &error)) << error.toStdString();
        const QVariantMap listed = f.sheetRow(sheet);
        EXPECT_EQ(listed["Balance"].toString(), c.balance);
        EXPECT_EQ(listed["NetBalance"].toString(), c.netBalance);

        frmAggregateNew w(f.ctx(), sheet);
        activate(w);
        ASSERT_EQ(w.frame(0)->title(), sheet);
        // Leaving the Market box values the sheet again, at the market and days it holds.
        w.box("txtMarket", 0)->setFocus();
        w.box("txtDays", 0)->setFocus();
        for (int column : {0, frmAggregateNew::kColumns}) {
            EXPECT_EQ(w.box("txtBal", column)->text(), c.balance) << column;
            EXPECT_EQ(w.box("txtNetBal", column)->text(), c.netBalance) << column;
        }
        EXPECT_EQ(w.box("txtBal1")->text(), c.balance);
    }
}

TEST_F(AggregateWindow, WithNoSheetShownItOffersTheSymbolsAndShowsNoColumn)
{
    frmAggregateNew w(f.ctx(), "  ");
    EXPECT_EQ(w.symbols()->count(), 1);
    EXPECT_EQ(w.symbols()->currentIndex(), -1);
    EXPECT_EQ(w.sheets()->count(), 0);
    for (int i = 0; i < frmAggregateNew::kColumns; ++i) {
        EXPECT_TRUE(w.frame(i)->isHidden()) << i;
        // Its caption and controls go with it.
        EXPECT_TRUE(w.include(i)->isHidden() && w.box("txtBal", i)->isHidden() && w.box("txtExpiry", i)->isHidden())
            << i;
        // An empty column expires today with no days left, so its day is today too.
        EXPECT_EQ(w.box("txtExpiry", i)->text(), "20/01/2025") << i;
        EXPECT_EQ(w.box("txtDays", i)->text(), "0") << i;
        EXPECT_EQ(w.box("txtToday", i)->text(), "20/01/2025") << i;
    }
    EXPECT_EQ(w.box("txtBal", 6)->text(), "0");
    EXPECT_TRUE(kav::test::readBytes(f.ctx().log.fileName()).contains("AGGLOAD"));
    // Choosing the symbol shows its sheets.
    w.symbols()->setCurrentIndex(0);
    emit w.symbols()->activated(0);
    EXPECT_EQ(w.frame(0)->title(), first);
    EXPECT_EQ(w.frame(1)->title(), second);
    EXPECT_FALSE(w.include(1)->isHidden() || w.box("txtBal", 1)->isHidden() || w.box("txtExpiry", 1)->isHidden());
}

TEST_F(AggregateWindow, TheRowLabelsKeysGoToTheFirstColumnsBoxes)
{
    f.ctx().settings.intCommonIV = 1; // the volatility boxes take typing
    frmAggregateNew w(f.ctx(), first);
    activate(w);
    const std::pair<Qt::Key, const char *> keys[] = {
        {Qt::Key_C, "txtCallIV_0"}, {Qt::Key_P, "txtPutIV_0"}, {Qt::Key_D, "txtDays_0"}, {Qt::Key_M, "txtMarket_0"}};
    for (const auto &[key, box] : keys) {
        w.findChild<QListWidget *>("lstSheets")->setFocus();
        QTest::keyClick(&w, key, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), boxOf(w, box)) << box;
    }
    // No label shows its key mark as text.
    for (const QLabel *l : w.findChildren<QLabel *>()) {
        if (l->text().contains(u'&')) {
            EXPECT_NE(l->buddy(), nullptr) << l->text().toStdString();
        }
    }
}

// Figures of nine digits with their signs in every column, and totals past them: each box shows
// its whole figure at 1366 x 768 and on larger screens, with and without "&FitToScreen".
TEST_F(AggregateWindow, EveryBoxShowsItsWholeFigureAtEverySize)
{
    sixColumnsOfBigFigures();
    // With and without "&FitToScreen": scaled or not, every box shows its figure whole.
    for (const bool fit : {false, true}) {
        SCOPED_TRACE(fit ? "fit to screen" : "as laid out");
        frmAggregateNew w(f.ctx(), first, nullptr, fit);
        ASSERT_EQ(w.box("txtBal", 0)->text(), "-987654321");
        ASSERT_FALSE(w.frame(5)->isHidden());
        ASSERT_EQ(w.box("txtPrim", 6)->text(), "-491924400");
        w.resize(1366, 768);
        activate(w);
        for (const QSize size : {QSize(1366, 768), QSize(1600, 900), QSize(1920, 1080), QSize(1366, 768)}) {
            w.resize(size);
            QTest::qWait(20);
            ASSERT_EQ(w.size(), size) << "the window's least width is " << w.minimumSizeHint().width();
            int boxes = 0;
            for (const QLineEdit *b : w.findChildren<QLineEdit *>()) {
                if (!b->isVisible())
                    continue;
                ++boxes;
                EXPECT_TRUE(showsWhole(b)) << size.width() << "x" << size.height() << ": "
                                           << b->objectName().toStdString() << " \"" << b->text().toStdString()
                                           << "\" in " << b->width() << " px";
                const QRect r(b->mapTo(&w, QPoint(0, 0)), b->size());
                EXPECT_TRUE(w.rect().contains(r)) << b->objectName().toStdString() << " lies outside the window";
            }
            EXPECT_GE(boxes, 6 * 14 + 8 + 11);
        }
        if (!fit) {
            ASSERT_TRUE(w.grab().save("/tmp/frmAggregateNew.png"));
        }
    }
    // With "&FitToScreen" the controls follow each later size, and a box follows its font.
    frmAggregateNew w(f.ctx(), first, nullptr, true);
    w.resize(1366, 768);
    activate(w);
    w.resize(1400, 800); // the first resize after the opening only notes it
    QTest::qWait(20);
    const double font = w.box("txtBal", 6)->font().pointSizeF();
    w.resize(1750, 1000);
    QTest::qWait(20);
    const double grown = w.box("txtBal", 6)->font().pointSizeF();
    EXPECT_GT(grown, font * 1.1);
    EXPECT_TRUE(showsWhole(w.box("txtBal", 6)));
    w.resize(1400, 800);
    QTest::qWait(20);
    EXPECT_LT(w.box("txtBal", 6)->font().pointSizeF(), grown);
}

// Each row label moves and grows with its row. Opened on screens of 1366 x 768 and larger, scaled
// with "&FitToScreen" or as laid out, and on the small screen also made larger and smaller again:
// every label stands beside its box and every figure is whole.
TEST_F(AggregateWindow, EveryLabelStandsBesideItsBoxOnEveryScreen)
{
    const QSize screen = kav::test::askedScreen();
    if (!screen.isValid()) {
        for (const QSize size : {QSize(1366, 768), QSize(1600, 900), QSize(1920, 1080)}) {
            QString output;
            EXPECT_TRUE(kav::test::runOnScreen(size, &output)) << output.toStdString();
        }
        return;
    }
    sixColumnsOfBigFigures();
    const std::string on = std::to_string(screen.width()) + "x" + std::to_string(screen.height());
    for (const bool fit : {false, true}) {
        frmAggregateNew w(f.ctx(), first, nullptr, fit);
        ASSERT_FALSE(w.frame(5)->isHidden());
        w.resize(screen); // maximised
        activate(w);
        QTest::qWait(20);
        const std::string at = (fit ? "fit to a screen of " : "as laid out on a screen of ") + on;
        ASSERT_EQ(w.size(), screen) << at << ": the window's least width is " << w.minimumSizeHint().width();
        expectEveryFigureWholeAndNamed(w, at);
        if (fit && screen == QSize(1920, 1080)) { // for a person to look at
            ASSERT_TRUE(w.grab().save("/tmp/frmAggregateNew-1920x1080-fit.png"));
        }
        if (screen != QSize(1366, 768))
            continue;
        // The first resize after the opening only notes it; later ones scale the controls.
        for (const QSize size : {QSize(1500, 850), QSize(1600, 900), QSize(1920, 1080), QSize(1366, 768)}) {
            w.resize(size);
            QTest::qWait(20);
            ASSERT_EQ(w.size(), size);
            expectEveryFigureWholeAndNamed(w, at + ", made " + std::to_string(size.width()) + "x"
                                                  + std::to_string(size.height()));
        }
    }
}

// A 1366 x 768 screen holds the whole window, six columns of big figures, TOTAL and the "Delta
// Neutral" frame, in the desktop's font from 9 to 11 points.
TEST_F(AggregateWindow, ASmallScreenHoldsItInEveryDesktopFont)
{
    const QSize screen = kav::test::askedScreen();
    if (!screen.isValid()) {
        QString output;
        EXPECT_TRUE(kav::test::runOnScreen(QSize(1366, 768), &output)) << output.toStdString();
        return;
    }
    sixColumnsOfBigFigures();
    for (const int points : {9, 10, 11}) {
        const kav::test::DesktopFont desktop(points);
        for (const bool fit : {false, true}) {
            const std::string at = std::to_string(points) + " pt" + (fit ? ", fit to screen" : "");
            frmAggregateNew w(f.ctx(), first, nullptr, fit);
            ASSERT_FALSE(w.frame(5)->isHidden());
            EXPECT_LE(w.minimumSizeHint().width(), 1366) << at;
            EXPECT_LE(w.minimumSizeHint().height(), 768) << at;
            w.resize(screen);
            activate(w);
            QTest::qWait(20);
            ASSERT_EQ(w.size(), screen) << at;
            expectEveryFigureWholeAndNamed(w, at);
            if (points == 11 && fit) { // for a person to look at
                ASSERT_TRUE(w.grab().save("/tmp/frmAggregateNew-1366x768-11pt.png"));
            }
        }
    }
}

class ScenarioWindow : public ::testing::Test {
protected:
    ScenarioWindow() : f(QDateTime(QDate(2025, 1, 1), QTime(10, 0))) {}
    void SetUp() override
    {
        f.ctx().settings.dblPrecisionPrice = 2;
        f.ctx().settings.intCommonIV = 1;
        sheet = f.valuedSheet("INFY", QDate(2025, 1, 30), 100, 29);
        f.setSheet(sheet, {{"PriceDiff", 50}, {"Future", 10}, {"Traded", 100}, {"Prim", 0}});
        f.strikeRow(sheet, 100, "CE", {{"Units", 10}, {"IV", 20}});
    }
    // Unticks ALL and chooses the market or percent levels.
    void setUp(frmSimulationBrenn &w, bool percent)
    {
        w.findChild<QCheckBox *>("chkALL")->click();
        ASSERT_FALSE(w.findChild<QCheckBox *>("chkALL")->isChecked());
        if (percent)
            w.findChild<QRadioButton *>("optPercent")->click();
    }
    ValuationFixture f;
    QString sheet;
};

TEST_F(ScenarioWindow, PercentLevelsWithVolatilityShifts)
{
    frmSimulationBrenn w(f.ctx(), sheet);
    setUp(w, true);
    EXPECT_EQ(boxOf(w, "txtPriceDiff")->text(), "5");
    EXPECT_EQ(boxOf(w, "txtUp")->text(), "4");
    type(boxOf(w, "txtIVDiff"), "1");
    w.cmdOK_Click();
    const FlexGrid &g = *w.grid();
    EXPECT_EQ(header(g).mid(0, 4), QStringList({"Date", "%Market^", "CIV", "PIV"}));
    EXPECT_EQ(column(g, 1), QStringList({"-20", "-15", "-10", "-5", "0", "5", "10", "15", "20"}));
    EXPECT_EQ(column(g, 2), QStringList({"4", "3", "2", "1", "0", "-1", "-2", "-3", "-4"}));
    EXPECT_EQ(column(g, 3), column(g, 2));
    EXPECT_EQ(column(g, 11).first(), "80.00"); // the level used: 100 less 20 %, as a price
    EXPECT_EQ(column(g, 12).first(), "24"); // call volatility 20 + 4
    EXPECT_EQ(column(g, 14).first(), sheet);
    // One date, one sheet, no ALL: no subtotals, so only the header is copied.
    const QString totals = w.onlyTotalsText();
    EXPECT_EQ(totals.count("\r\n"), 1);
    EXPECT_TRUE(totals.startsWith("Date\t%Market^\tCIV\tPIV\tProfit\t"));
}

// The level each sheet is valued at reads as the sheet window shows a price: two decimals, or
// four where prices are rounded finer than to 0.05 or coarser than to 2.
TEST_F(ScenarioWindow, TheLevelUsedReadsAsTheSheetShowsAPrice)
{
    f.setSheet(sheet, {{"Market", 57849.841}});
    struct Case {
        double precision;
        QStringList levels;
    } cases[] = {{2, {"56114.35", "57849.84", "59585.34"}}, {0.01, {"56114.3458", "57849.8410", "59585.3362"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.precision);
        f.ctx().settings.dblPrecisionPrice = c.precision;
        frmSimulationBrenn w(f.ctx(), sheet);
        ASSERT_TRUE(w.findChild<QCheckBox *>("chkALL")->isChecked()); // percent levels of each market
        type(boxOf(w, "txtUp"), "1");
        type(boxOf(w, "txtDown"), "1");
        type(boxOf(w, "txtPriceDiff"), "3");
        w.cmdOK_Click();
        QStringList levels;
        for (int r = 1; r < w.grid()->rows(); ++r)
            if (!w.grid()->isSubtotal(r))
                levels << w.grid()->textMatrix(r, 11);
        EXPECT_EQ(levels, c.levels);
    }
}

TEST_F(ScenarioWindow, OpensWithItsDatesWhole)
{
    frmSimulationBrenn w(f.ctx(), sheet);
    activate(w);
    const FlexGrid &g = *w.grid();
    ASSERT_GT(g.rows(), 1);
    EXPECT_EQ(g.textMatrix(1, 0), "01/01/2025");
    EXPECT_GE(g.colWidth(0), QFontMetrics(g.font()).horizontalAdvance(g.textMatrix(1, 0)));
}

TEST_F(ScenarioWindow, MarketLevelsOverDatesWithSubtotalsAndShiftEdits)
{
    frmSimulationBrenn w(f.ctx(), sheet);
    setUp(w, false);
    type(boxOf(w, "txtMiddle"), "100");
    type(boxOf(w, "txtPriceDiff"), "50");
    type(boxOf(w, "txtUp"), "5");
    type(boxOf(w, "txtDown"), "5");
    type(boxOf(w, "txtIVDiff"), "1");
    w.findChild<QDateEdit *>("DTPicker2")->setDate(QDate(2025, 1, 5)); // a date change runs OK
    type(boxOf(w, "txtDateDiff"), "2");
    w.cmdOK_Click();
    FlexGrid &g = *w.grid();
    QStringList levels, shifts, dates;
    for (int r = 1; r < g.rows(); ++r) {
        if (g.isSubtotal(r))
            continue;
        levels << g.textMatrix(r, 1);
        shifts << g.textMatrix(r, 2);
        if (!dates.contains(g.textMatrix(r, 0)))
            dates << g.textMatrix(r, 0);
    }
    EXPECT_EQ(dates, QStringList({"01/01/2025", "03/01/2025", "05/01/2025"}));
    EXPECT_EQ(levels.mid(0, 8), QStringList({"0", "50", "100", "150", "200", "250", "300", "350"}));
    EXPECT_EQ(shifts[0], "2");
    EXPECT_EQ(shifts[2], "0");
    EXPECT_EQ(shifts[7], "-5");
    // One subtotal row per date, with the day's profit summed.
    int subtotals = 0;
    for (int r = 1; r < g.rows(); ++r)
        subtotals += g.isSubtotal(r) ? 1 : 0;
    EXPECT_EQ(subtotals, 3);
    w.grid()->popupMenu()->findChild<QAction *>("mnuCopyOnlyTotals")->trigger();
    const QStringList copied = QGuiApplication::clipboard()->text().split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(copied.size(), 4);
    EXPECT_TRUE(copied[1].startsWith("01/01/2025\t\t\t\t")) << copied[1].toStdString();

    // A new call shift at the money on the first date revalues that scenario only.
    const QString before = g.textMatrix(3, 4);
    const QString otherDay = g.textMatrix(12, 4);
    g.setTextMatrix(3, 2, "10");
    emit g.afterEdit(3, 2);
    QTest::qWait(20);
    EXPECT_EQ(g.textMatrix(3, 2), "10");
    EXPECT_EQ(g.textMatrix(3, 12), "30"); // call volatility 20 + 10
    EXPECT_GT(g.textMatrix(3, 4).toDouble(), before.toDouble());
    EXPECT_EQ(g.textMatrix(12, 4), otherDay);
}

TEST_F(ScenarioWindow, BoxesAreCheckedAndOverflowStops)
{
    frmSimulationBrenn w(f.ctx(), sheet);
    setUp(w, false);
    activate(w);
    f.ui().shown.clear();
    QLineEdit *middle = boxOf(w, "txtMiddle");
    middle->setFocus();
    middle->selectAll();
    QTest::keyClick(middle, Qt::Key_Delete); // cleared: told by OK
    EXPECT_TRUE(f.ui().shown.isEmpty());
    QTest::keyClick(middle, Qt::Key_Return);
    EXPECT_EQ(f.ui().texts(), QStringList({"Middle! Invalid"}));
    type(middle, "100");
    struct Case {
        const char *box, *text, *message;
    } cases[] = {{"txtPriceDiff", "0", "Price Diff! Invalid"}, {"txtUp", "x", "Up! Invalid"}};
    for (const Case &c : cases) {
        const QString old = boxOf(w, c.box)->text();
        type(boxOf(w, c.box), c.text);
        f.ui().shown.clear();
        w.cmdOK_Click();
        EXPECT_EQ(f.ui().texts(), QStringList({c.message}));
        type(boxOf(w, c.box), old);
    }
    // Signs are taken out before the check.
    type(boxOf(w, "txtIVDiff"), "-1");
    w.cmdOK_Click();
    EXPECT_EQ(boxOf(w, "txtIVDiff")->text(), "1");

    // An amount past the limit stops the valuation: told, and the grid is not rebuilt. It keeps
    // the scenario rows just laid out (the same levels as before) with no figure in them.
    const FlexGrid &g = *w.grid();
    const int rows = g.rows();
    ASSERT_GT(rows, 1);
    const QStringList levels = column(g, 1);
    ASSERT_FALSE(column(g, 4).join("").isEmpty());
    f.setSheet(sheet, {{"Prim", 1000000000000000LL}});
    f.ui().shown.clear();
    w.cmdOK_Click();
    EXPECT_EQ(f.ui().texts(), QStringList({"Overflow"}));
    EXPECT_EQ(g.rows(), rows);
    EXPECT_EQ(g.cols(), 11);
    EXPECT_EQ(column(g, 1), levels);
    EXPECT_EQ(column(g, 4).join(""), "") << "no profit is shown";
}

} // namespace

namespace {

int dataRows(const FlexGrid &g)
{
    int n = 0;
    for (int r = 1; r < g.rows(); ++r)
        n += g.isSubtotal(r) ? 0 : 1;
    return n;
}

// Replaces a box's text by typing, as the user does: select all, then the keys.
void typeKeys(QLineEdit *box, const QString &keys)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, keys);
}

// The market levels of a scenario: the middle, its step and the levels above and below it.
void typeLevels(frmSimulationBrenn &w, const QString &middle, const QString &step, const QString &levels)
{
    type(boxOf(w, "txtMiddle"), middle);
    type(boxOf(w, "txtPriceDiff"), step);
    type(boxOf(w, "txtDown"), levels);
    type(boxOf(w, "txtUp"), levels);
}

} // namespace

TEST_F(ScenarioWindow, TypingInABoxComputesOnceTheTypingPauses)
{
    frmSimulationBrenn w(f.ctx(), sheet);
    setUp(w, false);
    activate(w);
    typeLevels(w, "1000", "10", "2");
    w.cmdOK_Click();
    const FlexGrid &g = *w.grid();
    ASSERT_EQ(dataRows(g), 5);

    // Above 2 becomes 25 key by key: nothing is computed while the keys come...
    typeKeys(boxOf(w, "txtUp"), "25");
    EXPECT_EQ(dataRows(g), 5);
    // ...and the boxes' values once they stop: 2 below, the middle and 25 above.
    QTRY_COMPARE_WITH_TIMEOUT(dataRows(g), 28, 3000);
    EXPECT_EQ(column(g, 1).last(), "1250");
    EXPECT_TRUE(f.ui().shown.isEmpty());

    // A box OK would refuse computes nothing, and is told when the box is left.
    typeKeys(boxOf(w, "txtPriceDiff"), "0");
    QTest::qWait(600);
    EXPECT_TRUE(f.ui().shown.isEmpty());
    EXPECT_EQ(dataRows(g), 28);
    QTest::keyClick(boxOf(w, "txtPriceDiff"), Qt::Key_Tab);
    EXPECT_EQ(f.ui().texts(), QStringList({"Price Diff! Invalid"}));
    EXPECT_TRUE(boxOf(w, "txtPriceDiff")->hasFocus());
    EXPECT_EQ(dataRows(g), 28);
}

// Typing goes key by key through texts OK would refuse ("0" on the way to "0.5", an emptied box):
// none of them is told or computed while the keys come; OK tells the one left in the box, and a
// right one is computed once the keys pause.
TEST_F(ScenarioWindow, TypingShowsNoBoxUntilOk)
{
    frmSimulationBrenn w(f.ctx(), sheet);
    setUp(w, false);
    activate(w);
    typeLevels(w, "100", "10", "2");
    w.cmdOK_Click();
    const FlexGrid &g = *w.grid();
    ASSERT_EQ(dataRows(g), 5);
    auto *pause = w.findChild<QTimer *>("typingPause");
    ASSERT_NE(pause, nullptr);
    struct Case {
        const char *box, *keys, *message; // no message: OK computes it
        const char *lastLevel;             // the top level then
    } cases[] = {
        {"txtPriceDiff", "0.5", nullptr, "101"},
        {"txtPriceDiff", "", "Price Diff! Invalid", nullptr},
        {"txtPriceDiff", ".", "Price Diff! Invalid", nullptr},
        {"txtPriceDiff", "0", "Price Diff! Invalid", nullptr},
        {"txtPriceDiff", "abc", "Price Diff! Invalid", nullptr}, // letters never get in: it stays empty
        {"txtMiddle", "0.5", nullptr, "20.5"},
        {"txtMiddle", "", "Middle! Invalid", nullptr},
        {"txtMiddle", "1.2.3", "Middle! Invalid", nullptr},
        {"txtUp", "", "Up! Invalid", nullptr},
        {"txtUp", "0.5", nullptr, "100"},
        {"txtDown", "", "Down! Invalid", nullptr},
        {"txtDown", "..", "Down! Invalid", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.box) + " \"" + c.keys + "\"");
        typeLevels(w, "100", "10", "2");
        f.ui().shown.clear();
        QLineEdit *box = boxOf(w, c.box);
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        // Keys that change nothing in the emptied box, as one selects it to type anew.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, c.keys);
        // A text OK would refuse leaves nothing to run when the keys pause.
        EXPECT_EQ(pause->isActive(), !c.message);
        if (!c.message) // computed once the keys pause
            QTRY_COMPARE_WITH_TIMEOUT(column(g, 1).last(), QString(c.lastLevel), 3000);
        EXPECT_TRUE(f.ui().shown.isEmpty()) << f.ui().texts().join(" | ").toStdString();
        QTest::keyClick(box, Qt::Key_Return);
        if (c.message) {
            EXPECT_EQ(f.ui().texts(), QStringList({c.message}));
            EXPECT_TRUE(box->hasFocus());
        } else {
            EXPECT_TRUE(f.ui().shown.isEmpty()) << f.ui().texts().join(" | ").toStdString();
            EXPECT_EQ(column(g, 1).last(), c.lastLevel);
        }
    }
}

TEST_F(ScenarioWindow, MovingFromPastToTakesToAlong)
{
    frmSimulationBrenn w(f.ctx(), sheet);
    setUp(w, false);
    activate(w);
    auto *from = w.findChild<QDateEdit *>("DTPicker1");
    auto *to = w.findChild<QDateEdit *>("DTPicker2");
    ASSERT_EQ(from->date(), to->date());
    from->setFocus();
    from->setSelectedSection(QDateTimeEdit::DaySection);
    QTest::keyClick(from, Qt::Key_Up); // 02/01/2025, a day past To
    ASSERT_EQ(from->date(), QDate(2025, 1, 2));
    EXPECT_EQ(to->date(), QDate(2025, 1, 2));
    QTRY_VERIFY_WITH_TIMEOUT(dataRows(*w.grid()) > 0 && w.grid()->textMatrix(1, 0) == "02/01/2025", 3000);
    // To still reaches the sheet's expiry, never before From.
    EXPECT_EQ(to->maximumDate(), QDate(2025, 1, 30));
    EXPECT_EQ(to->minimumDate(), QDate(2025, 1, 2));
}

TEST_F(ScenarioWindow, OnlyShiftsInVolatilityPointsTakeEdits)
{
    struct Case {
        bool percent;
        const char *header;
        bool edits;
    } cases[] = {{false, "CIV", true}, {true, "%CIV^", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header);
        frmSimulationBrenn w(f.ctx(), sheet);
        setUp(w, false);
        activate(w);
        if (c.percent)
            w.findChild<QRadioButton *>("optIVPercent")->click();
        w.cmdOK_Click();
        FlexGrid &g = *w.grid();
        ASSERT_EQ(g.textMatrix(0, 2), c.header);
        const QString before = g.textMatrix(1, 2);
        g.setFocus();
        QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.visualRect(g.model()->index(0, 2)).center());
        QTest::keyClick(&g, Qt::Key_7);
        EXPECT_EQ(g.editing(), c.edits);
        QTest::keyClick(&g, Qt::Key_Return);
        QTest::qWait(20);
        EXPECT_EQ(g.textMatrix(1, 2), c.edits ? QStringLiteral("7") : before);
    }
}

namespace {

// Every cell's text, totals rows marked.
QStringList gridTexts(const FlexGrid &g)
{
    QStringList out;
    for (int r = 0; r < g.rows(); ++r) {
        QStringList row{g.isSubtotal(r) ? QStringLiteral("T") : QStringLiteral("-")};
        for (int c = 0; c < g.cols(); ++c)
            row << g.textMatrix(r, c);
        out << row.join(u'|');
    }
    return out;
}

// Starts typing a shift into a cell, as the user does: a click on it, then a digit.
void startTyping(FlexGrid &g, int row, int col, Qt::Key digit)
{
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.visualRect(g.model()->index(row - 1, col)).center());
    QTest::keyClick(&g, digit);
}

} // namespace

// OK runs once typing pauses (after a new date or box) and may come while a shift is being typed
// in the grid. The edit is taken against the rows it was typed in, before OK lays out its own:
// those show what a window opened on the same boxes shows, the edit on no other scenario. OK used
// to take the edit after the new layout had replaced the old one, and wrote it by the old row's
// place into the new list: past its end when it was shorter, onto another scenario otherwise.
TEST_F(ScenarioWindow, AShiftBeingTypedWhenOkRunsLandsOnNoOtherScenario)
{
    struct Case {
        const char *name;
        const char *middle, *below;
        QDate to;
    } cases[] = {
        {"fewer rows: To a day back", "1000", "2", QDate(2025, 1, 1)},
        {"more rows: more levels below", "1000", "4", QDate(2025, 1, 2)},
        {"other rows: the middle a step up", "1050", "2", QDate(2025, 1, 2)},
        {"the same rows", "1000", "2", QDate(2025, 1, 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        frmSimulationBrenn w(f.ctx(), sheet), fresh(f.ctx(), sheet);
        for (frmSimulationBrenn *x : {&w, &fresh}) {
            setUp(*x, false);
            typeLevels(*x, "1000", "50", "2");
            type(boxOf(*x, "txtIVDiff"), "1");
            x->findChild<QDateEdit *>("DTPicker2")->setDate(QDate(2025, 1, 2));
            x->cmdOK_Click();
        }
        activate(w);
        FlexGrid &g = *w.grid();
        ASSERT_EQ(dataRows(g), 10);
        for (frmSimulationBrenn *x : {&w, &fresh}) {
            type(boxOf(*x, "txtMiddle"), c.middle);
            type(boxOf(*x, "txtDown"), c.below);
            x->findChild<QDateEdit *>("DTPicker2")->setDate(c.to);
        }
        fresh.cmdOK_Click();
        // The last level of the second day, above its totals row.
        const int late = g.rows() - 2;
        ASSERT_EQ(g.textMatrix(late, 0), "02/01/2025");
        ASSERT_FALSE(g.isSubtotal(late));
        startTyping(g, late, 2, Qt::Key_9);
        ASSERT_TRUE(g.editing());

        w.cmdOK_Click(); // what the pause runs
        QTest::qWait(20);
        EXPECT_FALSE(g.editing());
        EXPECT_EQ(gridTexts(g), gridTexts(*fresh.grid()));
    }
}

// A shift typed while the one before it waits to be valued is valued with it, each in its own
// scenario.
TEST_F(ScenarioWindow, ShiftsTypedOneAfterAnotherEachLandInTheirOwnScenario)
{
    frmSimulationBrenn w(f.ctx(), sheet);
    setUp(w, false);
    activate(w);
    typeLevels(w, "1000", "50", "2");
    w.cmdOK_Click();
    FlexGrid &g = *w.grid();
    ASSERT_EQ(dataRows(g), 5);
    const QStringList before = gridTexts(g);
    startTyping(g, 1, 2, Qt::Key_7);
    ASSERT_TRUE(g.editing());
    startTyping(g, 4, 2, Qt::Key_8); // the click on another cell ends the first edit
    ASSERT_TRUE(g.editing());
    QTest::qWait(20);
    EXPECT_FALSE(g.editing());
    QStringList changed;
    for (int r = 1; r < g.rows(); ++r)
        if (gridTexts(g)[r] != before[r])
            changed << g.textMatrix(r, 1) + u' ' + g.textMatrix(r, 2) + u' ' + g.textMatrix(r, 12);
    // The level, the call shift and the call volatility used (20 + the shift).
    EXPECT_EQ(changed, QStringList({"900 7 27", "1050 8 28"}));
}

TEST_F(ScenarioWindow, SubtotalRowsFoldTheirDatesAndShowEveryFigureInItsColour)
{
    frmSimulationBrenn w(f.ctx(), sheet);
    setUp(w, false);
    activate(w);
    type(boxOf(w, "txtMiddle"), "100");
    type(boxOf(w, "txtPriceDiff"), "50");
    type(boxOf(w, "txtUp"), "2");
    type(boxOf(w, "txtDown"), "2");
    type(boxOf(w, "txtIVDiff"), "1");
    w.findChild<QDateEdit *>("DTPicker2")->setDate(QDate(2025, 1, 2));
    w.cmdOK_Click();
    FlexGrid &g = *w.grid();
    ASSERT_EQ(dataRows(g), 10);
    ASSERT_TRUE(g.isSubtotal(6));
    EXPECT_TRUE(g.verticalHeader()->isVisible()); // the outline bar

    // The first day folds to its totals row and comes back, from the keyboard.
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.visualRect(g.model()->index(5, 4)).center());
    ASSERT_EQ(g.row(), 6);
    QTest::keyClick(&g, Qt::Key_Minus);
    for (int r = 1; r <= 5; ++r)
        EXPECT_EQ(g.rowHeight(r), 0) << r;
    EXPECT_GT(g.rowHeight(6), 0);
    EXPECT_GT(g.rowHeight(7), 0);
    QTest::keyClick(&g, Qt::Key_Plus);
    for (int r = 1; r <= 5; ++r)
        EXPECT_GT(g.rowHeight(r), 0) << r;

    // Colours by sign: the level and Vega red below 0 and cyan else, the others green and yellow.
    struct Case {
        int row, col;
        QColor colour;
    } cases[] = {{1, 0, Qt::white}, {1, 1, Qt::cyan},   {1, 2, Qt::yellow}, {5, 2, Qt::green},
                 {1, 4, Qt::green}, {5, 4, Qt::yellow}, {3, 9, Qt::cyan}};
    for (const Case &c : cases) {
        const double v = g.textMatrix(c.row, c.col).toDouble();
        EXPECT_EQ(g.cellForeColor(c.row, c.col), c.colour) << c.row << "," << c.col << " " << v;
    }
    EXPECT_EQ(g.cellForeColor(6, 4), QColor(Qt::cyan)); // the date's totals row
}

TEST_F(ScenarioWindow, MoreScenariosThanTheGridHoldsAreToldAndTheFiguresStay)
{
    frmSimulationBrenn w(f.ctx(), sheet);
    setUp(w, false);
    activate(w);
    type(boxOf(w, "txtMiddle"), "100");
    type(boxOf(w, "txtPriceDiff"), "10");
    type(boxOf(w, "txtUp"), "10");
    type(boxOf(w, "txtDown"), "10");
    w.cmdOK_Click();
    const FlexGrid &g = *w.grid();
    ASSERT_EQ(dataRows(g), 21);
    const QStringList profits = column(g, 4);

    // 60,000 levels above: told once the typing pauses, with the limit; nothing is laid out.
    f.ui().shown.clear();
    typeKeys(boxOf(w, "txtUp"), "60000");
    QTRY_COMPARE_WITH_TIMEOUT(f.ui().shown.size(), 1, 3000);
    EXPECT_EQ(f.ui().texts(), QStringList({"Too many scenarios: the grid shows at most 30,000 rows, one for each "
                                           "scenario and sheet. Narrow Above, Below or the dates."}));
    EXPECT_EQ(column(g, 4), profits);
    EXPECT_EQ(g.cols(), 15);

    // Fewer levels are computed again.
    typeKeys(boxOf(w, "txtUp"), "20");
    QTRY_COMPARE_WITH_TIMEOUT(dataRows(g), 31, 3000);
    EXPECT_EQ(f.ui().shown.size(), 1);
}

TEST_F(ScenarioWindow, EachPercentChangeIsTotalledWithinItsDate)
{
    // Futures only, so the figures are worked by hand at the market (0 %): INFY 10 x (100 - 90)
    // = 100, TCS 1 x (200 - 190) = 10; 110 a day, on both days.
    f.ctx().settings.varAggGrossOrNetBalance = "1";
    f.strikeRow(sheet, 100, "CE", {{"Units", 0}});
    f.setSheet(sheet, {{"Traded", 90}});
    const QString tcs = f.valuedSheet("TCS", QDate(2025, 1, 30), 200, 29);
    f.setSheet(tcs, {{"PriceDiff", 50}, {"Future", 1}, {"Traded", 190}, {"Prim", 0}});
    frmSimulationBrenn w(f.ctx(), sheet);
    activate(w);
    ASSERT_TRUE(w.findChild<QCheckBox *>("chkALL")->isChecked());
    type(boxOf(w, "txtUp"), "0");
    type(boxOf(w, "txtDown"), "0");
    w.findChild<QDateEdit *>("DTPicker2")->setDate(QDate(2025, 1, 2));
    w.cmdOK_Click();
    const FlexGrid &g = *w.grid();
    QStringList rows; // date, percent change, level used, profit; totals rows marked
    for (int r = 1; r < g.rows(); ++r)
        rows << QStringLiteral("%1%2|%3|%4|%5")
                    .arg(g.isSubtotal(r) ? "total " : "", g.textMatrix(r, 0), g.textMatrix(r, 1),
                         g.textMatrix(r, 11), g.textMatrix(r, 4));
    EXPECT_EQ(rows, QStringList({"01/01/2025|0|100.00|100", "total ||100.00|100", "01/01/2025|0|200.00|10",
                                 "total ||200.00|10", "total |0||110", "total 01/01/2025|||110",
                                 "02/01/2025|0|100.00|100", "total ||100.00|100", "02/01/2025|0|200.00|10",
                                 "total ||200.00|10", "total |0||110", "total 02/01/2025|||110"}));
}

// OK again over a grid of the same shape writes over its cells and totals rows: what it shows,
// colours, folds and widths included, is what a window opened on the new boxes shows.
TEST_F(ScenarioWindow, OkAgainShowsWhatAWindowOpenedOnTheNewBoxesShows)
{
    const QString tcs = f.valuedSheet("TCS", QDate(2025, 1, 30), 200, 29);
    f.setSheet(tcs, {{"PriceDiff", 50}, {"Future", -3}, {"Traded", 190}, {"Prim", 0}});
    f.strikeRow(tcs, 200, "PE", {{"Units", -7}, {"IV", 25}});
    auto shown = [](const FlexGrid &g) {
        QStringList out;
        for (int c = 0; c < g.cols(); ++c)
            out << QString::number(g.colWidth(c));
        for (int r = 0; r < g.rows(); ++r) {
            QString row = QString(g.isSubtotal(r) ? u'T' : u'-') + (r > 0 && g.rowHeight(r) == 0 ? u'h' : u' ');
            for (int c = 0; c < g.cols(); ++c)
                row += u'|' + g.displayText(r, c) + u'/' + g.cellForeColor(r, c).name() + u'/'
                       + g.cellBackColor(r, c).name();
            out << row;
        }
        return out;
    };
    struct Case {
        const char *box, *text;
        bool fold; // a group folded before: it opens again
    } cases[] = {{"txtIVDiff", "2", false}, {"txtPriceDiff", "7", false}, {"txtIVDiff", "3", true}, {"txtUp", "3", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.box) + (c.fold ? " folded" : ""));
        frmSimulationBrenn again(f.ctx(), sheet), opened(f.ctx(), sheet);
        for (frmSimulationBrenn *w : {&again, &opened}) {
            activate(*w);
            ASSERT_TRUE(w->findChild<QCheckBox *>("chkALL")->isChecked());
            type(boxOf(*w, "txtIVDiff"), "1");
            w->findChild<QDateEdit *>("DTPicker2")->setDate(QDate(2025, 1, 2));
        }
        again.cmdOK_Click();
        FlexGrid &g = *again.grid();
        ASSERT_GT(dataRows(g), 0);
        int totals = 1;
        while (!g.isSubtotal(totals))
            ++totals;
        if (c.fold)
            g.setCollapsed(totals, true);
        type(boxOf(again, c.box), c.text);
        again.cmdOK_Click();
        type(boxOf(opened, c.box), c.text);
        opened.cmdOK_Click();
        EXPECT_EQ(shown(g), shown(*opened.grid()));
        EXPECT_GT(dataRows(g), 4);
    }
}

// The window opens on a ladder of its own, laid out and valued as OK lays out its boxes: percent
// changes of every sheet's market, whatever ladder the shown sheet's choice put into the boxes on
// the way there (1250 ... 1750 here). A call shift typed into a row before any OK values that row
// at the level it shows; so does one typed after an option changed, before OK lays out anew. On
// screens of 1366 x 768 and 1920 x 1080.
TEST_F(ScenarioWindow, OpensOnItsOwnLadderAndAShiftTypedValuesItsRowAtTheLevelShown)
{
    const QSize screen = kav::test::askedScreen();
    if (!screen.isValid()) {
        for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
            QString output;
            EXPECT_TRUE(kav::test::runOnScreen(size, &output)) << output.toStdString();
        }
        return;
    }
    f.setSheet(sheet, {{"Market", 1500}});
    f.strikeRow(sheet, 1200, "CE", {{"Units", 10}, {"IV", 20}}); // at the money 20 % down
    struct Case {
        const char *name;
        const char *option; // clicked after the opening, before the shift is typed
    } cases[] = {{"as opened", nullptr}, {"ALL unticked", "chkALL"}, {"shifts in percent chosen", "optIVPercent"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        frmSimulationBrenn w(f.ctx(), sheet);
        activate(w);
        FlexGrid &g = *w.grid();
        ASSERT_TRUE(w.findChild<QCheckBox *>("chkALL")->isChecked());
        const QStringList opened = gridTexts(g);
        if (!c.option) {
            const std::string on = std::to_string(screen.width()) + "x" + std::to_string(screen.height());
            ASSERT_TRUE(w.grab().save(QString::fromStdString("/tmp/frmSimulationBrenn-" + on + ".png")));
            frmSimulationBrenn ok(f.ctx(), sheet);
            ok.cmdOK_Click();
            EXPECT_EQ(gridTexts(*ok.grid()), opened) << "OK on the boxes as they open shows the same";
        } else {
            QTest::mouseClick(w.findChild<QAbstractButton *>(c.option), Qt::LeftButton);
        }
        EXPECT_EQ(header(g).mid(0, 4), QStringList({"Date", "%Market^", "CIV", "PIV"}));
        QStringList levels, used;
        for (int r = 1; r < g.rows(); ++r) {
            if (!g.isSubtotal(r)) {
                levels << g.textMatrix(r, 1);
                used << g.textMatrix(r, 11);
            }
        }
        EXPECT_EQ(levels, QStringList({"-20", "-15", "-10", "-5", "0", "5", "10", "15", "20"}));
        EXPECT_EQ(used, QStringList({"1200.00", "1275.00", "1350.00", "1425.00", "1500.00", "1575.00", "1650.00",
                                     "1725.00", "1800.00"}));

        // -20 % of the market with a call shift of 3 volatility points, as the engine values it.
        ScenarioInputs in;
        in.all = true;
        std::vector<ScenarioResult> valued;
        ASSERT_EQ(ValueScenarios(f.ctx(), in, {{f.ctx().clock.today(), -20, 3, 0}}, valued), ScenarioOutcome::Done);
        ASSERT_EQ(valued.size(), 1u);
        ASSERT_EQ(g.textMatrix(1, 1), "-20");
        ASSERT_NE(g.textMatrix(1, 4).toDouble(), valued[0].profit);

        startTyping(g, 1, 2, Qt::Key_3);
        QTest::keyClick(&g, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(g.textMatrix(1, 12).toDouble(), valued[0].callIV, 3000);
        EXPECT_EQ(header(g).mid(0, 4), QStringList({"Date", "%Market^", "CIV", "PIV"}));
        EXPECT_EQ(g.textMatrix(1, 1), "-20");
        EXPECT_EQ(g.textMatrix(1, 2), "3");
        EXPECT_EQ(g.textMatrix(1, 11), "1200.00");
        EXPECT_EQ(g.textMatrix(1, 4).toDouble(), valued[0].profit);
        for (int r = 2; r < g.rows(); ++r) {
            if (!g.isSubtotal(r)) {
                EXPECT_EQ(gridTexts(g)[r].toStdString(), opened.value(r).toStdString()) << "row " << r;
            }
        }
    }
}
