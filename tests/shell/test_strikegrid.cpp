/*
 * Tests the strike grid: building the strike-row queries from display settings, reading a sheet's
 * rows through them, choosing which query to run, filling the grid's headers, widths and formatted
 * cells, and the column lookup helpers. StrikeRowsFixture books one INFY sheet through the engine
 * and adds an untraded strike row. The query tests then run BuildStrikeQueries output through
 * ReadStrikeRows and compare rows reduced to strike, type and units. The grid-fill tests use
 * hand-built StrikeRows, so they never touch the database.
 */
#include "shell/strikegrid.h"
#include "support/bookfixture.h"
#include "support/qtprint.h"
#include "store/schema.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace kav;

namespace {

// Every fixture booking uses this time, so it plays no part in which rows a query returns.
const QString kTime = QStringLiteral("14/12/2026 10:15:00");

// INFY expiring 29/12/2026: 5000 CE long 50, 5000 PE bought and sold (flat, traded), 5100 CE with no
// trades, a future and an equity position, and the future and equity rows every sheet has.
class StrikeRowsFixture : public test::BookFixture {
public:
    StrikeRowsFixture()
    {
        sheet = addSheet(QStringLiteral("INFY"), QDate(2026, 12, 29));
        BookingEngine &e = engine();
        EXPECT_TRUE(e.ModifyOption(sheet, 5000, "CE", 50, 100, 1, "1", kTime, true, false, "NSE"));
        // The two 5000 PE bookings of +25 and -25 net to zero, so that strike shows in Traded
        // results but not in Open ones.
        EXPECT_TRUE(e.ModifyOption(sheet, 5000, "PE", 25, 80, 2, "2", kTime, true, false, "NSE"));
        EXPECT_TRUE(e.ModifyOption(sheet, 5000, "PE", -25, 90, 3, "3", kTime, true, false, "NSE"));
        EXPECT_TRUE(e.ModifyFuture(sheet, 75, 5050, 4, "4", kTime, true, false, "NSE"));
        EXPECT_TRUE(e.ModifyEquity(sheet, 10, 4990, 5, "5", kTime, true, false, "NSE"));
        // 5100 CE has a row but no trades, so it appears only in the All query.
        EXPECT_TRUE(sheets().AddStrikeRow(ctx().db, "TempSheets", sheet, 5100, "CE", 20));
        // The rebuild copies open future and equity units into their rows.
        QSqlQuery q(ctx().db.sql());
        // These units match the bookings above; the second test moves the positions afterwards so
        // these copies go stale.
        EXPECT_TRUE(q.exec("UPDATE TempSheets SET Units = 75 WHERE C_P = 'F'"));
        EXPECT_TRUE(q.exec("UPDATE TempSheets SET Units = 10 WHERE C_P = 'E'"));
    }

    // "Strike C_P" of the rows a query returns, in order.
    QStringList keys(const QString &sql)
    {
        StrikeRows rows;
        QString error;
        EXPECT_TRUE(ReadStrikeRows(ctx().db, sql, sheet, &rows, &error)) << error.toStdString();
        // Columns are found by name, so the key does not depend on the table's column order.
        const qsizetype strike = rows.columns.indexOf(QStringLiteral("Strike"));
        const qsizetype kind = rows.columns.indexOf(QStringLiteral("C_P"));
        QStringList out;
        for (const auto &r : rows.rows)
            out << r[strike].toString() + u' ' + r[kind].toString();
        return out;
    }

    // Sheet id from addSheet, passed to every ReadStrikeRows call as the bound sheet value.
    QString sheet;
};

} // namespace

TEST(StrikeQueries, RowsByEquityFutureSwitchesOrderAndQuery)
{
    // Settings flags, then the expected keys joined by '|' for the All, Open and Traded queries.
    struct Case {
        int showEQ, showFUT, byType, desc;
        const char *all, *open, *traded;
    };
    // The table shows that the E row comes before the F row, both ahead of the options. Desc puts
    // PE before CE at the same strike. ByType without Desc orders CE strikes before PE strikes.
    const Case cases[] = {
        {0, 0, 0, 0, "5000 CE|5000 PE|5100 CE", "5000 CE", "5000 CE|5000 PE"},
        {1, 0, 0, 0, "0 E|5000 CE|5000 PE|5100 CE", "0 E|5000 CE", "0 E|5000 CE|5000 PE"},
        {0, 1, 0, 0, "0 F|5000 CE|5000 PE|5100 CE", "0 F|5000 CE", "0 F|5000 CE|5000 PE"},
        {1, 1, 0, 0, "0 E|0 F|5000 CE|5000 PE|5100 CE", "0 E|0 F|5000 CE", "0 E|0 F|5000 CE|5000 PE"},
        {0, 0, 0, 1, "5000 PE|5000 CE|5100 CE", "5000 CE", "5000 PE|5000 CE"},
        {0, 0, 1, 0, "5000 CE|5100 CE|5000 PE", "5000 CE", "5000 CE|5000 PE"},
        {0, 0, 1, 1, "5000 PE|5000 CE|5100 CE", "5000 CE", "5000 PE|5000 CE"},
    };
    StrikeRowsFixture f;
    for (const Case &c : cases) {
        // Each case starts from a fresh copy of the fixture settings, so flags from an earlier
        // case never carry into the next.
        Settings s = f.ctx().settings;
        s.intShowEQ = c.showEQ;
        s.intShowFUT = c.showFUT;
        s.intOrderByOptType = c.byType;
        s.intOrderByOptDESC = c.desc;
        const StrikeQueries q = BuildStrikeQueries(s);
        // Labels each failure with the case that produced it.
        const QString inputs = QStringLiteral("ShowEQ %1 ShowFUT %2 ByType %3 Desc %4")
                                   .arg(c.showEQ).arg(c.showFUT).arg(c.byType).arg(c.desc);
        EXPECT_EQ(f.keys(q.strStrikeQueryAll).join(u'|'), QLatin1String(c.all)) << inputs.toStdString();
        EXPECT_EQ(f.keys(q.strStrikeQueryOpen).join(u'|'), QLatin1String(c.open)) << inputs.toStdString();
        EXPECT_EQ(f.keys(q.strStrikeQueryTraded).join(u'|'), QLatin1String(c.traded)) << inputs.toStdString();
    }
}

// The future and equity rows show the sheet's own positions: a booking that moves them while
// the sheet is shown leaves the units copied at its opening behind, and the grid does not show those.
TEST(StrikeQueries, FutureAndEquityRowsShowTheSheetsPositions)
{
    StrikeRowsFixture f;
    // Selling 75 flattens the future and selling 4 leaves 6 equity, while the table still holds
    // the 75 and 10 copied in the fixture.
    ASSERT_TRUE(f.engine().ModifyFuture(f.sheet, -75, 5060, 6, "6", kTime, true, false, "NSE"));
    ASSERT_TRUE(f.engine().ModifyEquity(f.sheet, -4, 5000, 7, "7", kTime, true, false, "NSE"));
    Settings s = f.ctx().settings;
    s.intShowEQ = 1;
    s.intShowFUT = 1;
    const StrikeQueries q = BuildStrikeQueries(s);
    auto units = [&f](const QString &sql) {
        StrikeRows rows;
        EXPECT_TRUE(ReadStrikeRows(f.ctx().db, sql, f.sheet, &rows));
        const qsizetype strike = rows.columns.indexOf("Strike"), kind = rows.columns.indexOf("C_P");
        const qsizetype units = rows.columns.indexOf("Units");
        QStringList out;
        for (const QVariantList &r : rows.rows)
            out << QStringLiteral("%1 %2 %3").arg(r[strike].toString(), r[kind].toString(), r[units].toString());
        return out;
    };
    // F shows 0 and E shows 6 rather than 75 and 10, so the rows take the sheet's live positions.
    // The flat future then drops out of Open.
    EXPECT_EQ(units(q.strStrikeQueryAll), QStringList({"0 E 6", "0 F 0", "5000 CE 50", "5000 PE 0", "5100 CE 0"}));
    EXPECT_EQ(units(q.strStrikeQueryOpen), QStringList({"0 E 6", "5000 CE 50"}));
    // Every column of the table, in its order.
    StrikeRows rows;
    ASSERT_TRUE(ReadStrikeRows(f.ctx().db, q.strStrikeQueryAll, f.sheet, &rows));
    // The All query returns every TempSheets column in schema order.
    EXPECT_EQ(rows.columns, schema::table("TempSheets").columnNames());
}

TEST(StrikeQueries, TheSheetIdIsABoundValueAndAnEmptyQueryFallsBack)
{
    StrikeRowsFixture f;
    const StrikeQueries q = BuildStrikeQueries(f.ctx().settings);
    // The sheet id is never spliced into the SQL text.
    EXPECT_FALSE(q.strStrikeQueryAll.contains(f.sheet));
    StrikeRows rows;
    // A quote and an OR clause inside the id are compared as one value, so the read still succeeds
    // but matches nothing.
    ASSERT_TRUE(ReadStrikeRows(f.ctx().db, q.strStrikeQueryAll, QStringLiteral("INFY|29-Dec-2026' OR '1'='1"), &rows));
    EXPECT_TRUE(rows.rows.isEmpty());

    // Mode 1 picks Open and 0 picks Traded; an empty Open falls back to Traded, then to All, and
    // all empty gives an empty string.
    EXPECT_EQ(StrikeQueryToUse(q, 1), q.strStrikeQueryOpen);
    EXPECT_EQ(StrikeQueryToUse(q, 0), q.strStrikeQueryTraded);
    StrikeQueries partial = q;
    partial.strStrikeQueryOpen.clear();
    EXPECT_EQ(StrikeQueryToUse(partial, 1), q.strStrikeQueryTraded);
    partial.strStrikeQueryTraded.clear();
    EXPECT_EQ(StrikeQueryToUse(partial, 1), q.strStrikeQueryAll);
    EXPECT_EQ(StrikeQueryToUse(StrikeQueries{}, 1), QString());
}

namespace {

StrikeRows sampleRows()
{
    StrikeRows rows;
    rows.columns = {"Strike", "C_P", "Units", "Traded", "Gamma", "DVal", "GVal", "UnH", "LIV", "UnHQty", "LTP"};
    // The first row has a null LTP and the second a negative Units, to exercise scaling and empty
    // values.
    rows.rows = {{5000.0, "CE", 3000LL, 12.5, 0.25, -1500.0, 123456.0, 1LL, 0LL, 0LL, QVariant()},
                 {5100.0, "PE", -1000LL, 7.0, 0.5, 300.0, -2000.0, 0LL, 1LL, 0LL, 4.5}};
    return rows;
}

} // namespace

TEST(StrikeGridFill, WithoutAProfileTheRowsColumnsAreShownAndScaled)
{
    // With no profile and divisor 1000, the 11 row columns follow three leading UnH, LIV and
    // UnHQty columns, giving 14.
    const StrikeGridFill f = FillStrikeGrid(sampleRows(), QString(), 1000);
    ASSERT_EQ(f.cols, 14);
    EXPECT_EQ(f.rows, 3);
    EXPECT_EQ(f.headers.mid(0, 6), QStringList({"UnH", "LIV", "UnHQty", "Strike", "C_P", "Units"}));
    // UnHQty gets width -1, matching StrikeColumnHiddenByName reporting it hidden.
    EXPECT_EQ(f.widthsTwips.mid(0, 4), QList<int>({800, 800, -1, 10}));
    EXPECT_TRUE(f.error.isEmpty());
    // Units and DVal by the divisor, Gamma by 100, GVal by 100 x divisor (as the Gamma box).
    EXPECT_EQ(f.cells[0], QStringList({"1", "0", "0", "5000", "CE", "3", "12.5", "0.0025", "-1.5", "1.23456", "1", "0",
                                       "0", "0"}));
    EXPECT_EQ(f.cells[1].mid(3), QStringList({"5100", "PE", "-1", "7", "0.005", "0.3", "-0.02", "0", "1", "0", "4.5"}));
}

TEST(StrikeGridFill, ProfileNamesTheColumnsAndReportsWhatDoesNotFit)
{
    // Six columns: Strike, C_P, Units and the three working ones.
    StrikeRows rows = sampleRows();
    // Keeps Strike, C_P, Units, UnH, LIV and UnHQty.
    const QList<int> keep = {0, 1, 2, 7, 8, 9};
    QStringList columns;
    for (int i : keep)
        columns << rows.columns[i];
    rows.columns = columns;
    for (auto &r : rows.rows) {
        QVariantList kept;
        for (int i : keep)
            kept << r[i];
        r = kept;
    }
    // Profile entries are "name|width" separated by commas. An empty entry, and every slot past
    // the profile's end, gives a blank header with width -1 and empty cells. There are as many
    // slots as row columns.
    const StrikeGridFill short_ = FillStrikeGrid(rows, QStringLiteral("Units|900,,Strike|1200,"), 1);
    ASSERT_EQ(short_.cols, 9);
    ASSERT_EQ(short_.cells.size(), 2);
    EXPECT_EQ(short_.headers.mid(3), QStringList({"Units", "", "Strike", "", "", ""}));
    EXPECT_EQ(short_.widthsTwips.mid(3), QList<int>({900, -1, 1200, -1, -1, -1}));
    // With divisor 1, Units stays -1000 unscaled.
    EXPECT_EQ(short_.cells[1], QStringList({"0", "1", "0", "-1000", "", "5100", "", "", ""}));

    const StrikeGridFill longer =
        FillStrikeGrid(rows, QStringLiteral("Strike|1,C_P|2,Units|3,UnH|4,LIV|5,UnHQty|6,IV|7,Price|8,"), 1);
    // Entries beyond the six data columns go to pending instead of raising an error.
    EXPECT_EQ(longer.pending, QStringList({"IV|7", "Price|8"}));
    EXPECT_TRUE(longer.error.isEmpty());

    // An unknown name sets an error that names it, and filling stops at that cell.
    const StrikeGridFill bad = FillStrikeGrid(rows, QStringLiteral("Strike|1,Bogus|2,Units|3,"), 1);
    EXPECT_TRUE(bad.error.contains(QStringLiteral("Bogus")));
    ASSERT_EQ(bad.cells.size(), 1) << "the fill stops at the first bad cell";
    // The first row keeps the cells filled before Bogus; the rest stay blank and no second row is
    // produced.
    EXPECT_EQ(bad.cells[0].mid(3), QStringList({"5000", "", "", "", "", ""}));
}

TEST(StrikeGridFill, ColumnPositionsFormatsAndHiddenNames)
{
    StrikeColumns k;
    k.intColRho = 42;
    // Headers match regardless of case, and a repeated name takes the later position.
    setColNumbers({"UnH", "LIV", "UnHQty", "Strike", "c_p", "UNITS", "IV", "iv", "GVal"}, k);
    EXPECT_EQ(k.intColStrike, 3);
    EXPECT_EQ(k.intColC_P, 4);
    EXPECT_EQ(k.intColUnits, 5);
    EXPECT_EQ(k.intColIV, 7) << "the later column wins";
    EXPECT_EQ(k.intColGVal, 8);
    EXPECT_EQ(k.intColRho, 42) << "a missing header leaves its position";

    // Fixed formats for these names, with 2 as the second argument.
    const std::pair<const char *, const char *> formats[] = {
        {"Strike", "#0.00"}, {"Traded", "#0.0000"}, {"IV", "#0.00"},   {"Delta", "#0.0"}, {"Gamma", "#0.00"},
        {"Theta", "#0.00"},  {"DVal", "#0"},        {"GVal", "#0.00"}, {"TVal", "#0"},    {"GNeutral", "#0"},
        {"C_P", ""},         {"Sheet", ""}};
    for (const auto &[h, f] : formats)
        EXPECT_EQ(StrikeColumnFormat(QLatin1String(h), 2), QLatin1String(f)) << h;
    EXPECT_EQ(StrikeColumnFormat(QStringLiteral("Price"), 2), QStringLiteral("#0.00"));
    // Only the Price format depends on the second argument: 2 gives two decimals, while 0.01 and 4
    // give four.
    EXPECT_EQ(StrikeColumnFormat(QStringLiteral("Price"), 0.01), QStringLiteral("#0.0000"));
    EXPECT_EQ(StrikeColumnFormat(QStringLiteral("Price"), 4), QStringLiteral("#0.0000"));
    // An empty name counts as hidden, as do UnHQty and ExpSort, while DVal is shown.
    EXPECT_TRUE(StrikeColumnHiddenByName(QString()));
    EXPECT_TRUE(StrikeColumnHiddenByName(QStringLiteral("UnHQty")));
    EXPECT_TRUE(StrikeColumnHiddenByName(QStringLiteral("ExpSort")));
    EXPECT_FALSE(StrikeColumnHiddenByName(QStringLiteral("DVal")));
}
