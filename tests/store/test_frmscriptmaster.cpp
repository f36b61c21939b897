/*
 * Drives the script master window through mouse and keyboard, checking its grid, its boxes, its
 * messages and the ScriptMaster rows in the database. The fixture opens a fresh root with three
 * symbols, so every test starts from NIFTY, BANKNIFTY and GOLDM. The grid keeps its header at row
 * 0 with the symbols below in alphabetical order, while the boxes Text1 to Text6 follow the grid's
 * six columns, which lets a box row be compared with a grid row. Questions are answered in advance
 * through root.ui().answer, and messages are read back from root.ui().shown, cleared between
 * checks that must stand alone.
 */
#include "core/ui/flexgrid.h"
#include "store/scriptmaster.h"
#include "store/ui/frmScriptMaster.h"
#include "support/fixtures.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kav;

namespace {

class ScriptMasterWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = &root.open();
        // The arguments run symbol, lot size, exposure margin, a zero, price and token, the same
        // order as the grid columns; GOLDM keeps zeros after its lot of 10.
        ASSERT_TRUE(InsertScriptMaster(ctx->db, QStringLiteral("NIFTY"), 50, 3, 0, 24000.5, 26000));
        ASSERT_TRUE(InsertScriptMaster(ctx->db, QStringLiteral("BANKNIFTY"), 15, 3, 0, 51000, 26009));
        ASSERT_TRUE(InsertScriptMaster(ctx->db, QStringLiteral("GOLDM"), 10, 0, 0, 0, 0));
    }

    frmScriptMaster &open()
    {
        // Opening is left to each test, so rows or sheets added before the call are already there
        // when the window loads.
        window = std::make_unique<frmScriptMaster>(*ctx);
        window->show();
        QApplication::setActiveWindow(window.get());
        // EXPECT, since ASSERT cannot return from a function returning a reference; the window
        // must be active for the key clicks to reach it.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *window;
    }

    // Widgets are found by object name: the grid, the symbol combo Text1 and the line edits Text2
    // to Text6.
    FlexGrid *grid() { return window->findChild<FlexGrid *>(QStringLiteral("MSHFlexGrid1")); }
    QComboBox *symbolBox() { return window->findChild<QComboBox *>(QStringLiteral("Text1")); }
    QLineEdit *box(int n) { return window->findChild<QLineEdit *>(QStringLiteral("Text%1").arg(n)); }
    QPushButton *button(const char *name) { return window->findChild<QPushButton *>(QString::fromLatin1(name)); }

    void clickRow(int gridRow)
    {
        FlexGrid *g = grid();
        // Grid row r, counting the header as 0, is item row r - 1: clickRow(3) clicks item row 2,
        // which is NIFTY.
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualItemRect(g->item(gridRow - 1, 0)).center());
    }
    // Replaces the text of a box by typing, as a user would.
    void type(QWidget *w, const QString &text)
    {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        // Ctrl+A selects all, so Backspace erases it for an empty text, while typed keys replace
        // the selection otherwise.
        if (text.isEmpty())
            QTest::keyClick(w, Qt::Key_Backspace);
        else
            QTest::keyClicks(w, text);
    }
    void typeSymbol(const QString &text) { type(symbolBox()->lineEdit(), text); }
    void click(const char *name) { QTest::mouseClick(button(name), Qt::LeftButton); }

    QStringList boxTexts()
    {
        // The symbol then boxes 2 to 6, the order of the grid's columns, so the result can be
        // compared with gridRow.
        QStringList out{symbolBox()->currentText()};
        for (int n = 2; n <= 6; ++n)
            out << box(n)->text();
        return out;
    }
    QStringList gridRow(int r)
    {
        QStringList out;
        for (int c = 0; c < grid()->cols(); ++c)
            out << grid()->textMatrix(r, c);
        return out;
    }
    QStringList storedSymbols()
    {
        QStringList out;
        // Read from the database, not the window, so it shows what was really stored.
        for (const auto &r : scriptMasterRows(ctx->db))
            out << r.Symbol;
        return out;
    }
    void addSheet(const char *table, const char *sheet, const char *symbol)
    {
        QSqlQuery q = ctx->db.query();
        // A table name cannot be a bound value in SQL, so it is put into the statement text; only
        // Sheet and Symbol are filled.
        ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO %1 (Sheet, Symbol) VALUES (?, ?)").arg(QLatin1String(table))));
        q.addBindValue(QString::fromLatin1(sheet));
        q.addBindValue(QString::fromLatin1(symbol));
        ASSERT_TRUE(q.exec());
    }

    test::TempRoot root;
    AppContext *ctx = nullptr;
    std::unique_ptr<frmScriptMaster> window;
};

} // namespace

TEST_F(ScriptMasterWindow, LoadListsEverySymbolWithItsSixColumns)
{
    auto &w = open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Script Master"));
    FlexGrid *g = grid();
    // The header plus one row for each of the three symbols.
    ASSERT_EQ(g->rows(), 4);
    EXPECT_EQ(gridRow(0), (QStringList{"Symbol", "LotSize", "ExpMargin", "FutMargin", "Price", "TokenEQ"}));
    EXPECT_EQ(gridRow(1), (QStringList{"BANKNIFTY", "15", "3", "0", "51000", "26009"}));
    EXPECT_EQ(gridRow(3), (QStringList{"NIFTY", "50", "3", "0", "24000.5", "26000"}));
    EXPECT_EQ(g->colWidth(0), 100);
    for (int c = 1; c < 6; ++c)
        EXPECT_EQ(g->colWidth(c), 80) << "column " << c;

    EXPECT_EQ(w.findChild<QLabel *>(QStringLiteral("lblText5"))->text(), QStringLiteral("Price"));
    EXPECT_EQ(w.findChild<QLabel *>(QStringLiteral("lblText6"))->text(), QStringLiteral("TokenEQ"));
    // The FutMargin box is hidden, while the Price box under it shows.
    EXPECT_FALSE(box(4)->isVisible());
    EXPECT_TRUE(box(5)->isVisible());

    ASSERT_EQ(symbolBox()->count(), 3);
    EXPECT_EQ(symbolBox()->itemText(2), QStringLiteral("NIFTY"));
    // On opening, the first grid row is already loaded into the boxes.
    EXPECT_EQ(boxTexts(), (QStringList{"BANKNIFTY", "15", "3", "0", "51000", "26009"}));

    clickRow(3);
    EXPECT_EQ(boxTexts(), (QStringList{"NIFTY", "50", "3", "0", "24000.5", "26000"}));
}

TEST_F(ScriptMasterWindow, AddAsksThenInsertsInUpperCaseAndShowsTheSymbolAtOnce)
{
    open();
    typeSymbol(QStringLiteral("reliance"));
    type(box(2), QStringLiteral("250"));
    type(box(3), QStringLiteral("5"));
    type(box(5), QStringLiteral("2950.5"));
    type(box(6), QStringLiteral("2885"));
    // The first question is answered No, so nothing is stored yet.
    root.ui().answer(MsgAnswer::No);
    click("cmdAdd1");
    // The question shows the symbol as typed, in lower case, though it is stored in upper case.
    EXPECT_EQ(root.ui().texts(), QStringList{"Sure To Add Symbol : [ reliance ] ?"});
    EXPECT_FALSE(scriptMasterHasSymbol(ctx->db, QStringLiteral("RELIANCE")));

    root.ui().answer(MsgAnswer::Yes);
    click("cmdAdd1");
    const auto row = findScriptMaster(ctx->db, QStringLiteral("RELIANCE"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Symbol, QStringLiteral("RELIANCE"));
    EXPECT_EQ(row->LotSize, 250);
    EXPECT_DOUBLE_EQ(row->ExpMargin, 5);
    // The Price box is stored as OptMargin and the TokenEQ box as SecondLine.
    EXPECT_DOUBLE_EQ(row->OptMargin, 2950.5);
    EXPECT_DOUBLE_EQ(row->SecondLine, 2885);
    // In the grid and the symbol list at once, and chosen.
    ASSERT_EQ(grid()->rows(), 5);
    EXPECT_EQ(gridRow(grid()->row()), (QStringList{"RELIANCE", "250", "5", "0", "2950.5", "2885"}));
    EXPECT_NE(symbolBox()->findText(QStringLiteral("RELIANCE")), -1);
    EXPECT_EQ(boxTexts(), (QStringList{"RELIANCE", "250", "5", "0", "2950.5", "2885"}));
}

TEST_F(ScriptMasterWindow, AddRefusesAKnownSymbolAndBlankFields)
{
    const struct {
        const char *symbol;
        // The number of the box emptied before clicking Add.
        int blankBox; // 0: none
        const char *message;
        kav::MsgIcon icon;
    } cases[] = {
        {"nifty", 0, "Symbol : [ nifty ] Already Exists !", MsgIcon::Exclamation},
        {" GoldM ", 2, "Symbol : [ GoldM ] Already Exists !", MsgIcon::Exclamation},
        {"NEWSYM", 3, "None of the Fields Can be Left Blank", MsgIcon::Information},
        {"", 0, "None of the Fields Can be Left Blank", MsgIcon::Information},
    };
    open();
    for (const auto &c : cases) {
        root.ui().shown.clear();
        // Choosing BANKNIFTY again refills every box, so a box emptied in one case is not carried
        // into the next.
        clickRow(1);
        typeSymbol(QString::fromLatin1(c.symbol));
        if (c.blankBox)
            type(box(c.blankBox), QString());
        click("cmdAdd1");
        ASSERT_EQ(root.ui().shown.size(), 1) << c.symbol;
        EXPECT_EQ(root.ui().shown[0].text.toStdString(), c.message) << c.symbol;
        EXPECT_EQ(root.ui().shown[0].title, QStringLiteral("Error : Symbol Add")) << c.symbol;
        EXPECT_EQ(storedSymbols(), (QStringList{"BANKNIFTY", "GOLDM", "NIFTY"})) << c.symbol;
    }
}

TEST_F(ScriptMasterWindow, UpdateWritesTheBoxesAndRefills)
{
    open();
    clickRow(3);
    type(box(2), QStringLiteral("75"));
    type(box(5), QStringLiteral("24100.25"));
    click("cmdUpdate1");
    // The question is asked once, and the update goes ahead with the fixture's answer as it
    // starts.
    EXPECT_EQ(root.ui().texts(), QStringList{"Sure To Update Symbol : [ NIFTY ] ?"});
    EXPECT_EQ(gridRow(3), (QStringList{"NIFTY", "75", "3", "0", "24100.25", "26000"}));
    EXPECT_EQ(boxTexts(), gridRow(3));
    EXPECT_EQ(findScriptMaster(ctx->db, QStringLiteral("NIFTY"))->LotSize, 75);

    root.ui().shown.clear();
    typeSymbol(QStringLiteral("XYZ"));
    // An unknown symbol and then a blank field are each refused with no write, so NIFTY's exposure
    // margin stays 3.
    click("cmdUpdate1");
    typeSymbol(QStringLiteral("NIFTY"));
    type(box(3), QString());
    click("cmdUpdate1");
    ASSERT_EQ(root.ui().shown.size(), 2);
    EXPECT_EQ(root.ui().shown[0].text, QStringLiteral("Symbol : [ XYZ ] Not Found !"));
    EXPECT_EQ(root.ui().shown[1].text, QStringLiteral("None of the Fields Can be Left Blank"));
    for (const auto &s : root.ui().shown)
        EXPECT_EQ(s.title, QStringLiteral("Error : Symbol Update"));
    EXPECT_DOUBLE_EQ(findScriptMaster(ctx->db, QStringLiteral("NIFTY"))->ExpMargin, 3);
}

TEST_F(ScriptMasterWindow, DeleteLooksOnlyAtWorkingSheets)
{
    // Only TempSheetList holds working sheets; the same kind of row in SheetList does not stop a
    // delete.
    addSheet("TempSheetList", "NIFTY|30-Dec-2026", "NIFTY");
    addSheet("SheetList", "BANKNIFTY|30-Dec-2026", "BANKNIFTY");
    open();

    clickRow(3); // NIFTY, open in a working sheet
    click("cmdDelete1");
    typeSymbol(QStringLiteral("ABC"));
    click("cmdDelete1");
    clickRow(1); // BANKNIFTY, only in a saved sheet
    root.ui().answer(MsgAnswer::No);
    // The No keeps BANKNIFTY for the first question only; the next click deletes it, though the
    // question is asked again.
    click("cmdDelete1");
    EXPECT_EQ(storedSymbols(), (QStringList{"BANKNIFTY", "GOLDM", "NIFTY"}));
    click("cmdDelete1");

    EXPECT_EQ(root.ui().texts(), (QStringList{"Atleast One Sheet is Opened with Current Symbol ! Can't Delete !",
                                              "Symbol : [ ABC ] Not Found !",
                                              "Sure To Delete Symbol : [ BANKNIFTY ] ?",
                                              "Sure To Delete Symbol : [ BANKNIFTY ] ?"}));
    EXPECT_EQ(root.ui().shown[0].title, QStringLiteral("Error : Symbol Delete"));
    EXPECT_EQ(root.ui().shown[1].title, QStringLiteral("Error : Symbol Delete"));
    EXPECT_EQ(storedSymbols(), (QStringList{"GOLDM", "NIFTY"}));
    // The header plus the two symbols left, and the combo drops BANKNIFTY too.
    EXPECT_EQ(grid()->rows(), 3);
    EXPECT_EQ(symbolBox()->count(), 2);
}

TEST_F(ScriptMasterWindow, DeleteAllNeedsAnEmptyWorkingSet)
{
    // Any row in TempSheetList blocks deleting all symbols.
    addSheet("TempSheetList", "GOLDM|26-Dec-2026", "GOLDM");
    open();
    click("cmdDeleteAll1");
    ASSERT_EQ(root.ui().shown.size(), 1);
    EXPECT_EQ(root.ui().shown[0].text, QStringLiteral("Delete All Sheets First ! Can't Delete"));
    EXPECT_EQ(root.ui().shown[0].title, QStringLiteral("Error : Symbol Delete"));
    EXPECT_EQ(storedSymbols().size(), 3);

    ASSERT_TRUE(ctx->db.exec(QStringLiteral("DELETE FROM TempSheetList")));
    root.ui().shown.clear();
    click("cmdDeleteAll1");
    EXPECT_EQ(root.ui().texts(), QStringList{"Sure To Delete ALL Symbols ?"});
    EXPECT_TRUE(storedSymbols().isEmpty());
    EXPECT_EQ(grid()->rows(), 1);
    // With no symbols left, the boxes are emptied to a blank symbol and zeros.
    EXPECT_EQ(boxTexts(), (QStringList{"", "0", "0", "0", "0", "0"}));
}

TEST_F(ScriptMasterWindow, ValueBoxesTakeOnlyNumbersNotBelowZero)
{
    open();
    clickRow(1); // BANKNIFTY, lot 15
    // A character that is no number is refused at once: the box goes back to the stored value and
    // keeps the focus.
    type(box(2), QStringLiteral("2x"));
    EXPECT_EQ(root.ui().texts(), QStringList{"Input Numeric Value >= 0 Only"});
    EXPECT_EQ(box(2)->text(), QStringLiteral("15"));
    EXPECT_TRUE(box(2)->hasFocus());

    // Picking a symbol from the list loads its row, and a refused entry comes back from that row.
    symbolBox()->setFocus();
    // Moving down the combo picks GOLDM and loads its row, so the next refused entry comes back as
    // 10, not 15.
    QTest::keyClick(symbolBox(), Qt::Key_Down); // GOLDM, lot 10
    EXPECT_EQ(boxTexts(), (QStringList{"GOLDM", "10", "0", "0", "0", "0"}));
    root.ui().shown.clear();
    type(box(2), QStringLiteral("q"));
    EXPECT_EQ(root.ui().texts(), QStringList{"Input Numeric Value >= 0 Only"});
    EXPECT_EQ(box(2)->text(), QStringLiteral("10"));
    clickRow(1);

    root.ui().shown.clear();
    // A minus sign with digits is a number and passes while typing; leaving the box refuses it and
    // restores the row's 3.
    type(box(3), QStringLiteral("-3"));
    EXPECT_TRUE(root.ui().shown.isEmpty()); // a number; checked on leaving
    QTest::keyClick(box(3), Qt::Key_Tab);
    EXPECT_EQ(root.ui().texts(), QStringList{"Input Numeric Value >= 0 Only"});
    EXPECT_EQ(box(3)->text(), QStringLiteral("3"));
    EXPECT_TRUE(box(3)->hasFocus());

    root.ui().shown.clear();
    // -0.4 rounds to 0, which is not below zero, so it passes and the typed text stays.
    type(box(5), QStringLiteral("-0.4")); // rounds to 0
    QTest::keyClick(box(5), Qt::Key_Tab);
    EXPECT_TRUE(root.ui().shown.isEmpty());
    EXPECT_EQ(box(5)->text(), QStringLiteral("-0.4"));

    // Refused when the box is left, the box is restored to BANKNIFTY's token 26009, the row chosen
    // again just above.
    type(box(6), QStringLiteral("-")); // a sign alone waits for its digits, but may not stay
    EXPECT_TRUE(root.ui().shown.isEmpty());
    QTest::keyClick(box(6), Qt::Key_Tab);
    EXPECT_EQ(root.ui().texts(), QStringList{"Input Numeric Value >= 0 Only"});
    EXPECT_EQ(box(6)->text(), QStringLiteral("26009"));
}

TEST_F(ScriptMasterWindow, CopyMenuPutsTheGridOnTheClipboardAndKeepsTheBoxes)
{
    auto &w = open();
    clickRow(2);
    const QStringList before = boxTexts();
    QApplication::clipboard()->clear();

    FlexGrid *g = grid();
    // The click point is taken from the grid's viewport into window coordinates, since the click
    // goes to the window handle.
    const QPoint at = g->viewport()->mapTo(&w, g->visualItemRect(g->item(1, 1)).center());
    QTest::mouseClick(w.windowHandle(), Qt::RightButton, {}, at);
    QMenu *menu = g->popupMenu();
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }));
    // The menu's first action copies the grid.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().first()).center());

    // Cells are joined by tab and rows by CR alone, with no CR after the last row; the header row
    // comes first.
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("Symbol\tLotSize\tExpMargin\tFutMargin\tPrice\tTokenEQ\r"
                             "BANKNIFTY\t15\t3\t0\t51000\t26009\r"
                             "GOLDM\t10\t0\t0\t0\t0\r"
                             "NIFTY\t50\t3\t0\t24000.5\t26000"));
    EXPECT_EQ(boxTexts(), before);
}

TEST_F(ScriptMasterWindow, EscapeClosesAfterYieldingToTheEventLoop)
{
    open();
    QTest::keyClick(box(2), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    // The yields recorded by the fixture's ui before closing must match this count exactly.
    EXPECT_EQ(root.ui().yields, 501);
}

TEST(ScriptMasterMenu, OpensOneWindowOnTheShownSheetsSymbol)
{
    test::TempRoot root;
    auto &ctx = root.open();
    ASSERT_TRUE(InsertScriptMaster(ctx.db, QStringLiteral("NIFTY"), 50, 3, 0, 24000.5, 26000));
    ASSERT_TRUE(InsertScriptMaster(ctx.db, QStringLiteral("ACC"), 250, 1, 0, 2100, 22));
    QWidget owner;

    // The symbol before the bar of the sheet name is chosen and its row loaded.
    frmScriptMaster *w = ShowScriptMaster(ctx, &owner, QStringLiteral("NIFTY|30-Dec-2026"));
    ASSERT_TRUE(w);
    const auto *symbol = w->findChild<QComboBox *>(QStringLiteral("Text1"));
    EXPECT_EQ(symbol->currentText(), QStringLiteral("NIFTY"));
    EXPECT_EQ(w->findChild<QLineEdit *>(QStringLiteral("Text2"))->text(), QStringLiteral("50"));
    EXPECT_EQ(w->findChild<QLineEdit *>(QStringLiteral("Text5"))->text(), QStringLiteral("24000.5"));

    // A second call gives back the same window and, with an empty sheet name, leaves its symbol as
    // it was.
    EXPECT_EQ(ShowScriptMaster(ctx, &owner, QString()), w);
    EXPECT_EQ(symbol->currentText(), QStringLiteral("NIFTY"));
}
