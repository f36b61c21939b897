// The dynamic-delta order file: what a tick appends for the watched symbols, and the window that
// sets the watch list and the main window's timer.
#include "analysis/dynamicdelta.h"
#include "analysis/ui/frmKORVAlgo.h"
#include "core/database.h"
#include "support/bookfixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace kav;
using namespace kav::test;

namespace {

// The fixture's clock starts here. Its date names the day's order file, 2011.01.27.pma, and its
// time stamps the start of each order line the first tick writes.
const QDateTime kAt(QDate(2011, 1, 27), QTime(10, 15, 0));

// Sheets of 2011 with their delta neutrals, as the revaluation leaves them.
class DeltaSheets : public BookFixture {
public:
    DeltaSheets() : BookFixture(kAt) {}

    // Adds a sheet that expires on the given January 2011 day and writes its DNeutral straight
    // into TempSheetList, so a test can choose the delta neutral without a revaluation. A failed
    // update is reported, but the test goes on.
    void sheet(const QString &symbol, int expiryDay, int dNeutral)
    {
        const QString id = addSheet(symbol, QDate(2011, 1, expiryDay));
        QSqlQuery q(ctx().db.sql());
        q.prepare("UPDATE TempSheetList SET DNeutral = ? WHERE Sheet = ?");
        q.addBindValue(dNeutral);
        q.addBindValue(id);
        EXPECT_TRUE(q.exec());
    }
    QString dayFile(const QString &name) { return file(name); }
    // QDir::System also lists FIFOs, sockets and broken links on Unix. A refused tick that left
    // one of those behind would therefore still show up here, not only a regular .pma file.
    QStringList pmaFiles() { return QDir(root()).entryList({"*.pma"}, QDir::Files | QDir::System); }
};

// A tick that blocks (on a FIFO nobody reads) is interrupted after a few seconds, so the test
// fails instead of hanging.
class Watchdog {
public:
    // Records the calling thread and installs an empty SIGUSR2 handler without SA_RESTART. It then
    // starts a thread that waits up to five seconds for m_done. If the wait runs out, that thread
    // signals the test thread, and a system call blocked there fails with EINTR.
    Watchdog() : m_target(::pthread_self())
    {
        struct sigaction wake {};
        // A lambda with no captures converts to a plain function pointer. The handler does nothing
        // because only the interruption of the blocked call matters.
        wake.sa_handler = [](int) {};
        sigemptyset(&wake.sa_mask);
        ::sigaction(SIGUSR2, &wake, &m_old); // no SA_RESTART: a blocked open returns EINTR
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            // The predicate form ignores spurious wake-ups. It returns false only when the five
            // seconds pass with m_done still false, and only then is the signal sent.
            if (!m_cv.wait_for(lock, std::chrono::seconds(5), [this] { return m_done; }))
                ::pthread_kill(m_target, SIGUSR2);
        });
    }
    // m_done is set under the mutex before the notify, so the waiting thread cannot miss it. The
    // old action is restored only after the join, so a signal sent at the last moment still meets
    // the empty handler and not the default action, which ends the process.
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_one();
        m_thread.join();
        ::sigaction(SIGUSR2, &m_old, nullptr);
    }

private:
    // The thread the signal is sent to, taken in the constructor because the constructor runs on
    // the test's own thread.
    pthread_t m_target;
    struct sigaction m_old {};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Set only by the destructor. Guarded by m_mutex and read in the wait predicate.
    bool m_done = false;
    std::thread m_thread;
};

// One row of the tick table: the sheets to create, the watch list, and the exact bytes expected in
// the day's file.
struct TickCase {
    const char *name;
    QList<std::tuple<const char *, int, int>> sheets; // symbol, expiry day in Jan 2011, DNeutral
    QStringList watch;
    QByteArray file; // empty: no file
};

// Traced case by case: NIFTY -1000 + -250 = -1250 gives SELL 1250, with unwatched BANKNIFTY left
// out. 300 - 300 = 0 writes nothing. 40 + 0 gives BUY 40. In the last case INFY nets 0 and is
// skipped, and the lines come out in symbol order: BANKNIFTY (-25, SELL 25) before NIFTY (+75, BUY
// 75), not in watch-list order.
TEST(DynamicDelta, ATickWritesOneLinePerWatchedSymbolOffNeutral)
{
    const TickCase cases[] = {
        {"sum of two sheets, unwatched symbol left out",
         {{"NIFTY", 27, -1000}, {"NIFTY", 28, -250}, {"BANKNIFTY", 27, 500}},
         {"NIFTY"},
         "2011-01-27 10:15:00,1,0,NIFTY,SELL,0,0,0,0,1250,26666\r\n"},
        {"sheets cancelling out", {{"NIFTY", 27, 300}, {"NIFTY", 28, -300}}, {"NIFTY"}, {}},
        {"long delta is bought back", {{"NIFTY", 27, 40}, {"NIFTY", 28, 0}}, {"NIFTY"},
         "2011-01-27 10:15:00,1,0,NIFTY,BUY,0,0,0,0,40,26666\r\n"},
        {"nothing watched", {{"NIFTY", 27, -1000}}, {}, {}},
        {"watched symbol without sheets", {{"NIFTY", 27, -1000}}, {"INFY"}, {}},
        {"several symbols by name",
         {{"NIFTY", 27, 75}, {"BANKNIFTY", 27, -25}, {"INFY", 27, 0}},
         {"NIFTY", "BANKNIFTY", "INFY"},
         "2011-01-27 10:15:00,1,0,BANKNIFTY,SELL,0,0,0,0,25,26666\r\n"
         "2011-01-27 10:15:00,1,0,NIFTY,BUY,0,0,0,0,75,26666\r\n"},
    };
    for (const TickCase &c : cases) {
        // A fresh fixture per case, so no sheet, watch entry or file carries over into the next
        // case.
        DeltaSheets f;
        for (const auto &[symbol, day, dn] : c.sheets)
            f.sheet(symbol, day, dn);
        for (const QString &s : c.watch)
            f.ctx().dicDynDN.insert(s);
        DynamicDeltaOrders orders(f.ctx());
        const int written = orders.timerDynamicDelta_Timer();
        const QString path = f.dayFile("2011.01.27.pma");
        // The file name is checked even when nothing is written.
        EXPECT_EQ(orders.DynamicDeltaOrderFile(kAt.date()), path) << c.name;
        if (c.file.isEmpty()) {
            EXPECT_EQ(written, 0) << c.name;
            // A tick with nothing to order creates no file at all, not even an empty one.
            EXPECT_EQ(f.pmaFiles(), QStringList()) << c.name;
        } else {
            // The return value counts lines. Each expected line ends in CRLF, so counting '\n'
            // gives the number of lines.
            EXPECT_EQ(written, c.file.count('\n')) << c.name;
            EXPECT_EQ(readBytes(path), c.file) << c.name;
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
            // The order file must be readable and writable by its owner only, mode 0600.
            EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name;
        }
    }
}

// The file already holds "earlier". The tick 10 seconds later appends the same order with the new
// stamp. Just after midnight the clock's new date sends the line to 2011.01.28.pma and leaves the
// first file alone.
TEST(DynamicDelta, TicksAppendToTheDaysFileAndANewDayStartsANewFile)
{
    DeltaSheets f;
    f.sheet("NIFTY", 27, -1000);
    f.ctx().dicDynDN.insert("NIFTY");
    // An order file of the day that is already there is appended to, never rewritten.
    writeBytes(f.dayFile("2011.01.27.pma"), "earlier\r\n");
    DynamicDeltaOrders orders(f.ctx());
    ASSERT_EQ(orders.timerDynamicDelta_Timer(), 1);
    f.clock().advanceSecs(10);
    // Until the sheets change, the same order goes out each tick.
    ASSERT_EQ(orders.timerDynamicDelta_Timer(), 1);
    f.clock().set(QDateTime(QDate(2011, 1, 28), QTime(0, 0, 5)));
    ASSERT_EQ(orders.timerDynamicDelta_Timer(), 1);
    EXPECT_EQ(readBytes(f.dayFile("2011.01.27.pma")), "earlier\r\n"
                                                      "2011-01-27 10:15:00,1,0,NIFTY,SELL,0,0,0,0,1000,26666\r\n"
                                                      "2011-01-27 10:15:10,1,0,NIFTY,SELL,0,0,0,0,1000,26666\r\n");
    EXPECT_EQ(readBytes(f.dayFile("2011.01.28.pma")), "2011-01-28 00:00:05,1,0,NIFTY,SELL,0,0,0,0,1000,26666\r\n");
}

// The second constructor argument is the folder the day files go to, in place of the fixture root.
TEST(DynamicDelta, TheFolderIsChosenByTheOwner)
{
    DeltaSheets f;
    f.sheet("NIFTY", 27, 10);
    f.ctx().dicDynDN.insert("NIFTY");
    ASSERT_TRUE(QDir(f.root()).mkdir("orders"));
    DynamicDeltaOrders orders(f.ctx(), f.file("orders"));
    ASSERT_EQ(orders.timerDynamicDelta_Timer(), 1);
    EXPECT_EQ(readBytes(f.file("orders/2011.01.27.pma")), "2011-01-27 10:15:00,1,0,NIFTY,BUY,0,0,0,0,10,26666\r\n");
}

// Both kinds of link are refused with -1, one per tick. The existing target keeps "keep", and the
// dangling link's target is not created. The log names "symbolic link" exactly twice, under the
// TIMERDYNAMICDELTA tag.
TEST(DynamicDelta, ASymbolicLinkAtTheFilesNameIsRefused)
{
    DeltaSheets f;
    f.sheet("NIFTY", 27, -1000);
    f.ctx().dicDynDN.insert("NIFTY");
    const QString target = f.file("elsewhere.txt");
    writeBytes(target, "keep\n");
    const QString path = f.dayFile("2011.01.27.pma");
    ASSERT_TRUE(QFile::link(target, path));
    // A dangling link would be created through as much as one to a file that exists.
    const QString dangling = f.file("nowhere.txt");
    ASSERT_TRUE(QFile::link(dangling, f.dayFile("2011.01.28.pma")));

    DynamicDeltaOrders orders(f.ctx());
    EXPECT_EQ(orders.timerDynamicDelta_Timer(), -1);
    f.clock().set(QDateTime(QDate(2011, 1, 28), QTime(9, 0)));
    EXPECT_EQ(orders.timerDynamicDelta_Timer(), -1);
    EXPECT_EQ(readBytes(target), "keep\n");
    EXPECT_FALSE(QFile::exists(dangling));
    const QByteArray log = readBytes(f.ctx().log.fileName());
    EXPECT_EQ(log.count("symbolic link"), 2) << log.toStdString();
    EXPECT_TRUE(log.contains("TIMERDYNAMICDELTA"));
}

// Each case puts something other than a plain file of the user's own at the day file's name. In
// every case the tick must return -1, leave the other file as it was, and log the matching reason.
TEST(DynamicDelta, OnlyAPlainFileOfTheUsersOwnIsWrittenAndNothingBlocks)
{
    struct Case {
        const char *name;
        std::function<void(const QString &path, const QString &other)> make; // puts something at path
        const char *logged;
    };
    const Case cases[] = {
        {"a hard link to another file",
         [](const QString &path, const QString &other) {
             // The day file becomes a second name of elsewhere.txt, so writing through it would
             // change that file.
             ASSERT_EQ(::link(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
         },
         "has other names"},
        {"a FIFO nobody reads",
         [](const QString &path, const QString &) {
             // A FIFO with no reader: opening it for writing in blocking mode would hang, which is
             // why the tick below runs under the Watchdog.
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         },
         "is not a regular file"},
        {"another user's file",
         [](const QString &path, const QString &) {
             writeBytes(path, "theirs\r\n");
             // As root the file is handed to another uid. Without root the chown would fail, which
             // is why the loop skips the case then.
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
             }
         },
         "belongs to another user"},
    };
    for (const Case &c : cases) {
        if (QByteArray(c.logged) == "belongs to another user" && ::geteuid() != 0)
            continue; // only root can give a file away
        DeltaSheets f;
        f.sheet("NIFTY", 27, -1000);
        f.ctx().dicDynDN.insert("NIFTY");
        const QString other = f.file("elsewhere.txt");
        writeBytes(other, "keep\n");
        const QString path = f.dayFile("2011.01.27.pma");
        c.make(path, other);
        // The earlier content is read only from a regular file, because reading a FIFO here would
        // block the test.
        const QByteArray before = QFileInfo(path).isFile() ? readBytes(path) : QByteArray();
        DynamicDeltaOrders orders(f.ctx());
        int written = 0;
        {
            // Scoped to the tick alone. Its destructor stops the five-second wait as soon as the
            // tick returns.
            Watchdog guard;
            written = orders.timerDynamicDelta_Timer();
        }
        EXPECT_EQ(written, -1) << c.name;
        EXPECT_EQ(readBytes(other), "keep\n") << c.name;
        if (QFileInfo(path).isFile()) {
            EXPECT_EQ(readBytes(path), before) << c.name;
        }
        const QByteArray log = readBytes(f.ctx().log.fileName());
        EXPECT_TRUE(log.contains(c.logged)) << c.name << ": " << log.toStdString();
        EXPECT_TRUE(log.contains("TIMERDYNAMICDELTA")) << c.name;
    }

    // A FIFO with a reader waiting: refused at once, and the reader gets nothing.
    DeltaSheets f;
    f.sheet("NIFTY", 27, -1000);
    f.ctx().dicDynDN.insert("NIFTY");
    const QByteArray fifo = QFile::encodeName(f.dayFile("2011.01.27.pma"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // With O_NONBLOCK, a FIFO's read end opens even with no writer. A reader is now waiting, so a
    // writer's open would not block, and the tick must still refuse the FIFO.
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    DynamicDeltaOrders orders(f.ctx());
    EXPECT_EQ(orders.timerDynamicDelta_Timer(), -1);
    char buffer[64];
    // A result of 0 (no writer) or -1 (EAGAIN) both mean no bytes reached the reader.
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0);
    ::close(reader);
    EXPECT_TRUE(readBytes(f.ctx().log.fileName()).contains("is not a regular file"));
}

// Inside an open Transaction the tick returns 0 and writes no file. After the block, the next tick
// writes SELL 1000, not 999999, so the update made inside does not last past the block's end.
TEST(DynamicDelta, ATickDuringALongWriteWaitsForTheNext)
{
    DeltaSheets f;
    f.sheet("NIFTY", 27, -1000);
    f.ctx().dicDynDN.insert("NIFTY");
    DynamicDeltaOrders orders(f.ctx());
    {
        Transaction load(f.ctx().db);
        ASSERT_TRUE(load.ok());
        // Half-way through booking: the sheet's figures are not the day's yet.
        ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET DNeutral = -999999"));
        EXPECT_EQ(orders.timerDynamicDelta_Timer(), 0);
    }
    EXPECT_EQ(f.pmaFiles(), QStringList());
    EXPECT_EQ(orders.timerDynamicDelta_Timer(), 1);
    EXPECT_EQ(readBytes(f.dayFile("2011.01.27.pma")), "2011-01-27 10:15:00,1,0,NIFTY,SELL,0,0,0,0,1000,26666\r\n");
}

class KORVWindow : public ::testing::Test {
protected:
    // 10000 ms matches the combo's first entry, "10", so the window opens on an interval it lists.
    KORVWindow() { timer.setInterval(10000); }

    // The window drives the given timer and is parented to owner. The QPointer turns null once the
    // window is deleted, which later tests check after flushing deferred deletes.
    frmKORVAlgo &open()
    {
        window = ShowKORVAlgo(f.ctx(), &timer, &owner);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return *window;
    }
    static QStringList texts(const QListWidget *l)
    {
        QStringList out;
        for (int i = 0; i < l->count(); ++i)
            out << l->item(i)->text();
        return out;
    }
    // Requires exactly one exact match. The list gets focus before its current item is set, as a
    // user choosing it would do.
    void focusItem(QListWidget *l, const QString &text)
    {
        const QList<QListWidgetItem *> found = l->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        l->setFocus();
        l->setCurrentItem(found.first());
    }
    void click(const char *name) { QTest::mouseClick(window->findChild<QPushButton *>(name), Qt::LeftButton); }
    // Sorted, so comparisons do not depend on the order in which dicDynDN yields its entries.
    QStringList watchList() const
    {
        QStringList out(f.ctx().dicDynDN.begin(), f.ctx().dicDynDN.end());
        out.sort();
        return out;
    }

    // Mutable, so the const watchList can reach ctx().
    mutable DeltaSheets f;
    QTimer timer;
    QWidget owner;
    QPointer<frmKORVAlgo> window;
};

// NIFTY has two sheets but is listed once. TCS is watched but has no sheet, so it appears in
// neither list. The count shown is still "2", the size of the whole watch list including TCS.
TEST_F(KORVWindow, TheLoadSplitsTheSymbolsByTheWatchListAndCountsIt)
{
    f.sheet("NIFTY", 27, -1000);
    f.sheet("NIFTY", 28, 10);
    f.sheet("INFY", 27, 0);
    f.sheet("BANKNIFTY", 27, 500);
    f.ctx().dicDynDN = {"NIFTY", "TCS"};
    open();
    EXPECT_EQ(window->windowTitle(), "KORV Dynamic Delta");
    EXPECT_EQ(texts(window->available()), QStringList({"BANKNIFTY", "INFY"}));
    EXPECT_EQ(texts(window->selected()), QStringList({"NIFTY"}));
    EXPECT_EQ(f.ui().texts(), QStringList({"2"}));
}

TEST_F(KORVWindow, NoSheetsNoCount)
{
    open();
    EXPECT_EQ(window->available()->count(), 0);
    EXPECT_TRUE(f.ui().texts().isEmpty());
}

// Only Save copies the selected list into dicDynDN. Before that, ticks and the watch list still
// see INFY alone, so the tick writes BUY 20 for INFY. The contains check is case-sensitive:
// "nifty" is not found.
TEST_F(KORVWindow, OnlySaveChangesTheWatchList)
{
    f.sheet("NIFTY", 27, -1000);
    f.sheet("BANKNIFTY", 27, 500);
    f.sheet("INFY", 27, 20);
    f.ctx().dicDynDN = {"INFY"};
    open();
    DynamicDeltaOrders orders(f.ctx());

    // Added twice, listed once; it stays available too.
    focusItem(window->available(), "NIFTY");
    click("cmdAdd");
    click("cmdAdd");
    EXPECT_EQ(texts(window->selected()), QStringList({"INFY", "NIFTY"}));
    EXPECT_EQ(texts(window->available()), QStringList({"BANKNIFTY", "NIFTY"}));
    EXPECT_FALSE(frmKORVAlgo::contains(window->selected(), "nifty"));
    EXPECT_TRUE(frmKORVAlgo::contains(window->selected(), "NIFTY"));
    // Shown as watched but not saved: no order for it.
    EXPECT_EQ(watchList(), QStringList({"INFY"}));
    ASSERT_EQ(orders.timerDynamicDelta_Timer(), 1);
    EXPECT_EQ(readBytes(f.dayFile("2011.01.27.pma")), "2011-01-27 10:15:00,1,0,INFY,BUY,0,0,0,0,20,26666\r\n");

    focusItem(window->selected(), "INFY");
    click("cmdRemove");
    EXPECT_EQ(texts(window->selected()), QStringList({"NIFTY"}));
    EXPECT_EQ(watchList(), QStringList({"INFY"}));
    click("cmdSave");
    EXPECT_EQ(watchList(), QStringList({"NIFTY"}));

    // The watch list outlives the window.
    click("cmdExit");
    // The window deletes itself later, so deferred deletes are flushed before checking that the
    // QPointer is null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(watchList(), QStringList({"NIFTY"}));
    // Clearing the shown messages lets the reopen's count, "1" for the saved NIFTY, be checked on
    // its own.
    f.ui().shown.clear();
    open();
    EXPECT_EQ(texts(window->selected()), QStringList({"NIFTY"}));
    EXPECT_EQ(f.ui().texts(), QStringList({"1"}));
}

// Two Down keys move the combo from "10" to "20", setting the timer's interval to 20000 ms without
// starting it. Only cmdStart and cmdStop switch the timer on and off. Esc closes the window but
// leaves the timer and its interval in force, and a reopened window shows "20".
TEST_F(KORVWindow, TheWindowSetsTheTimersIntervalAndSwitchesIt)
{
    open();
    QComboBox *seconds = window->seconds();
    QStringList items;
    for (int i = 0; i < seconds->count(); ++i)
        items << seconds->itemText(i);
    EXPECT_EQ(items, QStringList({"10", "15", "20", "30", "40", "50", "60"}));
    EXPECT_EQ(seconds->currentText(), "10");
    seconds->setFocus();
    QTest::keyClick(seconds, Qt::Key_Down);
    QTest::keyClick(seconds, Qt::Key_Down);
    EXPECT_EQ(timer.interval(), 20000);
    EXPECT_FALSE(timer.isActive());
    click("cmdStart");
    EXPECT_TRUE(timer.isActive());
    click("cmdStop");
    EXPECT_FALSE(timer.isActive());
    click("cmdStart");
    // Closed, the window leaves the timer running.
    QTest::keyClick(window, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 20000);
    // Opened again, it shows the interval in force.
    open();
    EXPECT_EQ(window->seconds()->currentText(), "20");
}

} // namespace
