/*
 * Drives the real sheet window, its menu binding and the manual trade, new sheet and sheet modify
 * dialogs through Qt events, against a ValuationFixture database. Each test checks what a booking
 * or edit writes to the working tables, shows and logs. The SheetWindows fixture builds
 * frmSheetList, a SheetWindowBinding and SheetWindowCommands as the program wires them, but its
 * callbacks to the portfolio window only append names to calls, so tests can check which of those
 * actions ran and in what order. Dialogs are found among visible top-level widgets and their boxes
 * by object name, and are typed into with key events so their own handlers run. Messages land in
 * f.ui().shown, and their answers are preset with f.ui().answer.
 */
#include "book/newsheet.h"
#include "book/ui/frmManual.h"
#include "book/ui/frmNew.h"
#include "book/ui/frmSheetModify.h"
#include "core/datetimeformat.h"
#include "core/ui/flexgrid.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/sheetmenu.h"
#include "shell/ui/sheetwindowbinding.h"
#include "shell/ui/sheetwindowcommands.h"
#include "store/calendar.h"
#include "store/scriptmaster.h"
#include "store/settings.h"
#include "store/symbolmaps.h"
#include "store/ui/frmScriptMaster.h"
#include "support/qtprint.h"
#include "support/valuationfixture.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kav;
using kav::test::ValuationFixture;

namespace {

// The fixture clock's day; SetUp loads the charges for this same day as 20261214.
const QDate kToday(2026, 12, 14);
// The trade time passed to ModifyFuture and ModifyOption when trades are booked straight through
// the engine.
const QString kTime = QStringLiteral("14/12/2026 10:15:00");

// The real sheet window with its binding and the trade and sheet commands on its menu, as the
// program builds them; the portfolio list and the loads are recorded.
class SheetWindows : public ::testing::Test {
protected:
    // The fixture's clock is set to 10:30 on kToday, and the calendar is built on that clock; f is
    // declared before calendar, so it exists by then.
    SheetWindows() : f(QDateTime(kToday, QTime(10, 30))), calendar(f.ctx().clock) {}

    void SetUp() override
    {
        f.ctx().settings.intCalcTodayExpense = 0;
        // The BROK_F and BROK_O_P rates, 0.001 and 0.002, are the ones the expense checks below
        // multiply by: 0.002 × 100 × 40 for the sold call and 0.001 × 50 × 1520 for the future.
        f.addChargesRow({{"BROK_F", 0.001}, {"BROK_O_P", 0.002}, {"BROK_E_SQUP", 0.0005}}, QVariant(), 0);
        // Loads the rates for the fixture's day, 20261214.
        f.charges().ChangeCharges(f.ctx().db, 20261214, nullptr);
    }
    void TearDown() override
    {
        // Open dialogs are closed first, while the window and binding still exist. Then the
        // binding, which was built on *window, is dropped before the window.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("kav::frmManual") || w->inherits("kav::frmNew") || w->inherits("kav::frmSheetModify"))
                w->close();
        binding.reset();
        window.reset();
    }

    void openSheetWindow()
    {
        // Built in the program's order: the window, then its binding, then the commands on the
        // binding's menu.
        window = std::make_unique<frmSheetList>(f.ctx(), maps);
        binding = std::make_unique<SheetWindowBinding>(f.ctx(), *window, f.revaluation(), f.rebuild(), f.decrement(),
                                                       f.charges(), scaling, SheetWindowServices{});
        SheetWindowCommandServices s;
        // Each callback only appends a name to calls, so the tests can check which portfolio
        // actions ran and in what order.
        s.RefreshPortfolioGrid = [this] { calls << "Form1.RefreshFlexGrid"; };
        s.PortfolioOpen = [this] { calls << "Form1.mnuOpen_Click"; };
        s.setCurrentSheet = [this](const QString &sheet) { calls << "strCurrentSheet=" + sheet; };
        s.layoutMainWindow = [this] { calls << "MDIForm_Resize"; };
        // Records the setting's value at the moment of each load. This is how
        // NewSheetIsCreatedValuedAndShown sees it at 0 during the loads although it is 1 before
        // and after.
        s.loadTrades = [this](const QString &key) {
            calls << "load " + key + " confirm=" + QString::number(f.ctx().settings.intConfirmAfterLoad);
        };
        commands = new SheetWindowCommands(f.ctx(), *window, binding->menu(), f.engine(),
                                           SheetEditEngines{f.sheets(), f.revaluation(), f.decrement(), calendar},
                                           std::move(s), binding.get());
        window->resize(1366, 768);
        // Form_Load fills the window before it is shown; the wait until it is active lets later
        // key events reach it.
        window->Form_Load();
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void showSheet(const QString &sheet)
    {
        // The list is set in code and Combo1_Click is called directly, because setCurrentIndex
        // does not emit the activated signal that a user's pick would.
        QComboBox *list = window->sheetCombo();
        list->setCurrentIndex(list->findText(sheet));
        window->Combo1_Click();
    }
    // The binding's menu action with that object name.
    QAction *entry(const char *name) { return binding->menu().action(QLatin1String(name)); }
    // The window the user types into is the active one, so focus moves as it does for a user.
    void activate(QWidget *w)
    {
        QApplication::setActiveWindow(w);
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    }
    template <class W> W *find()
    {
        // Returns the first visible top-level widget of type W, or null; a closed dialog is hidden
        // and so is not found.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *x = qobject_cast<W *>(w); x && x->isVisible())
                return x;
        return nullptr;
    }
    template <class T> T *child(QWidget *w, const char *name)
    {
        // A missing name is reported, with the name, as a non-fatal failure, and the null is still
        // returned.
        T *c = w->findChild<T *>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Clears and types with key events rather than setText, so the box's filters and edit handlers
    // see the text as a user's typing.
    void type(QWidget *w, const char *box, const QString &text)
    {
        QLineEdit *b = child<QLineEdit>(w, box);
        b->setFocus();
        b->selectAll();
        QTest::keyClick(b, Qt::Key_Delete);
        QTest::keyClicks(b, text);
    }
    void click(QWidget *w, const char *button)
    {
        QTest::mouseClick(child<QAbstractButton>(w, button), Qt::LeftButton);
        // Events queued by the click are handled before the caller checks the outcome.
        QApplication::processEvents();
    }
    QString text(QWidget *w, const char *box) { return child<QLineEdit>(w, box)->text(); }
    QVariantMap lastTrade()
    {
        QSqlQuery q(f.ctx().db.sql());
        // The newest TempTrack row by rowid, as a map of column name to value; the map is empty
        // when the table has no rows.
        q.exec("SELECT Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, Sheet, Exchange FROM TempTrack "
               "ORDER BY rowid DESC LIMIT 1");
        QVariantMap m;
        if (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                m.insert(q.record().fieldName(i), q.value(i));
        return m;
    }

    ValuationFixture f;
    // Built on f's clock, so it must stay declared after f.
    Calendar calendar;
    SymbolMaps maps;
    ControlScaling scaling;
    std::unique_ptr<frmSheetList> window;
    std::unique_ptr<SheetWindowBinding> binding;
    // Kept so the tests can pass it to ShowManualTrade and ShowNewSheet.
    SheetWindowCommands *commands = nullptr;
    // Names appended by the callbacks set in openSheetWindow, in call order.
    QStringList calls;
};

// ---- Manual trade window ----

TEST_F(SheetWindows, TypedOptionFutureAndEquityTradesAreBookedWithChargesAndHistory)
{
    const QString sheet = f.valuedSheet("INFY", QDate(2026, 12, 24), 1500, 10, 6);
    openSheetWindow();
    showSheet(sheet);
    // The manual trade entries are enabled once a sheet is shown.
    ASSERT_TRUE(entry("mnuManualOption")->isEnabled());

    // Option: a call sold at 40, charges on.
    entry("mnuManualOption")->trigger();
    frmManual *m = find<frmManual>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->windowTitle(), "Manual Trade");
    EXPECT_TRUE(child<QCheckBox>(m, "chkCalcExpense")->isChecked());
    QTest::mouseClick(child<QRadioButton>(m, "optCall"), Qt::LeftButton);
    type(m, "txtStrike", "1500");
    type(m, "txtQuantity", "-100");
    type(m, "txtPrice", "40");
    click(m, "cmdOK");
    // No message means the trade was booked without a question or a refusal.
    EXPECT_TRUE(f.ui().shown.isEmpty()) << f.ui().texts().join('|').toStdString();
    EXPECT_EQ(f.strike(sheet, 1500, "CE").value("Units").toInt(), -100);
    EXPECT_DOUBLE_EQ(f.strike(sheet, 1500, "CE").value("Traded").toDouble(), 40);
    QVariantMap t = lastTrade();
    EXPECT_EQ(t.value("F_O").toString(), "CE");
    EXPECT_EQ(t.value("Units").toInt(), -100);
    // This is the first manual trade, so TradeNo is 0 and TradeNum is "1"; the exchange comes out
    // as NSE.
    EXPECT_EQ(t.value("TradeNo").toDouble(), 0);
    EXPECT_EQ(t.value("TradeNum").toString(), "1");
    EXPECT_EQ(t.value("Exchange").toString(), "NSE");
    // 0.002 × 100 × 40 = 8: the BROK_O_P rate times the units sold, taken as a positive count,
    // times the price.
    EXPECT_NEAR(f.sheetRow(sheet).value("ExpOptions").toDouble(), 0.002 * 100 * 40, 1e-9);
    // Booked: the boxes are cleared, the status bar keeps what was booked, the grid shows it.
    EXPECT_EQ(text(m, "txtQuantity"), "0");
    EXPECT_EQ(text(m, "txtPrice"), "0");
    EXPECT_EQ(child<QLabel>(m, "StatusBar1Panel1")->text(), "-100");
    EXPECT_EQ(child<QLabel>(m, "StatusBar1Panel2")->text(), "40");
    // A booking leaves neither refresh flag of the window set.
    EXPECT_FALSE(window->state().boolRefreshTempSheet);
    EXPECT_FALSE(window->state().boolRefreshMainForm);

    // Future bought at 1520 with charges, then equity without: TradeNum "0" and no expense.
    QTest::mouseClick(child<QRadioButton>(m, "optFuture"), Qt::LeftButton);
    // A future has no strike, so the strike box is disabled.
    EXPECT_FALSE(child<QLineEdit>(m, "txtStrike")->isEnabled());
    type(m, "txtQuantity", "50");
    type(m, "txtPrice", "1520");
    click(m, "cmdOK");
    EXPECT_EQ(f.sheetRow(sheet).value("Future").toInt(), 50);
    // 0.001 × 50 × 1520 = 76.
    EXPECT_NEAR(f.sheetRow(sheet).value("ExpFuture").toDouble(), 0.001 * 50 * 1520, 1e-9);
    EXPECT_EQ(lastTrade().value("TradeNum").toString(), "2");
    // The sheet window's future box already shows the 50 bought.
    EXPECT_EQ(window->box("txtFuture")->text().toDouble(), 50);

    // Clicked at 6,6, on the box itself, to turn charges off.
    QTest::mouseClick(child<QCheckBox>(m, "chkCalcExpense"), Qt::LeftButton, {}, QPoint(6, 6));
    QTest::mouseClick(child<QRadioButton>(m, "optEquity"), Qt::LeftButton);
    type(m, "txtQuantity", "10");
    type(m, "txtPrice", "1490.5");
    click(m, "cmdOK");
    EXPECT_EQ(f.sheetRow(sheet).value("Equity").toInt(), 10);
    EXPECT_DOUBLE_EQ(f.sheetRow(sheet).value("ETraded").toDouble(), 1490.5);
    EXPECT_EQ(f.sheetRow(sheet).value("ExpEquity").toDouble(), 0);
    t = lastTrade();
    EXPECT_EQ(t.value("F_O").toString(), "EQ");
    EXPECT_EQ(t.value("TradeNum").toString(), "0");
    // The history row of a dialog entry is dated on the sheet's valuation day.
    EXPECT_EQ(t.value("Dated").toString(), "14/12/2026");

    // The next charged trade takes the number the uncharged one would have had.
    QTest::mouseClick(child<QCheckBox>(m, "chkCalcExpense"), Qt::LeftButton, {}, QPoint(6, 6));
    type(m, "txtQuantity", "-10");
    type(m, "txtPrice", "1500");
    click(m, "cmdOK");
    EXPECT_EQ(lastTrade().value("TradeNum").toString(), "3");
    // The engine's dialog-entry flag is cleared again once the booking is done.
    EXPECT_FALSE(f.engine().boolDialogEntry);
}

TEST_F(SheetWindows, RefusedEntriesBookNothingAndKeepTheBoxes)
{
    const QString sheet = f.valuedSheet("INFY", QDate(2026, 12, 24), 1500, 10, 6);
    openSheetWindow();
    showSheet(sheet);
    entry("mnuManualOption")->trigger();
    frmManual *m = find<frmManual>();
    ASSERT_NE(m, nullptr);
    struct Case {
        const char *option, *strike, *qty, *price, *message;
    };
    // Each case fills the boxes for one kind and expects exactly its message. 10.12345 and
    // 1500.00001 carry five decimals. 21474837 rupees is 2147483700 paise, past 2^31 - 1. 0.4
    // rounds to 0 units.
    const Case cases[] = {
        {"optCall", "1500", "", "40", "Wrong Quantity"},
        {"optCall", "1500", "1.2.3", "40", "Wrong Quantity"},
        {"optCall", "1500", "5", "", "Wrong Price"},
        {"optCall", "1500", "5", "10.12345", "Enter Price Upto 4 decimal only"},
        {"optPut", "0", "5", "10", "Wrong Strike"},
        {"optPut", "1500.00001", "5", "10", "Enter Strike Upto 4 decimal only"},
        // Past what the sheets hold: a strike beyond 2^31 paise, a price beyond a currency column.
        {"optCall", "21474837", "5", "10", "Wrong Strike"},
        {"optFuture", "", "5", "9999999999999999", "Wrong Price"},
        {"optFuture", "", "99999999999", "10", "Wrong Quantity"},
        {"optFuture", "", "0", "10", "Wrong Quantity"},      // no units: nothing to book
        {"optCall", "1500", "0.4", "40", "Wrong Quantity"}, // rounds to no units
    };
    for (const Case &c : cases) {
        f.ui().shown.clear();
        QTest::mouseClick(child<QRadioButton>(m, c.option), Qt::LeftButton);
        // setText puts the text in without typing, as a paste would, so only the OK checks can
        // catch it.
        child<QLineEdit>(m, "txtStrike")->setText(c.strike);
        child<QLineEdit>(m, "txtQuantity")->setText(c.qty);
        child<QLineEdit>(m, "txtPrice")->setText(c.price);
        click(m, "cmdOK");
        // Exactly one message per case, and the quantity box keeps what was entered.
        EXPECT_EQ(f.ui().texts(), QStringList{c.message}) << c.qty << " " << c.price << " " << c.strike;
        EXPECT_EQ(text(m, "txtQuantity"), c.qty);
        EXPECT_TRUE(child<QPushButton>(m, "cmdOK")->isEnabled());
        EXPECT_FALSE(f.engine().boolDialogEntry);
    }
    // No case booked anything.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 0);
    // Four decimals are fine.
    f.ui().shown.clear();
    // The kind is still Call from the last case. A price with four decimals is accepted, and one
    // trade is booked.
    child<QLineEdit>(m, "txtStrike")->setText("1500");
    child<QLineEdit>(m, "txtQuantity")->setText("5");
    child<QLineEdit>(m, "txtPrice")->setText("10.1234");
    click(m, "cmdOK");
    EXPECT_TRUE(f.ui().shown.isEmpty());
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 1);
}

TEST_F(SheetWindows, NoKindChosenBooksNothingButClearsAndRefreshes)
{
    const QString sheet = f.valuedSheet("INFY", QDate(2026, 12, 24), 1500, 10, 6);
    openSheetWindow();
    showSheet(sheet);
    // Opened straight from ShowManualTrade; no kind button is pressed in this test.
    frmManual *m = ShowManualTrade(f.ctx(), f.engine(), *commands, window.get());
    // Something changed the sheet's rows behind the window: its refresh shows it.
    ASSERT_EQ(window->box("txtDelta")->text(), "0");
    // Units and DVal are written straight into the CE row, without going through the window.
    f.strikeRow(sheet, 1500, "CE", {{"Units", 5}, {"DVal", 123}});
    type(m, "txtQuantity", "5");
    type(m, "txtPrice", "10");
    // OK pressed with no kind chosen.
    click(m, "cmdOK");
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 0);
    EXPECT_EQ(text(m, "txtQuantity"), "0");
    EXPECT_EQ(text(m, "txtPrice"), "0");
    EXPECT_EQ(child<QLabel>(m, "StatusBar1Panel1")->text(), "") << "nothing was booked";
    EXPECT_EQ(window->box("txtDelta")->text(), "123") << "the sheet window was refreshed";
}

TEST_F(SheetWindows, ARefusedBookingSaysWhyAndIsNotShownAsBooked)
{
    // NIFTY is treated as an index sheet, as the refusal text below shows.
    const QString nifty = f.valuedSheet("NIFTY", QDate(2026, 12, 24), 24000, 10);
    openSheetWindow();
    showSheet(nifty);
    frmManual *m = ShowManualTrade(f.ctx(), f.engine(), *commands, window.get());
    QTest::mouseClick(child<QRadioButton>(m, "optFuture"), Qt::LeftButton);
    type(m, "txtQuantity", "50");
    type(m, "txtPrice", "24010");
    click(m, "cmdOK");
    // The future is booked, so the status bar shows it.
    ASSERT_EQ(f.count("SELECT count(*) FROM TempTrack"), 1);

    QTest::mouseClick(child<QRadioButton>(m, "optEquity"), Qt::LeftButton);
    type(m, "txtQuantity", "10");
    type(m, "txtPrice", "100");
    click(m, "cmdOK");
    EXPECT_EQ(f.ui().texts(), QStringList{"Error : Manual Equity\r\nNIFTY|24-Dec-2026 is an index sheet: an index "
                                          "holds no equity, so nothing was booked."});
    // Neither the history nor the sheet's Equity changed.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 1);
    EXPECT_EQ(f.sheetRow(nifty).value("Equity").toInt(), 0);
    // The status bar still shows the future, the last trade booked.
    EXPECT_EQ(child<QLabel>(m, "StatusBar1Panel1")->text(), "50");
    EXPECT_EQ(child<QLabel>(m, "StatusBar1Panel2")->text(), "24010");
}

TEST_F(SheetWindows, LotMultiplierHighQuantityQuestionAndRunningNumber)
{
    const QString usd = f.valuedSheet("USDINR", QDate(2026, 12, 29), 85, 10);
    openSheetWindow();
    showSheet(usd);
    // Running numbers go on from the highest manual number of either history.
    QSqlQuery q(f.ctx().db.sql());
    // A manual trade numbered 7 in the saved Track.
    ASSERT_TRUE(q.exec("INSERT INTO Track (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, Timed, DatedSort, "
                       "Units_CF, Sheet, Exchange) VALUES ('01/12/2026','FUT',0,1,1,0,'7','2026-12-01 10:00:00',"
                       "20261201,0,'OLD|x','NSE')"));
    // TempTrack gets a manual trade numbered 5 and one with TradeNo 123 numbered 900. The second
    // is not manual and is not counted, so the highest number is Track's 7 and the new trade takes
    // 8.
    ASSERT_TRUE(q.exec("INSERT INTO TempTrack (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, Timed, DatedSort, "
                       "Units_CF, Sheet, Exchange) VALUES ('01/12/2026','FUT',0,1,1,0,'5','2026-12-01 10:00:00',"
                       "20261201,0,'OLD|x','NSE'), ('01/12/2026','FUT',0,1,1,123,'900','2026-12-01 10:00:00',"
                       "20261201,0,'OLD|x','NSE')"));
    frmManual *m = ShowManualTrade(f.ctx(), f.engine(), *commands, window.get());
    QTest::mouseClick(child<QRadioButton>(m, "optFuture"), Qt::LeftButton);
    type(m, "txtQuantity", "3");
    type(m, "txtPrice", "85.25");
    click(m, "cmdOK");
    // 3 typed for USDINR becomes 3000 units on the sheet.
    EXPECT_EQ(f.sheetRow(usd).value("Future").toInt(), 3000);
    EXPECT_EQ(lastTrade().value("TradeNum").toString(), "8");

    // 150000 is asked about before the multiplier; No books nothing.
    f.ui().answer(MsgAnswer::No);
    type(m, "txtQuantity", "150000");
    type(m, "txtPrice", "85");
    click(m, "cmdOK");
    EXPECT_EQ(f.ui().texts(), QStringList{"Quantity is Very High i.e. 150000\r\ndo you want to Continue?"});
    // After the No answer the Future stays at 3000 and the box keeps 150000.
    EXPECT_EQ(f.sheetRow(usd).value("Future").toInt(), 3000);
    EXPECT_EQ(text(m, "txtQuantity"), "150000");
}

TEST_F(SheetWindows, ExchangeIsChosenFromTheSheetsTradesAndCancelBooksNothing)
{
    const QString sheet = f.valuedSheet("INFY", QDate(2026, 12, 24), 1500, 10, 6);
    // Two earlier trades on the sheet, one on NSE and one on BSE; their exchanges make up the list
    // the user is asked to pick from.
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, 10, 1500, 11, "1", kTime, true, false, "NSE"));
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, 10, 1500, 12, "2", kTime, true, false, "BSE"));
    openSheetWindow();
    showSheet(sheet);
    frmManual *m = ShowManualTrade(f.ctx(), f.engine(), *commands, window.get());
    QStringList prompts;
    std::optional<QString> answer;
    // The dialog's input box is replaced: each prompt is recorded and answer is returned, with an
    // empty optional taken as Cancel.
    m->inputBox = [&](const QString &prompt) {
        prompts << prompt;
        return answer;
    };
    QTest::mouseClick(child<QRadioButton>(m, "optFuture"), Qt::LeftButton);
    const int before = f.count("SELECT count(*) FROM TempTrack");
    type(m, "txtQuantity", "5");
    type(m, "txtPrice", "1500");
    click(m, "cmdOK"); // cancelled
    // The prompt lists the sheet's exchanges, each followed by a comma.
    EXPECT_EQ(prompts, QStringList{"select exchange for list : \r\nNSE,BSE,"});
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), before);
    EXPECT_EQ(text(m, "txtQuantity"), "5");

    answer = "XYZ";
    click(m, "cmdOK");
    EXPECT_EQ(f.ui().texts().last(), "Exchange Not in List : XYZ");
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), before);

    // The lower-case answer is matched, and the trade is stored under BSE.
    answer = "bse";
    click(m, "cmdOK");
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), before + 1);
    EXPECT_EQ(lastTrade().value("Exchange").toString(), "BSE");
}

TEST_F(SheetWindows, CtrlUAndCtrlOPrefillFromTheSheetWindow)
{
    const QString sheet = f.valuedSheet("INFY", QDate(2026, 12, 24), 1500, 10, 6);
    // A short future of 70 and a sold call of 100 at strike 1500, booked through the engine.
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, -70, 1520, 3, "3", kTime, true, false, "NSE"));
    ASSERT_TRUE(f.engine().ModifyOption(sheet, 1500, "CE", -100, 40, 1, "1", kTime, true, false, "NSE"));
    openSheetWindow();
    showSheet(sheet);
    window->grid()->setFocus();
    // Ctrl+U on the grid opens the dialog on the future, with the 70 that closes the short
    // position and a price of 1500, not the 1520 it was sold at.
    QTest::keyClick(window->grid(), Qt::Key_U, Qt::ControlModifier);
    frmManual *m = find<frmManual>();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(child<QRadioButton>(m, "optFuture")->isChecked());
    EXPECT_EQ(text(m, "txtQuantity"), "70");
    EXPECT_EQ(text(m, "txtPrice"), "1500");
    EXPECT_FALSE(child<QLineEdit>(m, "txtStrike")->isEnabled());

    // Ctrl+O on the header row only chooses Call.
    FlexGrid *grid = window->grid();
    grid->setRow(0);
    // The dialog took the focus, so the window is made active again before the key goes to the
    // grid.
    QApplication::setActiveWindow(window.get());
    window->grid()->setFocus();
    QTest::keyClick(window->grid(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(child<QRadioButton>(m, "optCall")->isChecked());
    EXPECT_EQ(text(m, "txtQuantity"), "70");

    // On the call row: the trade that closes it.
    int callRow = -1;
    // Finds the grid row whose C_P column, located by its header text, holds CE.
    for (int r = 1; r < grid->rows(); ++r)
        for (int c = 0; c < grid->cols(); ++c)
            if (grid->textMatrix(0, c) == "C_P" && grid->textMatrix(r, c) == "CE")
                callRow = r;
    ASSERT_GT(callRow, 0);
    grid->setRow(callRow);
    // The same open dialog is filled again, with strike 1500 and the 100 that buys back the sold
    // call.
    entry("mnuManualOption")->trigger();
    EXPECT_TRUE(child<QRadioButton>(m, "optCall")->isChecked());
    EXPECT_EQ(text(m, "txtStrike").toDouble(), 1500);
    EXPECT_EQ(text(m, "txtQuantity"), "100");
}

// The window names the sheet it books into; when the sheet window moves to another sheet, what
// was filled in for the first is never booked into the second: OK says so and books nothing, and
// the window names the new sheet with empty boxes, ready for its trade.
TEST_F(SheetWindows, TheManualWindowNamesItsSheetAndNeverBooksOneSheetsTradeIntoAnother)
{
    const QString infy = f.valuedSheet("INFY", QDate(2026, 12, 24), 1500, 10, 6);
    const QString tcs = f.valuedSheet("TCS", QDate(2026, 12, 24), 4000, 10, 6);
    // A long future of 400 on INFY, so Ctrl+U proposes -400 to close it.
    ASSERT_TRUE(f.engine().ModifyFuture(infy, 400, 1505, 3, "3", kTime, true, false, "NSE"));
    openSheetWindow();
    showSheet(infy);
    window->grid()->setFocus();
    QTest::keyClick(window->grid(), Qt::Key_U, Qt::ControlModifier);
    frmManual *m = find<frmManual>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(child<QLabel>(m, "lblSheet")->text(), "Sheet : " + infy);
    ASSERT_EQ(text(m, "txtQuantity"), "-400");
    const int trades = f.count("SELECT count(*) FROM TempTrack");

    // The sheet window moves to TCS while the dialog still holds INFY's trade.
    showSheet(tcs);
    f.ui().shown.clear();
    click(m, "cmdOK");
    EXPECT_EQ(f.ui().texts(), QStringList{"The sheet window now shows " + tcs + ".\r\nThe trade entered for " + infy
                                          + " was not booked: enter the trade for " + tcs + "."});
    // Nothing is booked, and neither sheet's Future changes.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), trades);
    EXPECT_EQ(f.sheetRow(tcs).value("Future").toInt(), 0);
    EXPECT_EQ(f.sheetRow(infy).value("Future").toInt(), 400);
    EXPECT_EQ(child<QLabel>(m, "lblSheet")->text(), "Sheet : " + tcs);
    EXPECT_EQ(text(m, "txtQuantity"), "0");
    EXPECT_EQ(text(m, "txtPrice"), "0");

    // The trade typed for the sheet it names is booked there.
    f.ui().shown.clear();
    type(m, "txtQuantity", "175");
    type(m, "txtPrice", "4010");
    click(m, "cmdOK");
    EXPECT_TRUE(f.ui().shown.isEmpty()) << f.ui().texts().join('|').toStdString();
    EXPECT_EQ(f.sheetRow(tcs).value("Future").toInt(), 175);
    EXPECT_EQ(lastTrade().value("Sheet").toString(), tcs);

    // Coming back to the window after the sheet window moved: it names the new sheet at once.
    type(m, "txtQuantity", "5");
    showSheet(infy);
    activate(window.get());
    activate(m);
    EXPECT_EQ(child<QLabel>(m, "lblSheet")->text(), "Sheet : " + infy);
    EXPECT_EQ(text(m, "txtQuantity"), "0");
}

TEST_F(SheetWindows, LeavingTheStrikeFillsTheRowsClosingTradeInLots)
{
    const QString usd = f.valuedSheet("USDINR", QDate(2026, 12, 29), 85, 10);
    // A short put of 2000 units at 85.25 on USDINR.
    ASSERT_TRUE(f.engine().ModifyOption(usd, 85.25, "PE", -2000, 0.35, 1, "1", kTime, true, false, "NSE"));
    openSheetWindow();
    showSheet(usd);
    frmManual *m = ShowManualTrade(f.ctx(), f.engine(), *commands, window.get());
    activate(m);
    QTest::mouseClick(child<QRadioButton>(m, "optPut"), Qt::LeftButton);
    type(m, "txtStrike", "85.25");
    // Tab leaves the strike box, and the dialog then fills in the put row's closing trade.
    QTest::keyClick(child<QLineEdit>(m, "txtStrike"), Qt::Key_Tab);
    QApplication::processEvents();
    // 2 lots: 2000 units under the same multiplier by which 3 became 3000 in
    // LotMultiplierHighQuantityQuestionAndRunningNumber.
    EXPECT_EQ(text(m, "txtQuantity"), "2");
    // The price proposed is the put row's current Price.
    EXPECT_EQ(text(m, "txtPrice").toDouble(), f.strike(usd, 85.25, "PE").value("Price").toDouble());
}

TEST_F(SheetWindows, EnterBooksTheTradeFromAnyBoxAndExitKeepsIt)
{
    const QString sheet = f.valuedSheet("INFY", QDate(2026, 12, 24), 1500, 10, 6);
    openSheetWindow();
    showSheet(sheet);
    window->grid()->setFocus();
    // F1 on the grid opens the manual dialog.
    QTest::keyClick(window->grid(), Qt::Key_F1);
    frmManual *m = find<frmManual>();
    ASSERT_NE(m, nullptr);
    activate(m);
    QTest::mouseClick(child<QRadioButton>(m, "optCall"), Qt::LeftButton);
    // Enter and the keypad's Enter, wherever the focus stands, press OK.
    struct Case {
        const char *focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {{"txtQuantity", Qt::Key_Return, {}},
                          {"txtPrice", Qt::Key_Enter, Qt::KeypadModifier},
                          {"txtStrike", Qt::Key_Return, {}},
                          {"optCall", Qt::Key_Return, {}},
                          {"chkCalcExpense", Qt::Key_Enter, Qt::KeypadModifier}};
    int booked = 0;
    for (const Case &c : cases) {
        // Each case sets the focus, refills the boxes and presses the key there. Each press books
        // one more call of -10 and clears the quantity.
        QWidget *focus = child<QWidget>(m, c.focus);
        focus->setFocus();
        child<QLineEdit>(m, "txtStrike")->setText("1500");
        child<QLineEdit>(m, "txtQuantity")->setText("-10");
        child<QLineEdit>(m, "txtPrice")->setText("40");
        QTest::keyClick(focus, c.key, c.modifiers);
        EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), ++booked) << c.focus;
        EXPECT_EQ(text(m, "txtQuantity"), "0") << c.focus;
        EXPECT_EQ(child<QLabel>(m, "StatusBar1Panel1")->text(), "-10") << c.focus;
    }
    EXPECT_TRUE(f.ui().shown.isEmpty()) << f.ui().texts().join('|').toStdString();
    // Five bookings of -10 give -50 units on the CE row.
    EXPECT_EQ(f.strike(sheet, 1500, "CE").value("Units").toInt(), -10 * booked);

    // Enter on E&xit leaves without booking what is typed.
    type(m, "txtQuantity", "-10");
    type(m, "txtPrice", "40");
    child<QPushButton>(m, "cmdExit")->setFocus();
    QTest::keyClick(child<QPushButton>(m, "cmdExit"), Qt::Key_Return);
    EXPECT_FALSE(m->isVisible());
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), booked);
}

// ---- New sheet window ----

TEST(NewSheetRules, StrikeStepEqStartAndYears)
{
    // Pairs of middle strike and expected step: 50 still gives 2.5 and 51 gives 5; 2000 still
    // gives 50 and 2001 gives 100.
    const std::pair<double, double> steps[] = {{50, 2.5}, {51, 5}, {100, 5}, {250, 10}, {1000, 20}, {2000, 50},
                                               {2001, 100}};
    for (auto [middle, step] : steps)
        EXPECT_EQ(StrikeStepForMiddle(middle), step) << middle;
    // In both cases shown, the start date is the 25th of the month before the expiry.
    EXPECT_EQ(NewSheetEqStartDate(QDate(2025, 1, 28)), QDate(2024, 12, 25));
    EXPECT_EQ(NewSheetEqStartDate(QDate(2026, 12, 29)), QDate(2026, 11, 25));
    // For 2031 the list runs from 2004 to 2034.
    const QStringList years = NewSheetYears(2031);
    EXPECT_EQ(years.first(), "2004");
    EXPECT_EQ(years.last(), "2034");
}

TEST_F(SheetWindows, NewSheetProposesExpiryNameStrikesAndRate)
{
    f.ctx().settings.dblStockIntRate = 7;
    // Three symbols in ScriptMaster, so the symbol list holds three.
    ASSERT_TRUE(InsertScriptMaster(f.ctx().db, "INFY", 1800, 3, 0, 0, 0));
    ASSERT_TRUE(InsertScriptMaster(f.ctx().db, "NIFTY", 50, 3, 0, 0, 0));
    ASSERT_TRUE(InsertScriptMaster(f.ctx().db, "USDINR", 1000, 3, 0, 0, 0));
    openSheetWindow();
    entry("mnuNew")->trigger();
    frmNew *n = find<frmNew>();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->windowTitle(), "Create New Sheet");
    auto *symbol = child<QComboBox>(n, "comSymbol");
    EXPECT_EQ(symbol->count(), 3);
    // No sheet shown: NIFTY, no interest.
    EXPECT_EQ(symbol->currentText(), "NIFTY");
    EXPECT_EQ(text(n, "txtIntRate"), "0");
    // Sets a list and emits activated in code, as a user's pick would, because setCurrentIndex
    // alone does not emit it.
    auto choose = [&](const char *list, const QString &item) {
        auto *c = child<QComboBox>(n, list);
        c->setCurrentIndex(c->findText(item));
        emit c->activated(c->currentIndex());
    };
    choose("comSymbol", "INFY");
    choose("comYear", "2025");
    choose("comMonth", "JAN");
    // JAN 2025 proposes an expiry of 28-Jan-2025. The name joins the symbol, month and day, and
    // the id follows MakeSheetId.
    EXPECT_EQ(child<QDateEdit>(n, "txtDate")->date(), QDate(2025, 1, 28));
    EXPECT_EQ(text(n, "txtName"), "INFYJAN28");
    EXPECT_EQ(text(n, "txtSymbol"), "INFY|28-Jan-2025");
    // The start date is NewSheetEqStartDate of the expiry, 25-Dec-2024.
    EXPECT_EQ(child<QDateEdit>(n, "txtStartDate")->date(), QDate(2024, 12, 25));
    // A stock takes dblStockIntRate, set to 7 above.
    EXPECT_EQ(text(n, "txtIntRate"), "7");
    EXPECT_EQ(text(n, "txtMiddle"), "280");
    EXPECT_EQ(text(n, "txtPriceDiff"), "20");
    choose("comSymbol", "USDINR");
    EXPECT_EQ(text(n, "txtIntRate"), "0");
    EXPECT_EQ(text(n, "txtPriceDiff"), "0.25");
    EXPECT_EQ(text(n, "txtMiddle"), "45");
    // The filters: currency only.
    QTest::mouseClick(child<QCheckBox>(n, "chkNSEIndex"), Qt::LeftButton, {}, QPoint(6, 6));
    QTest::mouseClick(child<QCheckBox>(n, "chkNSEStocks"), Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_EQ(symbol->count(), 1);
    EXPECT_EQ(symbol->currentText(), "USDINR");
    // Leaving the middle strike proposes its step.
    choose("comSymbol", "USDINR");
    QTest::mouseClick(child<QCheckBox>(n, "chkNSEStocks"), Qt::LeftButton, {}, QPoint(6, 6));
    choose("comSymbol", "INFY");
    activate(n);
    type(n, "txtMiddle", "2001");
    QTest::keyClick(child<QLineEdit>(n, "txtMiddle"), Qt::Key_Tab);
    // StrikeStepForMiddle(2001) is 100, as the rules test above checks.
    EXPECT_EQ(text(n, "txtPriceDiff"), "100");
}

TEST_F(SheetWindows, NewSheetLoadProposesTheCurrentSeries)
{
    // The series of December 2026 began the day after November's expiry.
    f.ctx().series.strSeriesFrom = 20261125;
    // The calendar is given the series' expiry and reloads its dates before the window opens.
    calendar.setLoginSeriesExpiry(QDate(2026, 12, 31));
    calendar.LoadSeriesDates();
    ASSERT_TRUE(InsertScriptMaster(f.ctx().db, "INFY", 1800, 3, 0, 0, 0));
    openSheetWindow();
    entry("mnuNew")->trigger();
    frmNew *n = find<frmNew>();
    ASSERT_NE(n, nullptr);
    // The new sheet window opens on that series: December 2026, expiring on the 29th.
    EXPECT_EQ(child<QComboBox>(n, "comYear")->currentText(), "2026");
    EXPECT_EQ(child<QComboBox>(n, "comMonth")->currentText(), "DEC");
    EXPECT_EQ(child<QDateEdit>(n, "txtDate")->date(), QDate(2026, 12, 29));
    // From the sheet window the load date is the series start.
    EXPECT_EQ(child<QDateEdit>(n, "txtStartDate")->date(), calendar.dtSeriesStartTue());
}

TEST_F(SheetWindows, NewSheetIsCreatedValuedAndShown)
{
    // All three settings are 1 before the sheet is made; the checks below show what each becomes.
    f.ctx().settings.intAutoCreatePortfolio = 1;
    f.ctx().settings.intConfirmAfterLoad = 1;
    f.ctx().settings.intTrdLoadFast = 1;
    ASSERT_TRUE(InsertScriptMaster(f.ctx().db, "INFY", 1800, 3, 0, 0, 0));
    openSheetWindow();
    // Opened as it would be from the portfolio list.
    frmNew *n = ShowNewSheet(f.ctx(), SheetEditEngines{f.sheets(), f.revaluation(), f.decrement(), calendar},
                             *commands, window.get(), NewSheetFrom::PortfolioList);
    auto *month = child<QComboBox>(n, "comMonth");
    month->setCurrentIndex(0); // JAN 2027
    auto *year = child<QComboBox>(n, "comYear");
    year->setCurrentIndex(year->findText("2027"));
    // activated is emitted in code so that the expiry and the proposals follow the chosen month
    // and year.
    emit month->activated(0);
    type(n, "txtCallIV", "21");
    type(n, "txtPutIV", "23");
    click(n, "cmdOK");
    const QString sheet = "INFY|26-Jan-2027";
    ASSERT_TRUE(f.ui().shown.isEmpty()) << f.ui().texts().join('|').toStdString();
    const QVariantMap row = f.sheetRow(sheet);
    EXPECT_EQ(row.value("Name").toString(), "INFYJAN26");
    EXPECT_DOUBLE_EQ(row.value("Market").toDouble(), 280);
    EXPECT_DOUBLE_EQ(row.value("PriceDiff").toDouble(), 20);
    EXPECT_DOUBLE_EQ(row.value("CallIV").toDouble(), 21);
    EXPECT_DOUBLE_EQ(row.value("PutIV").toDouble(), 23);
    EXPECT_EQ(row.value("ExpSort").toInt(), 20270126);
    EXPECT_EQ(row.value("Expiry").toString(), "26/01/2027");
    EXPECT_EQ(row.value("CreatedOn").toString(), "30/12/2026");
    // 43 days from 14-Dec-2026 to 26-Jan-2027: 17 in December and 26 in January.
    EXPECT_DOUBLE_EQ(row.value("Days").toDouble(), 43);
    EXPECT_EQ(f.count("SELECT count(*) FROM SheetList WHERE Sheet = ?", {sheet}), 1);
    // Two strike rows in TempSheets for the new sheet.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheets WHERE Sheet = ?", {sheet}), 2);
    // The first sheet: made current and opened; the list, the layout, the loads of the day.
    EXPECT_EQ(calls, (QStringList{"Form1.RefreshFlexGrid", "strCurrentSheet=" + sheet, "Form1.RefreshFlexGrid",
                                  "MDIForm_Resize", "load F8 confirm=0", "load Ctr+F8 confirm=0",
                                  "load Shf+F8 confirm=0"}));
    // The loads ran with intConfirmAfterLoad at 0, as the loadTrades callback recorded, and it is
    // 1 again afterwards. intTrdLoadFast is left at 0 and written to the settings file.
    EXPECT_EQ(f.ctx().settings.intConfirmAfterLoad, 1);
    EXPECT_EQ(f.ctx().settings.intTrdLoadFast, 0);
    EXPECT_TRUE(kav::test::readBytes(f.ctx().paths.settingsFile()).contains("[TrdLoadFast]"));
    EXPECT_EQ(window->box("txtSymbol")->text(), sheet);
    EXPECT_TRUE(kav::test::readBytes(f.ctx().paths.logFile()).contains("NEW Sheet CREATED : " + sheet.toUtf8()));
    // OK stays enabled after a creation.
    EXPECT_TRUE(child<QPushButton>(n, "cmdOK")->isEnabled());

    // The same symbol and expiry again is refused.
    calls.clear();
    click(n, "cmdOK");
    // The refusal text has the id directly after the exclamation mark.
    EXPECT_EQ(f.ui().texts(), QStringList{"Already Exist!" + sheet});
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(SheetWindows, NewSheetRefusals)
{
    ASSERT_TRUE(InsertScriptMaster(f.ctx().db, "INFY", 1800, 3, 0, 0, 0));
    // A saved sheet that is not in the working set (an older series) keeps its rows and trades.
    const QString saved = "INFY|26-Jan-2027";
    QSqlQuery q(f.ctx().db.sql());
    // Only the saved Track knows INFY|26-Jan-2027; the dialog still refuses that id, and the trade
    // stays.
    ASSERT_TRUE(q.exec("INSERT INTO Track (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, Timed, DatedSort, "
                       "Units_CF, Sheet, Exchange) VALUES ('01/12/2026','FUT',0,5,1,9,'9','2026-12-01 10:00:00',"
                       "20261201,0,'INFY|26-Jan-2027','NSE')"));
    openSheetWindow();
    frmNew *n = ShowNewSheet(f.ctx(), SheetEditEngines{f.sheets(), f.revaluation(), f.decrement(), calendar},
                             *commands, window.get(), NewSheetFrom::PortfolioList);
    auto *month = child<QComboBox>(n, "comMonth");
    auto *year = child<QComboBox>(n, "comYear");
    year->setCurrentIndex(year->findText("2027"));
    month->setCurrentIndex(0);
    emit month->activated(0);
    click(n, "cmdOK");
    EXPECT_EQ(f.ui().texts(), QStringList{"Already Exist!" + saved});
    EXPECT_EQ(f.count("SELECT count(*) FROM Track WHERE Sheet = ?", {saved}), 1);

    // The boxes, checked in order.
    struct Case {
        const char *box, *typed, *message;
    };
    // The cases are checked in the order given. 1e400 is beyond what a double can hold, and 99999
    // is outside the interest range the message names.
    const Case cases[] = {{"txtName", "123", "Name! Invalid"},
                          {"txtMiddle", "0", "Middle! Invalid"},
                          // Pasted past the typing filter: a strike the sheets cannot hold.
                          {"txtMiddle", "1e300", "Middle! Invalid"},
                          {"txtPriceDiff", "0", "Price Diff! Invalid"},
                          {"txtPriceDiff", "1e300", "Price Diff! Invalid"},
                          {"txtCallIV", "", "Call IV! Invalid"},
                          // A volatility the sheet window would not take either.
                          {"txtCallIV", "-5", "Call IV! Invalid"},
                          {"txtCallIV", "1e400", "Call IV! Invalid"},
                          {"txtPutIV", "", "Put IV! Invalid"},
                          {"txtPutIV", "10001", "Put IV! Invalid"},
                          {"txtIntRate", "99999", "Interest (%): enter a number from -32768 to 32767"}};
    for (const Case &c : cases) {
        // Each case restarts from the month's proposals and then sets every other box to a good
        // value, so the one bad box is the only refusal.
        emit month->activated(0);
        for (auto [box, good] : {std::pair{"txtMiddle", "280"}, {"txtPriceDiff", "20"}, {"txtCallIV", "0"},
                                 {"txtPutIV", "0"}, {"txtIntRate", "7"}})
            child<QLineEdit>(n, box)->setText(good);
        // In the box first: leaving the middle strike proposes its step again.
        child<QLineEdit>(n, c.box)->setFocus();
        child<QLineEdit>(n, c.box)->setText(c.typed);
        f.ui().shown.clear();
        click(n, "cmdOK");
        EXPECT_EQ(f.ui().texts(), QStringList{c.message}) << c.box;
    }

    // The series window: its last day passes, the day after does not.
    child<QLineEdit>(n, "txtPutIV")->setText("0");
    child<QLineEdit>(n, "txtIntRate")->setText("7");
    // Series filter on, with the window starting 25-Nov-2026. An end of 22-Feb-2027 refuses the
    // 23-Feb expiry, and an end of 23-Feb-2027 accepts it.
    f.ctx().series.boolSeriesFilter = true;
    f.ctx().series.strSeriesFrom = 20261125;
    f.ctx().series.strSeriesTo = 20270222;
    month->setCurrentIndex(1);
    emit month->activated(1); // 23-Feb-2027
    f.ui().shown.clear();
    click(n, "cmdOK");
    ASSERT_EQ(f.ui().shown.size(), 1);
    EXPECT_TRUE(f.ui().texts().first().startsWith("Expiry Date is Advance than the Last Series possible"));
    f.ctx().series.strSeriesTo = 20270223;
    f.ui().shown.clear();
    click(n, "cmdOK");
    EXPECT_TRUE(f.ui().shown.isEmpty()) << f.ui().texts().join('|').toStdString();
    // The sheet is created for the February expiry.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList WHERE Sheet = 'INFY|23-Feb-2027'"), 1);
}

TEST_F(SheetWindows, EnterCreatesTheSheetAndExitClosesTheWindow)
{
    ASSERT_TRUE(InsertScriptMaster(f.ctx().db, "INFY", 1800, 3, 0, 0, 0));
    openSheetWindow();
    window->grid()->setFocus();
    // Ctrl+N on the grid opens the new sheet window.
    QTest::keyClick(window->grid(), Qt::Key_N, Qt::ControlModifier);
    frmNew *n = find<frmNew>();
    ASSERT_NE(n, nullptr);
    activate(n);
    auto *month = child<QComboBox>(n, "comMonth");
    auto *year = child<QComboBox>(n, "comYear");
    year->setCurrentIndex(year->findText("2027"));
    month->setCurrentIndex(0);
    emit month->activated(0);
    const QString sheet = "INFY|26-Jan-2027";
    type(n, "txtCallIV", "21");
    // Return in the call volatility box creates the sheet.
    QTest::keyClick(child<QLineEdit>(n, "txtCallIV"), Qt::Key_Return);
    ASSERT_TRUE(f.ui().shown.isEmpty()) << f.ui().texts().join('|').toStdString();
    EXPECT_DOUBLE_EQ(f.sheetRow(sheet).value("CallIV").toDouble(), 21);
    EXPECT_EQ(window->box("txtSymbol")->text(), sheet);

    // From the other controls Enter presses OK too: the same sheet is refused each time.
    for (const char *focus : {"txtName", "comSymbol", "comMonth", "txtDate", "chkCurrency"}) {
        activate(n);
        f.ui().shown.clear();
        QWidget *w = child<QWidget>(n, focus);
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(f.ui().texts(), QStringList{"Already Exist!" + sheet}) << focus;
    }
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList WHERE Sheet = ?", {sheet}), 1);

    child<QPushButton>(n, "cmdExit")->setFocus();
    f.ui().shown.clear();
    // Return on Exit closes the window with no message.
    QTest::keyClick(child<QPushButton>(n, "cmdExit"), Qt::Key_Return);
    EXPECT_FALSE(n->isVisible());
    EXPECT_TRUE(f.ui().shown.isEmpty());
}

TEST_F(SheetWindows, ASymbolAddedFromTheNewSheetWindowIsOfferedAtOnce)
{
    // A fresh install: the script master is empty.
    openSheetWindow();
    entry("mnuNew")->trigger();
    frmNew *n = find<frmNew>();
    ASSERT_NE(n, nullptr);
    activate(n);
    auto *symbols = child<QComboBox>(n, "comSymbol");
    auto *frame = child<QGroupBox>(n, "fraAddNewSymbol");
    EXPECT_EQ(symbols->count(), 0);
    EXPECT_EQ(frame->title(), "Symbol Not Found ???");

    // "Add New Symbol": the symbol is added in the script master, and back in this window it is
    // listed and chosen, with its proposals.
    auto addSymbol = [&](const QString &symbol, const QString &lot) {
        click(n, "cmdAddNewSymbol");
        QWidget *master = find<frmScriptMaster>();
        ASSERT_NE(master, nullptr);
        activate(master);
        QComboBox *box = child<QComboBox>(master, "Text1");
        box->setFocus();
        box->lineEdit()->clear();
        QTest::keyClicks(box->lineEdit(), symbol);
        type(master, "Text2", lot);
        f.ui().answer(MsgAnswer::Yes);
        click(master, "cmdAdd1");
        QTest::keyClick(master, Qt::Key_Escape);
        EXPECT_FALSE(master->isVisible());
    };
    addSymbol("INFY", "1800");
    // The confirmation question is the only message shown.
    EXPECT_EQ(f.ui().texts(), QStringList{"Sure To Add Symbol : [ INFY ] ?"});
    ASSERT_EQ(symbols->count(), 1);
    EXPECT_EQ(symbols->currentText(), "INFY");
    EXPECT_TRUE(text(n, "txtSymbol").startsWith("INFY|"));
    // The same middle of 280 as INFY got from ScriptMaster in the proposals test.
    EXPECT_EQ(text(n, "txtMiddle"), "280");
    // The not-found title is cleared once a symbol exists.
    EXPECT_EQ(frame->title(), "");

    // A second one is chosen as well; a look at the script master that adds nothing keeps the
    // choice the user made.
    addSymbol("ACC", "250");
    EXPECT_EQ(symbols->count(), 2);
    EXPECT_EQ(symbols->currentText(), "ACC");
    activate(n);
    // INFY is picked by hand and its middle changed to 1500, then the script master is opened and
    // closed without adding anything.
    symbols->setCurrentIndex(symbols->findText("INFY"));
    emit symbols->activated(symbols->currentIndex());
    type(n, "txtMiddle", "1500");
    click(n, "cmdAddNewSymbol");
    QTest::keyClick(find<frmScriptMaster>(), Qt::Key_Escape);
    activate(n);
    EXPECT_EQ(symbols->currentText(), "INFY");
    EXPECT_EQ(text(n, "txtMiddle"), "1500");
    EXPECT_EQ(frame->title(), "");
}

// ---- Sheet modify window ----

TEST_F(SheetWindows, ModifyChangesOnlyTheWorkingRowAndRevaluesTheSheet)
{
    f.ctx().settings.intCommonIV = 1; // the sheet's volatility values every strike
    const QString other = f.valuedSheet("ACC", QDate(2026, 12, 24), 2000, 10, 6);
    const QString sheet = f.valuedSheet("INFY", QDate(2026, 12, 24), 1500, 10, 6);
    ASSERT_TRUE(f.engine().ModifyOption(sheet, 1500, "CE", -100, 40, 1, "1", kTime, true, false, "NSE"));
    openSheetWindow();
    showSheet(sheet);
    // The saved SheetList row's Name and CallIV before the change, to show later that they are
    // untouched.
    const QVariantMap savedBefore = [&] {
        QSqlQuery q(f.ctx().db.sql());
        q.exec("SELECT Name, CallIV FROM SheetList WHERE Sheet = '" + sheet + "'");
        q.next();
        return QVariantMap{{"Name", q.value(0)}, {"CallIV", q.value(1)}};
    }();
    // The call's price before the change, to show that the revaluation moved it.
    const double priceBefore = f.strike(sheet, 1500, "CE").value("Price").toDouble();

    entry("mnuModify")->trigger();
    frmSheetModify *m = find<frmSheetModify>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->windowTitle(), "Modify Sheet");
    EXPECT_EQ(child<QComboBox>(m, "comSymbol")->currentText(), sheet); // the shown sheet, not "ACC|..."
    EXPECT_EQ(text(m, "txtMiddle"), "1500");

    // A negative token is refused.
    type(m, "txtDown", "-1");
    click(m, "cmdOK");
    EXPECT_EQ(f.ui().texts(), QStringList{"Down! Invalid"});
    f.ui().shown.clear();

    type(m, "txtDown", "0");
    type(m, "txtName", "INFY DEC");
    type(m, "txtCallIV", "35");
    // The trade file expiry date box sets ExpSort: 3-Jan-2025 becomes 20250103.
    child<QDateEdit>(m, "txtExpSort")->setDate(QDate(2025, 1, 3));
    click(m, "cmdOK");
    EXPECT_EQ(f.ui().texts(), QStringList{"SHEET MODIFIED : " + sheet});
    const QVariantMap row = f.sheetRow(sheet);
    EXPECT_EQ(row.value("Name").toString(), "INFY DEC");
    EXPECT_EQ(row.value("ExpSort").toInt(), 20250103);
    EXPECT_DOUBLE_EQ(row.value("CallIV").toDouble(), 35);
    // Above takes the 0 from Down, while Market and Days are not changed.
    EXPECT_EQ(row.value("Above").toInt(), 0);
    EXPECT_DOUBLE_EQ(row.value("Market").toDouble(), 1500);
    EXPECT_DOUBLE_EQ(row.value("Days").toDouble(), 10);
    // The saved row waits for the next save.
    QSqlQuery q(f.ctx().db.sql());
    q.exec("SELECT Name, CallIV FROM SheetList WHERE Sheet = '" + sheet + "'");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0), savedBefore.value("Name"));
    EXPECT_EQ(q.value(1), savedBefore.value("CallIV"));
    // Revalued with the new volatility; the other sheet is left alone.
    EXPECT_NE(f.strike(sheet, 1500, "CE").value("Price").toDouble(), priceBefore);
    EXPECT_EQ(f.sheetRow(other).value("Name").toString(), "ACC");
    // After the change the portfolio grid is refreshed and then the portfolio opened, in that
    // order.
    EXPECT_EQ(calls, (QStringList{"Form1.RefreshFlexGrid", "Form1.mnuOpen_Click"}));
    EXPECT_TRUE(kav::test::readBytes(f.ctx().paths.logFile()).contains("Sheet MODIFIED : " + sheet.toUtf8()));
    EXPECT_FALSE(window->state().boolRefreshMainForm);
}

TEST_F(SheetWindows, ModifyWritesOnlyTheBoxesChangedOverTheSheetAsItStands)
{
    const QString sheet = f.valuedSheet("INFY", QDate(2026, 12, 24), 1500, 10, 6);
    openSheetWindow();
    showSheet(sheet);
    entry("mnuModify")->trigger();
    frmSheetModify *m = find<frmSheetModify>();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(child<QComboBox>(m, "comSymbol")->currentText(), sheet);

    // Others write into the row while the window is open: the sheet window, the contract read.
    f.setSheet(sheet, {{"CallIV", 33}, {"PutIV", 34}, {"IntRate", 9}, {"Above", 35001}, {"PriceDiff", 50}});
    activate(m);
    type(m, "txtName", "INFY DEC");
    type(m, "txtPutIV", "26");
    click(m, "cmdOK");
    EXPECT_EQ(f.ui().texts(), QStringList{"SHEET MODIFIED : " + sheet});
    const QVariantMap row = f.sheetRow(sheet);
    EXPECT_EQ(row.value("Name").toString(), "INFY DEC");
    EXPECT_DOUBLE_EQ(row.value("PutIV").toDouble(), 26); // changed here
    EXPECT_DOUBLE_EQ(row.value("CallIV").toDouble(), 33); // the rest as the others left them
    EXPECT_DOUBLE_EQ(row.value("IntRate").toDouble(), 9);
    EXPECT_EQ(row.value("Above").toInt(), 35001);
    EXPECT_DOUBLE_EQ(row.value("PriceDiff").toDouble(), 50);
    EXPECT_EQ(row.value("Expiry").toString(), "24/12/2026");

    // A second OK writes nothing the user did not change since the first.
    f.setSheet(sheet, {{"Name", "INFY OTHER"}, {"PutIV", 27}});
    f.ui().shown.clear();
    click(m, "cmdOK");
    EXPECT_EQ(f.ui().texts(), QStringList{"SHEET MODIFIED : " + sheet});
    // The Name box still reads INFY DEC, yet the row keeps INFY OTHER, because the box was not
    // changed since the first OK.
    EXPECT_EQ(f.sheetRow(sheet).value("Name").toString(), "INFY OTHER");
    EXPECT_DOUBLE_EQ(f.sheetRow(sheet).value("PutIV").toDouble(), 27);
}

// A value typed into a box is written, also the one the box showed before another window
// changed the row; a box the user has not touched shows what the row holds when the window comes
// back to the front.
TEST_F(SheetWindows, ModifyWritesAValueTypedAgainAndShowsTheRowInBoxesNotTouched)
{
    const QString sheet = f.valuedSheet("INFY", QDate(2026, 12, 24), 1500, 10, 6);
    openSheetWindow();
    showSheet(sheet);
    entry("mnuModify")->trigger();
    frmSheetModify *m = find<frmSheetModify>();
    ASSERT_NE(m, nullptr);
    activate(m);
    // What the boxes show on opening.
    const QString callIV = text(m, "txtCallIV");
    const QString token = text(m, "txtDown");

    // The sheet window changes the volatility and the contract read the token meanwhile; the user
    // types the volatility the box showed back in.
    f.setSheet(sheet, {{"CallIV", 33}, {"Above", 35001}});
    // The same text as before, but typed, so it counts as a change.
    type(m, "txtCallIV", callIV);
    click(m, "cmdOK");
    EXPECT_EQ(f.ui().texts(), QStringList{"SHEET MODIFIED : " + sheet});
    EXPECT_DOUBLE_EQ(f.sheetRow(sheet).value("CallIV").toDouble(), callIV.toDouble());
    EXPECT_EQ(f.sheetRow(sheet).value("Above").toInt(), 35001) << "not typed: the row's token stays";
    // After OK the untouched Down box shows the row's token.
    EXPECT_EQ(text(m, "txtDown"), "35001");
    // The box showed a different token on opening, so 35001 came from the row.
    EXPECT_NE(token, "35001");

    // Back to the front, the boxes not touched show the row as it stands.
    f.setSheet(sheet, {{"PutIV", 41}, {"Name", "INFY NEAR"}});
    // The window comes to the front while the row changes behind the dialog, and txtUp is typed
    // into in the meantime.
    activate(window.get());
    type(m, "txtUp", "12");
    activate(m);
    EXPECT_EQ(text(m, "txtPutIV"), "41");
    EXPECT_EQ(text(m, "txtName"), "INFY NEAR");
    EXPECT_EQ(text(m, "txtUp"), "12") << "what the user typed stays";
}

TEST_F(SheetWindows, ModifyShowsNoDateWhereTheSheetHoldsNoneAndAsksForOne)
{
    const QString infy = f.valuedSheet("INFY", QDate(2026, 11, 29), 1500, 10, 6);
    const QString tcs = f.valuedSheet("TCS", QDate(2026, 12, 24), 4000, 10, 6);
    // TCS loses its dates: Expiry empty, ExpSort 0, and a CreatedOn that is not a date.
    f.setSheet(tcs, {{"Expiry", ""}, {"ExpSort", 0}, {"CreatedOn", "soon"}});
    openSheetWindow();
    entry("mnuModify")->trigger();
    frmSheetModify *m = find<frmSheetModify>();
    ASSERT_NE(m, nullptr);
    auto *sheets = child<QComboBox>(m, "comSymbol");
    // The first sheet, INFY, is shown on opening, and its dates fill the boxes.
    ASSERT_EQ(sheets->currentText(), infy); // the first: its dates fill the boxes
    ASSERT_EQ(child<QDateEdit>(m, "txtDate")->text(), "29/11/2026");
    activate(m);
    sheets->setCurrentIndex(sheets->findText(tcs));
    emit sheets->activated(sheets->currentIndex());

    const char *boxes[] = {"txtExpSort", "txtDate", "txtStartDate"};
    // All three date boxes show blank for TCS rather than keeping INFY's dates.
    for (const char *box : boxes)
        EXPECT_TRUE(child<QDateEdit>(m, box)->text().trimmed().isEmpty()) << box;
    // Saves a picture of the window with the blank boxes; the save must succeed.
    ASSERT_TRUE(m->grab().save("/tmp/frmSheetModify-nodate.png"));
    // Its calendar opens on today's month, not on the least date that stands for none.
    auto *expiry = child<QDateEdit>(m, "txtDate");
    // Clicks near the right edge, on the drop-down arrow, to open the calendar.
    QTest::mouseClick(expiry, Qt::LeftButton, {}, QPoint(expiry->width() - 8, expiry->height() / 2)); // its arrow
    QCalendarWidget *calendar = expiry->calendarWidget();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calendar->isVisible(); }, 2000));
    EXPECT_EQ(calendar->yearShown(), 2026);
    EXPECT_EQ(calendar->monthShown(), 12);
    QTest::keyClick(calendar, Qt::Key_Escape);
    // Escape closes the calendar without choosing a date, and the box stays blank.
    EXPECT_TRUE(expiry->text().trimmed().isEmpty());
    const QVariantMap before = f.sheetRow(tcs);
    const char *asked[] = {"Expiry Date in TradeFile! Enter a date", "Expiry Date! Enter a date",
                           "EQ StartDate! Enter a date"};
    const char *typed[] = {"03012027", "05012027", "01122026"};
    // OK asks for each blank box in turn, focuses it and writes nothing. ddMMyyyy digits typed
    // into it then fill that box, so the next OK moves on to the next one.
    for (int i = 0; i < 3; ++i) {
        f.ui().shown.clear();
        click(m, "cmdOK");
        EXPECT_EQ(f.ui().texts(), QStringList{asked[i]});
        EXPECT_EQ(QApplication::focusWidget(), child<QWidget>(m, boxes[i]));
        EXPECT_EQ(f.sheetRow(tcs), before); // nothing written, least of all INFY's dates
        // Digits typed into the empty box make the date, as in any date box.
        QTest::keyClicks(child<QDateEdit>(m, boxes[i]), typed[i]);
    }
    f.ui().shown.clear();
    click(m, "cmdOK");
    EXPECT_EQ(f.ui().texts(), QStringList{"SHEET MODIFIED : " + tcs});
    const QVariantMap row = f.sheetRow(tcs);
    // From the typed digits: ExpSort 20270103 from 03012027, with Expiry and CreatedOn stored as
    // dd/MM/yyyy text.
    EXPECT_EQ(row.value("ExpSort").toInt(), 20270103);
    EXPECT_EQ(row.value("Expiry").toString(), "05/01/2027");
    EXPECT_EQ(row.value("CreatedOn").toString(), "01/12/2026");
}

} // namespace
