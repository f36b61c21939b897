// The program's next start on the same install root, after a run that ended without saving (the
// quit's "Save All Sheets ?" answered No), was cut short, or saved: the trade history, the
// loaded-file markers and the sheets deleted or renamed in the run all stand where the last save
// left them, and a load books every trade the history lacks, once.
#include "app/programhooks.h"
#include "book/ui/frmDeleteSheets.h"
#include "import/tradefilepathlist.h"
#include "shell/accounts.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/sheetmenu.h"
#include "shell/ui/sheetwindowbinding.h"
#include "store/markerfiles.h"
#include "store/workingtables.h"
#include "support/bookfixture.h"
#include "support/importfixture.h"
#include "support/programstart.h"
#include "support/qtprint.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kav {
namespace {

constexpr const char *kInfy = "INFY|29-Dec-2026";
constexpr const char *kTcs = "TCS|29-Dec-2026";

// How the first run ends.
enum class RunEnd {
    QuitWithoutSaving, // the quit, "Save All Sheets ?" answered No
    CutShort,          // the program ends without its quit: nothing saved, no marker removed
    QuitSaving,        // the quit, "Save All Sheets ?" answered Yes
};

std::string endName(RunEnd end)
{
    switch (end) {
    case RunEnd::QuitWithoutSaving: return "QuitWithoutSaving";
    case RunEnd::CutShort: return "CutShort";
    case RunEnd::QuitSaving: return "QuitSaving";
    }
    return "";
}
void PrintTo(RunEnd end, std::ostream *os) { *os << endName(end); }

// A GETS-layout MCX trade of GOLD's December future (quantity in units).
QString mcxLine(qint64 tradeNo, int buySell, int qty, const QString &time)
{
    return QStringLiteral("%1,11,FUTCOM,GOLD,29DEC2026,0,XX,GOLD29DEC2026,1,RL,NL,4411,1,%2,%3,78000,%3,CLI1,,OPEN,"
                          "UNCOVER,14/12/2026 %4,14/12/2026 %4,%5,1111111111,0")
        .arg(tradeNo)
        .arg(buySell)
        .arg(qty)
        .arg(time)
        .arg(9000 + tradeNo);
}

// A BSE cash-market trade of INFY (scrip code 500209), price in paise.
QString bseCashLine(qint64 tradeNo, const char *side, int qty, const QString &time)
{
    return QStringLiteral("500209|INFY|%1|150000|%2|A|0|%3|14/12/2026|0|%4|0|%5|END")
        .arg(tradeNo)
        .arg(qty)
        .arg(time)
        .arg(QLatin1String(side))
        .arg(9000 + tradeNo);
}

QString futureLine(qint64 tradeNo, const char *symbol, int buySell, int qty, const char *price, const QString &time)
{
    return test::nfoLine(tradeNo, "FUTSTK", symbol, "29DEC2026", "0", "XX", buySell, QString::number(qty), price,
                         "14/12/2026 " + time, 800 + tradeNo);
}

class NextStartBase : public ::testing::Test {
protected:
    // The saved sheets of the December series: INFY, TCS and GOLD, no trades yet.
    void SetUp() override
    {
        for (const auto &[symbol, lot] : {std::pair{"INFY", 400}, std::pair{"TCS", 175}, std::pair{"GOLD", 100}})
            ASSERT_TRUE(test::addSeriesSheet(f, symbol, lot));
        ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
        ASSERT_TRUE(LoginAccounts(f.ctx()).SetDefaultPassword("tiger", "tiger"));
    }
    void TearDown() override { chain.reset(); }

    // Splash and log-in, as a user goes through them.
    void start()
    {
        program = test::startProgram(f, chain);
        ASSERT_NE(program, nullptr);
        window = program->sheetWindow();
        ASSERT_NE(window, nullptr);
    }

    // The run ends as the test says; then the program starts again on the same install root.
    void endAndStartAgain(RunEnd end)
    {
        if (end != RunEnd::CutShort) {
            f.ui().answer(MsgAnswer::Yes); // Are U Sure?
            f.ui().answer(end == RunEnd::QuitSaving ? MsgAnswer::Yes : MsgAnswer::No); // Save All Sheets ?
            f.ctx().settings.intAskBackupBeforeClose = 0;
            command("mnuExit")->trigger();
            ASSERT_TRUE(QTest::qWaitFor([&] { return chain->isFinished(); }, 5000));
        }
        window = nullptr;
        program = nullptr;
        chain.reset();
        f.nextRun();
        start();
    }

    // An F8 row of the path list on a folder of the install root ("mmdd" "trd" naming), kept in
    // the list's file as the settings form keeps it; the day's file in it.
    QString f8File(const char *exchange, const char *segment, const char *folder)
    {
        const QString path = f.file(QLatin1String(folder));
        EXPECT_TRUE(QDir().mkpath(path));
        TradeFilePathRow row;
        row.Exchange = QLatin1String(exchange);
        row.Segment = QLatin1String(segment);
        row.FolderPath = path;
        row.DateFormat = "mmdd";
        row.PostFix = "trd";
        row.Button = "F8";
        row.Load = "1";
        program->pathList().add(row);
        EXPECT_TRUE(program->pathList().WriteTradeFilePathListToFile());
        return path + "/1214trd.txt";
    }

    // The terminal appends its day's trades.
    static void append(const QString &file, const QStringList &lines)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::Append));
        for (const QString &line : lines)
            out.write((line + "\r\n").toLatin1());
    }

    QAction *command(const char *name) const
    {
        QAction *a = program->sheetWindowBinding()->menu().action(QLatin1String(name));
        EXPECT_TRUE(a && a->isEnabled()) << name;
        return a;
    }

    // F8 in the sheet window, as the user loads the day's trades.
    void pressF8()
    {
        QApplication::setActiveWindow(chain->mainWindow());
        window->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F8);
    }

    // "Save" on the sheet window's menu, answered Yes.
    void save()
    {
        f.ui().answer(MsgAnswer::Yes);
        command("mnuSave")->trigger();
        ASSERT_EQ(f.ui().status(3), "All Sheets Saved Successfully");
    }

    // The trade history of `table` as "sheet trade-number units", one line per row.
    QStringList history(const char *table = "TempTrack")
    {
        QStringList out;
        QSqlQuery q(f.ctx().db.sql());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT Sheet, TradeNo, Units FROM %1 ORDER BY Sheet, TradeNo")
                               .arg(QLatin1String(table))));
        while (q.next())
            out << QStringLiteral("%1 %2 %3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
        return out;
    }
    QStringList workingSheets()
    {
        QStringList out;
        QSqlQuery q(f.ctx().db.sql());
        EXPECT_TRUE(q.exec("SELECT Sheet, Future, Equity FROM TempSheetList ORDER BY Sheet"));
        while (q.next())
            out << QStringLiteral("%1 %2 %3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
        return out;
    }

    // The "Delete Sheets" window from the sheet window's Portfolio menu.
    frmDeleteSheets *deleteSheetsWindow()
    {
        command("mnuDeleteSheets")->trigger();
        for (QWidget *w : QApplication::topLevelWidgets() + chain->mainWindow()->findChildren<QWidget *>())
            if (auto *found = qobject_cast<frmDeleteSheets *>(w); found && found->isVisible())
                return found;
        return nullptr;
    }

    // An MCX and a BSE cash file loaded and saved, then three trades more of each loaded; the
    // run's history.
    QStringList loadAfterTheSave(const std::function<void()> &afterTheSave = {})
    {
        const QString mcx = f8File("MCX", "FO", "terminal/mcx");
        const QString bse = f8File("BSE", "CM", "terminal/bse");
        append(mcx, {mcxLine(501, 1, 5, "10:00:00")});
        append(bse, {bseCashLine(7001, "B", 10, "10:00:00")});
        // The first load of a file only starts its marker; the second stores it.
        pressF8();
        pressF8();
        save();
        if (afterTheSave)
            afterTheSave();

        append(mcx, {mcxLine(502, 2, 2, "10:30:00")});
        append(bse, {bseCashLine(7002, "S", 4, "10:30:00")});
        pressF8();
        append(mcx, {mcxLine(503, 1, 1, "11:00:00")});
        append(bse, {bseCashLine(7003, "B", 1, "11:00:00")});
        pressF8();
        return history();
    }

    test::BookFixture f;
    std::unique_ptr<StartupChain> chain;
    Program *program = nullptr;
    frmSheetList *window = nullptr;
};

class NextStart : public NextStartBase, public ::testing::WithParamInterface<RunEnd> {};

// Trades of an MCX and a BSE cash file loaded after the save are booked again at the next start,
// each once, however the run ended: the markers of every kind went back to the save with the
// history.
TEST_P(NextStart, EveryTradeOfTheMcxAndBseCashFilesIsInTheHistoryOnce)
{
    start();
    const QStringList run = loadAfterTheSave();
    const QStringList sheets = workingSheets();
    ASSERT_EQ(run, QStringList({"GOLD|29-Dec-2026 501 5", "GOLD|29-Dec-2026 502 -2", "GOLD|29-Dec-2026 503 1",
                                "INFY|29-Dec-2026 7001 10", "INFY|29-Dec-2026 7002 -4", "INFY|29-Dec-2026 7003 1"}));

    endAndStartAgain(GetParam());
    pressF8();
    EXPECT_EQ(history(), run);
    EXPECT_EQ(workingSheets(), sheets);
    pressF8();
    EXPECT_EQ(history(), run) << "nothing twice";
    save();
    EXPECT_EQ(history("Track"), run);
}

// A sheet deleted and one renamed by Change Symbol after the save: a run that ends without saving
// forgets both, as it forgets its trades, and the next load gives each sheet all of its trades; a
// run that saves keeps both, with all of their trades.
TEST_P(NextStart, ASheetDeletedOrRenamedSinceTheSaveHoldsAllOfItsTradesOrNone)
{
    start();
    const QString fo = f8File("NSE", "FO", "terminal/fo");
    append(fo, {futureLine(301, "TCS", 1, 175, "4000", "10:00:00"), futureLine(302, "INFY", 1, 400, "1510", "10:01:00")});
    pressF8();
    pressF8();
    save();
    append(fo, {futureLine(303, "TCS", 2, 175, "4010", "10:30:00"), futureLine(304, "INFY", 2, 400, "1520", "10:45:00"),
                futureLine(305, "TCS", 2, 175, "4020", "11:00:00")});
    pressF8();
    const QStringList whole = {"INFY|29-Dec-2026 302 400", "INFY|29-Dec-2026 304 -400", "TCS|29-Dec-2026 301 175",
                               "TCS|29-Dec-2026 303 -175", "TCS|29-Dec-2026 305 -175"};
    ASSERT_EQ(history(), whole);

    // TCS deleted, INFY renamed INFOSYS, in the "Delete Sheets" window.
    frmDeleteSheets *del = deleteSheetsWindow();
    ASSERT_NE(del, nullptr);
    QTest::mouseClick(del->findChild<QRadioButton *>("optCurrent"), Qt::LeftButton);
    auto *sheet = del->findChild<QComboBox *>("Combo5");
    sheet->setCurrentIndex(sheet->findText(kTcs));
    f.ui().answer(MsgAnswer::Yes);
    QTest::mouseClick(del->findChild<QPushButton *>("cmdDelete"), Qt::LeftButton);
    QTest::mouseClick(del->findChild<QCheckBox *>("chkChangeSymbol"), Qt::LeftButton, {}, QPoint(6, 6));
    auto *symbol = del->findChild<QComboBox *>("Combo4");
    symbol->setCurrentIndex(symbol->findText("INFY"));
    auto *newSymbol = del->findChild<QComboBox *>("comNewSymbol");
    newSymbol->lineEdit()->selectAll();
    QTest::keyClicks(newSymbol->lineEdit(), "INFOSYS");
    f.ui().answer(MsgAnswer::Yes);
    QTest::mouseClick(del->findChild<QPushButton *>("cmdDelete"), Qt::LeftButton);
    del->close();
    const QStringList renamed = {"GOLD|29-Dec-2026 0 0", "INFOSYS|29-Dec-2026 0 0"};
    ASSERT_EQ(workingSheets(), renamed);

    endAndStartAgain(GetParam());
    if (GetParam() == RunEnd::QuitSaving) {
        EXPECT_EQ(workingSheets(), renamed);
        EXPECT_EQ(history(), QStringList({"INFOSYS|29-Dec-2026 302 400", "INFOSYS|29-Dec-2026 304 -400"}));
        return;
    }
    // Back to the save: both sheets with their trades of before it, and the rest comes with F8.
    EXPECT_EQ(workingSheets(), QStringList({"GOLD|29-Dec-2026 0 0", "INFY|29-Dec-2026 400 0", "TCS|29-Dec-2026 175 0"}));
    pressF8();
    EXPECT_EQ(history(), whole);
    EXPECT_EQ(workingSheets(), QStringList({"GOLD|29-Dec-2026 0 0", "INFY|29-Dec-2026 0 0", "TCS|29-Dec-2026 -175 0"}));
    save();
    EXPECT_EQ(history("Track"), whole);
}

INSTANTIATE_TEST_SUITE_P(RunEnds, NextStart,
                         ::testing::Values(RunEnd::QuitWithoutSaving, RunEnd::CutShort, RunEnd::QuitSaving),
                         [](const ::testing::TestParamInfo<RunEnd> &info) { return endName(info.param); });

// The online-load timer, which repeats F8, books them so as well.
TEST_F(NextStartBase, TheOnlineLoadTimerBooksEveryTradeOnceAfterARunWithoutSaving)
{
    start();
    const QStringList run = loadAfterTheSave();
    ASSERT_EQ(run.size(), 6);
    endAndStartAgain(RunEnd::QuitWithoutSaving);
    ASSERT_EQ(history().size(), 2);
    QTimer *timer = chain->mainWindow()->tmrOnlineLoad;
    timer->setInterval(20);
    timer->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return history() == run; }, 10000)) << history().join(", ").toStdString();
    QTest::qWait(200); // more ticks, nothing twice
    timer->stop();
    EXPECT_EQ(history(), run);
}

// A root that a run of the program from before every kind's marker was saved leaves: no saved
// markers of MCX and BSE cash beside the saved sheets, and working ones ahead of them. The start
// drops those, and the next load reads the files whole and books what the history lacks, once.
TEST_F(NextStartBase, ARootWithoutSavedMarkersOfEveryKindStartsAndLoadsEveryTradeOnce)
{
    start();
    const QStringList run = loadAfterTheSave([this] {
        for (const char *kind : {"MCX", "BSEEQ"})
            ASSERT_TRUE(QFile::remove(savedMarkerFile(f.ctx().paths, QLatin1String(kind)))) << kind;
    });
    ASSERT_EQ(run.size(), 6);
    endAndStartAgain(RunEnd::CutShort);
    pressF8();
    EXPECT_EQ(history(), run);
    pressF8();
    EXPECT_EQ(history(), run);
}

} // namespace
} // namespace kav
