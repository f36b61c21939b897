#include "core/database.h"
#include "store/schema.h"
#include "store/upgrade.h"
#include "store/workingtables.h"
#include "support/dbhelpers.h"
#include "support/fixtures.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::columnNames;
using kav::test::dumpDatabase;
using kav::test::rows;
using kav::test::scalar;
using kav::test::TempRoot;

namespace {

// A column type of the older files: no checks, no collation, looser widths.
QString oldType(const ColumnDef &c)
{
    switch (c.type) {
    case ColumnType::Text: return QStringLiteral("VARCHAR(255)");
    case ColumnType::Memo: return QStringLiteral("TEXT");
    case ColumnType::Int16:
    case ColumnType::Int32: return QStringLiteral("INTEGER");
    case ColumnType::Currency: return QStringLiteral("CURRENCY");
    case ColumnType::Double: return QStringLiteral("DOUBLE");
    case ColumnType::Int64: return QStringLiteral("DOUBLE"); // trade numbers were reals
    case ColumnType::DateTime: return QStringLiteral("DATETIME");
    }
    return {};
}

// CREATE TABLE of an older layout: the first `count` columns of the current one (all when -1),
// with old types and the given overrides.
QString oldTable(const QString &name, int count = -1, const QHash<QString, QString> &overrides = {})
{
    const TableDef &def = schema::table(name);
    QStringList cols;
    for (int i = 0; i < def.columns.size() && (count < 0 || i < count); ++i) {
        const auto &c = def.columns[i];
        cols << schema::quoted(c.name) + u' ' + overrides.value(c.name, oldType(c));
    }
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(schema::quoted(name), cols.join(QStringLiteral(", ")));
}

void exec(Database &db, const QString &sql)
{
    QString error;
    ASSERT_TRUE(db.exec(sql, &error)) << sql.toStdString() << "\n" << error.toStdString();
}

// The table has the current columns in order, and each of `checked` (all when empty) stands in
// its DDL exactly as the current layout declares it.
void expectCurrentLayout(Database &db, const QString &table, const QStringList &checked = {})
{
    const TableDef &def = schema::table(table);
    EXPECT_EQ(columnNames(db, table), def.columnNames()) << table.toStdString();
    const QString sql =
        scalar(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = '%1'").arg(table)).toString();
    for (const auto &c : def.columns) {
        if (checked.isEmpty() || checked.contains(c.name)) {
            EXPECT_TRUE(sql.contains(schema::columnSql(c))) << table.toStdString() << "." << c.name.toStdString();
        }
    }
}

// An old installation's file: older types everywhere, the strike rows without their 8 later
// columns, the history without Exchange, CHARGES without its last two, an older SETTINGS with
// nulls, and no contract table.
void makeOldLayoutFile(Database &db)
{
    const QHash<QString, QString> sheetListTypes = {{"ExpSort", "TEXT"}, {"Days", "INTEGER"}};
    exec(db, oldTable("SheetList", -1, sheetListTypes));
    exec(db, oldTable("TempSheetList", -1, {{"ExpSort", "REAL"}}));
    exec(db, oldTable("Sheets", 19));
    exec(db, oldTable("TempSheets", 19));
    exec(db, oldTable("TempSheet", 19));
    exec(db, oldTable("Track", 11, {{"Traded", "CURRENCY"}, {"TradeNo", "INTEGER"}}));
    exec(db, oldTable("TempTrack", 11));
    exec(db, oldTable("CHARGES", 41));
    exec(db, oldTable("SimMin", -1, {{"Market", "INTEGER"}}));
    exec(db, oldTable("TempSim", -1, {{"Market", "INTEGER"}}));
    exec(db, oldTable("NetPosition", -1, {{"BuyValue", "CURRENCY"}, {"MTMG_L", "CURRENCY"}}));
    exec(db, oldTable("MarginReport", -1, {{"Stock", "INTEGER"}, {"Prim", "INTEGER"}}));
    exec(db, "CREATE TABLE SETTINGS (NSEDPATH TEXT, NSEEPATH TEXT, BSEDPATH TEXT, BSEEPATH TEXT, NSEDFORMAT TEXT, "
             "NSEEFORMAT TEXT, BSEDFORMAT TEXT, BSEEFORMAT TEXT, GETONLINEPRICE TEXT, GETONLINEPRICEDELAY TEXT, "
             "LOADONLINETRADE TEXT, LOADONLINETRADEDELAY INTEGER, SERVERIP TEXT)");

    exec(db, "INSERT INTO SheetList (Sheet, Market, ExpSort, Days, Symbol, Traded) VALUES "
             "('NIFTY|29-Dec-2026', 24000.5, '20261229', 15, 'NIFTY', 101.25), "
             "('BANKNIFTY|29-Dec-2026', 51000, '20261229', 15, 'BANKNIFTY', 0), "
             "('OLD|1-Jan-2026', 100, '2026011', 3, 'OLD', 0)");
    exec(db, "INSERT INTO TempSheetList (Sheet, ExpSort) VALUES ('NIFTY|29-Dec-2026', 20261229)");
    for (int i = 0; i < 5; ++i)
        exec(db, QStringLiteral("INSERT INTO Sheets (Strike, C_P, Units, Traded, DNeutral, Sheet) VALUES "
                                "(%1, 'CE', %2, 101.25, 0.5, 'NIFTY|29-Dec-2026')")
                     .arg(24000 + 100 * i)
                     .arg(25 * (i + 1)));
    exec(db, "INSERT INTO Track (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, Timed, DatedSort, Units_CF, Sheet) "
             "VALUES ('14/12/2026', 'CE', 24000, 75, 101.25, 123456789012, '1000', '2026-12-14 09:15:00', 20261214, 0, "
             "'NIFTY|29-Dec-2026'), ('14/12/2026', 'FUT', 0, -25, 24010.5, 5, '-4', '2026-12-14 09:16:00', 20261214, 0, "
             "'NIFTY|29-Dec-2026'), ('14/12/2026', 'FUT', 0, 25, 24011, 12345678901234567, '1001', '2026-12-14 09:17:00', "
             "20261214, 0, 'NIFTY|29-Dec-2026')");
    exec(db, "INSERT INTO TempTrack (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, Timed, DatedSort, Units_CF, "
             "Sheet) VALUES ('14/12/2026', 'FUT', 0, 25, 24011, 987654321.0, '1002', '2026-12-14 09:18:00', 20261214, 0, "
             "'NIFTY|29-Dec-2026')");
    exec(db, "INSERT INTO CHARGES (TC_F, STT_O_SP, BASE) VALUES (0.0019, 0.0625, 100000)");
    exec(db, "INSERT INTO SimMin (Market, Sheet) VALUES (24000, 'NIFTY|29-Dec-2026')");
    exec(db, "INSERT INTO SETTINGS VALUES ('/trades/fo', '/trades/eq', NULL, '', 'ddMMyyyy', 'mmdd', 'mmdd', 'mmdd', "
             "'NO', '15', 'YES', NULL, NULL)");
}

// Opens both connections on the file as it is, without creating any missing table.
AppContext &openAsItIs(TempRoot &t)
{
    auto &ctx = t.ctx();
    EXPECT_TRUE(ctx.paths.ensureFolders());
    EXPECT_TRUE(ctx.db.open(ctx.paths.databaseFile()));
    EXPECT_TRUE(ctx.dbSEC.open(ctx.paths.databaseFile()));
    return ctx;
}

} // namespace

TEST(SchemaUpgrade, OldLayoutFileComesToTheCurrentLayoutWithEveryRowKept)
{
    TempRoot t;
    auto &ctx = openAsItIs(t);
    makeOldLayoutFile(ctx.db);

    QStringList failures;
    UpgradeDatabase(ctx, false, &failures);
    AddNewColumnsAll(ctx, &failures);
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();

    // The rate columns of CHARGES keep their old declaration: no step changes them.
    expectCurrentLayout(ctx.db, "CHARGES", {"Exchange", "StartDate"});
    for (const char *table : {"SheetList", "TempSheetList", "Sheets", "TempSheets", "TempSheet", "Track", "TempTrack",
                              "SimMin", "TempSim", "NetPosition", "MarginReport", "SETTINGS", "NSEContract"})
        expectCurrentLayout(ctx.db, table);

    // Only the sheet whose sort date is not 8 digits went; the sort dates are whole numbers now,
    // also the one an older file held as a real.
    EXPECT_EQ(rows(ctx.db, "SELECT Sheet, Market, ExpSort, Days, Traded FROM SheetList ORDER BY rowid"),
              QStringList({"text:NIFTY|29-Dec-2026|real:24000.5|integer:20261229|real:15.0|real:101.25",
                           "text:BANKNIFTY|29-Dec-2026|real:51000.0|integer:20261229|real:15.0|real:0.0"}));
    EXPECT_EQ(rows(ctx.db, "SELECT Sheet, ExpSort FROM TempSheetList"),
              QStringList({"text:NIFTY|29-Dec-2026|integer:20261229"}));

    // Strike rows and trades kept; the later columns are appended empty.
    EXPECT_EQ(scalar(ctx.db, "SELECT count(*) FROM Sheets").toInt(), 5);
    EXPECT_EQ(rows(ctx.db, "SELECT Strike, C_P, Units, Traded, DNeutral, LTP, ExpSort FROM Sheets ORDER BY Strike LIMIT 2"),
              QStringList({"real:24000.0|text:CE|integer:25|real:101.25|real:0.5|null|null",
                           "real:24100.0|text:CE|integer:50|real:101.25|real:0.5|null|null"}));
    // A trade booked before charges were kept has no charge: its reversal works it out again.
    EXPECT_EQ(rows(ctx.db, "SELECT Units, Traded, TradeNo, TradeNum, Timed, Exchange, Charge FROM Track ORDER BY rowid"),
              QStringList({"integer:75|real:101.25|integer:123456789012|text:1000|text:2026-12-14 09:15:00|null|null",
                           "integer:-25|real:24010.5|integer:5|text:-4|text:2026-12-14 09:16:00|null|null",
                           "integer:25|real:24011.0|integer:12345678901234567|text:1001|text:2026-12-14 09:17:00|null|null"}));
    // Trade numbers are whole numbers now, every digit kept; a real of an older file becomes one.
    EXPECT_EQ(rows(ctx.db, "SELECT TradeNo FROM TempTrack"), QStringList({"integer:987654321"}));
    EXPECT_FALSE(ctx.db.exec("UPDATE TempTrack SET TradeNo = 1.5"));
    EXPECT_EQ(rows(ctx.db, "SELECT TC_F, STT_O_SP, BASE, Exchange, StartDate FROM CHARGES"),
              QStringList({"real:0.0019|real:0.0625|real:100000.0|null|null"}));
    EXPECT_EQ(rows(ctx.db, "SELECT Market, Sheet FROM SimMin"), QStringList({"real:24000.0|text:NIFTY|29-Dec-2026"}));

    // SETTINGS keeps what it had; a null or a missing column takes the default.
    EXPECT_EQ(rows(ctx.db, "SELECT * FROM SETTINGS"),
              QStringList({"text:/trades/fo|text:/trades/eq|null|text:|text:ddMMyyyy|text:mmdd|text:mmdd|text:mmdd|"
                           "text:NO|integer:15|text:YES|integer:10|text:127.0.0.1|integer:2007|text:NO|integer:10|"
                           "text:127.0.0.1|integer:2008|null"}));
    EXPECT_EQ(scalar(ctx.db, "SELECT count(*) FROM NSEContract").toInt(), 0);

    // The checks of the current layout hold on the rebuilt and extended tables.
    EXPECT_FALSE(ctx.db.exec("UPDATE SheetList SET Sheet = '" + QString(51, u'X') + "'"));
    EXPECT_FALSE(ctx.db.exec("UPDATE Sheets SET LIV = 40000"));
    EXPECT_FALSE(ctx.db.exec("UPDATE Track SET Exchange = '" + QString(51, u'X') + "'"));
}

TEST(SchemaUpgrade, RunningAgainChangesNothingAndReportsEachTime)
{
    TempRoot t;
    auto &ctx = openAsItIs(t);
    makeOldLayoutFile(ctx.db);
    UpgradeDatabase(ctx, true);
    AddNewColumnsAll(ctx);
    const QStringList once = dumpDatabase(ctx.db);

    QStringList failures;
    UpgradeDatabase(ctx, true, &failures);
    AddNewColumnsAll(ctx, &failures);
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    EXPECT_EQ(dumpDatabase(ctx.db), once);
    EXPECT_EQ(t.ui().texts(), QStringList({"Database MDB updated!", "Database MDB updated!"}));
}

TEST(SchemaUpgrade, CurrentLayoutPassesUnchanged)
{
    TempRoot t;
    auto &ctx = t.open();
    ASSERT_TRUE(ctx.db.exec("INSERT INTO SheetList (Sheet, ExpSort, Symbol) VALUES ('NIFTY|29-Dec-2026', 20261229, 'NIFTY')"));
    ASSERT_TRUE(ctx.db.exec("UPDATE SETTINGS SET NSEDPATH = '/trades', SERVERPORT = 35009"));
    const QStringList before = dumpDatabase(ctx.db);

    QStringList failures;
    UpgradeDatabase(ctx, false, &failures);
    AddNewColumnsAll(ctx, &failures);
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    EXPECT_EQ(dumpDatabase(ctx.db), before);
    EXPECT_TRUE(t.ui().texts().isEmpty());
}

TEST(SchemaUpgrade, SimulationRowsGetTheirSheetIndexOnAFileMadeBeforeIt)
{
    TempRoot t;
    auto &ctx = t.open();
    auto indexes = [&] {
        return rows(ctx.db, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name IN ('SimMin', 'TempSim') "
                            "ORDER BY name");
    };
    const QStringList made = {"text:SimMin_IX_SheetMarket", "text:TempSim_IX_SheetMarket"};
    ASSERT_EQ(indexes(), made);
    for (const char *index : {"SimMin_IX_SheetMarket", "TempSim_IX_SheetMarket"})
        exec(ctx.db, QStringLiteral("DROP INDEX %1").arg(QLatin1String(index)));
    exec(ctx.db, "INSERT INTO SimMin (Market, Sheet) VALUES (24000, 'NIFTY|29-Dec-2026')");

    QStringList failures;
    UpgradeDatabase(ctx, false, &failures);
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    EXPECT_EQ(indexes(), made);
    EXPECT_EQ(rows(ctx.db, "SELECT Market, Sheet FROM SimMin"), QStringList({"real:24000.0|text:NIFTY|29-Dec-2026"}));
}

// A file made before the history had its sheet index gets it at the start, its rows kept, and
// a sheet's query reads the index.
TEST(SchemaUpgrade, TradeHistoryGetsItsSheetIndexOnAFileMadeBeforeIt)
{
    TempRoot t;
    auto &ctx = t.open();
    auto indexes = [&] {
        return rows(ctx.db, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'TempTrack' ORDER BY name");
    };
    const QStringList made = {"text:TempTrack_IX_DatedTradeNo", "text:TempTrack_IX_SheetDatedTradeNo"};
    ASSERT_EQ(indexes(), made);
    exec(ctx.db, "DROP INDEX TempTrack_IX_SheetDatedTradeNo");
    exec(ctx.db, "INSERT INTO TempTrack (Dated, Sheet, Units) VALUES ('14/12/2026', 'NIFTY|29-Dec-2026', 50)");

    QStringList failures;
    UpgradeDatabase(ctx, false, &failures);
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    EXPECT_EQ(indexes(), made);
    EXPECT_EQ(rows(ctx.db, "SELECT Sheet, Units FROM TempTrack"), QStringList({"text:NIFTY|29-Dec-2026|integer:50"}));
    // A sheet's day, also of its exchange trades only, is read through the sheet's index, not
    // through the whole day's trades.
    for (const char *sql : {"SELECT F_O, sum(Units) FROM TempTrack WHERE Sheet = ? AND Dated = ? GROUP BY F_O",
                            "SELECT F_O, sum(Units) FROM TempTrack WHERE Sheet = ? AND Dated = ? AND TradeNo >= 0 "
                            "GROUP BY F_O"}) {
        QSqlQuery q(ctx.db.sql());
        ASSERT_TRUE(q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + QLatin1String(sql)));
        q.addBindValue("NIFTY|29-Dec-2026");
        q.addBindValue("14/12/2026");
        ASSERT_TRUE(q.exec());
        QString plan;
        while (q.next())
            plan += q.value(3).toString() + u'\n';
        EXPECT_TRUE(plan.contains("USING INDEX TempTrack_IX_SheetDatedTradeNo (Sheet=? AND Dated=?")) << sql << "\n"
                                                                                                     << plan.toStdString();
    }
}

TEST(SchemaUpgrade, TableWhoseRowsDoNotFitTheNewTypesStaysAsItWas)
{
    TempRoot t;
    auto &ctx = openAsItIs(t);
    exec(ctx.db, oldTable("SheetList", -1, {{"ExpSort", "TEXT"}}));
    // Eight characters, as a sort date has, but no number.
    exec(ctx.db, "INSERT INTO SheetList (Sheet, ExpSort) VALUES ('NIFTY|29-Dec-2026', '20261229'), "
                 "('OLD|29-Dec-2026', '2026DEC9')");
    const QString sqlBefore = scalar(ctx.db, "SELECT sql FROM sqlite_master WHERE name = 'SheetList'").toString();

    QStringList failures;
    UpgradeDatabaseSchema(ctx.db, &failures);
    EXPECT_FALSE(failures.isEmpty());
    EXPECT_EQ(rows(ctx.db, "SELECT Sheet, ExpSort FROM SheetList ORDER BY rowid"),
              QStringList({"text:NIFTY|29-Dec-2026|text:20261229", "text:OLD|29-Dec-2026|text:2026DEC9"}));
    EXPECT_EQ(scalar(ctx.db, "SELECT sql FROM sqlite_master WHERE name = 'SheetList'").toString(), sqlBefore);
    EXPECT_EQ(scalar(ctx.db, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'kv_%'").toInt(), 0);
}

// The layout before the sheet figures were 64-bit: the same table with those columns checked to
// 32 bits.
static QString thirtyTwoBitFigures(const QString &table)
{
    QStringList cols;
    for (ColumnDef c : schema::table(table).columns) {
        if (c.type == ColumnType::Int64)
            c.type = ColumnType::Int32;
        cols << schema::columnSql(c);
    }
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(schema::quoted(table), cols.join(QStringLiteral(", ")));
}

TEST(SchemaUpgrade, SheetFiguresBecome64BitKeepingTheirValues)
{
    TempRoot t;
    auto &ctx = openAsItIs(t);
    for (const char *table : {"SheetList", "TempSheetList"}) {
        exec(ctx.db, thirtyTwoBitFigures(table));
        exec(ctx.db, QStringLiteral("INSERT INTO %1 (Sheet, Balance, NetBalance, Stock, Prim, CallU, FutU, Expense, "
                                    "Future, ExpSort) VALUES ('INFY|29-Dec-2026', -2147483648, -2147482000, 2147483647, "
                                    "1999999999, -5, 7, 9379, 400, 20261229)")
                         .arg(table));
        ASSERT_FALSE(ctx.db.exec(QStringLiteral("UPDATE %1 SET Stock = 2500000000").arg(table)));
    }
    QStringList failures;
    UpgradeDatabaseSchema(ctx.db, &failures);
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    for (const char *table : {"SheetList", "TempSheetList"}) {
        SCOPED_TRACE(table);
        expectCurrentLayout(ctx.db, table);
        EXPECT_EQ(rows(ctx.db, QStringLiteral("SELECT Sheet, Balance, NetBalance, Stock, Prim, CallU, FutU, Expense, "
                                              "Future, ExpSort FROM %1")
                                   .arg(table)),
                  QStringList({"text:INFY|29-Dec-2026|integer:-2147483648|integer:-2147482000|integer:2147483647|"
                               "integer:1999999999|integer:-5|integer:7|integer:9379|integer:400|integer:20261229"}));
        // Rs 250 crore of stock and a loss past 2^31 fit now; a position is still 32-bit.
        EXPECT_TRUE(ctx.db.exec(QStringLiteral("UPDATE %1 SET Stock = 2500000000, Balance = -2500000000").arg(table)));
        EXPECT_FALSE(ctx.db.exec(QStringLiteral("UPDATE %1 SET Future = 2500000000").arg(table)));
    }
}

// An older file let a sheet be named in 60 characters. Its tables keep room for the name in every
// table that names sheets, whichever of them holds it, so the working copies fill and save.
TEST(SchemaUpgrade, ASheetNameLongerThanTheLayoutKeepsItsRoomEverywhere)
{
    TempRoot t;
    auto &ctx = openAsItIs(t);
    const QString longName = QString(48, u'N') + "|29-Dec-2026";
    ASSERT_EQ(longName.size(), 60);
    makeOldLayoutFile(ctx.db);
    exec(ctx.db, oldTable("TempExp"));
    exec(ctx.db, "INSERT INTO SheetList (Sheet, Market, ExpSort, Days, Symbol) VALUES ('" + longName
                     + "', 100, '20261229', 15, 'N')");
    exec(ctx.db, "INSERT INTO Sheets (Strike, C_P, Units, Traded, Sheet) VALUES (100, 'CE', 5, 2, '" + longName + "')");
    // Only the saved history holds the name; the working one never had it.
    exec(ctx.db, "INSERT INTO Track (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, Timed, DatedSort, Units_CF, "
                 "Sheet) VALUES ('14/12/2026', 'CE', 100, 5, 2, 7, '1', '2026-12-14 09:15:00', 20261214, 0, '"
                     + longName + "')");

    QStringList failures;
    UpgradeDatabase(ctx, false, &failures);
    AddNewColumnsAll(ctx, &failures);
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    for (const char *table : {"SheetList", "Sheets", "Track", "TempSheetList", "TempSheets", "TempTrack", "TempSheet"}) {
        SCOPED_TRACE(table);
        expectCurrentLayout(ctx.db, table, {"ExpSort", "Traded", "TradeNo", "Units"});
        EXPECT_EQ(StoredLayout(ctx.db, table).column("Sheet")->size, 60);
        // The name fits; one longer does not.
        EXPECT_TRUE(ctx.db.exec(QStringLiteral("INSERT INTO %1 (Sheet) VALUES ('%2')").arg(table, longName)));
        EXPECT_FALSE(ctx.db.exec(QStringLiteral("INSERT INTO %1 (Sheet) VALUES ('%2X')").arg(table, longName)));
        ASSERT_TRUE(ctx.db.exec(QStringLiteral("DELETE FROM %1 WHERE rowid = last_insert_rowid()").arg(table)));
    }
    // The other text columns keep the layout's width. The margin rows and the simulations name
    // the sheet as it is; an expense row's key adds its kind and side.
    EXPECT_EQ(StoredLayout(ctx.db, "SheetList").column("Symbol")->size, 50);
    for (const char *table : {"MarginReport", "SimMin", "TempSim"})
        EXPECT_EQ(StoredLayout(ctx.db, table).column("Sheet")->size, 60) << table;
    EXPECT_EQ(StoredLayout(ctx.db, "TempExp").column("Sheet")->size, 66);

    // Every start after that finds the file at its layout and changes nothing.
    const QStringList once = dumpDatabase(ctx.db);
    UpgradeDatabase(ctx, false, &failures);
    AddNewColumnsAll(ctx, &failures);
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    EXPECT_EQ(dumpDatabase(ctx.db), once);

    // The working tables are made as wide as the saved ones, and fill with the sheet.
    ASSERT_TRUE(RecreateWorkingTables(ctx));
    QString error;
    ASSERT_TRUE(FillWorkingTables(ctx, {}, &error)) << error.toStdString();
    EXPECT_EQ(scalar(ctx.db, "SELECT count(*) FROM TempSheetList WHERE Sheet = '" + longName + "'").toInt(), 1);
    EXPECT_EQ(scalar(ctx.db, "SELECT count(*) FROM TempTrack WHERE Sheet = '" + longName + "'").toInt(), 1);
    EXPECT_TRUE(SaveAllSheets(ctx, {}));
    EXPECT_EQ(scalar(ctx.db, "SELECT count(*) FROM Track WHERE Sheet = '" + longName + "'").toInt(), 1);
}

TEST(SchemaUpgrade, SettingsAlwaysEndsWithExactlyOneRow)
{
    const QString defaults = "null|null|null|null|text:mmdd|text:mmdd|text:mmdd|text:mmdd|text:NO|integer:10|text:NO|"
                             "integer:10|text:127.0.0.1|integer:2007|text:NO|integer:10|text:127.0.0.1|integer:2008|null";
    struct Case {
        const char *what;
        QStringList setup;
        QString expected;
    };
    const Case cases[] = {
        {"no table", {}, defaults},
        {"no row", {"CREATE TABLE SETTINGS (NSEDPATH TEXT, SERVERPORT INTEGER)"}, defaults},
        {"all null",
         {"CREATE TABLE SETTINGS (NSEDPATH TEXT, GETONLINEPRICEDELAY INTEGER, SERVERPORT INTEGER)",
          "INSERT INTO SETTINGS VALUES (NULL, NULL, NULL)"},
         defaults},
        {"values that no longer fit",
         {"CREATE TABLE SETTINGS (GETONLINEPRICE TEXT, SERVERPORT TEXT, ADMINPORT TEXT)",
          "INSERT INTO SETTINGS VALUES ('YESYESYES', 'abc', ' 2010 ')"},
         QString(defaults).replace("integer:2008", "integer:2010")},
        {"two rows: the first counts",
         {"CREATE TABLE SETTINGS (nsedpath TEXT, serverip TEXT)",
          "INSERT INTO SETTINGS VALUES ('/first', '10.0.0.1'), ('/second', '10.0.0.2')"},
         QString(defaults).replace(0, 4, "text:/first").replace("text:127.0.0.1|integer:2007", "text:10.0.0.1|integer:2007")},
    };
    for (const auto &c : cases) {
        TempRoot t;
        auto &ctx = openAsItIs(t);
        for (const auto &s : c.setup)
            exec(ctx.db, s);
        QString error;
        EXPECT_TRUE(RebuildSettingsTable(ctx.db, &error)) << c.what << ": " << error.toStdString();
        EXPECT_EQ(rows(ctx.db, "SELECT * FROM SETTINGS"), QStringList({c.expected})) << c.what;
        expectCurrentLayout(ctx.db, "SETTINGS");
    }
}

TEST(SchemaUpgrade, ContractTableIsMadeUsable)
{
    TempRoot t;
    auto &ctx = t.open();
    ASSERT_TRUE(ctx.db.exec("INSERT INTO NSEContract (Token, SYMBOL, ExpSort, Strike, Opt) VALUES (2885, 'X', 1, 0, 'XX')"));

    // Usable already: the rows stay.
    EXPECT_TRUE(EnsureNSEContractTable(ctx.db, false));
    EXPECT_EQ(scalar(ctx.db, "SELECT count(*) FROM NSEContract").toInt(), 1);

    // A table without the key column is made anew; a rebuild on request starts empty.
    ASSERT_TRUE(ctx.db.exec("DROP TABLE NSEContract"));
    ASSERT_TRUE(ctx.db.exec("CREATE TABLE NSEContract (Other INTEGER)"));
    EXPECT_TRUE(EnsureNSEContractTable(ctx.db, false));
    expectCurrentLayout(ctx.db, "NSEContract");
    ASSERT_TRUE(ctx.db.exec("INSERT INTO NSEContract (Token, SYMBOL, ExpSort, Strike, Opt) VALUES (1, 'X', 1, 0, 'XX')"));
    EXPECT_TRUE(EnsureNSEContractTable(ctx.db, true));
    EXPECT_EQ(scalar(ctx.db, "SELECT count(*) FROM NSEContract").toInt(), 0);

    // A view in the way cannot be dropped as a table: five tries, then no.
    ASSERT_TRUE(ctx.db.exec("DROP TABLE NSEContract"));
    ASSERT_TRUE(ctx.db.exec("CREATE VIEW NSEContract AS SELECT 1 AS Token"));
    EXPECT_FALSE(EnsureNSEContractTable(ctx.db, false));
    UpgradeDatabase(ctx, true);
    EXPECT_FALSE(t.ui().texts().contains("Database MDB updated!"));
}

TEST(SchemaUpgrade, SecondConnectionIsUpgradedOnlyWhenItIsAnotherFile)
{
    TempRoot t;
    auto &ctx = openAsItIs(t);
    EXPECT_FALSE(WorkingFileIsNotDefault(ctx));

    // The working connection on another file of Masters: both files are upgraded.
    const QString other = ctx.paths.file("Masters/Other.mdb");
    ASSERT_TRUE(ctx.db.open(other));
    EXPECT_TRUE(WorkingFileIsNotDefault(ctx));
    exec(ctx.db, oldTable("Track", 11));
    exec(ctx.dbSEC, oldTable("Track", 11));
    UpgradeDatabase(ctx, false);
    AddNewColumnsAll(ctx);
    expectCurrentLayout(ctx.db, "Track");
    expectCurrentLayout(ctx.dbSEC, "Track");
}
