/*
 * Drives the load commands through real widgets: a shown main window carrying the sheet menu, a
 * date box and a SheetWindowLoadView, all bound to LoadCommands by BindLoadMenu. Each test presses
 * keys, triggers menu entries or clicks window buttons. It then counts TempTrack rows to see how
 * many trade lines were loaded. The cases are the F8 and Shift+F8 folder loads, the Ctrl+L file
 * dialog, the at-once folder window, the date-range window, and the refusal while the import's
 * load guard is held.
 */
#include "book/busyflag.h"
#include "import/loadcommands.h"
#include "import/tradefilepathlist.h"
#include "import/ui/frmAtonce.h"
#include "import/ui/frmLoadTradeFilesRange.h"
#include "import/ui/loadmenu.h"
#include "shell/ui/sheetmenu.h"
#include "support/importfixture.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <QFileInfo>
#include <QFileSystemModel>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Builds one NFIDX-style futures line for the given day; the number no also feeds the last
// argument as 7000 + no (7001 for no = 1), so two lines in one test never match.
QString fut(qint64 no, const QString &day)
{
    return nfoLine(no, "FUTIDX", "NIFTY", "31DEC2026", "0", "XX", 1, "50", "24000", day + " 09:30:00", 7000 + no);
}

// The program's own pieces around the load commands: a main window carrying the sheet menu, the
// sheet window's date box, the view the program uses.
struct WindowFixture : ImportFixture {
    // The trade file path list is built from the context first; the view, commands and menu
    // binding below all need it in place.
    WindowFixture() : list(ctx())
    {
        addSheet("NIFTY", QDate(2026, 12, 31));
        sheetWindows = 1;
        // Starts in the NEW load method, which the method-entry test and the Ctrl+L test expect to
        // see before they switch it.
        ctx().settings.intTrdLoadFast = 1;
        main.setObjectName("frmMDI");
        menu = new SheetMenu(main.menuBar(), nullptr, &main);
        txtToday = new QLineEdit(&main);
        main.setCentralWidget(txtToday);
        // The view finds its window through this lambda, so every dialog it raises is parented to
        // main.
        view = std::make_unique<SheetWindowLoadView>(ctx(), [this] { return &main; }, [] { return false; });
        view->attach(menu, txtToday);
        // The commands hold references to imp(), list and *view; commands is declared last, so it
        // is destroyed before the members it refers to.
        commands = std::make_unique<LoadCommands>(imp(), list, *view);
        BindLoadMenu(*menu, ctx(), *commands, &main);
        main.resize(800, 500);
        main.show();
        // Key clicks sent before the window is exposed could be lost, so the constructor waits
        // here.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&main));
    }
    QString folder(const QString &name)
    {
        // Folders live under terminal/ inside the fixture's file root and are created on demand.
        const QString path = file("terminal/" + name);
        QDir().mkpath(path);
        return path;
    }
    // Rows are NSE derivatives with the mmdd format and trd postfix, so a 14 December file is
    // named 1214trd.txt; button picks the key that loads the row.
    void addRow(const QString &folderPath, const QString &button = "F8")
    {
        TradeFilePathRow r;
        r.Exchange = "NSE";
        r.Segment = "FO";
        r.FolderPath = folderPath;
        r.DateFormat = "mmdd";
        r.PostFix = "trd";
        r.Button = button;
        r.Load = "1";
        list.add(r);
    }
    int trades() { return count("SELECT count(*) FROM TempTrack"); }

    QMainWindow main;
    SheetMenu *menu = nullptr;
    QLineEdit *txtToday = nullptr;
    TradeFilePathList list;
    std::unique_ptr<SheetWindowLoadView> view;
    std::unique_ptr<LoadCommands> commands;
};

} // namespace

TEST(LoadMenu, TheKeysRunTheLoadsAndTheEntriesShowTheLoadMethod)
{
    WindowFixture f;
    const QString a = f.folder("a");
    const QString b = f.folder("b");
    f.addRow(a);
    f.addRow(b, "Shf+F8");
    // The second folder's file is in upper case, so the load has to find it whatever the letter
    // case.
    writeBytes(a + "/1214trd.txt", fut(1, "14/12/2026").toLatin1() + "\r\n");
    writeBytes(b + "/1214TRD.TXT", fut(2, "14/12/2026").toLatin1() + "\r\n");
    for (const char *entry : {"Load", "mnuLoadPartners", "mnuLoadPartnersEQ", "mnuLoadTradeFile", "mnuLoadAtOnce",
                              "mnuLoadRange", "mnuLoadMethodOld", "mnuLoadCSVForeignExchange"})
        EXPECT_TRUE(f.menu->action(entry)->isEnabled()) << entry;
    // The lot size of CME sheets follows the Ctrl+I entry's visibility.
    f.menu->action("mnuLoadCSVForeignExchange")->setVisible(false);
    // Hiding or showing the entry is mirrored at once into the context flag.
    EXPECT_FALSE(f.ctx().boolForeignExchangeEntryVisible);
    f.menu->action("mnuLoadCSVForeignExchange")->setVisible(true);
    EXPECT_TRUE(f.ctx().boolForeignExchangeEntryVisible);

    // Each key loads only its own row's folder, so the count grows by one per key: 1 after F8, 2
    // after Shift+F8.
    QTest::keyClick(&f.main, Qt::Key_F8);
    EXPECT_EQ(f.trades(), 1);
    QTest::keyClick(&f.main, Qt::Key_F8, Qt::ShiftModifier);
    EXPECT_EQ(f.trades(), 2);
    // After the loads, the Load entry is enabled again and no busy cursor is left behind.
    EXPECT_TRUE(f.menu->action("Load")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    QAction *method = f.menu->action("mnuLoadMethodOld");
    EXPECT_TRUE(method->isChecked());
    // Each trigger flips intTrdLoadFast between 1 and 0, and the entry's text follows the new
    // value.
    method->trigger();
    EXPECT_EQ(f.ctx().settings.intTrdLoadFast, 0);
    EXPECT_EQ(method->text(), "Load Method : OLD");
    method->trigger();
    EXPECT_EQ(f.ctx().settings.intTrdLoadFast, 1);
    EXPECT_EQ(method->text(), "Load Method : NEW");
}

TEST(LoadMenu, CtrlLLoadsTheFileChosenInTheDialog)
{
    WindowFixture f;
    const QString path = f.writeTradeFile("chosen.TXT", {fut(1, "12/12/2026"), fut(2, "14/12/2026")});
    bool dialogSeen = false;
    // keyClick blocks inside the modal dialog's loop, so the timer fires while the dialog is open.
    // A failed ASSERT here only leaves the lambda; dialogSeen then stays false.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialogSeen = true;
        EXPECT_EQ(dialog->nameFilters(), QStringList({"Text Files (*.txt)"}));
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QTest::keyClick(&f.main, Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(dialogSeen);
    EXPECT_EQ(f.trades(), 2);
    // The Ctrl+L load runs with intTrdLoadFast left at 0.
    EXPECT_EQ(f.ctx().settings.intTrdLoadFast, 0);
    EXPECT_EQ(f.menu->action("mnuLoadMethodOld")->text(), "Load Method : NEW"); // shown at the next load's end
}

TEST(FolderWindow, UploadLoadsEveryTextFileOfTheFolderShown)
{
    WindowFixture f;
    const QString fo = f.folder("fo");
    f.addRow(fo);
    writeBytes(fo + "/1211trd.TXT", fut(1, "11/12/2026").toLatin1() + "\r\n");
    writeBytes(fo + "/1212trd.txt", fut(2, "12/12/2026").toLatin1() + "\r\n");
    // The csv file is not counted, while .TXT and .txt both are, which gives the total of 2 below.
    writeBytes(fo + "/notes.csv", "x\r\n");

    f.menu->action("mnuLoadAtOnce")->trigger();
    auto *w = f.main.findChild<frmAtonce *>();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(w->windowTitle(), "At Once : Load Folder");
    EXPECT_EQ(w->folder(), fo); // the first F8 derivatives row
    EXPECT_EQ(w->findChild<QLineEdit *>("txtPath")->text(), fo);
    EXPECT_EQ(w->findChild<QListWidget *>("fileLoad")->count(), 2);
    EXPECT_EQ(w->panel(1)->text(), "Total Files : 2");

    // The folder follows the tree by keys as by the mouse: up to the parent and back.
    auto *tree = w->findChild<QTreeView *>("DirLoad");
    ASSERT_NE(tree, nullptr);
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Left); // collapse, if open
    // Moving to the parent folder resets the file list, and its count drops to 0.
    QTest::keyClick(tree, Qt::Key_Left); // to the parent
    EXPECT_EQ(w->folder(), QFileInfo(fo).path());
    EXPECT_EQ(w->panel(1)->text(), "Total Files : 0");
    // Setting the current index back to the folder restores both the folder and its count.
    tree->setCurrentIndex(static_cast<QFileSystemModel *>(tree->model())->index(fo));
    EXPECT_EQ(w->folder(), fo);
    EXPECT_EQ(w->panel(1)->text(), "Total Files : 2");

    QTest::mouseClick(w->findChild<QPushButton *>("cmdUpload"), Qt::LeftButton);
    EXPECT_EQ(f.trades(), 2);
    EXPECT_EQ(w->panel(2)->text(), "Current File : 2");
    EXPECT_EQ(w->panel(3)->text(), "Upload Complete");
    // The at-once path is kept with a trailing slash.
    EXPECT_EQ(f.commands->atOncePath(), fo + "/");
    ASSERT_EQ(f.ui().texts().size(), 1);
    EXPECT_TRUE(f.ui().texts()[0].startsWith("Uploading Complete : " + fo));

    // Opened again from the menu, the same window comes forward.
    f.menu->action("mnuLoadAtOnce")->trigger();
    // A second trigger reuses the existing child rather than creating a new one.
    EXPECT_EQ(f.main.findChildren<frmAtonce *>().size(), 1);
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
}

TEST(RangeWindow, OkLoadsEachDayAndSaysComplete)
{
    WindowFixture f;
    const QString fo = f.folder("fo");
    f.addRow(fo);
    writeBytes(fo + "/1211trd.txt", fut(1, "11/12/2026").toLatin1() + "\r\n");
    // No file exists for 12 December, so the 11 to 13 range loads 2 lines and the missing day adds
    // nothing.
    writeBytes(fo + "/1213trd.txt", fut(3, "13/12/2026").toLatin1() + "\r\n");

    f.menu->action("mnuLoadRange")->trigger();
    auto *w = f.main.findChild<frmLoadTradeFilesRange *>();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(w->windowTitle(), "Load Trade Files Range");
    EXPECT_EQ(w->from()->date(), QDate(2026, 12, 14));
    w->from()->setDate(QDate(2026, 12, 11));
    w->to()->setDate(QDate(2026, 12, 13));
    // Return in the window acts as its OK button.
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_EQ(f.trades(), 2);
    EXPECT_EQ(w->panel(1)->text(), "Complete !");
    EXPECT_EQ(w->panel(2)->text(), "");
    // Unlike the Ctrl+L load, the range load leaves intTrdLoadFast at 1.
    EXPECT_EQ(f.ctx().settings.intTrdLoadFast, 1);
}

// While another load runs (it holds the import's load guard) the two windows load nothing, and
// say so; once it has ended they load.
TEST(LoadWindows, ALoadRefusedBecauseAnotherRunsIsToldInTheWindow)
{
    WindowFixture f;
    const QString fo = f.folder("fo");
    f.addRow(fo);
    writeBytes(fo + "/1214trd.txt", fut(1, "14/12/2026").toLatin1() + "\r\n");
    f.menu->action("mnuLoadAtOnce")->trigger();
    f.menu->action("mnuLoadRange")->trigger();
    auto *atOnce = f.main.findChild<frmAtonce *>();
    auto *range = f.main.findChild<frmLoadTradeFilesRange *>();
    ASSERT_TRUE(atOnce && range);
    atOnce->setFolder(fo);
    {
        // The guard holds the import's load flag only within this block; both clicks inside it are
        // refused.
        BusyGuard running(f.imp().loadBusy());
        ASSERT_TRUE(running.acquired());
        QTest::mouseClick(atOnce->findChild<QPushButton *>("cmdUpload"), Qt::LeftButton);
        QTest::mouseClick(range->findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
    }
    EXPECT_EQ(f.trades(), 0);
    EXPECT_EQ(atOnce->panel(3)->text(), "A trade load is running: nothing was loaded");
    EXPECT_EQ(range->panel(1)->text(), "A trade load is running: nothing was loaded");
    // A refusal is told only in the windows' own panels, never through the shared UI messages.
    EXPECT_TRUE(f.ui().texts().isEmpty()) << f.ui().texts().join(" | ").toStdString();
    EXPECT_TRUE(atOnce->findChild<QPushButton *>("cmdUpload")->isEnabled());

    // With the guard released at the end of the block, the same button now loads the one file.
    QTest::mouseClick(range->findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
    EXPECT_EQ(f.trades(), 1);
    EXPECT_EQ(range->panel(1)->text(), "Complete !");
}
