/*
 * Drives the preferences window through Qt Test clicks and typed keys on a fresh install root.
 * Each test then checks what lands in the trade-file path list file, the SETTINGS table and the
 * services handed to the window. The fixture builds the path list and the window per test and
 * wires those services to counters and a local timer. It also offers helpers that type into named
 * boxes, click named buttons and hit grid cells by row. Tests compare the path list file byte for
 * byte against lines built by line(), so numbering, separators and the closing blank line are
 * checked together.
 */
#include "core/ui/flexgrid.h"
#include "book/busyflag.h"
#include "import/tradefilepathlist.h"
#include "import/ui/frmSettings.h"
#include "store/schema.h"
#include "store/settingstable.h"
#include "support/importfixture.h"
#include "support/plainfileaccess.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// The preferences window on a fresh install root, with the run's path list and a timer standing
// for the main window's timed load.
struct SettingsFixture : ImportFixture {
    // Members are built in declaration order, so list, legacy, the timer and services already
    // exist when the body runs. The services must be wired before openWindow, because the window
    // is given them at construction.
    SettingsFixture() : list(ctx())
    {
        // Each service reports into the fixture. The timed load is this local timer, price checks
        // are counted, and folders asked to open are collected, so tests can see what Update or
        // Load Folder applied without a main window.
        services.tmrOnlineLoad = [this] { return &tmrOnlineLoad; };
        services.CheckOnlinePrice = [this] { ++onlinePriceChecks; };
        services.ShowLoadFolder = [this](const QString &folder) { loadFolders << folder; };
        services.loadBusy = &loadBusy;
        openWindow();
    }
    // Builds a new window over the same list, legacy folders and services; tests reset window and
    // call this again to see what a fresh window reads back.
    void openWindow()
    {
        window = std::make_unique<frmSettings>(ctx(), list, legacy, services);
        // Waiting until the window is exposed lets later mouse clicks land on laid-out widgets.
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // Creates terminal/<name> under the fixture root and returns its path. Asking for the same
    // name again gives the same path, as the offline-folder test relies on.
    QString folder(const QString &name)
    {
        const QString path = file("terminal/" + name);
        QDir().mkpath(path);
        return path;
    }
    // Looks up a child widget by object name. A missing name records a failure that carries the
    // name, and nullptr is returned.
    template <class W>
    W *find(const char *name)
    {
        W *w = window->findChild<W *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char *name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    // Replaces the box's text the way a user would, so the window sees its edit events. Select-all
    // plus Ctrl+A and Delete clear the old text before the new characters are keyed in.
    void type(const char *box, const QString &text)
    {
        QLineEdit *b = find<QLineEdit>(box);
        b->selectAll();
        b->setFocus();
        QTest::keyClick(b, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(b, Qt::Key_Delete);
        // QTest maps only ASCII to keys: other letters come as the text of a key event.
        for (const QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClicks(b, QString(c));
            else
                QTest::sendKeyEvent(QTest::Click, b, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    // Fills the fields of one path-list entry. The date format mmdd and postfix trd match what
    // line() writes, and the hot key is chosen in comButton.
    void entry(const QString &path, const QString &prefix, const QString &button = "F8")
    {
        type("txtPath", path);
        type("txtFormat8", prefix);
        type("txtFormat0", "mmdd");
        type("txtFormat4", "trd");
        find<QComboBox>("comButton")->setCurrentText(button);
    }
    // The grid counts its header as row 0 (three entries give rows() of 4) while its model does
    // not, so row - 1 is the model row. A click in column 2 picks the entry into the edit boxes.
    void pickRow(int row)
    {
        FlexGrid *g = window->grid();
        const QRect r = g->visualRect(g->model()->index(row - 1, 2));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Same row mapping as pickRow, but a click in column 0 ticks the row for Delete.
    void tick(int row)
    {
        FlexGrid *g = window->grid();
        const QRect r = g->visualRect(g->model()->index(row - 1, 0));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Raw bytes, so comparisons see every comma and CRLF exactly.
    QByteArray listFile() const { return readBytes(file("TradeFilePathList.txt")); }
    // Flattens every column of every SETTINGS row into one list, so a before/after comparison
    // catches any changed value and any added or removed row.
    QVariantList settingsRow()
    {
        QSqlQuery q(ctx().db.sql());
        q.exec("SELECT * FROM SETTINGS");
        QVariantList out;
        while (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                out << q.value(i);
        return out;
    }

    // The path list under test, shared with the window; tests read its rows and count directly.
    TradeFilePathList list;
    LegacyTradeFolders legacy;
    QTimer tmrOnlineLoad;
    SettingsWindowServices services;
    // Counts CheckOnlinePrice calls: zero after a refused Update, one after an applied one.
    int onlinePriceChecks = 0;
    QStringList loadFolders;
    // Tests hold this through BusyGuard to stand for a running load; the window gets its address.
    BusyFlag loadBusy;
    // Held by pointer so a test can destroy the window and open a fresh one over the same storage.
    std::unique_ptr<frmSettings> window;
};

// One path-list line as the file holds it, e.g. line("2", "/r/b", "B") gives
// "2,NSE,CM,/r/b,B,mmdd,trd,F8,1\r\n". Tests append the file's closing "\r\n" themselves.
QByteArray line(const QString &index, const QString &folder, const QString &prefix, const char *button = "F8")
{
    return (index + ",NSE,CM," + folder + "," + prefix + ",mmdd,trd," + button + ",1\r\n").toLatin1();
}

} // namespace

TEST(frmSettings, AddModifyAndDeleteRewriteThePathListNumberedFromOne)
{
    SettingsFixture f;
    const QString a = f.folder("a"), b = f.folder("b"), c = f.folder("c");
    // With no row picked the index label shows "-1".
    EXPECT_EQ(f.window->lblPathIndex(), "-1");
    f.entry(a, "A");
    f.click("cmdAdd");
    f.entry(b, "B", "Ctr+F8");
    f.click("cmdAdd");
    f.entry(c, "C");
    f.click("cmdAdd");
    // Three adds give lines numbered 1 to 3 in add order; the grid holds its header plus three
    // rows.
    EXPECT_EQ(f.listFile(), line("1", a, "A") + line("2", b, "B", "Ctr+F8") + line("3", c, "C") + "\r\n");
    EXPECT_EQ(f.window->grid()->rows(), 4);

    // Picking row 2 shows its entry; Modify overwrites it in place.
    f.pickRow(2);
    EXPECT_EQ(f.window->lblPathIndex(), "2");
    EXPECT_EQ(f.find<QLineEdit>("txtPath")->text(), b);
    EXPECT_EQ(f.find<QComboBox>("comButton")->currentText(), "Ctr+F8");
    f.type("txtFormat8", "BB");
    f.click("cmdModify");
    EXPECT_EQ(f.listFile(), line("1", a, "A") + line("2", b, "BB", "Ctr+F8") + line("3", c, "C") + "\r\n");

    // Two ticked rows go; the rest is numbered again from 1.
    f.tick(1);
    f.tick(3);
    f.click("cmdDelete");
    // Rows 1 and 3 go, and B's line is renumbered from 2 to 1.
    EXPECT_EQ(f.listFile(), line("1", b, "BB", "Ctr+F8") + "\r\n");
    EXPECT_EQ(f.window->grid()->rows(), 2);
    EXPECT_EQ(f.window->grid()->textMatrix(1, 1), "1");
    EXPECT_EQ(f.list.count(), 1);
}

// With no row picked (index "-1"), Modify writes nothing, even though the boxes hold a valid new
// entry.
TEST(frmSettings, ModifyBeforeAnyPickChangesNothing)
{
    SettingsFixture f;
    const QString a = f.folder("a");
    f.entry(a, "A");
    f.click("cmdAdd");
    const QByteArray before = f.listFile();
    f.entry(f.folder("other"), "X");
    f.click("cmdModify");
    EXPECT_EQ(f.listFile(), before);
}

TEST(frmSettings, AMissingFolderOrADuplicateIsRefusedAndAnOfflineRowIsKept)
{
    SettingsFixture f;
    const QString a = f.folder("a"), b = f.folder("b");
    const QString gone = f.file("terminal/gone");
    f.entry(gone, "");
    f.click("cmdAdd");
    // The message puts the folder and the complaint on two lines joined by CRLF.
    EXPECT_EQ(f.window->statusText(1), "Folder " + gone + "\r\nDoes not Exists!!!");
    EXPECT_EQ(f.list.count(), 0);

    f.entry(a, "A");
    f.click("cmdAdd");
    // The duplicate check ignores letter case, so prefix "a" matches the stored "A".
    f.entry(a, "a"); // the same four values in other letters
    f.click("cmdAdd");
    EXPECT_EQ(f.ui().texts().last(), "This Path And Setting Already Exists!!!");
    EXPECT_EQ(f.list.count(), 1);

    // A folder that goes offline keeps its row (and its line) through the next change.
    f.entry(b, "B");
    f.click("cmdAdd");
    QDir(a).removeRecursively();
    f.entry(f.folder("c"), "C");
    f.click("cmdAdd");
    // The removed folder keeps its line and number 1 when Add rewrites the file.
    EXPECT_EQ(f.listFile(), line("1", a, "A") + line("2", b, "B") + line("3", f.folder("c"), "C") + "\r\n");
    ASSERT_EQ(f.list.count(), 3);
    EXPECT_TRUE(f.list.rows()[0].inactive);
    EXPECT_FALSE(f.list.rows()[0].loadable());
    // The offline row is drawn in column 4 in a colour different from a live row's.
    EXPECT_NE(f.window->grid()->cellForeColor(1, 4), f.window->grid()->cellForeColor(2, 4));
}

TEST(frmSettings, ValuesThePathListFileCannotKeepAreRefusedWhereTyped)
{
    // A "," in a field shifted the row when the file was read at the next start; a folder outside
    // Latin-1 came back as "?".
    const QString odd = QString::fromUtf8("\u0928\u093f\u092b\u094d\u091f\u0940");
    // Which box gets the bad text, the text itself, and the exact status Add or Modify must show.
    struct Case {
        const char *box;
        QString typed;
        QString status;
    } cases[] = {
        {"txtPath", "/trades/a,b", "FolderPath \"/trades/a,b\" may not hold a \",\": the path list keeps its fields apart by \",\""},
        {"txtFormat8", "P,1", "Prefix \"P,1\" may not hold a \",\": the path list keeps its fields apart by \",\""},
        {"txtFormat0", "dd,MM", "DateFormat \"dd,MM\" may not hold a \",\": the path list keeps its fields apart by \",\""},
        {"txtFormat4", ",trd", "PostFix \",trd\" may not hold a \",\": the path list keeps its fields apart by \",\""},
        {"txtPath", odd, "FolderPath \"" + odd + "\" holds a character the path list file cannot keep"},
        {"txtFormat8", odd, "Prefix \"" + odd + "\" holds a character the path list file cannot keep"},
    };
    SettingsFixture f;
    const QString a = f.folder("a");
    f.entry(a, "A");
    f.click("cmdAdd");
    const QByteArray before = f.listFile();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.box);
        // Each bad value goes through both Add and Modify. Picking row 1 first gives Modify a
        // target, so its refusal comes from the value alone.
        for (const char *button : {"cmdAdd", "cmdModify"}) {
            SCOPED_TRACE(button);
            f.pickRow(1);
            f.entry(f.folder("b"), "B");
            // A folder named as typed exists, so only the text itself is refused.
            const QString typed = QString(c.box) == "txtPath" ? f.folder(c.typed.section('/', -1)) : c.typed;
            f.type(c.box, QString(c.box) == "txtPath" ? typed : c.typed);
            f.click(button);
            // The expected message names the folder actually typed, so the case's short path is
            // swapped for it.
            const QString expected = QString(c.box) == "txtPath" ? QString(c.status).replace(c.typed, typed) : c.status;
            EXPECT_EQ(f.window->statusText(1), expected);
            // After every refusal the file bytes and the row count stay as they were.
            EXPECT_EQ(f.listFile(), before);
            EXPECT_EQ(f.list.count(), 1);
        }
    }
}

// The format Update stores goes into the path list as Add takes it: a value Add refuses is
// refused by Update too, in the same words, and nothing is stored.
TEST(frmSettings, UpdateRefusesTheFormatValuesAddRefuses)
{
    SettingsFixture f;
    const QString a = f.folder("a");
    const struct {
        const char *box;
        QString typed;
    } cases[] = {{"txtFormat8", "P,1"}, {"txtFormat0", "dd,MM"}, {"txtFormat4", ",trd"},
                 {"txtFormat8", QString::fromUtf8("\u0928\u093f")}};
    // SETTINGS is snapshot once, and each refused Update must leave it exactly so.
    const QVariantList before = f.settingsRow();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.box);
        f.entry(a, "P");
        f.type(c.box, c.typed);
        f.click("cmdAdd");
        // Add's refusal is kept, and the label is cleared so the text seen after Update must come
        // from Update itself.
        const QString addSaid = f.window->statusText(1);
        ASSERT_FALSE(addSaid.isEmpty());
        f.window->findChild<QLabel *>("StatusBar1Panel1")->clear();
        f.click("cmdUpdate");
        EXPECT_EQ(f.window->statusText(1), addSaid);
        EXPECT_EQ(f.settingsRow(), before);
        // No price check means Update applied nothing either.
        EXPECT_EQ(f.onlinePriceChecks, 0);
    }
}

// The path list's file could not be read at an Update: the window keeps the rows it had, and
// neither Add, Modify, Delete nor anything else writes the file over; once it reads again, the
// changes go on as ever.
TEST(frmSettings, APathListThatCouldNotBeReadIsNeverWrittenOver)
{
    SettingsFixture f;
    const QString a = f.folder("a"), b = f.folder("b"), c = f.folder("c");
    f.entry(a, "A");
    f.click("cmdAdd");
    f.entry(b, "B");
    f.click("cmdAdd");
    const QByteArray rows = f.listFile();
    ASSERT_EQ(rows, line("1", a, "A") + line("2", b, "B") + "\r\n");
    const QString listFile = f.file("TradeFilePathList.txt");
    {
        PlainFileAccess plain;
        // Where clearing permissions would not block the read, the test cannot show the unread
        // state and is skipped.
        if (!plain.active())
            GTEST_SKIP() << "file permissions do not bind this test";
        // With every permission cleared, the next read at Update fails.
        ASSERT_TRUE(QFile::setPermissions(listFile, {}));
        f.click("cmdUpdate");
        EXPECT_TRUE(f.window->statusText(1).startsWith("Settings stored, but not applied: "))
            << f.window->statusText(1).toStdString();
        EXPECT_EQ(f.list.count(), 2) << "the rows read before stay";
        // Header plus the two rows read before the block.
        EXPECT_EQ(f.window->grid()->rows(), 3);

        f.entry(c, "C");
        f.click("cmdAdd");
        // Add reports the list's own unread reason.
        EXPECT_EQ(f.window->statusText(1), f.list.unreadReason());
        f.pickRow(1);
        f.type("txtFormat8", "AA");
        f.click("cmdModify");
        f.tick(2);
        f.click("cmdDelete");
        EXPECT_EQ(f.list.count(), 2);
        // Modify and Delete left the rows alone: two remain and the first prefix is still A.
        EXPECT_EQ(f.list.rows()[0].Prefix, "A");
        // Any other writer is refused as well, and says why.
        f.ui().shown.clear();
        // Writing directly is refused too, and exactly one message, the unread reason, is shown.
        EXPECT_FALSE(f.list.WriteTradeFilePathListToFile());
        EXPECT_EQ(f.ui().texts(), QStringList{f.list.unreadReason()});
        // Searching terminal folders yields nothing while the list is unread.
        EXPECT_TRUE(f.list.FindTerminalFolders({f.file("terminal")}).isEmpty());
    }
    ASSERT_TRUE(QFile::setPermissions(listFile, QFile::ReadOwner | QFile::WriteOwner));
    // Once permissions are back, the file still holds the bytes from before the block.
    EXPECT_EQ(f.listFile(), rows);

    f.click("cmdUpdate");
    EXPECT_EQ(f.window->statusText(1), "Settings Updated Successfully");
    f.entry(c, "C");
    f.click("cmdAdd");
    EXPECT_EQ(f.listFile(), line("1", a, "A") + line("2", b, "B") + line("3", c, "C") + "\r\n");
}

TEST(frmSettings, UpdateWritesTheSettingsTableAndAppliesIt)
{
    SettingsFixture f;
    const QString a = f.folder("a");
    f.entry(a, "P");
    f.find<QComboBox>("comOnline1")->setCurrentText("YES");
    f.find<QComboBox>("comDelay1")->setCurrentText("3");
    f.type("txtServerIP", "10.0.0.9");
    f.click("cmdUpdate");
    EXPECT_EQ(f.window->statusText(1), "Settings Updated Successfully");
    SettingsTableRow row;
    bool found = false;
    ASSERT_TRUE(ReadSettingsTableRow(f.ctx(), &row, &found));
    EXPECT_EQ(row.NSEDPATH, a);
    // The format is stored as prefix, date format and postfix joined by commas.
    EXPECT_EQ(row.NSEDFORMAT, "P,mmdd,trd");
    EXPECT_EQ(row.LOADONLINETRADE, "YES");
    EXPECT_EQ(row.LOADONLINETRADEDELAY, "3");
    EXPECT_EQ(row.GETONLINEPRICE, "NO");
    EXPECT_EQ(row.SERVERIP, "10.0.0.9");
    QSqlQuery q(f.ctx().db.sql());
    // The same folder and format are written into the other five path and format columns.
    ASSERT_TRUE(q.exec("SELECT NSEEPATH, BSEDPATH, BSEEPATH, NSEEFORMAT, BSEDFORMAT, BSEEFORMAT FROM SETTINGS"));
    ASSERT_TRUE(q.next());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(q.value(i).toString(), a);
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ(q.value(i).toString(), "P,mmdd,trd");
    // Applied: the legacy folders, the timed load every 3 seconds, the price switch.
    EXPECT_EQ(f.legacy.varSettingPath[0], a);
    EXPECT_TRUE(f.tmrOnlineLoad.isActive());
    // A delay of "3" becomes a 3000 ms timer interval.
    EXPECT_EQ(f.tmrOnlineLoad.interval(), 3000);
    EXPECT_EQ(f.onlinePriceChecks, 1);

    // Opened again, the window shows what was stored.
    f.window.reset();
    f.openWindow();
    EXPECT_EQ(f.find<QLineEdit>("txtPath")->text(), a);
    EXPECT_EQ(f.find<QLineEdit>("txtFormat8")->text(), "P");
    EXPECT_EQ(f.find<QLineEdit>("txtFormat4")->text(), "trd");
    EXPECT_EQ(f.find<QComboBox>("comDelay1")->currentText(), "3");
    EXPECT_EQ(f.find<QLineEdit>("txtServerIP")->text(), "10.0.0.9");
}

// Stored but not applied: a path list that cannot be read leaves the load without its list, and
// the window says what failed instead of the success.
TEST(frmSettings, UpdateSaysWhatCouldNotBeApplied)
{
    SettingsFixture f;
    const QString a = f.folder("a");
    f.entry(a, "P");
    f.find<QComboBox>("comOnline1")->setCurrentText("YES");
    const QString listFile = f.file("TradeFilePathList.txt");
    // Putting a directory where the file was makes the read fail with "Cannot read".
    QFile::remove(listFile);
    ASSERT_TRUE(QDir().mkpath(listFile + "/inside"));
    f.click("cmdUpdate");
    const QString status = f.window->statusText(1);
    EXPECT_TRUE(status.startsWith("Settings stored, but not applied: file formats and the trade-file path list "
                                  "(Cannot read " + listFile))
        << status.toStdString();
    EXPECT_NE(status, "Settings Updated Successfully");
    // The failure is also logged under the handler's name.
    const QString log = f.newLogLines().join("\n");
    EXPECT_TRUE(log.contains("cmdUpdate_Click")) << log.toStdString();
    // What could be applied still was.
    SettingsTableRow row;
    bool found = false;
    ASSERT_TRUE(ReadSettingsTableRow(f.ctx(), &row, &found));
    EXPECT_EQ(row.NSEDPATH, a);
    // The parts that did not need the list were applied: the timer runs and the price check ran
    // once.
    EXPECT_TRUE(f.tmrOnlineLoad.isActive());
    EXPECT_EQ(f.onlinePriceChecks, 1);
}

TEST(frmSettings, DefaultsThenExitChangesNothingAndUpdateWithoutARowSaysSo)
{
    SettingsFixture f;
    const QVariantList before = f.settingsRow();
    // Defaults fills the boxes only; Cancel then hides the window and SETTINGS is untouched.
    f.click("cmdDefaults");
    EXPECT_EQ(f.find<QLineEdit>("txtServerIP")->text(), "127.0.0.1");
    EXPECT_EQ(f.find<QLineEdit>("txtFormat4")->text(), "TRD");
    f.click("cmdCancel");
    EXPECT_FALSE(f.window->isVisible());
    EXPECT_EQ(f.settingsRow(), before);

    QSqlQuery q(f.ctx().db.sql());
    // With no SETTINGS row, Update shows a non-empty failure and applies nothing.
    ASSERT_TRUE(q.exec("DELETE FROM SETTINGS"));
    f.openWindow();
    f.click("cmdUpdate");
    EXPECT_NE(f.window->statusText(1), "Settings Updated Successfully");
    EXPECT_FALSE(f.window->statusText(1).isEmpty());
    EXPECT_EQ(f.onlinePriceChecks, 0);
}

TEST(frmSettings, BrowsingAFolderSetsTheTerminalsFormat)
{
    // The folder the browse returns and the postfix expected after it; "keep" means the typed
    // postfix stays.
    const struct {
        const char *chosen;
        const char *postfix;
    } cases[] = {
        {"/x/ODIN/Trades", "trd"},
        {"/x/odin/AutoOnlineBackup", "autotrd"},
        {"/x/other", "keep"},
    };
    SettingsFixture f;
    for (const auto &c : cases) {
        f.type("txtFormat8", "pre");
        f.type("txtFormat4", "keep");
        // browseFolder is replaced, so a double-click returns the chosen path without a dialog.
        f.window->browseFolder = [&c](const QString &) { return QString::fromLatin1(c.chosen); };
        QTest::mouseDClick(f.find<QLineEdit>("txtPath"), Qt::LeftButton);
        EXPECT_EQ(f.find<QLineEdit>("txtPath")->text(), c.chosen);
        EXPECT_EQ(f.find<QLineEdit>("txtFormat4")->text(), c.postfix) << c.chosen;
        // The prefix is cleared exactly when a terminal format was set. ODIN/Trades gives trd in
        // either letter case, and AutoOnlineBackup gives autotrd.
        EXPECT_EQ(f.find<QLineEdit>("txtFormat8")->text().isEmpty(), QByteArray(c.postfix) != "keep") << c.chosen;
    }
}

TEST(frmSettings, LoadFolderOpensOnlyAnExistingFolder)
{
    SettingsFixture f;
    f.type("txtPath", f.file("nowhere"));
    // A folder that does not exist is not passed to ShowLoadFolder; an existing one is passed
    // once.
    f.click("cmdLoadFolder");
    EXPECT_TRUE(f.loadFolders.isEmpty());
    const QString a = f.folder("a");
    f.type("txtPath", a);
    f.click("cmdLoadFolder");
    EXPECT_EQ(f.loadFolders, QStringList{a});
}

TEST(frmSettings, RowsReadWithGapsInTheirNumbersAreChangedByTheirOwnRow)
{
    SettingsFixture f;
    const QString a = f.folder("a"), b = f.folder("b"), c = f.folder("c");
    // The reader passes over the duplicate line 2: the rows left are numbered 1, 3, 4.
    writeBytes(f.file("TradeFilePathList.txt"),
               line("1", a, "A") + line("2", a, "A") + line("3", b, "B") + line("4", c, "C") + "\r\n");
    // The reread keeps its numbers 1, 3 and 4 for the three rows left.
    f.list.readTradeFilePathListFromFile(f.list.filePath());
    ASSERT_EQ(f.list.count(), 3);
    f.window.reset();
    f.openWindow();
    f.pickRow(3);
    // Grid row 3 shows its own number 4, not its position.
    EXPECT_EQ(f.window->lblPathIndex(), "4");
    f.type("txtFormat8", "CC");
    f.click("cmdModify");
    // Modify rewrites the whole file numbered from 1 again.
    EXPECT_EQ(f.listFile(), line("1", a, "A") + line("2", b, "B") + line("3", c, "CC") + "\r\n");
    f.tick(2);
    f.click("cmdDelete");
    EXPECT_EQ(f.listFile(), line("1", a, "A") + line("2", c, "CC") + "\r\n");
}

TEST(frmSettings, TheListIsNotChangedUnderARunningLoad)
{
    SettingsFixture f;
    const QString a = f.folder("a");
    // The guard is held for the whole test, so both Add and Update are refused.
    BusyGuard load(f.loadBusy);
    f.entry(a, "A");
    f.click("cmdAdd");
    f.click("cmdUpdate");
    EXPECT_EQ(f.list.count(), 0);
    // The file stays empty, as nothing was ever written.
    EXPECT_EQ(f.listFile(), QByteArray());
    EXPECT_EQ(f.window->statusText(1), "A trade load is running: nothing changed");
    EXPECT_EQ(f.onlinePriceChecks, 0);
}

// "Reset All To &FUT Token" moves every sheet to its future's token in one step: never under a
// running load, and a reset that fails on the way leaves every sheet the token it had.
TEST(frmSettings, ResetToTheFuturesTokensIsOneStepUnderTheLoadGuard)
{
    SettingsFixture f;
    // Two NIFTY contract rows with tokens 26000 and 35001; only the second carries the date the
    // sheet is added with.
    for (const QVariantList &c : {QVariantList{26000, "NIFTY", 0, 0, "", 0, 0, 0},
                                  QVariantList{35001, "NIFTY", 20261229, 0, "XX", 0, 0, 0}})
        ASSERT_TRUE(RowInserter(f.ctx().db, schema::table("NSEContract")).insert(c));
    const QString sheet = f.addSheet("NIFTY", QDate(2026, 12, 29));
    // The sheet starts on token 26000.
    ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET Above = 26000"));
    f.ctx().settings.intDefaultTokenFUT = 0;
    auto above = [&] { return f.value("SELECT Above FROM TempSheetList WHERE Sheet = ?", {sheet}).toInt(); };
    {
        // Under a running load the reset changes nothing and says why.
        BusyGuard load(f.loadBusy);
        f.click("cmdResetToFUT");
        EXPECT_EQ(above(), 26000);
        EXPECT_EQ(f.window->statusText(1), "A trade load is running: nothing changed");
    }
    // The new token cannot be written: the sheet keeps its old one, not none at all.
    ASSERT_TRUE(f.ctx().db.exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF Above ON main.TempSheetList "
                                "WHEN new.Above > 0 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    f.click("cmdResetToFUT");
    EXPECT_EQ(above(), 26000);
    // The failed reset leaves the setting at 0, shows the database's "refused" text and leaves no
    // transaction open.
    EXPECT_EQ(f.ctx().settings.intDefaultTokenFUT, 0);
    EXPECT_TRUE(f.ui().texts().join(" ").contains("refused")) << f.ui().texts().join(" / ").toStdString();
    EXPECT_FALSE(f.ctx().db.inTransaction());

    ASSERT_TRUE(f.ctx().db.exec("DROP TRIGGER refuse"));
    // With the trigger gone, the sheet moves to 35001 and the setting becomes 1.
    f.click("cmdResetToFUT");
    EXPECT_EQ(above(), 35001);
    EXPECT_EQ(f.ctx().settings.intDefaultTokenFUT, 1);
}
