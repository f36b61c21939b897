/*
 * Tests for the strike grid's in-place edits and for the column profile editor. The pure rules
 * (clamping an unhedge answer, which headers may be edited, cleaning typed text, the stored
 * profile format and list moves) are called directly. The StrikeGridEdits fixture values an INFY
 * sheet, books three option trades, and opens frmSheetList wired through SheetWindowBinding with a
 * scripted input box. Tests then drive the grid with real key clicks and read the stored strike
 * rows back through the ValuationFixture. The profile tests drive frmColProfile from the portfolio
 * list and check the settings string, the settings file and the list's grid.
 */
#include "book/sheets.h"
#include "core/ui/flexgrid.h"
#include "shell/columnprofiles.h"
#include "shell/gridedits.h"
#include "shell/session.h"
#include "shell/ui/portfoliolistwindow.h"
#include "shell/ui/frmColProfile.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/sheetwindowbinding.h"
#include "store/symbolmaps.h"
#include "support/valuationfixture.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kav;
using kav::test::ValuationFixture;

namespace {

// Timestamp of every trade booked in SetUp: the same day as the fixture's clock, fifteen minutes
// before it.
const QString kTime = QStringLiteral("14/12/2026 10:15:00");

TEST(GridEdits, UnhedgeAnswersAreHeldWithinTheStrikesTrades)
{
    // Maximum then minimum. Traced through the cases below: "500" is cut to 300, "-250" is raised
    // to -200, "2.5" keeps only 2, and text that is not a number keeps 0.
    const UnhedgeLimits limits{300, -200};
    struct Case {
        const char *answer;
        long long kept;
    } cases[] = {{"500", 300}, {"300", 300}, {"120", 120}, {"-250", -200}, {"-50", -50},
                 {"x", 0},     {"", 0},      {"2.5", 2},
                 // Past what a whole number holds: past the limits all the same.
                 {"1e400", 300}, {"-1e400", -200}, {"99999999999999999999", 300}};
    for (const Case &c : cases)
        EXPECT_EQ(UnhedgeQuantity(c.answer, limits), c.kept) << c.answer;
    // The second argument's quantity appears as the current outstanding quantity, while the total
    // unhedged is shown as 0.
    EXPECT_EQ(UnhedgePrompt("100", limits), "Quantity To Keep UnHedge\nTotal Unhedge This Strike : [0]\n"
                                            "Current Outstanding Qty : [100]\nMax For This Strike : [300]\n"
                                            "Min For This Strike : [-200]");
}

// Only the UnH, LIV and IV headers are accepted, and "iv" passes too. The second argument changes
// the answer for "IV" alone.
TEST(GridEdits, OnlyIvUnhAndLivAreEdited)
{
    EXPECT_TRUE(StrikeGridEditAllowed("IV", 0));
    EXPECT_FALSE(StrikeGridEditAllowed("IV", 1));
    EXPECT_TRUE(StrikeGridEditAllowed("iv", 1));
    EXPECT_TRUE(StrikeGridEditAllowed("UnH", 1));
    EXPECT_TRUE(StrikeGridEditAllowed("LIV", 0));
    for (const char *h : {"Price", "Strike", "UnHQty", "Units", ""})
        EXPECT_FALSE(StrikeGridEditAllowed(h, 0)) << h;
    // Spaces and signs are dropped, so a typed "-25" is later stored as 25.
    EXPECT_EQ(CleanGridEdit(" -2 5+ "), "25");
}

// Each test gets a fresh valued sheet, window and binding, so settings changed in one test do not
// reach the next.
class StrikeGridEdits : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Common IV is off, the unhedge prompt is on and live IV is on; single tests switch one of
        // these before acting.
        f.ctx().settings.intCommonIV = 0;
        f.ctx().settings.lngUnHedgeSelected = 1;
        f.ctx().settings.intLiveIV = 1;
        sheet = f.valuedSheet("INFY", QDate(2026, 12, 24), 1500, 10, 6);
        BookingEngine &e = f.engine();
        // The 1500 CE holds a buy of 300 and a sell of 200. These are the limits 300 and -200 that
        // the unhedge test clamps to.
        ASSERT_TRUE(e.ModifyOption(sheet, 1500, "CE", 300, 40, 1, "1", kTime, true, false, "NSE"));
        ASSERT_TRUE(e.ModifyOption(sheet, 1500, "CE", -200, 42, 2, "2", kTime, true, false, "NSE"));
        ASSERT_TRUE(e.ModifyOption(sheet, 1450, "PE", 50, 12, 3, "3", kTime, true, false, "NSE"));
        window = std::make_unique<frmSheetList>(f.ctx(), maps);
        binding = std::make_unique<SheetWindowBinding>(f.ctx(), *window, f.revaluation(), f.rebuild(), f.decrement(),
                                                       f.charges(), scaling, SheetWindowServices());
        // Stands in for the dialog: each question is recorded as "title|value" and the test's
        // current answer is returned.
        binding->inputBox = [this](const QString &title, const QString &, const QString &value) {
            asked << title + u'|' + value;
            return answer;
        };
        window->resize(1366, 768);
        window->Form_Load();
        // typeInto reads QApplication::focusWidget, which is only set inside the active window, so
        // the key tests need this wait.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override
    {
        // The binding holds a reference to the window, so it goes first.
        binding.reset();
        window.reset();
    }
    FlexGrid &grid() { return *window->grid(); }
    // Matches row-0 headers without regard to case and returns -1 when no header matches.
    int col(const QString &header)
    {
        for (int c = 0; c < grid().cols(); ++c)
            if (grid().textMatrix(0, c).compare(header, Qt::CaseInsensitive) == 0)
                return c;
        return -1;
    }
    // A row is found by its strike compared as a number together with its exact C_P text; -1 if
    // none.
    int rowOf(double strike, const char *kind)
    {
        for (int r = 1; r < grid().rows(); ++r)
            if (grid().textMatrix(r, col("Strike")).toDouble() == strike && grid().textMatrix(r, col("C_P")) == kind)
                return r;
        return -1;
    }
    // Opens the cell's editor with its first key, types the rest and ends with Enter.
    bool typeInto(int r, int c, const QString &text)
    {
        FlexGrid &g = grid();
        g.setFocus();
        g.setRow(r);
        g.setCol(c);
        QApplication::processEvents();
        // The first key must open the editor. If focus stays on the grid, the cell refused editing
        // and false is returned; refused columns are tested this way.
        QTest::keyClick(&g, text.at(0).toLatin1());
        QWidget *editor = QApplication::focusWidget();
        if (editor == &g)
            return false;
        QTest::keyClicks(editor, text.mid(1));
        QTest::keyClick(editor, Qt::Key_Return);
        // Gives the committed edit time to be stored before the test reads it back.
        QTest::qWait(10);
        return true;
    }
    void toggle(int r, int c)
    {
        grid().setFocus();
        grid().setRow(r);
        grid().setCol(c);
        // Space flips a switch cell: column 0 is UnH and column 1 is LIV in these tests.
        QTest::keyClick(&grid(), Qt::Key_Space);
        QApplication::processEvents();
    }

    // The fixture's clock is ten days before the sheet's 24 Dec 2026 expiry.
    ValuationFixture f{QDateTime(QDate(2026, 12, 14), QTime(10, 30))};
    SymbolMaps maps;
    ControlScaling scaling;
    std::unique_ptr<frmSheetList> window;
    std::unique_ptr<SheetWindowBinding> binding;
    QString sheet;
    QStringList asked;
    QString answer;
};

// Typing into one row's IV stores the cleaned volatility in IV and TIV and reprices that row,
// leaving another row's price untouched.
TEST_F(StrikeGridEdits, TypedVolatilityRevaluesThatRowOnly)
{
    // Volatilities as typed, not implied from live prices.
    f.ctx().settings.intLiveIV = 0;
    const QVariantMap putBefore = f.strike(sheet, 1450, "PE");
    const QVariantMap callBefore = f.strike(sheet, 1500, "CE");
    // Another row's stored price is left stale on purpose: only the edited row is valued again.
    f.strikeRow(sheet, 1450, "PE", {{"Price", 999}});
    ASSERT_TRUE(typeInto(rowOf(1500, "CE"), col("IV"), "-25"));
    const QVariantMap call = f.strike(sheet, 1500, "CE");
    EXPECT_EQ(call["IV"].toDouble(), 25);
    EXPECT_EQ(call["TIV"].toDouble(), 25);
    EXPECT_NE(call["Price"].toDouble(), callBefore["Price"].toDouble());
    EXPECT_EQ(f.strike(sheet, 1450, "PE")["Price"].toDouble(), 999);
    EXPECT_EQ(f.strike(sheet, 1450, "PE")["IV"].toDouble(), putBefore["IV"].toDouble());

    // Not a number: the old value comes back, nothing is stored.
    ASSERT_TRUE(typeInto(rowOf(1500, "CE"), col("IV"), "x"));
    EXPECT_EQ(grid().textMatrix(rowOf(1500, "CE"), col("IV")).toDouble(), 25);
    // An empty list of shown messages means the bad text was dropped without a word.
    EXPECT_TRUE(f.ui().shown.isEmpty());
    // A volatility the sheet's boxes would not take: the old value comes back, with the word why.
    for (const char *typed : {"99999999999", "1e400"}) {
        f.ui().shown.clear();
        ASSERT_TRUE(typeInto(rowOf(1500, "CE"), col("IV"), typed));
        EXPECT_EQ(f.ui().texts(), QStringList{"IV: enter a number from 0 to 10000"}) << typed;
        EXPECT_EQ(grid().textMatrix(rowOf(1500, "CE"), col("IV")).toDouble(), 25) << typed;
        EXPECT_EQ(f.strike(sheet, 1500, "CE")["IV"].toDouble(), 25) << typed;
    }
    // Price and the other figures refuse the editor.
    EXPECT_FALSE(typeInto(rowOf(1500, "CE"), col("Price"), "5"));
    // Under Common IV the whole grid refuses.
    f.ctx().settings.intCommonIV = 1;
    // The binding is told of the new setting, then the IV cell must refuse its editor.
    binding->ShowCommonIVStatus();
    EXPECT_FALSE(typeInto(rowOf(1500, "CE"), col("IV"), "30"));
}

TEST_F(StrikeGridEdits, UnhedgeKeepsAQuantityWithinTheStrikesTrades)
{
    // The first switch-on asks with 0 and the answer "500" is stored as 300.
    const int r = rowOf(1500, "CE");
    answer = "500";
    toggle(r, 0);
    QVariantMap row = f.strike(sheet, 1500, "CE");
    EXPECT_EQ(row["UnH"].toInt(), 1);
    EXPECT_EQ(row["UnHQty"].toInt(), 300);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], "Quantity To Keep UnHedge|0");

    answer = "-250";
    // Each off/on pair asks once more. "-250" ends as -200 and "x" ends as 0.
    toggle(rowOf(1500, "CE"), 0); // off: the quantity stays
    toggle(rowOf(1500, "CE"), 0);
    EXPECT_EQ(f.strike(sheet, 1500, "CE")["UnHQty"].toInt(), -200);
    answer = "x";
    toggle(rowOf(1500, "CE"), 0);
    toggle(rowOf(1500, "CE"), 0);
    EXPECT_EQ(f.strike(sheet, 1500, "CE")["UnHQty"].toInt(), 0);

    // Without [UnHedgeSelected] the switch changes the cell only.
    f.ctx().settings.lngUnHedgeSelected = 0;
    const int askedBefore = int(asked.size());
    toggle(rowOf(1500, "CE"), 0);
    EXPECT_EQ(f.strike(sheet, 1500, "CE")["UnH"].toInt(), 1);
    EXPECT_EQ(asked.size(), askedBefore);
}

TEST_F(StrikeGridEdits, LivePriceSwitch)
{
    // The put is put on live IV with a last traded price of 14.5 and a typed volatility of 31 that
    // differs from its IV of 22.
    f.strikeRow(sheet, 1450, "PE", {{"LIV", 1}, {"LTP", 14.5}, {"TIV", 31}, {"IV", 22}, {"Price", 9}});
    window->CheckMiniMax();
    // Switching LIV off copies TIV into IV (22 becomes 31).
    toggle(rowOf(1450, "PE"), 1); // off: the typed volatility values the row
    QVariantMap row = f.strike(sheet, 1450, "PE");
    EXPECT_EQ(row["LIV"].toInt(), 0);
    EXPECT_EQ(row["TIV"].toDouble(), 31);
    EXPECT_EQ(row["IV"].toDouble(), 31);
    // Price is reset to 9 so that the switch-on can be seen to replace it with the last traded
    // price, 14.5.
    f.strikeRow(sheet, 1450, "PE", {{"Price", 9}});
    toggle(rowOf(1450, "PE"), 1); // on: the live price is the row's price
    row = f.strike(sheet, 1450, "PE");
    EXPECT_EQ(row["LIV"].toInt(), 1);
    EXPECT_EQ(row["Price"].toDouble(), 14.5);
    EXPECT_EQ(row["LTP"].toDouble(), 14.5);
}

// The editor on both profiles, and the list's own grid after a save. The strike grid's side of a
// save goes through the program's own wiring (tests/app).
TEST_F(StrikeGridEdits, AColumnProfileRoundTripsAndReordersTheList)
{
    // The portfolio list is built over a session marked as loaded.
    Session session(f.ctx());
    session.varBoolMDILoaded = true;
    Form1 list(session, f.revaluation());
    list.resize(900, 400);
    list.show();
    list.Form_Load();
    list.mnuColumnProfileStrikeList_Click();
    auto *editor = list.findChild<frmColProfile *>();
    ASSERT_NE(editor, nullptr);
    // The strike list profile offers 16 columns.
    EXPECT_EQ(editor->lstAvailable->count(), 16);
    auto pick = [](QListWidget *l, const char *name) {
        const auto items = l->findItems(QLatin1String(name), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        l->setCurrentItem(items[0]);
    };
    for (const char *name : {"Strike", "C_P", "Units", "IV", "Price"}) {
        pick(editor->lstAvailable, name);
        QTest::mouseClick(editor->cmdAdd, Qt::LeftButton);
    }
    pick(editor->lstAvailable, "IV");
    // A column already selected is not added a second time.
    QTest::mouseClick(editor->cmdAdd, Qt::LeftButton); // already there
    pick(editor->lstSelected, "Price");
    // Price moves above IV, so the order becomes Strike, C_P, Units, Price, IV.
    QTest::mouseClick(editor->cmdMoveUp, Qt::LeftButton);
    QTest::mouseClick(editor->cmdSave, Qt::LeftButton);
    const QString saved = f.ctx().settings.colproStrikeList;
    // Selected columns come first as name|200, then the unselected ones with width 0.
    EXPECT_TRUE(saved.startsWith("Strike|200,C_P|200,Units|200,Price|200,IV|200,Traded|0,")) << saved.toStdString();
    EXPECT_EQ(ColumnProfileSelected(saved), (QStringList{"Strike", "C_P", "Units", "Price", "IV"}));
    // The settings file holds it.
    EXPECT_TRUE(QString::fromUtf8(kav::test::readBytes(f.ctx().paths.settingsFile())).contains(saved));

    // The list's own profile: Sheet first, then Market.
    list.mnuColumnProfile_Click();
    // Tag "1" marks the list's own profile, which offers 28 columns.
    EXPECT_EQ(editor->Tag(), "1");
    EXPECT_EQ(editor->lstAvailable->count(), 28);
    for (const char *name : {"Sheet", "Market"}) {
        pick(editor->lstAvailable, name);
        QTest::mouseClick(editor->cmdAdd, Qt::LeftButton);
    }
    QTest::mouseClick(editor->cmdSave, Qt::LeftButton);
    EXPECT_EQ(list.grid()->textMatrix(0, 1), "Sheet");
    EXPECT_EQ(list.grid()->textMatrix(0, 2), "Market");
    // The new first column shows the sheet's name in the first data row.
    EXPECT_EQ(list.grid()->textMatrix(1, 1), sheet);
    // Reopened, the editor shows what was saved; saving nothing empties the profile.
    list.mnuColumnProfile_Click();
    EXPECT_EQ(editor->lstSelected->count(), 2);
    // Two removals empty the two-item selection; saving that stores an empty profile and the grid
    // falls back to Symbol first.
    QTest::mouseClick(editor->cmdRemove, Qt::LeftButton);
    QTest::mouseClick(editor->cmdRemove, Qt::LeftButton);
    QTest::mouseClick(editor->cmdSave, Qt::LeftButton);
    EXPECT_EQ(f.ctx().settings.colproForm1, "");
    EXPECT_EQ(list.grid()->textMatrix(0, 1), "Symbol");
}

// A settings value that cannot be written makes the save report which key failed and leave the
// file's bytes unchanged.
TEST_F(StrikeGridEdits, AColumnProfileSaveThatCannotBeWrittenSaysSo)
{
    Session session(f.ctx());
    session.varBoolMDILoaded = true;
    Form1 list(session, f.revaluation());
    list.show();
    list.Form_Load();
    list.mnuColumnProfile_Click();
    auto *editor = list.findChild<frmColProfile *>();
    ASSERT_NE(editor, nullptr);
    const QByteArray fileBefore = kav::test::readBytes(f.ctx().paths.settingsFile());
    // A value no settings file can hold, come from anywhere but the file.
    f.ctx().settings.strBackupFolder = QStringLiteral("/back\tups");
    const auto items = editor->lstAvailable->findItems(QStringLiteral("Sheet"), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    editor->lstAvailable->setCurrentItem(items[0]);
    QTest::mouseClick(editor->cmdAdd, Qt::LeftButton);
    f.ui().shown.clear();
    QTest::mouseClick(editor->cmdSave, Qt::LeftButton);
    ASSERT_EQ(f.ui().shown.size(), 1);
    EXPECT_TRUE(f.ui().shown[0].text.startsWith("Settings NOT Saved !\r\nThe value of [BackupFolder]"))
        << f.ui().shown[0].text.toStdString();
    EXPECT_EQ(kav::test::readBytes(f.ctx().paths.settingsFile()), fileBefore);
}

TEST(ColumnProfiles, EditorRulesOnTheStoredFormat)
{
    // Columns stored with width 0 count as not selected, so Sheet is dropped.
    EXPECT_EQ(ColumnProfileSelected("Symbol|1500,Sheet|0,Market|900,"), (QStringList{"Symbol", "Market"}));
    // Symbol keeps its stored 1500 and newly picked Market gets 200. Every other column follows at
    // width 0, giving 28 entries, each ending in a comma.
    const QString saved = SaveColumnProfile("Symbol|1500,Sheet|0", {"Symbol", "Market"},
                                            ColumnProfileColumns(ColumnProfileKind::SheetList));
    EXPECT_TRUE(saved.startsWith("Symbol|1500,Market|200,Expiry|0,Sheet|0,Days|0,")) << saved.toStdString();
    EXPECT_TRUE(saved.endsWith("VAR_-|0,"));
    EXPECT_EQ(saved.count(','), 28);
    // An empty selection saves as an empty string.
    EXPECT_EQ(SaveColumnProfile("Symbol|1500", {}, {"Symbol"}), "");

    // Available list, selected list and current index. Moving up from the top, or down from the
    // bottom, changes nothing.
    ColumnProfileLists l{{}, {"A", "B", "C"}, 0};
    l.moveUp();
    EXPECT_EQ(l.selected, (QStringList{"A", "B", "C"}));
    l.current = 2;
    l.moveDown();
    EXPECT_EQ(l.selected, (QStringList{"A", "B", "C"}));
    // Moving up from index 2 swaps B and C, and the current index follows the item to 1.
    l.moveUp();
    EXPECT_EQ(l.selected, (QStringList{"A", "C", "B"}));
    EXPECT_EQ(l.current, 1);
    l.add("A");
    EXPECT_EQ(l.selected.size(), 3);
    // With no current item, remove takes the first one, A.
    l.current = -1;
    l.remove();
    EXPECT_EQ(l.selected, (QStringList{"C", "B"}));
    // Unlike SaveColumnProfile's output, this string has no trailing comma.
    EXPECT_EQ(RecordColumnProfile({"Sheet", "Market"}, {900, 0}), "Sheet|900,Market|0");
}

} // namespace
