/*
 * Tests the trade unload, which takes rows out of TempTrack for one choice (file trades, manual
 * trades or both) on a day, or on that day and later, and backs their units out of each sheet's
 * position in TempSheetList. Each case builds a fresh ImportFixture and books rows through the
 * engine's ModifyFuture or ModifyEquity or by loading a trade file. It then runs
 * TradeUnload::Unload and checks what is left in the track and positions, plus the status texts,
 * message boxes, log lines and recorded window calls. The outcomes Done, Stopped and Busy are each
 * covered, along with TrackReversal::describe and the frmUnload window opened by ShowUnload.
 */
#include "support/importfixture.h"

#include "analysis/tradetrack.h"
#include "import/ui/frmUnload.h"
#include "import/trackreversal.h"
#include "import/unload.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// The window test expects the date box to open on this day, so it also serves as the fixture's
// today.
const QDate kDay(2026, 12, 14);

// Six rows on one future, each with its own power of two in units, so the position left over
// names the rows left over: a) file trade of the day, b) hand-typed of the day, c) hand-typed of
// the next day, d) carry-forward of the day, e) split of the day, f) file trade of the next day.
struct SixRows {
    // The units 1, 2, 4, 8, 16 and 32 sum to 63, so every test using these rows first sees a
    // position and track total of 63.
    explicit SixRows(ImportFixture &f) : f(f)
    {
        f.useTestCharges();
        sheet = f.addSheet("NIFTY", QDate(2026, 12, 31));
        book(1, 5001, "11", kDay);
        book(2, 0, "7", kDay);
        book(4, 0, "9", kDay.addDays(1));
        book(8, 0, "0", kDay);
        book(16, 0, "-2", kDay);
        book(32, 5002, "12", kDay.addDays(1));
    }
    // The price is 100 plus the units, so 64 units book at 164, as the stop message later shows.
    // An ASSERT failure here returns only from this helper, not from the test.
    void book(int units, double tradeNo, const char *tradeNum, const QDate &day)
    {
        ASSERT_TRUE(f.engine().ModifyFuture(sheet, units, 100 + units, tradeNo, tradeNum,
                                            day.toString("dd/MM/yyyy") + " 10:00:00", true, true, "NSE"));
    }
    // Reads the sheet's Future column, the position the bookings and reversals keep up to date.
    int position() { return f.value("SELECT Future FROM TempSheetList WHERE Sheet = ?", {sheet}).toInt(); }
    // SQLite's total() gives 0.0 rather than NULL for no rows, so an emptied track reads as 0.
    int historyUnits() { return f.value("SELECT total(Units) FROM TempTrack").toInt(); }
    ImportFixture &f;
    QString sheet;
};

// Same query as SixRows::position, for sheets not built through SixRows.
int futureOf(ImportFixture &f, const QString &sheet)
{
    return f.value("SELECT Future FROM TempSheetList WHERE Sheet = ?", {sheet}).toInt();
}

} // namespace

TEST(Unload, EachChoiceTakesOutItsRowsWithTheirPositionAndLeavesTheRest)
{
    struct Case {
        UnloadChoice choice;
        bool laterDates;
        int left; // units of the rows left: a=1 b=2 c=4 d=8 e=16 f=32
    };
    // Worked example: Manual with later dates removes b (2) and c (4), leaving 63 - 6 = 57. Rows d
    // and e stay under every choice.
    const Case cases[] = {
        {UnloadChoice::Both, true, 8 + 16 + 32},          // {d, e, f}
        {UnloadChoice::Manual, false, 63 - 2},            // all but b
        {UnloadChoice::Manual, true, 63 - 2 - 4},         // b and c go
        {UnloadChoice::Trades, true, 63 - 1},             // only the day's file trade
        {UnloadChoice::Both, false, 8 + 16 + 4 + 32},     // a and b
    };
    for (const Case &c : cases) {
        // A new fixture per case, so no case sees another's removals.
        ImportFixture f;
        SixRows rows(f);
        ASSERT_EQ(rows.position(), 63);
        EXPECT_EQ(TradeUnload(f.imp()).Unload(c.choice, kDay, c.laterDates), UnloadOutcome::Done);
        EXPECT_EQ(rows.historyUnits(), c.left) << int(c.choice) << " " << c.laterDates;
        EXPECT_EQ(rows.position(), c.left) << int(c.choice) << " " << c.laterDates;
        // No row with TradeNo -1 may remain after any choice.
        EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = -1"), 0);
        // Both running flags must be cleared again once the unload ends.
        EXPECT_FALSE(f.imp().boolUnloadRunning());
        EXPECT_FALSE(f.imp().loadRunning());
    }
}

// Equity bought while January was the only sheet of its symbol stays in January once December is
// made: unloading it takes it out of January and leaves December as it was.
TEST(Unload, EquityHeldInALaterSheetGoesBackOutOfThatSheet)
{
    ImportFixture f;
    f.useTestCharges();
    const QString january = f.addSheet("ACC", QDate(2027, 1, 26));
    // Booked while January is the symbol's only sheet; December is added only afterwards.
    ASSERT_TRUE(f.engine().ModifyEquity(january, 100, 500, 5001, "11", "14/12/2026 10:00:00", true, true, "NSE"));
    const QString december = f.addSheet("ACC", QDate(2026, 12, 29));
    EXPECT_EQ(TradeUnload(f.imp()).Unload(UnloadChoice::Trades, kDay, false), UnloadOutcome::Done);
    for (const QString &sheet : {january, december}) {
        SCOPED_TRACE(sheet.toStdString());
        EXPECT_EQ(f.value("SELECT Equity FROM TempSheetList WHERE Sheet = ?", {sheet}).toInt(), 0);
        EXPECT_NEAR(f.value("SELECT ExpEquity FROM TempSheetList WHERE Sheet = ?", {sheet}).toDouble(), 0, 1e-9);
    }
    // December never held the equity, so its traded figure stays zero.
    EXPECT_EQ(f.value("SELECT ETraded FROM TempSheetList WHERE Sheet = ?", {december}).toDouble(), 0);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 0);
}

TEST(Unload, ADayWithoutFileTradesSaysSoDeletesNothingAndStillRefreshes)
{
    ImportFixture f;
    SixRows rows(f);
    // One sheet window showing this sheet, so the refresh steps after the unload are recorded in
    // windowCalls.
    f.sheetWindows = 1;
    f.shownSheet = rows.sheet;
    // The day before kDay holds none of the six rows, so nothing matches and nothing is deleted.
    EXPECT_EQ(TradeUnload(f.imp()).Unload(UnloadChoice::Trades, kDay.addDays(-1), true), UnloadOutcome::Done);
    // The text is compared as the code writes it, spelling included.
    EXPECT_EQ(f.ui().status(2), "Traded trade Doesnot exists : 13/12/2026");
    EXPECT_EQ(rows.historyUnits(), 63);
    EXPECT_EQ(rows.position(), 63);
    EXPECT_TRUE(f.windowCalls.contains("RefreshFlexGrids"));
    // The combo box is enabled again by the end of the unload.
    EXPECT_EQ(f.windowCalls.filter("Combo1.Enabled").last(), "Combo1.Enabled=1");
    EXPECT_TRUE(f.windowCalls.last().startsWith("lblLastTrade="));
}

TEST(Unload, AFileOptionTradeGoesBackOutWithItsChargesAndTheFileBooksAgain)
{
    ImportFixture f;
    f.useTestCharges();
    const QString s = f.addSheet("NIFTY", QDate(2026, 12, 31));
    const QString path = f.writeTradeFile(
        "fo.txt", {nfoLine(5001, "OPTIDX", "NIFTY", "31DEC2026", "24000", "CE", 1, "50", "12.5", "14/12/2026 09:15:00", 77)});
    auto units = [&] {
        return f.value("SELECT Units FROM TempSheets WHERE Sheet = ? AND Strike = 24000 AND C_P = 'CE'", {s}).toInt();
    };
    auto expOptions = [&] { return f.value("SELECT ExpOptions FROM TempSheetList WHERE Sheet = ?", {s}).toDouble(); };
    // Loads and refreshes first, so the option's units and expense exist before the unload.
    f.load(path);
    f.imp().RefreshAfterTradeLoad();
    ASSERT_EQ(units(), 50);
    ASSERT_GT(expOptions(), 0);
    f.sheetWindows = 1;
    // Cleared so that only the sheets revalued by the unload are recorded.
    f.revalued.clear();

    EXPECT_EQ(TradeUnload(f.imp()).Unload(UnloadChoice::Trades, kDay, true), UnloadOutcome::Done);
    EXPECT_EQ(units(), 0);
    EXPECT_NEAR(expOptions(), 0, 1e-9);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 0);
    EXPECT_EQ(f.ui().status(2), "Unload Traded : 1 / 1");
    // One unloaded trade yields the single status "1 / 1".
    EXPECT_EQ(f.revalued, QStringList{s}); // the unloaded sheet, though the refresh writes no prices

    // Loading the same file again books trade 5001 once more, so the unload left no row that would
    // count it as already loaded.
    f.load(path);
    EXPECT_EQ(units(), 50);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = 5001"), 1);
}

TEST(Unload, ATradeThatCannotBeReversedStopsTheUnloadWithItsRowAndPositionIntact)
{
    // A trade number that is no number: nothing at all is reversed.
    {
        ImportFixture f;
        SixRows rows(f);
        // Booked last, with units 64, so position and track total become 63 + 64 = 127 and stay
        // there because the stop happens before anything is reversed.
        rows.book(64, 5003, "ORD-9", kDay);
        EXPECT_EQ(TradeUnload(f.imp()).Unload(UnloadChoice::Both, kDay, true), UnloadOutcome::Stopped);
        EXPECT_EQ(rows.position(), 127);
        EXPECT_EQ(rows.historyUnits(), 127);
        ASSERT_EQ(f.ui().shown.size(), 1);
        EXPECT_EQ(f.ui().shown[0].text,
                  "Unload stopped at 14/12/2026 FUT, Quantity 64, Price 164, Sheet NIFTY|31-Dec-2026, TradeNo 5003, "
                  "TradeNum ORD-9: TradeNum \"ORD-9\" is not a number.\rThis trade and the ones after it are still "
                  "loaded.");
        EXPECT_FALSE(f.imp().loadRunning());
    }
    // A sheet gone from the list refuses its reversal half way: the rows before it are out with
    // their positions, it and the rows after it stay, and a second unload takes nothing twice.
    {
        ImportFixture f;
        f.useTestCharges();
        const QString a = f.addSheet("NIFTY", QDate(2026, 12, 31));
        const QString gone = f.addSheet("BANKNIFTY", QDate(2026, 12, 31));
        const QString timed = "14/12/2026 10:00:00";
        // Sheet a holds 10 and then 40, and the other sheet 20, in booking order 1, 2, 3.
        // Reversing trade 1 takes a from 50 to 40, then trade 2 fails on its deleted sheet, so
        // trades 2 and 3 stay.
        ASSERT_TRUE(f.engine().ModifyFuture(a, 10, 100, 1, "11", timed, true, true, "NSE"));
        ASSERT_TRUE(f.engine().ModifyFuture(gone, 20, 100, 2, "12", timed, true, true, "NSE"));
        ASSERT_TRUE(f.engine().ModifyFuture(a, 40, 100, 3, "13", timed, true, true, "NSE"));
        QSqlQuery q(f.ctx().db.sql());
        // Removing the sheet's list row is what makes its reversal fail.
        ASSERT_TRUE(q.exec("DELETE FROM TempSheetList WHERE Sheet = '" + gone + "'"));
        EXPECT_EQ(TradeUnload(f.imp()).Unload(UnloadChoice::Trades, kDay, true), UnloadOutcome::Stopped);
        EXPECT_EQ(futureOf(f, a), 40);
        EXPECT_EQ(f.value("SELECT group_concat(CAST(TradeNo AS INTEGER)) FROM TempTrack ORDER BY rowid").toString(), "2,3");
        ASSERT_EQ(f.ui().shown.size(), 1);
        EXPECT_TRUE(f.ui().shown[0].text.contains(gone));
        EXPECT_TRUE(f.newLogLines().join("\n").contains("MDIUNLOADTradedALL"));

        // The second run stops at trade 2 again, and a stays at 40, so trade 1 is not reversed
        // twice.
        EXPECT_EQ(TradeUnload(f.imp()).Unload(UnloadChoice::Trades, kDay, true), UnloadOutcome::Stopped);
        EXPECT_EQ(futureOf(f, a), 40);
    }
}

// A manual trade typed with "Cal. Expense" off is stored like a carry-forward booking (TradeNum
// "0"): the manual unload leaves both, and says how many such rows stay on the days it unloaded.
TEST(Unload, RowsBookedWithoutChargesThatStayAreTold)
{
    struct Case {
        UnloadChoice choice;
        bool laterDates;
        const char *told; // how the box begins; empty: none
    };
    const Case cases[] = {
        {UnloadChoice::Manual, false, "2 trade(s) of 14/12/2026 booked without charges stay loaded: "},
        {UnloadChoice::Both, true, "3 trade(s) of 14/12/2026 and later booked without charges stay loaded: "},
        {UnloadChoice::Trades, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.told);
        ImportFixture f;
        SixRows rows(f); // row d: a carry-forward of the day
        // Typed in the window without charges, today and tomorrow.
        f.engine().boolDialogEntry = true;
        // Last flag false means charges off; with row d and the next-day row below, this gives the
        // three TradeNum '0' rows asserted after.
        ASSERT_TRUE(f.engine().ModifyFuture(rows.sheet, 64, 100, 0, "8", "", true, false, "NSE"));
        rows.book(128, 0, "0", kDay.addDays(1));
        // For Manual on kDay alone, two of these (d and the typed row) fall on the day, hence "2
        // trade(s)". Both with later dates counts all three.
        ASSERT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNum = '0'"), 3);

        EXPECT_EQ(TradeUnload(f.imp()).Unload(c.choice, kDay, c.laterDates), UnloadOutcome::Done);
        EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNum = '0'"), 3);
        // An empty expected text means no box at all may be shown.
        if (QByteArray(c.told).isEmpty()) {
            EXPECT_TRUE(f.ui().shown.isEmpty()) << f.ui().texts().join("\n").toStdString();
            continue;
        }
        ASSERT_EQ(f.ui().shown.size(), 1);
        const QString box = f.ui().shown[0].text;
        EXPECT_TRUE(box.startsWith(c.told)) << box.toStdString();
        EXPECT_TRUE(box.contains("manual trades typed with \"Cal. Expense\" off")) << box.toStdString();
        EXPECT_TRUE(box.endsWith("Delete such a manual trade in \"Trade Track\".")) << box.toStdString();
        EXPECT_TRUE(f.newLogLines().join("\n").contains(c.told));
    }
}

TEST(Unload, ATradeIsNamedWithItsFiguresLabelled)
{
    struct Case {
        const char *fo;
        double strike;
        const char *expected;
    };
    const Case cases[] = {
        {"CE", 1530, "14/12/2026 CE Strike 1530, Quantity 1500, Price 12.5, Sheet ACC|31-Dec-2026, TradeNo 5, TradeNum 7"},
        {"FUT", 0, "14/12/2026 FUT, Quantity 1500, Price 12.5, Sheet ACC|31-Dec-2026, TradeNo 5, TradeNum 7"},
        {"EQ", 0, "14/12/2026 EQ, Quantity 1500, Price 12.5, Sheet ACC|31-Dec-2026, TradeNo 5, TradeNum 7"},
    };
    for (const Case &c : cases) {
        TrackRow row;
        row.Dated = "14/12/2026";
        row.F_O = c.fo;
        row.Strike = c.strike;
        row.Units = 1500;
        row.Traded = 12.5;
        row.TradeNo = 5;
        row.TradeNum = "7";
        row.Sheet = "ACC|31-Dec-2026";
        // Only the option row carries a Strike part; FUT and EQ rows omit it.
        EXPECT_EQ(TrackReversal::describe(row), c.expected);
    }
}

TEST(Unload, WaitsForNoOtherLoad)
{
    ImportFixture f;
    SixRows rows(f);
    // Holds the load's busy flag for the rest of the test, so Unload returns Busy without touching
    // positions or windows.
    BusyGuard load(f.imp().loadBusy());
    EXPECT_EQ(TradeUnload(f.imp()).Unload(UnloadChoice::Both, kDay, true), UnloadOutcome::Busy);
    EXPECT_EQ(rows.position(), 63);
    EXPECT_TRUE(f.windowCalls.isEmpty());
}

TEST(Unload, NothingIsUnloadedOrDeletedWhileTheSheetIndexCannotBeBuilt)
{
    // The sheets the reversals touch would not be revalued: both commands stop at their start.
    ImportFixture f;
    SixRows rows(f);
    // The hand-typed rows are fetched before the column is renamed, so DeleteTrades has rows to
    // try.
    TradeTrack track(f.imp());
    std::vector<TrackRow> handTyped;
    TrackFilter filter;
    filter.tradeKind = "HAND";
    ASSERT_TRUE(track.View(filter, &handTyped, nullptr));
    ASSERT_FALSE(handTyped.empty());
    // Renaming the ExpSort column makes building the sheet index fail, which both commands meet
    // before changing any row.
    ASSERT_TRUE(f.ctx().db.exec("ALTER TABLE TempSheetList RENAME COLUMN ExpSort TO ExpSortGone"));

    EXPECT_EQ(TradeUnload(f.imp()).Unload(UnloadChoice::Both, kDay, true), UnloadOutcome::Stopped);
    EXPECT_EQ(track.DeleteTrades(handTyped), TrackDeleteOutcome::Failed);
    EXPECT_EQ(rows.historyUnits(), 63);
    EXPECT_EQ(rows.position(), 63);
    // One box from each command, each naming the missing column in its title.
    ASSERT_EQ(f.ui().shown.size(), 2);
    for (const auto &box : f.ui().shown) {
        EXPECT_EQ(box.text, "Error: Exitting...\rUnsaved Data Will Be Lost FillSheetArray");
        EXPECT_TRUE(box.title.contains("ExpSort")) << box.title.toStdString();
    }
    EXPECT_FALSE(f.windowCalls.contains("RefreshFlexGrids"));
    // The combo box is re-enabled even though the unload failed.
    EXPECT_EQ(f.windowCalls.filter("Combo1.Enabled").last(), "Combo1.Enabled=1");
}

TEST(Unload, ProgressEveryHundredthAndLastRow)
{
    ImportFixture f;
    const QString s = f.addSheet("NIFTY", QDate(2026, 12, 31));
    {
        // One transaction around the 250 bookings, committed before the unload runs.
        Transaction tx(f.ctx().db);
        for (int i = 1; i <= 250; ++i)
            ASSERT_TRUE(f.engine().ModifyFuture(s, 1, 100, i, QString::number(i), "14/12/2026 10:00:00", true, true, "NSE"));
        ASSERT_TRUE(tx.commit());
    }
    const int yields = f.ui().yields;
    EXPECT_EQ(TradeUnload(f.imp()).Unload(UnloadChoice::Trades, kDay, true), UnloadOutcome::Done);
    // Progress is reported at rows 100 and 200 and at the last row, 250, each with one yield, so
    // three yields in all.
    EXPECT_EQ(f.ui().statusHistory.filter("Unload Traded").join("|"),
              "Unload Traded : 100 / 250|Unload Traded : 200 / 250|Unload Traded : 250 / 250");
    EXPECT_EQ(f.ui().yields - yields, 3);
    EXPECT_EQ(futureOf(f, s), 0);
}

namespace {

// Opens the real unload window over the fixture and drives its controls by object name.
class UnloadWindow : public ::testing::Test {
protected:
    template <typename T>
    T *child(const char *name)
    {
        // EXPECT rather than ASSERT: a missing child fails the test but returns null to the
        // caller.
        auto *w = window->findChild<T *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char *name)
    {
        auto *b = child<QAbstractButton>(name);
        // Clicks six pixels in from the left at mid-height, a point inside the button.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    }
    void open()
    {
        // Parented to owner; the QPointer turns null once the window is deleted.
        window = ShowUnload(f.imp(), &owner);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    ImportFixture f;
    QWidget owner;
    QPointer<frmUnload> window;
};

} // namespace

TEST_F(UnloadWindow, OpensOnTodaysFileWithTheBoxesTakingTurns)
{
    open();
    EXPECT_EQ(window->windowTitle(), "Unload");
    EXPECT_TRUE(child<QRadioButton>("optUnload0")->isChecked());
    EXPECT_EQ(child<QRadioButton>("optUnload0")->text(), "&Trades");
    EXPECT_TRUE(child<QCheckBox>("chkTodays")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("chkSelected")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("chkUnloadFutureDate")->isChecked());
    QDateEdit *date = child<QDateEdit>("txtDate");
    EXPECT_EQ(date->date(), kDay);
    EXPECT_EQ(date->displayFormat(), "dd/MM/yyyy");

    // The two check boxes exclude each other. Checking chkTodays in either way puts the date back
    // to kDay, even after it was moved three days earlier.
    click("chkSelected");
    EXPECT_FALSE(child<QCheckBox>("chkTodays")->isChecked());
    date->setDate(kDay.addDays(-3));
    click("chkTodays");
    EXPECT_FALSE(child<QCheckBox>("chkSelected")->isChecked());
    EXPECT_EQ(date->date(), kDay);
    click("chkTodays");
    EXPECT_TRUE(child<QCheckBox>("chkSelected")->isChecked());
    date->setDate(kDay.addDays(-3));
    click("chkSelected");
    EXPECT_TRUE(child<QCheckBox>("chkTodays")->isChecked());
    EXPECT_EQ(date->date(), kDay);
}

TEST_F(UnloadWindow, UnloadRunsTheChoiceOnThePickedDateAndCloses)
{
    SixRows rows(f);
    open();
    // With chkUnloadFutureDate checked by default, this option leaves d, e and f, matching Both
    // with later dates in the first test.
    click("optUnload2");
    child<QDateEdit>("txtDate")->setDate(kDay);
    click("cmdUnload");
    EXPECT_EQ(rows.position(), 8 + 16 + 32);
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    // The window is deleted later, so the posted deferred deletes must be processed before the
    // pointer turns null.
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST_F(UnloadWindow, ABusyLoadLeavesTheWindowOpenWithUnloadUsable)
{
    SixRows rows(f);
    open();
    BusyGuard load(f.imp().loadBusy());
    // Return triggers the window's unload, which finds the load busy and leaves the window open
    // and the button usable.
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(rows.position(), 63);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(child<QPushButton>("cmdUnload")->isEnabled());
    // Escape closes the window.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(window.isNull() || !window->isVisible());
}
