// Work that reaches the program while one of its long writes yields to the event loop (a trade
// typed in the manual window, the timed F8 load) is never undone with that write when a sheet of
// it fails: it waits for the write to end, then runs and stays.
#include "app/programhooks.h"
#include "book/ui/frmManual.h"
#include "core/ui/flexgrid.h"
#include "import/loadcommands.h"
#include "import/markers.h"
#include "shell/accounts.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/onlineswitch.h"
#include "shell/ui/portfoliolistwindow.h"
#include "shell/ui/sheetwindowbinding.h"
#include "store/contracts.h"
#include "store/schema.h"
#include "store/workingtables.h"
#include "support/bookfixture.h"
#include "support/importfixture.h"
#include "support/programstart.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace kav {
namespace {

constexpr const char *kInfy = "INFY|29-Dec-2026";
// Its revaluation values its open call, yielding before it, and then fails: it has no expense total.
constexpr const char *kZeel = "ZEEL|29-Dec-2026";

class WriteTurns : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *symbol : {"INFY", "ZEEL"})
            ASSERT_TRUE(test::addSeriesSheet(f, symbol, 400));
        ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET Market = 1505"));
        ASSERT_TRUE(f.engine().ModifyFuture(kInfy, 400, 1510, 103, "1003", "14/12/2026 09:31:15", true, true, "NSE"));
        ASSERT_TRUE(f.engine().ModifyOption(kZeel, 1500, "CE", 400, 30, 104, "1004", "14/12/2026 09:32:00", true,
                                            true, "NSE"));
        ASSERT_TRUE(f.ctx().db.exec(
            "UPDATE TempSheetList SET ExpOptions = NULL, Days = 99 WHERE Sheet = 'ZEEL|29-Dec-2026'"));
        ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
        ASSERT_TRUE(LoginAccounts(f.ctx()).SetDefaultPassword("tiger", "tiger"));
    }

    void TearDown() override
    {
        f.ui().onYield = nullptr;
        chain.reset();
    }

    void start()
    {
        program = test::startProgram(f, chain);
        ASSERT_NE(program, nullptr);
        window = program->sheetWindow();
        ASSERT_EQ(window->box("txtSymbol")->text(), kInfy);
    }

    void press(QWidget *target, int key)
    {
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, Qt::Key(key));
    }

    // Types into a box of the sheet window and commits it with Enter.
    void type(const char *name, const QString &typed)
    {
        QLineEdit *b = window->box(name);
        b->setFocus();
        QApplication::processEvents();
        b->selectAll();
        QTest::keyClicks(b, typed);
        QTest::keyClick(b, Qt::Key_Return);
    }

    // The manual window with one future of INFY typed, as F2 in the sheet window opens it.
    void typeManualTrade()
    {
        QApplication::setActiveWindow(chain->mainWindow());
        window->setFocus(Qt::OtherFocusReason);
        press(QApplication::focusWidget(), Qt::Key_F2);
        for (QWidget *w : QApplication::allWidgets())
            if (auto *found = qobject_cast<frmManual *>(w); found && found->isVisible())
                manual = found;
        ASSERT_NE(manual, nullptr);
        manual->chooseFuture();
        manual->setQuantity("1");
        manual->setPrice("1505");
    }

    // Today's file in the F8 folder: two INFY futures, and the timer that repeats F8 running.
    void timedLoadFile()
    {
        const QString folder = test::addF8TradeFolder(f, *program);
        tradeFile = folder + "/1214trd.txt";
        test::writeBytes(tradeFile, (test::nfoLine(501, "FUTSTK", "INFY", "29DEC2026", "0", "XX", 1, "400", "1500",
                                                   "14/12/2026 10:01:00", 601)
                                     + "\r\n"
                                     + test::nfoLine(502, "FUTSTK", "INFY", "29DEC2026", "0", "XX", 1, "400", "1520",
                                                     "14/12/2026 10:02:00", 602)
                                     + "\r\n")
                                        .toLatin1());
    }

    QString markerText()
    {
        return QString::fromLatin1(test::readBytes(workingMarkerFile(f.ctx().paths, "FO")));
    }

    int futureOf(const QString &sheet) { return f.value("SELECT Future FROM TempSheetList WHERE Sheet = ?", {sheet}).toInt(); }
    int futureHistoryOf(const QString &sheet)
    {
        return f.value("SELECT COALESCE(SUM(Units), 0) FROM TempTrack WHERE Sheet = ? AND F_O = 'FUT'", {sheet}).toInt();
    }

    test::BookFixture f;
    std::unique_ptr<StartupChain> chain;
    Program *program = nullptr;
    frmSheetList *window = nullptr;
    QPointer<frmManual> manual;
    QString tradeFile;
};

struct YieldingPass {
    const char *name;
    // Starts the pass in the running program; ZEEL takes part and fails.
    void (*run)(WriteTurns &t);
};

class EveryYieldingPass : public WriteTurns, public ::testing::WithParamInterface<YieldingPass> {
public:
    // Not protected: the table's functions drive the program through them.
    using WriteTurns::chain;
    using WriteTurns::f;
    using WriteTurns::program;
    using WriteTurns::type;
    using WriteTurns::window;
};

void revalueOneSheet(WriteTurns &t)
{
    static_cast<EveryYieldingPass &>(t).program->RefreshFlexGridscommon(kZeel);
}

void daysPass(WriteTurns &t)
{
    auto &p = static_cast<EveryYieldingPass &>(t);
    p.f.ctx().settings.intForSheetCommonDate = 1;
    p.type("txtDays", "10");
}

void rateOfInterestPass(WriteTurns &t)
{
    auto &p = static_cast<EveryYieldingPass &>(t);
    p.f.ctx().settings.intForSheetCommonIR = 1;
    // The rate box takes typing once the settings allow it and the sheet is opened again.
    p.f.ctx().settings.intEnableIntRate = 1;
    p.window->Combo1_Click();
    p.type("txtIR", "8");
}

void portfolioListDaysPass(WriteTurns &t)
{
    auto &p = static_cast<EveryYieldingPass &>(t);
    p.f.ctx().settings.intForSheetCommonDate = 1;
    QApplication::setActiveWindow(p.chain->mainWindow());
    p.window->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F11);
    Form1 *list = p.program->portfolioList();
    ASSERT_TRUE(list && list->isVisible());
    FlexGrid *g = list->grid();
    int sheetCol = 0, daysCol = 0;
    for (int c = 0; c < g->cols(); ++c) {
        if (g->textMatrix(0, c) == "Sheet")
            sheetCol = c;
        if (g->textMatrix(0, c) == "Days")
            daysCol = c;
    }
    int row = -1;
    for (int r = 1; r < g->rows(); ++r)
        if (!g->isSubtotal(r) && g->textMatrix(r, sheetCol) == kInfy)
            row = r;
    ASSERT_GT(row, 0);
    ASSERT_GT(daysCol, 0);
    g->setFocus();
    g->setRow(row);
    g->setCol(daysCol);
    QTest::keyClicks(g, "10");
    QTest::keyClick(g, Qt::Key_Return);
}

void dayDecrement(WriteTurns &t)
{
    auto &p = static_cast<EveryYieldingPass &>(t);
    Settings &s = p.f.ctx().settings;
    s.intAutoDecrementDays = 1;
    s.intAllowDecimalDays = 1;
    s.intForSheetCommonDate = 1;
    // The minute timer, as it fires at 10:00.
    p.program->shellHooks().main.Timer2_Timer();
}

void liveTick(WriteTurns &t)
{
    auto &p = static_cast<EveryYieldingPass &>(t);
    ASSERT_TRUE(RowInserter(p.f.ctx().db, schema::table("NSEContract"))
                    .insert({35002, "ZEEL", 20261229, 0, "XX", 150500, 150500, 0}));
    ASSERT_TRUE(MapSheetTokens(p.f.ctx()));
    OnlinePrices &online = p.program->onlinePrices();
    const LiveFeedPorts ports = online.feed().ports(); // the test's own, from the start
    online.feed().setConnectWaitMs(200);                // no price server listens there
    QTest::mouseClick(p.window->findChild<QToolButton *>("chkOnline"), Qt::LeftButton);
    ASSERT_EQ(online.feed().Winsock2()->state(), QAbstractSocket::BoundState);
    p.window->TimerRefresh()->stop();
    // The price moves ZEEL, which is not on screen: the window's next refresh tick revalues it.
    const auto onYield = p.f.ui().onYield;
    p.f.ui().onYield = nullptr;
    QUdpSocket sender;
    sender.writeDatagram("35002|151000", QHostAddress::LocalHost, ports.localPort);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return p.f.value("SELECT Market FROM TempSheetList WHERE Sheet = ?", {kZeel}).toDouble() == 1510; },
        5000));
    p.f.ui().onYield = onYield;
    p.window->TimerRefresh_Timer();
}

TEST_P(EveryYieldingPass, ATradeTypedAndATimedLoadDuringThePassAreBookedThoughASheetOfItFails)
{
    start();
    typeManualTrade();
    timedLoadFile();
    ASSERT_EQ(futureOf(kInfy), 400);

    // While ZEEL is being revalued the user presses OK in the manual window and the timed load
    // comes due. The press waits for the turn the program gives the window outside the write;
    // the timed load waits for the next tick.
    bool during = false;
    f.ui().onYield = [&] {
        if (during || f.ui().status(1) != kZeel || !f.ctx().db.inTransaction())
            return;
        during = true;
        QPointer<QPushButton> ok = manual->findChild<QPushButton *>("cmdOK");
        f.ui().queueInput([ok] {
            if (ok)
                QTest::mouseClick(ok, Qt::LeftButton);
        });
        tmrOnlineLoad_Timer(*program->loadCommands(), true, true);
    };
    GetParam().run(*this);
    f.ui().onYield = nullptr;
    ASSERT_TRUE(during) << "ZEEL was never revalued: " << f.ui().statusHistory.join(" / ").toStdString();
    EXPECT_GT(f.ui().heldYields, 0);
    const QString log = QString::fromLatin1(test::readBytes(f.ctx().log.fileName()));
    EXPECT_TRUE(log.contains("Sheet ZEEL|29-Dec-2026 has no expense total")) << log.toStdString();

    // The window's turn after the pass: the trade is booked, in the history and the position.
    f.ctx().ui.processEvents();
    EXPECT_FALSE(f.ui().inputWaiting());
    EXPECT_EQ(f.value("SELECT count(*) FROM TempTrack WHERE Sheet = ? AND TradeNo = 0 AND Units = 1", {kInfy}).toInt(), 1)
        << f.ui().texts().join(" | ").toStdString();
    EXPECT_EQ(futureOf(kInfy), 401);
    // The timed load did nothing yet, and its marker does not say otherwise.
    EXPECT_EQ(f.value("SELECT count(*) FROM TempTrack WHERE TradeNo IN (501, 502)").toInt(), 0);
    EXPECT_FALSE(markerText().contains("1214trd", Qt::CaseInsensitive));

    // The next tick loads the file; the history and the position agree.
    tmrOnlineLoad_Timer(*program->loadCommands(), true, true);
    EXPECT_EQ(f.value("SELECT count(*) FROM TempTrack WHERE TradeNo IN (501, 502)").toInt(), 2);
    EXPECT_EQ(futureOf(kInfy), 1201);
    EXPECT_EQ(futureHistoryOf(kInfy), futureOf(kInfy));
    EXPECT_TRUE(markerText().contains("1214trd", Qt::CaseInsensitive)) << markerText().toStdString();
    // And the tick after it finds nothing new.
    tmrOnlineLoad_Timer(*program->loadCommands(), true, true);
    EXPECT_EQ(f.value("SELECT count(*) FROM TempTrack WHERE TradeNo IN (501, 502)").toInt(), 2);
    EXPECT_FALSE(f.ctx().db.inTransaction());
    if (manual)
        manual->close();
}

INSTANTIATE_TEST_SUITE_P(Passes, EveryYieldingPass,
                         ::testing::Values(YieldingPass{"Revaluation", revalueOneSheet}, YieldingPass{"Days", daysPass},
                                           YieldingPass{"RateOfInterest", rateOfInterestPass},
                                           YieldingPass{"PortfolioListDays", portfolioListDaysPass},
                                           YieldingPass{"DayDecrement", dayDecrement},
                                           YieldingPass{"LiveTick", liveTick}),
                         [](const ::testing::TestParamInfo<YieldingPass> &info) { return std::string(info.param.name); });

} // namespace
} // namespace kav
