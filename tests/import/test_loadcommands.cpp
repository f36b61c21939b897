#include "book/ui/frmManual.h"
#include "book/ui/sheetwindowlink.h"
#include "core/textfile.h"
#include "import/loadcommands.h"
#include "import/markers.h"
#include "import/tradefilepathlist.h"
#include "import/tradetime.h"
#include "support/dbhelpers.h"
#include "support/importfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QSqlQuery>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

using namespace kav;
using namespace kav::test;

namespace {

// The windows as the load commands see them, recording what they were asked.
class RecordingView : public LoadCommandsView {
public:
    void setEntryEnabled(const QString &entry, bool enabled) override
    {
        calls << QStringLiteral("%1.Enabled=%2").arg(entry, enabled ? "1" : "0");
    }
    void mnuLoadMethodUpdate() override { calls << QStringLiteral("mnuLoadMethodUpdate"); }
    QString txtToday() const override { return today; }
    void setBusyPointer(bool busy) override { pointerBusy = busy; }
    QString chooseFile(const QString &filter) override
    {
        calls << QStringLiteral("chooseFile(%1)").arg(filter);
        return chosen;
    }
    bool onlineLoadTimerOn() const override { return timerOn; }

    QStringList calls;
    QString today;
    QString chosen;
    bool timerOn = false;
    bool pointerBusy = false;
};

// A day's trade file line of a NIFTY future of December 2026.
QString fut(qint64 no, const QString &day, const QString &time = "09:30:00")
{
    return nfoLine(no, "FUTIDX", "NIFTY", "31DEC2026", "0", "XX", 1, "50", "24000", day + " " + time, 7000 + no);
}

struct LoadFixture : ImportFixture {
    explicit LoadFixture(QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(15, 0, 0)))
        : ImportFixture(std::move(now)), list(ctx()), commands(imp(), list, view)
    {
        sheet = addSheet("NIFTY", QDate(2026, 12, 31));
        sheetWindows = 1;
        ctx().settings.intTrdLoadFast = 1;
    }

    QString folder(const QString &name)
    {
        const QString path = file("terminal/" + name);
        QDir().mkpath(path);
        return path;
    }
    void addRow(const QString &folderPath, const QString &segment, const QString &button = "F8",
                const QString &dateFormat = "mmdd", const QString &exchange = "NSE")
    {
        TradeFilePathRow r;
        r.Exchange = exchange;
        r.Segment = segment;
        r.FolderPath = folderPath;
        r.DateFormat = dateFormat;
        r.PostFix = "trd";
        r.Button = button;
        r.Load = "1";
        list.add(r);
    }
    // A file as its terminal leaves it: changed now, resting (changed two minutes ago), or
    // finished (last changed on an earlier day).
    enum class Age { Now, Rested, Finished };
    void write(const QString &path, const QByteArray &bytes, Age age = Age::Now)
    {
        writeBytes(path, bytes);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 ago = age == Age::Finished ? 24 * 3600 : age == Age::Rested ? 120 : 0;
        ASSERT_TRUE(file.setFileTime(clock().now().addSecs(-ago), QFileDevice::FileModificationTime));
    }
    static QByteArray lines(const QStringList &l)
    {
        QByteArray out;
        for (const QString &s : l)
            out += s.toLatin1() + "\r\n";
        return out;
    }
    int trades() { return count("SELECT count(*) FROM TempTrack"); }
    int refreshes() { return int(windowCalls.count("RefreshFlexGrids")); }

    RecordingView view;
    TradeFilePathList list;
    LoadCommands commands;
    QString sheet;
};

} // namespace

TEST(LoadCommands, F8LoadsTodaysFileOfEveryF8FolderDerivativesFirstAndRefreshesOnce)
{
    LoadFixture f;
    const QString cm = f.folder("cm");
    const QString fo = f.folder("fo");
    const QString partner = f.folder("partner");
    f.addRow(cm, "CM");
    f.addRow(fo, "FO");
    f.addRow(partner, "FO", "Ctr+F8");
    // Names in other letter case than the row builds them.
    f.write(cm + "/1214TRD.TXT", f.lines({fut(1, "14/12/2026")}));
    f.write(fo + "/1214trd.txt", f.lines({fut(2, "14/12/2026"), fut(3, "14/12/2026")}));
    f.write(fo + "/1213trd.txt", f.lines({fut(4, "13/12/2026")}));
    f.write(partner + "/1214trd.txt", f.lines({fut(5, "14/12/2026")}));

    ASSERT_TRUE(f.commands.Load_Click());
    EXPECT_EQ(f.trades(), 3);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo IN (1, 2, 3)"), 3);
    EXPECT_EQ(f.refreshes(), 1);
    QStringList loaded;
    for (const QString &s : f.ui().statusHistory)
        if (s.startsWith("1214"))
            loaded << s;
    EXPECT_EQ(loaded, QStringList({"1214trd.TXT NSE FO", "1214trd.TXT NSE CM"}));
    EXPECT_EQ(f.view.calls.first(), "Load.Enabled=0");
    EXPECT_TRUE(f.view.calls.contains("Load.Enabled=1"));
    EXPECT_FALSE(f.view.pointerBusy);

    ASSERT_TRUE(f.commands.mnuLoadPartners_Click());
    EXPECT_EQ(f.trades(), 4);
    EXPECT_EQ(f.refreshes(), 2);
}

TEST(LoadCommands, AMissingFileIsShownAndTheLoadGoesOn)
{
    LoadFixture f;
    const QString a = f.folder("a");
    const QString b = f.folder("b");
    f.addRow(a, "FO");
    f.addRow(b, "FO");
    f.write(b + "/1214trd.txt", f.lines({fut(1, "14/12/2026")}));
    f.setSetting("[ConfirmAfterLoad]", "1");
    ASSERT_TRUE(f.commands.Load_Click());
    EXPECT_TRUE(f.ui().statusHistory.contains("File Not Found : " + a + "/1214trd.TXT NSE FO"));
    EXPECT_EQ(f.trades(), 1);
    EXPECT_EQ(f.ui().texts(), QStringList({"Loading file complete"}));
    // With the online load running there is no box.
    f.view.timerOn = true;
    f.commands.Load_Click();
    EXPECT_EQ(f.ui().texts().size(), 1);
}

TEST(LoadCommands, AKeyWithoutAFolderInThePathListSaysItLoadedNothing)
{
    LoadFixture f;
    const QString nothing = "Nothing loaded: no trade folder of F8 in the path list";
    ASSERT_TRUE(f.commands.Load_Click());
    EXPECT_EQ(f.ui().status(1), nothing);

    // A folder of another key is not one of F8's; once F8 has one, the word is not given.
    const QString fo = f.folder("fo");
    f.addRow(fo, "FO", "Ctr+F8");
    f.ui().statusHistory.clear();
    ASSERT_TRUE(f.commands.Load_Click());
    EXPECT_TRUE(f.ui().statusHistory.contains(nothing));
    f.addRow(fo, "FO");
    f.write(fo + "/1214trd.txt", f.lines({fut(1, "14/12/2026")}));
    f.ui().statusHistory.clear();
    ASSERT_TRUE(f.commands.Load_Click());
    EXPECT_EQ(f.trades(), 1);
    EXPECT_FALSE(f.ui().statusHistory.contains(nothing));
    EXPECT_FALSE(f.ui().statusHistory.contains("Nothing loaded: no trade folder of Ctr+F8 in the path list"));
}

TEST(LoadCommands, ADayWiseLoadReadsTheTypedEarlierDayWhole)
{
    LoadFixture f;
    const QString fo = f.folder("fo");
    f.addRow(fo, "FO");
    f.write(fo + "/1213trd.txt", f.lines({fut(4, "13/12/2026")}));
    f.write(fo + "/1214trd.txt", f.lines({fut(5, "14/12/2026")}));
    f.setSetting("[DayWiseLoad]", "1");
    int fastDuringLoad = -1;
    f.onRevalue = [&](const QString &) { fastDuringLoad = f.ctx().settings.intTrdLoadFast; };
    f.view.today = "13/12/2026";
    f.commands.Load_Click();
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = 4"), 1);
    EXPECT_EQ(f.trades(), 1);
    EXPECT_EQ(fastDuringLoad, 0);
    EXPECT_EQ(f.ctx().settings.intTrdLoadFast, 1);

    f.view.today = "20/12/2026"; // a later day: today's file
    f.commands.Load_Click();
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = 5"), 1);
}

TEST(LoadCommands, TheRangeLoadsEveryDayOfTheF8RowsAndAtLeastTheFirst)
{
    LoadFixture f;
    const QString fo = f.folder("fo");
    const QString fixed = f.folder("fixed");
    f.addRow(fo, "FO");
    f.addRow(fixed, "FO", "F8", ""); // one name for every day
    f.addRow(f.folder("other"), "FO", "Shf+F8");
    f.write(fo + "/1211trd.txt", f.lines({fut(1, "11/12/2026")}));
    f.write(fo + "/1212trd.txt", f.lines({fut(2, "12/12/2026")}));
    f.write(fo + "/1214trd.txt", f.lines({fut(3, "14/12/2026")}));
    f.write(fixed + "/trd.txt", f.lines({fut(9, "11/12/2026")}));
    f.write(f.file("terminal/other/1212trd.txt"), f.lines({fut(8, "12/12/2026")}));

    QList<QDate> days;
    ASSERT_TRUE(f.commands.LoadRange(QDate(2026, 12, 11), QDate(2026, 12, 13), [&](const QDate &d) { days << d; }));
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo IN (1, 2, 9)"), 3);
    EXPECT_EQ(f.trades(), 3);
    EXPECT_EQ(days.size(), 6); // three days of each of the two rows
    EXPECT_EQ(f.ctx().settings.intTrdLoadFast, 1);
    EXPECT_EQ(f.refreshes(), 1);

    ASSERT_TRUE(f.commands.LoadRange(QDate(2026, 12, 14), QDate(2026, 12, 1)));
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = 3"), 1);
}

TEST(LoadCommands, CmeRowsOfTheDerivativesPassLookForCsvFiles)
{
    LoadFixture f;
    const QString cme = f.folder("cme");
    const QString cmeCash = f.folder("cmecash");
    f.addRow(cme, "FO", "F8", "mmdd", "CME");
    f.addRow(cmeCash, "CM", "F8", "mmdd", "CME");
    f.commands.Load_Click();
    EXPECT_TRUE(f.ui().statusHistory.contains("File Not Found : " + cme + "/1214trd.CSV CME FO"));
    EXPECT_TRUE(f.ui().statusHistory.contains("File Not Found : " + cmeCash + "/1214trd.TXT CME CM"));
}

namespace {

QString cmeTrade(qint64 no)
{
    return QStringLiteral("%1,%2,20261214-09:30:00,CL DEC26,18DEC2026,FUT,,Buy,7512,,1").arg(no).arg(5000 + no);
}

const QString kCmeHeader = "AOneTradeID,AOneOrderID,ExchangeTradeTime,Symbol,Expiry Date,SecurityType,OptionType,"
                           "Side,Price,StrikePrice,Quantity";

} // namespace

TEST(LoadCommands, ACmeRowLoadsTheDaysCsvFileWithF8)
{
    LoadFixture f;
    f.ctx().settings.intAutoCreatePortfolio = 1;
    const QString cme = f.folder("cme");
    f.addRow(cme, "FO", "F8", "mmdd", "CME");
    f.write(cme + "/1214trd.CSV", f.lines({kCmeHeader, cmeTrade(1), cmeTrade(2)}));
    ASSERT_TRUE(f.commands.Load_Click());
    // Both trades of the day's file, each once, in the sheet made for their contract.
    const QString cl = "CL DEC26|18-Dec-2026";
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("SELECT Sheet, F_O, Units, Traded, TradeNo, TradeNum, Dated, Exchange FROM TempTrack "
                       "ORDER BY TradeNo"));
    QStringList history;
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < 8; ++i)
            row << q.value(i).toString();
        history << row.join('|');
    }
    EXPECT_EQ(history, (QStringList{cl + "|FUT|1000|75.12|1|5001|14/12/2026|CME",
                                    cl + "|FUT|1000|75.12|2|5002|14/12/2026|CME"}));
    EXPECT_EQ(f.value("SELECT Future FROM TempSheetList WHERE Sheet = ?", {cl}).toInt(), 2000);
    EXPECT_DOUBLE_EQ(f.value("SELECT Traded FROM TempSheetList WHERE Sheet = ?", {cl}).toDouble(), 75.12);
    EXPECT_GE(f.refreshes(), 1);
}

TEST(LoadCommands, ACmeFileInTheF8ListKeepsWhatTheEarlierFilesNoted)
{
    // NIFTY's market and days come from the F&O file; the CME file loaded after it in the same
    // command used to wipe them, and NIFTY was then neither updated nor revalued.
    LoadFixture f;
    f.ctx().settings.intAutoCreatePortfolio = 1;
    f.ctx().settings.intGetLTPFromTrdFile = 1;
    f.ctx().settings.intGetDaysFromTrdFile = 1;
    const QString fo = f.folder("fo");
    const QString cme = f.folder("cme");
    f.addRow(fo, "FO");
    f.addRow(cme, "FO", "F8", "mmdd", "CME");
    f.write(fo + "/1214trd.txt",
            f.lines({nfoLine(1, "FUTIDX", "NIFTY", "31DEC2026", "0", "XX", 1, "50", "24123.5", "14/12/2026 09:30:00",
                             7001)}));
    f.write(cme + "/1214trd.CSV", f.lines({kCmeHeader, cmeTrade(1)}));
    ASSERT_EQ(f.value("SELECT Market FROM TempSheetList WHERE Sheet = ?", {f.sheet}).toDouble(), 100);

    ASSERT_TRUE(f.commands.Load_Click());
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE Exchange = 'CME'"), 1);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE Sheet = '" + f.sheet + "'"), 1);
    EXPECT_DOUBLE_EQ(f.value("SELECT Market FROM TempSheetList WHERE Sheet = ?", {f.sheet}).toDouble(), 24123.5);
    EXPECT_EQ(f.value("SELECT Days FROM TempSheetList WHERE Sheet = ?", {f.sheet}).toInt(), 17);
    EXPECT_TRUE(f.revalued.contains(f.sheet)) << f.revalued.join(' ').toStdString();
    EXPECT_TRUE(f.revalued.contains("CL DEC26|18-Dec-2026")) << f.revalued.join(' ').toStdString();
}

TEST(LoadCommands, CtrlILoadsTheChosenCsvFileThroughTheCmeLoader)
{
    LoadFixture f;
    f.ctx().settings.intAutoCreatePortfolio = 1;
    f.ctx().settings.intConfirmAfterLoad = 1;
    f.view.timerOn = true; // told even while the timed load runs
    f.view.chosen = f.writeTradeFile("day.csv", {kCmeHeader, cmeTrade(1)});
    ASSERT_TRUE(f.commands.mnuLoadCSVForeignExchange_Click());
    EXPECT_TRUE(f.view.calls.contains("chooseFile(CSV Files (*.csv))"));
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE Sheet = 'CL DEC26|18-Dec-2026' AND Exchange = 'CME'"), 1);
    EXPECT_EQ(f.refreshes(), 1);
    EXPECT_EQ(f.ui().texts().last(), "Loading file complete");

    // Refused while another load runs; nothing chosen, nothing loaded.
    {
        BusyGuard running(f.imp().loadBusy());
        EXPECT_FALSE(f.commands.mnuLoadCSVForeignExchange_Click());
    }
    f.view.chosen.clear();
    ASSERT_TRUE(f.commands.mnuLoadCSVForeignExchange_Click());
    EXPECT_EQ(f.refreshes(), 1);
}

TEST(LoadCommands, CtrlLLoadsTheChosenFileWhole)
{
    LoadFixture f;
    f.view.chosen = f.writeTradeFile("any.TXT", {fut(1, "12/12/2026"), fut(2, "14/12/2026")});
    ASSERT_TRUE(f.commands.mnuLoadTradeFile_Click());
    EXPECT_TRUE(f.view.calls.contains("chooseFile(Text Files (*.txt))"));
    EXPECT_EQ(f.trades(), 2);
    EXPECT_EQ(f.ctx().settings.intTrdLoadFast, 0);
    EXPECT_EQ(f.refreshes(), 1);
    EXPECT_EQ(f.view.calls.last(), "mnuLoadTradeFile.Enabled=1");

    f.view.chosen.clear(); // cancelled
    f.commands.mnuLoadTradeFile_Click();
    EXPECT_EQ(f.refreshes(), 1);
}

// What a load tells at its end (here a line it refused) comes once its write is kept and the
// sheets are refreshed: the box never stands in the middle of the write nor over half-booked
// figures, and a timed load still finds the load running.
TEST(LoadCommands, TheLoadsWordsComeAfterItsWriteAndItsRefresh)
{
    LoadFixture f;
    const QString fo = f.folder("fo");
    f.addRow(fo, "FO");
    const QStringList file = {fut(1, "14/12/2026"), fut(-1, "14/12/2026", "09:31:00"), fut(3, "14/12/2026", "09:32:00")};
    struct Road {
        const char *name;
        std::function<bool()> run;
    } roads[] = {
        {"Ctrl+L", [&] { return f.commands.mnuLoadTradeFile_Click(); }},
        {"folder", [&] { return f.commands.LoadFolder(fo, nullptr); }},
        {"F8", [&] { return f.commands.Load_Click(); }},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        ASSERT_TRUE(f.ctx().db.exec("DELETE FROM TempTrack"));
        f.ctx().settings.intTrdLoadFast = 0;
        f.write(fo + "/1214trd.txt", LoadFixture::lines(file));
        f.view.chosen = fo + "/1214trd.txt";
        const int refreshesBefore = f.refreshes();
        bool told = false;
        f.ui().whileShown = [&](const QString &text) {
            if (!text.contains("trade number is not above 0"))
                return;
            told = true;
            EXPECT_FALSE(f.ctx().db.inTransaction());
            EXPECT_EQ(f.trades(), 2);
            EXPECT_EQ(f.refreshes(), refreshesBefore + 1);
            EXPECT_TRUE(f.imp().loadBusy().isSet());
        };
        f.ui().shown.clear();
        road.run();
        f.ui().whileShown = nullptr;
        EXPECT_TRUE(told) << f.ui().texts().join(" | ").toStdString();
    }
}

TEST(LoadCommands, TheFolderLoadTakesEveryTextFileInAnyCase)
{
    LoadFixture f;
    const QString dir = f.folder("copied");
    f.write(dir + "/b.TXT", f.lines({fut(2, "12/12/2026")}));
    f.write(dir + "/a.txt", f.lines({fut(1, "11/12/2026")}));
    f.write(dir + "/c.Txt", f.lines({fut(3, "14/12/2026")}));
    f.write(dir + "/d.csv", f.lines({fut(4, "14/12/2026")}));
    EXPECT_EQ(LoadCommands::tradeFilesOf(dir), QStringList({"a.txt", "b.TXT", "c.Txt"}));
    QStringList shown;
    ASSERT_TRUE(f.commands.LoadFolder(dir, [&](int n, const QString &name) { shown << QString::number(n) + name; }));
    EXPECT_EQ(shown, QStringList({"1a.txt", "2b.TXT", "3c.Txt", "0"}));
    EXPECT_EQ(f.trades(), 3);
    EXPECT_EQ(f.refreshes(), 1);
    ASSERT_EQ(f.ui().texts().size(), 1);
    EXPECT_TRUE(f.ui().texts()[0].startsWith("Uploading Complete : " + dir + "\rTime Taken : 0 H : 0 M : "));

    // An empty folder still ends with its box and the refresh.
    ASSERT_TRUE(f.commands.LoadFolder(f.folder("empty")));
    EXPECT_EQ(f.ui().texts().size(), 2);
    EXPECT_EQ(f.refreshes(), 2);
}

TEST(LoadCommands, NoLoadStartsInsideARunningOne)
{
    LoadFixture f;
    const QString fo = f.folder("fo");
    f.addRow(fo, "FO");
    f.write(fo + "/1214trd.txt", f.lines({fut(1, "14/12/2026")}));
    const QString dir = f.folder("copied");
    f.write(dir + "/a.txt", f.lines({fut(2, "12/12/2026")}));
    f.view.chosen = dir + "/a.txt";

    QList<bool> started;
    ASSERT_TRUE(f.commands.LoadFolder(dir, [&](int n, const QString &) {
        if (n != 1)
            return;
        tmrOnlineLoad_Timer(f.commands, true, true); // a timer tick
        started << f.commands.Load_Click() << f.commands.mnuLoadPartnersEQ_Click()
                << f.commands.mnuLoadTradeFile_Click() << f.commands.LoadRange(QDate(2026, 12, 14), QDate(2026, 12, 14))
                << f.commands.LoadFolder(dir) << f.commands.LoadFileOfDate("F8", QDate(2026, 12, 14), QDate(2026, 12, 14));
    }));
    EXPECT_EQ(started, QList<bool>({false, false, false, false, false, false}));
    EXPECT_EQ(f.trades(), 1);
    EXPECT_EQ(f.refreshes(), 1);
    EXPECT_FALSE(f.view.calls.contains("Load.Enabled=0"));
    EXPECT_FALSE(f.view.calls.contains("chooseFile(Text Files (*.txt))"));

    // Once it has ended the tick loads.
    tmrOnlineLoad_Timer(f.commands, true, true);
    EXPECT_EQ(f.trades(), 2);
    // Not while the timer is off or another window is active.
    f.write(fo + "/1214trd.txt", f.lines({fut(1, "14/12/2026"), fut(3, "14/12/2026", "10:00:00")}));
    tmrOnlineLoad_Timer(f.commands, true, false);
    tmrOnlineLoad_Timer(f.commands, false, true);
    EXPECT_EQ(f.trades(), 2);
}

TEST(LoadCommands, AGrowingFileOfTodayBooksEveryTradeExactlyOnce)
{
    LoadFixture f;
    const QString fo = f.folder("fo");
    f.addRow(fo, "FO");
    const QString path = fo + "/1214trd.txt";
    const QByteArray t1 = fut(1, "14/12/2026", "09:30:00").toLatin1() + "\r\n";
    const QByteArray t2 = fut(2, "14/12/2026", "09:30:01").toLatin1() + "\r\n";
    const QByteArray t3 = fut(3, "14/12/2026", "09:30:02").toLatin1() + "\r\n";
    const QByteArray t4 = fut(4, "14/12/2026", "09:30:03").toLatin1() + "\r\n";
    const qsizetype inOrderNo = t3.indexOf(",7003,") + 3;  // "...,70" of order number 7003
    const qsizetype inTime = t4.indexOf("09:30:03") + 2;   // "...,14/12/2026 09"
    // Pieces as a terminal writes them: each tick finds a line cut somewhere.
    const QList<QByteArray> pieces = {t1 + t2 + t3.left(inOrderNo), t3.mid(inOrderNo) + t4.left(inTime),
                                      t4.mid(inTime, 3), t4.mid(inTime + 3, t4.size() - inTime - 4),
                                      t4.right(1)};
    QByteArray written;
    QList<int> booked;
    for (const QByteArray &p : pieces) {
        written += p;
        f.write(path, written);
        tmrOnlineLoad_Timer(f.commands, true, true);
        booked << f.trades();
    }
    // The fourth piece ends in the CR without its LF: that line is complete.
    EXPECT_EQ(booked, QList<int>({2, 3, 3, 4, 4}));
    EXPECT_EQ(f.count("SELECT count(DISTINCT TradeNo) FROM TempTrack"), 4);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = 3 AND TradeNum = '7003'"), 1);
    EXPECT_TRUE(f.ui().shown.isEmpty()) << f.ui().texts().join('|').toStdString();

    // A finished file of an earlier day is read whole, its last line too.
    f.write(fo + "/1213trd.txt", fut(9, "13/12/2026").toLatin1(), LoadFixture::Age::Finished);
    f.commands.LoadRange(QDate(2026, 12, 13), QDate(2026, 12, 13));
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = 9"), 1);
}

namespace {

// A CME trade of the day at the given time.
QString cmeTradeAt(qint64 no, const QString &time)
{
    return QStringLiteral("%1,%2,20261214-%3,CL DEC26,18DEC2026,FUT,,Buy,7512,,1").arg(no).arg(5000 + no).arg(time);
}

} // namespace

TEST(LoadCommands, EveryRoadBooksALastLineOnceItIsWrittenWhole)
{
    // Every road meets a file its terminal is still writing, its last line cut inside the order
    // number, the time or the quantity: the lines before it are booked at once, the cut one waits
    // and is said to wait, also when the file has not changed for two minutes; completed, it is
    // booked once, whole; a finished file's last line without a line end is booked as it stands.
    using Run = std::function<void(LoadFixture &, const QString &folder, const QString &file)>;
    const struct {
        const char *road;
        bool cme;
        Run run;
    } roads[] = {
        {"F8", false, [](LoadFixture &f, const QString &, const QString &) { f.commands.Load_Click(); }},
        {"timer", false, [](LoadFixture &f, const QString &, const QString &) { tmrOnlineLoad_Timer(f.commands, true, true); }},
        {"Ctrl+L", false,
         [](LoadFixture &f, const QString &, const QString &file) {
             f.view.chosen = file;
             f.commands.mnuLoadTradeFile_Click();
         }},
        {"Ctrl+I", true,
         [](LoadFixture &f, const QString &, const QString &file) {
             f.view.chosen = file;
             f.commands.mnuLoadCSVForeignExchange_Click();
         }},
        {"folder", false, [](LoadFixture &f, const QString &folder, const QString &) { f.commands.LoadFolder(folder); }},
        {"range", false,
         [](LoadFixture &f, const QString &, const QString &) {
             f.commands.LoadRange(QDate(2026, 12, 14), QDate(2026, 12, 14));
         }},
    };
    // The CME line ends in its quantity: a cut there leaves every field, and at rest such a line
    // cannot be told from a finished one.
    const char *cuts[] = {"order number", "time", "quantity"};
    for (const auto &road : roads) {
        for (const char *cut : cuts) {
            for (const bool rested : {false, true}) {
                if (road.cme && QByteArray(cut) == "quantity")
                    continue;
                SCOPED_TRACE(std::string(road.road) + ", cut inside the " + cut + (rested ? ", at rest" : ""));
                LoadFixture f;
                f.ctx().settings.intAutoCreatePortfolio = 1;
                const QString fo = f.folder("fo");
                f.addRow(fo, "FO");
                const QString path = fo + (road.cme ? "/day.csv" : "/1214trd.txt");
                const QStringList times = {"09:30:00", "09:30:01", "10:00:00", "10:30:00"};
                QList<QByteArray> t;
                for (int no = 1; no <= 4; ++no)
                    t << (road.cme ? cmeTradeAt(no, times[no - 1]) : fut(no, "14/12/2026", times[no - 1])).toLatin1()
                             + "\r\n";
                const QByteArray head = road.cme ? kCmeHeader.toLatin1() + "\r\n" : QByteArray();
                const QByteArray orderNo = QByteArray::number((road.cme ? 5000 : 7000) + 3);
                const QByteArray c(cut);
                const qsizetype at = c == "time"       ? t[2].indexOf("10:00:00") + 4
                                     : c == "quantity" ? t[2].indexOf(",50,") + 2
                                                       : t[2].indexOf("," + orderNo + ",") + 3;
                auto booked = [&](int no) { return f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = ?", {no}); };
                auto units = [&](int no) {
                    return f.value("SELECT total(Units) FROM TempTrack WHERE TradeNo = ?", {no}).toInt();
                };
                auto markerTime = [&] {
                    QString text;
                    readTextFile(workingMarkerFile(f.ctx().paths, "FO"), &text);
                    for (const QString &line : text.split("\r\n"))
                        if (line.startsWith(path + '='))
                            return line.section('=', -2, -2).toLongLong();
                    return qint64(-1);
                };

                f.write(path, head + t[0]);
                road.run(f, fo, path); // the first load of a file makes its marker line
                f.write(path, head + t[0] + t[1] + t[2].left(at), rested ? LoadFixture::Age::Rested : LoadFixture::Age::Now);
                road.run(f, fo, path);
                EXPECT_EQ(f.trades(), 2);
                EXPECT_EQ(booked(3), 0);
                EXPECT_EQ(f.ui().status(1),
                          "Last line of " + QFileInfo(path).fileName() + " not loaded yet (still being written)");
                if (!road.cme) {
                    EXPECT_EQ(markerTime(), *tradeTimeSeconds(QStringLiteral("14/12/2026 09:30:01")))
                        << "the marker covers only the lines booked";
                }

                f.write(path, head + t[0] + t[1] + t[2]);
                road.run(f, fo, path);
                EXPECT_EQ(f.trades(), 3);
                EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = 3 AND TradeNum = ?", {QString(orderNo)}),
                          1);
                EXPECT_EQ(units(3), units(1)) << "booked at its whole quantity";
                EXPECT_FALSE(f.ui().status(1).contains("not loaded yet"));

                f.write(path, head + t[0] + t[1] + t[2] + t[3].chopped(2), LoadFixture::Age::Finished);
                road.run(f, fo, path);
                EXPECT_EQ(f.trades(), 4);
                EXPECT_EQ(booked(4), 1);
                EXPECT_EQ(f.count("SELECT count(DISTINCT TradeNo) FROM TempTrack"), 4);
                for (const QString &text : f.ui().texts())
                    EXPECT_FALSE(text.startsWith("Error")) << text.toStdString();
            }
        }
    }
}

TEST(LoadCommands, ALastLineCutInsideItsLastFieldIsBookedOnceWholeHoweverLongItRests)
{
    // A cut inside the last field a layout reads leaves the line every field, as many as the
    // line before it: NSE F&O lines of 24 fields, GETS commodity lines, CME lines ending in their
    // quantity, BSE currency lines ending in their time ("10:00" of 10:00:35 is a time too).
    // Resting for minutes such a line still waits, with no box; completed, it is booked once,
    // whole; in a finished file a last line never ended is booked.
    using Age = LoadFixture::Age;
    auto times = [](int no) { return QStringList{"09:30:00", "09:30:01", "10:00:35", "10:30:00"}.at(no - 1); };
    const struct {
        const char *layout;
        const char *exchange;
        const char *fileName;
        QString head;
        std::function<QString(int)> line;
        int cut;           // the characters of trade 3's last field still to come
        const char *whole; // what trade 3 must hold once booked
    } layouts[] = {
        {"NSE F&O, 24 fields", "NSE", "1214trd.txt", {},
         [&](int no) { return fut(no, "14/12/2026", times(no)).section(',', 0, 23); }, 2, "TradeNum = '7003'"},
        {"GETS MCX", "MCX", "1214trd.txt", {},
         [&](int no) {
             return commodityLine(false, no, "FUTCOM", "GOLD", "05FEB2027", "0", "XX", 1, "5", "78000",
                                  "14/12/2026 " + times(no), 9000 + no)
                 .section(',', 0, 23);
         },
         2, "TradeNum = '9003'"},
        {"CME", "CME", "1214trd.CSV", kCmeHeader + "\r\n",
         [&](int no) {
             return QStringLiteral("%1,%2,20261214-%3,CL DEC26,18DEC2026,FUT,,Buy,7512,,25").arg(no).arg(5000 + no).arg(times(no));
         },
         1, "Units = 25000"},
        {"BSE currency", "BSE", "1214trd.txt", {},
         [&](int no) {
             return QStringLiteral("11,BSECDS,USDINR,29DEC2026,0,XX,x,x,x,x,x,x,1,5,83.25,y,y,y,y,y,y,y,%1,z,%2,14/12/2026 %3")
                 .arg(8000 + no)
                 .arg(no)
                 .arg(times(no));
         },
         3, "Timed = '2026-12-14 10:00:35'"},
    };
    for (const auto &l : layouts) {
        SCOPED_TRACE(l.layout);
        LoadFixture f;
        f.ctx().settings.intAutoCreatePortfolio = 1;
        const QString folder = f.folder(l.exchange);
        f.addRow(folder, QByteArray(l.exchange) == "BSE" ? "CD" : "FO", "F8", "mmdd", l.exchange);
        const QString path = folder + "/" + l.fileName;
        QByteArray t[5];
        for (int no = 1; no <= 4; ++no)
            t[no] = l.line(no).toLatin1() + "\r\n";
        const QByteArray head = l.head.toLatin1() + t[1] + t[2];
        auto booked = [&](int no) { return f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = ?", {no}); };

        f.write(path, head + t[3].chopped(2 + l.cut), Age::Rested); // "70" of 7003, "2" of 25, "10:00"
        f.commands.Load_Click();
        f.commands.Load_Click(); // a later tick, the file as it was
        EXPECT_EQ(f.trades(), 2);
        EXPECT_EQ(booked(3), 0);
        EXPECT_EQ(f.ui().status(1), "Last line of " + QString(l.fileName) + " not loaded yet (still being written)");

        f.write(path, head + t[3]);
        f.commands.Load_Click();
        EXPECT_EQ(f.trades(), 3);
        EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = 3 AND " + QString(l.whole)), 1);
        EXPECT_FALSE(f.ui().status(1).contains("not loaded yet"));

        f.write(path, head + t[3] + t[4].chopped(2), Age::Finished);
        f.commands.Load_Click();
        EXPECT_EQ(f.trades(), 4);
        EXPECT_EQ(booked(4), 1);
        EXPECT_TRUE(f.ui().shown.isEmpty()) << f.ui().texts().join('|').toStdString();
    }
}

TEST(LoadCommands, ATradeFileRolledBetweenTheMeasureAndTheReadIsReadAsMeasured)
{
    // The terminal renames a rolled file over the day's file just after a load has measured it
    // (its last line still being written): the load reads the file it measured, the next load
    // the rolled one. The old limit would fall inside the rolled file's trade 104 ("555100" of
    // order number 5551004): every trade is booked once, whole.
    LoadFixture f;
    const QString fo = f.folder("fo");
    f.addRow(fo, "FO");
    const QString path = fo + "/1214trd.txt";
    auto line = [](qint64 no, qint64 order) {
        return nfoLine(no, "FUTIDX", "NIFTY", "31DEC2026", "0", "XX", 1, "50", "24000",
                       QStringLiteral("14/12/2026 09:30:0%1").arg(no - 100), order)
                   .section(',', 0, 23)
                   .toLatin1()
               + "\r\n";
    };
    const QByteArray before = line(101, 1001) + line(102, 5551002) + line(103, 5551003) + line(104, 5551004).left(30);
    const QByteArray rolled = line(102, 5551002) + line(103, 5551003) + line(104, 5551004);
    ASSERT_TRUE(rolled.left(before.size() - 30).endsWith(",555100"))
        << "the measure of the first file falls inside the rolled file's last order number";
    f.write(path, before);
    bool renamed = false;
    f.ui().whileStatus = [&](int panel, const QString &text) {
        if (panel != 1 || !text.startsWith("Last line of") || std::exchange(renamed, true))
            return;
        const QString next = fo + "/rolling.tmp";
        writeBytes(next, rolled);
        ASSERT_EQ(std::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()), 0);
    };
    f.commands.Load_Click();
    ASSERT_TRUE(renamed);
    EXPECT_EQ(f.trades(), 3);
    f.commands.Load_Click();
    f.commands.Load_Click();
    EXPECT_EQ(f.trades(), 4);
    for (int no = 101; no <= 104; ++no)
        EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = ?", {no}), 1) << no;
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = 104 AND TradeNum = '5551004'"), 1);
    EXPECT_EQ(f.value("SELECT Future FROM TempSheetList WHERE Sheet = ?", {f.sheet}).toInt(), 200);
}

TEST(LoadCommands, NulBytesHoldNoTradeAndAreToldOnceWhileTheTradesAroundThemLoad)
{
    // A power loss leaves a block of NUL bytes where a terminal's lines were, and the terminal
    // appends after it. The NUL bytes are passed over, named with the file and the line once a
    // run (F8, then two ticks of the online load), and the trades around them are booked.
    const QByteArray nul(64, '\0');
    const struct {
        const char *what;
        bool cme;
        int nulAt; // 0: a line of its own after the first trade; 1: before the second trade; 2: opening the file
        QString item;
    } cases[] = {
        {"a line of NUL bytes between two trades", false, 0, "line 2: only NUL bytes"},
        {"a NUL block with a trade appended after it", false, 1, "line 2: NUL bytes before its trade"},
        {"a NUL block opening the file", false, 2, "line 1: NUL bytes before its trade"},
        {"CME: a line of NUL bytes between two trades", true, 0, "line 3: only NUL bytes"},
        {"CME: a NUL block with a trade appended after it", true, 1, "line 3: NUL bytes before its trade"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LoadFixture f;
        f.ctx().settings.intAutoCreatePortfolio = 1;
        const QString folder = f.folder(c.cme ? "cme" : "fo");
        f.addRow(folder, "FO", "F8", "mmdd", c.cme ? "CME" : "NSE");
        const QString path = folder + (c.cme ? "/1214trd.CSV" : "/1214trd.txt");
        const QByteArray t1 = (c.cme ? cmeTrade(1) : fut(1, "14/12/2026", "09:30:00")).toLatin1() + "\r\n";
        const QByteArray t2 = (c.cme ? cmeTrade(2) : fut(2, "14/12/2026", "09:31:00")).toLatin1() + "\r\n";
        const QByteArray head = c.cme ? kCmeHeader.toLatin1() + "\r\n" : QByteArray();
        const QByteArray bytes = c.nulAt == 0   ? head + t1 + nul + "\r\n" + t2
                                 : c.nulAt == 1 ? head + t1 + nul + t2
                                                : nul + t1 + t2;
        f.write(path, bytes);
        f.commands.Load_Click();
        tmrOnlineLoad_Timer(f.commands, true, true);
        tmrOnlineLoad_Timer(f.commands, true, true);
        EXPECT_EQ(f.trades(), 2);
        EXPECT_EQ(f.ui().texts(),
                  QStringList{"NUL bytes, which hold no trade, passed over on 1 line(s) of\r\n" + path + "\r\n" + c.item});
        const QString logged = QString(c.item).replace(": ", " of " + path + ": ") + ", passed over";
        EXPECT_EQ(f.newLogLines().filter(logged).size(), 1)
            << f.newLogLines().join('\n').toStdString();
    }
}

TEST(LoadCommands, ALineADamagedFileStopsAtIsNamedInTheBoxOnceARunForTheFileAsItIs)
{
    // A stray CR inside the symbol splits trade 2's line in two: the load stops at the first
    // fault it meets, the time of the first half or, where missing sheets are made first, the
    // expiry of the second. The box names the file and the line in its text (a title is cut to
    // the box, or not shown), once while the file stays as it is; once the file changes, again.
    const struct {
        int autoCreate;
        const char *fault;
    } cases[] = {
        {0, "Data type mismatch: trade time \"\" on line 2 (trade number 2) of "},
        {1, "Type mismatch: expiry \"NIFTY31DEC2026\" of XX on line 3 of "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        LoadFixture f;
        f.ctx().settings.intAutoCreatePortfolio = c.autoCreate;
        const QString fo = f.folder("fo");
        f.addRow(fo, "FO");
        const QString path = fo + "/1214trd.txt";
        QString damaged = fut(2, "14/12/2026", "09:31:00");
        damaged.replace(",NIFTY,", ",NIF\rTY,");
        f.write(path, f.lines({fut(1, "14/12/2026"), damaged}));
        const QString told = "Error: Exitting...\rUnsaved Data Will Be Lost TradeLoadSheetTextALLFO\r\n" + QString(c.fault) + path;
        f.commands.Load_Click();
        tmrOnlineLoad_Timer(f.commands, true, true);
        tmrOnlineLoad_Timer(f.commands, true, true);
        EXPECT_EQ(f.ui().texts(), QStringList{told}) << f.ui().shown.value(0).title.toStdString();
        EXPECT_EQ(f.ctx().settings.strProcTrace, "out_TradeLoadSheetTextAll");

        f.write(path, f.lines({fut(1, "14/12/2026"), damaged, fut(3, "14/12/2026", "09:32:00")}));
        tmrOnlineLoad_Timer(f.commands, true, true);
        EXPECT_EQ(f.ui().texts(), (QStringList{told, told}));
        EXPECT_EQ(f.trades(), 0);
    }
}

TEST(LoadCommands, ALoneLastLineWithoutItsLineEndIsTakenOnlyWholeFromAFinishedFile)
{
    // A file whose only line has no line end: while the file may still grow (changed today, here
    // two minutes ago) the line waits, cut or whole, without a box. Once the file is finished
    // (last changed on an earlier day) a line cut inside its quantity lacks fields its layout
    // reads: it is never booked, and said once; a whole one is booked.
    LoadFixture f;
    using Age = LoadFixture::Age;
    f.ctx().settings.intAutoCreatePortfolio = 1;
    const QString fo = f.folder("fo");
    f.addRow(fo, "FO");
    const QString path = fo + "/1214trd.txt";
    const QByteArray line = fut(1, "14/12/2026").toLatin1();
    const QByteArray cut = line.left(line.indexOf(",50,") + 2);
    for (const QByteArray &bytes : {cut, line}) {
        f.write(path, bytes, Age::Rested);
        f.commands.Load_Click();
        EXPECT_EQ(f.trades(), 0);
        EXPECT_EQ(f.ui().status(1), "Last line of 1214trd.txt not loaded yet (still being written)");
        EXPECT_TRUE(f.ui().shown.isEmpty()) << f.ui().texts().join('|').toStdString();
    }

    f.write(path, cut, Age::Finished);
    f.commands.Load_Click();
    f.commands.Load_Click();
    EXPECT_EQ(f.trades(), 0);
    EXPECT_EQ(f.ui().texts(), QStringList{"The last line of\r\n" + path
                                          + "\r\nhas no line end and fewer fields than a trade: it was cut short and "
                                            "is not loaded"});
    EXPECT_FALSE(f.ui().status(1).contains("not loaded yet"));

    f.write(path, line, Age::Finished);
    f.commands.Load_Click();
    EXPECT_EQ(f.trades(), 1);
    EXPECT_EQ(f.value("SELECT Units FROM TempTrack WHERE TradeNo = 1").toInt(), 50);
}

TEST(LoadCommands, AFileOpeningWithAByteOrderMarkLoads)
{
    LoadFixture f;
    const QString fo = f.folder("fo");
    f.addRow(fo, "FO");
    f.write(fo + "/1214trd.txt", "\xEF\xBB\xBF" + f.lines({fut(1, "14/12/2026"), fut(2, "14/12/2026")}));
    f.commands.Load_Click();
    EXPECT_EQ(f.trades(), 2);
    const QString dir = f.folder("copied");
    f.write(dir + "/h.txt", "\xEF\xBB\xBF" + f.lines({"Trade No" + QString(",H").repeated(25), fut(3, "12/12/2026")}));
    f.commands.LoadFolder(dir);
    EXPECT_EQ(f.trades(), 3);
}

TEST(LoadCommands, TheLoadMethodEntryTurnsTheIncrementalSwitchOver)
{
    LoadFixture f;
    f.commands.mnuLoadMethodOld_Click(true);
    EXPECT_EQ(f.ctx().settings.intTrdLoadFast, 0);
    f.commands.mnuLoadMethodOld_Click(false);
    EXPECT_EQ(f.ctx().settings.intTrdLoadFast, 1);
    EXPECT_EQ(f.view.calls.count("mnuLoadMethodUpdate"), 2);
}

TEST(LoadCommands, ThroughTheTradeServerTheKeysCallItsLoadWithTheirServer)
{
    LoadFixture f;
    f.setSetting("[LoadThruSQL]", "1");
    QList<int> servers;
    f.commands.Load_Click(); // no trade-server load in this program: said, not silent
    EXPECT_TRUE(f.ui().status(1).contains("not available"));
    f.commands.SQLTradeLoad_Click = [&](int server) { servers << server; };
    f.commands.Load_Click();
    f.commands.mnuLoadPartners_Click();
    f.commands.mnuLoadPartnersEQ_Click();
    f.commands.mnuLoadPartnersEQ_Click();
    EXPECT_EQ(servers, QList<int>({1, 2, 3, 3}));
    EXPECT_EQ(f.view.calls.last(), "mnuLoadPartnersEQ.Enabled=1");
}

TEST(CheckOnlineLoad, TheTimerRunsWhileTheSettingsSayYes)
{
    LoadFixture f;
    QTimer timer;
    QSqlQuery q(f.ctx().db.sql());
    const struct {
        const char *on;
        int delay;
        bool active;
        int interval;
    } cases[] = {{"YES", 7, true, 7000}, {"NO", 7, false, 0}, {"YES", 0, false, 0}, {"YES", 120, true, 120000}};
    for (const auto &c : cases) {
        q.prepare("UPDATE SETTINGS SET LOADONLINETRADE = ?, LOADONLINETRADEDELAY = ?");
        q.addBindValue(c.on);
        q.addBindValue(c.delay);
        ASSERT_TRUE(q.exec());
        ASSERT_TRUE(CheckOnlineLoad(f.ctx(), timer));
        EXPECT_EQ(timer.isActive(), c.active) << c.on << c.delay;
        if (c.active) {
            EXPECT_EQ(timer.interval(), c.interval);
        }
    }
}

namespace {

// The sheet window as the manual trade window reads it: one sheet shown, its exchange chosen.
class ShownSheetLink : public SheetWindowLink {
public:
    explicit ShownSheetLink(QString sheet) : m_sheet(std::move(sheet)) {}
    bool sheetWindowOpen() const override { return true; }
    QString txtSymbol() const override { return m_sheet; }
    QString boxText(const QString &) const override { return QStringLiteral("0"); }
    QString comExchange() const override { return QStringLiteral("NSE"); }
    double currencydivide() const override { return 1; }
    FlexGrid *strikeGrid() const override { return nullptr; }
    void focusStrikeGrid() override {}
    void setRefreshFlags(bool, bool) override {}
    void RefreshFlexGrids() override {}
    void RefreshPortfolioGrid() override {}
    void PortfolioOpen() override {}
    void OpenFirstSheet(const QString &) override {}
    void SwitchToNewSheet(const QString &) override {}
    void RunDayLoads() override {}

private:
    QString m_sheet;
};

} // namespace

TEST(LoadCommands, ATimedLoadWhileTheManualWindowAsksKeepsTheFilesTime)
{
    LoadFixture f;
    // Valued 20 days before the expiry: a typed trade is dated 11/12, today is 14/12 at 15:00.
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("UPDATE TempSheetList SET Days = 20"));
    const QString fo = f.folder("fo");
    f.addRow(fo, "FO");
    f.write(fo + "/1214trd.txt", f.lines({fut(1, "14/12/2026", "09:55:07")}));

    ShownSheetLink link(f.sheet);
    frmManual window(f.ctx(), f.engine(), link);
    window.show();
    window.chooseFuture();
    window.setQuantity("150000");
    window.setPrice("24010");
    // The timer ticks while the high-quantity question waits for its answer.
    f.ui().whileShown = [&](const QString &text) {
        if (text.startsWith("Quantity is Very High"))
            tmrOnlineLoad_Timer(f.commands, true, true);
    };
    QTest::mouseClick(window.findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
    f.ui().whileShown = nullptr;

    ASSERT_EQ(f.trades(), 2);
    auto row = [&](const char *where) {
        QSqlQuery r(f.ctx().db.sql());
        r.exec(QStringLiteral("SELECT Dated, Timed, DatedSort, Units FROM TempTrack WHERE %1").arg(where));
        return r.next() ? QStringList{r.value(0).toString(), r.value(1).toString(), r.value(2).toString(),
                                      r.value(3).toString()}
                              .join(u'|')
                              .toStdString()
                        : std::string();
    };
    EXPECT_EQ(row("TradeNo = 1"), "14/12/2026|2026-12-14 09:55:07|20261214|50") << "the file's trade keeps its time";
    EXPECT_EQ(row("TradeNo = 0"), "11/12/2026|2026-12-14 15:00:00|20261211|150000")
        << "the typed trade is dated as typed trades are";
    EXPECT_FALSE(f.engine().boolDialogEntry);
}

TEST(LoadCommands, TradesPassedOverForTheirDateAreCountedAndWhy)
{
    // The 31 December file loaded by F8 on 1 January books nothing: it says so, with the count
    // and the reason, as does a file of today holding yesterday's trades and a cash-market file
    // holding trades before the series start.
    struct Case {
        const char *name;
        QDateTime now;
        const char *segment;
        QStringList lines;
        int booked;
        QString told; // %1: the file
    } cases[] = {
        {"another year", QDateTime(QDate(2027, 1, 1), QTime(10, 0)), "FO",
         {fut(1, "31/12/2026", "15:29:00"), fut(2, "31/12/2026", "15:29:30")}, 0,
         "2 trade(s) of another year than 2027 passed over in\r\n%1"},
        {"before the load date", QDateTime(QDate(2026, 12, 14), QTime(15, 0)), "FO",
         {fut(1, "13/12/2026"), fut(2, "14/12/2026")}, 1,
         "1 trade(s) dated before 14/12/2026, the load date, passed over in\r\n%1"},
        {"before the series start", QDateTime(QDate(2026, 12, 14), QTime(15, 0)), "CM",
         {neqLine(1, "SBIN", "EQ", 1, "10", "500", "14/12/2026 09:15:00", 9001),
          neqLine(2, "SBIN", "EQ", 1, "10", "500", "20/11/2026 09:15:00", 9002)},
         1, "1 trade(s) dated before 25/11/2026, the series start, passed over in\r\n%1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoadFixture f(c.now);
        f.addSheet("SBIN", QDate(2026, 12, 29));
        ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET CreatedOn = '01/11/2026'"));
        const QString folder = f.folder("terminal");
        f.addRow(folder, c.segment, "F8", ""); // one name for every day
        const QString path = folder + "/trd.TXT";
        f.write(path, LoadFixture::lines(c.lines));
        ASSERT_TRUE(f.commands.Load_Click());
        EXPECT_EQ(f.trades(), c.booked);
        EXPECT_EQ(f.ui().texts(), QStringList{c.told.arg(path)});
        EXPECT_EQ(f.newLogLines().filter(QString(c.told).replace("\r\n", " ").arg(path)).size(), 1)
            << f.newLogLines().join('\n').toStdString();
        // The online-load timer repeats the load every few seconds: the unchanged file's word
        // is said once, not at every tick.
        tmrOnlineLoad_Timer(f.commands, true, true);
        EXPECT_EQ(f.trades(), c.booked);
        EXPECT_EQ(f.ui().texts(), QStringList{c.told.arg(path)});
    }
}

TEST(LoadCommands, AFieldThatIsNoNumberEndsTheLoadNamingItsFileLineAndTrade)
{
    // Every loader's box names where the load ended. The line before the bad one (in the order
    // the loader books) stays booked.
    const QString bseGood = "1|0|0|IF|1|BSXDEC2026|B|10|80100.50|0|0|5001|14/12/2026|09:15:00|0|0|9001|END";
    const QString bseBad = "1|0|0|IF|1|BSXDEC2026|S|x|80150|0|0|5002|14/12/2026|08:15:00|0|0|9002|END";
    struct Case {
        const char *name;
        QString file;
        QStringList lines;
        QString loader;
        QString title; // %1: the file
    } cases[] = {
        {"NSE F&O, empty quantity", "fo.txt",
         {fut(1, "14/12/2026"),
          nfoLine(2, "FUTIDX", "NIFTY", "31DEC2026", "0", "XX", 1, "", "24000", "14/12/2026 09:20:00", 7002)},
         "TradeLoadSheetTextALLFO", "Type mismatch: quantity \"\" on line 2 (trade number 2) of %1"},
        {"NSE F&O, price of letters", "fo.txt",
         {fut(1, "14/12/2026"),
          nfoLine(2, "FUTIDX", "NIFTY", "31DEC2026", "0", "XX", 1, "50", "abc", "14/12/2026 09:20:00", 7002)},
         "TradeLoadSheetTextALLFO", "Type mismatch: price \"abc\" on line 2 (trade number 2) of %1"},
        {"NSE cash, empty quantity", "eq.txt",
         {neqLine(1, "SBIN", "EQ", 1, "10", "500", "14/12/2026 09:30:00", 9001),
          neqLine(2, "SBIN", "EQ", 1, "", "500", "14/12/2026 09:20:00", 9002)},
         "TradeLoadSheetTextALLEQ", "Type mismatch: quantity \"\" on line 2 (trade number 2) of %1"},
        {"BSE F&O, quantity of letters", "bse.txt", {bseGood, bseBad}, "TradeLoadSheetTextALLFOBSE",
         "Type mismatch: quantity \"x\" on line 2 (trade number 5002) of %1"},
        {"MCX, empty price", "mcx.txt",
         {commodityLine(false, 1, "FUTCOM", "GOLD", "05FEB2027", "0", "XX", 1, "1", "61000", "14/12/2026 09:30:00", 8001),
          commodityLine(false, 2, "FUTCOM", "GOLD", "05FEB2027", "0", "XX", 1, "1", "", "14/12/2026 09:20:00", 8002)},
         "TradeLoadSheetTextALLMCX", "Type mismatch: price \"\" on line 2 (trade number 2) of %1"},
        {"CME, quantity of letters", "day.csv",
         {kCmeHeader, cmeTradeAt(1, "09:30:00"), cmeTradeAt(2, "09:31:00").chopped(1) + "x"},
         "TradeLoadSheetTextALLCME", "Type mismatch: quantity \"x\" on line 3 (trade number 2) of %1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoadFixture f;
        f.ctx().settings.intAutoCreatePortfolio = 1;
        f.ctx().settings.intAutoCreatePortfolioEQ = 0;
        f.addSheet("SBIN", QDate(2026, 12, 29));
        ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET CreatedOn = '01/11/2026'"));
        f.view.chosen = f.writeTradeFile(c.file, c.lines);
        if (c.file.endsWith(".csv"))
            f.commands.mnuLoadCSVForeignExchange_Click();
        else
            f.commands.mnuLoadTradeFile_Click();
        EXPECT_EQ(f.trades(), 1);
        ASSERT_EQ(f.ui().shown.size(), 1) << f.ui().texts().join('|').toStdString();
        // The file and the line are in the text too: a title is cut to the box, or not shown.
        EXPECT_EQ(f.ui().shown[0].text,
                  "Error: Exitting...\rUnsaved Data Will Be Lost " + c.loader + "\r\n" + c.title.arg(f.view.chosen));
        EXPECT_EQ(f.ui().shown[0].title, c.title.arg(f.view.chosen));
    }
}

namespace {

// Every road that loads trade files, each on a folder holding "1214trd.txt" and "day.csv".
struct LoadRoad {
    const char *road;
    std::function<void(LoadFixture &, const QString &folder)> run;
};

std::vector<LoadRoad> everyLoadRoad()
{
    return {
        {"F8", [](LoadFixture &f, const QString &) { f.commands.Load_Click(); }},
        {"Ctrl+L", [](LoadFixture &f, const QString &folder) {
             f.view.chosen = folder + "/1214trd.txt";
             f.commands.mnuLoadTradeFile_Click();
         }},
        {"Ctrl+I", [](LoadFixture &f, const QString &folder) {
             f.view.chosen = folder + "/day.csv";
             f.commands.mnuLoadCSVForeignExchange_Click();
         }},
        {"folder", [](LoadFixture &f, const QString &folder) { f.commands.LoadFolder(folder); }},
        {"range", [](LoadFixture &f, const QString &) { f.commands.LoadRange(QDate(2026, 12, 14), QDate(2026, 12, 14)); }},
    };
}

} // namespace

TEST(LoadCommands, ALoadWhoseSheetIndexCannotBeBuiltStopsWithTheReasonAndLoadsNothing)
{
    // Without the index every trade would be passed over and only logged: the command stops at
    // its start instead, says why, writes no marker and frees the sheet selector. Once the sheet
    // list reads again the same road loads.
    const std::vector<LoadRoad> roads = everyLoadRoad();
    for (const auto &road : roads) {
        SCOPED_TRACE(road.road);
        LoadFixture f;
        f.ctx().settings.intAutoCreatePortfolio = 1;
        f.ctx().settings.intConfirmAfterLoad = 1;
        const QString fo = f.folder("fo");
        f.addRow(fo, "FO");
        f.write(fo + "/1214trd.txt", f.lines({fut(1, "14/12/2026")}));
        f.write(fo + "/day.csv", f.lines({kCmeHeader, cmeTradeAt(1, "09:30:00")}));
        ASSERT_TRUE(f.ctx().db.exec("ALTER TABLE TempSheetList RENAME COLUMN ExpSort TO ExpSortGone"));

        road.run(f, fo);
        EXPECT_EQ(f.trades(), 0);
        ASSERT_EQ(f.ui().shown.size(), 1) << f.ui().texts().join('|').toStdString();
        EXPECT_EQ(f.ui().shown[0].text, "Error: Exitting...\rUnsaved Data Will Be Lost FillSheetArray");
        EXPECT_TRUE(f.ui().shown[0].title.startsWith("The sheet index cannot be built, the sheet list cannot be read: "))
            << f.ui().shown[0].title.toStdString();
        EXPECT_TRUE(f.ui().shown[0].title.contains("ExpSort")) << f.ui().shown[0].title.toStdString();
        EXPECT_EQ(f.refreshes(), 0);
        EXPECT_EQ(f.windowCalls.filter("Combo1.Enabled").last(), "Combo1.Enabled=1");
        EXPECT_FALSE(f.view.pointerBusy);
        EXPECT_TRUE(QDir(f.root()).entryList({"KavirontrdFileLoaded*"}).isEmpty());
        EXPECT_TRUE(QDir(fo).entryList({"Schema.ini"}).isEmpty());

        ASSERT_TRUE(f.ctx().db.exec("ALTER TABLE TempSheetList RENAME COLUMN ExpSortGone TO ExpSort"));
        f.ui().shown.clear();
        road.run(f, fo);
        EXPECT_EQ(f.trades(), 1);
        EXPECT_EQ(f.ui().shown.size(), 1) << "the command's own closing word";
    }
}

namespace {

const QString kHeldNote = "the database, held by another program";

// Another program holds the database while a command runs: panel 1 as the command's yields
// saw it, and the wait's end brought on by the clock (five seconds have passed at the second look).
struct HeldDatabaseRun {
    explicit HeldDatabaseRun(LoadFixture &f) : f(f), held(f.ctx().paths.databaseFile())
    {
        f.ui().onYield = [this] {
            seen << this->f.ui().panels[0];
            this->f.clock().advanceMs(3000);
        };
    }
    ~HeldDatabaseRun() { f.ui().onYield = nullptr; }

    LoadFixture &f;
    HeldDatabase held;
    QStringList seen;
};

} // namespace

// While another program holds the database a load waits for it with the window turning, panel 1
// saying what for; then it ends with one word that nothing was loaded, and why: no error box, no
// marker, no refresh, nothing of success.
TEST(LoadCommands, ALoadThatFindsTheDatabaseHeldByAnotherProgramSaysSoAndLoadsNothing)
{
    const std::vector<LoadRoad> roads = everyLoadRoad();
    for (const auto &road : roads) {
        SCOPED_TRACE(road.road);
        LoadFixture f;
        f.ctx().settings.intAutoCreatePortfolio = 1;
        f.ctx().settings.intConfirmAfterLoad = 1;
        const QString fo = f.folder("fo");
        f.addRow(fo, "FO");
        f.write(fo + "/1214trd.txt", f.lines({fut(1, "14/12/2026")}));
        f.write(fo + "/day.csv", f.lines({kCmeHeader, cmeTrade(1)}));
        {
            HeldDatabaseRun run(f);
            ASSERT_TRUE(run.held.holding());
            road.run(f, fo);
            ASSERT_FALSE(run.seen.isEmpty()) << "the window never had its turn";
            EXPECT_EQ(run.seen.first(), "Load waits for : " + kHeldNote);
        }
        EXPECT_EQ(f.trades(), 0);
        EXPECT_EQ(f.ui().texts(), QStringList{"The database is held by another program: nothing loaded"});
        EXPECT_NE(f.ui().panels[0], "Load waits for : " + kHeldNote);
        EXPECT_EQ(f.refreshes(), 0);
        // The sheet selector was never taken, or is free again.
        const QStringList combo = f.windowCalls.filter("Combo1.Enabled");
        EXPECT_TRUE(combo.isEmpty() || combo.last() == "Combo1.Enabled=1") << combo.join(',').toStdString();
        EXPECT_FALSE(f.view.pointerBusy);
        EXPECT_TRUE(QDir(f.root()).entryList({"KavirontrdFileLoaded*"}).isEmpty());

        // Once it lets go the same road loads.
        f.ui().shown.clear();
        road.run(f, fo);
        EXPECT_EQ(f.trades(), 1);
    }
}

// Taken by another program between two files: what was loaded stays loaded and is refreshed,
// the files from there on wait for the next load, and no word of success follows.
TEST(LoadCommands, ADatabaseTakenBetweenTwoFilesStopsTheLoadThere)
{
    LoadFixture f;
    f.ctx().settings.intConfirmAfterLoad = 1;
    const QString a = f.folder("a");
    const QString b = f.folder("b");
    f.addRow(a, "FO");
    f.addRow(b, "FO");
    f.write(a + "/1214trd.txt", f.lines({fut(1, "14/12/2026")}));
    f.write(b + "/1214trd.txt", f.lines({fut(2, "14/12/2026")}));
    HeldDatabase other(f.ctx().paths.databaseFile());
    other.release();
    // Taken once the first file is in; the load gives up on the second after two looks, and the
    // other program lets go while the refresh of the first waits for it.
    int looks = 0;
    f.ui().onYield = [&] {
        if (looks == 0 && f.trades() == 1 && !f.ctx().db.inTransaction())
            other.take();
        if (f.ui().panels[0] != "Load waits for : " + kHeldNote)
            return;
        if (++looks > 2)
            other.release();
        f.clock().advanceMs(3000);
    };
    ASSERT_TRUE(f.commands.Load_Click());
    f.ui().onYield = nullptr;
    ASSERT_EQ(looks, 3);
    EXPECT_EQ(f.trades(), 1);
    ASSERT_EQ(f.ui().texts().size(), 1) << f.ui().texts().join('|').toStdString();
    EXPECT_TRUE(f.ui().texts()[0].startsWith("The database is held by another program: nothing loaded from " + b + "/"))
        << f.ui().texts()[0].toStdString();
    EXPECT_EQ(f.refreshes(), 1);
    other.release();
    ASSERT_TRUE(f.commands.Load_Click());
    EXPECT_EQ(f.trades(), 2);
}

// The timed load never waits: while another program holds the database its ticks pass, panel 1
// saying why for as long as it lasts, with no box.
TEST(LoadCommands, TheTimedLoadPassesItsTicksWhileTheDatabaseIsHeld)
{
    LoadFixture f;
    const QString fo = f.folder("fo");
    f.addRow(fo, "FO");
    f.write(fo + "/1214trd.txt", f.lines({fut(1, "14/12/2026")}));
    f.ui().setStatus(1, "Refresh Done!");
    HeldDatabase other(f.ctx().paths.databaseFile());
    ASSERT_TRUE(other.holding());
    for (int tick = 0; tick < 3; ++tick) {
        tmrOnlineLoad_Timer(f.commands, true, true);
        EXPECT_EQ(f.ui().panels[0], "Online load waits for : " + kHeldNote);
    }
    EXPECT_EQ(f.ui().yields, 0);
    EXPECT_TRUE(f.ui().texts().isEmpty());
    EXPECT_EQ(f.trades(), 0);

    other.release();
    tmrOnlineLoad_Timer(f.commands, true, true);
    EXPECT_EQ(f.trades(), 1);
    EXPECT_NE(f.ui().panels[0], "Online load waits for : " + kHeldNote);
    EXPECT_TRUE(f.ui().texts().isEmpty());
}
