// The running program as a user meets it: the real start-up chain with the program's own root,
// on an install root that holds sheets with open options, a future and equity.
#include "analysis/ui/frmAggregateNew.h"
#include "analysis/ui/frmNetPosition.h"
#include "analysis/ui/frmReports.h"
#include "analysis/ui/reportviewer.h"
#include "analysis/ui/frmSimulation.h"
#include "analysis/ui/frmSimulationBrenn.h"
#include "app/programhooks.h"
#include "app/waitingparts.h"
#include "expiry/ui/frmAutoSquareOff.h"
#include "core/ui/flexgrid.h"
#include "shell/accounts.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/sheetmenu.h"
#include "shell/ui/sheetwindowbinding.h"
#include "store/workingtables.h"
#include "support/bookfixture.h"
#include "support/importfixture.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kav {
namespace {

constexpr const char *kInfy = "INFY|29-Dec-2026";
constexpr const char *kTcs = "TCS|29-Dec-2026";

class ProgramRun : public ::testing::Test {
protected:
    // The install root: two sheets of this series, INFY with a long call, a short put, a long
    // future and equity bought today, saved as the program keeps them between runs.
    void SetUp() override
    {
        for (const auto &[symbol, lot] : {std::pair{"INFY", 400}, std::pair{"TCS", 175}}) {
            NewSheet s;
            s.symbol = symbol;
            s.name = symbol;
            s.sheet = MakeSheetId(s.symbol, QDate(2026, 12, 29));
            s.expiry = "29/12/2026";
            s.createdOn = "01/12/2026";
            s.expSort = 20261229;
            s.middle = 1500;
            s.below = 2;
            s.strikeStep = 100;
            s.callIV = 20;
            s.putIV = 22;
            s.intRate = 7;
            ASSERT_TRUE(f.sheets().CreateSheetRows(s));
            QSqlQuery q(f.ctx().db.sql());
            q.prepare("INSERT INTO ScriptMaster (Symbol, LotSize) VALUES (?, ?)");
            q.addBindValue(QString::fromLatin1(symbol));
            q.addBindValue(lot);
            ASSERT_TRUE(q.exec());
        }
        ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET Market = 1505 WHERE Sheet = 'INFY|29-Dec-2026'"));
        ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET Market = 4000 WHERE Sheet = 'TCS|29-Dec-2026'"));
        BookingEngine &b = f.engine();
        ASSERT_TRUE(b.ModifyOption(kInfy, 1500, "CE", 400, 30, 101, "1001", "14/12/2026 09:20:00", true, true, "NSE"));
        ASSERT_TRUE(b.ModifyOption(kInfy, 1400, "PE", -400, 20, 102, "1002", "14/12/2026 09:25:00", true, true, "NSE"));
        ASSERT_TRUE(b.ModifyFuture(kInfy, 400, 1510, 103, "1003", "14/12/2026 09:31:15", true, true, "NSE"));
        ASSERT_TRUE(b.ModifyEquity(kInfy, 100, 1500, 104, "1004", "14/12/2026 09:30:00", true, true, "NSE"));
        ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
        ASSERT_TRUE(LoginAccounts(f.ctx()).SetDefaultPassword("tiger", "tiger"));
    }

    void TearDown() override { chain.reset(); }

    // Splash and log-in, as a user goes through them.
    void start()
    {
        chain = std::make_unique<StartupChain>(f.ctx(), ShellHooks{});
        chain->setHooks(ProgramHooks(*chain));
        chain->start();
        QTest::mouseClick(chain->splash()->Command1, Qt::LeftButton);
        ASSERT_NE(chain->login(), nullptr);
        chain->login()->txtUserName->clear();
        chain->login()->txtPassword->clear();
        QTest::keyClicks(chain->login()->txtUserName, "merlo");
        QTest::keyClicks(chain->login()->txtPassword, "tiger");
        QTest::mouseClick(chain->login()->cmdOK, Qt::LeftButton);
        ASSERT_NE(chain->mainWindow(), nullptr) << f.ui().texts().join(" | ").toStdString();
        ASSERT_TRUE(chain->session().varBoolMDILoadedFull);
        program = chain->findChild<Program *>();
        ASSERT_NE(program, nullptr);
        window = program->sheetWindow();
        ASSERT_NE(window, nullptr);
    }

    // Every box of the sheet window with its text.
    QMap<QString, QString> boxes() const
    {
        QMap<QString, QString> out;
        for (const QLineEdit *b : window->findChildren<QLineEdit *>())
            if (b->objectName().startsWith("txt") && b->objectName() != "txtTodayTime")
                out.insert(b->objectName(), b->text());
        return out;
    }

    QStringList gridTexts() const
    {
        QStringList out;
        FlexGrid *g = window->grid();
        for (int r = 0; r < g->rows(); ++r)
            for (int c = 0; c < g->cols(); ++c)
                out << g->textMatrix(r, c);
        return out;
    }

    // The captions of the menus on the main window's bar that are shown.
    QStringList shownBar() const
    {
        QStringList out;
        for (QAction *a : chain->mainWindow()->menuBar()->actions())
            if (a->isVisible())
                out << a->text();
        return out;
    }

    void pickSheet(int index)
    {
        window->sheetCombo()->setCurrentIndex(index);
        window->Combo1_Click();
    }

    test::BookFixture f;
    std::unique_ptr<StartupChain> chain;
    Program *program = nullptr;
    frmSheetList *window = nullptr;
};

TEST_F(ProgramRun, EveryHookIsWiredOrWaitsForANamedPart)
{
    start();
    EXPECT_EQ(program->wiringFaults(), QStringList());
    for (const WaitingHook &w : kWaitingHooks)
        EXPECT_TRUE(QString::fromLatin1(w.part).startsWith('[')) << w.hook;
}

TEST_F(ProgramRun, TheFirstSheetIsCompleteRightAfterStart)
{
    start();
    EXPECT_EQ(window->box("txtSymbol")->text(), kInfy);
    EXPECT_FALSE(f.ui().statusHistory.contains("Select a Sheet First"));
    // Grid with its columns and the traded strike rows, valued.
    FlexGrid *g = window->grid();
    EXPECT_GT(g->cols(), 20);
    ASSERT_EQ(g->rows(), 3);
    EXPECT_EQ(gridTexts().mid(g->cols() + 3, 3), QStringList({"1400", "PE", "-400"}));
    EXPECT_EQ(gridTexts().mid(2 * g->cols() + 3, 3), QStringList({"1500", "CE", "400"}));
    // The summary agrees with itself: the premium of the open options and the futures' units
    // are there, and it is what choosing the sheet again shows.
    EXPECT_NE(window->box("txtFuture")->text(), "0");
    const QMap<QString, QString> atStart = boxes();
    const QStringList gridAtStart = gridTexts();
    pickSheet(1);
    EXPECT_EQ(window->box("txtSymbol")->text(), kTcs);
    pickSheet(0);
    EXPECT_EQ(boxes(), atStart);
    EXPECT_EQ(gridTexts(), gridAtStart);
    // Hide buttons as the setting says; today's newest file trade in red.
    for (int i = 0; i < 12; ++i)
        if (QToolButton *b = window->hideButton(i))
            EXPECT_EQ(b->isVisibleTo(window), f.ctx().settings.intViewHideButtons != 0) << i;
    auto *last = window->findChild<QLabel *>("lblLastTrade");
    EXPECT_EQ(last->text(), "LastTrade: 09:31:15");
    EXPECT_EQ(last->palette().color(QPalette::WindowText), QColor(Qt::red));
}

TEST_F(ProgramRun, ATradeFileLoadReachesTheSheetWindow)
{
    f.ctx().settings.intCalcTodayPL = 1;
    start();
    TradeImport &imp = program->import();
    const QString path = f.file("fo.txt");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test::nfoLine(201, "OPTSTK", "INFY", "29DEC2026", "1500", "CE", 1, "400", "32", "14/12/2026 10:05:07", 301)
                       .toLatin1()
                   + "\r\n");
        file.write(test::nfoLine(202, "OPTSTK", "TCS", "29DEC2026", "1500", "CE", 1, "175", "2510", "14/12/2026 10:04:00", 302)
                       .toLatin1()
                   + "\r\n");
    }
    const QString tcsCall = "SELECT %1 FROM TempSheets WHERE Sheet = 'TCS|29-Dec-2026' AND Strike = 1500 AND C_P = 'CE'";
    ASSERT_EQ(f.value(tcsCall.arg("Price")).toDouble(), 0);

    imp.FillSheetArray();
    EXPECT_FALSE(window->sheetCombo()->isEnabled());
    imp.TradeLoadSheetTextALL(path, {}, 0);
    EXPECT_FALSE(window->sheetCombo()->isEnabled());
    imp.RefreshAfterTradeLoad();
    imp.ShowLastTrade();
    EXPECT_TRUE(window->sheetCombo()->isEnabled());

    // The shown sheet was rebuilt from its trades and is shown with the new units.
    EXPECT_EQ(f.value("SELECT Units FROM TempSheets WHERE Sheet = ? AND Strike = 1500 AND C_P = 'CE'", {kInfy}).toInt(),
              800);
    EXPECT_TRUE(gridTexts().contains("800"));
    // The other sheet that got a trade was revalued: its call has a price.
    EXPECT_EQ(f.value(tcsCall.arg("Units")).toInt(), 175);
    EXPECT_GT(f.value(tcsCall.arg("Price")).toDouble(), 2400);
    EXPECT_EQ(window->findChild<QLabel *>("lblLastTrade")->text(), "LastTrade: 10:05:07");
    EXPECT_TRUE(f.ui().statusHistory.join('\n').contains("Avg/Qty Re-Calculation Complete"));
}

TEST_F(ProgramRun, QuitClosesTheSheetWindowAndFreesItsSlot)
{
    start();
    QPointer<frmSheetList> w = window;
    EXPECT_EQ(f.ctx().sheetWindow.FindSheetWindow(kInfy), 1);
    // Yes to quit, No to saving: the sheet window closes through its own close.
    f.ui().answer(MsgAnswer::Yes);
    f.ui().answer(MsgAnswer::No);
    EXPECT_EQ(chain->mainWindow()->QuitApplication(), QuitOutcome::Ended);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(f.ctx().sheetWindow.arySheetFormFree, -1);
    EXPECT_EQ(chain->session().Tag, "0");
    EXPECT_EQ(f.ctx().sheetWindow.FindSheetWindow(kInfy), -1);
}

TEST_F(ProgramRun, ClosingAndReopeningTheSheetWindowKeepsOneMenuSet)
{
    start();
    const QStringList sheetBar = shownBar();
    ASSERT_TRUE(sheetBar.contains("Port&folio"));
    ASSERT_FALSE(sheetBar.contains("&File"));

    // Delete the shown sheet; the window may then be closed.
    f.ui().answer(MsgAnswer::Yes);
    program->sheetWindowBinding()->Delete_Click();
    EXPECT_EQ(window->box("txtSymbol")->text(), kTcs);
    QPointer<frmSheetList> w = window;
    window->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(w.isNull());
    EXPECT_EQ(f.ctx().sheetWindow.arySheetFormFree, -1);
    EXPECT_EQ(chain->session().Tag, "0");
    EXPECT_EQ(shownBar(), QStringList{"&File"});
    EXPECT_EQ(chain->mainWindow()->menuBar()->actions().size(), 1);

    // File -> New opens it again on the slot, with exactly one set of its menus.
    QAction *fileNew = chain->mainWindow()->findChild<QAction *>("mnuFileNew");
    ASSERT_NE(fileNew, nullptr);
    fileNew->trigger();
    window = program->sheetWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(f.ctx().sheetWindow.arySheetFormFree, 0);
    EXPECT_EQ(chain->session().Tag, "1");
    EXPECT_EQ(shownBar(), sheetBar);
    EXPECT_EQ(chain->mainWindow()->menuBar()->findChildren<QAction *>("mnuSave").size()
                  + window->findChildren<QAction *>("mnuSave").size(),
              1);
    pickSheet(0);
    EXPECT_EQ(f.ctx().sheetWindow.FindSheetWindow(kTcs), 1);
    EXPECT_EQ(program->FindSheetWindow(kInfy), -1);
}

TEST_F(ProgramRun, SimulationAggregateAndScenarioOpenOnTheShownSheet)
{
    start();
    auto action = [this](const char *name) {
        QAction *a = program->sheetWindowBinding()->menu().action(QLatin1String(name));
        EXPECT_NE(a, nullptr) << name;
        EXPECT_TRUE(a && a->isEnabled()) << name;
        return a;
    };
    // "&Simulate (F7)" and its twin under the aggregate menu open one window.
    action("mnuSimulate")->trigger();
    action("mnuAggSimulation")->trigger();
    const auto simulations = window->findChildren<frmSimulation *>();
    ASSERT_EQ(simulations.size(), 1);
    EXPECT_EQ(simulations[0]->findChild<QComboBox *>("comSheet")->currentText(), kInfy);
    EXPECT_EQ(simulations[0]->grid()->rows(), 12); // 1460 ... 1560 around the market of 1505
    action("mnuAggregate")->trigger();
    const auto aggregates = window->findChildren<frmAggregateNew *>();
    ASSERT_EQ(aggregates.size(), 1);
    EXPECT_EQ(aggregates[0]->symbols()->currentText(), "INFY");
    EXPECT_EQ(aggregates[0]->frame(0)->title(), kInfy);
    action("mnuSimulationCustom")->trigger();
    const auto scenarios = window->findChildren<frmSimulationBrenn *>();
    ASSERT_EQ(scenarios.size(), 1);
    EXPECT_GT(scenarios[0]->grid()->rows(), 1);
}

TEST_F(ProgramRun, NetPositionAndReportsOpenFromTheSheetMenu)
{
    start();
    auto action = [this](const char *name) {
        QAction *a = program->sheetWindowBinding()->menu().action(QLatin1String(name));
        EXPECT_NE(a, nullptr) << name;
        EXPECT_TRUE(a && a->isEnabled()) << name;
        return a;
    };
    action("mnuNetPosition")->trigger();
    const auto net = window->findChildren<frmNetPosition *>();
    ASSERT_EQ(net.size(), 1);
    EXPECT_EQ(net[0]->grid()->textMatrix(0, 0), "Symbol");
    // "&Report (F6)" and its twin open one window; the current sheet is the one on screen.
    action("mnuReport")->trigger();
    action("mnuAggReports")->trigger();
    const auto reports = window->findChildren<frmReports *>();
    ASSERT_EQ(reports.size(), 1);
    reports[0]->findChild<QRadioButton *>("optCurrentSheet")->click();
    reports[0]->findChild<QRadioButton *>("optSheetReport")->click();
    ReportViewer *viewer = reports[0]->Command1_Click();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->windowTitle(), "Varnex : Sheet Report");
    EXPECT_EQ(f.value("SELECT count(DISTINCT Sheet) FROM TempSheet").toInt(), 1);
    EXPECT_EQ(f.value("SELECT Sheet FROM TempSheet").toString(), kInfy);
}

TEST_F(ProgramRun, AutoSquareOffOnExpiryRollsALaterSheetIntoTheShownOne)
{
    // INFY's next month holds charges of its own.
    NewSheet s;
    s.symbol = "INFY";
    s.name = "INFY";
    s.sheet = MakeSheetId(s.symbol, QDate(2027, 1, 28));
    s.expiry = "28/01/2027";
    s.createdOn = "01/12/2026";
    s.expSort = 20270128;
    s.middle = 1500;
    ASSERT_TRUE(f.sheets().CreateSheetRows(s));
    ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET ExpFuture = 9 WHERE Sheet = 'INFY|28-Jan-2027'"));
    ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
    start();
    const double before = f.value("SELECT ExpFuture FROM TempSheetList WHERE Sheet = ?", {kInfy}).toDouble();

    QAction *entry = program->sheetWindowBinding()->menu().action("mnuAutoSquareOff");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());
    entry->trigger();
    entry->trigger();
    const QList<frmAutoSquareOff *> shown = window->findChildren<frmAutoSquareOff *>();
    ASSERT_EQ(shown.size(), 1);
    frmAutoSquareOff *w = shown[0];
    EXPECT_TRUE(w->isVisible());

    QTest::mouseClick(w->findChild<QRadioButton *>("optExpenseOnly"), Qt::LeftButton);
    f.ui().answer(MsgAnswer::Yes);
    f.ui().answer(MsgAnswer::Yes);
    QTest::mouseClick(w->findChild<QPushButton *>("cmdSquareOff"), Qt::LeftButton);

    EXPECT_DOUBLE_EQ(f.value("SELECT ExpFuture FROM TempSheetList WHERE Sheet = ?", {kInfy}).toDouble(), before + 9);
    EXPECT_DOUBLE_EQ(f.value("SELECT ExpFuture FROM TempSheetList WHERE Sheet = 'INFY|28-Jan-2027'").toDouble(), 0);
    EXPECT_TRUE(f.ui().texts().contains("Squared off : INFY|29-Dec-2026\nRemove from List ?"));
    w->close();
}

} // namespace
} // namespace kav
