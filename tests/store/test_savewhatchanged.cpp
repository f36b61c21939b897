// A save rewrites only the saved trades of the sheets whose working trades changed since the last
// save or fill; the saved tables come out as a whole copy makes them, whatever the changes were.
#include "book/rebuild.h"
#include "book/sheetmaintenance.h"
#include "store/workingtables.h"
#include "support/dbhelpers.h"
#include "support/valuationfixture.h"

#include <QMap>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <functional>

using namespace kav;
using kav::test::rows;
using kav::test::ValuationFixture;

namespace {

const QString kTime = QStringLiteral("14/12/2026 10:15:00");
const QStringList kSymbols = {"ACC", "BEL", "CIPLA", "DLF", "EXIDE", "GAIL"};

// The saved tables as a reader sees them: each sheet's saved trades in their stored order (a
// sheet's trades keep their order; the order between sheets is no one's business), the other
// saved tables sorted.
QMap<QString, QStringList> savedTables(Database &db)
{
    QMap<QString, QStringList> out;
    QSqlQuery q(db.sql());
    EXPECT_TRUE(q.exec("SELECT Sheet FROM Track GROUP BY Sheet"));
    QStringList sheets;
    while (q.next())
        sheets << q.value(0).toString();
    q.finish();
    for (const QString &sheet : sheets)
        out["Track " + sheet] = rows(db, QStringLiteral("SELECT * FROM Track WHERE Sheet = '%1' ORDER BY rowid").arg(sheet));
    out["SheetList"] = rows(db, "SELECT * FROM SheetList ORDER BY Sheet");
    out["Sheets"] = rows(db, "SELECT * FROM Sheets ORDER BY Sheet, C_P, Strike");
    out["RemovedTrades"] = rows(db, "SELECT * FROM RemovedTrades ORDER BY Sheet, TradeNo, TradeNum");
    return out;
}

QStringList trackRowids(Database &db, const QString &sheet)
{
    return rows(db, QStringLiteral("SELECT rowid FROM Track WHERE Sheet = '%1' ORDER BY rowid").arg(sheet));
}

// One install root of a day's work, the same steps taken on each.
struct Day {
    ValuationFixture f;
    QStringList ids;

    Day()
    {
        int tradeNo = 1;
        for (const QString &symbol : kSymbols) {
            ids << f.addSheet(symbol, QDate(2026, 12, 29));
            for (int i = 0; i < 4; ++i)
                EXPECT_TRUE(f.engine().ModifyFuture(ids.last(), 10 * (i + 1), 100 + i, tradeNo++, "1", kTime, true,
                                                    false, "NSE"));
        }
    }
    bool save() { return SaveAllSheets(f.ctx(), {}); }
};

struct Step {
    const char *what;
    std::function<void(Day &)> take;
    // Whether the first sheet's trades stay as they were: its saved rows are then left alone.
    bool firstSheetUntouched;
};

void book(Day &d, int sheet, int qty, qint64 tradeNo)
{
    ASSERT_TRUE(d.f.engine().ModifyFuture(d.ids[sheet], qty, 101.5, tradeNo, "1", kTime, true, false, "NSE"));
}

void exec(Day &d, const QString &sql)
{
    ASSERT_TRUE(d.f.ctx().db.exec(sql)) << sql.toStdString();
}

} // namespace

// The same day of work on two install roots: one saves what changed, the other is made to copy the
// whole history at each save (as a new connection does). After every save the saved tables agree.
TEST(SaveWhatChanged, GivesTheSavedTablesOfAWholeCopyAfterEveryKindOfChange)
{
    Day changed, whole;
    for (Day *d : {&changed, &whole}) {
        ASSERT_TRUE(d->save());
        ASSERT_TRUE(FillWorkingTables(d->f.ctx(), {})); // the start: working set as saved
    }
    const Step steps[] = {
        {"nothing changed", [](Day &) {}, true},
        {"trades booked", [](Day &d) { book(d, 1, 5, 100); book(d, 2, -5, 101); }, true},
        {"a new sheet with trades",
         [](Day &d) {
             d.ids << d.f.addSheet("HDFC", QDate(2026, 12, 29));
             book(d, d.ids.size() - 1, 7, 102);
         },
         true},
        {"charges written over a sheet's trades", [](Day &d) { exec(d, "UPDATE TempTrack SET Charge = 3.25 WHERE Sheet LIKE 'BEL%'"); }, true},
        {"the newest trades deleted, then one booked into another sheet",
         [](Day &d) {
             exec(d, "DELETE FROM TempTrack WHERE rowid >= (SELECT max(rowid) - 1 FROM TempTrack)");
             book(d, 3, 2, 103);
         },
         true},
        {"trades deleted from the history", [](Day &d) { exec(d, "DELETE FROM TempTrack WHERE TradeNo IN (5, 6)"); }, true},
        {"a corporate action rewrites a sheet's trades",
         [](Day &d) { exec(d, "UPDATE TempTrack SET Units = Units * 2, Traded = Traded / 2 WHERE Sheet LIKE 'DLF%'"); },
         true},
        {"a sheet deleted",
         [](Day &d) { ASSERT_TRUE(d.f.sheets().removeSheetRows(d.ids[4])); },
         true},
        {"a change of symbol",
         [](Day &d) {
             QList<QPair<QString, QString>> renamed;
             SheetMaintenance m(d.f.ctx(), d.f.sheets());
             ASSERT_TRUE(m.ChangeSymbol({d.ids[5]}, "GAIL", "GAILX", {}, &renamed));
         },
         true},
        {"the position rebuild",
         [](Day &d) {
             book(d, 0, 10, 1); // a duplicate of the first sheet's first trade, which the rebuild takes out
             ASSERT_TRUE(d.f.rebuild().RecalcAvgQty("ALL", "ALL"));
         },
         false},
        {"every working trade taken out and booked again",
         [](Day &d) {
             exec(d, "DELETE FROM TempTrack");
             book(d, 0, 1, 200);
             book(d, 1, 1, 201);
         },
         false},
        {"the working tables filled again from the save",
         [](Day &d) {
             book(d, 2, 3, 300);
             ASSERT_TRUE(FillWorkingTables(d.f.ctx(), {}));
             book(d, 3, 4, 301);
         },
         true},
        {"the working tables made again at a start",
         [](Day &d) {
             ASSERT_TRUE(RecreateWorkingTables(d.f.ctx()));
             ASSERT_TRUE(FillWorkingTables(d.f.ctx(), {}));
             book(d, 1, 4, 302);
         },
         true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.take(changed);
        step.take(whole);
        const QStringList firstBefore = trackRowids(changed.f.ctx().db, changed.ids[0]);
        // Without its notes of the changes the save cannot tell what changed: it copies everything.
        exec(whole, "DROP TRIGGER IF EXISTS temp.TrackChangedOnUpdate");
        ASSERT_TRUE(changed.save());
        ASSERT_TRUE(whole.save());
        EXPECT_EQ(savedTables(changed.f.ctx().db), savedTables(whole.f.ctx().db));
        EXPECT_EQ(rows(changed.f.ctx().db, "SELECT * FROM Track ORDER BY Sheet, rowid").size(),
                  rows(changed.f.ctx().db, "SELECT * FROM TempTrack").size());
        if (step.firstSheetUntouched)
            EXPECT_EQ(trackRowids(changed.f.ctx().db, changed.ids[0]), firstBefore) << "saved rows rewritten";
    }
}

// A save after a failed one, and after a run cut short: what the failed save did not write is
// written by the next one.
TEST(SaveWhatChanged, AFailedSaveLeavesItsChangesForTheNext)
{
    Day d;
    ASSERT_TRUE(d.save());
    ASSERT_TRUE(FillWorkingTables(d.f.ctx(), {}));
    book(d, 1, 5, 100);
    exec(d, "CREATE TRIGGER kv_test_fail BEFORE INSERT ON Track BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    EXPECT_FALSE(d.save());
    exec(d, "DROP TRIGGER kv_test_fail");
    d.f.ui().shown.clear();
    ASSERT_TRUE(d.save());
    EXPECT_EQ(rows(d.f.ctx().db, "SELECT * FROM Track ORDER BY Sheet, rowid"),
              rows(d.f.ctx().db, "SELECT * FROM TempTrack ORDER BY Sheet, rowid"));

    // The next run's first save, before any fill, copies everything.
    book(d, 2, 5, 101);
    AppContext &next = d.f.nextRun();
    book(d, 3, 5, 102);
    ASSERT_TRUE(SaveAllSheets(next, {}));
    EXPECT_EQ(rows(next.db, "SELECT * FROM Track ORDER BY Sheet, rowid"),
              rows(next.db, "SELECT * FROM TempTrack ORDER BY Sheet, rowid"));
}

// A save of a long history lets the window repaint as it goes, its step's text shown.
TEST(SaveWhatChanged, ALongSaveLetsTheWindowRepaint)
{
    Day d;
    exec(d, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
            "INSERT INTO TempTrack (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, Sheet, Exchange) "
            "SELECT '14/12/2026', 'FUT', 0, 1, 100, 1000 + i, '1', (SELECT Sheet FROM TempSheetList LIMIT 1), 'NSE' FROM n");
    QStringList shownAtYields;
    d.f.ui().onYield = [&] { shownAtYields << d.f.ui().status(3); };
    ASSERT_TRUE(d.save());
    EXPECT_GE(shownAtYields.count("Try Save 3..."), 3) << shownAtYields.join(", ").toStdString();
    EXPECT_TRUE(shownAtYields.contains("Try Save 1..."));
    EXPECT_EQ(d.f.ui().status(3), "All Sheets Saved Successfully");
    EXPECT_EQ(rows(d.f.ctx().db, "SELECT count(*) FROM Track").value(0), rows(d.f.ctx().db, "SELECT count(*) FROM TempTrack").value(0));
}
