/*
 * Checks the script-master store functions, each test against a fresh temporary root.
 * InsertScriptMaster upper-cases the symbol and, for some exact commodity names, puts its own lot
 * size in place of the given one. Lookups, deletes and updates match a symbol without case but
 * literally, so "_" and "%" never act as wildcards. updateScriptMaster parses text fields and
 * writes either all of them or nothing. The working-sheet checks look only at TempSheetList.
 * scriptMasterRows returns rows ordered by symbol without regard to case.
 */
#include "store/schema.h"
#include "store/scriptmaster.h"
#include "support/fixtures.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace kav;

namespace {

// Inserts a working-sheet row that holds only Sheet and Symbol. The table name is formatted into
// the SQL, while the values are bound. Being void, the helper may use ASSERT, which returns from
// the helper alone.
void addWorkingSheet(Database &db, const QString &table, const QString &sheet, const QString &symbol)
{
    QSqlQuery q = db.query();
    ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO %1 (Sheet, Symbol) VALUES (?, ?)").arg(table)));
    q.addBindValue(sheet);
    q.addBindValue(symbol);
    ASSERT_TRUE(q.exec());
}

// Returns the symbols in the order that scriptMasterRows yields them.
QStringList symbols(Database &db)
{
    QStringList out;
    for (const auto &r : scriptMasterRows(db))
        out << r.Symbol;
    return out;
}

} // namespace

TEST(ScriptMaster, InsertUpperCasesAndTakesCommodityLotsByExactName)
{
    const struct {
        const char *symbol;
        int16_t lot;
        const char *storedSymbol;
        int storedLot;
    } cases[] = {
        {"GOLDM", 1, "GOLDM", 10},         {"goldm", 1, "GOLDM", 1},       {"SILVERMIC", 7, "SILVERMIC", 1},
        {"ALUMINIUM", 1, "ALUMINIUM", 5000}, {"WTICRUDEM", 3, "WTICRUDEM", 10}, {"nifty", 50, "NIFTY", 50},
        {"GOLD ", 2, "GOLD ", 2},
    };
    for (const auto &c : cases) {
        // A new root is made for each case, so exactly one row is expected.
        test::TempRoot t;
        auto &ctx = t.open();
        QString error;
        // Of the four trailing figures, the test checks only the fifth argument as OptMargin and
        // the sixth as SecondLine.
        ASSERT_TRUE(InsertScriptMaster(ctx.db, QString::fromLatin1(c.symbol), c.lot, 1.5, 2.5, 101.25, 2885, &error))
            << c.symbol << ": " << error.toStdString();
        const auto rows = scriptMasterRows(ctx.db);
        ASSERT_EQ(rows.size(), 1) << c.symbol;
        EXPECT_EQ(rows[0].Symbol.toStdString(), c.storedSymbol) << c.symbol;
        EXPECT_EQ(rows[0].LotSize, c.storedLot) << c.symbol;
        EXPECT_DOUBLE_EQ(rows[0].OptMargin, 101.25) << c.symbol;
        EXPECT_DOUBLE_EQ(rows[0].SecondLine, 2885) << c.symbol;
    }
}

TEST(ScriptMaster, LookUpIgnoresCaseButNeverTreatsSymbolsAsPatterns)
{
    test::TempRoot t;
    auto &ctx = t.open();
    // These symbols pair with each other so that any pattern matching would show: "A_C" against
    // "ABC", and "X%" against "XY".
    for (const char *s : {"A_C", "ABC", "X%", "XY", "NIFTY"})
        ASSERT_TRUE(InsertScriptMaster(ctx.db, QString::fromLatin1(s), 1, 0, 0, 0, 0));

    EXPECT_TRUE(scriptMasterHasSymbol(ctx.db, QStringLiteral("nifty")));
    EXPECT_TRUE(scriptMasterHasSymbol(ctx.db, QStringLiteral("a_c")));
    // Under LIKE, "A%" and "_BC" would both match "ABC", and these must not be found. "NIFT" must
    // not match as a prefix.
    EXPECT_FALSE(scriptMasterHasSymbol(ctx.db, QStringLiteral("A%")));
    EXPECT_FALSE(scriptMasterHasSymbol(ctx.db, QStringLiteral("_BC")));
    EXPECT_FALSE(scriptMasterHasSymbol(ctx.db, QStringLiteral("NIFT")));

    // Only "A_C" may go, not "ABC". The update of "X%" must leave "XY" with its lot of 1.
    ASSERT_TRUE(deleteScriptMaster(ctx.db, QStringLiteral("A_C")));
    ASSERT_TRUE(updateScriptMaster(ctx.db, QStringLiteral("X%"), QStringLiteral("9"), QStringLiteral("1"),
                                   QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")));
    EXPECT_EQ(symbols(ctx.db), (QStringList{"ABC", "NIFTY", "X%", "XY"}));
    EXPECT_EQ(findScriptMaster(ctx.db, QStringLiteral("X%"))->LotSize, 9);
    EXPECT_EQ(findScriptMaster(ctx.db, QStringLiteral("XY"))->LotSize, 1);

    // A working sheet of "A_C" would not guard "ABC".
    addWorkingSheet(ctx.db, QStringLiteral("TempSheetList"), QStringLiteral("A_C|30-Dec-2026"), QStringLiteral("A_C"));
    EXPECT_FALSE(workingSheetUsesSymbol(ctx.db, QStringLiteral("ABC")));
    // The symbol is matched without case, but still literally.
    EXPECT_TRUE(workingSheetUsesSymbol(ctx.db, QStringLiteral("a_c")));
}

TEST(ScriptMaster, UpdateStoresTypedValuesOrNothing)
{
    test::TempRoot t;
    auto &ctx = t.open();
    ASSERT_TRUE(InsertScriptMaster(ctx.db, QStringLiteral("NIFTY"), 50, 3, 0, 0, 26000));

    QString error;
    // The lot text " 72.5 " is trimmed and rounded to 72. ExpMargin comes from the second text and
    // OptMargin from the fourth.
    ASSERT_TRUE(updateScriptMaster(ctx.db, QStringLiteral("nifty"), QStringLiteral(" 72.5 "), QStringLiteral("3.5"),
                                   QStringLiteral("12"), QStringLiteral("24100.05"), QStringLiteral("26000"), &error))
        << error.toStdString();
    auto row = findScriptMaster(ctx.db, QStringLiteral("NIFTY"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->LotSize, 72); // halves go to the even neighbour
    EXPECT_DOUBLE_EQ(row->ExpMargin, 3.5);
    EXPECT_DOUBLE_EQ(row->OptMargin, 24100.05);

    // 40000 does not fit LotSize's 16 bits. The update fails, and the error names the column.
    EXPECT_FALSE(updateScriptMaster(ctx.db, QStringLiteral("NIFTY"), QStringLiteral("40000"), QStringLiteral("1"),
                                    QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("LotSize"))) << error.toStdString();
    // A non-number ExpMargin fails the update as well. The check that follows shows that lot 5 was
    // not written either, so nothing is written in part.
    EXPECT_FALSE(updateScriptMaster(ctx.db, QStringLiteral("NIFTY"), QStringLiteral("5"), QStringLiteral("abc"),
                                    QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), &error));
    row = findScriptMaster(ctx.db, QStringLiteral("NIFTY"));
    EXPECT_EQ(row->LotSize, 72);
    EXPECT_DOUBLE_EQ(row->ExpMargin, 3.5);
}

TEST(ScriptMaster, OnlyWorkingSheetsGuardASymbol)
{
    test::TempRoot t;
    auto &ctx = t.open();
    // Sheets in SheetList do not count. Only a row in TempSheetList makes working sheets exist and
    // guards its symbol.
    EXPECT_FALSE(workingSheetsExist(ctx.db));
    addWorkingSheet(ctx.db, QStringLiteral("SheetList"), QStringLiteral("TCS|30-Dec-2026"), QStringLiteral("TCS"));
    EXPECT_FALSE(workingSheetsExist(ctx.db));
    EXPECT_FALSE(workingSheetUsesSymbol(ctx.db, QStringLiteral("TCS")));
    addWorkingSheet(ctx.db, QStringLiteral("TempSheetList"), QStringLiteral("NIFTY|30-Dec-2026"), QStringLiteral("NIFTY"));
    EXPECT_TRUE(workingSheetsExist(ctx.db));
    EXPECT_TRUE(workingSheetUsesSymbol(ctx.db, QStringLiteral("Nifty")));
}

TEST(ScriptMaster, RowsComeOrderedBySymbolWithoutCase)
{
    test::TempRoot t;
    auto &ctx = t.open();
    // "banknifty" is stored upper-cased, and the rows then come back in alphabetical order
    // whatever order they were inserted in.
    for (const char *s : {"ZINC", "banknifty", "NIFTY", "ACC"})
        ASSERT_TRUE(InsertScriptMaster(ctx.db, QString::fromLatin1(s), 1, 0, 0, 0, 0));
    EXPECT_EQ(symbols(ctx.db), (QStringList{"ACC", "BANKNIFTY", "NIFTY", "ZINC"}));
    // deleteAllScriptMaster must leave no rows at all.
    ASSERT_TRUE(deleteAllScriptMaster(ctx.db));
    EXPECT_TRUE(symbols(ctx.db).isEmpty());
}
