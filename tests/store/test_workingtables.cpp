/*
 * Exercises the working tables, the Temp copies of SheetList, Sheets, Track and RemovedTrades that
 * a start recreates from the saved schema and fills from the saved rows, and that SaveAllSheets
 * copies back. The expected order is RecreateWorkingTables, then FillWorkingTables, then edits on
 * the Temp tables, then a save; a later recreate and fill must bring back exactly what that save
 * wrote. Helpers build rows by column name through the schema and lay out a fixed book of six
 * sheets around a series window. Each test opens a fresh TempRoot and checks the tables, the boxes
 * and status lines recorded by its ui, the log and the marker files, which ride in the save's
 * transaction and are restored by the next fill.
 */
#include "core/database.h"
#include "book/sheets.h"
#include "import/markers.h"
#include "store/markerfiles.h"
#include "store/schema.h"
#include "store/workingtables.h"
#include "support/dbhelpers.h"
#include "support/fixtures.h"
#include "support/shortlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::dumpDatabase;
using kav::test::readBytes;
using kav::test::rows;
using kav::test::scalar;
using kav::test::TempRoot;
using kav::test::writeBytes;

namespace {

QVariantList blankRow(const QString &table)
{
    // Sized to the schema's column count with every entry a null QVariant, so any column that put
    // never sets is inserted as NULL.
    return QVariantList(schema::table(table).columns.size());
}

void put(QVariantList &row, const QString &table, const QString &column, const QVariant &value)
{
    // A failed ASSERT here returns only from this helper, not from the test; the failure is still
    // recorded and names the unknown column.
    const int i = schema::table(table).columnIndex(column);
    ASSERT_GE(i, 0) << column.toStdString();
    row[i] = value;
}

void insert(Database &db, const QString &table, const QVariantList &row)
{
    QString error;
    // Inserting through RowInserter with the table's schema keeps the values in schema column
    // order; the error text is printed with the failure.
    ASSERT_TRUE(RowInserter(db, schema::table(table)).insert(row, &error)) << table.toStdString() << ": "
                                                                            << error.toStdString();
}

// A sheet row, one strike row per kind and strike, and `trades` history rows, in the saved tables
// (or, with `prefix` "Temp", the working ones). The strike rows carry no symbol or expiry yet.
void addSheet(Database &db, const QString &sheet, const QString &symbol, int expSort, int trades = 2,
              const QString &prefix = {})
{
    // The prefix is joined onto the saved name, so "Temp" gives TempSheetList, TempSheets and
    // TempTrack.
    const QString list = prefix + "SheetList";
    QVariantList s = blankRow(list);
    put(s, list, "Sheet", sheet);
    put(s, list, "Symbol", symbol);
    put(s, list, "ExpSort", expSort);
    put(s, list, "Market", 24000.25);
    put(s, list, "Future", 50);
    insert(db, list, s);

    const QString strikes = prefix + "Sheets";
    // Two kinds times two strikes gives four strike rows per sheet: strikes 24000 and 24100 with
    // Units 25 and 50.
    for (const char *kind : {"CE", "PE"}) {
        for (int k = 0; k < 2; ++k) {
            QVariantList r = blankRow(strikes);
            put(r, strikes, "Sheet", sheet);
            put(r, strikes, "Strike", 24000 + 100 * k);
            put(r, strikes, "C_P", kind);
            put(r, strikes, "Units", 25 * (k + 1));
            put(r, strikes, "Traded", 101.5);
            insert(db, strikes, r);
        }
    }
    const QString track = prefix + "Track";
    // Values go in column order Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, Timed,
    // DatedSort, Units_CF, Sheet, Exchange, Charge; TradeNo is 1000 + i, so three trades give
    // 1000, 1001 and 1002.
    for (int i = 0; i < trades; ++i)
        insert(db, track,
               {"14/12/2026", "CE", 24000.0, 25, 101.5, double(1000 + i), "7", QDateTime(QDate(2026, 12, 14), QTime(9, 15, i)),
                20261214, 0, sheet, "NFO", 2.5});
}

QStringList sheetsIn(Database &db, const QString &table)
{
    QStringList out;
    for (const auto &r : rows(db, QStringLiteral("SELECT DISTINCT Sheet FROM %1 ORDER BY Sheet").arg(table)))
        out << r.mid(5); // drop "text:"
    return out;
}

// Rows of a saved table and its working copy for the given sheets, in one order.
QStringList savedRows(Database &db, const QString &table, const QString &order)
{
    // Only sheets now in TempSheetList are kept, and SELECT * compares every column, so equality
    // with allRows of the Temp table means the working set matches row for row.
    return rows(db, QStringLiteral("SELECT * FROM %1 WHERE Sheet IN (SELECT Sheet FROM TempSheetList) ORDER BY %2")
                        .arg(table, order));
}
QStringList allRows(Database &db, const QString &table, const QString &order)
{
    // No filter is applied: the whole table is read in the given order, for comparison with
    // savedRows.
    return rows(db, QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(table, order));
}

FillOptions windowed(const SeriesWindow &window)
{
    // Every option other than the window keeps its default.
    FillOptions options;
    options.series = window;
    return options;
}

// Today is 14/12/2026. The series window of the test runs from 25/11/2026 to 01/03/2027 (excl.).
const SeriesWindow kWindow{true, 20261125, 20270301};

// With two trades each by default, the book holds six sheets, 24 strike rows and 12 Track rows.
struct SavedBook {
    // ExpSort of each sheet, named for where it stands against the window and today.
    void build(Database &db)
    {
        addSheet(db, "NIFTY|25-Nov-2026", "NIFTY", 20261125);     // first day of the window, expired
        addSheet(db, "NIFTY|13-Dec-2026", "NIFTY", 20261213);     // expired yesterday
        addSheet(db, "NIFTY|14-Dec-2026", "NIFTY", 20261214);     // expires today
        addSheet(db, "BANKNIFTY|29-Dec-2026", "BANKNIFTY", 20261229);
        addSheet(db, "NIFTY|01-Mar-2027", "NIFTY", 20270301);     // the window's end, excluded
        addSheet(db, "NIFTY|24-Nov-2026", "NIFTY", 20261124);     // before the window
    }
};

} // namespace

TEST(WorkingTables, RecreatedFromTheSavedLayoutWithTheirKeys)
{
    TempRoot t;
    auto &ctx = t.open();
    // An older start made the copies by selecting into them: no types, no checks, no keys.
    ASSERT_TRUE(ctx.db.exec("DROP TABLE TempSheetList"));
    ASSERT_TRUE(ctx.db.exec("CREATE TABLE TempSheetList AS SELECT * FROM SheetList"));
    // Junk rows in both tables show that the recreate empties them as well as rebuilding them.
    ASSERT_TRUE(ctx.db.exec("INSERT INTO TempSheetList (Sheet) VALUES ('junk')"));
    ASSERT_TRUE(ctx.db.exec("INSERT INTO TempSheets (Sheet, Strike, C_P) VALUES ('junk', 1, 'CE')"));

    QString error;
    ASSERT_TRUE(RecreateWorkingTables(ctx, &error)) << error.toStdString();
    EXPECT_EQ(scalar(ctx.db, "SELECT count(*) FROM TempSheetList").toInt(), 0);
    EXPECT_EQ(scalar(ctx.db, "SELECT count(*) FROM TempSheets").toInt(), 0);
    // The stored CREATE text must equal the saved table's statement renamed to Temp, so the copy
    // takes its layout from the schema, not from the old table.
    EXPECT_EQ(scalar(ctx.db, "SELECT sql FROM sqlite_master WHERE name = 'TempSheetList'").toString(),
              schema::createTableSql(schema::table("SheetList"), "TempSheetList"));
    EXPECT_EQ(scalar(ctx.db, "SELECT sql FROM sqlite_master WHERE name = 'TempSheets'").toString(),
              schema::createTableSql(schema::table("Sheets"), "TempSheets"));
    // Each working table gets the two indexes PK_sheet and PK_token under its own name.
    EXPECT_EQ(rows(ctx.db, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name LIKE 'TempSheet%' ORDER BY name"),
              QStringList({"text:TempSheetList_PK_sheet", "text:TempSheetList_PK_token", "text:TempSheets_PK_sheet",
                           "text:TempSheets_PK_token"}));

    // The keys and checks hold.
    EXPECT_TRUE(ctx.db.exec("INSERT INTO TempSheetList (Sheet) VALUES ('NIFTY|29-Dec-2026')"));
    // Differs from the row above only in letter case and is refused, so the key on Sheet ignores
    // case.
    EXPECT_FALSE(ctx.db.exec("INSERT INTO TempSheetList (Sheet) VALUES ('nifty|29-dec-2026')"));
    // Refused by a rule of the recreated table on these values, which the CREATE TABLE AS copy did
    // not enforce.
    EXPECT_FALSE(ctx.db.exec("INSERT INTO TempSheetList (Sheet, Balance) VALUES ('X', 2.5)"));
    EXPECT_TRUE(ctx.db.exec("INSERT INTO TempSheets (Sheet, Strike, C_P) VALUES ('X', 100, 'CE')"));
    // Differs from the accepted row above only in the case of C_P and is refused.
    EXPECT_FALSE(ctx.db.exec("INSERT INTO TempSheets (Sheet, Strike, C_P) VALUES ('X', 100, 'ce')"));
}

TEST(WorkingTables, FillTakesTheSheetsOfTheSeriesWindow)
{
    struct Case {
        const char *what;
        SeriesWindow window;
        int showExpired;
        QStringList sheets;
    };
    const QStringList all = {"BANKNIFTY|29-Dec-2026", "NIFTY|01-Mar-2027", "NIFTY|13-Dec-2026", "NIFTY|14-Dec-2026",
                             "NIFTY|24-Nov-2026", "NIFTY|25-Nov-2026"};
    // With the window's first field false the bounds are unused and every saved sheet is copied.
    // With today at 20261214, showExpired 0 keeps ExpSort from today up to 20270301 (20261214 and
    // 20261229), and showExpired 1 also keeps 20261125 and 20261213 but never 20261124 or
    // 20270301.
    const Case cases[] = {
        {"old: every saved sheet", SeriesWindow{}, 0, all},
        {"old ignores the bounds", SeriesWindow{false, 20261125, 20270301}, 0, all},
        {"window, live sheets only", kWindow, 0, {"BANKNIFTY|29-Dec-2026", "NIFTY|14-Dec-2026"}},
        {"window with the expired ones", kWindow, 1,
         {"BANKNIFTY|29-Dec-2026", "NIFTY|13-Dec-2026", "NIFTY|14-Dec-2026", "NIFTY|25-Nov-2026"}},
    };
    for (const auto &c : cases) {
        // A fresh root per case keeps one case's fill from seeing another's tables.
        TempRoot t;
        auto &ctx = t.open();
        SavedBook{}.build(ctx.db);
        ctx.settings.intShowExpiredPortfolios = c.showExpired;
        QString error;
        ASSERT_TRUE(FillWorkingTables(ctx, windowed(c.window), &error)) << c.what << ": " << error.toStdString();
        EXPECT_EQ(sheetsIn(ctx.db, "TempSheetList"), c.sheets) << c.what;
        EXPECT_EQ(sheetsIn(ctx.db, "TempSheets"), c.sheets) << c.what;
        EXPECT_EQ(sheetsIn(ctx.db, "TempTrack"), c.sheets) << c.what;
        // Comparing full rows checks that each copy carries every column of its saved rows, not
        // just the sheet names.
        EXPECT_EQ(savedRows(ctx.db, "SheetList", "Sheet"), allRows(ctx.db, "TempSheetList", "Sheet")) << c.what;
        EXPECT_EQ(savedRows(ctx.db, "Sheets", "Sheet, C_P, Strike"), allRows(ctx.db, "TempSheets", "Sheet, C_P, Strike"))
            << c.what;
        EXPECT_EQ(savedRows(ctx.db, "Track", "Sheet, TradeNo"), allRows(ctx.db, "TempTrack", "Sheet, TradeNo")) << c.what;
        // The second status slot shows the fill's completion text with its elapsed time.
        EXPECT_EQ(t.ui().status(2), "Copy to TempData Complete : Time Taken : 0 H : 0 M : 0 S") << c.what;
    }
}

TEST(WorkingTables, FillGivesStrikeRowsTheSymbolAndExpiryOfTheirSheet)
{
    TempRoot t;
    auto &ctx = t.open();
    addSheet(ctx.db, "NIFTY|29-Dec-2026", "NIFTY", 20261229);
    // Gives half the strike rows a wrong symbol and expiry; the CE rows still hold the NULLs
    // addSheet left.
    ASSERT_TRUE(ctx.db.exec("UPDATE Sheets SET Symbol = 'OLD', ExpSort = 1 WHERE C_P = 'PE'"));
    ASSERT_TRUE(FillWorkingTables(ctx, FillOptions{}));
    // Both the saved Sheets and the copy end with one pair taken from the SheetList row, so the
    // fill rewrites the saved strike rows as well as the working ones.
    EXPECT_EQ(rows(ctx.db, "SELECT DISTINCT Symbol, ExpSort FROM Sheets"), QStringList({"text:NIFTY|integer:20261229"}));
    EXPECT_EQ(rows(ctx.db, "SELECT DISTINCT Symbol, ExpSort FROM TempSheets"), QStringList({"text:NIFTY|integer:20261229"}));
}

TEST(WorkingTables, FillOffersThePositionRebuild)
{
    struct Case {
        bool chosen;
        MsgAnswer answer;
        int questions;
        int calls;
    };
    // Not chosen means no question and no call even with Yes ready; chosen asks once and calls
    // only on Yes.
    const Case cases[] = {{false, MsgAnswer::Yes, 0, 0}, {true, MsgAnswer::No, 1, 0}, {true, MsgAnswer::Yes, 1, 1}};
    for (const auto &c : cases) {
        TempRoot t;
        auto &ctx = t.open();
        addSheet(ctx.db, "NIFTY|29-Dec-2026", "NIFTY", 20261229);
        t.ui().answer(c.answer);
        QStringList calls;
        FillOptions options;
        options.boolRecalcAvgQty = c.chosen;
        // Records the sheet, the exchange and the TempTrack row count at the time of each call.
        options.RecalcAvgQty = [&](const QString &sheet, const QString &exchange) {
            // The rebuild runs on filled working tables.
            calls << sheet + "/" + exchange + "/" + scalar(ctx.db, "SELECT count(*) FROM TempTrack").toString();
        };
        ASSERT_TRUE(FillWorkingTables(ctx, options));
        ASSERT_EQ(t.ui().shown.size(), c.questions) << c.chosen;
        if (c.questions) {
            EXPECT_EQ(t.ui().shown[0].text, "RECALC AVG/QTY FOR TEMPDATA : ");
            EXPECT_EQ(t.ui().shown[0].title, "StartupDatabase2");
            EXPECT_EQ(t.ui().shown[0].buttons, MsgButtons::YesNo);
        }
        // "ALL/ALL/2": one call for every sheet and exchange, made after TempTrack got addSheet's
        // two trades.
        EXPECT_EQ(calls, c.calls ? QStringList({"ALL/ALL/2"}) : QStringList()) << c.chosen;
    }
}

TEST(WorkingTables, TrashDataIsDeletedAndConflictsReported)
{
    TempRoot t;
    auto &ctx = t.open();
    // Three trades, 1000 to 1002, of which two get a bad date below.
    addSheet(ctx.db, "NIFTY|29-Dec-2026", "NIFTY", 20261229, 3);
    addSheet(ctx.db, "NIFTY 29DEC", "NIFTY", 20261229, 1);          // same symbol and expiry: a conflict
    addSheet(ctx.db, "GONE|29-Dec-2026", "GONE", 20261229, 2);
    // With its SheetList row gone, GONE's strike and trade rows belong to no listed sheet.
    ASSERT_TRUE(ctx.db.exec("DELETE FROM SheetList WHERE Sheet = 'GONE|29-Dec-2026'"));
    // A NULL Dated on 1000 and an empty one on 1001 make both trash, leaving only 1002 of this
    // sheet.
    ASSERT_TRUE(ctx.db.exec("UPDATE Track SET Dated = NULL WHERE TradeNo = 1000 AND Sheet = 'NIFTY|29-Dec-2026'"));
    ASSERT_TRUE(ctx.db.exec("UPDATE Track SET Dated = '' WHERE TradeNo = 1001 AND Sheet = 'NIFTY|29-Dec-2026'"));
    // A NULL Sheet, an empty Sheet and a NULL ExpSort each make a SheetList row trash.
    ASSERT_TRUE(ctx.db.exec("INSERT INTO SheetList (Sheet, ExpSort) VALUES (NULL, 20261229), ('', 20261229), ('NOEXP', NULL)"));
    ASSERT_TRUE(ctx.db.exec("INSERT INTO Sheets (Sheet, Strike, C_P) VALUES (NULL, 1, 'CE'), ('', 1, 'CE')"));
    // One row in each of these tables shows that the trash step empties them outright.
    for (const char *table : {"NetPosition", "TempExp", "TempSheet", "TempSim"})
        ASSERT_TRUE(ctx.db.exec(QStringLiteral("INSERT INTO %1 (Sheet) VALUES ('x')").arg(table)));

    FillOptions options;
    options.boolDeleteTrashData = true;
    ASSERT_TRUE(FillWorkingTables(ctx, options));

    EXPECT_EQ(sheetsIn(ctx.db, "SheetList"), QStringList({"NIFTY 29DEC", "NIFTY|29-Dec-2026"}));
    EXPECT_EQ(sheetsIn(ctx.db, "Sheets"), QStringList({"NIFTY 29DEC", "NIFTY|29-Dec-2026"}));
    // NIFTY 29DEC keeps its single trade 1000 and NIFTY|29-Dec-2026 keeps only 1002.
    EXPECT_EQ(rows(ctx.db, "SELECT Sheet, TradeNo FROM Track ORDER BY Sheet, TradeNo"),
              QStringList({"text:NIFTY 29DEC|integer:1000", "text:NIFTY|29-Dec-2026|integer:1002"}));
    for (const char *table : {"NetPosition", "TempExp", "TempSheet", "TempSim"})
        EXPECT_EQ(scalar(ctx.db, QStringLiteral("SELECT count(*) FROM %1").arg(table)).toInt(), 0) << table;

    // Both sheets of the conflict stay; the user is told once.
    EXPECT_EQ(t.ui().texts(), QStringList({"!!!! CONFLICT !!!!\r\nSymbol : NIFTY Expiry : 20261229"}));
    EXPECT_TRUE(t.ui().statusHistory.contains("Delete Trash-Data Complete : \rTime Taken : 0 H : 0 M : 0 S"));
    // The fill after the trash step still takes both sheets of the conflict into the working set.
    EXPECT_EQ(sheetsIn(ctx.db, "TempSheetList"), QStringList({"NIFTY 29DEC", "NIFTY|29-Dec-2026"}));
}

// Thirty symbols each with two sheets of one expiry: one box names the first conflicts and fits
// the screen, the log holds every one.
TEST(WorkingTables, ManyConflictsAreToldInOneShortBox)
{
    TempRoot t;
    auto &ctx = t.open();
    QStringList conflicts;
    for (const QString &symbol : kav::test::numberedNames("CSYM", 30)) {
        // Zero trades keeps Track empty, so only the sheet rows make the conflicts.
        addSheet(ctx.db, symbol + "|29-Dec-2026", symbol, 20261229, 0);
        addSheet(ctx.db, symbol + " 29DEC", symbol, 20261229, 0);
        conflicts << "Symbol : " + symbol + " Expiry : 20261229";
    }
    FillOptions options;
    options.boolDeleteTrashData = true;
    ASSERT_TRUE(FillWorkingTables(ctx, options));
    // On failure every box shown is printed, split by separators.
    ASSERT_EQ(t.ui().texts().size(), 1) << t.ui().texts().join("\n---\n").toStdString();
    const QString box = t.ui().texts().first();
    // The box lists conflicts in symbol order, starting with the first numbered symbol.
    EXPECT_TRUE(box.startsWith("!!!! CONFLICT !!!!\r\nSymbol : CSYM001 Expiry : 20261229\r\n"));
    // The shared short-list helper checks the box and the log text against all thirty conflict
    // lines.
    kav::test::expectShortList(box, conflicts, kav::test::logText(ctx.log.fileName()));
    // Thirty symbols times two sheets: no conflict sheet is dropped.
    EXPECT_EQ(sheetsIn(ctx.db, "TempSheetList").size(), 60) << "both sheets of each conflict stay";
}

TEST(WorkingTables, TimeTakenCountsTheTimeOfDay)
{
    // 09:00:00 to 10:02:03 is 3723 seconds, shown as 1 H, 2 M and 3 S.
    EXPECT_EQ(timeTakenText(QTime(9, 0, 0), QTime(10, 2, 3)), "Time Taken : 1 H : 2 M : 3 S");
    // An end before the start wraps past midnight: 23:59:58 to 00:00:01 counts 3 seconds, not a
    // negative span.
    EXPECT_EQ(timeTakenText(QTime(23, 59, 58), QTime(0, 0, 1)), "Time Taken : 0 H : 0 M : 3 S");
}

namespace {

// Filled working tables with work done on them: a strike changed, a strike row gone, a trade
// added, a new sheet. One saved sheet lies outside the working set.
void workOnFilledBook(AppContext &ctx)
{
    SavedBook{}.build(ctx.db);
    // With the settings TempRoot opens with, this fill takes only the two live saved sheets,
    // BANKNIFTY|29-Dec-2026 and NIFTY|14-Dec-2026.
    ASSERT_TRUE(FillWorkingTables(ctx, windowed(kWindow)));
    ASSERT_TRUE(ctx.db.exec("UPDATE TempSheets SET Units = 999, Traded = 7.25 WHERE Sheet = 'NIFTY|14-Dec-2026' AND C_P = 'CE'"));
    ASSERT_TRUE(ctx.db.exec("DELETE FROM TempSheets WHERE Sheet = 'BANKNIFTY|29-Dec-2026' AND Strike = 24100"));
    ASSERT_TRUE(ctx.db.exec("UPDATE TempSheetList SET Future = -75, Traded = 24011.5 WHERE Sheet = 'BANKNIFTY|29-Dec-2026'"));
    ASSERT_TRUE(ctx.db.exec("DELETE FROM TempTrack WHERE TradeNo = 1000 AND Sheet = 'NIFTY|14-Dec-2026'"));
    // With the Temp prefix the new sheet and its trades 1000 to 1002 exist only in the working
    // tables until a save.
    addSheet(ctx.db, "FINNIFTY|29-Dec-2026", "FINNIFTY", 20261229, 3, "Temp");
}

} // namespace

TEST(WorkingTables, SaveReplacesTheSavedRowsOfTheWorkingSet)
{
    TempRoot t;
    auto &ctx = t.open();
    workOnFilledBook(ctx);
    const QStringList outsideBefore =
        rows(ctx.db, "SELECT * FROM Track WHERE Sheet NOT IN (SELECT Sheet FROM TempSheetList) ORDER BY Sheet, TradeNo");
    // Four saved sheets lie outside the working set with two trades each, giving 8 rows.
    ASSERT_EQ(outsideBefore.size(), 8);

    int markerCalls = 0;
    // Counts calls to the marker step and reports success, so the tables alone decide the outcome.
    const MarkerStep markers = [&](QString *) { ++markerCalls; return true; };
    ASSERT_TRUE(SaveAllSheets(ctx, markers));
    EXPECT_EQ(savedRows(ctx.db, "SheetList", "Sheet"), allRows(ctx.db, "TempSheetList", "Sheet"));
    EXPECT_EQ(savedRows(ctx.db, "Sheets", "Sheet, C_P, Strike"), allRows(ctx.db, "TempSheets", "Sheet, C_P, Strike"));
    EXPECT_EQ(savedRows(ctx.db, "Track", "Sheet, TradeNo"), allRows(ctx.db, "TempTrack", "Sheet, TradeNo"));
    // Rows of sheets outside the working set must come through the save untouched.
    EXPECT_EQ(rows(ctx.db, "SELECT * FROM Track WHERE Sheet NOT IN (SELECT Sheet FROM TempSheetList) ORDER BY Sheet, TradeNo"),
              outsideBefore);
    // Six saved sheets plus the new FINNIFTY sheet give 7.
    EXPECT_EQ(scalar(ctx.db, "SELECT count(*) FROM SheetList").toInt(), 7);
    EXPECT_EQ(markerCalls, 1);
    EXPECT_EQ(t.ui().status(3), "All Sheets Saved Successfully");
    EXPECT_TRUE(t.ui().shown.isEmpty());
    EXPECT_TRUE(readBytes(ctx.log.fileName()).contains(" : Kaviron : All Sheets Saved Successfully\r\n"));

    // A second save leaves everything as the first did.
    const QStringList once = dumpDatabase(ctx.db);
    ASSERT_TRUE(SaveAllSheets(ctx, markers));
    EXPECT_EQ(dumpDatabase(ctx.db), once);

    // The next start finds the work done.
    ASSERT_TRUE(RecreateWorkingTables(ctx));
    ASSERT_TRUE(FillWorkingTables(ctx, windowed(kWindow)));
    EXPECT_EQ(scalar(ctx.db, "SELECT Units FROM TempSheets WHERE Sheet = 'NIFTY|14-Dec-2026' AND C_P = 'CE' AND Strike = 24000").toInt(), 999);
    EXPECT_EQ(scalar(ctx.db, "SELECT count(*) FROM TempTrack WHERE Sheet = 'FINNIFTY|29-Dec-2026'").toInt(), 3);
}

TEST(WorkingTables, SaveThatFailsMidwayLeavesTheSavedTablesAsTheyWere)
{
    // The failure strikes at each table in turn; the status shows how far the save got.
    struct Case {
        const char *table;
        const char *status;
    };
    // The save steps run SheetList, Sheets, Track in that order, and the status names the step
    // that was reached.
    const Case cases[] = {{"SheetList", "Try Save 1..."}, {"Sheets", "Try Save 2..."}, {"Track", "Try Save 3..."}};
    for (const auto &c : cases) {
        TempRoot t;
        auto &ctx = t.open();
        workOnFilledBook(ctx);
        // The trigger aborts every insert into the chosen table with a fixed message, making that
        // save step fail.
        ASSERT_TRUE(ctx.db.exec(QStringLiteral("CREATE TRIGGER kv_test_fail BEFORE INSERT ON %1 "
                                               "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")
                                    .arg(c.table)));
        const QStringList before = dumpDatabase(ctx.db);
        int markerCalls = 0;
        EXPECT_FALSE(SaveAllSheets(ctx, [&](QString *) { ++markerCalls; return true; })) << c.table;

        // The whole database equals its state before the save, so steps that had succeeded are
        // rolled back too.
        EXPECT_EQ(dumpDatabase(ctx.db), before) << c.table;
        // The marker step runs only after the tables are saved, so a table failure never reaches
        // it.
        EXPECT_EQ(markerCalls, 0) << c.table;
        EXPECT_EQ(t.ui().status(3), c.status) << c.table;
        ASSERT_EQ(t.ui().shown.size(), 1) << c.table;
        EXPECT_TRUE(t.ui().shown[0].text.startsWith("All Sheets NOT Saved !\r\n")) << c.table;
        EXPECT_TRUE(t.ui().shown[0].text.contains("disk I/O error")) << c.table;
        const QByteArray log = readBytes(ctx.log.fileName());
        EXPECT_TRUE(log.contains("disk I/O error") && log.contains(" in MDISAVEFORM\r\n")) << c.table;
        EXPECT_FALSE(log.contains("All Sheets Saved Successfully")) << c.table;
        // No transaction is left open after the failure.
        EXPECT_FALSE(ctx.db.inTransaction());
    }
}

TEST(WorkingTables, SaveIsRefusedWhileAnotherWriteIsOpen)
{
    TempRoot t;
    auto &ctx = t.open();
    workOnFilledBook(ctx);
    const QStringList before = dumpDatabase(ctx.db);
    {
        // Holds an open write transaction while the save is tried.
        Transaction load(ctx.db);
        EXPECT_FALSE(SaveAllSheets(ctx, {}));
        // The save neither commits nor closes the caller's transaction; the depth stays at one.
        EXPECT_EQ(ctx.db.transactionDepth(), 1);
    }
    EXPECT_EQ(dumpDatabase(ctx.db), before);
    ASSERT_EQ(t.ui().shown.size(), 1);
    EXPECT_TRUE(t.ui().shown[0].text.startsWith("All Sheets NOT Saved !"));
}

TEST(WorkingTables, MarkerFailureIsReportedAfterTheTablesAreSaved)
{
    TempRoot t;
    auto &ctx = t.open();
    workOnFilledBook(ctx);
    // The tables are saved first, and then the marker step fails with its own message.
    EXPECT_FALSE(SaveAllSheets(ctx, [](QString *error) {
        *error = "KavirontrdFileLoadedEQ.txt: No space left on device";
        return false;
    }));
    // The history is saved even though the markers were not.
    EXPECT_EQ(savedRows(ctx.db, "Track", "Sheet, TradeNo"), allRows(ctx.db, "TempTrack", "Sheet, TradeNo"));
    ASSERT_EQ(t.ui().shown.size(), 1);
    EXPECT_TRUE(t.ui().shown[0].text.startsWith("All Sheets Saved, Loaded-File Markers NOT Saved !\r\n"))
        << t.ui().shown[0].text.toStdString();
    EXPECT_TRUE(t.ui().shown[0].text.contains("No space left on device"));
    // The marker failure uses its own message, not the one for a failed table save.
    EXPECT_FALSE(t.ui().shown[0].text.contains("All Sheets NOT Saved"));
    EXPECT_EQ(t.ui().status(3), "All Sheets Saved, Loaded-File Markers NOT Saved !");
}

TEST(WorkingTables, SaveBringsTheSavedMarkersInLine)
{
    TempRoot t;
    auto &ctx = t.open();
    workOnFilledBook(ctx);
    writeBytes(workingMarkerFile(ctx.paths, "EQ"), "/trades/eq.txt=1=2\r\n\r\n");
    // Saved markers for EQ and FO already exist, but only EQ has a working marker.
    writeBytes(savedMarkerFile(ctx.paths, "EQ"), "old\r\n\r\n");
    writeBytes(savedMarkerFile(ctx.paths, "FO"), "old\r\n\r\n");
    ASSERT_TRUE(SaveAllSheets(ctx, [&](QString *error) { return ReplaceSavedMarkers(ctx.paths, error); }));
    EXPECT_EQ(readBytes(savedMarkerFile(ctx.paths, "EQ")), "/trades/eq.txt=1=2\r\n\r\n");
    // A saved marker with no working one is removed, so the saved set matches the working set.
    EXPECT_FALSE(QFileInfo::exists(savedMarkerFile(ctx.paths, "FO")));
}

// The saved markers go into the save's transaction: the next fill puts them back, the working
// files and the saved ones alike, whatever became of the files after the save (their own step
// failed, a kill came between, the run went on and ended without saving). A marker that cannot be
// read stops the save before anything is written.
TEST(WorkingTables, TheSavedMarkersComeBackWithTheSavedTables)
{
    TempRoot t;
    auto &ctx = t.open();
    workOnFilledBook(ctx);
    const QByteArray eq = "/trades/eq.txt=1418000000=77\r\n\r\n";
    const QByteArray fo = "/trades/caf\xE9.txt=1418000000=78\r\n\r\n"; // Latin-1 bytes as written
    writeBytes(workingMarkerFile(ctx.paths, "EQ"), eq);
    writeBytes(workingMarkerFile(ctx.paths, "FO"), fo);
    // Saved EQ and MCX markers from before differ from the working ones, so a restore from the
    // files on disk would show.
    writeBytes(savedMarkerFile(ctx.paths, "EQ"), "earlier\r\n\r\n");
    writeBytes(savedMarkerFile(ctx.paths, "MCX"), "earlier\r\n\r\n");
    EXPECT_FALSE(SaveAllSheets(ctx, [](QString *error) {
        *error = "No space left on device";
        return false;
    }));
    // Captures the saved history this save wrote, which the next fill must bring back.
    const QStringList saved = savedRows(ctx.db, "Track", "Sheet, TradeNo");

    // The run goes on and ends without a save.
    writeBytes(workingMarkerFile(ctx.paths, "EQ"), "later\r\n\r\n");
    writeBytes(workingMarkerFile(ctx.paths, "NCO"), "later\r\n\r\n");
    ASSERT_TRUE(ctx.db.exec("DELETE FROM TempTrack"));
    // Recreate and fill stand for the next start after a run that ended without saving.
    ASSERT_TRUE(RecreateWorkingTables(ctx));
    ASSERT_TRUE(FillWorkingTables(ctx, windowed(kWindow)));
    EXPECT_EQ(savedRows(ctx.db, "Track", "Sheet, TradeNo"), saved);
    for (const QString &file : {workingMarkerFile(ctx.paths, "EQ"), savedMarkerFile(ctx.paths, "EQ")})
        EXPECT_EQ(readBytes(file), eq) << file.toStdString();
    for (const QString &file : {workingMarkerFile(ctx.paths, "FO"), savedMarkerFile(ctx.paths, "FO")})
        EXPECT_EQ(readBytes(file), fo) << file.toStdString();
    // MCX had only an old saved file and NCO only a working file written after the save; neither
    // was in the save, so both sides are removed.
    for (const char *kind : {"MCX", "NCO", "CD"}) {
        EXPECT_FALSE(QFileInfo::exists(workingMarkerFile(ctx.paths, kind))) << kind;
        EXPECT_FALSE(QFileInfo::exists(savedMarkerFile(ctx.paths, kind))) << kind;
    }

    // A working marker that cannot be read: nothing saved, nothing told as saved.
    t.ui().shown.clear();
    const QStringList before = dumpDatabase(ctx.db);
    ASSERT_TRUE(QFile::remove(workingMarkerFile(ctx.paths, "EQ")));
    // A directory where the file should be makes the working EQ marker unreadable.
    ASSERT_TRUE(QDir().mkpath(workingMarkerFile(ctx.paths, "EQ")));
    ASSERT_TRUE(ctx.db.exec("DELETE FROM TempTrack"));
    // The dump after the edit is what the failed save must leave.
    const QStringList workedOn = dumpDatabase(ctx.db);
    EXPECT_FALSE(SaveAllSheets(ctx, {}));
    EXPECT_EQ(dumpDatabase(ctx.db), workedOn);
    // Shows the edit changed the database, so the equality above is not satisfied merely by
    // nothing having happened.
    EXPECT_NE(workedOn, before);
    ASSERT_EQ(t.ui().shown.size(), 1);
    EXPECT_TRUE(t.ui().shown[0].text.startsWith("All Sheets NOT Saved !\r\n")) << t.ui().shown[0].text.toStdString();
    // The box names the working marker file that could not be read.
    EXPECT_TRUE(t.ui().shown[0].text.contains("KavirontrdFileLoadedEQCopy.txt"));
}

// A file saved by an older build holds no markers of its save: the fill leaves the marker files
// as the start made them.
TEST(WorkingTables, WithoutMarkersOfTheSaveTheFilesStandAsTheyAre)
{
    TempRoot t;
    auto &ctx = t.open();
    SavedBook{}.build(ctx.db);
    writeBytes(workingMarkerFile(ctx.paths, "FO"), "copy\r\n\r\n");
    writeBytes(savedMarkerFile(ctx.paths, "FO"), "saved\r\n\r\n");
    // No save was made in this test, so the database holds no saved markers and the fill leaves
    // both files alone.
    ASSERT_TRUE(FillWorkingTables(ctx, windowed(kWindow)));
    EXPECT_EQ(readBytes(workingMarkerFile(ctx.paths, "FO")), "copy\r\n\r\n");
    EXPECT_EQ(readBytes(savedMarkerFile(ctx.paths, "FO")), "saved\r\n\r\n");
}

// The trades a deleted or renamed working sheet took out of the history are kept with the working
// tables: saved with them, and back to the last save at the next fill.
TEST(WorkingTables, TradesTakenOutBySheetRemovalsFollowTheSave)
{
    TempRoot t;
    auto &ctx = t.open();
    workOnFilledBook(ctx);
    // Reads the columns that identify a trade from the named table, in one order, so the tables
    // can be compared.
    auto taken = [&](const char *table) {
        return rows(ctx.db, QStringLiteral("SELECT Sheet, TradeNo, TradeNum, F_O, Dated FROM %1 ORDER BY Sheet, TradeNo")
                                .arg(QLatin1String(table)));
    };
    // The new sheet's trades all have TradeNo above zero: 1000, 1001 and 1002.
    const QStringList ofFinnifty =
        rows(ctx.db, "SELECT Sheet, TradeNo, TradeNum, F_O, Dated FROM TempTrack WHERE Sheet = 'FINNIFTY|29-Dec-2026' "
                     "AND TradeNo > 0 ORDER BY Sheet, TradeNo");
    ASSERT_FALSE(ofFinnifty.isEmpty());
    // Copies the sheet's trades from TempTrack into the given list of tables, here only the
    // working removed-trades table.
    ASSERT_TRUE(RememberRemovedTrades(ctx.db, "FINNIFTY|29-Dec-2026", "TempTrack", {"TempRemovedTrades"}));
    EXPECT_EQ(taken("TempRemovedTrades"), ofFinnifty);
    // The saved table stays empty until a save copies the working one into it.
    EXPECT_TRUE(taken("RemovedTrades").isEmpty());
    ASSERT_TRUE(SaveAllSheets(ctx, {}));
    EXPECT_EQ(taken("RemovedTrades"), ofFinnifty);

    // Emptying the working copy shows the next fill restores it from the last save.
    ASSERT_TRUE(ctx.db.exec("DELETE FROM TempRemovedTrades"));
    ASSERT_TRUE(FillWorkingTables(ctx, windowed(kWindow)));
    EXPECT_EQ(taken("TempRemovedTrades"), ofFinnifty);
    // Once the saved table is empty, the fill empties the working copy too, so it is replaced from
    // the save rather than merged with it.
    ASSERT_TRUE(ctx.db.exec("DELETE FROM RemovedTrades"));
    ASSERT_TRUE(FillWorkingTables(ctx, windowed(kWindow)));
    EXPECT_TRUE(taken("TempRemovedTrades").isEmpty());
}

TEST(WorkingTables, SaveMenuAsksFirst)
{
    for (const auto answer : {MsgAnswer::No, MsgAnswer::Yes}) {
        TempRoot t;
        auto &ctx = t.open();
        workOnFilledBook(ctx);
        const QStringList before = rows(ctx.db, "SELECT * FROM SheetList ORDER BY Sheet");
        t.ui().answer(answer);
        // Only Yes goes on to the save, and only then does SaveAllSheetsAsk return true.
        EXPECT_EQ(SaveAllSheetsAsk(ctx, {}), answer == MsgAnswer::Yes);
        ASSERT_EQ(t.ui().shown.size(), 1);
        EXPECT_EQ(t.ui().shown[0].text, "Save All Sheets ?");
        EXPECT_EQ(t.ui().shown[0].title, "SAVE ALL !");
        EXPECT_EQ(t.ui().shown[0].buttons, MsgButtons::YesNo);
        // The working set holds a new sheet and a changed Future, so SheetList differs after a
        // save and stays the same after a No.
        EXPECT_EQ(rows(ctx.db, "SELECT * FROM SheetList ORDER BY Sheet") == before, answer == MsgAnswer::No);
    }
}

// A start after a big day: the working history the last run left (the same trades as the saved
// one) is emptied and filled again in one transaction, and the run's first save copies it all
// back. Deleting and copying this many rows in one transaction must not fail for the statement
// journal of its statements.
TEST(WorkingTables, FillOverABigDayLeftInTheWorkingHistory)
{
    TempRoot t;
    auto &ctx = t.open();
    // One ordinary trade, TradeNo 1000, alongside the bulk rows below.
    addSheet(ctx.db, "NIFTY|29-Dec-2026", "NIFTY", 20261229, 1);
    // Generates 100000 trades with TradeNo 100000001 to 100100000, spread over sheets S1 to S500
    // by i % 500, with F_O cycling F, CE, PE, PE, PE.
    const QString day = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
        "INSERT INTO %1 (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, Timed, DatedSort, Units_CF, Sheet, "
        "Exchange, Charge) SELECT '16/12/2026', CASE i % 5 WHEN 0 THEN 'F' WHEN 1 THEN 'CE' ELSE 'PE' END, "
        "1000 + 40 * (i % 5), 25 * (1 + i % 4), 10 + (i % 9) * 0.25, 100000000 + i, '2000' || i, "
        "'2026-12-16 09:15:00', 20261216, 0, 'S' || (1 + i % 500), 'NFO', 0 FROM n");
    ASSERT_TRUE(ctx.db.exec(day.arg("Track")));
    // Lists S1 to S500 so every generated trade belongs to a listed sheet.
    ASSERT_TRUE(ctx.db.exec("INSERT INTO SheetList (Sheet, Symbol, ExpSort) SELECT 'S' || i, 'S', 20261229 FROM "
                            "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) SELECT i FROM n)"));
    // Default options take every sheet: 100000 generated trades plus the one from addSheet give
    // 100001.
    ASSERT_TRUE(FillWorkingTables(ctx, FillOptions{}));
    ASSERT_EQ(scalar(ctx.db, "SELECT count(*) FROM TempTrack").toInt(), 100001);

    QString error;
    // The second fill finds TempTrack already full, so it must delete 100001 rows and copy them
    // again within one transaction.
    ASSERT_TRUE(FillWorkingTables(ctx, FillOptions{}, &error)) << error.toStdString();
    // Count and totals in one string compare the two histories without reading a hundred thousand
    // rows.
    const char *sum =
        "SELECT count(*) || '|' || total(TradeNo) || '|' || total(Units * Traded) || '|' || total(Charge) FROM %1";
    EXPECT_EQ(scalar(ctx.db, QString::fromLatin1(sum).arg("TempTrack")).toString(),
              scalar(ctx.db, QString::fromLatin1(sum).arg("Track")).toString());
    EXPECT_EQ(scalar(ctx.db, "SELECT count(*) FROM TempTrack").toInt(), 100001);

    // The first save of a run copies the whole history back the same way.
    ASSERT_TRUE(ctx.db.exec("UPDATE TempTrack SET Charge = 1.5 WHERE TradeNo % 7 = 0"));
    ASSERT_TRUE(ctx.db.exec("DROP TRIGGER IF EXISTS temp.TrackChangedOnUpdate"));
    ASSERT_TRUE(SaveAllSheets(ctx, {}));
    EXPECT_EQ(t.ui().status(3), "All Sheets Saved Successfully");
    EXPECT_EQ(scalar(ctx.db, QString::fromLatin1(sum).arg("Track")).toString(),
              scalar(ctx.db, QString::fromLatin1(sum).arg("TempTrack")).toString());
    // Matches the 14286 rows changed in the working history, so the save copied them all back.
    EXPECT_EQ(scalar(ctx.db, "SELECT count(*) FROM Track WHERE Charge = 1.5").toInt(), 14286);
}
