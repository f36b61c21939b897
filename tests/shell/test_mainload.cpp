/*
 * Tests the main window's startup load (MDIForm_Load) and PrepareMarkerCopies against an install
 * root built by BookFixture. The fixture builds a Session on the fixture's context, sets the
 * log-in series for December 2026 with the next two series, and supplies StartupHooks whose steps
 * append their names to a list. Tests then compare that call order and what the load leaves in the
 * database, settings, price cache and session. Other tests swap single hooks to fail, be unset or
 * leave the sheet window closed, and check that the load stops, reports the step name and writes
 * it to the log file.
 */
#include "shell/mainload.h"

#include "book/sheets.h"
#include "shell/firstseries.h"
#include "shell/session.h"
#include "store/scriptmaster.h"
#include "support/bookfixture.h"
#include "support/dbhelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace kav {
namespace {

// The main window's load on a real install root, with every step of other parts recorded.
class MainLoad : public ::testing::Test {
protected:
    // Members initialise in declaration order, so f is declared before session, which is built
    // from f.ctx(); the series is chosen before any test body runs.
    MainLoad() : session(f.ctx()) { chooseSeries(12, 2026, true); }
    // A successful load changes the current directory to the fixture root, so the directory saved
    // at construction is put back here.
    ~MainLoad() override { QDir::setCurrent(m_cwd); }

    // What the log-in's OK leaves behind.
    void chooseSeries(int month, int year, bool nextTwo)
    {
        // For December 2026 with nextTwo set, the series start is 20261125, the day after
        // November's last Tuesday, as the first test checks.
        const LoginSeries s = LoginSeriesFor({month, year}, nextTwo);
        f.ctx().series = {true, s.strSeriesFrom, s.strSeriesTo};
        session.calendar.setLoginSeriesExpiry(s.dtLoginSeriesExpiry);
        session.login.boolFitToScreen = true;
    }

    // The lambda keeps only the pointer, so name must outlive the hook; every caller passes a
    // string literal.
    StartupStep record(const char *name)
    {
        return [this, name](QString *) {
            calls << QString::fromLatin1(name);
            return true;
        };
    }

    StartupHooks recordingHooks()
    {
        StartupHooks h;
        h.ShowMainWindow = record("ShowMainWindow");
        h.SetupStatusPanels = record("SetupStatusPanels");
        h.FocusPortfolioList = record("FocusPortfolioList");
        h.Layout = record("Layout");
        h.FocusSheetWindow = record("FocusSheetWindow");
        h.ReadColorFontProfiles = record("ReadColorFontProfiles");
        h.ReadHideSheets = record("ReadHideSheets");
        h.CreateLoaders = record("CreateLoaders");
        // Logs the TempSheetList row count at call time, which shows the working table is already
        // filled before the portfolio list loads.
        h.ShowPortfolioList = [this](QString *) {
            // The working tables are filled by the time the portfolio list loads.
            calls << QStringLiteral("ShowPortfolioList:%1").arg(test::scalar(f.ctx().db, "SELECT count(*) FROM TempSheetList").toInt());
            return true;
        };
        // This hook takes a sheet and an exchange and returns nothing, unlike the StartupStep
        // hooks. No expected order here includes it, yet leaving it unset still stops the load.
        h.RecalcAvgQty = [this](const QString &sheet, const QString &exchange) {
            calls << QStringLiteral("RecalcAvgQty:%1:%2").arg(sheet, exchange);
        };
        h.CalcStepsOfDayDecrement = record("CalcStepsOfDayDecrement");
        h.RecomputeDaysAtStart = record("RecomputeDaysAtStart");
        // Records which sheet was already current when the window opens.
        h.OpenSheetWindow = [this](QString *) {
            calls << QStringLiteral("OpenSheetWindow:") + session.strCurrentSheet;
            return true;
        };
        h.PrepareTradeFileLoad = record("PrepareTradeFileLoad");
        h.PrepareOnlinePrices = record("PrepareOnlinePrices");
        h.FindTerminalFolders = record("FindTerminalFolders");
        // In the first test the flag is still false for four toggles and true for the fifth, so
        // the load sets varBoolMDILoaded between them.
        h.TogglePortfolioList = [this](QString *) {
            calls << (session.varBoolMDILoaded ? QStringLiteral("Toggle(loaded)") : QStringLiteral("Toggle"));
            return true;
        };
        h.SelectFirstSheet = record("SelectFirstSheet");
        h.ShowLastTrade = record("ShowLastTrade");
        return h;
    }

    test::BookFixture f;
    Session session;
    QStringList calls;
    // Captured at construction, before any load moves the current directory.
    QString m_cwd = QDir::currentPath();
};

TEST_F(MainLoad, StepsRunInOrderAndTheChosenSeriesIsFilled)
{
    // Saved sheets: two in the window [start of December's series, 1 March 2027), one after it,
    // one that expired before today (14/12/2026).
    const QString nifty = f.addSheet("NIFTY", QDate(2026, 12, 29));
    // Expires on 26/1/2027, inside the window, and sorts before NIFTY by Symbol.
    const QString bank = f.addSheet("BANKNIFTY", QDate(2027, 1, 26));
    // Expires on 30/3/2027, after the window closes on 1 March 2027, so it is left out of
    // TempSheetList.
    f.addSheet("NIFTY", QDate(2027, 3, 30));
    // Expired before 14/12/2026, so it is also left out; only two rows remain.
    f.addSheet("ACC", QDate(2026, 12, 1));

    QString why;
    ASSERT_TRUE(MDIForm_Load(session, recordingHooks(), &why)) << why.toStdString();

    // FocusSheetWindow runs twice, once on its own and once after SelectFirstSheet, which depends
    // on the sheet window having opened (see the last test).
    const QStringList expected = {
        "ReadColorFontProfiles", "ReadHideSheets", "ShowMainWindow", "SetupStatusPanels", "CreateLoaders",
        "ShowPortfolioList:2", "CalcStepsOfDayDecrement", "RecomputeDaysAtStart", "OpenSheetWindow:" + bank,
        "FocusPortfolioList", "PrepareTradeFileLoad", "PrepareOnlinePrices", "FindTerminalFolders", "Layout",
        "Toggle", "Toggle", "Toggle", "Toggle", "Toggle(loaded)", "SelectFirstSheet", "FocusSheetWindow",
        "FocusSheetWindow", "ShowLastTrade"};
    EXPECT_EQ(calls, expected) << calls.join(", ").toStdString();

    EXPECT_EQ(test::rows(f.ctx().db, "SELECT Sheet FROM TempSheetList ORDER BY Sheet"),
              QStringList({"text:" + bank, "text:" + nifty}));
    // The series starts the day after November's last Tuesday (24/11/2026).
    EXPECT_EQ(f.ctx().series.strSeriesFrom, 20261125);
    // 29/12/2026 is December's last Tuesday, matching the nifty sheet's expiry.
    EXPECT_EQ(session.calendar.dtExpiryTue(), QDate(2026, 12, 29));
    // "BANKNIFTY" sorts before "NIFTY", so bank is chosen even though nifty expires first.
    EXPECT_EQ(session.strCurrentSheet, bank); // first by Symbol, then ExpSort
    EXPECT_EQ(session.strDayDecrementDate, QDate(2026, 12, 14));
    EXPECT_EQ(session.lngStrikeGridColOffset, 3);
    EXPECT_EQ(session.Tag, "1");
    EXPECT_EQ(f.ctx().sheetWindow.arySheetFormFree, 0);
    EXPECT_TRUE(session.varBoolMDILoaded);
    EXPECT_TRUE(session.varBoolMDILoadedFull);
    // Canonical paths are compared so that a symlinked temporary directory still matches.
    EXPECT_EQ(QFileInfo(QDir::currentPath()).canonicalFilePath(), QFileInfo(f.root()).canonicalFilePath());
    EXPECT_TRUE(test::readBytes(f.ctx().paths.logFile()).contains(" : Kaviron : Varnex Application Started"));
}

TEST_F(MainLoad, OnlineSwitchesGoOffAndLivePricesStartEmpty)
{
    // Both online switches start as YES so the test can show the load turns them to NO.
    ASSERT_TRUE(f.ctx().db.exec("UPDATE SETTINGS SET LOADONLINETRADE = 'YES', GETONLINEPRICE = 'YES'"));
    f.ctx().settings.intLiveIV = 1;
    // A default record under key 7 only needs to exist; the load must leave the cache empty.
    f.ctx().prices.LivePriceCache.insert(7, LivePriceRecord{});
    // Adds an ACC row whose OptMargin the load is expected to leave at 0.
    ASSERT_TRUE(InsertScriptMaster(f.ctx().db, "ACC", 250, 0, 0, 1234.5, 0));
    f.ctx().settings.dblDaysReduce = 0.5;

    QString why;
    ASSERT_TRUE(MDIForm_Load(session, recordingHooks(), &why)) << why.toStdString();
    EXPECT_EQ(test::rows(f.ctx().db, "SELECT LOADONLINETRADE, GETONLINEPRICE FROM SETTINGS"),
              QStringList({"text:NO|text:NO"}));
    EXPECT_EQ(f.ctx().settings.intLiveIV, 0);
    EXPECT_TRUE(f.ctx().prices.LivePriceCache.isEmpty());
    EXPECT_EQ(test::scalar(f.ctx().db, "SELECT OptMargin FROM ScriptMaster WHERE Symbol = 'ACC'").toDouble(), 0.0);
    EXPECT_EQ(f.ctx().settings.dblDaysReduce, 0);
    // No sheets were added, so no current sheet is chosen.
    EXPECT_EQ(session.strCurrentSheet, ""); // no sheets
}

TEST_F(MainLoad, ConnectionsClosedByTheLoginAreOpenedAgain)
{
    // Closing both connections stands for the state the log-in leaves; the load must reopen them.
    f.ctx().db.close();
    f.ctx().dbSEC.close();
    QString why;
    ASSERT_TRUE(MDIForm_Load(session, recordingHooks(), &why)) << why.toStdString();
    EXPECT_TRUE(f.ctx().db.isOpen());
    EXPECT_TRUE(f.ctx().dbSEC.isOpen());
}

// Every kind's copy is made afresh from its saved marker, as the trade history is from the saved
// one; a copy without a saved marker (a run that never saved it, or an older root) goes.
TEST_F(MainLoad, MarkerCopiesAreMadeFreshFromTheSavedMarkers)
{
    const InstallPaths &p = f.ctx().paths;
    // Saved markers for FO, EQBSE, MCX and BSEEQ only.
    for (const char *kind : {"FO", "EQBSE", "MCX", "BSEEQ"})
        test::writeBytes(p.file(QStringLiteral("KavirontrdFileLoaded%1.txt").arg(kind)),
                         QByteArray("saved ") + kind + "\r\n");
    // Old copies for FO, CD, MCX, NCO and BSX. FO and MCX have saved markers and must be
    // overwritten, while CD, NCO and BSX have none and must be removed.
    for (const char *kind : {"FO", "CD", "MCX", "NCO", "BSX"})
        test::writeBytes(p.file(QStringLiteral("KavirontrdFileLoaded%1Copy.txt").arg(kind)),
                         QByteArray("stale ") + kind + " copy\r\n");

    QString why;
    ASSERT_TRUE(PrepareMarkerCopies(p, &why)) << why.toStdString();
    for (const char *kind : {"FO", "EQBSE", "MCX", "BSEEQ"})
        EXPECT_EQ(test::readBytes(p.file(QStringLiteral("KavirontrdFileLoaded%1Copy.txt").arg(kind))),
                  QByteArray("saved ") + kind + "\r\n")
            << kind;
    // EQ never had a copy or a marker and must still not appear.
    for (const char *kind : {"CD", "NCO", "BSX", "EQ"}) // no saved marker
        EXPECT_FALSE(QFileInfo::exists(p.file(QStringLiteral("KavirontrdFileLoaded%1Copy.txt").arg(kind)))) << kind;
}

TEST_F(MainLoad, AFirstStartWithoutMarkerFilesGoesOn)
{
    QString why;
    ASSERT_TRUE(PrepareMarkerCopies(f.ctx().paths, &why)) << why.toStdString();
    // With no saved markers, no copies are created and nothing fails.
    EXPECT_TRUE(QDir(f.root()).entryList({"KavirontrdFileLoaded*"}).isEmpty());
}

TEST_F(MainLoad, AFailingStepEndsTheLoadWithTheLogTag)
{
    StartupHooks h = recordingHooks();
    // CreateLoaders runs before ShowPortfolioList, so a failure here must stop the load before the
    // portfolio list is shown.
    h.CreateLoaders = [](QString *error) {
        *error = QStringLiteral("no loaders");
        return false;
    };
    QString why;
    EXPECT_FALSE(MDIForm_Load(session, h, &why));
    EXPECT_TRUE(why.contains("no loaders")) << why.toStdString();
    // With no sheets, the portfolio list would have logged a count of 0.
    EXPECT_FALSE(calls.contains("ShowPortfolioList:0"));
    EXPECT_FALSE(session.varBoolMDILoadedFull);
    const QByteArray log = test::readBytes(f.ctx().paths.logFile());
    // The log line is the step's error text followed by " in MDILOAD".
    EXPECT_TRUE(log.contains("no loaders in MDILOAD")) << log.toStdString();
}

TEST_F(MainLoad, AStepLeftUnsetStopsTheLoadByName)
{
    // Pointers to members let one loop clear each StartupStep hook in turn; RecalcAvgQty has a
    // different type and is checked separately.
    const std::pair<const char *, StartupStep StartupHooks::*> steps[] = {
        {"ShowMainWindow", &StartupHooks::ShowMainWindow},
        {"SetupStatusPanels", &StartupHooks::SetupStatusPanels},
        {"FocusPortfolioList", &StartupHooks::FocusPortfolioList},
        {"Layout", &StartupHooks::Layout},
        {"FocusSheetWindow", &StartupHooks::FocusSheetWindow},
        {"ReadColorFontProfiles", &StartupHooks::ReadColorFontProfiles},
        {"ReadHideSheets", &StartupHooks::ReadHideSheets},
        {"CreateLoaders", &StartupHooks::CreateLoaders},
        {"ShowPortfolioList", &StartupHooks::ShowPortfolioList},
        {"CalcStepsOfDayDecrement", &StartupHooks::CalcStepsOfDayDecrement},
        {"RecomputeDaysAtStart", &StartupHooks::RecomputeDaysAtStart},
        {"OpenSheetWindow", &StartupHooks::OpenSheetWindow},
        {"PrepareTradeFileLoad", &StartupHooks::PrepareTradeFileLoad},
        {"PrepareOnlinePrices", &StartupHooks::PrepareOnlinePrices},
        {"FindTerminalFolders", &StartupHooks::FindTerminalFolders},
        {"TogglePortfolioList", &StartupHooks::TogglePortfolioList},
        {"SelectFirstSheet", &StartupHooks::SelectFirstSheet},
        {"ShowLastTrade", &StartupHooks::ShowLastTrade},
    };
    auto expectStopped = [this](const StartupHooks &h, const QString &name) {
        QString why;
        EXPECT_FALSE(MDIForm_Load(session, h, &why)) << name.toStdString();
        // An unset hook is reported as "<name>: not wired", so the step is identified without
        // calling it.
        EXPECT_EQ(why, name + ": not wired");
        EXPECT_TRUE(test::readBytes(f.ctx().paths.logFile()).contains((name + ": not wired in MDILOAD").toLatin1()))
            << name.toStdString();
    };
    for (const auto &[name, member] : steps) {
        // Each pass starts from a full set of hooks, so only one hook is unset per load.
        StartupHooks h = recordingHooks();
        h.*member = nullptr;
        expectStopped(h, QString::fromLatin1(name));
    }
    StartupHooks h = recordingHooks();
    h.RecalcAvgQty = nullptr;
    expectStopped(h, "RecalcAvgQty");
}

TEST_F(MainLoad, WithoutASheetWindowTheFirstSheetIsNotChosen)
{
    StartupHooks h = recordingHooks();
    h.OpenSheetWindow = [this](QString *) {
        // Tag "0" makes the load treat the sheet window as not opened.
        session.Tag = QStringLiteral("0"); // a sheet window that did not open
        return true;
    };
    QString why;
    ASSERT_TRUE(MDIForm_Load(session, h, &why)) << why.toStdString();
    EXPECT_FALSE(calls.contains("SelectFirstSheet"));
    // Without the sheet window, SelectFirstSheet and the FocusSheetWindow that follows it are
    // skipped, leaving one focus call instead of two.
    EXPECT_EQ(calls.count("FocusSheetWindow"), 1);
}

} // namespace
} // namespace kav
