/*
 * Tests the sheet list window by building a book of three sheets, posting trades through the
 * booking engine and writing stored prices and Greeks into TempSheets and TempSheetList before the
 * window is built. Each test installs any hooks it needs on the unloaded window, then calls load()
 * and checks the strike grid, the sheet combo, the tab bar and the text boxes, or drives keys,
 * timer handlers and menu actions. Hooks stand in for the window's outside calls, so a test can
 * count refreshes or record the arguments of a rebuild. One test styles bare FlexGrids through the
 * grid format functions without any window.
 */
#include "core/ui/flexgrid.h"
#include "core/ui/qtuserinterface.h"
#include "shell/session.h"
#include "shell/strikegrid.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/frmColorFontSelect.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/gridformats.h"
#include "store/symbolmaps.h"
#include "support/bookfixture.h"
#include "support/qtprint.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabBar>
#include <QToolButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace kav;

namespace {

// Passed as the trade time of every posted trade; its date part is what the Today box shows in the
// first test.
const QString kTime = QStringLiteral("14/12/2026 10:15:00");

// Each test gets a fresh fixture, so sheets, trades and stored values never leak from one test
// into the next.
class SheetWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // addSheet returns the sheet name that the combo, the tabs and txtSymbol later show, so
        // tests compare against these strings.
        infy = f.addSheet(QStringLiteral("INFY"), QDate(2026, 12, 29));
        nifty = f.addSheet(QStringLiteral("NIFTY"), QDate(2026, 12, 29));
        tcs = f.addSheet(QStringLiteral("TCS"), QDate(2026, 12, 29));
        BookingEngine &e = f.engine();
        // INFY gets two long and two short option lines, a future and an equity line; the signs of
        // the units drive the long and short colours checked in the first test.
        ASSERT_TRUE(e.ModifyOption(infy, 5000, "CE", 50, 100, 1, "1", kTime, true, false, "NSE"));
        ASSERT_TRUE(e.ModifyOption(infy, 5100, "CE", -25, 60.5, 2, "2", kTime, true, false, "NSE"));
        ASSERT_TRUE(e.ModifyOption(infy, 4900, "PE", 25, 40, 3, "3", kTime, true, false, "NSE"));
        ASSERT_TRUE(e.ModifyOption(infy, 5000, "PE", -50, 80.25, 4, "4", kTime, true, false, "NSE"));
        ASSERT_TRUE(e.ModifyFuture(infy, 75, 5050.5, 5, "5", kTime, true, false, "NSE"));
        ASSERT_TRUE(e.ModifyEquity(infy, 10, 4990, 6, "6", kTime, true, false, "NSE"));
        // This strike row carries no trade; the first test expects only a header and the four
        // traded options, so this row is left out of the grid.
        ASSERT_TRUE(f.sheets().AddStrikeRow(f.ctx().db, "TempSheets", infy, 5200, "CE", 20));
        // Stored values as a revaluation leaves them: price, IV, Greeks and position Greeks.
        setValues(infy, 5000, "CE", 101.35, 21.5, 52.4, 0.0932, -2.35, 4.1);
        setValues(infy, 5100, "CE", 61.2, 21.1, 38.6, 0.0912, -2.2, 4.0);
        setValues(infy, 4900, "PE", 38.7, 22.9, -33.3, 0.0811, -1.95, 3.6);
        setValues(infy, 5000, "PE", 80.4, 22.4, -47.1, 0.0931, -2.1, 4.1);
        // These sheet-level figures feed the boxes: Balance -1234 shows in txtBalance in the loss
        // colour, and Market 5025.5 shows in txtMarket.
        exec("UPDATE TempSheetList SET Balance = -1234, Market = 5025.5, Days = 15, Delta = 3 WHERE Sheet = ?", {infy});
        // The window is built but not loaded, so a test can set hooks or change settings before
        // Form_Load runs.
        window = std::make_unique<frmSheetList>(f.ctx(), maps);
    }

    // Binds are added by position in list order, so they must match the order of the question
    // marks; an ASSERT here ends only this helper, not the calling test.
    void exec(const QString &sql, const QVariantList &binds = {})
    {
        QSqlQuery q(f.ctx().db.sql());
        q.prepare(sql);
        for (const QVariant &b : binds)
            q.addBindValue(b);
        ASSERT_TRUE(q.exec()) << sql.toStdString();
    }

    // DVal is stored as delta / 100 x Units and the other position Greeks as the raw Greek x
    // Units; for 4900 PE with 25 units, DVal = -0.333 x 25 = -8.325, shown as "-8".
    void setValues(const QString &sheet, double strike, const char *kind, double price, double iv, double delta,
                   double gamma, double theta, double vega)
    {
        exec("UPDATE TempSheets SET Price = ?, IV = ?, Delta = ?, Gamma = ?, Theta = ?, Vega = ?, DVal = ? * Units, "
             "GVal = ? * Units, TVal = ? * Units, VVal = ? * Units WHERE Sheet = ? AND Strike = ? AND C_P = ?",
             {price, iv, delta, gamma, theta, vega, delta / 100, gamma, theta, vega, sheet, strike, kind});
    }

    // EXPECT is used rather than ASSERT because gtest's fatal assertions need a function returning
    // void; the activation wait lets key clicks reach the window.
    frmSheetList &load()
    {
        window->Form_Load();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *window;
    }

    FlexGrid &grid() { return *window->grid(); }
    QString text(const char *box) { return window->box(QLatin1String(box))->text(); }
    // Searches the header row over every column, hidden ones included, and returns -1 when no
    // header matches.
    int column(const QString &header)
    {
        for (int c = 0; c < grid().cols(); ++c)
            if (grid().textMatrix(0, c) == header)
                return c;
        return -1;
    }
    // The shown texts of one data row in the visible columns.
    QStringList shownRow(int row)
    {
        QStringList out;
        // Columns of zero width are hidden and skipped; displayText gives the formatted text,
        // unlike textMatrix, which holds the raw value.
        for (int c = 0; c < grid().cols(); ++c)
            if (grid().colWidth(c) > 0)
                out << grid().displayText(row, c);
        return out;
    }
    QStringList comboEntries()
    {
        QStringList out;
        for (int i = 0; i < window->sheetCombo()->count(); ++i)
            out << window->sheetCombo()->itemText(i);
        return out;
    }
    // txtSymbol holds the name of the sheet that is open, so it shows which sheet a key or click
    // selected.
    QString shown() { return window->box(QStringLiteral("txtSymbol"))->text(); }

    // Members are destroyed in reverse order, so the window goes before the maps and the fixture's
    // database it uses.
    test::BookFixture f;
    SymbolMaps maps;
    std::unique_ptr<frmSheetList> window;
    QString infy, nifty, tcs;
};

} // namespace

TEST_F(SheetWindow, OpeningASheetFillsTheGridFromItsStoredValues)
{
    load();
    // The combo lists the three sheets in this order and gives each its own tab.
    EXPECT_EQ(comboEntries(), QStringList({infy, nifty, tcs}));
    EXPECT_EQ(window->tabs()->count(), 3);
    EXPECT_EQ(shown(), infy);

    // Only visible columns are gathered, so the hidden leading columns seen in the copy test do
    // not appear here.
    QStringList headers;
    for (int c = 0; c < grid().cols(); ++c)
        if (grid().colWidth(c) > 0)
            headers << grid().textMatrix(0, c);
    EXPECT_EQ(headers, QStringList({"Strike", "C_P", "Units", "Traded", "Price", "IV", "Delta", "Gamma", "Theta", "Vega",
                                    "DVal", "GVal", "TVal", "VVal"}));
    // Open rows only ([ShowStrikeList] 1), without the future and equity rows ([ShowEQ], [ShowFUT] 0).
    ASSERT_EQ(grid().rows(), 5);
    // Row 1 is 4900 PE, 25 units: TVal = -1.95 x 25 = -48.75 shows "-49", VVal = 3.6 x 25 = 90,
    // and GVal 2.0275 shows "0.02", read per 100.
    EXPECT_EQ(shownRow(1), QStringList({"4900.00", "PE", "25", "40.0000", "38.70", "22.90", "-33.3", "0.00", "-1.95",
                                        "3.60", "-8", "0.02", "-49", "90"}));
    // Row 4 is 5100 CE, short 25: DVal = 0.386 x -25 = -9.65 shows "-10" and TVal = -2.2 x -25 =
    // 55.
    EXPECT_EQ(shownRow(4), QStringList({"5100.00", "CE", "-25", "60.5000", "61.20", "21.10", "38.6", "0.00", "-2.20",
                                        "4.00", "-10", "-0.02", "55", "-100"}));
    // The cell keeps the raw traded price while the display pads it to four decimals.
    EXPECT_EQ(grid().textMatrix(4, column("Traded")), QStringLiteral("60.5")) << "formats change only the display";

    const ColorFontProfile &p = f.ctx().colorFont.StrikeList;
    const int units = column("Units"), strike = column("Strike");
    // Rows 1 and 3 are the puts and row 2 the 5000 CE; the Units column is coloured long for +25
    // and short for -50, and the short 5100 CE colours its Traded cell short as well.
    EXPECT_EQ(grid().cellForeColor(1, strike), ProfileColor(p.PutColor)) << "a put row";
    EXPECT_EQ(grid().cellForeColor(3, strike), ProfileColor(p.PutColor));
    EXPECT_EQ(grid().cellForeColor(2, strike), ProfileColor(p.ForeColor)) << "a call row";
    EXPECT_EQ(grid().cellForeColor(1, units), ProfileColor(p.LongColor));
    EXPECT_EQ(grid().cellForeColor(3, units), ProfileColor(p.ShortColor));
    EXPECT_EQ(grid().cellForeColor(4, column("Traded")), ProfileColor(p.ShortColor));
    EXPECT_EQ(grid().gridBackColor(), ProfileColor(p.BackColor));
    EXPECT_EQ(grid().font().bold(), true) << "the StrikeList font";

    // The boxes from the sheet row, coloured by sign; costs read as losses.
    EXPECT_EQ(text("txtFuture"), QStringLiteral("75"));
    EXPECT_EQ(text("txtFutureTraded"), QStringLiteral("5050.50"));
    EXPECT_EQ(text("txtEquity"), QStringLiteral("10"));
    EXPECT_EQ(text("txtMarket"), QStringLiteral("5025.5"));
    EXPECT_EQ(text("txtBalance"), QStringLiteral("-1234"));
    EXPECT_EQ(text("txtExpiry"), QStringLiteral("29/12/2026"));
    EXPECT_EQ(text("txtToday"), QStringLiteral("14/12/2026"));
    const ColorFontProfiles &c = f.ctx().colorFont;
    // A negative balance takes the short-loss colour and the positive future of 75 the long-gain
    // colour.
    EXPECT_EQ(window->box("txtBalance")->palette().color(QPalette::Text), ProfileColor(c.ShortLoss.ForeColor));
    EXPECT_EQ(window->box("txtFuture")->palette().color(QPalette::Text), ProfileColor(c.LongGain.ForeColor));
    EXPECT_EQ(window->box("txtExpTotal")->palette().color(QPalette::Text), ProfileColor(c.ShortLoss.ForeColor));
    EXPECT_EQ(window->box("txtExpiry")->palette().color(QPalette::Base), ProfileColor(c.LongGain.BackColor));
}

TEST_F(SheetWindow, CurrencySheetShowsUnitsAndGreekValuesPerLot)
{
    const QString usd = f.addSheet(QStringLiteral("USDINR"), QDate(2026, 12, 29));
    // 3000 units at 0.25 on a currency sheet; the grid shows units and position Greeks after the
    // sheet's divisor.
    ASSERT_TRUE(f.engine().ModifyOption(usd, 84.5, "CE", 3000, 0.25, 7, "7", kTime, true, false, "NSE"));
    // Stored values are set directly so the divided results below can be checked against known
    // inputs.
    exec("UPDATE TempSheets SET Gamma = 12.5, DVal = 1500, GVal = 250000 WHERE Sheet = ? AND C_P = 'CE'", {usd});
    // The sheet-level Gamma of 2500 is 250000 / 100, the row's GVal before the divisor.
    exec("UPDATE TempSheetList SET Gamma = 2500 WHERE Sheet = ?", {usd});
    load();
    window->sheetCombo()->setCurrentIndex(window->sheetCombo()->findText(usd));
    // The sheet is opened through the combo's click handler, called here after the index change.
    window->Combo1_Click();
    ASSERT_EQ(shown(), usd);
    EXPECT_EQ(window->state().currencydivide, 1000);
    ASSERT_EQ(grid().rows(), 2);
    // With currencydivide 1000, Units 3000 / 1000 = 3 and DVal 1500 / 1000 = 1.5.
    EXPECT_EQ(grid().textMatrix(1, column("Units")), QStringLiteral("3"));
    EXPECT_EQ(grid().textMatrix(1, column("DVal")), QStringLiteral("1.5"));
    EXPECT_EQ(grid().textMatrix(1, column("Gamma")), QStringLiteral("0.125"));
    // GVal reads as the sheet's Gamma box: / 100 / divisor.
    EXPECT_EQ(grid().textMatrix(1, column("GVal")), QStringLiteral("2.5"));
}

TEST_F(SheetWindow, CtrlTabAndCtrlPageKeysMoveBetweenSheetsAndKeepTheFocus)
{
    load();
    QWidget *market = window->box("txtMarket");
    market->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), market);
    // Ctrl+Tab moves to the next combo entry and wraps from the last to the first, while the focus
    // stays in the box that had it.
    QTest::keyClick(market, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(shown(), nifty);
    EXPECT_EQ(QApplication::focusWidget(), market);
    QTest::keyClick(market, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(shown(), tcs);
    QTest::keyClick(market, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(shown(), infy) << "after the last entry the first";

    grid().setFocus();
    // Ctrl+PageDown moves back through the list and Ctrl+PageUp forward; neither wraps, and Shift
    // with Ctrl+PageUp still moves forward.
    QTest::keyClick(&grid(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(shown(), infy) << "nothing before the first";
    QTest::keyClick(&grid(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(shown(), nifty);
    EXPECT_EQ(QApplication::focusWidget(), &grid());
    QTest::keyClick(&grid(), Qt::Key_PageUp, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shown(), tcs);
    QTest::keyClick(&grid(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(shown(), tcs) << "nothing after the last";
    QTest::keyClick(&grid(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(shown(), nifty);
    EXPECT_EQ(window->tabs()->currentIndex(), 1) << "the tab follows the list";
}

TEST_F(SheetWindow, TypeAheadOpensTheNextSheetThatBeginsWithTheLetters)
{
    const QString niit = f.addSheet(QStringLiteral("NIITTECH"), QDate(2026, 12, 29));
    load();
    ASSERT_EQ(comboEntries(), QStringList({infy, nifty, niit, tcs}));
    grid().setFocus();
    // A letter typed into the grid starts the search timer rather than opening a sheet at once.
    QTest::keyClicks(&grid(), QStringLiteral("N"));
    EXPECT_TRUE(window->TimerSearch()->isActive());
    QTest::keyClick(&grid(), Qt::Key_7); // digits are not searched
    QTest::keyClicks(&grid(), QStringLiteral("I"));
    // Letters are upper-case here, the digit was dropped, so the search string is "NI".
    EXPECT_EQ(window->state().SearchString, QStringLiteral("NI"));
    EXPECT_EQ(shown(), infy) << "nothing happens before the timer";
    // The tick handler is called directly; it opens the next match after the open sheet, clears
    // the string and stops the timer.
    window->TimerSearch_Timer();
    EXPECT_EQ(shown(), nifty);
    EXPECT_TRUE(window->state().SearchString.isEmpty());
    EXPECT_FALSE(window->TimerSearch()->isActive());
    EXPECT_EQ(QApplication::focusWidget(), &grid());

    // From NIFTY the next sheet beginning with "NI" is NIITTECH.
    QTest::keyClicks(&grid(), QStringLiteral("NI"));
    window->TimerSearch_Timer();
    EXPECT_EQ(shown(), niit);
    // From NIITTECH nothing later matches, so the search wraps past INFY, which does not begin
    // with "NI", to NIFTY.
    QTest::keyClicks(&grid(), QStringLiteral("NI"));
    window->TimerSearch_Timer();
    EXPECT_EQ(shown(), nifty) << "wraps to the start of the list";
    QTest::keyClicks(&grid(), QStringLiteral("NIFTY"));
    window->TimerSearch_Timer();
    EXPECT_EQ(shown(), nifty) << "only the shown sheet matches: nothing changes";

    window->sheetCombo()->setFocus();
    // Typing into the combo goes to the combo's own search, not to the window's search string.
    QTest::keyClicks(window->sheetCombo(), QStringLiteral("T"));
    EXPECT_TRUE(window->state().SearchString.isEmpty()) << "letters in the sheet list are its own";
}

TEST_F(SheetWindow, ChangesBetweenTwoTimerTicksCostOneRefresh)
{
    int revalued = 0, summaries = 0, greeks = 0;
    // A strike of -1 with an empty kind asks to revalue the whole sheet rather than one row.
    window->hooks.RefreshTempSheet = [&](double strike, const QString &kind) {
        EXPECT_EQ(strike, -1);
        EXPECT_TRUE(kind.isEmpty());
        ++revalued;
    };
    window->hooks.FillPortfolioGreeks = [&] { ++greeks; };
    window->hooks.RefreshMainForm = [&] {
        ++summaries;
        // The hook also runs CheckMiniMax so that call is exercised on each summary refresh.
        window->CheckMiniMax();
    };
    load();
    // load() may fire the hooks itself, so the counts start from zero after it.
    revalued = summaries = greeks = 0;
    EXPECT_FALSE(window->TimerRefresh()->isActive()) << "off until online prices are on";
    EXPECT_TRUE(window->TimerSearch()->isActive()) << "on from the load";

    // The flags are booleans, so five settings collapse into one; the next tick does each job
    // once.
    for (int i = 0; i < 5; ++i) { // a burst of price messages
        window->state().boolRefreshTempSheet = true;
        window->state().boolRefreshMainForm = true;
    }
    window->TimerRefresh_Timer();
    EXPECT_EQ(revalued, 1);
    EXPECT_EQ(summaries, 1);
    EXPECT_EQ(greeks, 0);
    window->TimerRefresh_Timer();
    EXPECT_EQ(revalued + summaries + greeks, 2) << "no flag, no work";

    window->state().boolRefreshMainForm = true;
    // With only the main-form flag set, the tick fills the Greeks boxes from stored values and
    // refreshes the summary.
    window->TimerRefresh_Timer();
    EXPECT_EQ(greeks, 1) << "no revaluation asked: the Greeks boxes from the stored values";
    EXPECT_EQ(summaries, 2);

    window->state().boolRefreshMainForm = true;
    // While a refresh is running the tick does nothing and leaves the flag set for a later tick.
    window->state().boolRefreshBusy = true;
    window->TimerRefresh_Timer();
    EXPECT_EQ(summaries, 2) << "a refresh is running";
    EXPECT_TRUE(window->state().boolRefreshMainForm);
}

TEST_F(SheetWindow, CopyPutsTheGridOnTheClipboardAsShown)
{
    load();
    QApplication::clipboard()->clear();
    QMenu *menu = grid().popupMenu();
    QAction *copy = menu->findChild<QAction *>(QStringLiteral("mnuCopy"));
    ASSERT_NE(copy, nullptr);
    QStringList items;
    for (QAction *a : menu->actions())
        items << a->text();
    EXPECT_EQ(items, QStringList({"Copy", "ColumnProfile", "Color/Font"}));
    copy->trigger();

    // Rows are separated by carriage returns and cells by tabs, one line per grid row including
    // the header.
    const QStringList lines = QApplication::clipboard()->text().split(u'\r');
    ASSERT_EQ(lines.size(), grid().rows());
    const QStringList header = lines[0].split(u'\t');
    EXPECT_EQ(header.size(), grid().cols()) << "hidden columns too";
    // The leading hidden columns UnH, LIV and UnHQty are copied ahead of Strike, so visible data
    // starts at index 3.
    EXPECT_EQ(header.mid(0, 5), QStringList({"UnH", "LIV", "UnHQty", "Strike", "C_P"}));
    EXPECT_EQ(lines[1].split(u'\t').mid(3, 4), QStringList({"4900.00", "PE", "25", "40.0000"}));
    // After copying, the grid's current row is 0.
    EXPECT_EQ(grid().row(), 0);
}

TEST_F(SheetWindow, AnEmptyWorkingSetShowsNoSheetAndKeepsItsFlags)
{
    exec("DELETE FROM TempSheetList");
    exec("DELETE FROM TempSheets");
    load();
    EXPECT_EQ(window->sheetCombo()->count(), 0);
    EXPECT_EQ(window->tabs()->count(), 0);
    EXPECT_EQ(shown(), QString());
    // With no sheet, status slot 1 asks the user to pick one.
    EXPECT_EQ(f.ui().status(1), QStringLiteral("Select a Sheet First"));
    window->state().boolRefreshMainForm = true;
    // A refresh with no open sheet does no work and leaves the flag set.
    window->RefreshFlexGrids();
    EXPECT_TRUE(window->state().boolRefreshMainForm);
    window->box("txtMarket")->setFocus();
    QTest::keyClick(window->box("txtMarket"), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(shown(), QString());
    // Opening nothing must not create future or equity rows.
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM TempSheets"), 0) << "no rows for a sheet that is not there";
}

TEST_F(SheetWindow, ListHoldsEverySheetButOnly255Tabs)
{
    {
        // One transaction wraps all 300 inserts; zero-padding the names to three digits keeps them
        // in numeric order when sorted as text.
        Transaction tx(f.ctx().db);
        for (int i = 0; i < 300; ++i)
            f.addSheet(QStringLiteral("S%1").arg(i, 3, 10, QChar(u'0')), QDate(2026, 12, 29));
        ASSERT_TRUE(tx.commit());
    }
    load();
    // 300 added sheets plus the fixture's three.
    EXPECT_EQ(window->sheetCombo()->count(), 303);
    ASSERT_EQ(window->tabs()->count(), 255);
    // Tabs follow the combo order up to the cap of 255.
    EXPECT_EQ(window->tabs()->tabText(254), window->sheetCombo()->itemText(254));
}

TEST_F(SheetWindow, TabsShowAmpersandAsColonAndOpenTheSheet)
{
    const QString mm = f.addSheet(QStringLiteral("M&M"), QDate(2026, 12, 29));
    load();
    const int i = window->sheetCombo()->findText(mm);
    ASSERT_GE(i, 0);
    // Qt treats '&' in tab text as a mnemonic marker, so it shows as ':'; the tab also shows the
    // expiry after '|'.
    EXPECT_EQ(window->tabs()->tabText(i), QStringLiteral("M:M|29-Dec-2026"));
    // Tab index equals combo index, so clicking the tab's centre opens the matching sheet.
    QTest::mouseClick(window->tabs(), Qt::LeftButton, {}, window->tabs()->tabRect(i).center());
    EXPECT_EQ(shown(), mm);
    EXPECT_EQ(window->sheetCombo()->currentText(), mm);
}

TEST_F(SheetWindow, HiddenSheetsAreInNeitherListNorTabs)
{
    // The hidden list is read from quoted names separated by commas.
    f.ctx().strHideSheets = HiddenSheetList::fromText(QStringLiteral("'") + tcs + QStringLiteral("',"));
    load();
    EXPECT_EQ(comboEntries(), QStringList({infy, nifty}));
    EXPECT_EQ(window->tabs()->count(), 2);
    f.ctx().strHideSheets.clear();
    // Refilling the combo after the list is cleared brings TCS back without changing the open
    // sheet.
    window->FillSheetCombo();
    EXPECT_EQ(comboEntries(), QStringList({infy, nifty, tcs}));
    EXPECT_EQ(shown(), infy) << "the selected sheet stays selected";
}

TEST_F(SheetWindow, OpeningMakesSureOfTheFutureAndEquityRows)
{
    // Opening TCS must recreate exactly one future row and one equity row.
    exec("DELETE FROM TempSheets WHERE Sheet = ? AND C_P IN ('F', 'E')", {tcs});
    load();
    window->sheetCombo()->setCurrentIndex(2);
    window->Combo1_Click();
    ASSERT_EQ(shown(), tcs);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM TempSheets WHERE Sheet = ? AND C_P IN ('F', 'E')", {tcs}), 2);
}

TEST_F(SheetWindow, PositionsAreRebuiltForTheChosenExchangeAndDaysCorrected)
{
    QStringList rebuilt;
    int committed = 0;
    window->hooks.RecalcAvgQty = [&](const QString &sheet, const QString &exchange) {
        // The positions were reset first.
        EXPECT_EQ(f.count("SELECT Future FROM TempSheetList WHERE Sheet = ?", {sheet}), 0);
        rebuilt << sheet + u' ' + exchange;
        // The rebuild writes a future of 75, which the Future box then shows.
        exec("UPDATE TempSheetList SET Future = 75 WHERE Sheet = ?", {sheet});
    };
    window->hooks.DaysToExpiry = [](const QString &, const QString &expiry) {
        // Only the sheets' common expiry gives 15 days.
        return expiry == QLatin1String("29/12/2026") ? 15.0 : 0.0;
    };
    window->hooks.txtDays_LostFocus = [&] { ++committed; };
    // NIFTY's stored Days of 3 disagrees with the 15 the hook returns, so opening it must correct
    // and commit the value.
    exec("UPDATE TempSheetList SET Days = 3 WHERE Sheet = ?", {nifty});
    load();
    ASSERT_FALSE(rebuilt.isEmpty());
    // With no exchange chosen the rebuild is asked for "(ALL)".
    EXPECT_EQ(rebuilt.last(), infy + QStringLiteral(" (ALL)"));
    EXPECT_EQ(text("txtFuture"), QStringLiteral("75"));

    rebuilt.clear();
    window->sheetCombo()->setCurrentIndex(1);
    window->Combo1_Click();
    EXPECT_EQ(rebuilt.first(), nifty + QStringLiteral(" (ALL)"));
    EXPECT_EQ(text("txtDays"), QStringLiteral("15"));
    EXPECT_GE(committed, 1);
    EXPECT_EQ(f.value("SELECT Days FROM TempSheetList WHERE Sheet = ?", {nifty}).toDouble(), 15);

    rebuilt.clear();
    window->findChild<QComboBox *>(QStringLiteral("comExchange"))->setCurrentIndex(1);
    window->comExchange_Click();
    // Exchange index 1 rebuilds NIFTY's positions for NSE alone.
    EXPECT_EQ(rebuilt.first(), nifty + QStringLiteral(" NSE"));
}

TEST_F(SheetWindow, IndexSheetsHoldNoEquity)
{
    load();
    // INFY allows equity; NIFTY, an index sheet, disables all five equity boxes.
    EXPECT_TRUE(window->box("txtEquity")->isEnabled());
    EXPECT_EQ(window->state().lngEquityAllowed, 1);
    window->sheetCombo()->setCurrentIndex(1);
    window->Combo1_Click();
    ASSERT_EQ(shown(), nifty);
    for (const char *name : {"txtEquity", "txtEquityTraded", "txtEquityAgg", "txtEquityToday", "txtEquityPrev"})
        EXPECT_FALSE(window->box(QLatin1String(name))->isEnabled()) << name;
    EXPECT_EQ(window->state().lngEquityAllowed, 0);
}

TEST_F(SheetWindow, SelectedRowFillsThePerContractBoxes)
{
    load();
    window->box("txtDeltaNeutral")->setText(QStringLiteral("-500"));
    // Row 2 is 5000 CE, 50 units: DVal = 0.524 x 50 = 26.2 and TVal = -2.35 x 50 = -117.5.
    grid().setRow(2); // 5000 CE, delta 52.4, DVal 26.2
    window->GetSelectedRowOptionGreeks();
    EXPECT_EQ(text("txtDeltaOpt"), QStringLiteral("26.2"));
    EXPECT_EQ(text("txtThetaOpt"), QStringLiteral("-117.5"));
    // -500 / 52.4 x 100 = -954.2, shown as "-954".
    EXPECT_EQ(text("txtDeltaNeutralOpt"), QStringLiteral("-954")); // -500 / 52.4 x 100
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("lblDNOpt"))->text(), QStringLiteral("In 5000CE"));
    // Row 0 is the header, so the boxes fall back to zero and the label to "In Opt".
    grid().setRow(0);
    window->GetSelectedRowOptionGreeks();
    EXPECT_EQ(text("txtDeltaOpt"), QStringLiteral("0"));
    EXPECT_EQ(text("txtDeltaNeutralOpt"), QStringLiteral("0"));
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("lblDNOpt"))->text(), QStringLiteral("In Opt"));
}

TEST_F(SheetWindow, WindowStaysOpenUnlessQuittingOrItsSheetWasDeleted)
{
    int closed = 0;
    window->hooks.SheetWindowClosed = [&] { ++closed; };
    load();
    // Closing is refused while the sheet exists; only after boolDeleted is set does the window
    // close, call the closed hook once and clear boolFormLoaded.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    window->state().boolDeleted = true;
    EXPECT_TRUE(window->close());
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(window->state().boolFormLoaded);
}

TEST_F(SheetWindow, NothingHappensBeforeTheMainWindowIsLaidOut)
{
    bool laidOut = false;
    int summaries = 0;
    // While this hook returns false, load fills the combo but runs no summary refresh.
    window->hooks.MDILoaded = [&] { return laidOut; };
    window->hooks.RefreshMainForm = [&] { ++summaries; };
    load();
    EXPECT_EQ(summaries, 0);
    EXPECT_EQ(window->sheetCombo()->count(), 3);
    laidOut = true;
    window->sheetCombo()->setCurrentIndex(2);
    window->Combo1_Click();
    EXPECT_EQ(shown(), tcs);
    EXPECT_GE(summaries, 1);
}

TEST_F(SheetWindow, CtrlTabStaysWithTheSheetsInsideTheMainWindow)
{
    Session session(f.ctx());
    frmMDI mdi(session, MainWindowHooks{});
    // addSubWindow reparents the window to the sub-window; the extra sub-window gives Ctrl+Tab
    // another window it could switch to.
    QMdiSubWindow *sub = mdi.mdiArea()->addSubWindow(window.get());
    auto *other = new QWidget;
    mdi.mdiArea()->addSubWindow(other)->show();
    mdi.show();
    window->Form_Load();
    mdi.mdiArea()->setActiveSubWindow(sub);
    QApplication::setActiveWindow(&mdi);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mdi));
    QWidget *market = window->box("txtMarket");
    market->setFocus();
    QTest::keyClick(market, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(shown(), nifty);
    // Ctrl+Tab changed the sheet but not the active sub-window.
    EXPECT_EQ(mdi.mdiArea()->activeSubWindow(), sub);
    EXPECT_FALSE(window->close()) << "closing the sub-window is refused too";
    EXPECT_FALSE(sub->close());
    window.release(); // owned by the sub-window now
}

TEST_F(SheetWindow, SavedHiddenSectionsAreRestoredThroughTheirButtons)
{
    QList<int> clicked;
    QStringList captions;
    window->hooks.cmdHide_Click = [&](int index) {
        clicked << index;
        captions << window->hideButton(index)->text();
    };
    // Entries are index-caption pairs; the test expects 3-X, 10-X and 4-< to be clicked in string
    // order, and 12-X, 5-Y and "bad" to be passed over.
    f.ctx().settings.strSectionHide = QStringLiteral("3-X,10-X,12-X,5-Y,4-<,bad,");
    load();
    EXPECT_EQ(clicked, QList<int>({3, 10, 4}));
    EXPECT_EQ(captions, QStringList({"X", "X", "<"}));
    // The hide buttons stay hidden while the ViewHideButtons setting is off.
    EXPECT_FALSE(window->hideButton(0)->isVisible()) << "[ViewHideButtons] is off";
}

TEST_F(SheetWindow, AppliedProfilesRestyleTheStrikeGrid)
{
    load();
    QAction *colorFont = grid().popupMenu()->findChild<QAction *>(QStringLiteral("mnuColorFont"));
    ASSERT_NE(colorFont, nullptr);
    colorFont->trigger();
    auto *settings = window->findChild<frmColorFontSelect *>();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->shownProfile(), QStringLiteral("StrikeList"));
    // The colour picker is replaced with a fixed colour so no dialog opens.
    settings->chooseColor = [](const QColor &, QWidget *) { return QColor(0, 0, 128); };
    settings->findChild<QPushButton *>(QStringLiteral("Command3"))->click(); // "Back Color"
    settings->cmdApply_Click();
    // Colours are stored as integers with red in the low byte, as 255 is red in the format test:
    // blue 128 x 65536 = 8388608.
    EXPECT_EQ(f.ctx().colorFont.StrikeList.BackColor, QStringLiteral("8388608"));
    EXPECT_EQ(grid().gridBackColor(), QColor(0, 0, 128));
    EXPECT_EQ(grid().backColorBkg(), QColor(0, 0, 128));
    settings->close();
}

TEST(GridFormats, ProfilesStyleThePortfolioAndTradeGrids)
{
    test::TempRoot root;
    AppContext &ctx = root.open();
    // The font string gives family, point size and bold first, here Arial, 10 and bold.
    ctx.colorFont.SheetList.Font = QStringLiteral("Arial,10,True,False,False,False,");
    // 16777215 is white and 255 red, read through the same integer colour format.
    ctx.colorFont.SheetList.BackColor = QStringLiteral("16777215");
    ctx.colorFont.SheetList.ForeColor = QStringLiteral("255");
    FlexGrid portfolio, track;
    FormatPortfolioGrid(ctx, portfolio);
    EXPECT_EQ(portfolio.font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(portfolio.font().pointSizeF(), 10);
    EXPECT_TRUE(portfolio.font().bold());
    EXPECT_EQ(portfolio.gridBackColor(), QColor(Qt::white));
    EXPECT_EQ(portfolio.backColorBkg(), QColor(Qt::white));
    EXPECT_EQ(portfolio.gridForeColor(), QColor(Qt::red));
    // The trade grid takes the TradeTrack profile, which the test expects to be 8 pt and not bold.
    FormatTrackGrid(ctx, track);
    EXPECT_FALSE(track.font().bold());
    EXPECT_EQ(track.font().pointSizeF(), 8);
    EXPECT_EQ(track.gridForeColor(), ProfileColor(ctx.colorFont.TradeTrack.ForeColor));
}

TEST_F(SheetWindow, DebugLogTimesTheOpeningOfASheet)
{
    f.ctx().log.setDebug(true);
    load();
    const QByteArray log = test::readBytes(f.ctx().log.fileName());
    // Each step of opening writes In and Out lines, and timed steps add a "took" line.
    for (const char *line : {" In LoadForm", " Out LoadForm", "LoadForm took ", " In Open_Click", " In RefreshFlexGrids",
                             " In CheckMiniMax-vsFlex", "CheckMiniMax-vsFlex took ", " In Combo1_Click"})
        EXPECT_TRUE(log.contains(line)) << line;
}

// On a 1366x768 screen a book of large positions fits the strike grid: the spacing between the
// columns gives way before a column is pushed past the grid's edge, and comes back with room.
TEST_F(SheetWindow, LargeFiguresKeepEveryColumnWholeInsideTheGrid)
{
    // Units times 300 and four-decimal traded prices make wide texts in every data column.
    for (const auto &[strike, kind] : {std::pair{5000.0, "CE"}, {5100.0, "CE"}, {4900.0, "PE"}, {5000.0, "PE"}})
        exec("UPDATE TempSheets SET Units = Units * 300, Traded = Traded + 0.1234, DVal = -4208.4, "
             "GVal = -4.13, TVal = 76875, VVal = -151275 WHERE Sheet = ? AND Strike = ? AND C_P = ?",
             {infy, strike, kind});
    // The window is sized before load so the first layout happens at 1366 pixels.
    window->resize(1366, 700);
    load();
    // The short wait lets resize and layout events run before widths are measured.
    QTest::qWait(20);
    FlexGrid &g = grid();
    ASSERT_GE(g.rows(), 5);
    auto check = [&](const char *where) {
        const QFontMetrics fm(g.font());
        int total = 0;
        for (int c = 0; c < g.cols(); ++c) {
            total += g.colWidth(c);
            // Hidden columns and those left of lngStrikeGridColOffset are not checked for fit,
            // though their widths still count toward the total.
            if (g.colWidth(c) == 0 || c < lngStrikeGridColOffset)
                continue;
            for (int r = 0; r < g.rows(); ++r)
                EXPECT_LE(fm.horizontalAdvance(g.displayText(r, c)), g.colWidth(c))
                    << where << ": " << g.textMatrix(0, c).toStdString() << " row " << r;
        }
        // All column widths together must fit inside the viewport, so no column is pushed past the
        // edge.
        EXPECT_LE(total, g.viewport()->width()) << where;
    };
    // VVal's width at the small size is the baseline for the check after widening.
    const int widthAt1366 = g.colWidth(column("VVal"));
    check("1366 px");
    window->resize(1920, 1000);
    QTest::qWait(20);
    check("1920 px");
    EXPECT_GT(g.colWidth(column("VVal")), widthAt1366) << "the spacing back with room";
}
