/*
 * Tests the database compaction and backup routines on a temporary install root made by TempRoot.
 * That root's context holds the two connections db and dbSEC, the paths, the settings and the log,
 * and its ui() records each message shown and hands out queued answers in order. Each compaction
 * test passes a TimerControl, either TimerLog's recording one or one built by timerControl from
 * real QTimers, so the order of pause and resume around the connections can be checked.
 * fillAndThin leaves a file with mostly free pages, so a file less than half its old size shows
 * the compaction ran. The backup tests check the folder named after the fixture clock, the
 * questions asked, the settings written and each failure path.
 */
#include "core/database.h"
#include "store/maintenance.h"
#include "store/schema.h"
#include "store/settings.h"
#include "store/workingtables.h"
#include "support/dbhelpers.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::readBytes;
using kav::test::rows;
using kav::test::scalar;
using kav::test::TempRoot;
using kav::test::writeBytes;

namespace {

// Records the pause and resume calls and whether both connections were open at each.
struct TimerLog {
    // Holds a reference to the context, so the log must not outlive the TempRoot that owns it.
    explicit TimerLog(AppContext &ctx) : m_ctx(ctx) {}
    // Both callbacks capture this, so the returned control works only while this TimerLog lives;
    // each call appends its name plus the connection state at that moment.
    TimerControl control()
    {
        return {[this] { calls << "pause" + state(); }, [this] { calls << "resume" + state(); }};
    }
    // Gives "(open)" only when both connections are open; one closed connection is enough for
    // "(closed)".
    QString state() const
    {
        return m_ctx.db.isOpen() && m_ctx.dbSEC.isOpen() ? QStringLiteral("(open)") : QStringLiteral("(closed)");
    }
    // Kept in call order: one successful compaction adds pause(open) and then resume(open).
    QStringList calls;

private:
    AppContext &m_ctx;
};

// Many trades, most of them deleted again: a file with free pages to compact away.
void fillAndThin(Database &db)
{
    // All 3000 inserts are committed together as one transaction.
    Transaction tx(db);
    RowInserter ins(db, schema::table("Track"));
    // double(i) is the only value that changes, and it is the TradeNo that the delete below tests:
    // rows 0 to 9 stay and 2990 go, which matches the count of 10 that the tests expect.
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(ins.insert({"14/12/2026", "CE", 24000.0, 25, 101.5, double(i), "7",
                                QDateTime(QDate(2026, 12, 14), QTime(9, 15)), 20261214, 0,
                                "NIFTY|29-Dec-2026", "NFO", 2.5}));
    // ASSERT_ in a void helper returns only from the helper, so a caller goes on running after a
    // failure here.
    ASSERT_TRUE(tx.commit());
    // The delete frees most pages but leaves the file at its size, which is what lets the tests
    // expect compaction to at least halve it.
    ASSERT_TRUE(db.exec("DELETE FROM Track WHERE TradeNo >= 10"));
}

bool ownerOnly(const QString &path)
{
    const auto p = QFileInfo(path).permissions();
    // True when no read or write bit for group or others is set; execute bits and owner bits are
    // not looked at.
    return (p & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)) == 0;
}

QStringList filesIn(const QString &folder)
{
    // Lists files and folders by name without . and .., so a leftover copy, whether a file or a
    // folder, would show up beside Kaviron.mdb.
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(Compaction, TwiceLeavesOneSmallerFileAndNoCopy)
{
    TempRoot t;
    auto &ctx = t.open();
    fillAndThin(ctx.db);
    const QString file = ctx.paths.databaseFile();
    // The size is taken after the thinning, so the halving check measures only what compaction
    // gives back.
    const qint64 before = QFileInfo(file).size();
    TimerLog timers(ctx);

    for (int run = 0; run < 2; ++run) {
        // The second pass checks that the first left the connections and the file ready to be
        // compacted again; << run tags a failure with the pass number.
        ASSERT_TRUE(CompactDatabase(ctx, timers.control())) << run;
        // After each pass the compaction's copy at compactCopyPath must be gone, leaving only the
        // database file.
        EXPECT_EQ(filesIn(ctx.paths.mastersFolder()), QStringList({"Kaviron.mdb"})) << run;
    }
    EXPECT_LT(QFileInfo(file).size(), before / 2);
    EXPECT_TRUE(ownerOnly(file));
    // CompactDatabase, unlike the Ask wrapper, shows no message on success.
    EXPECT_TRUE(t.ui().shown.isEmpty());
    // Paused while the connections were open, resumed once they were open again.
    EXPECT_EQ(timers.calls, QStringList({"pause(open)", "resume(open)", "pause(open)", "resume(open)"}));

    // Both connections work on the compacted file.
    EXPECT_EQ(scalar(ctx.db, "SELECT count(*) FROM Track").toInt(), 10);
    // The second connection also counts 10 rows, so it reads the compacted file.
    EXPECT_EQ(scalar(ctx.dbSEC, "SELECT count(*) FROM Track").toInt(), 10);
    EXPECT_EQ(scalar(ctx.db, "PRAGMA integrity_check").toString(), "ok");
    EXPECT_TRUE(ctx.db.exec("INSERT INTO ScriptMaster (Symbol, LotSize) VALUES ('NIFTY', 75)"));
    // A row written on one connection and read on the other shows that both reach the same file.
    EXPECT_EQ(scalar(ctx.dbSEC, "SELECT LotSize FROM ScriptMaster").toInt(), 75);
    EXPECT_EQ(scalar(ctx.db, "SELECT kv_round(2.5)").toInt(), 2); // our functions are back too
}

// A read left open on the connection (stepped to a row, never finished) would make VACUUM refuse.
// The compaction ends it with the connection, compacts the file and tells nobody; the log names
// the read so that the one who left it open can be found.
TEST(Compaction, AReadLeftOpenIsEndedAndTheFileStillCompacted)
{
    TempRoot t;
    auto &ctx = t.open();
    fillAndThin(ctx.db);
    const QString file = ctx.paths.databaseFile();
    const qint64 before = QFileInfo(file).size();
    // The query is made from ctx.db, so its statement belongs to the connection being compacted.
    QSqlQuery left = ctx.db.query();
    ASSERT_TRUE(left.exec("SELECT TradeNo FROM Track ORDER BY TradeNo"));
    // Stepping to the first row and never finishing is what keeps the read open.
    ASSERT_TRUE(left.next());
    // The open read is listed by its SQL text, the same text the log is searched for below.
    ASSERT_EQ(ctx.db.runningStatements(), QStringList({"SELECT TradeNo FROM Track ORDER BY TradeNo"}));

    TimerLog timers(ctx);
    // false skips the question; compaction must succeed even with the open read.
    ASSERT_TRUE(CompactDatabaseAsk(ctx, false, timers.control()));
    // On failure, the texts of the messages shown are printed to tell why.
    EXPECT_TRUE(t.ui().shown.isEmpty()) << t.ui().texts().join("\n").toStdString();
    EXPECT_EQ(filesIn(ctx.paths.mastersFolder()), QStringList({"Kaviron.mdb"}));
    EXPECT_LT(QFileInfo(file).size(), before / 2);
    // A freelist count of 0 means every free page was removed.
    EXPECT_EQ(scalar(ctx.db, "PRAGMA freelist_count").toInt(), 0);
    EXPECT_EQ(timers.calls, QStringList({"pause(open)", "resume(open)"}));
    // The read went with the connection it was on: it gives no more rows, from the start or not.
    EXPECT_FALSE(left.next());
    EXPECT_TRUE(ctx.db.runningStatements().isEmpty());
    EXPECT_EQ(scalar(ctx.dbSEC, "SELECT count(*) FROM Track").toInt(), 10);
    EXPECT_TRUE(readBytes(ctx.log.fileName()).contains("SELECT TradeNo FROM Track ORDER BY TradeNo"));
}

TEST(Compaction, StaleCopyOfAnInterruptedRunIsReplaced)
{
    TempRoot t;
    auto &ctx = t.open();
    // A short file at the copy path, as a run cut off mid-copy would leave; the compaction must
    // overwrite it rather than fail.
    writeBytes(compactCopyPath(ctx.paths.databaseFile()), "half a file");
    TimerLog timers(ctx);
    ASSERT_TRUE(CompactDatabase(ctx, timers.control()));
    EXPECT_EQ(filesIn(ctx.paths.mastersFolder()), QStringList({"Kaviron.mdb"}));
    // SETTINGS still has its single row, so the stale bytes did not take the place of the real
    // data.
    EXPECT_EQ(scalar(ctx.db, "SELECT count(*) FROM SETTINGS").toInt(), 1);
}

TEST(Compaction, FailureReopensBothConnectionsRestartsTheTimersAndTellsTheUser)
{
    TempRoot t;
    auto &ctx = t.open();
    ASSERT_TRUE(ctx.db.exec("INSERT INTO ScriptMaster (Symbol, LotSize) VALUES ('NIFTY', 75)"));
    // Something that cannot be removed stands where the copy goes.
    const QString copy = compactCopyPath(ctx.paths.databaseFile());
    // A non-empty folder at the copy path, which the compaction cannot clear away, so it has to
    // fail.
    ASSERT_TRUE(QDir().mkpath(copy + "/inside"));

    QTimer running;
    running.start(60000);
    QTimer stopped;
    DatabaseTimers real;
    real.Timer1 = &running;
    real.tmrOnlinePrice = &stopped;
    // One timer running and one stopped, both put under timerControl: resume must restart only the
    // one that ran.
    const TimerControl control = timerControl(real);
    TimerLog log(ctx);
    // Wraps the real control so that its calls are logged in order too; the state suffix of
    // TimerLog is not used here.
    const TimerControl both{[&] { control.pause(); log.calls << "pause"; },
                            [&] { control.resume(); log.calls << "resume"; }};

    EXPECT_FALSE(CompactDatabase(ctx, both));
    EXPECT_EQ(log.calls, QStringList({"pause", "resume"}));
    EXPECT_TRUE(running.isActive());
    EXPECT_FALSE(stopped.isActive());
    EXPECT_TRUE(ctx.db.isOpen() && ctx.dbSEC.isOpen());
    // The row written before the failed compaction is still read on both reopened connections.
    EXPECT_EQ(scalar(ctx.db, "SELECT LotSize FROM ScriptMaster").toInt(), 75);
    EXPECT_EQ(scalar(ctx.dbSEC, "SELECT LotSize FROM ScriptMaster").toInt(), 75);
    ASSERT_EQ(t.ui().shown.size(), 1);
    // The message starts with this text and a CRLF, and more text follows; only the start is
    // checked.
    EXPECT_TRUE(t.ui().shown[0].text.startsWith("DB Compact Failed !\r\n"));
    EXPECT_TRUE(readBytes(ctx.log.fileName()).contains(" in CompactDatabase\r\n"));
}

TEST(Compaction, RefusedWhileAWriteIsOpen)
{
    TempRoot t;
    auto &ctx = t.open();
    TimerLog timers(ctx);
    // A transaction is open on ctx.db while the compaction is asked for.
    Transaction load(ctx.db);
    ASSERT_TRUE(ctx.db.exec("INSERT INTO ScriptMaster (Symbol, LotSize) VALUES ('NIFTY', 75)"));
    EXPECT_FALSE(CompactDatabase(ctx, timers.control()));
    // No pause was logged, so the refusal comes before any timer is stopped.
    EXPECT_TRUE(timers.calls.isEmpty());
    EXPECT_EQ(ctx.db.transactionDepth(), 1); // the open work is still there to commit
    EXPECT_TRUE(load.commit());
    // After the commit the other connection sees the row, so the refusal neither rolled back nor
    // lost the open work.
    EXPECT_EQ(scalar(ctx.dbSEC, "SELECT count(*) FROM ScriptMaster").toInt(), 1);
    ASSERT_EQ(t.ui().shown.size(), 1);
    EXPECT_TRUE(t.ui().shown[0].text.startsWith("DB Compact Failed !"));
}

TEST(Compaction, MenuAsksAndReportsTheQuitDoesNeither)
{
    struct Case {
        bool confirm;
        MsgAnswer answer;
        QStringList texts;
        // 1 when the compaction runs and 0 when it is declined; this also gives the expected
        // return value.
        int pauses;
    };
    const Case cases[] = {
        {true, MsgAnswer::No, {"Are U sure to Compact this Database ? "}, 0},
        {true, MsgAnswer::Yes, {"Are U sure to Compact this Database ? ", "DB Compact Done !"}, 1},
        {false, MsgAnswer::Yes, {}, 1},
    };
    // A fresh TempRoot for each case keeps the answers and messages of one case out of the next.
    for (const auto &c : cases) {
        TempRoot t;
        auto &ctx = t.open();
        t.ui().answer(c.answer);
        TimerLog timers(ctx);
        // The result is true exactly when the compaction ran, so a No gives false.
        EXPECT_EQ(CompactDatabaseAsk(ctx, c.confirm, timers.control()), c.pauses == 1) << c.confirm;
        EXPECT_EQ(t.ui().texts(), c.texts) << c.confirm;
        if (c.confirm) {
            EXPECT_EQ(t.ui().shown[0].title, "Compact Database");
        }
        EXPECT_EQ(timers.calls.count("pause(open)"), c.pauses) << c.confirm;
        EXPECT_EQ(timers.calls.count("resume(open)"), c.pauses) << c.confirm;
    }
}

TEST(Compaction, OnlyRunningTimersArePausedAndRestarted)
{
    TempRoot t;
    auto &ctx = t.open();
    // Six timers with three started; only the started ones are named, which is enough for
    // activeWhilePaused to name any that did not stop.
    QTimer refresh, delta, clock, decrement, load, price;
    refresh.setObjectName("TimerRefresh");
    clock.setObjectName("Timer1");
    price.setObjectName("tmrOnlinePrice");
    for (QTimer *timer : {&refresh, &clock, &price})
        timer->start(60000);
    DatabaseTimers timers;
    timers.TimerRefresh = &refresh;
    timers.timerDynamicDelta = &delta;
    timers.Timer1 = &clock;
    timers.Timer2 = &decrement;
    timers.tmrOnlineLoad = &load;
    timers.tmrOnlinePrice = &price;

    QStringList activeWhilePaused;
    const TimerControl control = timerControl(timers);
    // Right after the pause, none of the six may still be active; the resume is the real one,
    // unchanged.
    const TimerControl observed{[&] {
                                    control.pause();
                                    for (QTimer *x : {&refresh, &delta, &clock, &decrement, &load, &price})
                                        if (x->isActive())
                                            activeWhilePaused << x->objectName();
                                },
                                control.resume};
    ASSERT_TRUE(CompactDatabase(ctx, observed));
    EXPECT_TRUE(activeWhilePaused.isEmpty());
    EXPECT_TRUE(refresh.isActive() && clock.isActive() && price.isActive());
    // Timers that were stopped before the compaction stay stopped after the resume.
    EXPECT_FALSE(delta.isActive() || decrement.isActive() || load.isActive());
}

TEST(Compaction, FileWithNoConnectionOpen)
{
    TempRoot t;
    auto &ctx = t.open();
    fillAndThin(ctx.db);
    // With both connections closed, the file is compacted by its path alone.
    ctx.db.close();
    ctx.dbSEC.close();
    const QString file = ctx.paths.databaseFile();
    const qint64 before = QFileInfo(file).size();
    QString error;
    // error is filled in on failure and printed here.
    ASSERT_TRUE(CompactDatabaseFile(file, &error)) << error.toStdString();
    EXPECT_LT(QFileInfo(file).size(), before / 2);
    EXPECT_EQ(filesIn(ctx.paths.mastersFolder()), QStringList({"Kaviron.mdb"}));
    EXPECT_TRUE(ownerOnly(file));
    // A missing file is a failure, and the call must not create the file.
    EXPECT_FALSE(CompactDatabaseFile(ctx.paths.file("Masters/Missing.mdb"), &error));
    EXPECT_FALSE(QFileInfo::exists(ctx.paths.file("Masters/Missing.mdb")));
}

namespace {

void addWorkingSheet(Database &db, const QString &sheet)
{
    // The row has one entry per column of the table, all null except the sheet name in the first
    // column and ExpSort.
    QVariantList row(schema::table("TempSheetList").columns.size());
    row[0] = sheet;
    // ExpSort is found by name, so the row does not depend on where that column sits.
    row[schema::table("TempSheetList").columnIndex("ExpSort")] = 20261229;
    ASSERT_TRUE(RowInserter(db, schema::table("TempSheetList")).insert(row));
}

} // namespace

TEST(Backup, SnapshotOfTheOpenDatabasePassesTheIntegrityCheck)
{
    TempRoot t;
    auto &ctx = t.open();
    fillAndThin(ctx.db);
    addWorkingSheet(ctx.db, "BANKNIFTY|29-Dec-2026");
    // An extra file in Masters checks that the backup copies the whole folder, not only the
    // database.
    writeBytes(ctx.paths.file("Masters/notes.txt"), "kept as it is");
    const QString folder = t.file("backups");
    ctx.settings.strBackupFolder = folder;
    t.ui().answer(MsgAnswer::Yes); // save first

    ASSERT_TRUE(BackupDatabase(ctx, folder, {}));
    // The backup folder is named after the fixture clock's time, with Masters inside it.
    const QString masters = folder + "/20261214 10_00_00/Masters";
    EXPECT_EQ(filesIn(masters), QStringList({"Kaviron.mdb", "notes.txt"}));
    EXPECT_EQ(readBytes(masters + "/notes.txt"), "kept as it is");
    EXPECT_TRUE(ownerOnly(masters + "/Kaviron.mdb"));
    {
        Database copy;
        // Opened as a separate Database, so the checks read the backup copy and not the live file.
        ASSERT_TRUE(copy.open(masters + "/Kaviron.mdb"));
        EXPECT_EQ(scalar(copy, "PRAGMA integrity_check").toString(), "ok");
        EXPECT_EQ(scalar(copy, "SELECT count(*) FROM Track").toInt(), 10);
        // The working sheet was saved before the copy.
        EXPECT_EQ(rows(copy, "SELECT Sheet FROM SheetList"), QStringList({"text:BANKNIFTY|29-Dec-2026"}));
    }
    // Exactly two messages: the save question and the success report, which ends with the backup
    // path.
    EXPECT_EQ(t.ui().texts(), QStringList({"Before Backup Save All Portfolio ???\r\nRecommended (YES)",
                                           "Database Backup Successfull !!!\r\n" + masters}));
    EXPECT_EQ(t.ui().shown[0].title, "Save All Portfolio?");
    EXPECT_EQ(t.ui().status(1), "Database Backup Successfull !!!");
    EXPECT_TRUE(t.ui().statusHistory.contains("Database Backup....Processing"));
}

TEST(Backup, FolderOfTheSameSecondIsReplacedAndANewFolderMayBecomeTheMasterPath)
{
    TempRoot t;
    auto &ctx = t.open();
    const QString folder = t.file("elsewhere");
    // A folder with the very name this backup will get, holding an extra file; the backup must
    // replace it whole.
    ASSERT_TRUE(QDir().mkpath(folder + "/20261214 10_00_00/Masters"));
    writeBytes(folder + "/20261214 10_00_00/old.txt", "from a run of the same second");

    t.ui().answer(MsgAnswer::No);  // no save
    t.ui().answer(MsgAnswer::Yes); // keep the folder
    ASSERT_TRUE(BackupDatabase(ctx, folder, {}));
    // Only Masters is left, so old.txt went with the replaced folder.
    EXPECT_EQ(filesIn(folder + "/20261214 10_00_00"), QStringList({"Masters"}));
    EXPECT_EQ(t.ui().shown[1].text, "Set " + folder + " as Master Backup Path ?");
    EXPECT_EQ(t.ui().shown[1].title, "Set Master Backup Path");
    // The Yes answer stored the folder in the settings and wrote it to the settings file.
    EXPECT_EQ(ctx.settings.strBackupFolder, folder);
    EXPECT_TRUE(readBytes(ctx.paths.settingsFile()).contains(folder.toLatin1()));

    // The same folder again: no question about the master path.
    t.ui().shown.clear();
    // One second later the folder gets a new name, so this run does not replace the first one.
    t.clock().advanceSecs(1);
    t.ui().answer(MsgAnswer::No);
    ASSERT_TRUE(BackupDatabase(ctx, folder, {}));
    // Two messages only: the save question and the report, with no master path question because
    // the folder already is the master path.
    EXPECT_EQ(t.ui().shown.size(), 2);
    EXPECT_TRUE(QFileInfo::exists(folder + "/20261214 10_00_01/Masters/Kaviron.mdb"));
}

TEST(Backup, FailureIsReportedNotSuccess)
{
    struct Case {
        const char *what;
        std::function<QString(TempRoot &)> folder;
    };
    const Case cases[] = {
        {"folder below a file",
         [](TempRoot &t) {
             // A plain file stands where a parent folder would have to be, so the backup folder
             // cannot be made.
             writeBytes(t.file("plain"), "a file, not a folder");
             return t.file("plain/backups");
         }},
        {"folder inside Masters", [](TempRoot &t) { return t.ctx().paths.mastersFolder(); }},
    };
    for (const auto &c : cases) {
        TempRoot t;
        auto &ctx = t.open();
        const QString folder = c.folder(t);
        EXPECT_FALSE(BackupDatabase(ctx, folder, {})) << c.what;
        ASSERT_EQ(t.ui().shown.size(), 1) << c.what;
        EXPECT_TRUE(t.ui().shown[0].text.startsWith("Database Backup Failed !!!\r\n")) << c.what;
        EXPECT_EQ(t.ui().status(1), "Database Backup Failed !!!") << c.what;
        // After a failure the Masters folder still holds only the database.
        EXPECT_EQ(filesIn(ctx.paths.mastersFolder()), QStringList({"Kaviron.mdb"})) << c.what;
    }

    // A save that fails stops the backup too.
    TempRoot t;
    auto &ctx = t.open();
    addWorkingSheet(ctx.db, "NIFTY|29-Dec-2026");
    // The trigger aborts every insert into SheetList, so the save run before the backup fails.
    ASSERT_TRUE(ctx.db.exec("CREATE TRIGGER kv_test_fail BEFORE INSERT ON SheetList BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    const QString folder = t.file("backups");
    // Yes to the save question, so the save runs and fails.
    t.ui().answer(MsgAnswer::Yes);
    EXPECT_FALSE(BackupDatabase(ctx, folder, {}));
    EXPECT_FALSE(QFileInfo::exists(folder + "/20261214 10_00_00"));
    EXPECT_TRUE(t.ui().texts().last().startsWith("Database Backup Failed !!!"));
}

TEST(Backup, CancelledFolderChoiceStartsNothing)
{
    TempRoot t;
    auto &ctx = t.open();
    // An empty folder, as from a cancelled choice, returns false before any message or status
    // text.
    EXPECT_FALSE(BackupDatabase(ctx, QString(), {}));
    EXPECT_TRUE(t.ui().shown.isEmpty());
    EXPECT_TRUE(t.ui().statusHistory.isEmpty());
}
