/*
 * Tests for sheet deletion, symbol changes, saved-sheet listing, strike adding, the hidden-sheets
 * file and corporate actions, each run against the tables and files of a ValuationFixture. The
 * Maintenance fixture builds sheets through the fixture and copies the working tables into the
 * saved ones with save(), so a test can check what happens at once and what waits for
 * SaveAllSheets. Deletions and symbol changes are checked before a save, after a failed save,
 * after a good save, and after a restart through FillWorkingTables. CorporateActionBooking books a
 * future, an equity and a short call on ACC and a future on BEL; each action is read with ReadRows
 * before Apply, and taken back with Delete, latest first.
 */
#include "book/addstrikes.h"
#include "book/corporateaction.h"
#include "book/hiddensheets.h"
#include "book/sheetmaintenance.h"
#include "store/scriptmaster.h"
#include "store/workingtables.h"
#include "support/valuationfixture.h"

#include <QFile>

#include <functional>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <limits>

using namespace kav;
using kav::test::ValuationFixture;

namespace {

// Timestamp passed to every booking in this file, written as day/month/year.
const QString kTime = QStringLiteral("14/12/2026 10:15:00");
// The working tables (Temp prefix) and their saved twins, so rowsOf sees a sheet's rows on both
// sides.
const QStringList kSixTables = {"Sheets", "TempSheets", "Track", "TempTrack", "SheetList", "TempSheetList"};

// Sheets with trades, saved as the save does: the working rows copied to the permanent tables.
class Maintenance : public ::testing::Test {
protected:
    // Empties Sheets and Track and refills them from TempSheets and TempTrack; SheetList is left
    // as the fixture wrote it.
    void save()
    {
        QSqlQuery q(f.ctx().db.sql());
        for (const char *t : {"Sheets", "Track"})
            ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t))));
        // SELECT * copies by position, so this relies on the saved and working tables having the
        // same column order.
        ASSERT_TRUE(q.exec("INSERT INTO Sheets SELECT * FROM TempSheets"));
        ASSERT_TRUE(q.exec("INSERT INTO Track SELECT * FROM TempTrack"));
    }
    // Sums one count per table, so a sheet with one list row in both list tables adds 2, and a
    // strike row in both strike tables adds 2.
    int rowsOf(const QString &sheet)
    {
        int n = 0;
        for (const QString &t : kSixTables)
            n += f.count(QStringLiteral("SELECT count(*) FROM %1 WHERE Sheet = ?").arg(t), {sheet});
        return n;
    }
    // Raw bytes, so tests compare the quoting, the commas and the CRLF line end exactly.
    QByteArray hideFile() { return kav::test::readBytes(HideSheetsFilePath(f.ctx().paths)); }

    ValuationFixture f;
};

} // namespace

// A deleted working sheet leaves the working tables at once and the saved ones at the next save,
// with the rest of the run's work; the sheets not selected keep every row.
TEST_F(Maintenance, DeletesTheSelectedSheetsAndTheirSavedRowsAtTheSave)
{
    // Five sheets, each with one call trade; ids.size() gives each trade a distinct value, 1 to 5.
    QStringList ids;
    for (const char *s : {"ACC", "BEL", "CIPLA", "DLF", "EXIDE"}) {
        ids << f.addSheet(s, QDate(2026, 12, 29));
        ASSERT_TRUE(f.engine().ModifyOption(ids.last(), 500, "CE", 10, 5, ids.size(), "1", kTime, true, false, "NSE"));
    }
    // Saved first, so the deleted sheets have saved rows that must stay until the next save.
    save();
    QStringList progress;
    QStringList deleted;
    SheetMaintenance m(f.ctx(), f.sheets());
    // The flags pick sheets 0, 2 and 3; the callback gets the position, the total and the last id
    // deleted so far.
    ASSERT_TRUE(m.DeleteSheets(ids, {true, false, true, true, false},
                               [&](int i, int n, const QString &last) {
                                   progress << QStringLiteral("%1/%2 %3").arg(i).arg(n).arg(last);
                               },
                               &deleted));
    // Only selected ids come back, in the order they were passed.
    EXPECT_EQ(deleted, QStringList({ids[0], ids[2], ids[3]}));
    // 12 rows: three strike rows (F, E, CE) in both Sheets and TempSheets, plus one row each in
    // Track, TempTrack, SheetList and TempSheetList.
    const int everyRow = 3 + 3 + 1 + 1 + 1 + 1; // F, E and CE rows twice
    for (int i : {0, 2, 3}) {
        // The working rows are gone but the saved ones wait: 3 in Sheets, 1 in Track, 1 in
        // SheetList, so 5.
        EXPECT_EQ(rowsOf(ids[i]), 3 + 1 + 1) << "saved rows only: " << ids[i].toStdString();
        // Reported gone even though its saved rows are still in the tables.
        EXPECT_FALSE(f.sheets().sheetExistsAnywhere(ids[i])) << ids[i].toStdString();
    }
    // One tick per input sheet, five in all; an unselected sheet repeats the last deleted id, so
    // tick 2 shows ids[0] and tick 5 shows ids[3].
    EXPECT_EQ(progress, QStringList({"1/5 " + ids[0], "2/5 " + ids[0], "3/5 " + ids[2], "4/5 " + ids[3],
                                     "5/5 " + ids[3]}));

    // A save that fails takes nothing out and leaves the removals for the next one.
    ASSERT_TRUE(f.ctx().db.exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON Track BEGIN SELECT RAISE(ABORT, 'disk gone'); END"));
    // The temporary trigger aborts the insert into Track, so the save fails.
    EXPECT_FALSE(SaveAllSheets(f.ctx(), {}));
    // Dropped so the next save can go through.
    ASSERT_TRUE(f.ctx().db.exec("DROP TRIGGER refuse"));
    // The failed save left each deleted sheet's 5 saved rows in place.
    for (int i : {0, 2, 3})
        EXPECT_EQ(rowsOf(ids[i]), 3 + 1 + 1) << ids[i].toStdString();

    // This save goes through and carries out the removals held since the previous one.
    ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
    for (int i : {0, 2, 3})
        EXPECT_EQ(rowsOf(ids[i]), 0) << ids[i].toStdString();
    // The unselected sheets still have all 12 rows.
    for (int i : {1, 4})
        EXPECT_EQ(rowsOf(ids[i]), everyRow) << ids[i].toStdString();
    // The pending removals are cleared once a save succeeds.
    EXPECT_TRUE(f.ctx().removedSinceSave.isEmpty());
}

// A run that ends without saving comes back to the saved sheets whole: a deleted sheet with all of
// its saved trades, a renamed one under its old id, each as the saved markers expect them.
TEST_F(Maintenance, ARunEndedWithoutSavingForgetsItsDeletionsAndChangesOfSymbol)
{
    // Two sheets, each with one future trade, saved below.
    const QString acc = f.addSheet("ACC", QDate(2026, 12, 29));
    const QString bel = f.addSheet("BEL", QDate(2026, 12, 29));
    for (const QString &sheet : {acc, bel})
        ASSERT_TRUE(f.engine().ModifyFuture(sheet, 10, 100, sheet == acc ? 1 : 2, "1", kTime, true, false, "NSE"));
    save();
    // Booked after the save, then gone with the run.
    ASSERT_TRUE(f.engine().ModifyFuture(acc, -30, 101, 3, "1", kTime, true, false, "NSE"));
    // The deletion and the rename happen after the save and are never saved.
    SheetMaintenance m(f.ctx(), f.sheets());
    QStringList deleted;
    // Removes acc from the working tables only; its saved rows wait for a save that never comes.
    ASSERT_TRUE(m.DeleteSheets({acc}, {true}, {}, &deleted));
    QList<QPair<QString, QString>> renamed;
    // BEL becomes BHEL only in the working tables.
    ASSERT_TRUE(m.ChangeSymbol({bel}, "BEL", "BHEL", {}, &renamed));

    // The next start fills the working tables from the saved ones.
    ASSERT_TRUE(FillWorkingTables(f.ctx(), {}));
    // Both sheets come back under their saved ids.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList WHERE Sheet IN (?, ?)", {acc, bel}), 2);
    // The new symbol is gone; the list row of bel holds BEL again.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList WHERE Symbol = 'BHEL'"), 0);
    // Only the saved trade; the -30 booked after the save is lost with the run.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE Sheet = ?", {acc}), 1);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE Sheet = ?", {bel}), 1);
    // Refilling clears the pending removals, so the next save does not delete acc.
    EXPECT_TRUE(f.ctx().removedSinceSave.isEmpty());
    ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
    // 8 rows: F and E strike rows in both strike tables, one trade in each track table, one list
    // row in each list table. There is no CE row because acc traded only a future.
    EXPECT_EQ(rowsOf(acc), 2 + 2 + 1 + 1 + 1 + 1); // F and E rows twice
}

// A sheet deleted since the save may be made again before it: the new sheet takes its place at
// the save, and its saved list row is never doubled.
TEST_F(Maintenance, ASheetMadeAgainAfterItsDeletionReplacesItAtTheSave)
{
    // A sheet with one future trade of 10, saved below.
    const QString acc = f.addSheet("ACC", QDate(2026, 12, 29));
    ASSERT_TRUE(f.engine().ModifyFuture(acc, 10, 100, 1, "1", kTime, true, false, "NSE"));
    save();
    // Answers the confirmation that DeleteSheet asks for.
    f.ui().answer(MsgAnswer::Yes);
    // Deleted from the working tables; its saved rows stay until the save.
    ASSERT_TRUE(f.sheets().DeleteSheet(acc));
    // The same symbol and expiry give the same id back, created on 14/12/2026.
    ASSERT_TRUE(f.sheets().AutoCreatePortfolio("ACC", QDate(2026, 12, 29), QDate(2026, 12, 14)));
    // The old saved list row is still the only one under this id.
    EXPECT_EQ(f.count("SELECT count(*) FROM SheetList WHERE Sheet = ?", {acc}), 1);
    // The new sheet's only trade: 5 units.
    ASSERT_TRUE(f.engine().ModifyFuture(acc, 5, 102, 2, "1", kTime, true, false, "NSE"));

    ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
    // The save writes one list row, not the old one plus the new one.
    EXPECT_EQ(f.count("SELECT count(*) FROM SheetList WHERE Sheet = ?", {acc}), 1);
    // The list row is the new sheet's: created on the day passed to AutoCreatePortfolio.
    EXPECT_EQ(f.value("SELECT CreatedOn FROM SheetList WHERE Sheet = ?", {acc}).toString(), "14/12/2026");
    // 5, the new sheet's position, not the old sheet's 10.
    EXPECT_EQ(f.value("SELECT Future FROM SheetList WHERE Sheet = ?", {acc}).toInt(), 5);
    // Only the new sheet's trade; the old one went with the deletion.
    EXPECT_EQ(f.count("SELECT count(*) FROM Track WHERE Sheet = ?", {acc}), 1);
}

// A saved sheet outside the working set holds nothing of the run: it goes from the saved tables at
// once, and the saved sheets it lists leave out those that wait for the save to go.
TEST_F(Maintenance, ASavedSheetOutsideTheWorkingSetGoesAtOnce)
{
    // Expired sheet that is taken out of the working set below.
    const QString old = f.addSheet("ACC", QDate(2023, 1, 25));
    const QString acc = f.addSheet("ACC", QDate(2026, 12, 29));
    save();
    QSqlQuery q(f.ctx().db.sql());
    // Removing its working list and strike rows leaves the old sheet only in the saved tables.
    ASSERT_TRUE(q.exec("DELETE FROM TempSheetList WHERE Sheet = 'ACC|25-Jan-2023'"));
    ASSERT_TRUE(q.exec("DELETE FROM TempSheets WHERE Sheet = 'ACC|25-Jan-2023'"));
    SheetMaintenance m(f.ctx(), f.sheets());
    QStringList deleted;
    // Both sheets go: old has nothing of the run, acc is still in the working set.
    ASSERT_TRUE(m.DeleteSheets({old, acc}, {true, true}, {}, &deleted));
    // Removed from the saved tables at once.
    EXPECT_EQ(rowsOf(old), 0);
    // acc keeps its two saved strike rows (F and E) and its saved list row until the save; it has
    // no trades.
    EXPECT_EQ(rowsOf(acc), 2 + 1); // its saved strike rows and list row, until the save
    QStringList previous;
    // Previous lists saved sheets outside the working set; old is gone and acc waits for the save,
    // so nothing is listed.
    ASSERT_TRUE(ReadSavedSheets(f.ctx(), SavedSheetSet::Previous, {}, &previous));
    EXPECT_TRUE(previous.isEmpty()) << previous.join(", ").toStdString();
}

TEST_F(Maintenance, SavedSheetListsByWorkingSetAndFilters)
{
    // Four sheets across two years and three symbols.
    const QString jan = f.addSheet("NIFTY", QDate(2024, 1, 25));
    const QString feb = f.addSheet("NIFTY", QDate(2024, 2, 29));
    const QString bank = f.addSheet("BANKNIFTY", QDate(2024, 1, 25));
    const QString old = f.addSheet("ACC", QDate(2023, 1, 25));
    QSqlQuery q(f.ctx().db.sql());
    // ACC and BANKNIFTY leave the working list, so only the saved list holds them.
    ASSERT_TRUE(q.exec("DELETE FROM TempSheetList WHERE Symbol IN ('ACC', 'BANKNIFTY')"));

    QStringList sheets;
    // Previous: saved sheets missing from the working list.
    ASSERT_TRUE(ReadSavedSheets(f.ctx(), SavedSheetSet::Previous, {}, &sheets));
    EXPECT_EQ(sheets, QStringList({old, bank}));
    // Current: saved sheets still in the working list.
    ASSERT_TRUE(ReadSavedSheets(f.ctx(), SavedSheetSet::Current, {}, &sheets));
    EXPECT_EQ(sheets, QStringList({jan, feb}));
    // The year and month are strings; the month has two digits.
    SavedSheetFilter janOnly;
    janOnly.year = "2024";
    janOnly.month = "01";
    ASSERT_TRUE(ReadSavedSheets(f.ctx(), SavedSheetSet::Current, janOnly, &sheets));
    EXPECT_EQ(sheets, QStringList({jan}));

    SavedSheetFilterValues v;
    // Distinct values taken from the Previous sheets: years 2023 and 2024, month 01 for both
    // January expiries, and both symbols.
    ASSERT_TRUE(ReadSavedSheetFilterValues(f.ctx(), SavedSheetSet::Previous, &v));
    EXPECT_EQ(v.years, QStringList({"2023", "2024"}));
    EXPECT_EQ(v.months, QStringList({"01"}));
    EXPECT_EQ(v.symbols, QStringList({"ACC", "BANKNIFTY"}));
    // Every saved sheet in the working set: Previous offers nothing.
    ASSERT_TRUE(q.exec("DELETE FROM SheetList WHERE Symbol IN ('ACC', 'BANKNIFTY')"));
    // With no saved sheet outside the working set, there is nothing to offer.
    ASSERT_TRUE(ReadSavedSheetFilterValues(f.ctx(), SavedSheetSet::Previous, &v));
    EXPECT_TRUE(v.years.isEmpty() && v.sheets.isEmpty());
}

TEST_F(Maintenance, ChangeSymbolKeepsTheDatePartMovesTradesAndTheHiddenEntry)
{
    // "J" also occurs in "Jan" (and would in "JUN" ids of other layouts): only the symbol part moves.
    const QString jan = f.addSheet("J", QDate(2024, 1, 25));
    // A second J sheet whose month begins with the same letter.
    const QString jun = f.addSheet("J", QDate(2024, 6, 27));
    // A sheet of another symbol, which is not renamed but is hidden.
    const QString other = f.addSheet("NIFTY", QDate(2024, 1, 25));
    QSqlQuery q(f.ctx().db.sql());
    // A name that begins with the symbol, written to both list tables so the rename of the name
    // shows in each.
    ASSERT_TRUE(q.exec("UPDATE SheetList SET Name = 'JJAN2024' WHERE Sheet = 'J|25-Jan-2024'"));
    ASSERT_TRUE(q.exec("UPDATE TempSheetList SET Name = 'JJAN2024' WHERE Sheet = 'J|25-Jan-2024'"));
    // A 50-unit future, so a trade and a list total have to move with the sheet.
    ASSERT_TRUE(f.engine().ModifyFuture(jan, 50, 100, 1, "1", kTime, true, false, "NSE"));
    save();
    // The in-memory hidden list: other first, jan second.
    f.ctx().strHideSheets = HiddenSheetList::fromText("'" + other + "','" + jan + "',");
    // JKIL has no script-master entry before the change.
    ASSERT_FALSE(scriptMasterHasSymbol(f.ctx().db, "JKIL"));

    SheetMaintenance m(f.ctx(), f.sheets());
    QList<QPair<QString, QString>> renamed;
    // The new symbol is typed in lower case with spaces around it; it is trimmed and upper-cased
    // to JKIL.
    ASSERT_TRUE(m.ChangeSymbol({jan, jun}, "J", " jkil ", {}, &renamed));
    const QString newJan = "JKIL|25-Jan-2024";
    // Each pair is the old id and the new one; only the symbol in front of the bar changes, the
    // date part stays.
    EXPECT_EQ(renamed, (QList<QPair<QString, QString>>{{jan, newJan}, {jun, "JKIL|27-Jun-2024"}}));
    // The question asked before the change names the old and new symbols.
    EXPECT_EQ(f.ui().texts().last(), "Are you Sure to Change all Selected Portfolio Symbols from [Old] J To [New] JKIL");
    // The trade now sits under the new id.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE Sheet = ?", {newJan}), 1);
    // Both strike rows (F and E) carry the new id and symbol.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheets WHERE Sheet = ? AND Symbol = 'JKIL'", {newJan}), 2);
    // f.count returns the query's first column, so this reads the Future value, 50.
    EXPECT_EQ(f.count("SELECT Future FROM TempSheetList WHERE Sheet = ? AND Symbol = 'JKIL'", {newJan}), 50);
    // Only the leading J of JJAN2024 is replaced, giving JKILJAN2024.
    EXPECT_EQ(f.value("SELECT Name FROM TempSheetList WHERE Sheet = ?", {newJan}).toString(), "JKILJAN2024");
    // The change adds a script-master entry for the new symbol, here with a lot size of 100.
    const auto script = findScriptMaster(f.ctx().db, "JKIL");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->LotSize, 100);
    // The hidden entry follows the sheet, in its place; until the save, which the saved tables
    // still name by the old id, the old id stays hidden too.
    EXPECT_EQ(rowsOf(jan), 2 + 1 + 1); // saved strike, trade and list rows
    // newJan takes jan's place in the list and jan is added at the end, so a restart before the
    // save still hides the saved rows under the old id.
    EXPECT_EQ(f.ctx().strHideSheets.ids(), QStringList({other, newJan, jan}));
    // The file is rewritten at once, in the same order.
    EXPECT_EQ(hideFile(), ("'" + other + "','" + newJan + "','" + jan + "',\r\n").toLatin1());
    // The "Delete Sheets" window lists the sheets as the save will leave them.
    QStringList listed;
    // Current lists the saved sheets as they will be after the save, so it shows the new ids.
    ASSERT_TRUE(ReadSavedSheets(f.ctx(), SavedSheetSet::Current, {}, &listed));
    EXPECT_EQ(listed, QStringList({newJan, other, "JKIL|27-Jun-2024"}));
    // The old id waits for removal, so Previous does not offer it.
    ASSERT_TRUE(ReadSavedSheets(f.ctx(), SavedSheetSet::Previous, {}, &listed));
    EXPECT_TRUE(listed.isEmpty()) << listed.join(", ").toStdString();

    ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
    // The save removes the old id's saved rows.
    EXPECT_EQ(rowsOf(jan), 0);
    EXPECT_EQ(f.count("SELECT count(*) FROM Track WHERE Sheet = ?", {newJan}), 1);
    EXPECT_EQ(f.count("SELECT count(*) FROM Sheets WHERE Sheet = ? AND Symbol = 'JKIL'", {newJan}), 2);
    EXPECT_EQ(f.value("SELECT Name FROM SheetList WHERE Sheet = ?", {newJan}).toString(), "JKILJAN2024");
    // After the save the old id leaves the hidden list and the file.
    EXPECT_EQ(f.ctx().strHideSheets.ids(), QStringList({other, newJan}));
    EXPECT_EQ(hideFile(), ("'" + other + "','" + newJan + "',\r\n").toLatin1());
}

// Only the leading symbol moves, as the sheet writes it (case counts): the symbol's letters
// elsewhere in the id or the name stay, and so does a name that does not begin with it.
TEST_F(Maintenance, ChangeSymbolReplacesOnlyTheLeadingSymbolOfIdAndName)
{
    // One rename: the sheet's symbol, its name and the new symbol, then the id and name expected
    // afterwards.
    struct Case {
        const char *symbol, *name, *newSymbol;
        QDate expiry;
        const char *newId, *newName;
    };
    // Tracing the cases: MMAR2027 starts with M and becomes NMAR2027; 'mar hedge' starts with
    // lower-case m and stays; 'Mar hedge M' loses only its first M, giving 'Nar hedge M';
    // 'BANKNIFTY spread' does not start with NIFTY; 'nifty jan' differs in case.
    const Case cases[] = {
        {"M", "MMAR2027", "N", QDate(2027, 3, 31), "N|31-Mar-2027", "NMAR2027"},
        {"M", "mar hedge", "N", QDate(2027, 3, 31), "N|31-Mar-2027", "mar hedge"},
        {"M", "Mar hedge M", "N", QDate(2027, 3, 31), "N|31-Mar-2027", "Nar hedge M"},
        {"NIFTY", "BANKNIFTY spread", "FINNIFTY", QDate(2027, 1, 26), "FINNIFTY|26-Jan-2027", "BANKNIFTY spread"},
        {"NIFTY", "nifty jan", "FINNIFTY", QDate(2027, 1, 26), "FINNIFTY|26-Jan-2027", "nifty jan"},
    };
    for (const Case &c : cases) {
        // A fresh fixture per case, because three cases rename to the same id.
        ValuationFixture g;
        const QString sheet = g.addSheet(c.symbol, c.expiry);
        QSqlQuery q(g.ctx().db.sql());
        // The name is set in both list tables so each one's rewrite is checked after the save.
        for (const char *table : {"SheetList", "TempSheetList"}) {
            q.prepare(QStringLiteral("UPDATE %1 SET Name = ? WHERE Sheet = ?").arg(QLatin1String(table)));
            q.addBindValue(QString::fromLatin1(c.name));
            q.addBindValue(sheet);
            ASSERT_TRUE(q.exec());
        }
        SheetMaintenance m(g.ctx(), g.sheets());
        QList<QPair<QString, QString>> renamed;
        ASSERT_TRUE(m.ChangeSymbol({sheet}, c.symbol, c.newSymbol, {}, &renamed)) << c.name;
        EXPECT_EQ(renamed, (QList<QPair<QString, QString>>{{sheet, c.newId}})) << c.name;
        ASSERT_TRUE(SaveAllSheets(g.ctx(), {}));
        for (const char *table : {"SheetList", "TempSheetList"})
            EXPECT_EQ(g.value(QStringLiteral("SELECT Name FROM %1 WHERE Sheet = ?").arg(QLatin1String(table)),
                              {QString::fromLatin1(c.newId)})
                          .toString(),
                      c.newName)
                << c.name << " in " << table;
    }
}

TEST_F(Maintenance, ChangeSymbolLeavesEveryHiddenSheetHiddenWhereverItIsCut)
{
    const QString jan = f.addSheet("ACC", QDate(2024, 1, 25));
    const QString feb = f.addSheet("ACC", QDate(2024, 2, 29));
    const QString mar = f.addSheet("ACC", QDate(2024, 3, 28));
    const QString other = f.addSheet("NIFTY", QDate(2024, 1, 25));
    save();
    // Hides jan and mar of the three ACC sheets and leaves feb visible.
    f.ctx().strHideSheets = HiddenSheetList::fromText("'" + jan + "','" + other + "','" + mar + "',");
    // Writes the file so the state on disk matches memory before the rename starts.
    ASSERT_TRUE(WriteSettingsHideSheets(f.ctx()));

    // What a program started after a kill at this point would find: the saved sheets of the
    // committed database, read through a connection of its own, and the hidden-sheets file.
    QStringList unhidden;
    // Counts calls of afterKill: one per renamed sheet, plus the two made by hand below.
    int cuts = 0;
    // Passed to ChangeSymbol, so it runs between the renames, just as a kill could fall there.
    auto afterKill = [&](int, int) {
        ++cuts;
        QStringList committed;
        {
            // A separate named connection sees only what has been committed.
            QSqlDatabase probe = QSqlDatabase::addDatabase("QSQLITE", "afterKill");
            probe.setDatabaseName(f.ctx().db.path());
            ASSERT_TRUE(probe.open());
            QSqlQuery q(probe);
            ASSERT_TRUE(q.exec("SELECT Sheet FROM SheetList"));
            while (q.next())
                committed << q.value(0).toString();
        }
        QSqlDatabase::removeDatabase("afterKill");
        // Read from the file, just as a new start would read it.
        const HiddenSheetList file =
            HiddenSheetList::fromText(QString::fromLatin1(kav::test::readBytes(HideSheetsFilePath(f.ctx().paths))));
        for (const QString &hidden : {jan, other, mar}) {
            // An id still in the committed SheetList has not been renamed yet; otherwise mid(3)
            // drops the three letters of ACC and ACME goes in front.
            const QString now = committed.contains(hidden) ? hidden : "ACME" + hidden.mid(3);
            // Records any hidden sheet whose current id is missing from the file at this cut.
            if (!file.contains(now))
                unhidden << QStringLiteral("%1 after %2 renames").arg(now).arg(cuts);
        }
    };
    SheetMaintenance m(f.ctx(), f.sheets());
    QList<QPair<QString, QString>> renamed;
    ASSERT_TRUE(m.ChangeSymbol({jan, feb, mar}, "ACC", "ACME", afterKill, &renamed));
    // State after all renames, before the save.
    afterKill(0, 0); // done, not saved yet
    ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
    afterKill(0, 0);
    // 5: three renames plus the two calls made by hand.
    EXPECT_EQ(cuts, 5);
    EXPECT_TRUE(unhidden.isEmpty()) << unhidden.join(", ").toStdString();
    // Saved, the file names the new ids only, each in its old place.
    EXPECT_EQ(hideFile(), ("'ACME|25-Jan-2024','" + other + "','ACME|28-Mar-2024',\r\n").toLatin1());
    // All three ACC sheets, feb included, were renamed.
    EXPECT_EQ(renamed.size(), 3);
}

TEST_F(Maintenance, ChangeSymbolThatFailsHalfWayChangesNothing)
{
    // Two ACC sheets; only jan is hidden.
    const QString jan = f.addSheet("ACC", QDate(2024, 1, 25));
    const QString feb = f.addSheet("ACC", QDate(2024, 2, 29));
    f.ctx().strHideSheets = HiddenSheetList::fromText("'" + jan + "',");
    ASSERT_TRUE(WriteSettingsHideSheets(f.ctx()));
    const QByteArray fileBefore = hideFile();
    QSqlQuery q(f.ctx().db.sql());
    // Aborts any update of feb's working list row, so the change fails after jan's rows have been
    // rewritten.
    ASSERT_TRUE(q.exec("CREATE TEMP TRIGGER failFeb BEFORE UPDATE ON TempSheetList WHEN OLD.Sheet = '" + feb
                       + "' BEGIN SELECT RAISE(ABORT, 'disk full'); END"));

    SheetMaintenance m(f.ctx(), f.sheets());
    QList<QPair<QString, QString>> renamed;
    // One failing sheet fails the whole change.
    EXPECT_FALSE(m.ChangeSymbol({jan, feb}, "ACC", "ACME", {}, &renamed));
    // No pairs come back on failure.
    EXPECT_TRUE(renamed.isEmpty());
    // The message names the sheet that failed.
    EXPECT_TRUE(f.ui().texts().last().startsWith("Symbol NOT Changed : " + feb)) << f.ui().texts().last().toStdString();
    // jan's rewrite was rolled back along with the rest: both sheets are still ACC.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList WHERE Symbol = 'ACC'"), 2);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE Sheet LIKE 'ACME%'"), 0);
    // No script-master entry is left for the symbol that was never taken.
    EXPECT_FALSE(scriptMasterHasSymbol(f.ctx().db, "ACME"));
    // The hidden-sheets file on disk is byte-for-byte unchanged.
    EXPECT_EQ(hideFile(), fileBefore);
    // The in-memory hidden list still names the old id.
    EXPECT_EQ(f.ctx().strHideSheets.ids(), QStringList{jan});
}

// Each invalid symbol and each clash is refused before anything is written.
TEST_F(Maintenance, ChangeSymbolRefusesBadSymbolsAndChecksEveryClashFirst)
{
    const QString nifty = f.addSheet("NIFTY", QDate(2024, 1, 25));
    const QString niftyFeb = f.addSheet("NIFTY", QDate(2024, 2, 29));
    // Its id, BANKNIFTY|29-Feb-2024, is what niftyFeb would become.
    f.addSheet("BANKNIFTY", QDate(2024, 2, 29));
    SheetMaintenance m(f.ctx(), f.sheets());
    QList<QPair<QString, QString>> renamed;
    struct Case {
        const char *typed;
        const char *message;
    } cases[] = {{"  ", "New Symbol! Invalid"}, {"A|B", "New Symbol! Invalid"}, {"nifty", "Old and New Symbol can't be same!!"}};
    for (const Case &c : cases) {
        // Cleared so texts() holds only the messages of the next call.
        f.ui().shown.clear();
        EXPECT_FALSE(m.ChangeSymbol({nifty}, "NIFTY", c.typed, {}, &renamed)) << c.typed;
        EXPECT_EQ(f.ui().texts(), QStringList({c.message})) << c.typed;
    }
    // The February sheet clashes: the January one, listed first, is not changed either. The box
    // stands with no read of the clash check held open behind it.
    f.ui().shown.clear();
    QStringList openBehindBox;
    // Records any statement still running while a message box is up.
    f.ui().whileShown = [&](const QString &) { openBehindBox += f.ctx().db.runningStatements(); };
    // The clash on the second sheet stops the change before the first sheet is touched.
    EXPECT_FALSE(m.ChangeSymbol({nifty, niftyFeb}, "NIFTY", "BANKNIFTY", {}, &renamed));
    f.ui().whileShown = nullptr;
    EXPECT_TRUE(openBehindBox.isEmpty()) << openBehindBox.join('\n').toStdString();
    EXPECT_TRUE(renamed.isEmpty());
    // The message names the id that already exists.
    EXPECT_EQ(f.ui().texts().last(), "Already Exists BANKNIFTY|29-Feb-2024\r\nPlease Delete that Before Continuing!");
    // Both NIFTY sheets keep their symbol.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList WHERE Symbol = 'NIFTY'"), 2);
    // No, the question: nothing happens.
    f.ui().answer(MsgAnswer::No);
    EXPECT_FALSE(m.ChangeSymbol({nifty}, "NIFTY", "INFY", {}, &renamed));
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList WHERE Symbol = 'INFY'"), 0);
}

TEST(AddStrikes, RangeAboveAndBelow)
{
    // Whether strikes go above or below, the sheet's highest and lowest strikes, how many to add
    // and the step.
    struct Case {
        bool above;
        double highest, lowest;
        int count;
        double step;
        QList<double> expected;
    } cases[] = {
        {true, 5000, 4000, 3, 100, {5100, 5200, 5300}},
        {true, 5000, 4000, 1, 100, {5100}},
        {false, 5000, 300, 5, 100, {100, 200}},  // first would be -200
        {false, 5000, 150, 3, 100, {100}},       // first clamped to 100, last would be 50
        {false, 5000, 1000, 2, 50, {900, 950}},
        {true, 17.5, 15, 2, 0.25, {17.75, 18}},
    };
    // Above, strikes go up from the highest: 5000 + 100, + 200, + 300. Below, the first is lowest
    // - count*step (300 - 500 = -200), raised to 100 in these cases, and steps up while below the
    // lowest: 100, 200.
    for (const Case &c : cases)
        EXPECT_EQ(StrikesToAdd(c.above, c.highest, c.lowest, c.count, c.step), c.expected)
            << c.above << ' ' << c.highest << ' ' << c.lowest << ' ' << c.count << ' ' << c.step;
}

TEST_F(Maintenance, AddStrikesFillsWhatEachTableLacks)
{
    // The last two arguments are the IVs that the CE and PE rows carry, 21 and 23.
    const QString sheet = f.addSheet("INFY", QDate(2026, 12, 29), 21, 23);
    // The table list is comma-separated: one row into each of the two tables.
    ASSERT_TRUE(f.sheets().AddStrikeRow(f.ctx().db, "Sheets,TempSheets", sheet, 5000, "CE", 21));
    ASSERT_TRUE(f.sheets().AddStrikeRow(f.ctx().db, "Sheets,TempSheets", sheet, 5000, "PE", 23));
    // 5100 only in the working table, 5200 CE only in the saved one.
    ASSERT_TRUE(f.sheets().AddStrikeRow(f.ctx().db, "TempSheets", sheet, 5100, "CE", 21));
    ASSERT_TRUE(f.sheets().AddStrikeRow(f.ctx().db, "TempSheets", sheet, 5100, "PE", 23));
    ASSERT_TRUE(f.sheets().AddStrikeRow(f.ctx().db, "Sheets", sheet, 5200, "CE", 21));

    // The range comes from the working table: 5100 counts, but 5200, which is only in Sheets, does
    // not.
    SheetStrikeRange range;
    ASSERT_TRUE(ReadSheetStrikeRange(f.ctx(), sheet, &range));
    EXPECT_TRUE(range.found);
    EXPECT_EQ(range.highest, 5100);
    EXPECT_EQ(range.lowest, 5000);
    int added = 0;
    QString error;
    // 5100 exists only in TempSheets, 5200 CE only in Sheets, and 5300 nowhere.
    ASSERT_TRUE(AddStrikes(f.ctx(), f.sheets(), sheet, {5100, 5200, 5300}, &added, &error)) << error.toStdString();
    // 5100: CE, PE into Sheets; 5200: PE into Sheets, CE and PE into TempSheets; 5300: all four.
    EXPECT_EQ(added, 2 + 3 + 4);
    // Each strike and kind ends up once in each table, so nothing was added twice.
    for (const char *table : {"Sheets", "TempSheets"})
        for (double strike : {5000.0, 5100.0, 5200.0, 5300.0})
            for (const char *kind : {"CE", "PE"})
                EXPECT_EQ(f.count(QStringLiteral("SELECT count(*) FROM %1 WHERE Sheet = ? AND Strike = ? AND C_P = ?")
                                      .arg(QLatin1String(table)),
                                  {sheet, strike, kind}),
                          1)
                    << table << ' ' << strike << ' ' << kind;
    // The new put takes the sheet's put IV, 23.
    EXPECT_EQ(f.value("SELECT IV FROM TempSheets WHERE Strike = 5300 AND C_P = 'PE'").toDouble(), 23);

    // A sheet with only its future and equity rows has no strike range.
    ASSERT_TRUE(ReadSheetStrikeRange(f.ctx(), f.addSheet("ACC", QDate(2026, 12, 29)), &range));
    EXPECT_FALSE(range.found); // only its future and equity rows
}

TEST_F(Maintenance, HiddenSheetsFileRoundTrip)
{
    // The fixture's hidden-sheets file.
    const QString path = HideSheetsFilePath(f.ctx().paths);
    HiddenSheetList &hide = f.ctx().strHideSheets;
    hide.hide("NIFTY|25-Jan-2024");
    hide.hide("BANKNIFTY|25-Jan-2024");
    ASSERT_TRUE(WriteSettingsHideSheets(f.ctx()));
    // Each id is in single quotes and followed by a comma, and the line ends in CRLF.
    EXPECT_EQ(hideFile(), "'NIFTY|25-Jan-2024','BANKNIFTY|25-Jan-2024',\r\n");
    EXPECT_TRUE(hide.contains("NIFTY|25-Jan-2024"));
    // Matching is by whole id: BANKNIFTY's id does not contain NIFTY's.
    EXPECT_FALSE(HiddenSheetList::fromText("'BANKNIFTY|25-Jan-2024',").contains("NIFTY|25-Jan-2024"));

    hide.unhide("NIFTY|25-Jan-2024");
    ASSERT_TRUE(WriteSettingsHideSheets(f.ctx()));
    EXPECT_EQ(hideFile(), "'BANKNIFTY|25-Jan-2024',\r\n");
    // Memory is emptied so the read below is all that fills it.
    hide.clear();
    // The file holds only BANKNIFTY after NIFTY was unhidden.
    ASSERT_TRUE(ReadSettingsHideSheets(f.ctx(), path));
    EXPECT_EQ(hide.ids(), QStringList({"BANKNIFTY|25-Jan-2024"}));
    hide.unhide("BANKNIFTY|25-Jan-2024");
    ASSERT_TRUE(WriteSettingsHideSheets(f.ctx()));
    // An empty list removes the file rather than writing an empty line.
    EXPECT_FALSE(QFile::exists(path));

    // The last line with something before its first comma counts; blank lines do not.
    kav::test::writeBytes(path, "'A|1',\r\n'B|2','C|3',\r\n,'D|4',\r\n\r\n");
    ASSERT_TRUE(ReadSettingsHideSheets(f.ctx(), path));
    EXPECT_EQ(hide.ids(), QStringList({"B|2", "C|3"}));
    QFile::remove(path);
    // A missing file reads as success with nothing loaded.
    ASSERT_TRUE(ReadSettingsHideSheets(f.ctx(), path)); // no file: nothing read, no message
    // No message is shown for the missing file.
    EXPECT_TRUE(f.ui().shown.isEmpty());
}

// Every id comes back from the file's line as it went in: an apostrophe anywhere in it, letters
// outside Latin-1; an id the line cannot give back is refused by name and nothing changes.
TEST_F(Maintenance, HiddenSheetIdsComeBackWholeOrAreRefused)
{
    const QString path = HideSheetsFilePath(f.ctx().paths);
    // Apostrophes at the start, the end, doubled or around the bar, ids outside Latin-1, and one
    // plain id.
    const QStringList ids = {"DR'S|25-Jan-2024", "X'", "'Q|1", "A''B", "O'|'", QStringLiteral("\u0916\u093E|25-Jan-2024"),
                             "NIFTY|25-Jan-2024"};
    HiddenSheetList &hide = f.ctx().strHideSheets;
    hide.clear();
    for (const QString &id : ids)
        hide.hide(id);
    ASSERT_TRUE(WriteSettingsHideSheets(f.ctx()));
    hide.clear();
    ASSERT_TRUE(ReadSettingsHideSheets(f.ctx(), path));
    // Every id comes back unchanged and in the order hidden.
    EXPECT_EQ(hide.ids(), ids);
    // A file of plain ids is the file it always was.
    hide.clear();
    hide.hide("NIFTY|25-Jan-2024");
    ASSERT_TRUE(WriteSettingsHideSheets(f.ctx()));
    // A plain id is still written as a single quoted field with a comma and CRLF.
    EXPECT_EQ(hideFile(), "'NIFTY|25-Jan-2024',\r\n");

    const QByteArray before = hideFile();
    // One id holds a quote and comma together, the other a line break; the line format cannot
    // carry either.
    for (const QString &bad : {QStringLiteral("A',B|1"), QStringLiteral("A\r\nB|1")}) {
        SCOPED_TRACE(bad.toStdString());
        QString error;
        // One row that asks to hide the bad id.
        EXPECT_FALSE(SaveHideSheets(f.ctx(), {HideSheetRow{true, bad, {}, {}, {}, {}}}, &error));
        // The error names the refused id.
        EXPECT_TRUE(error.startsWith("The sheet " + bad + " holds ")) << error.toStdString();
        // Neither the file nor the list in memory changes.
        EXPECT_EQ(hideFile(), before);
        EXPECT_EQ(hide.ids(), QStringList({"NIFTY|25-Jan-2024"}));
    }
}

TEST_F(Maintenance, HideSheetRowsAndTheirFilters)
{
    const QString a = f.addSheet("ACC", QDate(2026, 12, 29));
    const QString b = f.addSheet("BEL", QDate(2026, 12, 29));
    const QString c = f.addSheet("CIPLA", QDate(2026, 12, 29));
    // ACC holds 10 calls and no future.
    ASSERT_TRUE(f.engine().ModifyOption(a, 500, "CE", 10, 5, 1, "1", kTime, true, false, "NSE"));
    // BEL's trade is a 10-unit future.
    ASSERT_TRUE(f.engine().ModifyFuture(b, 10, 5, 2, "2", kTime, true, false, "NSE"));
    QSqlQuery q(f.ctx().db.sql());
    // BEL's future on its row, as opening BEL copies it: a future, not options.
    ASSERT_TRUE(q.exec("UPDATE TempSheets SET Units = 10 WHERE Sheet = 'BEL|29-Dec-2026' AND C_P = 'F'"));
    // CIPLA has no strike rows at all.
    ASSERT_TRUE(q.exec("DELETE FROM TempSheets WHERE Sheet = 'CIPLA|29-Dec-2026'"));
    // BEL starts hidden.
    f.ctx().strHideSheets.hide(b);

    QList<HideSheetRow> rows;
    // Three rows, one per sheet: ACC, BEL, CIPLA.
    ASSERT_TRUE(ReadHideSheetRows(f.ctx(), {}, &rows));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1].Sheet, b);
    EXPECT_TRUE(rows[1].hidden);
    // The Future value is 10 and the sum of BEL's option units is 0.
    EXPECT_EQ(rows[1].Future.toInt(), 10);
    EXPECT_EQ(rows[1].Options.toInt(), 0);
    // With no strike rows there is no sum at all, and that is not zero.
    EXPECT_FALSE(rows[2].Options.isValid()); // no strike rows: no sum
    HideSheetFilters options;
    options.optionsZero = true;
    // optionsZero keeps only sheets whose option sum is 0.
    ASSERT_TRUE(ReadHideSheetRows(f.ctx(), options, &rows));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].Sheet, b) << "ACC holds 10 calls, CIPLA has no strike rows";
    HideSheetFilters future;
    future.futureZero = true;
    // futureZero leaves two of the three sheets.
    ASSERT_TRUE(ReadHideSheetRows(f.ctx(), future, &rows));
    EXPECT_EQ(rows.size(), 2);

    // Saving what the filtered grid shows leaves the other sheets as they were.
    f.ctx().strHideSheets.hide(c);
    // The grid shows BEL unhidden and ACC hidden.
    rows = {HideSheetRow{false, b, {}, {}, {}, {}}, HideSheetRow{true, a, {}, {}, {}, {}}};
    ASSERT_TRUE(SaveHideSheets(f.ctx(), rows));
    // BEL leaves the list, CIPLA stays because its row was not shown, and ACC is added at the end.
    EXPECT_EQ(f.ctx().strHideSheets.ids(), QStringList({c, a}));
}

TEST(CorporateAction, RatioOfEachAction)
{
    using K = CorporateActionKind;
    struct Case {
        K kind;
        // The terms as typed; the ratio field is what a dividend uses.
        const char *oldTerm, *newTerm, *ratio;
        std::optional<double> expected;
    } cases[] = {
        {K::Bonus, "1", "1", "0", 2.0},
        {K::Split, "10", "2", "0", 0.2},
        {K::Bonus, "1", "0", "0", std::nullopt},      // New must be above 0
        {K::Bonus, "100", "1", "0", 1.01},
        {K::Split, "100", "101", "0", 1.01},
        {K::Split, "1000", "1001", "0", std::nullopt}, // 1.001 rounds to 1.00
        {K::Dividend, "1", "1", "8.5", 8.5},
        {K::Dividend, "1", "1", "0", std::nullopt},
        {K::Dividend, "x", "1", "8.5", std::nullopt},
    };
    // The kind and terms are printed with each failure.
    for (const Case &c : cases) {
        const auto r = ActionRatio(c.kind, c.oldTerm, c.newTerm, c.ratio);
        ASSERT_EQ(r.has_value(), c.expected.has_value()) << int(c.kind) << ' ' << c.oldTerm << ' ' << c.newTerm;
        if (r) {
            EXPECT_DOUBLE_EQ(*r, *c.expected) << int(c.kind) << ' ' << c.oldTerm << ' ' << c.newTerm;
        }
    }
}

// Each row is adjusted by AdjustActionRow for its kind and ratio.
TEST(CorporateAction, AdjustedPositions)
{
    using K = CorporateActionKind;
    struct Case {
        K kind;
        double r;
        ActionRow row;
        double newStrike;
        long long newQty;
        double newTraded;
    } cases[] = {
        {K::Bonus, 2, {"A|x", "FUT", 0, 100, 500}, 0, 200, 250},
        {K::Bonus, 2, {"A|x", "CE", 5000, 100, 40}, 2500, 200, 20},
        {K::Split, 0.2, {"A|x", "EQ", 0, 100, 500}, 0, 500, 100},
        {K::Split, 0.2, {"A|x", "CE", 600, -30, 12}, 120, -150, 2.4},
        {K::Dividend, 8.5, {"A|x", "EQ", 0, 100, 400}, 0, 100, 391.5},
        {K::Dividend, 8.5, {"A|x", "CE", 400, 100, 12}, 391.5, 100, 12},
        {K::Dividend, 8.5, {"A|x", "FUT", 0, 100, 400}, 0, 100, 400},
        {K::Bonus, 3, {"A|x", "PE", 1001, 7, 10}, 333.65, 21, 3.3333}, // 333.666.. to 0.05, 3.3333..
        // Quantities past 64 bits stay past what a booking takes (Apply names the row).
        {K::Bonus, 1e300, {"A|x", "FUT", 0, 100, 500}, 0, std::numeric_limits<long long>::max(), 0},
        {K::Split, 1e-300, {"A|x", "FUT", 0, -100, 500}, 0, -std::numeric_limits<long long>::max(), 0},
    };
    // Taken by value because AdjustActionRow writes into the row.
    for (Case c : cases) {
        AdjustActionRow(c.kind, c.r, &c.row);
        EXPECT_DOUBLE_EQ(c.row.NewStrike, c.newStrike) << int(c.kind) << ' ' << c.row.OptType.toStdString();
        EXPECT_EQ(c.row.NewQty, c.newQty) << int(c.kind) << ' ' << c.row.OptType.toStdString();
        EXPECT_DOUBLE_EQ(c.row.NewTraded, c.newTraded) << int(c.kind) << ' ' << c.row.OptType.toStdString();
    }
}

namespace {

// ACC with a future, an equity and a short call, and BEL with a future; each test reads rows from
// these positions.
class CorporateActionBooking : public Maintenance {
protected:
    void SetUp() override
    {
        // The numeric arguments of valuedSheet are passed as given and not checked here.
        acc = f.valuedSheet("ACC", QDate(2026, 12, 29), 500, 15);
        bel = f.valuedSheet("BEL", QDate(2026, 12, 29), 200, 15);
        BookingEngine &e = f.engine();
        // ACC: 100 futures at 500, 100 shares at 400, -100 calls of 5000 at 40. BEL: 10 futures at
        // 200.
        ASSERT_TRUE(e.ModifyFuture(acc, 100, 500, 1, "1", kTime, true, false, "NSE"));
        ASSERT_TRUE(e.ModifyEquity(acc, 100, 400, 2, "2", kTime, true, false, "NSE"));
        ASSERT_TRUE(e.ModifyOption(acc, 5000, "CE", -100, 40, 3, "3", kTime, true, false, "NSE"));
        ASSERT_TRUE(e.ModifyFuture(bel, 10, 200, 4, "4", kTime, true, false, "NSE"));
    }
    QVariantMap sheetRow(const QString &s) { return f.sheetRow(s); }
    // EXPECT rather than ASSERT because the helper returns a value; a failed read gives an empty
    // list.
    QList<ActionRow> rows(const QString &symbol, CorporateActionKind kind, double r)
    {
        QList<ActionRow> out;
        EXPECT_TRUE(actions.ReadRows(symbol, kind, r, &out));
        return out;
    }

    // Booked trades carry it as DatedSort 20261216.
    const QDate exDate{2026, 12, 16};
    QString acc, bel;
    // Built from the fixture, after f in the base class, which it needs to be constructed first.
    CorporateActions actions{f.ctx(), f.engine(), f.rebuild(), &f.revaluation()};
};

} // namespace

TEST_F(CorporateActionBooking, BonusIsBookedAsPairsAndTakenBackForItsSymbolOnly)
{
    // One row per ACC position, in the order equity, future, call.
    const QList<ActionRow> accRows = rows("ACC", CorporateActionKind::Bonus, 2);
    ASSERT_EQ(accRows.size(), 3);
    EXPECT_EQ(accRows[0].OptType, "EQ");
    EXPECT_EQ(accRows[1].OptType, "FUT");
    EXPECT_EQ(accRows[2].OptType, "CE");
    // The sum of the charge columns before the action.
    const double expBefore = f.value("SELECT ExpFuture + ExpEquity + ExpOptions FROM TempSheetList WHERE Sheet = ?",
                                     {acc}).toDouble();

    QStringList failures;
    int booked = 0;
    // booked counts rows: 3.
    ASSERT_TRUE(actions.Apply(CorporateActionKind::Bonus, exDate, "ACC", accRows, &failures, &booked));
    EXPECT_EQ(booked, 3);
    // BEL's bonus on the same day, so deleting ACC's can be checked not to touch it.
    ASSERT_TRUE(actions.Apply(CorporateActionKind::Bonus, exDate, "BEL", rows("BEL", CorporateActionKind::Bonus, 2),
                              &failures));
    QVariantMap row = sheetRow(acc);
    // Future 100 at 500 becomes 200 at 250; equity 100 at 400 becomes 200 at 200.
    EXPECT_EQ(row["Future"].toInt(), 200);
    EXPECT_DOUBLE_EQ(row["Traded"].toDouble(), 250);
    EXPECT_EQ(row["Equity"].toInt(), 200);
    EXPECT_DOUBLE_EQ(row["ETraded"].toDouble(), 200);
    // The short call leaves 5000 and opens at 2500 with -200 units at 20.
    EXPECT_EQ(f.strike(acc, 5000, "CE")["Units"].toInt(), 0);
    EXPECT_EQ(f.strike(acc, 2500, "CE")["Units"].toInt(), -200);
    EXPECT_DOUBLE_EQ(f.strike(acc, 2500, "CE")["Traded"].toDouble(), 20);
    // Each of the three rows is booked as a pair, one trade closing the old position and one
    // opening the new, 6 in all; TradeNum '-1' marks the bonus.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE Sheet = ? AND TradeNum = '-1' AND TradeNo = 0 "
                      "AND DatedSort = 20261216",
                      {acc}),
              6);
    // The charge totals do not move.
    EXPECT_DOUBLE_EQ(f.value("SELECT ExpFuture + ExpEquity + ExpOptions FROM TempSheetList WHERE Sheet = ?", {acc})
                         .toDouble(),
                     expBefore)
        << "a corporate action pays no charges";
    bool exists = false;
    // Exists matches the symbol, kind and date.
    ASSERT_TRUE(actions.Exists("ACC", CorporateActionKind::Bonus, exDate, &exists));
    EXPECT_TRUE(exists);
    ASSERT_TRUE(actions.Exists("ACC", CorporateActionKind::Split, exDate, &exists));
    EXPECT_FALSE(exists);

    QStringList rebuilt;
    QString error;
    // Delete removes the action's trades and reports the sheets it rebuilt.
    ASSERT_TRUE(actions.Delete("ACC", CorporateActionKind::Bonus, exDate, &rebuilt, &error)) << error.toStdString();
    EXPECT_EQ(rebuilt, QStringList({acc}));
    row = sheetRow(acc);
    // All positions are back as they were before the bonus.
    EXPECT_EQ(row["Future"].toInt(), 100);
    EXPECT_DOUBLE_EQ(row["Traded"].toDouble(), 500);
    EXPECT_EQ(row["Equity"].toInt(), 100);
    EXPECT_DOUBLE_EQ(row["ETraded"].toDouble(), 400);
    EXPECT_EQ(f.strike(acc, 5000, "CE")["Units"].toInt(), -100);
    EXPECT_EQ(f.strike(acc, 2500, "CE")["Units"].toInt(), 0);
    // BEL's bonus of the same day stays, with its position.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE Sheet = ? AND TradeNum = '-1'", {bel}), 2);
    EXPECT_EQ(sheetRow(bel)["Future"].toInt(), 20);
}

// Equity booked while only January existed stays in January when December is made: each action
// adjusts it there and taking the action back restores it there; December gets nothing.
TEST(CorporateAction, EquityHeldInALaterSheetIsAdjustedWhereItIsHeld)
{
    // Kind, ratio, and the equity units and price expected after the action.
    struct Case {
        CorporateActionKind kind;
        double r;
        int units;
        double traded;
    };
    // 100 shares at 500: bonus 2 gives 200 at 250, split 0.2 gives 500 at 100, dividend 8.5 gives
    // 100 at 491.5.
    const Case cases[] = {{CorporateActionKind::Bonus, 2, 200, 250},
                          {CorporateActionKind::Split, 0.2, 500, 100},
                          {CorporateActionKind::Dividend, 8.5, 100, 491.5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.kind));
        // A fresh fixture per kind.
        ValuationFixture g;
        const QString january = g.valuedSheet("ACC", QDate(2027, 1, 26), 500, 40);
        // The equity is booked while January is the only ACC sheet.
        ASSERT_TRUE(g.engine().ModifyEquity(january, 100, 500, 1, "1", kTime, true, false, "NSE"));
        // December is made after the equity is booked and holds nothing.
        const QString december = g.valuedSheet("ACC", QDate(2026, 12, 29), 500, 15);
        CorporateActions actions{g.ctx(), g.engine(), g.rebuild(), &g.revaluation()};
        QList<ActionRow> rows;
        ASSERT_TRUE(actions.ReadRows("ACC", c.kind, c.r, &rows));
        ASSERT_EQ(rows.size(), 1);
        // The one row is in January, where the equity is held.
        ASSERT_EQ(rows[0].Sheet, january);
        QStringList failures;
        ASSERT_TRUE(actions.Apply(c.kind, QDate(2026, 12, 16), "ACC", rows, &failures)) << failures.join(", ").toStdString();
        EXPECT_EQ(g.sheetRow(january)["Equity"].toInt(), c.units);
        EXPECT_DOUBLE_EQ(g.sheetRow(january)["ETraded"].toDouble(), c.traded);
        EXPECT_EQ(g.sheetRow(december)["Equity"].toInt(), 0);
        // December gets no trades; January has its own trade plus one pair.
        EXPECT_EQ(g.count("SELECT count(*) FROM TempTrack WHERE Sheet = ?", {december}), 0);
        EXPECT_EQ(g.count("SELECT count(*) FROM TempTrack WHERE Sheet = ?", {january}), 3);

        QStringList rebuilt;
        QString error;
        // Taking the action back restores January and reports only January as rebuilt.
        ASSERT_TRUE(actions.Delete("ACC", c.kind, QDate(2026, 12, 16), &rebuilt, &error)) << error.toStdString();
        EXPECT_EQ(rebuilt, QStringList({january}));
        EXPECT_EQ(g.sheetRow(january)["Equity"].toInt(), 100);
        EXPECT_DOUBLE_EQ(g.sheetRow(january)["ETraded"].toDouble(), 500);
        EXPECT_EQ(g.sheetRow(december)["Equity"].toInt(), 0);
    }
}

TEST_F(CorporateActionBooking, SplitAndDividend)
{
    QStringList failures;
    // Split 0.2: future 100 at 500 becomes 500 at 100.
    ASSERT_TRUE(actions.Apply(CorporateActionKind::Split, exDate, "ACC", rows("ACC", CorporateActionKind::Split, 0.2),
                              &failures));
    QVariantMap row = sheetRow(acc);
    EXPECT_EQ(row["Future"].toInt(), 500);
    EXPECT_DOUBLE_EQ(row["Traded"].toDouble(), 100);
    // The call goes from 5000 to 1000: -100 becomes -500, and 40 becomes 8.
    EXPECT_EQ(f.strike(acc, 1000, "CE")["Units"].toInt(), -500);
    EXPECT_DOUBLE_EQ(f.strike(acc, 1000, "CE")["Traded"].toDouble(), 8);

    // A dividend the next day, read from the positions left by the split.
    ASSERT_TRUE(actions.Apply(CorporateActionKind::Dividend, exDate.addDays(1), "ACC",
                              rows("ACC", CorporateActionKind::Dividend, 8.5), &failures));
    row = sheetRow(acc);
    EXPECT_EQ(row["Equity"].toInt(), 500);
    // The split left 500 shares at 80; the dividend takes 8.5 off.
    EXPECT_DOUBLE_EQ(row["ETraded"].toDouble(), 71.5); // 80 - 8.5
    EXPECT_EQ(row["Future"].toInt(), 500) << "a future's price stays";
    // The call's strike falls by 8.5 and its price stays.
    EXPECT_EQ(f.strike(acc, 991.5, "CE")["Units"].toInt(), -500);
    EXPECT_DOUBLE_EQ(f.strike(acc, 991.5, "CE")["Traded"].toDouble(), 8);
    // Four rows, the pairs for the equity and the call, under TradeNum '-3' on the next day.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNum = '-3' AND DatedSort = 20261217"), 4);
}

TEST_F(CorporateActionBooking, AFailedBookingBooksNothingAndSaysWhichRow)
{
    // The call row is last: the future and equity pairs are booked before it fails.
    QList<ActionRow> r = rows("ACC", CorporateActionKind::Bonus, 2);
    // The call row is the last of three.
    ASSERT_EQ(r.last().OptType, "CE");
    // A strike of 0 makes this row fail to book.
    r.last().NewStrike = 0;
    const int trackBefore = f.count("SELECT count(*) FROM TempTrack");
    QStringList failures;
    bool changed = true;
    // changed is set true before the call, so reading false shows the failure was not from
    // positions that moved.
    EXPECT_FALSE(actions.Apply(CorporateActionKind::Bonus, exDate, "ACC", r, &failures, nullptr, &changed));
    EXPECT_FALSE(changed);
    // The failure is named by sheet, type and old strike.
    EXPECT_EQ(failures, QStringList({"ACC|29-Dec-2026 CE 5000"}));
    // The future and equity pairs booked before the call were rolled back.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), trackBefore);
    EXPECT_EQ(sheetRow(acc)["Future"].toInt(), 100);
    EXPECT_EQ(sheetRow(acc)["Equity"].toInt(), 100);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheets WHERE Sheet = ? AND Strike = 2500", {acc}), 0);
}

TEST_F(CorporateActionBooking, PositionsThatChangedAfterTheyWereReadAreNotBooked)
{
    // Each case changes the ACC positions after the rows were read.
    BookingEngine &e = f.engine();
    struct Case {
        const char *what;
        std::function<bool()> change;
    };
    // A trade on a position that was read, a position that was not there when read, and a position
    // closed after the read.
    const Case cases[] = {
        {"a trade on a shown position", [&] { return e.ModifyFuture(acc, 100, 600, 9, "9", kTime, true, false, "NSE"); }},
        {"a new position", [&] { return e.ModifyOption(acc, 4800, "PE", 10, 5, 10, "10", kTime, true, false, "NSE"); }},
        {"a position closed", [&] { return e.ModifyEquity(acc, -100, 410, 11, "11", kTime, true, false, "NSE"); }},
    };
    for (const Case &c : cases) {
        // Read before the change, so these rows no longer match the positions.
        const QList<ActionRow> shown = rows("ACC", CorporateActionKind::Bonus, 2);
        ASSERT_TRUE(c.change()) << c.what;
        const int trackBefore = f.count("SELECT count(*) FROM TempTrack");
        const QVariantMap before = sheetRow(acc);
        QStringList failures;
        bool changed = false;
        // Refused as changed, with no failed row, and nothing booked.
        EXPECT_FALSE(actions.Apply(CorporateActionKind::Bonus, exDate, "ACC", shown, &failures, nullptr, &changed))
            << c.what;
        EXPECT_TRUE(changed) << c.what;
        EXPECT_TRUE(failures.isEmpty()) << c.what;
        EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), trackBefore) << c.what;
        // The sheet's row is exactly as it was before Apply.
        EXPECT_EQ(sheetRow(acc), before) << c.what;
    }

    // Read again, the action is booked on the positions as they are: the future is 200 at 550.
    QStringList failures;
    bool changed = true;
    // Read again after all three changes.
    ASSERT_TRUE(actions.Apply(CorporateActionKind::Bonus, exDate, "ACC", rows("ACC", CorporateActionKind::Bonus, 2),
                              &failures, nullptr, &changed));
    EXPECT_FALSE(changed);
    // 100 at 500 and 100 at 600 make 200 at 550; a bonus of 2 gives 400 at 275.
    EXPECT_EQ(sheetRow(acc)["Future"].toInt(), 400);
    EXPECT_DOUBLE_EQ(sheetRow(acc)["Traded"].toDouble(), 275);
    // The equity was closed, so no shares are left.
    EXPECT_EQ(sheetRow(acc)["Equity"].toInt(), 0);
    // The put of 4800 becomes 2400: 10 becomes 20 and 5 becomes 2.5.
    EXPECT_EQ(f.strike(acc, 2400, "PE")["Units"].toInt(), 20);
    EXPECT_DOUBLE_EQ(f.strike(acc, 2400, "PE")["Traded"].toDouble(), 2.5);
}

TEST_F(CorporateActionBooking, EachActionIsTakenBackWhole)
{
    struct Case {
        CorporateActionKind kind;
        double r;
        // 5000 × 0.5 = 2500 for the bonus, 5000 × 0.2 = 1000 for the split, 5000 - 8.5 = 4991.5
        // for the dividend.
        double newStrike; // where the 5000 call goes
    };
    const Case cases[] = {
        {CorporateActionKind::Bonus, 2, 2500},
        {CorporateActionKind::Split, 0.2, 1000},
        {CorporateActionKind::Dividend, 8.5, 4991.5},
    };
    // Taken once; each case must bring ACC back to this.
    const QVariantMap accBefore = sheetRow(acc);
    const QVariantMap callBefore = f.strike(acc, 5000, "CE");
    const int trackBefore = f.count("SELECT count(*) FROM TempTrack");
    for (const Case &c : cases) {
        // Printed with each failure to name the kind.
        const QString code = ActionCode(c.kind);
        QStringList failures;
        ASSERT_TRUE(actions.Apply(c.kind, exDate, "ACC", rows("ACC", c.kind, c.r), &failures)) << code.toStdString();
        // -100 calls become -500 after a split of 0.2 and -200 after a bonus of 2, and stay at
        // -100 after a dividend.
        ASSERT_EQ(f.strike(acc, c.newStrike, "CE")["Units"].toInt(), c.kind == CorporateActionKind::Split ? -500
                                                                     : c.kind == CorporateActionKind::Bonus ? -200
                                                                                                            : -100)
            << code.toStdString();
        // BEL's action of the same kind and day stays.
        ASSERT_TRUE(actions.Apply(c.kind, exDate, "BEL", rows("BEL", c.kind, c.r), &failures)) << code.toStdString();
        const QVariantMap belAfter = sheetRow(bel);

        QStringList rebuilt;
        QString error;
        // Taking ACC's action back rebuilds only ACC.
        ASSERT_TRUE(actions.Delete("ACC", c.kind, exDate, &rebuilt, &error)) << error.toStdString();
        EXPECT_EQ(rebuilt, QStringList{acc}) << code.toStdString();
        const QVariantMap accAfter = sheetRow(acc);
        for (const char *column : {"Future", "Traded", "Equity", "ETraded"})
            EXPECT_EQ(accAfter[column], accBefore[column]) << code.toStdString() << ' ' << column;
        EXPECT_EQ(f.strike(acc, 5000, "CE")["Units"], callBefore["Units"]) << code.toStdString();
        EXPECT_EQ(f.strike(acc, 5000, "CE")["Traded"], callBefore["Traded"]) << code.toStdString();
        EXPECT_EQ(f.strike(acc, c.newStrike, "CE")["Units"].toInt(), 0) << code.toStdString();
        // No trade marked '-1', '-2' or '-3' is left on ACC.
        EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE Sheet = ?", {acc}),
                  f.count("SELECT count(*) FROM TempTrack WHERE Sheet = ? AND TradeNum NOT IN ('-1','-2','-3')", {acc}))
            << code.toStdString();
        // BEL's action of the same kind and day is untouched.
        EXPECT_EQ(sheetRow(bel), belAfter) << code.toStdString();
        // BEL's action is deleted too, so the next case starts with no actions.
        ASSERT_TRUE(actions.Delete("BEL", c.kind, exDate, &rebuilt, &error)) << error.toStdString();
    }
    // Every action's trades are gone.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), trackBefore);
}

// A bonus, then a dividend the next day: the dividend closed the positions the bonus made. Taking
// the bonus back alone would leave the dividend's pairs beside positions nobody held, so it is
// refused by the dividend's name; taken back latest first, the positions are those before the bonus.
TEST_F(CorporateActionBooking, AnActionIsDeletedOnlyWhenNoLaterActionOfItsSymbolStands)
{
    using K = CorporateActionKind;
    // Revalued first so Balance can be compared at the end.
    actions.revalue({acc}, {});
    const QVariantMap accBefore = sheetRow(acc);
    const QVariantMap callBefore = f.strike(acc, 5000, "CE");
    const int trackBefore = f.count("SELECT count(*) FROM TempTrack");
    QStringList failures;
    ASSERT_TRUE(actions.Apply(K::Bonus, exDate, "ACC", rows("ACC", K::Bonus, 2), &failures));
    // The dividend is read from the positions the bonus made.
    ASSERT_TRUE(actions.Apply(K::Dividend, exDate.addDays(1), "ACC", rows("ACC", K::Dividend, 8.5), &failures));
    // A later action of another symbol is no later action of ACC.
    ASSERT_TRUE(actions.Apply(K::Split, exDate.addDays(2), "BEL", rows("BEL", K::Split, 0.5), &failures));
    // Both ACC actions and BEL's split are in place.
    const QVariantMap afterBoth = sheetRow(acc);
    const int trackAfterBoth = f.count("SELECT count(*) FROM TempTrack");

    QStringList rebuilt, later;
    QString error;
    // Refused: a dividend on ACC was applied after the bonus.
    EXPECT_FALSE(actions.Delete("ACC", K::Bonus, exDate, &rebuilt, &error, &later));
    // The blocking action is named by kind and date.
    EXPECT_EQ(later, QStringList({"Dividend of 17/12/2026"}));
    EXPECT_EQ(error, "The Bonus of 16/12/2026 on ACC cannot be deleted while an action applied after it stands: "
                     "delete Dividend of 17/12/2026 first.");
    // Nothing rebuilt and nothing changed.
    EXPECT_TRUE(rebuilt.isEmpty());
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), trackAfterBoth);
    EXPECT_EQ(sheetRow(acc), afterBoth);
    // The bonus moved the call to 2500 and the dividend then to 2491.5.
    EXPECT_EQ(f.strike(acc, 2491.5, "CE")["Units"].toInt(), -200);

    // Latest first: the dividend goes, then nothing later blocks the bonus.
    ASSERT_TRUE(actions.Delete("ACC", K::Dividend, exDate.addDays(1), &rebuilt, &error, &later)) << error.toStdString();
    EXPECT_TRUE(later.isEmpty());
    ASSERT_TRUE(actions.Delete("ACC", K::Bonus, exDate, &rebuilt, &error, &later)) << error.toStdString();
    // Revalued so Balance is compared on the same footing as before.
    actions.revalue(rebuilt, {});
    const QVariantMap accAfter = sheetRow(acc);
    for (const char *column : {"Future", "Traded", "Equity", "ETraded", "Balance"})
        EXPECT_EQ(accAfter[column], accBefore[column]) << column;
    EXPECT_EQ(f.strike(acc, 5000, "CE")["Units"], callBefore["Units"]);
    EXPECT_EQ(f.strike(acc, 5000, "CE")["Traded"], callBefore["Traded"]);
    // No other option strike holds units.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheets WHERE Sheet = ? AND Units <> 0 AND Strike > 0 AND Strike <> 5000",
                      {acc}),
              0);
    // Removes BEL's split so the trade count can be compared.
    ASSERT_TRUE(actions.Delete("BEL", K::Split, exDate.addDays(2), &rebuilt, &error)) << error.toStdString();
    // The track is back to its size before any action.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), trackBefore);
}

// Two actions of one ex-date: the one booked later is the later one, whichever kind it is.
TEST_F(CorporateActionBooking, OfTwoActionsOfOneDayTheOneBookedLaterIsTakenBackFirst)
{
    using K = CorporateActionKind;
    QStringList failures, rebuilt, later;
    QString error;
    // Both on the same ex-date; the bonus is booked second.
    ASSERT_TRUE(actions.Apply(K::Dividend, exDate, "ACC", rows("ACC", K::Dividend, 8.5), &failures));
    ASSERT_TRUE(actions.Apply(K::Bonus, exDate, "ACC", rows("ACC", K::Bonus, 2), &failures));
    // The bonus, booked later, blocks deleting the dividend.
    EXPECT_FALSE(actions.Delete("ACC", K::Dividend, exDate, &rebuilt, &error, &later));
    EXPECT_EQ(later, QStringList({"Bonus of 16/12/2026"}));
    // Bonus first, then the dividend.
    ASSERT_TRUE(actions.Delete("ACC", K::Bonus, exDate, &rebuilt, &error, &later)) << error.toStdString();
    ASSERT_TRUE(actions.Delete("ACC", K::Dividend, exDate, &rebuilt, &error, &later)) << error.toStdString();
    // 100 shares at 400 and -100 calls of 5000, as before both actions.
    EXPECT_EQ(sheetRow(acc)["Equity"].toInt(), 100);
    EXPECT_DOUBLE_EQ(sheetRow(acc)["ETraded"].toDouble(), 400);
    EXPECT_EQ(f.strike(acc, 5000, "CE")["Units"].toInt(), -100);
}
