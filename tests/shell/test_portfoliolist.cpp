/*
 * Drives the portfolio list window (Form1) through real key, mouse and focus events against a
 * fixture database, and checks its grid, the rows it writes and what it asks of its host.
 * RecordingHost stands in for the program around the list and counts each call the list makes, and
 * RecordingOpener catches the workbook the export would open. SetUp fixes the settings, seeds two
 * INFY sheets and one USDINR sheet, runs Form_Load and makes the window active before any test
 * runs, since key clicks only reach the grid of the active window. Most tests find cells by header
 * text and sheet name, so a change of column order does not move them.
 */
#include "core/typednumber.h"
#include "core/excelexport.h"
#include "core/ui/flexgrid.h"
#include "shell/columnprofiles.h"
#include "shell/portfoliolist.h"
#include "shell/session.h"
#include "shell/ui/portfoliolistwindow.h"
#include "support/valuationfixture.h"
#include "support/xlsxreader.h"
#include "support/userkeys.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kav;
using kav::test::ValuationFixture;

namespace {

// Stands in for the program around the list and records what the list asks of it.
class RecordingHost final : public PortfolioListHost, public SheetWindowRefresh {
public:
    // Keeps each sheet the list asks to open, in order; tests compare the whole list so that a
    // second, unwanted open shows up.
    void openSheet(const QString &sheet) override { opened << sheet; }
    // No sheet window exists in these tests, so the list always gets null here.
    QWidget *sheetWindow() override { return nullptr; }
    // The F11 test expects 0 while no sheet window is open and exactly 1 after the list hides
    // itself.
    void layoutMainWindow() override { ++layouts; }
    // Counted once per F12 click, so two clicks give 2.
    void DaysReducePopUp() override { ++daysReduce; }
    void sheetDeleted(const QString &sheet) override { deleted << sheet; }
    void newSheet() override { ++newSheets; }
    void corporateAction() override { ++corporateActions; }
    // Calls the test's hook only when one is set; with no hook a saved strike profile does
    // nothing.
    void strikeProfileSaved() override
    {
        if (onStrikeProfile)
            onStrikeProfile();
    }
    void QuitApplication() override {}
    // The host is its own refresh target, so refresh flags and grid refreshes land in the same
    // counters the tests read.
    SheetWindowRefresh *sheetWindowRefresh() override { return this; }
    bool hasActiveChild() override { return true; }
    // The live VAR test flips listActive to show the scenario columns stay 0 until the list is the
    // active child.
    bool listIsActiveChild() override { return listActive; }
    void setRefreshFlags() override { ++flagSets; }
    void RefreshFlexGrids() override { ++refreshes; }
    // Keeps the last pair the list passed; an empty date means the list never set one, which the
    // invalid-value test relies on.
    void setValuationDate(const QString &d, const QString &dt) override
    {
        date = d;
        dateTime = dt;
    }

    QStringList opened, deleted;
    // Call counters, each starting at 0 for every test.
    int layouts = 0, daysReduce = 0, flagSets = 0, refreshes = 0, newSheets = 0, corporateActions = 0;
    bool listActive = false;
    QString date, dateTime;
    // Optional hook run by strikeProfileSaved.
    std::function<void()> onStrikeProfile;
};

// Builds one list over a fresh fixture for each test and offers helpers to find cells by header
// and sheet name.
class PortfolioList : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings &s = f.ctx().settings;
        // These settings fix the list's starting mode; tests that need the common-date or
        // common-market rules, the common IV or VAR switch them on themselves.
        s.intSheetListEdit = 1;
        s.intSheetListSummary = 1;
        s.intForSheetCommonDate = 0;
        s.intForSymbolCommonDate = 0;
        s.intForSymbolCommonMarket = 0;
        s.strCalcVAR = "0";
        // Two INFY sheets with different expiries and one USDINR sheet; the near Market of 101.456
        // lets tests check two-decimal display, the later 101 a whole number.
        near = f.valuedSheet("INFY", QDate(2026, 12, 24), 101.456, 10, 6);
        later = f.valuedSheet("INFY", QDate(2027, 1, 28), 101, 45, 6);
        usd = f.valuedSheet("USDINR", QDate(2026, 12, 29), 84.25, 15, 6);
        // The four parts 5, 6, 7 and 8 on the near sheet add to the 26 the list shows as P/L
        // Realised.
        f.setSheet(near, {{"Balance", 100}, {"Future", 70}, {"FutR", 5}, {"EquR", 6}, {"CallR", 7}, {"PutR", 8}});
        f.setSheet(later, {{"Balance", 200}, {"Future", -30}});
        f.setSheet(usd, {{"Balance", 50}, {"Future", 5000}, {"Gamma", 1234.5678}});
        // Two short options on the near sheet, -40 calls and -10 puts, give its ShortOpt of -50;
        // the later sheet's only option is long.
        f.strikeRow(near, 100, "CE", {{"Units", -40}});
        f.strikeRow(near, 200, "PE", {{"Units", -10}});
        f.strikeRow(later, 100, "CE", {{"Units", 25}});
        // The short future on its row, as opening the sheet copies it: no short option.
        f.strikeRow(later, 0, "F", {{"Units", -30}});
        session.varBoolMDILoaded = true;
        // Tag "0" is the state the F11 test treats as no sheet window open.
        session.Tag = "0";
        // The list holds the host by pointer, so the host must outlive it; TearDown resets the
        // list first.
        list = std::make_unique<Form1>(session, f.revaluation(), &host);
        list->resize(1200, 500);
        list->show();
        list->Form_Load();
        // The assertion stops the test before any key is sent to a window that is not active,
        // where the clicks would be lost.
        QApplication::setActiveWindow(list.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
    }
    void TearDown() override { list.reset(); }

    FlexGrid &grid() { return *list->grid(); }
    // Returns -1 when no header matches, which lets a test assert a column is missing.
    int col(const QString &header)
    {
        for (int c = 0; c < grid().cols(); ++c)
            if (grid().textMatrix(0, c) == header)
                return c;
        return -1;
    }
    // Starts at row 1 to skip the header and skips subtotal rows; -1 means the sheet is not
    // listed, as after a delete.
    int rowOf(const QString &sheet)
    {
        for (int r = 1; r < grid().rows(); ++r)
            if (!grid().isSubtotal(r) && grid().textMatrix(r, col("Sheet")) == sheet)
                return r;
        return -1;
    }
    // Reads the text as displayed, after the grid's rounding and scaling.
    QString cell(const QString &sheet, const QString &header) { return grid().displayText(rowOf(sheet), col(header)); }
    // Types into a cell as a user does: the first key opens the editor, Enter ends it and its
    // key-up reaches the grid.
    void typeInto(int row, int c, const QString &text)
    {
        FlexGrid &g = grid();
        g.setFocus();
        g.setRow(row);
        g.setCol(c);
        QApplication::processEvents();
        // Only the first character goes to the grid, since that keystroke is what opens the
        // editor; the rest goes to the editor that then holds focus.
        QTest::keyClick(&g, text.at(0).toLatin1());
        QWidget *editor = QApplication::focusWidget();
        // Without an editor the remaining keys would reach the grid and prove nothing.
        ASSERT_NE(editor, &g) << "no editor opened";
        QTest::keyClicks(editor, text.mid(1));
        // Return is pressed in the editor but released on the grid, since the editor is gone by
        // the time the key comes up.
        QTest::keyPress(editor, Qt::Key_Return);
        // The key comes up after the editor has handed its text over.
        QTest::qWait(10);
        QTest::keyRelease(&g, Qt::Key_Return);
        QTest::qWait(10);
    }
    // Reads the stored row from the fixture rather than the grid, so tests can tell what was
    // written apart from what is shown.
    QVariantMap row(const QString &sheet) { return f.sheetRow(sheet); }

    // The fixture's clock sets the valuation moment; the export test's proposed file name carries
    // this day.
    ValuationFixture f{QDateTime(QDate(2026, 12, 14), QTime(10, 30))};
    // Declared after f because it takes f's context while being built.
    Session session{f.ctx()};
    RecordingHost host;
    // Declared after host so it is destroyed before the host it points to, even without TearDown.
    std::unique_ptr<Form1> list;
    QString near, later, usd;
};

TEST_F(PortfolioList, ShowsEverySheetWithSubtotalsPerSymbolAndTheGrandTotal)
{
    FlexGrid &g = grid();
    // INFY near, INFY later, INFY subtotal, USDINR, USDINR subtotal, grand total.
    ASSERT_EQ(g.rows(), 7);
    // Column 0 is not asserted here; Symbol sits at 1 and VAR_- is the last of the 29.
    EXPECT_EQ(g.cols(), 29);
    EXPECT_EQ(g.textMatrix(0, 1), "Symbol");
    EXPECT_EQ(g.textMatrix(0, 28), "VAR_-");
    EXPECT_EQ(rowOf(near), 1);
    EXPECT_EQ(rowOf(later), 2);
    EXPECT_TRUE(g.isSubtotal(3));
    EXPECT_EQ(rowOf(usd), 4);
    EXPECT_TRUE(g.isSubtotal(5) && g.isSubtotal(6));
    const int balance = col("Balance");
    // 300 is 100 + 200 of the two INFY sheets, 50 is USDINR alone and 350 all three.
    EXPECT_EQ(g.displayText(3, balance), "300");
    EXPECT_EQ(g.displayText(5, balance), "50");
    EXPECT_EQ(g.displayText(6, balance), "350");
    EXPECT_TRUE(g.cellFontBold(6, balance));
    EXPECT_EQ(g.cellForeColor(3, balance), QColor(0, 255, 255));

    // A currency sheet counts its futures in thousands; the totals add what is shown.
    EXPECT_EQ(cell(usd, "Future"), "5");
    // 70 - 30 + 5 = 45: the USDINR 5000 counts as 5 in the total, as it is shown.
    EXPECT_EQ(g.displayText(6, col("Future")), "45");
    // 1234.5678 shows in thousands with two decimals as 1.23.
    EXPECT_EQ(cell(usd, "Gamma"), "1.23");
    // Market as a whole number when it is one.
    EXPECT_EQ(cell(near, "Market"), "101.46");
    EXPECT_EQ(cell(later, "Market"), "101");
    EXPECT_EQ(cell(near, "P/L Realised"), "26");
    EXPECT_EQ(cell(near, "ShortOpt"), "-50");
    EXPECT_EQ(cell(later, "ShortOpt"), "0");
    EXPECT_EQ(cell(near, "VAR_+"), "0");

    // Without the symbol summary only the grand total.
    f.ctx().settings.intSheetListSummary = 0;
    ASSERT_TRUE(list->RefreshFlexGrid());
    // Header, three sheets and the grand total: 5 rows.
    ASSERT_EQ(g.rows(), 5);
    EXPECT_FALSE(g.isSubtotal(3));
    EXPECT_EQ(g.displayText(4, balance), "350");
}

// A total reads like the figures it adds: two decimals of Gamma do not become a whole number in
// the total, nor the crores of exposure.
TEST_F(PortfolioList, TotalsReadLikeTheirRows)
{
    f.setSheet(near, {{"Gamma", -3.25}, {"Exposure", 20.5537}, {"SPAN Margin", 1000.25}});
    f.setSheet(later, {{"Gamma", -2.5}, {"Exposure", 20.5538}, {"SPAN Margin", 0}});
    f.setSheet(usd, {{"Gamma", 0}, {"Exposure", 0}});
    ASSERT_TRUE(list->RefreshFlexGrid());
    FlexGrid &g = grid();
    // The grand total is the last row.
    const int total = g.rows() - 1;
    ASSERT_TRUE(g.isSubtotal(total));
    struct Case {
        const char *header, *symbolTotal, *grandTotal;
    };
    // Gamma -3.25 - 2.5 + 0 = -5.75 and Exposure 20.5537 + 20.5538 = 41.1075 keep the decimals of
    // their rows; Balance stays whole, and only INFY's row 3 subtotal differs from the grand
    // total.
    const Case cases[] = {{"Gamma", "-5.75", "-5.75"}, {"Exposure", "41.1075", "41.1075"},
                          {"SPAN Margin", "1000.25", "1000.25"}, {"Balance", "300", "350"}};
    for (const Case &c : cases) {
        EXPECT_EQ(g.displayText(3, col(c.header)), c.symbolTotal) << c.header;
        EXPECT_EQ(g.displayText(total, col(c.header)), c.grandTotal) << c.header;
    }
}

// A currency sheet shows its units in whole lots, and its symbol's total adds the lots unrounded,
// as the sheet window's symbol totals add them: two sheets of 1.5 lots show 2 each and 3 in all.
// Equity lots count whole at each sheet there, and so here.
TEST_F(PortfolioList, TotalsAddEachSheetsLotsUnrounded)
{
    // A second USDINR sheet so the symbol subtotal adds two currency sheets.
    const QString usd2 = f.valuedSheet("USDINR", QDate(2027, 1, 27), 84.5, 44, 6);
    for (const QString &s : {usd, usd2})
        f.setSheet(s, {{"Future", 1500}, {"DNeutral", -1500}, {"Equity", 1500}, {"Gamma", 1234.5678}});
    ASSERT_TRUE(list->RefreshFlexGrid());
    FlexGrid &g = grid();
    const int symbolTotal = rowOf(usd2) + 1;
    ASSERT_TRUE(g.isSubtotal(symbolTotal));
    struct Case {
        const char *header, *sheet, *total;
    };
    const Case cases[] = {
        {"Future", "2", "3"}, {"DNeutral", "-2", "-3"}, {"Gamma", "1.23", "2.47"}, {"Equity", "2", "4"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(cell(usd, c.header), c.sheet);
        EXPECT_EQ(cell(usd2, c.header), c.sheet);
        EXPECT_EQ(g.displayText(symbolTotal, col(c.header)), c.total);
    }
}

TEST_F(PortfolioList, AnEmptyWorkingSetShowsNoRows)
{
    ASSERT_TRUE(f.ctx().db.exec("DELETE FROM TempSheetList"));
    ASSERT_TRUE(list->RefreshFlexGrid());
    // Only the header row remains; no grand total is added for nothing.
    EXPECT_EQ(grid().rows(), 1);
}

TEST_F(PortfolioList, EnterAndDoubleClickOpenTheSheetButNotOnTotals)
{
    FlexGrid &g = grid();
    g.setFocus();
    g.setRow(rowOf(later));
    g.setCol(col("Balance"));
    QTest::keyClick(&g, Qt::Key_Return);
    EXPECT_EQ(host.opened, QStringList{later});
    EXPECT_EQ(session.strCurrentSheet, later);

    // Row 6 is the grand total in SetUp's layout; Enter there must open nothing.
    g.setRow(6); // the grand total
    QTest::keyClick(&g, Qt::Key_Return);
    EXPECT_EQ(host.opened.size(), 1);

    // Model indexes leave out the header row and the fixed columns, so both are shifted before
    // asking for the cell's rectangle.
    const int r = rowOf(usd) - 1, c = col("Sheet") - g.fixedCols();
    const QRect rect = g.visualRect(g.model()->index(r, c));
    // A single click places the cursor before the double click that opens the sheet.
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, rect.center());
    QApplication::processEvents();
    EXPECT_EQ(host.opened, (QStringList{later, usd}));
}

TEST_F(PortfolioList, TypedDigitsNeverMoveTheCursorToAnotherSheet)
{
    // A search for "1" in Balance would land on the near sheet (100).
    FlexGrid &g = grid();
    g.setFocus();
    g.setRow(rowOf(usd));
    g.setCol(col("Balance"));
    // Both digits go to the grid itself; the list must neither open an editor on Balance nor let
    // them search and move the cursor.
    QTest::keyClicks(&g, "14");
    EXPECT_EQ(g.row(), rowOf(usd));
    EXPECT_FALSE(g.editing());
    QTest::keyClick(&g, Qt::Key_Return);
    EXPECT_EQ(host.opened, QStringList{usd});
}

TEST_F(PortfolioList, NewAndBonusSplitAreTheProgramsWindows)
{
    grid().setFocus();
    // Ctrl+N passes to the host's new-sheet call rather than being handled in the list.
    QTest::keyClick(&grid(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(host.newSheets, 1);
    // The Bonus/Split menu action is looked up by object name and must be enabled before it is
    // triggered.
    QAction *bonus = list->action("mnuBonusSplit");
    ASSERT_TRUE(bonus->isEnabled());
    bonus->trigger();
    EXPECT_EQ(host.corporateActions, 1);
}

TEST_F(PortfolioList, SelectSheetPutsTheCursorOnItsRow)
{
    list->selectsheet(usd);
    EXPECT_EQ(grid().row(), rowOf(usd));
    // The cursor lands on the Sheet column of the row.
    EXPECT_EQ(grid().col(), col("Sheet"));
    // An unknown name leaves the cursor where it was.
    list->selectsheet("NOSUCH");
    EXPECT_EQ(grid().row(), rowOf(usd));
}

TEST_F(PortfolioList, OnlyDaysMarketRateAndUnderCommonIvTheVolatilitiesAreEditable)
{
    FlexGrid &g = grid();
    g.setFocus();
    // Reports whether typing a digit opened an editor, and escapes any editor so the next probe
    // starts from the grid.
    auto opens = [&](int r, const char *header) {
        g.setRow(r);
        g.setCol(col(header));
        QTest::keyClick(&g, Qt::Key_5);
        const bool editing = g.editing();
        if (editing)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QApplication::processEvents();
        return editing;
    };
    EXPECT_FALSE(opens(3, "Market")) << "a subtotal row";
    EXPECT_FALSE(opens(6, "Days")) << "the grand total";
    EXPECT_TRUE(opens(rowOf(near), "Market"));
    EXPECT_FALSE(opens(rowOf(near), "Balance"));
    // CallIV and PutIV open an editor only while intCommonIV is set.
    f.ctx().settings.intCommonIV = 0;
    EXPECT_FALSE(opens(rowOf(near), "CallIV"));
    f.ctx().settings.intCommonIV = 1;
    EXPECT_TRUE(opens(rowOf(near), "PutIV"));
}

TEST_F(PortfolioList, DaysEditSetsTheValuationDateAndPassesTheDaysOn)
{
    Settings &s = f.ctx().settings;
    // With these on, the Days edit turns into a valuation date and time that is passed to the
    // host.
    s.intShowHoursMinutes = 1;
    s.intSelectedExpTime = 1;
    s.intForSheetCommonDate = 1;
    // A later INFY sheet shows how every other sheet counts its days from the new valuation
    // moment.
    const QString feb = f.valuedSheet("INFY", QDate(2027, 2, 25), 101, 73, 6);
    ASSERT_TRUE(list->RefreshFlexGrid());
    const double balanceBefore = row(later)["Balance"].toDouble();
    typeInto(rowOf(later), col("Days"), "3.25");

    // Expiry 28/01/2027 at 3:30 PM less 3.25 days.
    EXPECT_EQ(host.date, "25/01/2027");
    // Three days back from the 3:30 PM expiry is 3:30 PM, and the quarter day of six hours more
    // gives 09:30.
    EXPECT_EQ(host.dateTime, "25/01/2027 09:30:00");
    EXPECT_EQ(row(later)["Days"].toDouble(), 3.25);
    EXPECT_NE(row(later)["Balance"].toDouble(), balanceBefore) << "the edited sheet is revalued";
    // Every other sheet counts from that moment: February 31 days and 6 hours on, the December
    // sheets expired before it.
    EXPECT_EQ(row(feb)["Days"].toDouble(), 31.25);
    EXPECT_EQ(row(near)["Days"].toDouble(), 0);
    EXPECT_EQ(row(usd)["Days"].toDouble(), 0);
    // The status line reports the finished refresh.
    EXPECT_EQ(f.ui().status(1), "Refresh Done!");
    EXPECT_GE(host.refreshes, 1);
    // The Enter that ended the edit did not open the sheet; the list shows the new days.
    EXPECT_TRUE(host.opened.isEmpty());
    EXPECT_EQ(cell(later, "Days"), "3.25");
    // A fresh Enter, with no edit open, does open the sheet.
    QTest::keyClick(&grid(), Qt::Key_Return);
    EXPECT_EQ(host.opened, QStringList{later});
}

TEST_F(PortfolioList, MarketAboveTheLimitIsRefusedUnlessTheSymbolRuleStoresTheLimit)
{
    // Above the limit with the symbol rule off, the entry is refused with a message and the stored
    // and shown Market stay as they were.
    typeInto(rowOf(near), col("Market"), "600000");
    EXPECT_TRUE(f.ui().texts().contains("Max Market Value = 500000"));
    EXPECT_EQ(row(near)["Market"].toDouble(), 101.456);
    EXPECT_EQ(cell(near, "Market"), "101.46");

    // With the symbol rule on, the same entry is stored as the limit and written to every INFY
    // sheet, while USDINR keeps 84.25.
    f.ctx().settings.intForSymbolCommonMarket = 1;
    typeInto(rowOf(near), col("Market"), "600000");
    EXPECT_EQ(row(near)["Market"].toDouble(), 500000);
    EXPECT_EQ(row(later)["Market"].toDouble(), 500000);
    EXPECT_EQ(row(usd)["Market"].toDouble(), 84.25);

    // Within the limit: a typed sign is dropped.
    f.ctx().settings.intForSymbolCommonMarket = 0;
    typeInto(rowOf(later), col("Market"), "-110");
    // The minus is dropped and 110 is stored; the near sheet keeps 500000, since the symbol rule
    // is off again.
    EXPECT_EQ(row(later)["Market"].toDouble(), 110);
    EXPECT_EQ(row(near)["Market"].toDouble(), 500000);
    // Not a number: the old text comes back.
    typeInto(rowOf(later), col("Market"), "abc");
    EXPECT_EQ(cell(later, "Market"), "110");
}

// A cell left as the row holds it writes nothing, however large a figure a live price wrote there;
// a number the cleaning would change ("1e-5" would be 100000) is refused with a word.
TEST_F(PortfolioList, ACellLeftAsItStandsWritesNothingAndASignInsideANumberIsRefused)
{
    f.ctx().settings.intForSymbolCommonMarket = 1;
    // Writes the large price straight into the table, as a live price would, without passing
    // through the edit checks.
    ASSERT_TRUE(f.ctx().db.exec(QStringLiteral("UPDATE TempSheetList SET Market = 630000 WHERE Sheet = '%1'").arg(near)));
    ASSERT_TRUE(list->RefreshFlexGrid());
    const double laterMarket = row(later)["Market"].toDouble();
    // Typing the cell's own text back changes nothing, so no message appears and the symbol rule
    // copies nothing to the later sheet.
    typeInto(rowOf(near), col("Market"), grid().textMatrix(rowOf(near), col("Market")));
    EXPECT_TRUE(f.ui().texts().isEmpty()) << f.ui().texts().join('|').toStdString();
    EXPECT_EQ(row(near)["Market"].toDouble(), 630000);
    EXPECT_EQ(row(later)["Market"].toDouble(), laterMarket);

    typeInto(rowOf(later), col("Market"), "1e-5");
    ASSERT_EQ(f.ui().shown.size(), 1);
    // The message is the invalid line, the cleaning refusal and a closing line, joined by CRLF.
    EXPECT_EQ(f.ui().shown[0].text, "Market! Invalid : 1e-5\r\n" + changedByCleaningRefusal("Market", "1e-5")
                                        + "\r\nNothing was changed.");
    EXPECT_EQ(row(later)["Market"].toDouble(), laterMarket);
    EXPECT_EQ(row(near)["Market"].toDouble(), 630000);
}

TEST_F(PortfolioList, RateReachesEverySheetOfTheSymbol)
{
    typeInto(rowOf(later), col("IntRate"), "8");
    EXPECT_EQ(row(near)["IntRate"].toDouble(), 8);
    EXPECT_EQ(row(later)["IntRate"].toDouble(), 8);
    EXPECT_EQ(row(usd)["IntRate"].toDouble(), 6);
    EXPECT_GE(host.flagSets, 1);
}

TEST_F(PortfolioList, AValueNoSheetCanTakeChangesNothingAnywhereAndSaysSo)
{
    Settings &s = f.ctx().settings;
    // Both rules on, so a refused value would otherwise have spread to other sheets or set a
    // valuation date.
    s.intForSheetCommonDate = 1;
    s.intForSymbolCommonMarket = 1;
    struct Case {
        const char *header, *typed;
    };
    const Case cases[] = {
        {"Days", "9999999999999"},     // the valuation date would lie before the calendar
        {"Days", "99999999999999999"}, // more than the column holds
        {"IntRate", "99999999999999999"},
        // What the sheet window's boxes would refuse too, and a number past a double.
        {"Days", "99999999999"},
        {"Days", "1e400"},
        {"IntRate", "40000"},
    };
    // Snapshots all three stored rows so a case can prove no sheet changed.
    auto everySheet = [&] {
        QList<QVariantMap> rows;
        for (const QString &sheet : {near, later, usd})
            rows << row(sheet);
        return rows;
    };
    for (const Case &c : cases) {
        const QList<QVariantMap> before = everySheet();
        const QString shown = cell(later, c.header);
        // Clears messages and status before each case, so each check sees only what this case
        // produced.
        f.ui().shown.clear();
        f.ui().setStatus(1, QString());
        typeInto(rowOf(later), col(c.header), c.typed);
        ASSERT_EQ(f.ui().shown.size(), 1) << c.header << ' ' << c.typed;
        EXPECT_TRUE(f.ui().shown[0].text.startsWith(QStringLiteral("%1! Invalid : %2\r\n").arg(c.header, c.typed)))
            << f.ui().shown[0].text.toStdString();
        EXPECT_TRUE(f.ui().shown[0].text.endsWith("Nothing was changed.")) << f.ui().shown[0].text.toStdString();
        EXPECT_EQ(everySheet(), before) << c.header << ' ' << c.typed;
        // The refresh never ran for a refused value.
        EXPECT_NE(f.ui().status(1), "Refresh Done!") << c.header << ' ' << c.typed;
        EXPECT_EQ(cell(later, c.header), shown) << c.header << ' ' << c.typed;
        EXPECT_TRUE(host.date.isEmpty()) << "the sheet window keeps its valuation date";
    }
}

TEST_F(PortfolioList, LiveVarShowsTheScenarioOfEachSheetWhileTheListIsActive)
{
    Settings &s = f.ctx().settings;
    s.strCalcVAR = "1";
    s.strVARMktStep = "10";
    s.strVARIVStep = "0";
    s.varAggGrossOrNetBalance = "1";
    // A market of 1000 with a step of 10 moves the scenario up and down by 100.
    f.setSheet(near, {{"Market", 1000}, {"Days", 0}, {"Future", 10}, {"Traded", 990}, {"Prim", -200},
                      {"FutR", 0}, {"EquR", 0}, {"CallR", 0}, {"PutR", 0}});
    f.strikeRow(near, 100, "CE", {{"Units", 0}});
    f.strikeRow(near, 200, "PE", {{"Units", 0}});
    f.strikeRow(near, 1050, "CE", {{"Units", 4}, {"IV", 20}});
    // While the list is not the active child the VAR columns stay 0 even with VAR on.
    host.listActive = false;
    ASSERT_TRUE(list->RefreshFlexGrid());
    EXPECT_EQ(cell(near, "VAR_+"), "0");
    host.listActive = true;
    ASSERT_TRUE(list->RefreshFlexGrid());
    // Up to 1100: -200 + 110 x 10 + 4 x 50 = 1100. Down to 900: -200 - 900 = -1100.
    EXPECT_EQ(cell(near, "VAR_+"), "1100");
    EXPECT_EQ(cell(near, "VAR_-"), "-1100");
}

TEST_F(PortfolioList, AProfileChoosesTheColumnsAndTheirOrder)
{
    // Five entries: two known columns with widths, an unknown name, an empty entry and a Bogus
    // entry with zero width.
    f.ctx().settings.colproForm1 = "Sheet|900,Market|900,Nothing,,Bogus|0";
    ASSERT_TRUE(list->RefreshFlexGrid());
    FlexGrid &g = grid();
    EXPECT_EQ(g.textMatrix(0, 1), "Sheet");
    EXPECT_EQ(g.textMatrix(0, 2), "Market");
    // Entries keep their places: the empty entry leaves column 4 blank and Bogus lands at 5,
    // hidden.
    EXPECT_EQ(g.textMatrix(0, 5), "Bogus");
    EXPECT_EQ(g.colWidth(5), 0);
    EXPECT_EQ(g.textMatrix(0, 3), "");
    EXPECT_EQ(g.textMatrix(1, 1), near);
    EXPECT_EQ(g.textMatrix(1, 3), "");
    EXPECT_EQ(g.textMatrix(1, 5), "");
    // No Symbol column and nothing to total: the sheets alone.
    EXPECT_EQ(g.rows(), 4);

    // An entry beyond the last column is reported, not placed.
    QStringList entries(29, "Sheet|100");
    f.ctx().settings.colproForm1 = entries.join(',');
    ASSERT_TRUE(list->RefreshFlexGrid());
    EXPECT_EQ(f.ui().status(1), "pending col: Sheet|100");

    // Leaving the list records its live columns.
    f.ctx().settings.colproForm1 = "Sheet|900,Market|900";
    ASSERT_TRUE(list->RefreshFlexGrid());
    // Losing focus writes the live columns back into colproForm1.
    list->Form_LostFocus();
    const QString recorded = f.ctx().settings.colproForm1;
    EXPECT_TRUE(recorded.startsWith("Sheet|")) << recorded.toStdString();
    EXPECT_FALSE(recorded.endsWith(','));
    // 28 entries, one for each column after column 0, with no empty one from a trailing comma.
    EXPECT_EQ(ParseColumnProfile(recorded).size(), 28);
}

TEST_F(PortfolioList, F11AndClosingWaitForTheSheetWindow)
{
    session.Tag = "0";
    list->HiddenF11_Click();
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(host.layouts, 0);
    // With Tag "0", F11 neither hides the list nor asks for a layout, and closing is allowed.
    EXPECT_TRUE(list->close()) << "no sheet window: the list may close";
    list->show();

    // With Tag "1" a sheet window counts as open: close is refused, and F11 hides the list with
    // one layout request and shows it again.
    session.Tag = "1";
    EXPECT_FALSE(list->close());
    EXPECT_TRUE(list->isVisible());
    list->HiddenF11_Click();
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(host.layouts, 1);
    list->HiddenF11_Click();
    EXPECT_TRUE(list->isVisible());

    list->HiddenF12_Click();
    // F12 toggles F2 and calls the host's days-reduce each time.
    EXPECT_TRUE(list->F2);
    list->HiddenF12_Click();
    EXPECT_FALSE(list->F2);
    EXPECT_EQ(host.daysReduce, 2);
}

TEST_F(PortfolioList, DeleteKeyDeletesTheCursorSheetAfterAsking)
{
    FlexGrid &g = grid();
    g.setFocus();
    g.setRow(rowOf(usd));
    g.setCol(col("Sheet"));
    // Only the first Delete is answered No; the second goes through, so the grid row, the host's
    // record and the table row all go.
    f.ui().answer(MsgAnswer::No);
    QTest::keyClick(&g, Qt::Key_Delete);
    EXPECT_NE(rowOf(usd), -1);
    QTest::keyClick(&g, Qt::Key_Delete);
    EXPECT_EQ(rowOf(usd), -1);
    EXPECT_EQ(host.deleted, QStringList{usd});
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList WHERE Sheet = ?", {usd}), 0);
}

class RecordingOpener final : public DocumentOpener {
public:
    // Records the file and reports success, so the export carries on as if the workbook had
    // opened.
    bool openDocument(const QString &file) override
    {
        opened << file;
        return true;
    }
    QStringList opened;
};

TEST_F(PortfolioList, TheExportButtonWritesTheShownColumnsAndOpensTheWorkbook)
{
    RecordingOpener opener;
    list->setDocumentOpener(&opener);
    const int hidden = col("Future");
    ASSERT_GT(hidden, 0);
    // Hiding Future by zero width must keep it out of the workbook.
    grid().setColWidth(hidden, 0);
    QStringList shownHeaders;
    for (int c = 0; c < grid().cols(); ++c)
        if (grid().colWidth(c) > 0)
            shownHeaders << grid().textMatrix(0, c) + u' ';

    auto *excel = list->findChild<QToolButton *>("chkExcelSave");
    ASSERT_NE(excel, nullptr);
    ASSERT_TRUE(excel->isEnabled());
    const QString file = QDir(f.ctx().paths.outputsFolder()).filePath("summary.xlsx");
    QString proposed, filter, startFolder;
    // The hook runs as the dialog opens and captures the proposed name, filter and start folder
    // before choosing the file.
    test::whenFileDialogOpens([&](QFileDialog *d) {
        proposed = QFileInfo(d->selectedFiles().value(0)).fileName();
        filter = d->nameFilters().join('|');
        startFolder = d->directory().absolutePath();
        d->selectFile(QFileInfo(file).completeBaseName()); // ".xlsx" is added
        static_cast<QDialog *>(d)->accept();
    });
    QTest::mouseClick(excel, Qt::LeftButton);

    // The proposed name carries the fixture's day in day, month, year order.
    EXPECT_EQ(proposed, "Varnex_Summary_14122026.xlsx");
    EXPECT_EQ(filter, "Excel Files (*.xlsx)");
    EXPECT_EQ(startFolder, QDir(f.ctx().paths.outputsFolder()).absolutePath());
    EXPECT_EQ(opener.opened, QStringList{file});
    EXPECT_TRUE(f.ui().shown.isEmpty()) << f.ui().texts().join(" | ").toStdString();
    const kav::test::XlsxSheet s = kav::test::readXlsxSheet(file);
    ASSERT_TRUE(s.ok) << s.error.toStdString();
    EXPECT_EQ(s.cell("A1").text, "Varnex : Kaviron : Summary Position As on [14/12/2026]");
    EXPECT_EQ(s.cell("A2").text, "");
    // Headers sit on row 4, one per shown column, and the cell after the last is empty.
    QStringList row4;
    for (int c = 0; c < shownHeaders.size(); ++c)
        row4 << s.cell(s.ref(c, 4)).text;
    EXPECT_EQ(row4, shownHeaders);
    EXPECT_FALSE(s.has(s.ref(int(shownHeaders.size()), 4)));
    const int sheetCol = int(shownHeaders.indexOf("Sheet "));
    ASSERT_GE(sheetCol, 0);
    // Grid row r lands on workbook row r + 4, as header row 0 does on row 4.
    const QString sheetRef = s.ref(sheetCol, rowOf(near) + 4);
    EXPECT_EQ(s.cell(sheetRef).text, near + u' ');
    EXPECT_TRUE(s.rowBold(5, int(shownHeaders.size())));
    EXPECT_FALSE(s.cell(QStringLiteral("A%1").arg(grid().rows() + 3)).bold);

    // An existing file is kept when the user says No, and a cancelled dialog says nothing.
    f.ui().answer(MsgAnswer::No);
    test::whenFileDialogOpens([&](QFileDialog *d) {
        d->selectFile(file);
        static_cast<QDialog *>(d)->accept();
    });
    QTest::mouseClick(excel, Qt::LeftButton);
    // The No keeps the file, so only the question is shown and nothing is opened.
    EXPECT_EQ(f.ui().texts(), QStringList{"File Already Exists : Overwrite ?"});
    test::whenFileDialogOpens([](QFileDialog *d) { d->reject(); });
    QTest::mouseClick(excel, Qt::LeftButton);
    // A cancelled dialog adds no message and opens nothing.
    EXPECT_EQ(f.ui().texts().size(), 1);
    EXPECT_EQ(opener.opened.size(), 1);
}

// The workbook takes what the list shows, and the focus coming back to the grid from the Save As
// box refills nothing; the grid's next focus refills as before.
TEST_F(PortfolioList, TheExportDoesNotRefillTheListItWrites)
{
    RecordingOpener opener;
    list->setDocumentOpener(&opener);
    FlexGrid &g = grid();
    g.setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(g.hasFocus());
    const int future = col("Future");
    // Captured before the stored Future changes to 90, so a refill would show in this cell.
    const QString shown = g.textMatrix(rowOf(near), future);
    f.setSheet(near, {{"Future", 90}});

    const QString file = QDir(f.ctx().paths.outputsFolder()).filePath("summary.xlsx");
    test::whenFileDialogOpens([&](QFileDialog *d) {
        d->selectFile(file);
        static_cast<QDialog *>(d)->accept();
    });
    QTest::mouseClick(list->findChild<QToolButton *>("chkExcelSave"), Qt::LeftButton);
    // Focus coming back after the dialog must not refill the grid, so the cell keeps its old text.
    QApplication::setActiveWindow(list.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
    QApplication::processEvents();
    EXPECT_TRUE(g.hasFocus());
    EXPECT_EQ(g.textMatrix(rowOf(near), future), shown);
    ASSERT_EQ(opener.opened, QStringList{file});
    const kav::test::XlsxSheet s = kav::test::readXlsxSheet(file);
    ASSERT_TRUE(s.ok) << s.error.toStdString();
    int shownBefore = 0;
    // The workbook column counts only the shown columns before Future.
    for (int c = 0; c < future; ++c)
        shownBefore += g.colWidth(c) > 0;
    EXPECT_EQ(s.cell(s.ref(shownBefore, rowOf(near) + 4)).text, shown + u' ');

    // A fresh gain of focus refills, so the cell now shows the new 90.
    g.clearFocus();
    g.setFocus();
    QApplication::processEvents();
    EXPECT_NE(g.textMatrix(rowOf(near), future), shown);
}

} // namespace
