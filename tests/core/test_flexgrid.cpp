/*
 * Checks FlexGrid, a table widget addressed in grid coordinates. Row 0 is the header and the fixed
 * columns come first, so grid cell (r, c) is model index (r - 1, c - fixedCols), as cellCentre
 * converts. The tests cover copying to the clipboard, number formats, check-box and typed editing
 * with the beforeEdit and afterEdit signals, work deferred with afterTyping, colours, subtotal
 * rows and their folding on an outline bar, merged cells, auto-sizing, and grids refilled in
 * place. Helpers fill the grids and dump them as strings, so that two grids built different ways
 * can be compared line by line.
 */
#include "core/numbertext.h"
#include "core/ui/flexgrid.h"
#include "support/qtprint.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>

#include <array>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

using kav::FlexGrid;

namespace {

// A portfolio-like grid: an empty fixed first column, three columns, two sheets and a total row.
void fillPortfolio(FlexGrid &g)
{
    // Column 0 is the fixed column and stays empty. The headers and data start at grid column 1.
    g.setFixedCols(1);
    g.setCols(4);
    g.setRows(4);
    g.setHeaderTexts({QString(), QStringLiteral("Sheet"), QStringLiteral("Balance"), QStringLiteral("Delta")});
    const char *cells[3][3] = {{"NIFTY|30-Dec-2026", "1200", "-35"},
                               {"TCS|30-Dec-2026", "-400", "12"},
                               {"Total", "800", "-23"}};
    // r + 1 skips the header row and c + 1 skips the fixed column.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            g.setTextMatrix(r + 1, c + 1, QString::fromLatin1(cells[r][c]));
}

} // namespace

// Copy joins a row's cells with tabs and the rows with a bare CR, with no CR after the last row.
// The empty fixed column gives each line a leading tab, and the column made 0 wide still
// contributes its "-35".
TEST(FlexGrid, CopyPutsEveryCellWithTheFixedColumnOnTheClipboard)
{
    FlexGrid g;
    fillPortfolio(g);
    g.setColWidth(3, 0); // a hidden column is copied all the same
    QApplication::clipboard()->setText(QStringLiteral("old"));

    kav::CopyFlexGridToClipboard(g);

    const QString text = QApplication::clipboard()->text();
    EXPECT_EQ(text, QStringLiteral("\tSheet\tBalance\tDelta\r"
                                   "\tNIFTY|30-Dec-2026\t1200\t-35\r"
                                   "\tTCS|30-Dec-2026\t-400\t12\r"
                                   "\tTotal\t800\t-23"));
    // Splitting on CR gives the header plus three rows, each with four fields, the fixed one
    // included.
    const QStringList lines = text.split(u'\r');
    ASSERT_EQ(lines.size(), 4);
    for (const QString &line : lines)
        EXPECT_EQ(line.count(u'\t') + 1, 4) << line.toStdString();
}

// After the MSH copy the cursor is at (0, 0) while the selection end stays at (2, 3). clip() then
// spans rows 0 to 2 and columns 0 to 3: the header and two data rows, without the total.
TEST(FlexGrid, CopyLeavesTheCursorTopLeftAndTheSelectionEndWhereItWas)
{
    FlexGrid g;
    fillPortfolio(g);
    g.setRow(1);
    g.setCol(1);
    g.setRowSel(2);
    g.setColSel(3);

    kav::CopyMSHFlexGridToClipboard(g);

    EXPECT_EQ(g.row(), 0);
    EXPECT_EQ(g.col(), 0);
    EXPECT_EQ(g.rowSel(), 2);
    EXPECT_EQ(g.colSel(), 3);
    EXPECT_EQ(g.clip(), QStringLiteral("\tSheet\tBalance\tDelta\r\tNIFTY|30-Dec-2026\t1200\t-35\r"
                                       "\tTCS|30-Dec-2026\t-400\t12"));
}

// Switching the fixed column on and off does not move any text. A cell outside the grid reads as a
// null string.
TEST(FlexGrid, FixedColumnCanBeSwitchedOnAndOffWithoutLosingText)
{
    FlexGrid g;
    g.setCols(2);
    g.setRows(2);
    g.setHeaderTexts({QStringLiteral("Corner"), QStringLiteral("Value")});
    g.setTextMatrix(1, 0, QStringLiteral("Row1"));
    g.setTextMatrix(1, 1, QStringLiteral("5"));
    g.setFixedCols(1);
    EXPECT_EQ(g.cols(), 2);
    EXPECT_EQ(g.textMatrix(0, 0), QStringLiteral("Corner"));
    EXPECT_EQ(g.textMatrix(1, 0), QStringLiteral("Row1"));
    EXPECT_EQ(g.textMatrix(1, 1), QStringLiteral("5"));
    g.setFixedCols(0);
    EXPECT_EQ(g.textMatrix(0, 0), QStringLiteral("Corner"));
    EXPECT_EQ(g.textMatrix(1, 0), QStringLiteral("Row1"));
    EXPECT_EQ(g.textMatrix(5, 5), QString()); // outside the grid
}

TEST(FlexGrid, ClicksAndKeysMoveTheCursorAndRaiseSelChange)
{
    FlexGrid g;
    fillPortfolio(g);
    g.resize(500, 200);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    QSignalSpy spy(&g, &FlexGrid::selChange);

    // item() takes model coordinates: model (1, 1) with one fixed column is grid row 2, column 2.
    const QRect cell = g.visualItemRect(g.item(1, 1)); // row 2, col 2 in grid terms
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(g.row(), 2);
    EXPECT_EQ(g.col(), 2);
    EXPECT_EQ(g.rowSel(), 2);
    EXPECT_GE(spy.count(), 1);

    // Shift+Down moves row to 3 while rowSel stays 2 as the anchor, so clip() covers column 2 of
    // rows 2 and 3: "-400" and "800".
    QTest::keyClick(&g, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(g.row(), 3);
    EXPECT_EQ(g.rowSel(), 2);
    EXPECT_EQ(g.clip(), QStringLiteral("-400\r800"));

    // In row mode a click selects the whole row: the cursor goes to column 1, the first after the
    // fixed one, and colSel to the last column, 3.
    g.setFlexSelectionMode(FlexGrid::SelectionMode::ByRow);
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.visualItemRect(g.item(0, 2)).center());
    EXPECT_EQ(g.row(), 1);
    EXPECT_EQ(g.col(), 1); // a row selection starts at the first column after the fixed one
    EXPECT_EQ(g.colSel(), 3);
}

TEST(FlexGrid, RightButtonOpensTheCopyMenu)
{
    FlexGrid g;
    fillPortfolio(g);
    g.resize(500, 200);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    QApplication::clipboard()->clear();

    // The click goes to the window handle, so the viewport point is first mapped into the grid's
    // own coordinates.
    const QPoint at = g.viewport()->mapTo(&g, g.visualItemRect(g.item(0, 0)).center());
    QTest::mouseClick(g.windowHandle(), Qt::RightButton, {}, at);
    QMenu *menu = g.popupMenu();
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }));
    // The popup holds a single Copy action. Clicking it puts the whole grid on the clipboard,
    // header line first.
    ASSERT_EQ(menu->actions().size(), 1);
    QAction *copy = menu->actions().first();
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(copy).center());

    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("\tSheet\tBalance\tDelta\r")));
}

// ---- formats, check boxes, editing, colours, totals, merging, sizing ----

TEST(NumberText, FormatsAsTheGridsShowNumbers)
{
    // Each row gives a value, the format it is shown in, and the text expected.
    struct Row {
        double value;
        const char *format;
        const char *shown;
    };
    // 2.5 becomes 2 and 3.5 becomes 4 under "#0": a half goes to the even neighbour, and -12.25
    // gives -12.2 the same way. -0.04 rounds to a zero shown without its sign. An empty format
    // gives the shortest text, so 0.1 + 0.2 reads 0.3 and -0.0 reads 0. With "#" decimals trailing
    // zeros are dropped, so 7 shows no point.
    const Row rows[] = {
        {5100, "#0.00", "5100.00"},      {40.55, "#0.0000", "40.5500"},  {2.345, "#0.00", "2.34"},
        {2.355, "#0.00", "2.36"},        {2.5, "#0", "2"},               {3.5, "##0", "4"},
        {-0.04, "#0.0", "0.0"},          {-12.25, "#0.0", "-12.2"},      {0.00012, "#0.0000000", "0.0001200"},
        {1234567.891, "", "1234567.891"}, {0.1 + 0.2, "", "0.3"},         {-0.0, "", "0"},
        {7.5, "#0.##", "7.5"},           {7, "#0.##", "7"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(kav::formatNumber(r.value, QString::fromLatin1(r.format)), QString::fromLatin1(r.shown))
            << r.value << " in " << r.format;
    // Text that is not a number comes back unchanged. A number with spaces around it is trimmed
    // and then formatted, so " 12 " becomes "12.0".
    EXPECT_EQ(kav::formatNumberText(QStringLiteral("CE"), QStringLiteral("#0.00")), QStringLiteral("CE"));
    EXPECT_EQ(kav::formatNumberText(QStringLiteral(" 12 "), QStringLiteral("#0.0")), QStringLiteral("12.0"));
}

// A format changes only displayText and the copy, never textMatrix. A cell format beats its
// column's, so 12 under "##0" shows "12" instead of "12.0000". "CE" and "PE" stay text even in a
// numeric column.
TEST(FlexGrid, FormatsChangeWhatIsShownAndCopiedNotTheText)
{
    FlexGrid g;
    g.setCols(3);
    g.setRows(3);
    g.setHeaderTexts({QStringLiteral("Strike"), QStringLiteral("C_P"), QStringLiteral("Price")});
    g.setTextMatrix(1, 0, QStringLiteral("5100"));
    g.setTextMatrix(1, 1, QStringLiteral("CE"));
    g.setTextMatrix(1, 2, QStringLiteral("40.555"));
    g.setTextMatrix(2, 0, QStringLiteral("5200"));
    g.setTextMatrix(2, 1, QStringLiteral("PE"));
    g.setTextMatrix(2, 2, QStringLiteral("12"));
    g.setColFormat(0, QStringLiteral("#0.00"));
    g.setColFormat(1, QStringLiteral("#0.00"));
    g.setColFormat(2, QStringLiteral("#0.0000"));
    g.setCellFormat(2, 2, QStringLiteral("##0"));

    EXPECT_EQ(g.textMatrix(1, 0), QStringLiteral("5100"));
    EXPECT_EQ(g.displayText(1, 0), QStringLiteral("5100.00"));
    EXPECT_EQ(g.displayText(1, 1), QStringLiteral("CE"));
    EXPECT_EQ(g.displayText(1, 2), QStringLiteral("40.5550"));
    EXPECT_EQ(g.displayText(2, 2), QStringLiteral("12"));
    kav::CopyFlexGridToClipboard(g);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("Strike\tC_P\tPrice\r5100.00\tCE\t40.5550\r5200.00\tPE\t12"));
}

namespace {

// events holds one line per signal with the cell's text at that moment. beforeEdit cancels any
// edit in a column listed in refusedCols.
struct EditLog {
    QStringList events;
    QSet<int> refusedCols;
};

// beforeEdit logs the text before the change and afterEdit the text after, so each log line shows
// the old or the new value.
void watchEdits(FlexGrid &g, EditLog &log)
{
    QObject::connect(&g, &FlexGrid::beforeEdit, [&g, &log](int r, int c, bool *cancel) {
        log.events << QStringLiteral("before %1,%2 %3").arg(r).arg(c).arg(g.textMatrix(r, c));
        *cancel = log.refusedCols.contains(c);
    });
    QObject::connect(&g, &FlexGrid::afterEdit, [&g, &log](int r, int c) {
        log.events << QStringLiteral("after %1,%2 %3").arg(r).arg(c).arg(g.textMatrix(r, c));
    });
}

QPoint cellCentre(FlexGrid &g, int row, int col)
{
    // Converts grid coordinates to a model index: one row less for the header, and fixedCols fewer
    // columns.
    return g.visualRect(g.model()->index(row - 1, col - g.fixedCols())).center();
}

// One row: strike 5100 with an IV of 20.
void fillStrikeAndIv(FlexGrid &g)
{
    g.setCols(2);
    g.setRows(2);
    g.setHeaderTexts({QStringLiteral("Strike"), QStringLiteral("IV")});
    g.setTextMatrix(1, 0, QStringLiteral("5100"));
    g.setTextMatrix(1, 1, QStringLiteral("20"));
}

} // namespace

// Boolean cells read "0" as unchecked and both "1" and "True" as checked, yet they keep and copy
// their own text. Clicks change nothing until setEditable(true). After that a click toggles the
// cell between beforeEdit and afterEdit, a refused beforeEdit leaves the text as it was with no
// afterEdit, and Space toggles the current cell ("True" becomes "0").
TEST(FlexGrid, CheckBoxCellsToggleOnlyWhileEditingIsOnAndBeforeEditAgrees)
{
    FlexGrid g;
    g.setCols(3);
    g.setRows(3);
    g.setHeaderTexts({QStringLiteral("UnH"), QStringLiteral("LIV"), QStringLiteral("IV")});
    g.setColDataType(0, FlexGrid::ColType::Boolean);
    g.setColDataType(1, FlexGrid::ColType::Boolean);
    g.setTextMatrix(1, 0, QStringLiteral("0"));
    g.setTextMatrix(1, 1, QStringLiteral("1"));
    g.setTextMatrix(2, 0, QStringLiteral("True"));
    g.resize(400, 200);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    EXPECT_FALSE(g.cellChecked(1, 0));
    EXPECT_TRUE(g.cellChecked(1, 1));
    EXPECT_TRUE(g.cellChecked(2, 0));
    EXPECT_EQ(g.displayText(1, 1), QStringLiteral("1")); // shown as a box, copied as its text

    EditLog log;
    watchEdits(g, log);
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, cellCentre(g, 1, 0));
    EXPECT_EQ(g.textMatrix(1, 0), QStringLiteral("0")) << "editing is off";
    EXPECT_TRUE(log.events.isEmpty());

    g.setEditable(true);
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, cellCentre(g, 1, 0));
    EXPECT_EQ(g.textMatrix(1, 0), QStringLiteral("1"));
    EXPECT_EQ(log.events, QStringList({QStringLiteral("before 1,0 0"), QStringLiteral("after 1,0 1")}));

    log.events.clear();
    log.refusedCols = {1};
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, cellCentre(g, 1, 1));
    EXPECT_EQ(g.textMatrix(1, 1), QStringLiteral("1")) << "refused by beforeEdit";
    EXPECT_EQ(log.events, QStringList({QStringLiteral("before 1,1 1")}));

    log.events.clear();
    g.setRow(2);
    g.setCol(0);
    QTest::keyClick(&g, Qt::Key_Space);
    EXPECT_EQ(g.textMatrix(2, 0), QStringLiteral("0"));
    EXPECT_EQ(log.events.size(), 2);
}

TEST(FlexGrid, TypedTextRaisesBeforeAndAfterEdit)
{
    FlexGrid g;
    fillStrikeAndIv(g);
    g.resize(400, 200);
    g.show();
    QApplication::setActiveWindow(&g);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&g));
    EditLog log;
    log.refusedCols = {0};
    watchEdits(g, log);
    g.setEditable(true);
    g.setFocus();

    g.setRow(1);
    g.setCol(0);
    // Typing on the refused strike column fires beforeEdit, which cancels, so no editor opens and
    // the text stays 5100.
    QTest::keyClicks(&g, QStringLiteral("9"));
    EXPECT_FALSE(g.editing()) << "the strike column refuses";
    EXPECT_EQ(g.textMatrix(1, 0), QStringLiteral("5100"));

    g.setCol(1);
    // F2 opens an editor on the IV cell. Ctrl+A then typing replaces "20", and Return commits
    // "24.5" with a single afterEdit.
    QTest::keyClick(&g, Qt::Key_F2);
    ASSERT_TRUE(g.editing());
    auto *editor = g.viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("24.5"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents(); // the editor commits on the next pass of the event loop
    EXPECT_EQ(g.textMatrix(1, 1), QStringLiteral("24.5"));
    EXPECT_EQ(log.events, QStringList({QStringLiteral("before 1,0 5100"), QStringLiteral("before 1,1 20"),
                                       QStringLiteral("after 1,1 24.5")}));
}

// An edit open while the grid's rows are emptied, laid out anew or moved is not written: the row
// under the editor may stand for something else by then. A window takes it first with commitEdit(),
// which writes it to the row it was typed in.
TEST(FlexGrid, AnOpenEditIsWrittenOnlyWhenTakenBeforeItsRowsChange)
{
    // Each case runs op while an editor holds "77" in grid row 3, column 1. Only commitEdit writes
    // the text, and it writes it to row 3 with an afterEdit. Refilling, clearing and laying out
    // totals drop the edit with no afterEdit.
    struct Case {
        const char *name;
        std::function<void(FlexGrid &)> op;
        QStringList events; // after the typing's beforeEdit
    } cases[] = {
        {"commitEdit", [](FlexGrid &g) { g.commitEdit(); }, {QStringLiteral("after 3,1 77")}},
        {"refillRows", [](FlexGrid &g) { g.refillRows(4, 2, false); }, {}},
        {"refillRows keeping totals", [](FlexGrid &g) { g.refillRows(4, 2, true); }, {}},
        {"clearCells", [](FlexGrid &g) { g.clearCells(); }, {}},
        {"subtotals", [](FlexGrid &g) { g.subtotals({{0, Qt::black, Qt::cyan}}, {1}, QStringLiteral("##0")); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlexGrid g;
        g.setCols(2);
        g.setRows(5);
        g.setHeaderTexts({QStringLiteral("Date"), QStringLiteral("CIV")});
        const char *cells[4][2] = {{"01/01", "4"}, {"01/01", "3"}, {"02/01", "2"}, {"02/01", "1"}};
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 2; ++col)
                g.setTextMatrix(r + 1, col, QString::fromLatin1(cells[r][col]));
        g.resize(400, 200);
        g.show();
        QApplication::setActiveWindow(&g);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&g));
        EditLog log;
        watchEdits(g, log);
        g.setEditable(true);
        g.setFocus();
        g.setRow(3);
        g.setCol(1);
        QTest::keyClick(&g, Qt::Key_F2);
        ASSERT_TRUE(g.editing());
        auto *editor = g.viewport()->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, QStringLiteral("77"));

        c.op(g);
        EXPECT_FALSE(g.editing());
        // Keys that would end an edit still open.
        QTest::keyClick(&g, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(log.events, QStringList{QStringLiteral("before 3,1 2")} + c.events);
        // Every row is searched for "77", so the test would catch a write to a row that the op had
        // moved or newly laid out.
        QStringList holding77;
        for (int r = 1; r < g.rows(); ++r)
            if (g.textMatrix(r, 1) == QLatin1String("77"))
                holding77 << QString::number(r);
        EXPECT_EQ(holding77, c.events.isEmpty() ? QStringList() : QStringList{QStringLiteral("3")});
    }
}

// Work that would refill the grid waits while the user types in a cell and runs once the edit
// has ended, however it ends, each key once with its latest work; without typing, or from the
// edit's own afterEdit, it runs at once.
TEST(FlexGrid, WorkPutOffWhileTypingRunsOnceTheEditHasEnded)
{
    // Each case ends the same edit a different way: Enter and commitEdit write "77", Escape keeps
    // "20", and a refill empties the cell. In every case the deferred work runs afterwards.
    struct Case {
        const char *name;
        std::function<void(FlexGrid &, QLineEdit *)> end;
        const char *text; // the cell's text after
        bool written;     // afterEdit ran
    } cases[] = {
        {"Enter", [](FlexGrid &, QLineEdit *e) { QTest::keyClick(e, Qt::Key_Return); }, "77", true},
        {"Escape", [](FlexGrid &, QLineEdit *e) { QTest::keyClick(e, Qt::Key_Escape); }, "20", false},
        {"commitEdit", [](FlexGrid &g, QLineEdit *) { g.commitEdit(); }, "77", true},
        {"a refill", [](FlexGrid &g, QLineEdit *) { g.clearCells(); }, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlexGrid g;
        fillStrikeAndIv(g);
        g.resize(300, 150);
        g.show();
        QApplication::setActiveWindow(&g);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&g));
        QStringList ran;
        QStringList inEdit; // typing() and the work asked for, within afterEdit
        QObject::connect(&g, &FlexGrid::afterEdit, [&] {
            inEdit << (g.typing() ? QStringLiteral("typing") : QStringLiteral("not typing"));
            g.afterTyping(QStringLiteral("edit"), [&] { inEdit << QStringLiteral("ran"); });
        });
        // With no edit open, afterTyping runs its work straight away.
        g.afterTyping(QStringLiteral("a"), [&] { ran << QStringLiteral("at once"); });
        EXPECT_EQ(ran, QStringList{QStringLiteral("at once")});
        ran.clear();

        g.setEditable(true);
        g.setFocus();
        g.setRow(1);
        g.setCol(1);
        QTest::keyClick(&g, Qt::Key_F2);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, QStringLiteral("77"));
        EXPECT_TRUE(g.typing());
        EXPECT_EQ(FlexGrid::typingGrid(), &g);
        // Work queued for the same key replaces the earlier work: "a" keeps its place ahead of "b"
        // but runs its latest work "a2", and "a1" never runs.
        g.afterTyping(QStringLiteral("a"), [&] { ran << QStringLiteral("a1"); });
        g.afterTyping(QStringLiteral("b"), [&] { ran << QStringLiteral("b"); });
        g.afterTyping(QStringLiteral("a"), [&] { ran << QStringLiteral("a2"); });
        QApplication::processEvents();
        EXPECT_TRUE(ran.isEmpty());

        c.end(g, editor);
        EXPECT_FALSE(g.typing());
        EXPECT_EQ(FlexGrid::typingGrid(), nullptr);
        // Two passes of the event loop are allowed, so the queued work need not run inside the
        // call that ended the edit.
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(ran, QStringList({QStringLiteral("a2"), QStringLiteral("b")}));
        EXPECT_EQ(g.textMatrix(1, 1), QLatin1String(c.text));
        // Inside afterEdit, typing() is already false, so work queued there runs at once. Without
        // a write there is no afterEdit, and inEdit stays empty.
        EXPECT_EQ(inEdit, c.written ? QStringList({QStringLiteral("not typing"), QStringLiteral("ran")}) : QStringList());
    }
}

// Enter and Escape end an open edit (Enter writes it, Escape drops it) before the window's own
// Enter and Escape (its OK and Exit) get them: those used to act with the edit still open, and the
// edit was written, if at all, into whatever the OK had laid out meanwhile. Without an editor the
// keys are the window's.
TEST(FlexGrid, EnterAndEscapeEndAnOpenEditAndGoNoFurther)
{
    // Each case says whether an editor is open, where the key goes, which key is pressed, the IV
    // text expected afterwards, and how many of the window's shortcuts should fire. With an editor
    // open the key is used up ending the edit and no shortcut fires. Without one, exactly one
    // shortcut fires.
    struct Case {
        const char *name;
        bool edit;      // an editor is open
        bool toEditor;  // the key goes to the editor, else to the grid itself
        Qt::Key key;
        const char *text;   // the cell's text after
        int windowKeys;     // the window's shortcuts that fired
    } cases[] = {
        {"Enter in the editor", true, true, Qt::Key_Return, "77", 0},
        {"keypad Enter in the editor", true, true, Qt::Key_Enter, "77", 0},
        {"Enter to the grid", true, false, Qt::Key_Return, "77", 0},
        {"Escape in the editor", true, true, Qt::Key_Escape, "20", 0},
        {"Escape to the grid", true, false, Qt::Key_Escape, "20", 0},
        {"Enter without an editor", false, false, Qt::Key_Return, "20", 1},
        {"Escape without an editor", false, false, Qt::Key_Escape, "20", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto *g = new FlexGrid(&window);
        g->resize(300, 150);
        fillStrikeAndIv(*g);
        int windowKeys = 0;
        // Shortcuts on the parent window for Return, keypad Enter and Escape count how often the
        // window itself receives one of these keys.
        for (Qt::Key k : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QObject::connect(new QShortcut(QKeySequence(k), &window), &QShortcut::activated, [&] { ++windowKeys; });
        EditLog log;
        watchEdits(*g, log);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        g->setEditable(true);
        g->setFocus();
        g->setRow(1);
        g->setCol(1);
        QWidget *target = g;
        if (c.edit) {
            QTest::keyClick(g, Qt::Key_F2);
            ASSERT_TRUE(g->editing());
            auto *editor = g->viewport()->findChild<QLineEdit *>();
            ASSERT_NE(editor, nullptr);
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(editor, QStringLiteral("77"));
            if (c.toEditor)
                target = editor;
        }
        // Keypad Enter is sent with KeypadModifier, so it matches the window's Qt::Key_Enter
        // shortcut and not Return.
        QTest::keyClick(target, c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_FALSE(g->editing());
        EXPECT_EQ(g->textMatrix(1, 1), QLatin1String(c.text));
        EXPECT_EQ(windowKeys, c.windowKeys);
        QApplication::processEvents();
        // An afterEdit is logged exactly when the cell ends holding "77", that is, when the edit
        // was written.
        EXPECT_EQ(log.events.filter(QStringLiteral("after")).size(), QLatin1String(c.text) == "77" ? 1 : 0);
    }
}

TEST(FlexGrid, CellAndRangeColoursFallBackToTheGridsOwn)
{
    FlexGrid g;
    g.setCols(3);
    g.setRows(3);
    // The first colour is the grid's background and the second its text colour: an untouched cell
    // reads black behind yellow.
    g.setGridColors(Qt::black, Qt::yellow);
    g.setBackColorBkg(Qt::darkGray);
    g.setRangeForeColor(2, 0, 2, 2, Qt::green);
    g.setCellBackColor(1, 1, Qt::blue);
    g.setCellFontBold(1, 2, true);
    // A range colour overrides the grid's, a cell colour overrides both, and an invalid QColor
    // clears an override back to the grid colour. clearCells also drops the bold.
    EXPECT_EQ(g.cellForeColor(1, 0), QColor(Qt::yellow));
    EXPECT_EQ(g.cellForeColor(2, 2), QColor(Qt::green));
    EXPECT_EQ(g.cellBackColor(1, 1), QColor(Qt::blue));
    EXPECT_EQ(g.cellBackColor(1, 0), QColor(Qt::black));
    EXPECT_TRUE(g.cellFontBold(1, 2));
    EXPECT_EQ(g.backColorBkg(), QColor(Qt::darkGray));
    g.setCellBackColor(1, 1, QColor());
    g.setRangeForeColor(2, 0, 2, 2, QColor());
    EXPECT_EQ(g.cellBackColor(1, 1), QColor(Qt::black));
    EXPECT_EQ(g.cellForeColor(2, 1), QColor(Qt::yellow));
    g.clearCells();
    EXPECT_FALSE(g.cellFontBold(1, 2));
    // Windows colour integers hold red in the low byte, green in the next and blue in the third:
    // 65535 is red and green (yellow), and 65280 is green alone.
    EXPECT_EQ(kav::winFromColor(kav::colorFromWin(16711680)), 16711680); // blue
    EXPECT_EQ(kav::colorFromWin(65535), QColor(255, 255, 0));        // yellow
    EXPECT_EQ(kav::winFromColor(QColor(0, 255, 0)), 65280);
}

namespace {

// Four sheets of two symbols in a grid with an empty fixed column: Symbol, Sheet, Balance, Delta.
void fillSymbols(FlexGrid &g)
{
    // The Balance column holds a non-numeric "x" for TCS, and the two NIFTY rows have different
    // expiry dates.
    g.setFixedCols(1);
    g.setCols(5);
    g.setRows(5);
    g.setHeaderTexts({QString(), QStringLiteral("Symbol"), QStringLiteral("Sheet"), QStringLiteral("Balance"),
                      QStringLiteral("Delta")});
    const char *cells[4][4] = {{"INFY", "INFY|29-Dec-2026", "100.4", "5"},
                               {"NIFTY", "NIFTY|29-Dec-2026", "1200", "-35"},
                               {"NIFTY", "NIFTY|26-Jan-2027", "-400.6", "12"},
                               {"TCS", "TCS|29-Dec-2026", "x", "1"}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            g.setTextMatrix(r + 1, c + 1, QString::fromLatin1(cells[r][c]));
}

QStringList column(const FlexGrid &g, int col)
{
    // Collects the display text of one column for every row below the header, totals rows
    // included.
    QStringList out;
    for (int r = 1; r < g.rows(); ++r)
        out << g.displayText(r, col);
    return out;
}

} // namespace

TEST(FlexGrid, SubtotalsPerGroupAndAGrandTotalBelowTheRows)
{
    FlexGrid g;
    fillSymbols(g);
    const QColor cyan(0, 255, 255);
    // Group -1 is the grand total: one bold row with a yellow background, put at the bottom.
    for (int c : {3, 4})
        g.subtotal(-1, c, QStringLiteral("##0"), Qt::yellow, Qt::white, true);
    // Grouping on the Symbol column adds a totals row under each run of equal symbols: INFY (1
    // row), NIFTY (2 rows) and TCS (1 row). That makes 1 + 4 + 3 + 1 = 9 rows.
    for (int c : {3, 4})
        g.subtotal(1, c, QStringLiteral("##0"), Qt::black, cyan, false);

    ASSERT_EQ(g.rows(), 1 + 4 + 3 + 1);
    EXPECT_EQ(column(g, 1), QStringList({"INFY", "INFY", "NIFTY", "NIFTY", "NIFTY", "TCS", "TCS", "Grand Total"}));
    // NIFTY's balances give 1200 + (-400.6) = 799.4, shown "799". TCS's "x" counts as 0. The grand
    // total is 100.4 + 1200 - 400.6 = 899.8, shown "900".
    EXPECT_EQ(column(g, 3), QStringList({"100.4", "100", "1200", "-400.6", "799", "x", "0", "900"}));
    EXPECT_EQ(column(g, 4), QStringList({"5", "5", "-35", "12", "-23", "1", "1", "-17"}));
    QList<bool> totals;
    for (int r = 1; r < g.rows(); ++r)
        totals << g.isSubtotal(r);
    EXPECT_EQ(totals, QList<bool>({false, true, false, false, true, false, true, true}));
    EXPECT_EQ(g.cellForeColor(5, 3), cyan);
    EXPECT_EQ(g.cellBackColor(8, 4), QColor(Qt::yellow));
    EXPECT_TRUE(g.cellFontBold(8, 3));
    EXPECT_FALSE(g.cellFontBold(5, 3));

    // A second pass updates the rows it made instead of adding more.
    g.setTextMatrix(1, 3, QStringLiteral("200"));
    // After row 1 is changed to 200, both passes update their existing rows, so there are still 9.
    // The grand total becomes 200 + 1200 - 400.6 = 999.4, shown "999".
    g.subtotal(1, 3, QStringLiteral("##0"), Qt::black, cyan, false);
    g.subtotal(-1, 3, QStringLiteral("##0"), Qt::yellow, Qt::white, true);
    EXPECT_EQ(g.rows(), 9);
    EXPECT_EQ(g.displayText(2, 3), QStringLiteral("200"));
    EXPECT_EQ(g.displayText(8, 3), QStringLiteral("999"));

    // clearSubtotals removes only the totals rows, leaving the 4 data rows in their order.
    g.clearSubtotals();
    EXPECT_EQ(g.rows(), 5);
    EXPECT_EQ(column(g, 2), QStringList({"INFY|29-Dec-2026", "NIFTY|29-Dec-2026", "NIFTY|26-Jan-2027",
                                         "TCS|29-Dec-2026"}));
}

TEST(FlexGrid, MergedColumnJoinsEqualNeighboursButNotAcrossTotals)
{
    FlexGrid g;
    fillSymbols(g);
    // rowSpan takes model coordinates: model column 0 is the Symbol column, and model row 1 starts
    // the two NIFTY rows.
    g.setMergeCol(1, true);
    EXPECT_EQ(g.rowSpan(1, 0), 2); // the two NIFTY rows
    EXPECT_EQ(g.rowSpan(0, 0), 1);
    g.subtotal(1, 3, QStringLiteral("##0"), Qt::black, Qt::cyan, false);
    // Redraw is switched off and on before the spans are read again over the new layout.
    g.setRedraw(false);
    g.setRedraw(true);
    // INFY's totals row pushed the NIFTY rows down to model rows 2 and 3, which still merge. The
    // NIFTY totals row at model row 4 is not joined to them.
    EXPECT_EQ(g.rowSpan(2, 0), 2); // NIFTY rows now at grid rows 3 and 4
    EXPECT_EQ(g.rowSpan(3, 0), 2);
    EXPECT_EQ(g.rowSpan(4, 0), 1); // its total row stands alone
}

TEST(FlexGrid, AutoSizeFitsShownColumnsAndLeavesHiddenOnes)
{
    FlexGrid g;
    fillSymbols(g);
    g.setColWidth(1, 5);
    g.setColWidth(2, 5);
    g.setColWidth(4, 0);
    // Shown columns widen to their widest text plus the padding of 10, so the Sheet column, with
    // "NIFTY|29-Dec-2026", comes out wider than Symbol. Column 4 was 0 wide, stays hidden and
    // keeps width 0.
    g.autoSizeCols(1, g.cols() - 1, 10);
    const QFontMetrics fm(g.font());
    EXPECT_GE(g.colWidth(2), fm.horizontalAdvance(QStringLiteral("NIFTY|29-Dec-2026")) + 10);
    EXPECT_GT(g.colWidth(2), g.colWidth(1));
    EXPECT_EQ(g.colWidth(4), 0);
    g.setRowHeight(3, 0);
    // Auto-sized rows get the font height plus 4 plus the padding of 3. Row 3 was 0 high and stays
    // hidden.
    g.autoSizeRows(3);
    EXPECT_EQ(g.rowHeight(1), fm.height() + 4 + 3);
    EXPECT_EQ(g.rowHeight(3), 0);
    g.setColWidth(4, 40);
    EXPECT_EQ(g.colWidth(4), 40);
}

namespace {

// Dates, levels and a profit, no fixed column: two dates of two levels, one with two rows.
void fillScenarios(FlexGrid &g)
{
    // Groups first on the date and then on the level. Level totals land inside each date: 01/01
    // has -5 totalling 10 + 20 = 30 and 5 totalling 30, with the date at 60. 02/01 has -5 at 40
    // and 5 at 50 + 60 = 110, with the date at 150.
    g.setCols(3);
    g.setRows(7);
    g.setHeaderTexts({QStringLiteral("Date"), QStringLiteral("Level"), QStringLiteral("Profit")});
    const char *cells[6][3] = {{"01/01", "-5", "10"}, {"01/01", "-5", "20"}, {"01/01", "5", "30"},
                               {"02/01", "-5", "40"}, {"02/01", "5", "50"},  {"02/01", "5", "60"}};
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 3; ++c)
            g.setTextMatrix(r + 1, c, QString::fromLatin1(cells[r][c]));
    g.subtotal(0, 2, QStringLiteral("##0"), Qt::black, Qt::cyan, false);
    g.subtotal(1, 2, QStringLiteral("##0"), Qt::black, Qt::green, false);
}

// Each grid row as "text of col 0|col 1|col 2", with "(hidden)" for a folded one.
QStringList shownRows(const FlexGrid &g)
{
    // A row counts as folded when its height is 0.
    QStringList out;
    for (int r = 1; r < g.rows(); ++r)
        out << QStringLiteral("%1|%2|%3%4")
                   .arg(g.textMatrix(r, 0), g.textMatrix(r, 1), g.textMatrix(r, 2),
                        g.rowHeight(r) == 0 ? QStringLiteral(" (hidden)") : QString());
    return out;
}

int rowOf(const FlexGrid &g, const QString &text, int col)
{
    // Only totals rows are searched, so a data row with the same text is never returned.
    for (int r = 1; r < g.rows(); ++r)
        if (g.isSubtotal(r) && g.textMatrix(r, col) == text)
            return r;
    return -1;
}

// Clicks the fold box of a totals row on the outline bar.
void clickFoldBox(FlexGrid &g, int row, int depth)
{
    // The bar's sections are indexed by model row, hence row - 1. The click lands 4 pixels into
    // the box for the given depth, the boxes stepping 14 pixels per depth from x = 3.
    QHeaderView *bar = g.verticalHeader();
    const int y = bar->sectionViewportPosition(row - 1) + bar->sectionSize(row - 1) / 2;
    QTest::mouseClick(bar->viewport(), Qt::LeftButton, {}, QPoint(3 + depth * 14 + 4, y));
}

} // namespace

TEST(FlexGrid, TotalsRowsFoldTheirGroupsByKeysAndByTheOutlineBar)
{
    FlexGrid g;
    g.resize(400, 400);
    fillScenarios(g);
    g.setOutlineBar(true);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    ASSERT_EQ(shownRows(g), QStringList({"01/01|-5|10", "01/01|-5|20", "|-5|30", "01/01|5|30", "|5|30",
                                         "01/01||60", "02/01|-5|40", "|-5|40", "02/01|5|50", "02/01|5|60",
                                         "|5|110", "02/01||150"}));
    EXPECT_TRUE(g.verticalHeader()->isVisible());

    // "-" on the first date's totals row folds the date, its level totals with it.
    const int firstDay = rowOf(g, "01/01", 0);
    // Clicking any cell of the date's totals row makes that row current. Minus then folds the
    // date.
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.visualRect(g.model()->index(firstDay - 1, 2)).center());
    ASSERT_EQ(g.row(), firstDay);
    QTest::keyClick(&g, Qt::Key_Minus);
    EXPECT_TRUE(g.isCollapsed(firstDay));
    // Folding a date hides its data rows and its level totals alike, while the date's own totals
    // row stays shown.
    EXPECT_EQ(shownRows(g).mid(0, 6), QStringList({"01/01|-5|10 (hidden)", "01/01|-5|20 (hidden)",
                                                   "|-5|30 (hidden)", "01/01|5|30 (hidden)", "|5|30 (hidden)",
                                                   "01/01||60"}));

    // On the second date: a level group folded on the bar stays folded while its date folds and
    // unfolds around it.
    int level = -1;
    // Searched from the bottom, the first level-5 totals row is the one inside 02/01 (the "|5|110"
    // row).
    for (int r = g.rows() - 1; r > firstDay && level < 0; --r)
        if (g.isSubtotal(r) && g.textMatrix(r, 1) == QLatin1String("5"))
            level = r;
    ASSERT_GT(level, firstDay);
    // Level totals are the second grouping, so their fold boxes sit at depth 1.
    clickFoldBox(g, level, 1);
    EXPECT_TRUE(g.isCollapsed(level));
    const int secondDay = rowOf(g, "02/01", 0);
    g.setRow(secondDay);
    QTest::keyClick(&g, Qt::Key_Minus);
    EXPECT_EQ(shownRows(g).mid(6), QStringList({"02/01|-5|40 (hidden)", "|-5|40 (hidden)", "02/01|5|50 (hidden)",
                                                "02/01|5|60 (hidden)", "|5|110 (hidden)", "02/01||150"}));
    // Plus unfolds the date, but the level group folded on the bar stays folded: its data rows
    // remain hidden and only its totals row comes back.
    QTest::keyClick(&g, Qt::Key_Plus);
    EXPECT_EQ(shownRows(g).mid(6), QStringList({"02/01|-5|40", "|-5|40", "02/01|5|50 (hidden)",
                                                "02/01|5|60 (hidden)", "|5|110", "02/01||150"}));
    clickFoldBox(g, firstDay, 0);
    EXPECT_FALSE(g.isCollapsed(firstDay));
    EXPECT_EQ(shownRows(g)[0], QStringLiteral("01/01|-5|10"));

    // A data row is never a fold point; without totals the bar goes and every row is shown.
    g.setRow(1);
    // Minus on a data row changes nothing: row 2 keeps the same height as row 1.
    QTest::keyClick(&g, Qt::Key_Minus);
    EXPECT_EQ(g.rowHeight(2), g.rowHeight(1));
    // With no totals left the outline bar hides, and every row is shown again.
    g.clearSubtotals();
    EXPECT_FALSE(g.verticalHeader()->isVisible());
    for (int r = 1; r < g.rows(); ++r)
        EXPECT_GT(g.rowHeight(r), 0) << r;
}

TEST(FlexGrid, TotalsRowsComeAndGoWithoutDisturbingTheRowsAround)
{
    // A grid that hides rows of its own (not an outline): the hidden row, cell colours and the
    // fixed column's texts travel with their rows as totals rows are put in and taken out.
    FlexGrid g;
    fillSymbols(g);
    // Grid row 3 is the NIFTY row for 26-Jan-2027. It gets text in the fixed column and a red
    // figure, while the first NIFTY row, row 2, is hidden by hand.
    g.setTextMatrix(3, 0, QStringLiteral("third"));
    g.setCellForeColor(3, 3, Qt::red);
    g.setRowHeight(2, 0);
    g.subtotal(1, 3, QStringLiteral("##0"), Qt::black, Qt::cyan, false);
    // Symbol totals only, no grand total: 1 header + 4 data + 3 totals. INFY's totals row lands at
    // row 2, pushing row 3 down to row 4 and the hidden row down to row 3.
    ASSERT_EQ(g.rows(), 1 + 4 + 3);
    EXPECT_EQ(g.textMatrix(4, 0), QStringLiteral("third"));
    EXPECT_EQ(g.textMatrix(4, 2), QStringLiteral("NIFTY|26-Jan-2027"));
    EXPECT_EQ(g.cellForeColor(4, 3), QColor(Qt::red));
    EXPECT_EQ(g.rowHeight(3), 0);    // the NIFTY row hidden before
    EXPECT_GT(g.rowHeight(2), 0);    // INFY's totals row
    EXPECT_TRUE(g.textMatrix(2, 0).isEmpty());
    g.clearSubtotals();
    ASSERT_EQ(g.rows(), 5);
    EXPECT_EQ(g.textMatrix(3, 0), QStringLiteral("third"));
    EXPECT_EQ(g.cellForeColor(3, 3), QColor(Qt::red));
    EXPECT_EQ(g.rowHeight(2), 0);
    EXPECT_GT(g.rowHeight(3), 0);
}

TEST(FlexGrid, TotalsOfALaterColumnStayInsideTheGroupsOfAnEarlierOne)
{
    // Level 5 runs across the change of date: its totals are per date, as the dates' are.
    FlexGrid g;
    g.setCols(3);
    g.setRows(6);
    g.setHeaderTexts({QStringLiteral("Date"), QStringLiteral("Level"), QStringLiteral("Profit")});
    const char *cells[5][3] = {
        {"01/01", "5", "10"}, {"01/01", "5", "20"}, {"02/01", "5", "40"}, {"02/01", "5", "60"}, {"02/01", "10", "5"}};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
            g.setTextMatrix(r + 1, c, QString::fromLatin1(cells[r][c]));
    // Date totals go first. The level totals that follow then split level 5 at the date change: 10
    // + 20 = 30 under 01/01 and 40 + 60 = 100 under 02/01.
    g.subtotal(0, 2, QStringLiteral("##0"), Qt::black, Qt::cyan, false);
    g.subtotal(1, 2, QStringLiteral("##0"), Qt::black, Qt::green, false);
    EXPECT_EQ(shownRows(g), QStringList({"01/01|5|10", "01/01|5|20", "|5|30", "01/01||30", "02/01|5|40", "02/01|5|60",
                                         "|5|100", "02/01|10|5", "|10|5", "02/01||105"}));
    // Summed again over rows already there, each totals row keeps to its own group.
    g.setTextMatrix(1, 2, QStringLiteral("11"));
    // After row 1 becomes 11, running both passes again updates rows 3 and 4 to 11 + 20 = 31. The
    // 02/01 level total at row 7 stays 100, so no totals row is counted into another group.
    g.subtotal(0, 2, QStringLiteral("##0"), Qt::black, Qt::cyan, false);
    g.subtotal(1, 2, QStringLiteral("##0"), Qt::black, Qt::green, false);
    EXPECT_EQ(g.textMatrix(3, 2), QStringLiteral("31"));
    EXPECT_EQ(g.textMatrix(4, 2), QStringLiteral("31"));
    EXPECT_EQ(g.textMatrix(7, 2), QStringLiteral("100"));
}

TEST(FlexGrid, SeveralGroupingsAtOnceGiveWhatOneAfterAnotherGives)
{
    // Dates, a level that runs across dates, a market that runs across levels; two figures.
    const char *cells[][5] = {{"01/01", "-5", "95", "10", "1.5"},  {"01/01", "-5", "95", "20", "-2"},
                              {"01/01", "0", "100", "30", "0.25"}, {"01/01", "0", "200", "x", "4"},
                              {"02/01", "0", "200", "50", "5"},    {"02/01", "5", "105", "60", "-6"},
                              {"02/01", "5", "105", "-70", "7"},   {"03/01", "5", "105", "80", "8"}};
    auto fill = [&](FlexGrid &g) {
        g.setCols(5);
        g.setRows(int(std::size(cells)) + 1);
        g.setHeaderTexts({"Date", "Level", "Market", "Profit", "Delta"});
        for (int r = 0; r < int(std::size(cells)); ++r)
            for (int c = 0; c < 5; ++c)
                g.setTextMatrix(r + 1, c, QString::fromLatin1(cells[r][c]));
    };
    // Each TotalsGroup gives the column to group on, the background, the text colour and whether
    // the row is bold. The level rows are bold.
    const QList<FlexGrid::TotalsGroup> groups = {
        {0, Qt::black, Qt::cyan}, {1, Qt::black, Qt::green, true}, {2, Qt::black, Qt::white}};
    FlexGrid oneByOne, atOnce;
    fill(oneByOne);
    fill(atOnce);
    for (const FlexGrid::TotalsGroup &grp : groups)
        for (int c : {3, 4})
            oneByOne.subtotal(grp.groupOn, c, QStringLiteral("##0"), grp.back, grp.fore, grp.bold);
    // subtotals applies every group to every listed column in one call. It must match subtotal
    // called for each group in turn, one column at a time.
    atOnce.subtotals(groups, {3, 4}, QStringLiteral("##0"));
    auto dump = [](const FlexGrid &g) {
        QStringList out;
        for (int r = 0; r < g.rows(); ++r) {
            QStringList row{g.isSubtotal(r) ? QStringLiteral("T") : QStringLiteral("-")};
            for (int c = 0; c < g.cols(); ++c)
                row << g.displayText(r, c) + u'/' + g.cellForeColor(r, c).name() + u'/'
                           + g.cellBackColor(r, c).name() + (g.cellFontBold(r, c) ? u'B' : u'.');
            out << row.join(u'|');
        }
        return out;
    };
    EXPECT_EQ(dump(atOnce), dump(oneByOne));
    // 3 date totals, 5 level totals within the dates and 6 market totals within the levels add 14
    // rows to the 8 data rows.
    ASSERT_EQ(atOnce.rows(), 1 + 8 + 14);
    // By hand, 01/01: level -5 with market 95 (30, 30); level 0 with market 100 (30) and market
    // 200 (the x, 0), together 30. Level 0 goes on into 02/01 but is totalled apart there.
    EXPECT_EQ(column(atOnce, 3).mid(0, 11),
              QStringList({"10", "20", "30", "30", "30", "30", "x", "0", "30", "60", "50"}));
    EXPECT_EQ(column(atOnce, 1).mid(0, 11),
              QStringList({"-5", "-5", "", "-5", "0", "", "0", "", "0", "", "0"}));
    // Laid out again, the same rows: the old totals rows go first.
    atOnce.subtotals(groups, {3, 4}, QStringLiteral("##0"));
    EXPECT_EQ(dump(atOnce), dump(oneByOne));
}

TEST(FlexGrid, ColumnsColourTheirCellsBySignUnlessACellHasItsOwn)
{
    FlexGrid g;
    g.setGridColors(Qt::black, Qt::white);
    g.setCols(2);
    g.setRows(4);
    // Column 0 has -5, 0 and 12.5. Column 1 has -1, "x" and -0.2, where the third row also gets
    // its own blue colour.
    const QString texts[][2] = {{"-5", "-1"}, {"0", "x"}, {"12.5", "-0.2"}};
    const QBrush own[2] = {QBrush(), QBrush(Qt::blue)};
    for (int r = 0; r < 3; ++r)
        g.fillRow(r + 1, texts[r], r == 2 ? own : nullptr, 2);
    g.setColSignColors(0, Qt::red, Qt::cyan);
    g.setColSignColors(1, Qt::green, Qt::yellow);
    struct Case {
        int row, col;
        QColor colour;
    } cases[] = {{1, 0, Qt::red}, {2, 0, Qt::cyan},   {3, 0, Qt::cyan},
                 {1, 1, Qt::green}, {2, 1, Qt::yellow}, {3, 1, Qt::blue}};
    for (const Case &c : cases)
        EXPECT_EQ(g.cellForeColor(c.row, c.col), c.colour) << c.row << "," << c.col;
    EXPECT_EQ(g.textMatrix(3, 0), QStringLiteral("12.5"));
    // Invalid sign colours turn the rule off, and the grid's text colour, white, returns.
    g.setColSignColors(0, QColor(), QColor());
    EXPECT_EQ(g.cellForeColor(1, 0), QColor(Qt::white));
}

namespace {

using Rows = std::vector<std::array<const char *, 5>>;

// Everything a cell shows, row by row, with the rows' totals marks and what is hidden.
QStringList shownGrid(const FlexGrid &g)
{
    // Each row starts with a three-character mark: T for a totals row, + for a folded one, h for a
    // hidden model row. Then comes, for each cell, its text, display text, colours and bold.
    QStringList out;
    for (int r = 0; r < g.rows(); ++r) {
        QStringList row{QString(g.isSubtotal(r) ? u'T' : u'-') + (g.isCollapsed(r) ? u'+' : u' ')
                        + (r > 0 && g.isRowHidden(r - 1) ? u'h' : u' ')};
        for (int c = 0; c < g.cols(); ++c)
            row << g.textMatrix(r, c) + u'=' + g.displayText(r, c) + u'/' + g.cellForeColor(r, c).name() + u'/'
                       + g.cellBackColor(r, c).name() + (g.cellFontBold(r, c) ? u'B' : u'.');
        out << row.join(u'|');
    }
    return out;
}

// Totals on the level (bold, green text) and then on the market (white text), with no date
// grouping.
const QList<FlexGrid::TotalsGroup> kScenarioGroups = {{1, Qt::black, Qt::green, true}, {2, Qt::black, Qt::white}};

// What the scenario window does at each OK: the rows written (the gamma-like second figure of a
// row starting "-" in its own colour) and the totals laid over them.
void showScenario(FlexGrid &g, const Rows &cells, bool keepTotals)
{
    // refillRows returns the grid row for each new data row. When totals are kept, these rows step
    // over the totals rows already in place.
    const std::vector<int> at = g.refillRows(int(cells.size()), 5, keepTotals);
    g.setHeaderTexts({"Date", "Level", "Market", "Profit", "Delta"});
    // The batch is held across all of this showing's fillRow calls.
    const FlexGrid::CellBatch batch(g);
    for (size_t r = 0; r < cells.size(); ++r) {
        QString texts[5];
        QBrush fores[5];
        for (int c = 0; c < 5; ++c)
            texts[c] = QString::fromLatin1(cells[r][size_t(c)]);
        // A delta starting with "-" gets magenta as the cell's own colour, which the totals passes
        // and the comparison then carry along.
        if (texts[4].startsWith(u'-'))
            fores[4] = QBrush(Qt::magenta);
        g.fillRow(at[r], texts, fores, 5);
    }
}

} // namespace

// A grid shown again in the shape it had keeps its cells and totals rows and writes over them:
// whatever it held before, it ends as a grid shown once with the new rows.
TEST(FlexGrid, AGridShownAgainInItsShapeEqualsOneShownOnce)
{
    const Rows before = {{"01/01", "-5", "95", "10", "1.5"},   {"01/01", "-5", "95", "20", "-2"},
                         {"01/01", "0", "100", "30", "0.25"},  {"01/01", "0", "200", "x", "4"},
                         {"02/01", "5", "105", "-70", "7"},    {"02/01", "5", "105", "80", "-8"}};
    const Rows sameLayout = {{"01/01", "-5", "95", "11", "-1.5"}, {"01/01", "-5", "95", "21", "2"},
                             {"01/01", "0", "100", "31", "0.5"},  {"01/01", "0", "200", "7", "-4"},
                             {"02/01", "5", "105", "-71", "7.5"}, {"02/01", "5", "105", "81", "8"}};
    const Rows newLayout = {{"01/01", "-5", "96", "11", "-1.5"}, {"01/01", "-5", "97", "21", "2"},
                            {"01/01", "-5", "97", "31", "0.5"},  {"01/01", "0", "200", "7", "-4"},
                            {"02/01", "0", "200", "-71", "7.5"}, {"02/01", "5", "105", "81", "8"}};
    const Rows fewerRows = {{"01/01", "-5", "95", "11", "-1.5"}, {"02/01", "5", "105", "81", "8"}};
    const Rows moreRows = {{"01/01", "-5", "95", "11", "-1.5"}, {"01/01", "-5", "96", "21", "2"},
                           {"01/01", "-5", "97", "31", "0.5"},  {"01/01", "0", "100", "7", "-4"},
                           {"01/01", "0", "100", "8", "-4"},    {"01/01", "0", "200", "x", "1"},
                           {"02/01", "0", "200", "-71", "7.5"}, {"02/01", "5", "105", "81", "8"},
                           {"02/01", "7", "105", "1", "1"}};
    // meanwhile changes the shown grid between its two showings: it folds a group, or gives cells
    // their own colours, bold and format. None of that may survive, because the second showing
    // must equal a grid shown once with the same rows.
    struct Case {
        const char *name;
        const Rows &next;
        bool keepTotals;
        std::function<void(FlexGrid &)> meanwhile; // done to the shown grid before it is shown again
    } cases[] = {
        {"same layout, new figures", sameLayout, true, nullptr},
        {"new layout, as many rows", newLayout, true, nullptr},
        {"fewer rows", fewerRows, true, nullptr},
        {"more rows", moreRows, true, nullptr},
        {"totals not kept", sameLayout, false, nullptr},
        {"a group folded", sameLayout, true, [](FlexGrid &g) { g.setCollapsed(3, true); }},
        {"cells given their own look",
         sameLayout,
         true,
         [](FlexGrid &g) {
             g.setCellBackColor(1, 3, Qt::red);
             g.setCellFontBold(2, 4, true);
             g.setCellFormat(1, 4, QStringLiteral("0.000"));
             g.setCellForeColor(3, 3, Qt::blue); // a totals row's figure
             g.setCellBackColor(3, 0, Qt::gray); // and its empty cell
         }},
    };
    for (const Case &c : cases) {
        FlexGrid shownAgain, shownOnce;
        for (FlexGrid *g : {&shownAgain, &shownOnce}) {
            g->setColSignColors(3, Qt::red, Qt::cyan);
            g->setOutlineBar(true);
        }
        showScenario(shownAgain, before, false);
        shownAgain.subtotals(kScenarioGroups, {3, 4}, QStringLiteral("##0"));
        // After the first showing, grid row 3 is the market-95 totals row under level -5, which
        // the later cases fold and recolour.
        ASSERT_TRUE(shownAgain.isSubtotal(3)) << c.name;
        if (c.meanwhile)
            c.meanwhile(shownAgain);
        showScenario(shownAgain, c.next, c.keepTotals);
        shownAgain.subtotals(kScenarioGroups, {3, 4}, QStringLiteral("##0"));
        showScenario(shownOnce, c.next, false);
        shownOnce.subtotals(kScenarioGroups, {3, 4}, QStringLiteral("##0"));
        EXPECT_EQ(shownGrid(shownAgain), shownGrid(shownOnce)) << c.name;
    }
}

// Column widths from the texts a window is about to fill are the widths its cells would give.
TEST(FlexGrid, WidthsFromKnownTextsAreTheWidthsOfTheCells)
{
    const Rows cells = {{"01/01", "-5", "95", "12345.75", "-0.5"}, {"01/01", "-5", "95", "-9", "1"},
                        {"02/01", "100", "1005", "7", "x y z"}};
    FlexGrid fromCells, fromTexts;
    std::vector<QSet<QString>> texts(5);
    for (FlexGrid *g : {&fromCells, &fromTexts}) {
        g->setColFormat(3, QStringLiteral("0.0"));
        showScenario(*g, cells, false);
        g->subtotals(kScenarioGroups, {3, 4}, QStringLiteral("#,##0.000000")); // wider: left out
    }
    for (const auto &row : cells)
        for (int c = 0; c < 5; ++c)
            texts[size_t(c)].insert(FlexGrid::textShape(QString::fromLatin1(row[size_t(c)]), fromTexts.digitsEven()));
    // Rows::Data measures the data rows only. autoSizeColsTo, given the shapes of those same
    // texts, must produce the same widths.
    fromCells.autoSizeCols(0, 4, 8, FlexGrid::Rows::Data);
    fromTexts.autoSizeColsTo(0, 4, texts, 8);
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(fromTexts.colWidth(c), fromCells.colWidth(c)) << c;
        EXPECT_GT(fromCells.colWidth(c), 8) << c;
    }
    // The totals rows' wider figures count only where every row is measured.
    fromCells.autoSizeCols(3, 3, 8);
    EXPECT_GT(fromCells.colWidth(3), fromTexts.colWidth(3));
}

// A cell may show its figure rounded (whole lots of a currency sheet) while its totals add the
// exact number kept beside the text; a new text stands for its own number again.
TEST(FlexGrid, TotalsAddTheNumberKeptBesideACellsText)
{
    FlexGrid g;
    g.setCols(2);
    g.setRows(4);
    g.setHeaderTexts({"Symbol", "Future"});
    const char *rows[][2] = {{"USDINR", "2"}, {"USDINR", "2"}, {"INFY", "70"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            g.setTextMatrix(r + 1, c, QString::fromLatin1(rows[r][c]));
    // Each of the two USDINR cells keeps 1.5 beside its text "2". cellValue of a plain cell is its
    // text read as a number.
    g.setCellValue(1, 1, 1.5);
    g.setCellValue(2, 1, 1.5);
    EXPECT_EQ(g.cellValue(1, 1), 1.5);
    EXPECT_EQ(g.cellValue(3, 1), 70);
    EXPECT_EQ(g.displayText(1, 1), "2");

    struct Case {
        const char *what;
        std::function<void(FlexGrid &)> totals;
        QStringList column; // Future, totals rows included
    };
    // The totals add the kept 1.5s: 1.5 + 1.5 = 3, shown "3". The grand total adds 3 + 70 = 73.
    // Called for a grouping alone, subtotals adds no grand total row.
    const Case cases[] = {
        {"one call a grouping",
         [](FlexGrid &grid) {
             grid.subtotal(0, 1, QStringLiteral("##0"), Qt::black, Qt::cyan, false);
             grid.subtotal(-1, 1, QStringLiteral("##0"), Qt::yellow, Qt::white, true);
         },
         {"2", "2", "3", "70", "70", "73"}},
        {"all groupings at once",
         [](FlexGrid &grid) { grid.subtotals({{0, Qt::black, Qt::cyan}}, {1}, QStringLiteral("##0")); },
         {"2", "2", "3", "70", "70"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g.clearSubtotals();
        c.totals(g);
        EXPECT_EQ(column(g, 1), c.column);
    }

    // A text written over the cell leaves the kept number behind.
    g.clearSubtotals();
    // Writing a new text drops the kept number, so cellValue reads 4 from the text.
    g.setTextMatrix(1, 1, QStringLiteral("4"));
    EXPECT_EQ(g.cellValue(1, 1), 4);
    g.subtotal(-1, 1, QStringLiteral("##0"), Qt::yellow, Qt::white, true);
    EXPECT_EQ(g.displayText(g.rows() - 1, 1), "76"); // 4 + 1.5 + 70 = 75.5, to the even 76
}
