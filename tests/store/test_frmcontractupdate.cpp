/*
 * Drives the contract update window and the exposure margin loader through the UI, checking what
 * they show, what they write to the book's database and which message texts the fixture's ui
 * records. Each test builds a BookFixture, opens the window through the ContractUpdateWindow
 * fixture, fills its path boxes by typing and presses its buttons by object name. File dialogs are
 * answered ahead of time with test::whenFileDialogOpens, which must be set before the click that
 * opens the dialog. The status panels, the recorded messages and SQL counts on the fixture are
 * read afterwards, so each check follows the clicks it depends on.
 */
#include "store/contracts.h"
#include "store/scriptmaster.h"
#include "store/ui/frmContractUpdate.h"
#include "support/bookfixture.h"
#include "support/dbhelpers.h"
#include "support/userkeys.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kav;
using kav::test::BookFixture;

namespace {

// Each case reads its input from a subfolder here: load, lot-overflow, bhavcm, bhavfo or exposure.
const QString kData = QStringLiteral(KAVIRON_TEST_DATA "/contracts/");

class ContractUpdateWindow : public ::testing::Test {
protected:
    // EXPECT rather than ASSERT, since gtest's ASSERT can only return from a function returning
    // void; waiting for the window to be active lets the key and mouse clicks reach it.
    frmContractUpdate &open(SheetListHook hook = {})
    {
        // A second call replaces, and so destroys, the window opened before.
        window = std::make_unique<frmContractUpdate>(f.ctx(), std::move(hook));
        window->show();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *window;
    }
    QLineEdit *box(const char *name) { return window->findChild<QLineEdit *>(QString::fromLatin1(name)); }
    QPushButton *button(const char *name) { return window->findChild<QPushButton *>(QString::fromLatin1(name)); }
    void type(const char *boxName, const QString &text)
    {
        QLineEdit *b = box(boxName);
        b->setFocus();
        // Ctrl+A then Backspace empties the box first, so the typed text replaces whatever the box
        // held instead of adding to it.
        QTest::keyClick(b, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(b, Qt::Key_Backspace);
        QTest::keyClicks(b, text);
    }
    void click(const char *name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    QStringList panelTexts()
    {
        // Panels 1 to 4 in order; after a contract update the fourth is empty.
        return {window->panelText(1), window->panelText(2), window->panelText(3), window->panelText(4)};
    }
    QStringList shown() { return f.ui().texts(); }

    BookFixture f;
    std::unique_ptr<frmContractUpdate> window;
};

} // namespace

TEST_F(ContractUpdateWindow, LayoutAndContractUpdate)
{
    frmContractUpdate &w = open();
    EXPECT_EQ(w.windowTitle(), "Varnex Contract Load : Kaviron");
    EXPECT_EQ(w.findChild<QLabel *>("Label1")->text(),
              "<          Copy NSE Contract.txt File in " + QDir::toNativeSeparators(f.root() + "/") + "          >");
    QStringList frames;
    for (auto *g : w.findChildren<QGroupBox *>())
        frames << g->title();
    EXPECT_EQ(frames, QStringList({"NSE Contract.txt file", "NSE-CM Bhavcopy", "NSE-FO Bhavcopy"}));
    for (const char *name : {"txtFilePath", "txtFilePathBhavCM", "txtFilePathBhavFO"})
        EXPECT_EQ(box(name)->text(), contractFilePath(f.ctx())) << name;
    EXPECT_EQ(button("cmdUpdate")->text(), "&Update");
    EXPECT_EQ(button("cmdExit")->text(), "&Exit");

    // NIFTY starts with lot size 25, so the single "lot sizes updated" of the load is its change
    // to 75, checked below.
    ASSERT_TRUE(InsertScriptMaster(f.ctx().db, "NIFTY", 25, 3, 0, 24000, 0));
    ASSERT_TRUE(QFile::copy(kData + "load/contract.txt", contractFilePath(f.ctx())));
    type("txtFilePath", kData + "load/contract.txt");
    click("cmdUpdate");
    EXPECT_EQ(shown(), QStringList({"Contract Successfully Updated\r\nRead from " + kData
                                    + "load/contract.txt: lines 10, new symbols 3, lot sizes updated 1\r\n"
                                      "Contracts in the contract table: 6"}));
    EXPECT_EQ(panelTexts(), QStringList({"Total : 10", "New Added : 3", "Updated : 1", ""}));
    EXPECT_TRUE(button("cmdUpdate")->isEnabled());
    EXPECT_EQ(f.count("SELECT LotSize FROM ScriptMaster WHERE Symbol = 'NIFTY'"), 75);
    EXPECT_EQ(f.count("SELECT count(*) FROM NSEContract"), 11);

    // The picture is only kept for looking at; the test demands no more than that it saves.
    const QString shot = QDir::tempPath() + "/frmContractUpdate.png";
    EXPECT_TRUE(w.grab().save(shot)) << shot.toStdString();
}

TEST_F(ContractUpdateWindow, UpdateButtonComesBackOnEveryPath)
{
    open();
    type("txtFilePath", "   ");
    click("cmdUpdate");
    EXPECT_TRUE(button("cmdUpdate")->isEnabled());
    type("txtFilePath", f.file("none.txt"));
    click("cmdUpdate");
    EXPECT_TRUE(button("cmdUpdate")->isEnabled());
    type("txtFilePath", kData + "lot-overflow/contract.txt");
    click("cmdUpdate");
    EXPECT_TRUE(button("cmdUpdate")->isEnabled());
    EXPECT_EQ(shown(), QStringList({"Select Contract File First", "File doesn't Exists : " + f.file("none.txt"),
                                    "Line 3: lot size 80000 of IDEA is out of range"}));
}

TEST_F(ContractUpdateWindow, BrowseButtonsAskForAFileInTheInstallRoot)
{
    open();
    QStringList filters;
    QString folder;
    test::whenFileDialogOpens([&](QFileDialog *d) {
        filters = d->nameFilters();
        folder = d->directory().absolutePath();
        d->selectFile(kData + "bhavcm/cm.csv");
        // QFileDialog makes accept() protected, while QDialog's is a public slot, so the call goes
        // through QDialog and still runs the file dialog's override.
        static_cast<QDialog *>(d)->accept();
    });
    click("cmdBrowseBhavCM");
    EXPECT_EQ(box("txtFilePathBhavCM")->text(), kData + "bhavcm/cm.csv");
    EXPECT_EQ(filters, QStringList({"CSV Files (*.csv)"}));
    // The dialog opens in the install root, whatever the box held.
    EXPECT_EQ(folder, QDir(f.root()).absolutePath());

    test::whenFileDialogOpens([&](QFileDialog *d) {
        filters = d->nameFilters();
        d->reject();
    });
    click("cmdBrowse");
    // A cancelled dialog leaves the box empty, not holding the contract path it showed on opening.
    EXPECT_EQ(box("txtFilePath")->text(), "");
    EXPECT_EQ(filters, QStringList({"Text Files (*.txt)", "DBF Files (*.dbf)"}));
}

TEST_F(ContractUpdateWindow, BhavcopiesFromTheWindow)
{
    const QString sheet = f.addSheet("NIFTY", QDate(2026, 12, 29));
    const QString reliance = f.addSheet("RELIANCE", QDate(2026, 12, 29));
    QList<int> refreshed;
    // The first two callbacks answer 2 and 0; the third records every index it is given, across
    // both loads.
    open({[] { return 2; }, [] { return 0; }, [&](int i) { refreshed.append(i); }});

    type("txtFilePathBhavFO", kData + "bhavfo/fo.csv");
    click("cmdBhavFO");
    EXPECT_EQ(panelTexts().mid(0, 2), QStringList({"9", "FO Done!"}));
    // The FO load sets the future's price (C_P 'F') on the NIFTY sheet; the CM load below sets the
    // equity's (C_P 'E') on the RELIANCE sheet.
    EXPECT_DOUBLE_EQ(f.value("SELECT LTP FROM TempSheets WHERE Sheet = ? AND C_P = 'F'", {sheet}).toDouble(),
                     24150.35);

    type("txtFilePathBhavCM", kData + "bhavcm/cm.csv");
    click("cmdBhavCM");
    EXPECT_EQ(panelTexts().mid(0, 2), QStringList({"5", "CM Done!"}));
    EXPECT_DOUBLE_EQ(f.value("SELECT LTP FROM TempSheets WHERE Sheet = ? AND C_P = 'E'", {reliance}).toDouble(),
                     1251.45);
    // Both loads together pass 0, 1 and 0 to the refresh callback, in that order.
    EXPECT_EQ(refreshed, QList<int>({0, 1, 0}));
    // A load that succeeds reports only in the panels, with no message box.
    EXPECT_TRUE(shown().isEmpty());
}

// The cash-market update revalues the sheets, letting the event loop run: meanwhile the files and
// buttons wait, so that no other update starts inside it; they come back once it has ended.
TEST_F(ContractUpdateWindow, NoUpdateStartsInsideAnother)
{
    f.addSheet("RELIANCE", QDate(2026, 12, 29));
    const char *inputs[] = {"txtFilePath",       "cmdBrowse",       "cmdUpdate",
                            "txtFilePathBhavCM", "cmdBrowseBhavCM", "cmdBhavCM",
                            "txtFilePathBhavFO", "cmdBrowseBhavFO", "cmdBhavFO"};
    QStringList live;
    int looks = 0;
    // The callback runs while the revaluation is under way and notes any input found enabled; live
    // staying empty means every one was disabled each time, and looks above zero proves the
    // callback ran at all.
    open({[] { return 2; }, [] { return 0; }, [&](int) {
              ++looks;
              for (const char *name : inputs)
                  if (window->findChild<QWidget *>(QLatin1String(name))->isEnabled() && !live.contains(name))
                      live << QLatin1String(name);
          }});
    type("txtFilePathBhavCM", kData + "bhavcm/cm.csv");
    click("cmdBhavCM");
    EXPECT_EQ(panelTexts().value(1), "CM Done!");
    EXPECT_GT(looks, 0);
    EXPECT_EQ(live, QStringList());
    // Once the update has ended, every input is enabled again.
    for (const char *name : inputs)
        EXPECT_TRUE(window->findChild<QWidget *>(QLatin1String(name))->isEnabled()) << name;
}

TEST_F(ContractUpdateWindow, AFileThatIsNoBhavcopySaysNoPriceWasApplied)
{
    f.addSheet("NIFTY", QDate(2026, 12, 29));
    open();
    // A contract file given as the FO bhavcopy matches no price, and the panel and the one message
    // both say so.
    type("txtFilePathBhavFO", kData + "load/contract.txt");
    click("cmdBhavFO");
    EXPECT_EQ(panelTexts().value(1), "No FO Price Applied!");
    ASSERT_EQ(shown().size(), 1);
    EXPECT_TRUE(shown()[0].startsWith("No FO Price Applied!")) << shown()[0].toStdString();
}

TEST_F(ContractUpdateWindow, EscCloses)
{
    frmContractUpdate &w = open();
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(ContractUpdateWindow, ExposureMultiplierAsksForTodaysFile)
{
    QWidget parent;
    QString proposed;
    QStringList filters;
    test::whenFileDialogOpens([&](QFileDialog *d) {
        proposed = QFileInfo(d->selectedFiles().value(0)).fileName();
        filters = d->nameFilters();
        d->selectFile(kData + "exposure/ael.csv");
        static_cast<QDialog *>(d)->accept();
    });
    // LoadExposureMarginFile is called directly, with no window of its own.
    LoadExposureMarginFile(f.ctx(), &parent);
    // The dialog comes up proposing a file named after the date in yyyyMMdd form, 20261214 in this
    // fixture.
    EXPECT_EQ(proposed, "20261214.csv");
    EXPECT_EQ(filters, QStringList({"CSV Files (*.csv)", "TEXT Files (*.txt)"}));
    // The first message explains the file's structure before the dialog; one line of the file has
    // a margin that is no number, so only three symbols are added.
    EXPECT_EQ(shown(), QStringList({"Select csv file with structure\r\nSymbol,ExposureMargin",
                                    "Updated Exposure Margin\r\nSymbols updated 0, added 3\r\nLines whose margin is "
                                    "no number, their symbols left as they were: 1"}));
    EXPECT_EQ(f.count("SELECT count(*) FROM ScriptMaster"), 3);

    // Clearing the recorded messages lets the second run's be compared alone.
    f.ui().shown.clear();
    test::whenFileDialogOpens([](QFileDialog *d) { d->reject(); });
    // Cancelling the dialog reports that the dated file was not found.
    LoadExposureMarginFile(f.ctx(), &parent);
    EXPECT_EQ(shown(), QStringList({"Select csv file with structure\r\nSymbol,ExposureMargin",
                                    "Exposure Multiplier FILE For Date : 20261214 : NOT FOUND"}));
}
