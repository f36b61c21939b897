#include "core/database.h"
#include "store/schema.h"
#include "support/fixtures.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::TempRoot;

namespace {

struct ColumnInfo {
    QString name;
    QString type;
};

QList<ColumnInfo> columnsOf(Database &db, const QString &table)
{
    QList<ColumnInfo> out;
    QSqlQuery q(db.sql());
    q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(schema::quoted(table)));
    while (q.next())
        out.append({q.value(1).toString(), q.value(2).toString()});
    return out;
}

// Drops the types so that a test can compare only the column names and their order.
QStringList names(const QList<ColumnInfo> &cols)
{
    QStringList n;
    for (const auto &c : cols)
        n << c.name;
    return n;
}

// Returns the first field of the first row. A failed statement or an empty result gives an invalid
// QVariant, which reads as 0 or as empty text, so the EXPECT that follows fails instead of the
// test stopping.
QVariant scalar(Database &db, const QString &sql)
{
    QSqlQuery q(db.sql());
    if (!q.exec(sql) || !q.next())
        return QVariant();
    return q.value(0);
}

} // namespace

TEST(LocalDatabase, FirstStartCreatesEveryTableWithTheColumnsInOrder)
{
    TempRoot t;
    auto &ctx = t.open();
    // SheetList and TempSheetList share this 44-column layout. Names such as "SPAN Margin" contain
    // a space, so any SQL that is built from these names must quote them.
    const QStringList sheetList = {
        "Sheet", "Balance", "Expense", "Market", "CallIV", "PutIV", "DNeutral", "Delta", "Gamma", "Vega", "Theta",
        "Rho", "Future", "Traded", "Equity", "ETraded", "FutR", "EquR", "CallR", "PutR", "FutU", "EquU", "CallU",
        "PutU", "ExpFuture", "ExpEquity", "ExpOptions", "Expiry", "CreatedOn", "Name", "Below", "Above",
        "PriceDiff", "IntRate", "Days", "Prim", "PrimR", "Stock", "Symbol", "ExpSort", "SPAN Margin", "Exposure",
        "Exposure Margin", "NetBalance"};
    const QStringList sheets = {"Strike", "C_P", "Units", "Traded", "Price", "IV", "Delta", "Gamma", "Theta",
                                "Vega", "Rho", "DVal", "GVal", "TVal", "VVal", "RVal", "DNeutral", "GNeutral",
                                "Sheet", "LTP", "TIV", "LIV", "UnH", "UnHQty", "Token", "Symbol", "ExpSort"};
    // The history's twelve columns, then the charge each booking added.
    const QStringList track = {"Dated", "F_O", "Strike", "Units", "Traded", "TradeNo", "TradeNum", "Timed",
                               "DatedSort", "Units_CF", "Sheet", "Exchange", "Charge"};
    // These checks pin the size of each expected list, so a name left out of the list cannot slip
    // through as a shorter match.
    ASSERT_EQ(sheetList.size(), 44);
    ASSERT_EQ(sheets.size(), 27);
    EXPECT_EQ(names(columnsOf(ctx.db, "SheetList")), sheetList);
    EXPECT_EQ(names(columnsOf(ctx.db, "TempSheetList")), sheetList);
    EXPECT_EQ(names(columnsOf(ctx.db, "Sheets")), sheets);
    EXPECT_EQ(names(columnsOf(ctx.db, "TempSheets")), sheets);
    EXPECT_EQ(names(columnsOf(ctx.db, "TempSheet")), sheets);
    EXPECT_EQ(names(columnsOf(ctx.db, "Track")), track);
    EXPECT_EQ(names(columnsOf(ctx.db, "TempTrack")), track);
    // CHARGES, and the tables below it, are checked only by column count and a few names.
    EXPECT_EQ(columnsOf(ctx.db, "CHARGES").size(), 43);
    EXPECT_EQ(columnsOf(ctx.db, "CHARGES")[0].name, "TC_F");
    EXPECT_EQ(columnsOf(ctx.db, "CHARGES")[39].name, "CARRYFW_E_CARRYFW");
    EXPECT_EQ(names(columnsOf(ctx.db, "NSEContract")),
              QStringList({"Token", "SYMBOL", "ExpSort", "Strike", "Opt", "CLOSEPRICE", "LTP", "WAP"}));
    EXPECT_EQ(columnsOf(ctx.db, "MarginReport").size(), 13);
    EXPECT_EQ(columnsOf(ctx.db, "NetPosition").size(), 17);
    EXPECT_EQ(columnsOf(ctx.db, "SimMin").size(), 16);
    EXPECT_EQ(columnsOf(ctx.db, "TempExp").size(), 10);
    EXPECT_EQ(columnsOf(ctx.db, "ScriptMaster").size(), 6);

    // Whole numbers are INTEGER, currency and doubles REAL (the expense columns keep fractions).
    const auto cols = columnsOf(ctx.db, "TempSheetList");
    // Index 1 is Balance, 3 is Market, 24 is ExpFuture and 0 is Sheet in the sheetList order
    // above.
    EXPECT_EQ(cols[1].type, "INTEGER");
    EXPECT_EQ(cols[3].type, "REAL");
    EXPECT_EQ(cols[24].type, "REAL");
    EXPECT_EQ(cols[0].type, "TEXT");

    // The working tables carry their keys under table-prefixed names.
    EXPECT_EQ(scalar(ctx.db, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name IN "
                             "('TempSheetList_PK_sheet','TempSheetList_PK_token','TempSheets_PK_sheet','TempSheets_PK_token')")
                  .toInt(),
              4);

    // SETTINGS has its one default row; the log-in table its default account.
    QSqlQuery q(ctx.db.sql());
    // SETTINGS is compared field by field as text against schema::settingsDefaultRow(). The next()
    // after the loop proves that there is exactly one row.
    ASSERT_TRUE(q.exec("SELECT * FROM SETTINGS"));
    ASSERT_TRUE(q.next());
    const QVariantList expected = schema::settingsDefaultRow();
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(q.value(i).toString(), expected[i].toString()) << "column " << i;
    EXPECT_FALSE(q.next());
    // The default account is seeded on first start, while NSEContract starts empty.
    EXPECT_EQ(scalar(ctx.db, "SELECT count(*) FROM UserPassword WHERE User = 'MERLO'").toInt(), 1);
    EXPECT_EQ(scalar(ctx.db, "SELECT count(*) FROM NSEContract").toInt(), 0);
}

TEST(LocalDatabase, SecondStartOpensTheSameFileUnchanged)
{
    TempRoot t;
    {
        auto &ctx = t.open();
        ASSERT_TRUE(ctx.db.exec("INSERT INTO ScriptMaster (Symbol, LotSize) VALUES ('NIFTY', 75)"));
        // Both connections are closed before the second open, so the second open starts from the
        // file as it was written.
        ctx.db.close();
        ctx.dbSEC.close();
    }
    // A second open on the same root must reuse the existing file rather than create a new one.
    auto &ctx = t.open();
    // The row was inserted as 'NIFTY' and is found with 'nifty', which shows that the Symbol
    // comparison ignores letter case.
    EXPECT_EQ(scalar(ctx.db, "SELECT LotSize FROM ScriptMaster WHERE Symbol = 'nifty'").toInt(), 75);
    // Counts of 1 show that the default rows are not seeded a second time when the file already
    // exists.
    EXPECT_EQ(scalar(ctx.db, "SELECT count(*) FROM SETTINGS").toInt(), 1);
    EXPECT_EQ(scalar(ctx.db, "SELECT count(*) FROM UserPassword").toInt(), 1);
    const auto perms = QFileInfo(ctx.paths.databaseFile()).permissions();
    // No read or write bit for group or others may be set on the database file.
    EXPECT_EQ(perms & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    EXPECT_TRUE(QFileInfo(ctx.paths.outputsFolder()).isDir());
}

TEST(LocalDatabase, WrittenValuesAreCoercedToTheirColumns)
{
    TempRoot t;
    auto &ctx = t.open();
    const auto &def = schema::table("TempSheets");
    struct Case {
        const char *column;
        QVariant in;
        QVariant stored;
    };
    // Units is a whole-number column, where halves go to the even neighbour: 2.5 becomes 2, 3.5
    // becomes 4 and -2.5 becomes -2. The text " 7 " is trimmed and parsed. Traded keeps four
    // decimals, with ties to even: 1.23455 becomes 1.2346 and 1.23445 becomes 1.2344. LIV accepts
    // 32767, the top of the 16-bit range, and DNeutral keeps the full double.
    const Case cases[] = {
        {"Units", 2.5, 2},        {"Units", 3.5, 4},           {"Units", -2.5, -2},
        {"Units", QString(" 7 "), 7}, {"Traded", 1.23456, 1.2346}, {"Traded", 1.23455, 1.2346},
        {"Traded", 1.23445, 1.2344}, {"LIV", 32767, 32767},       {"DNeutral", 1.23456789, 1.23456789},
    };
    for (const auto &c : cases) {
        QString error;
        // def.column() is dereferenced without a check, so every column name in the cases must
        // exist in TempSheets.
        const auto v = schema::coerce(*def.column(c.column), c.in, &error);
        ASSERT_TRUE(v.has_value()) << c.column << " " << error.toStdString();
        // The values are compared as doubles, so an integer result and a double expectation such
        // as 2 and 2.0 count as equal.
        EXPECT_EQ(v->toDouble(), c.stored.toDouble()) << c.column << " " << c.in.toString().toStdString();
    }

    // The row must have one entry per column, in column order. Entries that are never assigned
    // stay as null QVariants.
    RowInserter ins(ctx.db, def);
    QVariantList row(def.columns.size());
    row[def.columnIndex("Strike")] = 24000.123456;
    row[def.columnIndex("C_P")] = "CE";
    row[def.columnIndex("Units")] = 2.5;
    row[def.columnIndex("Sheet")] = "NIFTY|30-Dec-2026";
    QString error;
    ASSERT_TRUE(ins.insert(row, &error)) << error.toStdString();
    EXPECT_EQ(scalar(ctx.db, "SELECT Units FROM TempSheets").toInt(), 2);
    // Strike 24000.123456 is stored rounded to four decimals, 24000.1235.
    EXPECT_DOUBLE_EQ(scalar(ctx.db, "SELECT Strike FROM TempSheets").toDouble(), 24000.1235);
    // typeof() checks SQLite's storage class, proving that Units was stored as an integer and not
    // as a real that only reads back as 2.
    EXPECT_EQ(scalar(ctx.db, "SELECT typeof(Units) FROM TempSheets").toString(), "integer");
}

TEST(LocalDatabase, ValuesThatDoNotFitAreRefused)
{
    TempRoot t;
    auto &ctx = t.open();
    const auto &def = schema::table("TempSheetList");
    const QString name50(50, u'A');
    const QString name51(51, u'A');
    QString error;
    // Sheet holds at most 50 characters: 50 are accepted and 51 are refused.
    EXPECT_TRUE(schema::coerce(*def.column("Sheet"), name50, &error).has_value());
    EXPECT_FALSE(schema::coerce(*def.column("Sheet"), name51, &error).has_value());
    // Future is a 32-bit column, so 2^31 is one past its top and is refused.
    EXPECT_FALSE(schema::coerce(*def.column("Future"), 2147483648.0, &error).has_value());
    // A sheet's money figures pass 2^31 (Rs 215 crore) but not 64 bits.
    EXPECT_EQ(schema::coerce(*def.column("Balance"), -2500000000.0, &error).value_or(0).toLongLong(), -2500000000LL);
    // 1e19 is beyond the 64-bit maximum of about 9.22e18, and "abc" is no number.
    EXPECT_FALSE(schema::coerce(*def.column("Balance"), 1e19, &error).has_value());
    EXPECT_FALSE(schema::coerce(*def.column("Balance"), QString("abc"), &error).has_value());
    // LotSize is a 16-bit column, so 32768 is refused.
    EXPECT_FALSE(schema::coerce(*schema::table("ScriptMaster").column("LotSize"), 32768, &error).has_value());

    // The table refuses them too when a statement goes around the data layer.
    struct Bad {
        const char *sql;
    };
    // Each statement must fail on the table's own rules: text too long, a lot out of range, a
    // fraction or a word in Units, and a date-time not in the stored yyyy-MM-dd form.
    const Bad bad[] = {
        {"INSERT INTO TempSheetList (Sheet) VALUES ('AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA')"},
        {"INSERT INTO ScriptMaster (Symbol, LotSize) VALUES ('X', 32768)"},
        {"INSERT INTO TempSheets (Units) VALUES (2.5)"},
        {"INSERT INTO TempSheets (Units) VALUES ('many')"},
        {"INSERT INTO TempTrack (Timed) VALUES ('14/12/2026 10:00')"},
    };
    for (const auto &b : bad)
        EXPECT_FALSE(ctx.db.exec(b.sql)) << b.sql;
    // The same insert with exactly 50 characters succeeds, which shows that the refusals above
    // come from the limits and not from the way the SQL is written.
    EXPECT_TRUE(ctx.db.exec("INSERT INTO TempSheetList (Sheet) VALUES ('" + name50 + "')"));
}

TEST(LocalDatabase, TextComparesWithoutCaseAndDateTimesSort)
{
    TempRoot t;
    auto &ctx = t.open();
    RowInserter ins(ctx.db, schema::table("TempTrack"));
    const QDateTime later(QDate(2026, 12, 14), QTime(9, 30, 5));
    const QDateTime earlier(QDate(2026, 1, 2), QTime(15, 0, 0));
    // The later time is inserted first, so the ascending result must come from ORDER BY and not
    // from insertion order.
    for (const auto &when : {later, earlier}) {
        QString error;
        // The thirteen values follow Track's column order, from Dated to Charge, with F_O in lower
        // case and Sheet in mixed case.
        ASSERT_TRUE(ins.insert({"14/12/2026", "ce", 100.0, 1, 2.5, 10.0, "5", when, 20261214, 0,
                                "Nifty|30-Dec-2026", "NFO", 2.5},
                               &error))
            << error.toStdString();
    }
    // The query uses upper case in both F_O and Sheet and still matches both rows.
    EXPECT_EQ(scalar(ctx.db, "SELECT count(*) FROM TempTrack WHERE F_O = 'CE' AND Sheet = 'NIFTY|30-DEC-2026'").toInt(), 2);
    // Timed is stored as "yyyy-MM-dd HH:mm:ss" text, so sorting it as text is chronological.
    EXPECT_EQ(scalar(ctx.db, "SELECT Timed FROM TempTrack ORDER BY Timed LIMIT 1").toString(), "2026-01-02 15:00:00");
}

TEST(LocalDatabase, WholeTableCopiesKeepEveryValue)
{
    TempRoot t;
    auto &ctx = t.open();
    const auto &def = schema::table("TempSheetList");
    QVariantList row;
    // Each column gets a value that is distinct and fits its type. The Int64 values are i·10^12+1,
    // far above 32 bits, so any narrowing along the way changes them.
    for (int i = 0; i < def.columns.size(); ++i) {
        const auto type = def.columns[i].type;
        if (type == ColumnType::Text)
            row << QStringLiteral("t%1").arg(i);
        else if (type == ColumnType::Int32)
            row << i * 1000 + 1;
        else if (type == ColumnType::Int64)
            row << qint64(i) * 1000000000000LL + 1;
        else
            row << i + 0.1234;
    }
    ASSERT_TRUE(RowInserter(ctx.db, def).insert(row));
    // Both copies use SELECT *, which only works because SheetList and TempSheetList have the same
    // columns in the same order.
    ASSERT_TRUE(ctx.db.exec("INSERT INTO SheetList SELECT * FROM TempSheetList"));
    ASSERT_TRUE(ctx.db.exec("DELETE FROM TempSheetList"));
    ASSERT_TRUE(ctx.db.exec("INSERT INTO TempSheetList SELECT * FROM SheetList"));
    QSqlQuery q(ctx.db.sql());
    ASSERT_TRUE(q.exec("SELECT * FROM TempSheetList"));
    ASSERT_TRUE(q.next());
    // Every value must come back unchanged after going there and back through SheetList. The
    // comparison is made as text.
    for (int i = 0; i < row.size(); ++i)
        EXPECT_EQ(q.value(i).toString(), row[i].toString()) << def.columns[i].name.toStdString();
}
