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
#include "shell/ui/frmLogin.h"
#include "shell/ui/frmSplash.h"
#include "store/markerfiles.h"
#include "store/schema.h"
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
#include <QRegularExpression>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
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
        endRun(end);
        f.nextRun();
        start();
    }
    void endRun(RunEnd end)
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

    // The day's NSE futures file on F8: TCS bought (trade 301) and INFY bought (302), loaded (the
    // second load stores the marker) and saved.
    QString foFileLoadedAndSaved()
    {
        const QString fo = f8File("NSE", "FO", "terminal/fo");
        append(fo, {futureLine(301, "TCS", 1, 175, "4000", "10:00:00"), futureLine(302, "INFY", 1, 400, "1510", "10:01:00")});
        pressF8();
        pressF8();
        save();
        return fo;
    }
    // Then TCS sold (303), INFY sold (304) and TCS sold again (305), loaded.
    void sellAfterTheSave(const QString &fo)
    {
        append(fo, {futureLine(303, "TCS", 2, 175, "4010", "10:30:00"), futureLine(304, "INFY", 2, 400, "1520", "10:45:00"),
                    futureLine(305, "TCS", 2, 175, "4020", "11:00:00")});
        pressF8();
    }

    // `sheet` deleted in the "Delete Sheets" window ("Current", the sheet chosen, the question
    // answered Yes).
    void deleteSheet(const char *sheet)
    {
        frmDeleteSheets *del = deleteSheetsWindow();
        ASSERT_NE(del, nullptr);
        QTest::mouseClick(del->findChild<QRadioButton *>("optCurrent"), Qt::LeftButton);
        auto *combo = del->findChild<QComboBox *>("Combo5");
        combo->setCurrentIndex(combo->findText(QLatin1String(sheet)));
        f.ui().answer(MsgAnswer::Yes);
        QTest::mouseClick(del->findChild<QPushButton *>("cmdDelete"), Qt::LeftButton);
        del->close();
    }

    // The online-load timer runs (every 20 ms) until `until` holds or a second has passed, and a
    // few ticks more.
    void runOnlineLoad(const std::function<bool()> &until)
    {
        QTimer *timer = chain->mainWindow()->tmrOnlineLoad;
        timer->setInterval(20);
        timer->start();
        (void)QTest::qWaitFor(until, 1000);
        QTest::qWait(150);
        timer->stop();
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

    // Every row of `table`, by sheet and in stored order within a sheet, as text.
    QStringList rowsOf(const char *table)
    {
        QStringList out;
        QSqlQuery q(f.ctx().db.sql());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY Sheet, rowid").arg(QLatin1String(table))));
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i).toString();
            out << row.join(u'|');
        }
        return out;
    }

    // A day of `count` INFY and TCS futures trades booked by F8 and saved.
    void bookAndSaveADayOf(int count)
    {
        const QString fo = f8File("NSE", "FO", "terminal/fo");
        QStringList lines;
        for (int i = 0; i < count; ++i)
            lines << futureLine(10000 + i, i % 3 ? "INFY" : "TCS", i % 2 + 1, 100 * (i % 4 + 1), i % 5 ? "1500" : "1502.5",
                                QStringLiteral("10:%1:%2").arg(i / 60 % 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')));
        append(fo, lines);
        pressF8();
        save();
        ASSERT_EQ(history().size(), count);
    }

    // The splash and the log-in of a start that is to fail: OK on the box that says why, Yes on
    // "Are U Sure?". The texts shown from the log-in on.
    QStringList logInToAFailingStart()
    {
        chain = std::make_unique<StartupChain>(f.ctx(), ShellHooks{});
        chain->setHooks(ProgramHooks(*chain));
        chain->start();
        QTest::mouseClick(chain->splash()->Command1, Qt::LeftButton);
        EXPECT_NE(chain->login(), nullptr);
        if (!chain->login())
            return {};
        f.ui().shown.clear();
        // Not "Remember User/Pwd": a run may have no keyring, and the log-in would say so.
        chain->login()->chkRetainLastLogin->setChecked(false);
        chain->login()->txtUserName->clear();
        chain->login()->txtPassword->clear();
        QTest::keyClicks(chain->login()->txtUserName, "merlo");
        QTest::keyClicks(chain->login()->txtPassword, "tiger");
        f.ui().answer(MsgAnswer::Ok);
        f.ui().answer(MsgAnswer::Yes); // Are U Sure?
        QTest::mouseClick(chain->login()->cmdOK, Qt::LeftButton);
        return f.ui().texts();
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
    const QString fo = foFileLoadedAndSaved();
    sellAfterTheSave(fo);
    const QStringList whole = {"INFY|29-Dec-2026 302 400", "INFY|29-Dec-2026 304 -400", "TCS|29-Dec-2026 301 175",
                               "TCS|29-Dec-2026 303 -175", "TCS|29-Dec-2026 305 -175"};
    ASSERT_EQ(history(), whole);

    // TCS deleted, INFY renamed INFOSYS, in the "Delete Sheets" window.
    deleteSheet(kTcs);
    frmDeleteSheets *del = deleteSheetsWindow();
    ASSERT_NE(del, nullptr);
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
        // The file still names TCS and INFY: neither sheet is made again from it.
        pressF8();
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

// A trader deletes the sheet just closed while the online load runs: the file's lines read again
// by the next loads (those within seconds of its marker, or all of them once the marker is
// forgotten) book none of its trades and make no sheet for them, however the run ends; a new trade
// of the symbol is booked as any.
TEST_P(NextStart, ASheetDeletedWhileLoadsRunStaysDeleted)
{
    start();
    const QString fo = foFileLoadedAndSaved();
    // TCS closed: its sale is the file's newest line.
    append(fo, {futureLine(303, "TCS", 2, 175, "4010", "10:30:00")});
    pressF8();
    ASSERT_EQ(workingSheets(), QStringList({"GOLD|29-Dec-2026 0 0", "INFY|29-Dec-2026 400 0", "TCS|29-Dec-2026 0 0"}));

    deleteSheet(kTcs);
    ASSERT_EQ(workingSheets(), QStringList({"GOLD|29-Dec-2026 0 0", "INFY|29-Dec-2026 400 0"}));
    // The online load goes on with the day's next trades.
    append(fo, {futureLine(304, "INFY", 2, 400, "1520", "10:30:00")});
    const QStringList left = {"GOLD|29-Dec-2026 0 0", "INFY|29-Dec-2026 0 0"};
    const QStringList run = {"INFY|29-Dec-2026 302 400", "INFY|29-Dec-2026 304 -400"};
    runOnlineLoad([&] { return history() == run; });
    EXPECT_EQ(history(), run);
    EXPECT_EQ(workingSheets(), left);
    pressF8();
    // Read whole (the incremental switch off), the file gives nothing of TCS either.
    f.ctx().settings.intTrdLoadFast = 0;
    pressF8();
    EXPECT_EQ(workingSheets(), left);
    EXPECT_EQ(history(), run);

    endAndStartAgain(GetParam());
    pressF8();
    if (GetParam() != RunEnd::QuitSaving) {
        // Back to the save, where TCS held its purchase: the rest of its trades with F8.
        EXPECT_EQ(workingSheets(), QStringList({"GOLD|29-Dec-2026 0 0", "INFY|29-Dec-2026 0 0", "TCS|29-Dec-2026 0 0"}));
        EXPECT_EQ(history(), run + QStringList({"TCS|29-Dec-2026 301 175", "TCS|29-Dec-2026 303 -175"}));
        return;
    }
    EXPECT_EQ(workingSheets(), left);
    EXPECT_EQ(history(), run);
    // A trade of TCS after the deletion is a new one: its sheet is made for it alone.
    append(fo, {futureLine(306, "TCS", 1, 175, "4030", "11:30:00")});
    pressF8();
    EXPECT_EQ(workingSheets(), QStringList({"GOLD|29-Dec-2026 0 0", "INFY|29-Dec-2026 0 0", "TCS|29-Dec-2026 175 0"}));
    EXPECT_EQ(history(), run + QStringList{"TCS|29-Dec-2026 306 175"});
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

// A save whose marker files fall behind it (their step fails after the tables are written, as a
// kill between the two would leave them): the user is told, quits without saving, and the next
// start takes the markers of that save with its tables. The sheet deleted before it stays deleted.
TEST_F(NextStartBase, ADeletionSavedWhileTheMarkerFilesFallBehindStaysDeleted)
{
    start();
    const QString fo = foFileLoadedAndSaved();
    sellAfterTheSave(fo);
    deleteSheet(kTcs);
    const QStringList sheets = {"GOLD|29-Dec-2026 0 0", "INFY|29-Dec-2026 0 0"};
    const QStringList run = {"INFY|29-Dec-2026 302 400", "INFY|29-Dec-2026 304 -400"};
    ASSERT_EQ(workingSheets(), sheets);

    // The saved FO marker file cannot be replaced: a folder stands in its place.
    const QString savedFo = savedMarkerFile(f.ctx().paths, "FO");
    const QByteArray earlier = test::readBytes(savedFo);
    const QByteArray atTheSave = test::readBytes(workingMarkerFile(f.ctx().paths, "FO"));
    ASSERT_FALSE(earlier.isEmpty());
    ASSERT_NE(atTheSave, earlier);
    ASSERT_TRUE(QFile::remove(savedFo));
    ASSERT_TRUE(QDir().mkpath(savedFo));
    f.ui().answer(MsgAnswer::Yes); // Save All Sheets ?
    command("mnuSave")->trigger();
    EXPECT_EQ(f.ui().status(3), "All Sheets Saved, Loaded-File Markers NOT Saved !");
    EXPECT_EQ(history("Track"), run);
    // Another trade after the save, then a quit without saving; the marker file on the disk is
    // that of the save before.
    append(fo, {futureLine(307, "INFY", 1, 400, "1530", "11:30:00")});
    pressF8();
    endRun(RunEnd::QuitWithoutSaving);
    ASSERT_TRUE(QDir(savedFo).removeRecursively());
    test::writeBytes(savedFo, earlier);
    f.nextRun();
    start();

    // The markers stand where that save left them, beside its tables.
    EXPECT_EQ(test::readBytes(workingMarkerFile(f.ctx().paths, "FO")), atTheSave);
    EXPECT_EQ(test::readBytes(savedFo), atTheSave);
    EXPECT_EQ(workingSheets(), sheets);
    EXPECT_EQ(history(), run);
    pressF8();
    EXPECT_EQ(workingSheets(), QStringList({"GOLD|29-Dec-2026 0 0", "INFY|29-Dec-2026 400 0"}));
    EXPECT_EQ(history(), run + QStringList{"INFY|29-Dec-2026 307 400"});
}

// The copy of the text driver's schema file that a load killed while it wrote it leaves in the
// trade folder goes at the next start; a file of the user's named like it stays.
TEST_F(NextStartBase, TheStartRemovesTheSchemaFileCopyAKilledLoadLeft)
{
    start();
    const QString fo = f8File("NSE", "FO", "terminal/fo");
    const QString folder = QFileInfo(fo).absolutePath();
    endRun(RunEnd::CutShort);
    const QString copy = test::copyOfKilledWrite(folder + "/Schema.ini");
    ASSERT_FALSE(copy.isEmpty());
    const QStringList users = {folder + "/Schema.ini.backup", folder + "/Schema.ini.AbCdEf",
                               f.file("Schema.ini.backup"), f.file("Kavironsettings.txt.backup")};
    for (const QString &path : users)
        test::writeBytes(path, "mine\r\n");
    f.nextRun();
    start();
    EXPECT_FALSE(QFileInfo::exists(copy)) << copy.toStdString();
    EXPECT_TRUE(test::readBytes(f.ctx().log.fileName()).contains(("Removed " + copy).toUtf8()));
    for (const QString &path : users)
        EXPECT_EQ(test::readBytes(path), "mine\r\n") << path.toStdString();
}

// A database of an older installation: a settings table of five columns, strike rows without
// their later columns, no contract table. The start brings it to the current layout with every
// row and value it held, and the main window opens on its sheets.
TEST_F(NextStartBase, AnOlderDatabaseStartsAndIsBroughtUpToDate)
{
    Database &db = f.ctx().db;
    const int strikeRows = f.count("SELECT count(*) FROM Sheets");
    ASSERT_GT(strikeRows, 3);
    QStringList older;
    for (int i = 0; i < 19; ++i)
        older << schema::quoted(schema::table("Sheets").columns[i].name);
    for (const QString &sql :
         {QStringLiteral("DROP TABLE SETTINGS"),
          QStringLiteral("CREATE TABLE SETTINGS (NSEDPATH TEXT, NSEEPATH TEXT, BSEDPATH TEXT, BSEEPATH TEXT, NSEDFORMAT TEXT)"),
          QStringLiteral("INSERT INTO SETTINGS VALUES ('/trades/fo', '/trades/eq', NULL, '', 'ddMMyyyy')"),
          QStringLiteral("CREATE TABLE OldSheets AS SELECT %1 FROM Sheets").arg(older.join(", ")),
          QStringLiteral("DROP TABLE Sheets"), QStringLiteral("ALTER TABLE OldSheets RENAME TO Sheets"),
          QStringLiteral("DROP TABLE NSEContract")})
        ASSERT_TRUE(db.exec(sql)) << sql.toStdString();

    start();
    EXPECT_TRUE(chain->session().varBoolMDILoadedFull);
    EXPECT_TRUE(f.ui().texts().filter("cannot start").isEmpty()) << f.ui().texts().join(" | ").toStdString();
    QStringList settingsColumns;
    for (const ColumnDef &c : schema::table("SETTINGS").columns)
        settingsColumns << c.name;
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("SELECT * FROM SETTINGS"));
    ASSERT_TRUE(q.next());
    QStringList values;
    for (int i = 0; i < q.record().count(); ++i)
        values << q.record().fieldName(i) + "=" + q.value(i).toString();
    EXPECT_EQ(values, QStringList({"NSEDPATH=/trades/fo", "NSEEPATH=/trades/eq", "BSEDPATH=", "BSEEPATH=",
                                   "NSEDFORMAT=ddMMyyyy", "NSEEFORMAT=mmdd", "BSEDFORMAT=mmdd", "BSEEFORMAT=mmdd",
                                   "GETONLINEPRICE=NO", "GETONLINEPRICEDELAY=10", "LOADONLINETRADE=NO",
                                   "LOADONLINETRADEDELAY=10", "SERVERIP=127.0.0.1", "SERVERPORT=2007",
                                   "SENDTOADMIN=NO", "SENDTOADMINDELAY=10", "ADMINIP=127.0.0.1", "ADMINPORT=2008",
                                   "SPANEXEPATH="}));
    EXPECT_FALSE(q.next());
    q.finish();
    EXPECT_EQ(f.count("SELECT count(*) FROM Sheets"), strikeRows);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheets"), strikeRows);
    ASSERT_TRUE(q.exec("SELECT * FROM Sheets LIMIT 1"));
    EXPECT_EQ(q.record().count(), 27);
    q.finish();
    EXPECT_TRUE(f.ctx().db.exec("SELECT Token FROM NSEContract"));
    EXPECT_EQ(workingSheets(), QStringList({"GOLD|29-Dec-2026 0 0", "INFY|29-Dec-2026 0 0", "TCS|29-Dec-2026 0 0"}));
}

// A start that cannot go on (two saved sheets of one name cannot both be working sheets) says
// why, offers no "Save All Sheets ?" (there is nothing of this run to save) and ends; the saved
// sheets stay as they were.
TEST_F(NextStartBase, AStartThatCannotGoOnSaysWhyAndSavesNothing)
{
    ASSERT_TRUE(f.ctx().db.exec("INSERT INTO SheetList SELECT * FROM SheetList WHERE Sheet = 'TCS|29-Dec-2026'"));
    ASSERT_EQ(f.count("SELECT count(*) FROM SheetList"), 4);
    const QStringList texts = logInToAFailingStart();
    ASSERT_EQ(texts.size(), 2) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts[0].startsWith("The program cannot start:\r\n")) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("UNIQUE constraint failed: TempSheetList.Sheet")) << texts[0].toStdString();
    EXPECT_EQ(texts[1], "Are U Sure?");
    EXPECT_TRUE(chain->isFinished());
    EXPECT_EQ(f.count("SELECT count(*) FROM SheetList"), 4);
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

// A day of loads, a deleted sheet and saves in the program: each save leaves the saved history of
// every sheet row for row as its working history stands (whatever the save had to write again), and
// the next start brings the day back as it was saved.
TEST_F(NextStartBase, EachSaveOfADayLeavesTheSavedHistoryAsTheWorkingOne)
{
    start();
    f.ctx().settings.intAutoCreatePortfolio = 1;
    auto trades = [&](const char *table) { return rowsOf(table); };
    const QString fo = f8File("NSE", "FO", "terminal/fo");
    QStringList lines;
    int tradeNo = 300;
    for (const char *symbol : {"INFY", "TCS", "WIPRO", "SBIN"})
        for (int i = 0; i < 5; ++i)
            lines << futureLine(++tradeNo, symbol, i % 2 + 1, 100, "1500", QStringLiteral("10:%1:00").arg(i + 10));
    append(fo, lines);
    pressF8();
    pressF8();
    save();
    ASSERT_EQ(history().size(), 20);
    EXPECT_EQ(trades("Track"), trades("TempTrack"));

    // More trades of one sheet and a new one; then a sheet deleted.
    append(fo, {futureLine(++tradeNo, "INFY", 1, 100, "1505", "11:00:00"),
                futureLine(++tradeNo, "HDFC", 2, 100, "1600", "11:01:00")});
    pressF8();
    save();
    ASSERT_EQ(history().size(), 22);
    EXPECT_EQ(trades("Track"), trades("TempTrack"));
    deleteSheet("TCS|29-Dec-2026");
    save();
    ASSERT_EQ(history().size(), 17);
    EXPECT_EQ(trades("Track"), trades("TempTrack"));

    const QStringList saved = history();
    const QStringList sheets = workingSheets();
    endAndStartAgain(RunEnd::QuitSaving);
    EXPECT_EQ(history(), saved);
    EXPECT_EQ(history("Track"), saved);
    EXPECT_EQ(workingSheets(), sheets);
}

// The start after a day of some thousand trades was saved: the history is copied in steps, the main
// window shown and getting its turns meanwhile with "Copy to TempData : n%" going up in panel 2;
// a key the user gives then waits for the whole copy; the day comes back as it was saved.
TEST_F(NextStartBase, TheStartAfterABigDayShowsHowFarItsCopyIsAndBringsTheDayBackAsSaved)
{
    start();
    bookAndSaveADayOf(4000);
    const QStringList sheets = rowsOf("TempSheetList"), strikes = rowsOf("TempSheets"), trades = rowsOf("TempTrack");
    endRun(RunEnd::QuitSaving);
    f.nextRun();

    f.ui().statusHistory.clear();
    QStringList turns; // panel 2 at each turn of the copy, with whether it was shown and held
    int rowsWhenTheKeyCame = -1;
    f.ui().onYield = [&] {
        const QString text = f.ui().status(2);
        if (!text.startsWith("Copy to TempData : "))
            return;
        const bool shown = chain && chain->mainWindow() && chain->mainWindow()->isVisible();
        turns << text + (shown ? " shown" : " not shown") + (f.ctx().db.inTransaction() ? " held" : " not held");
        if (turns.size() == 1)
            f.ui().queueInput([&] { rowsWhenTheKeyCame = f.count("SELECT count(*) FROM TempTrack"); });
    };
    start();
    f.ui().onYield = nullptr;
    // The old working history goes in steps of its own, a turn after each.
    EXPECT_GE(turns.count("Copy to TempData : 0% shown held"), 4) << turns.join(" / ").toStdString();
    turns.removeDuplicates();
    EXPECT_EQ(turns, QStringList({"Copy to TempData : 0% shown held", "Copy to TempData : 25% shown held",
                                  "Copy to TempData : 50% shown held", "Copy to TempData : 75% shown held"}));
    EXPECT_EQ(rowsWhenTheKeyCame, 4000);
    const QStringList told = f.ui().statusHistory.filter(QRegularExpression("^Copy to TempData"));
    ASSERT_EQ(told.size(), 5) << told.join(" / ").toStdString();
    EXPECT_TRUE(told[4].startsWith("Copy to TempData Complete : Time Taken : ")) << told[4].toStdString();
    EXPECT_EQ(rowsOf("TempTrack"), trades);
    EXPECT_EQ(f.count("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'TempTrack' AND sql IN ("
                      "'CREATE INDEX \"TempTrack_IX_DatedTradeNo\" ON \"TempTrack\" (\"Dated\", \"TradeNo\")', "
                      "'CREATE INDEX \"TempTrack_IX_SheetDatedTradeNo\" ON \"TempTrack\" (\"Sheet\", \"Dated\", \"TradeNo\")')"),
              2);
    EXPECT_EQ(rowsOf("TempSheetList"), sheets);
    EXPECT_EQ(rowsOf("TempSheets"), strikes);
}

// A start whose history copy fails half-way says why and goes no further: the working history
// stays as the last run left it (its unsaved trade too), never half copied, and nothing is saved.
TEST_F(NextStartBase, AStartWhoseHistoryCopyFailsHalfWayLeavesTheWorkingHistoryAsItWas)
{
    start();
    bookAndSaveADayOf(4000);
    append(f.file("terminal/fo/1214trd.txt"), {futureLine(20000, "INFY", 1, 100, "1501", "11:00:00")});
    pressF8();
    const QStringList working = rowsOf("TempTrack"), saved = rowsOf("Track");
    ASSERT_EQ(working.size(), 4001);
    endRun(RunEnd::CutShort);
    f.nextRun();
    ASSERT_TRUE(f.ctx().db.exec("CREATE TRIGGER main.FailsHalfWay BEFORE INSERT ON TempTrack WHEN NEW.TradeNo = 12500 "
                                "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));

    const QStringList texts = logInToAFailingStart();
    ASSERT_EQ(texts.size(), 2) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts[0].startsWith("The program cannot start:\r\n")) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("disk I/O error")) << texts[0].toStdString();
    EXPECT_EQ(texts[1], "Are U Sure?");
    EXPECT_TRUE(chain->isFinished());
    EXPECT_EQ(rowsOf("TempTrack"), working);
    EXPECT_EQ(rowsOf("Track"), saved);
}

} // namespace
} // namespace kav
