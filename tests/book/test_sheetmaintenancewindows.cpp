/*
 * Drives four sheet-maintenance windows through simulated mouse and key input against a fixture
 * database: sheet deletion and symbol change, strike adding, sheet hiding, and bonus, split and
 * dividend actions. Each test builds sheets and trades through the fixture, then constructs a
 * window from the fixture's context and a RecordingLink, and shows and activates it. It then
 * clicks and types into child widgets found by object name. It checks what the window displays and
 * what reached the tables, the hidden-sheet file and the log. Message-box answers are queued
 * through f.ui().answer before the click that raises the box, and the texts shown are read back
 * from f.ui().
 */
#include "book/hiddensheets.h"
#include "book/sheetmaintenancelink.h"
#include "book/ui/frmAddStrike.h"
#include "book/ui/frmBonusSplit.h"
#include "book/ui/frmDeleteSheets.h"
#include "book/ui/frmHideSheets.h"
#include "core/ui/flexgrid.h"
#include "support/shortlist.h"
#include "support/valuationfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kav;
using kav::test::ValuationFixture;

namespace {

// Fixed trade time passed to every engine Modify call in these tests, so booked trades do not
// depend on the clock.
const QString kTime = QStringLiteral("14/12/2026 10:15:00");

// Stands in for the sheet window and records what it is asked to do.
class RecordingLink : public SheetMaintenanceLink {
public:
    // Reports the sheet window as open on every call.
    bool isOpen() const override { return true; }
    // Returns the field below, so a test that sets shown decides which sheet a window starts on;
    // the Add Strike test sets it to infy and expects comSheet to open there.
    QString shownSheet() const override { return shown; }
    bool isActive() const override { return active; }
    // Each callback appends one entry to calls in arrival order. Deleted ids are joined with
    // commas so a test compares one string, e.g. "deleted:A,B".
    void sheetsDeleted(const QStringList &sheets) override { calls << "deleted:" + sheets.join(','); }
    void sheetsRenamed() override { calls << "renamed"; }
    void FillSheetCombo() override { calls << "FillSheetCombo"; }
    void CheckMiniMax() override { calls << "CheckMiniMax"; }
    void reloadShownSheet() override { calls << "reload"; }

    // Empty unless a test sets it.
    QString shown;
    bool active = true;
    // Tests compare the whole list, so an extra or missing callback fails the comparison.
    QStringList calls;
};

// gtest builds a fresh fixture per test, so f and link start empty in each test. The helpers reach
// widgets by object name and drive them with QTest events.
class MaintenanceWindows : public ::testing::Test {
protected:
    // A missing child is reported as a test failure carrying its name, and null is returned to the
    // caller.
    template <class W>
    W *child(QWidget *w, const char *name)
    {
        auto *c = w->findChild<W *>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Looks the control up as QAbstractButton, so the same helper presses push buttons and radio
    // buttons.
    void click(QWidget *w, const char *name) { QTest::mouseClick(child<QAbstractButton>(w, name), Qt::LeftButton); }
    // Focus, select-all, then real key events: the typed text replaces the box's content and
    // passes through the box's own input handling. Tests that need text that handling would block
    // call setText instead.
    void type(QWidget *w, const char *name, const QString &text)
    {
        QLineEdit *box = child<QLineEdit>(w, name);
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
    }
    // Waiting for activation makes sure later clicks and key events reach this window's widgets.
    void show(QWidget *w)
    {
        w->show();
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }
    // A click on a grid cell (grid row 1 is the first data row).
    void clickCell(FlexGrid *g, int row, int col)
    {
        // Grid rows count the header as row 0, so the model row is row - 1, and fixed columns are
        // subtracted to reach the model column. For example, clickCell(g, 2, 0) targets model row
        // 1.
        const QRect r = g->visualRect(g->model()->index(row - 1, col - g->fixedCols()));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Double-clicks a cell and types into its editor; false when the cell refused the edit.
    bool editCell(FlexGrid *g, int row, int col, const QString &text)
    {
        const QRect r = g->visualRect(g->model()->index(row - 1, col - g->fixedCols()));
        // The single click selects the cell first; the double-click that follows opens its editor.
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, r.center());
        // A cell that refuses editing leaves no QLineEdit with focus, which is how false is
        // detected.
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        if (!editor)
            return false;
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents(); // the editor commits on the next pass of the event loop
        return true;
    }
    // Returns item texts in list order; with selectedOnly it keeps only the selected items.
    QStringList listEntries(QListWidget *l, bool selectedOnly = false)
    {
        QStringList out;
        for (int i = 0; i < l->count(); ++i)
            if (!selectedOnly || l->item(i)->isSelected())
                out << l->item(i)->text();
        return out;
    }

    ValuationFixture f;
    RecordingLink link;
};

} // namespace

TEST_F(MaintenanceWindows, DeleteSheetsListsFiltersAndDeletesTheSelection)
{
    // ids[0..4] are ACC, BEL, CIPLA, DLF and EXIDE, all on 25 Jan.
    QStringList ids;
    for (const char *s : {"ACC", "BEL", "CIPLA", "DLF", "EXIDE"})
        ids << f.addSheet(s, QDate(2024, 1, 25));
    const QString feb = f.addSheet("ACC", QDate(2024, 2, 29));
    QSqlQuery q(f.ctx().db.sql());
    // With EXIDE's working row gone, the default Previous view lists only ids[4], while Current
    // lists the other four January sheets plus feb.
    ASSERT_TRUE(q.exec("DELETE FROM TempSheetList WHERE Sheet = 'EXIDE|25-Jan-2024'"));
    frmDeleteSheets w(f.ctx(), f.sheets(), &link);
    show(&w);
    EXPECT_EQ(w.windowTitle(), "Delete Sheets");
    EXPECT_TRUE(child<QRadioButton>(&w, "optPrevious")->isChecked());
    QListWidget *list = child<QListWidget>(&w, "List1");
    EXPECT_EQ(listEntries(list), QStringList({ids[4]}));
    // The status counts the entries in the list.
    EXPECT_EQ(w.statusText(1), "Total : 1");

    click(&w, "optCurrent");
    EXPECT_EQ(listEntries(list), QStringList({ids[0], ids[1], ids[2], ids[3], feb}));
    EXPECT_EQ(listEntries(list, true).size(), 5) << "every entry starts selected";
    QComboBox *month = child<QComboBox>(&w, "Combo2");
    EXPECT_EQ(month->itemText(0), "(ALL)");
    // Month "02" narrows the list to the February sheet; index 0 ("(ALL)") restores it.
    month->setCurrentIndex(month->findText("02"));
    EXPECT_EQ(listEntries(list), QStringList({feb}));
    month->setCurrentIndex(0);

    // Unselect BEL and DLF, delete the rest.
    for (int row : {1, 3})
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    // Every entry starts selected, so the two clicks above toggled BEL and DLF off, leaving
    // ids[0], ids[2] and feb to delete.
    f.ui().answer(MsgAnswer::Yes);
    click(&w, "cmdDelete");
    // The question names how many sheets go, and which.
    EXPECT_EQ(f.ui().shown.first().text, "Delete Selected Sheets ?\r\n\r\n3 sheet(s) selected:\r\n"
                                             + QStringList({ids[0], ids[2], feb}).join("\r\n"));
    EXPECT_EQ(f.ui().shown.first().defaultButton, 2);
    // Deleted entries leave the list, and only those deleted are reported to the link.
    EXPECT_EQ(listEntries(list), QStringList({ids[1], ids[3]}));
    EXPECT_EQ(link.calls, QStringList({"deleted:" + QStringList({ids[0], ids[2], feb}).join(',')}));
    // 6 sheets were added, EXIDE's row was removed (5), and 3 were deleted, which leaves 2.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList"), 2);
    // The progress counter runs over all five listed entries, so feb, the last one, is reported as
    // 5 / 5 though only three were deleted.
    EXPECT_TRUE(f.ui().statusHistory.contains("Deleting : 5 / 5 " + feb));
    EXPECT_EQ(f.ui().status(3), "");
    EXPECT_EQ(w.statusText(1), "Total : 2");

    // A No leaves everything.
    f.ui().answer(MsgAnswer::No);
    // BEL and DLF remain in the list; the No answer leaves the table at 2 rows.
    click(&w, "cmdDelete");
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList"), 2);
}

// Many sheets selected: the question names the first ten and how many more (the log has all).
TEST_F(MaintenanceWindows, TheDeleteQuestionNamesTheFirstSheetsAndCountsTheRest)
{
    QStringList ids;
    // Names are padded to two digits, e.g. i = 3 gives SYM03.
    for (int i = 0; i < 12; ++i)
        ids << f.addSheet(QStringLiteral("SYM%1").arg(i, 2, 10, QChar('0')), QDate(2024, 1, 25));
    frmDeleteSheets w(f.ctx(), f.sheets(), &link);
    show(&w);
    click(&w, "optCurrent");
    f.ui().answer(MsgAnswer::No);
    click(&w, "cmdDelete");
    ASSERT_EQ(f.ui().shown.size(), 1);
    // 12 sheets are selected: ids.mid(0, 10) are named and 12 - 10 = 2 are only counted.
    EXPECT_EQ(f.ui().shown.first().text, "Delete Selected Sheets ?\r\n\r\n12 sheet(s) selected:\r\n"
                                             + ids.mid(0, 10).join("\r\n") + "\r\nand 2 more, listed in the log");
    // The last id is missing from the box but present in the log.
    EXPECT_TRUE(test::logText(f.ctx().log.fileName()).contains(ids.last()));
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList"), 12);
}

TEST_F(MaintenanceWindows, ChangeSymbolModeStartsFromOneOldSymbol)
{
    const QString nifty = f.addSheet("NIFTY", QDate(2024, 1, 25));
    const QString niftyFeb = f.addSheet("NIFTY", QDate(2024, 2, 29));
    f.addSheet("ACC", QDate(2024, 1, 25));
    // Hides the January NIFTY sheet so the rename can be checked to carry the hidden entry over.
    f.ctx().strHideSheets.hide(nifty);
    frmDeleteSheets w(f.ctx(), f.sheets(), &link);
    show(&w);
    // Turning the change mode on forces the Current view, relabels the button, shows the
    // new-symbol box and removes "(ALL)" from Combo4, so exactly one old symbol is chosen.
    QTest::mouseClick(child<QCheckBox>(&w, "chkChangeSymbol"), Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_TRUE(child<QRadioButton>(&w, "optCurrent")->isChecked());
    EXPECT_EQ(child<QPushButton>(&w, "cmdDelete")->text(), "Change Selected");
    EXPECT_TRUE(child<QComboBox>(&w, "comNewSymbol")->isVisible());
    QComboBox *symbol = child<QComboBox>(&w, "Combo4");
    EXPECT_EQ(symbol->findText("(ALL)"), -1);
    symbol->setCurrentIndex(symbol->findText("NIFTY"));
    EXPECT_EQ(listEntries(child<QListWidget>(&w, "List1")), QStringList({nifty, niftyFeb}));

    QComboBox *newSymbol = child<QComboBox>(&w, "comNewSymbol");
    newSymbol->setFocus();
    newSymbol->lineEdit()->selectAll();
    // Typed in lower case, yet the rows are stored under FINNIFTY.
    QTest::keyClicks(newSymbol->lineEdit(), "finnifty");
    f.ui().answer(MsgAnswer::Yes);
    click(&w, "cmdDelete");
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList WHERE Symbol = 'FINNIFTY'"), 2);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList WHERE Sheet = 'FINNIFTY|25-Jan-2024'"), 1);
    // A rename reports only "renamed"; no deletion callback fires.
    EXPECT_EQ(link.calls, QStringList({"renamed"}));
    // The hidden entry follows the sheet to its new id.
    EXPECT_TRUE(f.ctx().strHideSheets.contains("FINNIFTY|25-Jan-2024"));
    EXPECT_TRUE(listEntries(child<QListWidget>(&w, "List1")).isEmpty()) << "NIFTY has no sheets left";

    // Turning the mode off restores the delete label, hides the new-symbol box and brings back
    // "(ALL)".
    QTest::mouseClick(child<QCheckBox>(&w, "chkChangeSymbol"), Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_EQ(child<QPushButton>(&w, "cmdDelete")->text(), "&Delete Selected");
    EXPECT_FALSE(child<QComboBox>(&w, "comNewSymbol")->isVisible());
    EXPECT_EQ(symbol->itemText(0), "(ALL)");
}

// With no sheet selected Delete asks nothing and does nothing, and says so; a change likewise.
TEST_F(MaintenanceWindows, DeleteOrChangeWithNoSheetSelectedSaysNothingWasDone)
{
    const QString jan = f.addSheet("NIFTY", QDate(2024, 1, 25));
    const QString feb = f.addSheet("NIFTY", QDate(2024, 2, 29));
    frmDeleteSheets w(f.ctx(), f.sheets(), &link);
    show(&w);
    QListWidget *list = child<QListWidget>(&w, "List1");
    // Entries start selected, so one click on each row unselects all of them.
    auto unselectAll = [&] {
        for (int row = 0; row < list->count(); ++row)
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        ASSERT_TRUE(listEntries(list, true).isEmpty());
    };
    click(&w, "optCurrent");
    unselectAll();
    f.ui().answer(MsgAnswer::Yes);
    click(&w, "cmdDelete");
    // No question is shown at all, even though Yes was queued.
    EXPECT_EQ(f.ui().texts(), QStringList());
    EXPECT_EQ(w.statusText(1), "No sheet selected: nothing deleted");
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList"), 2);
    EXPECT_TRUE(link.calls.isEmpty());

    // Entering change mode refills the list, and its entries come back selected, so they are
    // unselected again before the change.
    QTest::mouseClick(child<QCheckBox>(&w, "chkChangeSymbol"), Qt::LeftButton, {}, QPoint(6, 6));
    ASSERT_EQ(listEntries(list), QStringList({jan, feb}));
    unselectAll();
    child<QComboBox>(&w, "comNewSymbol")->setEditText("FINNIFTY");
    f.ui().shown.clear();
    f.ui().answer(MsgAnswer::Yes);
    click(&w, "cmdDelete");
    ASSERT_EQ(f.ui().texts().size(), 2) << f.ui().texts().join(" / ").toStdString();
    // The second text names the old symbol that no selected sheet carries.
    EXPECT_EQ(f.ui().texts()[1], "No selected sheet has the symbol NIFTY: no symbol was changed.");
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList WHERE Symbol = 'NIFTY'"), 2);
    EXPECT_TRUE(link.calls.isEmpty());
}

TEST_F(MaintenanceWindows, AddStrikeWidensTheShownSheet)
{
    const QString acc = f.addSheet("ACC", QDate(2026, 12, 29));
    const QString infy = f.addSheet("INFY", QDate(2027, 1, 28), 21, 23);
    for (const char *kind : {"CE", "PE"})
        ASSERT_TRUE(f.sheets().AddStrikeRow(f.ctx().db, "Sheets,TempSheets", infy, 5000, kind, 20));
    // 4900 exists only in TempSheets, yet it is what lblBelow shows below.
    ASSERT_TRUE(f.sheets().AddStrikeRow(f.ctx().db, "TempSheets", infy, 4900, "CE", 20));
    QSqlQuery q(f.ctx().db.sql());
    // The sheet's PriceDiff seeds txtPriceDiff.
    ASSERT_TRUE(q.exec("UPDATE TempSheetList SET PriceDiff = 100 WHERE Sheet = 'INFY|28-Jan-2027'"));
    link.shown = infy;
    frmAddStrike w(f.ctx(), f.sheets(), &link);
    show(&w);
    EXPECT_EQ(w.windowTitle(), "Add Strike");
    QComboBox *sheet = child<QComboBox>(&w, "comSheet");
    EXPECT_EQ(sheet->currentText(), infy) << "the sheet on screen";
    EXPECT_EQ(child<QLabel>(&w, "lblAbove")->text(), "5000");
    EXPECT_EQ(child<QLabel>(&w, "lblBelow")->text(), "4900");
    EXPECT_EQ(child<QLineEdit>(&w, "txtPriceDiff")->text(), "100");

    type(&w, "txtStrikes", "3");
    // Three strikes at a step of 100 above 5000 give 5100, 5200 and 5300, each with a CE and a PE
    // row.
    click(&w, "cmdAdd1");
    EXPECT_EQ(f.ui().texts().last(), "Strikes Added!\r\nrefresh (alt+i) the Portfolio");
    for (double strike : {5100.0, 5200.0, 5300.0})
        EXPECT_EQ(f.count("SELECT count(*) FROM TempSheets WHERE Sheet = ? AND Strike = ?", {infy, strike}), 2);
    // The label follows the new top strike.
    EXPECT_EQ(child<QLabel>(&w, "lblAbove")->text(), "5300");
    EXPECT_EQ(link.calls, QStringList({"CheckMiniMax"}));

    // Below: 4900 is only in the working table; the saved one gets it now, nothing is doubled.
    click(&w, "optBelow");
    type(&w, "txtStrikes", "1");
    // A step of 0 is refused with the Price Diff message.
    type(&w, "txtPriceDiff", "0");
    click(&w, "cmdAdd1");
    EXPECT_EQ(f.ui().texts().last(), "Price Diff! Invalid");
    type(&w, "txtPriceDiff", "100");
    // The range moved since the sheet was chosen: nothing is added.
    ASSERT_TRUE(f.sheets().AddStrikeRow(f.ctx().db, "TempSheets", infy, 4800, "PE", 20));
    click(&w, "cmdAdd1");
    EXPECT_EQ(f.ui().texts().last(), "Min Strike is 4800Not 4900");
    sheet->setCurrentIndex(sheet->findText(acc));
    // Choosing a sheet with no strike rows shows the error at once, with the sheet id appended.
    EXPECT_EQ(f.ui().texts().last(), "Error : No Max or Min Strike Found!!!" + acc);
    sheet->setCurrentIndex(sheet->findText(infy));
    // Reselecting INFY rereads the minimum as 4800, so one step below books 4700 as a CE and a PE
    // row.
    click(&w, "cmdAdd1");
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheets WHERE Sheet = ? AND Strike = 4700", {infy}), 2);
    // No strikes, or more than the box's three digits hold (pasted past its length: "1e9").
    const int rowsBefore = f.count("SELECT count(*) FROM TempSheets WHERE Sheet = ?", {infy});
    // setText bypasses typing, so the window's own check must refuse both values.
    for (const char *typed : {"0", "1e9"}) {
        child<QLineEdit>(&w, "txtStrikes")->setText(QLatin1String(typed));
        f.ui().shown.clear();
        click(&w, "cmdAdd1");
        EXPECT_EQ(f.ui().texts(), QStringList{"Strikes! Invalid"}) << typed;
    }
    type(&w, "txtStrikes", "1");
    child<QLineEdit>(&w, "txtPriceDiff")->setText("1e99");
    f.ui().shown.clear();
    click(&w, "cmdAdd1");
    EXPECT_EQ(f.ui().texts(), QStringList{"Price Diff! Invalid"});
    // None of the refused tries added a row.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheets WHERE Sheet = ?", {infy}), rowsBefore);
}

TEST_F(MaintenanceWindows, AddStrikeOnASheetThatLeftTheWorkingSetSaysNothingWasAdded)
{
    const QString infy = f.addSheet("INFY", QDate(2027, 1, 28));
    for (const char *kind : {"CE", "PE"})
        ASSERT_TRUE(f.sheets().AddStrikeRow(f.ctx().db, "Sheets,TempSheets", infy, 5000, kind, 20));
    frmAddStrike w(f.ctx(), f.sheets(), &link);
    show(&w);
    ASSERT_EQ(child<QComboBox>(&w, "comSheet")->currentText(), infy);
    // The sheet's working row goes while the window shows it; its strike rows stay behind.
    QSqlQuery q(f.ctx().db.sql());
    // Every working row is removed while the window still shows INFY.
    ASSERT_TRUE(q.exec("DELETE FROM TempSheetList"));
    // Rows in both strike tables are summed so that a row added to either one would show.
    const int rowsBefore = f.count("SELECT count(*) FROM TempSheets") + f.count("SELECT count(*) FROM Sheets");
    type(&w, "txtStrikes", "2");
    click(&w, "cmdAdd1");
    EXPECT_EQ(f.ui().texts().last(),
              "Strikes NOT Added !\r\n" + infy + " is not among the working sheets: no strike was added.");
    // The success text must not appear alongside the refusal.
    EXPECT_FALSE(f.ui().texts().contains("Strikes Added!\r\nrefresh (alt+i) the Portfolio"));
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheets") + f.count("SELECT count(*) FROM Sheets"), rowsBefore);
}

TEST_F(MaintenanceWindows, HideSheetsSavesTheTicksAndTheListSurvivesARestart)
{
    const QString a = f.addSheet("BANKNIFTY", QDate(2024, 1, 25));
    const QString b = f.addSheet("NIFTY", QDate(2024, 1, 25));
    ASSERT_TRUE(f.engine().ModifyOption(b, 21000, "CE", 50, 10, 1, "1", kTime, true, false, "NSE"));
    frmHideSheets w(f.ctx(), &link);
    show(&w);
    FlexGrid *g = w.grid();
    // One header row plus the two sheets.
    ASSERT_EQ(g->rows(), 3);
    EXPECT_EQ(g->textMatrix(1, 1), a);
    // Column 4 of NIFTY shows the 50 passed to ModifyOption above.
    EXPECT_EQ(g->textMatrix(2, 4), "50");
    // Column 0 holds the hide tick; the click toggles it on.
    clickCell(g, 2, 0); // hide NIFTY
    clickCell(g, 1, 1); // the Sheet column refuses
    EXPECT_EQ(g->textMatrix(1, 1), a);
    click(&w, "cmdSave");
    EXPECT_EQ(link.calls, QStringList({"FillSheetCombo"}));
    // The file holds each hidden id in single quotes followed by a comma and CRLF, compared as
    // Latin-1 bytes.
    EXPECT_EQ(kav::test::readBytes(HideSheetsFilePath(f.ctx().paths)), ("'" + b + "',\r\n").toLatin1());

    // A restart reads it back; NIFTY hidden does not hide BANKNIFTY.
    f.ctx().strHideSheets.clear();
    ASSERT_TRUE(ReadSettingsHideSheets(f.ctx(), HideSheetsFilePath(f.ctx().paths)));
    EXPECT_EQ(f.ctx().strHideSheets.ids(), QStringList({b}));
    frmHideSheets again(f.ctx(), &link);
    // A new window ticks rows from the list as read back from the file.
    EXPECT_FALSE(again.grid()->cellChecked(1, 0));
    EXPECT_TRUE(again.grid()->cellChecked(2, 0));

    // "Options = 0" keeps BANKNIFTY only; unhiding in that view leaves NIFTY hidden.
    QTest::mouseClick(child<QCheckBox>(&w, "chkOptions"), Qt::LeftButton, {}, QPoint(6, 6));
    // With the box ticked, only BANKNIFTY, the sheet with no options, stays in the grid.
    ASSERT_EQ(g->rows(), 2);
    EXPECT_EQ(g->textMatrix(1, 1), a);
    click(&w, "cmdSave");
    EXPECT_EQ(f.ctx().strHideSheets.ids(), QStringList({b}));
}

// Sheets whose ids hold an apostrophe or letters outside Latin-1, hidden through the window, are
// still hidden after a restart, and the sheet beside them is still shown.
TEST_F(MaintenanceWindows, HiddenSheetsWithAnApostropheOrDevanagariStayHiddenAfterARestart)
{
    const QString plain = f.addSheet("ACC", QDate(2024, 1, 25));
    const QString apostrophe = f.addSheet("DR'S", QDate(2024, 1, 25));
    const QString devanagari = f.addSheet(QStringLiteral("\u0916\u093E\u0924\u093E"), QDate(2024, 1, 25));
    frmHideSheets w(f.ctx(), &link);
    show(&w);
    FlexGrid *g = w.grid();
    // One header row plus three sheets.
    ASSERT_EQ(g->rows(), 4);
    // Ticks every sheet except ACC.
    for (int row = 1; row < g->rows(); ++row)
        if (g->textMatrix(row, 1) != plain)
            clickCell(g, row, 0);
    click(&w, "cmdSave");
    // Saving ids with an apostrophe or non-Latin-1 letters raises no message.
    ASSERT_TRUE(f.ui().texts().isEmpty()) << f.ui().texts().join(" | ").toStdString();

    f.ctx().strHideSheets.clear();
    ASSERT_TRUE(ReadSettingsHideSheets(f.ctx(), HideSheetsFilePath(f.ctx().paths)));
    EXPECT_EQ(f.ctx().strHideSheets.ids(), QStringList({apostrophe, devanagari}));
    frmHideSheets again(f.ctx(), &link);
    for (int row = 1; row < again.grid()->rows(); ++row)
        EXPECT_EQ(again.grid()->cellChecked(row, 0), again.grid()->textMatrix(row, 1) != plain) << row;
}

TEST_F(MaintenanceWindows, BonusAppliedFromTheWindowAndDeletedAgain)
{
    const QString acc = f.valuedSheet("ACC", QDate(2026, 12, 29), 500, 15);
    // A future of 100 at 500 and a 5000 CE option of 100 at 40.
    ASSERT_TRUE(f.engine().ModifyFuture(acc, 100, 500, 1, "1", kTime, true, false, "NSE"));
    ASSERT_TRUE(f.engine().ModifyOption(acc, 5000, "CE", 100, 40, 2, "2", kTime, true, false, "NSE"));
    CorporateActions actions(f.ctx(), f.engine(), f.rebuild(), &f.revaluation());
    link.shown = acc;
    frmBonusSplit w(f.ctx(), actions, &link);
    show(&w);
    EXPECT_EQ(w.windowTitle(), "Bonus Split");
    EXPECT_EQ(child<QLineEdit>(&w, "txtRatio")->text(), "2");
    // The bonus ratio starts at 2 and cannot be edited.
    EXPECT_FALSE(child<QLineEdit>(&w, "txtRatio")->isEnabled());
    FlexGrid *g = w.grid();
    ASSERT_EQ(g->rows(), 3);
    EXPECT_EQ(g->textMatrix(1, 1), "FUT");
    // New quantity 100 × 2 = 200, and the option's strike 5000 / 2 = 2500.
    EXPECT_EQ(g->textMatrix(1, 6), "200");
    EXPECT_EQ(g->textMatrix(2, 5), "2500");
    QPushButton *apply = child<QPushButton>(&w, "cmdApply");
    QPushButton *del = child<QPushButton>(&w, "cmdDelete");
    EXPECT_TRUE(apply->isEnabled());
    // Apply is enabled and Delete disabled before any action is stored.
    EXPECT_FALSE(del->isEnabled());

    // An edited value off the rule turns blue; a position worth more than 1% off marks its sheet.
    ASSERT_TRUE(editCell(g, 2, 7, "19"));
    EXPECT_EQ(g->cellBackColor(2, 7), QColor(Qt::blue));
    EXPECT_EQ(g->cellForeColor(2, 0), QColor(Qt::red));
    ASSERT_TRUE(editCell(g, 2, 7, "20"));
    EXPECT_EQ(g->cellBackColor(2, 7), QColor(Qt::white));
    EXPECT_EQ(g->cellForeColor(2, 0), QColor(Qt::black));
    EXPECT_FALSE(editCell(g, 1, 5, "7")) << "a future has no strike to change";
    EXPECT_FALSE(editCell(g, 1, 3, "7")) << "old values stay";
    EXPECT_EQ(g->textMatrix(1, 5), "0");

    // Apply doubles the future to 200, books 200 units at strike 2500, asks the link to reload,
    // and swaps which button is enabled.
    click(&w, "cmdApply");
    EXPECT_EQ(f.sheetRow(acc)["Future"].toInt(), 200);
    EXPECT_EQ(f.strike(acc, 2500, "CE")["Units"].toInt(), 200);
    EXPECT_EQ(link.calls, QStringList({"reload"}));
    EXPECT_TRUE(f.ui().texts().contains("Action Already Exists !!!"));
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_TRUE(del->isEnabled());

    // Delete restores the future to 100 and the 5000 CE to 100, and empties the 2500 strike.
    click(&w, "cmdDelete");
    EXPECT_EQ(f.sheetRow(acc)["Future"].toInt(), 100);
    EXPECT_EQ(f.strike(acc, 5000, "CE")["Units"].toInt(), 100);
    EXPECT_EQ(f.strike(acc, 2500, "CE")["Units"].toInt(), 0);
    EXPECT_EQ(w.statusText(), "DELETED Action Successfull !!!");
    EXPECT_TRUE(apply->isEnabled());

    // A split of 10 into 2, then a dividend typed into the Ratio box.
    click(&w, "optSplit");
    type(&w, "txtFrom", "10");
    type(&w, "txtTo", "2");
    // Ratio = To / From = 2 / 10 = 0.2, so the future's 100 becomes 100 / 0.2 = 500.
    EXPECT_EQ(child<QLineEdit>(&w, "txtRatio")->text(), "0.2");
    EXPECT_EQ(g->textMatrix(1, 6), "500");
    type(&w, "txtTo", "0");
    // A To of 0 disables Apply.
    EXPECT_FALSE(apply->isEnabled()) << "New must be above 0";
    type(&w, "txtTo", "2");
    click(&w, "optDividend");
    type(&w, "txtRatio", "8.5");
    EXPECT_TRUE(apply->isEnabled());
    // The dividend lowers the strike: 5000 - 8.5 = 4991.5.
    EXPECT_EQ(g->textMatrix(2, 5), "4991.5");
    click(&w, "cmdApply");
    EXPECT_EQ(w.statusText(), "Action Already Exists !!!");
    // The new strike carries the old 100 units at the traded 40.
    EXPECT_EQ(f.strike(acc, 4991.5, "CE")["Units"].toInt(), 100);
    EXPECT_DOUBLE_EQ(f.strike(acc, 4991.5, "CE")["Traded"].toDouble(), 40);
}

// A dividend larger than every strike leaves no strike to book: sixty positions are refused, the
// box names the first ones and fits the screen, the log names them all.
TEST_F(MaintenanceWindows, ManyPositionsRefusedByAnActionAreToldInAShortBox)
{
    const QString acc = f.valuedSheet("ACC", QDate(2026, 12, 29), 500, 15);
    QStringList refused;
    // Sixty one-lot CE positions at strikes 1001 to 1060, each booked under its own trade number.
    for (int strike = 1001; strike <= 1060; ++strike) {
        ASSERT_TRUE(f.engine().ModifyOption(acc, strike, "CE", 1, 40, strike, QString::number(strike), kTime, true,
                                            false, "NSE"));
        refused << acc + " CE " + QString::number(strike);
    }
    CorporateActions actions(f.ctx(), f.engine(), f.rebuild(), &f.revaluation());
    link.shown = acc;
    frmBonusSplit w(f.ctx(), actions, &link);
    show(&w);
    click(&w, "optDividend");
    // 5000 exceeds every strike, so no position has a strike left after the dividend.
    type(&w, "txtRatio", "5000");
    // One header row plus the sixty positions.
    ASSERT_EQ(w.grid()->rows(), 61);
    ASSERT_TRUE(child<QPushButton>(&w, "cmdApply")->isEnabled());
    f.ui().shown.clear();
    const int trades = f.count("SELECT count(*) FROM TempTrack");
    click(&w, "cmdApply");
    EXPECT_EQ(w.statusText(), "Action NOT Applied !!!");
    // The trade count taken before Apply is unchanged.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), trades) << "nothing booked";
    ASSERT_EQ(f.ui().texts().size(), 1);
    const QString box = f.ui().texts().first();
    EXPECT_TRUE(box.startsWith("Action NOT Applied !!!\r\nNothing was booked. These positions could not be booked:\r\n"))
        << box.toStdString();
    // The box is checked against all sixty refused names and the log text.
    kav::test::expectShortList(box, refused, kav::test::logText(f.ctx().log.fileName()));
}

TEST_F(MaintenanceWindows, ATradeAfterTheGridFilledIsNotBookedFromTheOldFigures)
{
    const QString acc = f.valuedSheet("ACC", QDate(2026, 12, 29), 800, 15);
    // 450 at 1680 shows in the grid as 450 × 2 = 900 at 1680 / 2 = 840.
    ASSERT_TRUE(f.engine().ModifyFuture(acc, 450, 1680, 1, "1", kTime, true, false, "NSE"));
    CorporateActions actions(f.ctx(), f.engine(), f.rebuild(), &f.revaluation());
    link.shown = acc;
    frmBonusSplit w(f.ctx(), actions, &link);
    show(&w);
    FlexGrid *g = w.grid();
    ASSERT_EQ(g->rows(), 2);
    EXPECT_EQ(g->textMatrix(1, 6), "900");
    EXPECT_EQ(g->textMatrix(1, 7), "840");

    // 50 more come in free after the window showed 450: the position is now 500 at 1512.
    ASSERT_TRUE(f.engine().ModifyFuture(acc, 50, 0, 2, "2", kTime, true, false, "NSE"));
    // The figures shown no longer match the position, so Apply refuses and books nothing, not even
    // a row with TradeNum '-1'.
    click(&w, "cmdApply");
    EXPECT_TRUE(f.ui().texts().last().startsWith("Action NOT Applied !!!\r\nThe positions of ACC changed"))
        << f.ui().texts().last().toStdString();
    EXPECT_EQ(w.statusText(), "Action NOT Applied !!!");
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNum = '-1'"), 0);
    EXPECT_EQ(f.sheetRow(acc)["Future"].toInt(), 500);
    // The grid shows the position as it is, and Apply books from it.
    EXPECT_EQ(g->textMatrix(1, 3), "500");
    EXPECT_EQ(g->textMatrix(1, 6), "1000");
    EXPECT_EQ(g->textMatrix(1, 7), "756");
    // A second Apply now books from the refreshed figures.
    click(&w, "cmdApply");
    EXPECT_EQ(f.sheetRow(acc)["Future"].toInt(), 1000);
    EXPECT_DOUBLE_EQ(f.sheetRow(acc)["Traded"].toDouble(), 756);
}

// The window's road: a bonus, a dividend the next day, then Delete on the bonus is refused by the
// dividend's name and books nothing; a dividend on a symbol held only as a future says that
// nothing was applied.
TEST_F(MaintenanceWindows, ABonusIsNotDeletedUnderALaterDividendAndADividendOnAFutureAppliesNothing)
{
    const QString acc = f.valuedSheet("ACC", QDate(2026, 12, 29), 2000, 15);
    // ACC holds equity at 1990 and 400 CE at strike 2000 at 20.
    ASSERT_TRUE(f.engine().ModifyEquity(acc, 100, 1990, 1, "1", kTime, true, false, "NSE"));
    ASSERT_TRUE(f.engine().ModifyOption(acc, 2000, "CE", 400, 20, 2, "2", kTime, true, false, "NSE"));
    const QString bel = f.valuedSheet("BEL", QDate(2026, 12, 29), 200, 15);
    ASSERT_TRUE(f.engine().ModifyFuture(bel, 10, 200, 3, "3", kTime, true, false, "NSE"));
    CorporateActions actions(f.ctx(), f.engine(), f.rebuild(), &f.revaluation());
    link.shown = acc;
    frmBonusSplit w(f.ctx(), actions, &link);
    show(&w);
    auto *exDate = child<QDateEdit>(&w, "DTPicker1");
    const QDate today = exDate->date();

    // The 1:1 bonus moves the 2000 CE to strike 1000 with 400 × 2 = 800 units.
    click(&w, "cmdApply"); // a bonus of 1 on 1 today
    ASSERT_EQ(f.strike(acc, 1000, "CE")["Units"].toInt(), 800);
    exDate->setDate(today.addDays(1));
    click(&w, "optDividend");
    type(&w, "txtRatio", "8.5");
    // The next day's dividend moves those 800 units from 1000 to 1000 - 8.5 = 991.5.
    click(&w, "cmdApply");
    ASSERT_EQ(f.strike(acc, 991.5, "CE")["Units"].toInt(), 800);
    // Snapshot taken after both actions, so the refused Delete can be checked to change nothing.
    const QVariantMap accAfterBoth = f.sheetRow(acc);
    const int trades = f.count("SELECT count(*) FROM TempTrack");

    click(&w, "optBonus");
    exDate->setDate(today);
    // Delete is enabled for a bonus on today's date, yet it must still refuse.
    ASSERT_TRUE(child<QPushButton>(&w, "cmdDelete")->isEnabled());
    f.ui().shown.clear();
    click(&w, "cmdDelete");
    EXPECT_EQ(w.statusText(), "Action NOT Deleted !!!");
    EXPECT_EQ(f.ui().texts(),
              QStringList({"Action NOT Deleted !!!\r\nThe Bonus of " + today.toString("dd/MM/yyyy")
                           + " on ACC cannot be deleted while an action applied after it stands: delete Dividend of "
                           + today.addDays(1).toString("dd/MM/yyyy") + " first."}));
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), trades);
    EXPECT_EQ(f.sheetRow(acc), accAfterBoth);
    // The 1000 strike stays empty because the dividend moved its units to 991.5.
    EXPECT_EQ(f.strike(acc, 1000, "CE")["Units"].toInt(), 0) << "no pair of the dividend stands beside a bonus undone";

    // BEL holds only a future: a dividend changes none of it.
    child<QComboBox>(&w, "comSymbol")->setCurrentText("BEL");
    click(&w, "optDividend");
    type(&w, "txtRatio", "5");
    ASSERT_TRUE(child<QPushButton>(&w, "cmdApply")->isEnabled());
    f.ui().shown.clear();
    click(&w, "cmdApply");
    EXPECT_EQ(w.statusText(), "Action NOT Applied !!!");
    EXPECT_EQ(f.ui().texts(), QStringList({"Action NOT Applied !!!\r\nNo position of BEL changes with this Dividend: "
                                           "nothing was booked."}));
    // BEL keeps its one original trade; no row was added.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE Sheet = ?", {bel}), 1);
}
