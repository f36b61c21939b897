/*
 * Checks the sheet bookkeeping of the book layer, each test on its own BookFixture database. It
 * covers how sheet ids are built and split, and how a new sheet takes its rows, tokens and prices
 * from the NSEContract table and subscribes those tokens. It covers how AutoCreatePortfolio fills
 * its defaults, chooses a starting market, counts days to expiry, keeps to the series window and
 * refuses ids it already knows, and then how DeleteSheet and GetNearestSheetOfSymbol behave. A new
 * sheet is listed in both SheetList and TempSheetList, but its strike rows and trades stay in the
 * Temp tables until a test copies them or calls SaveAllSheets.
 */
#include "support/bookfixture.h"

#include "book/pricing.h"
#include "store/schema.h"
#include "store/workingtables.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::BookFixture;

namespace {

// Inserts one NSEContract row in this column order: token, symbol, expiry as a yyyymmdd number,
// strike in paise, option type, the last price in paise given twice, then 0. On failure
// ASSERT_TRUE records the inserter's error and returns from this helper only, so the calling test
// carries on.
void addContract(BookFixture &f, int token, const QString &symbol, int expSort, int strikePaise, const QString &opt,
                 int ltpPaise)
{
    QString error;
    ASSERT_TRUE(RowInserter(f.ctx().db, schema::table("NSEContract"))
                    .insert({token, symbol, expSort, strikePaise, opt, ltpPaise, ltpPaise, 0}, &error))
        << error.toStdString();
}

// Records every token the pricing code asks to subscribe, in call order and with repeats kept, so
// a test can compare the exact sequence sent to the feed.
class RecordingSubscriber : public PriceSubscriber {
public:
    void ClientSendSubscribe(int token) override { tokens.append(token); }
    QList<int> tokens;
};

} // namespace

// An id joins the symbol and the expiry, written as dd-Mon-yyyy, with a bar. SymbolOfSheet takes
// what stands before the bar and returns a string without a bar unchanged.
TEST(SheetId, NameAndSymbol)
{
    EXPECT_EQ(MakeSheetId("NIFTY", QDate(2011, 1, 27)), "NIFTY|27-Jan-2011");
    EXPECT_EQ(SymbolOfSheet("NIFTY|27-Jan-2011"), "NIFTY");
    EXPECT_EQ(SymbolOfSheet("NIFTY"), "NIFTY");
}

TEST(Sheets, NewSheetGetsItsRowsAndTokensFromTheContractTable)
{
    BookFixture f;
    // There are two NIFTY futures. The sheet below expires on 29-Dec-2026, so it must take 35001
    // (20261229), not the later 35002.
    addContract(f, 35001, "NIFTY", 20261229, 0, "XX", 2412345);   // future
    addContract(f, 35002, "NIFTY", 20270126, 0, "XX", 2430000);   // later future
    addContract(f, 26000, "NIFTY", 0, 0, "", 0);                  // underlying
    addContract(f, 40001, "NIFTY", 20261229, 2400000, "CE", 12550); // option
    RecordingSubscriber sub;
    // Set before the sheet is made, so the subscriptions sent while it is created are caught too.
    f.ctx().prices.subscriber = &sub;
    const QString sheet = f.addSheet("NIFTY", QDate(2026, 12, 29));

    EXPECT_EQ(f.count("SELECT count(*) FROM SheetList WHERE Sheet = ?", {sheet}), 1);
    EXPECT_EQ(f.count("SELECT Above FROM TempSheetList WHERE Sheet = ?", {sheet}), 35001);
    EXPECT_EQ(f.count("SELECT Token FROM TempSheets WHERE Sheet = ? AND C_P = 'F'", {sheet}), 35001);
    // The contract's 2412345 paise arrive as a Price of 24123.45 rupees.
    EXPECT_DOUBLE_EQ(f.value("SELECT Price FROM TempSheets WHERE Sheet = ? AND C_P = 'F'", {sheet}).toDouble(),
                     24123.45);
    // The E row takes the underlying's token, from the contract with expiry 0 and no option type.
    EXPECT_EQ(f.count("SELECT Token FROM TempSheets WHERE Sheet = ? AND C_P = 'E'", {sheet}), 26000);
    EXPECT_EQ(f.count("SELECT count(*) FROM Sheets"), 0); // saved rows come with the save

    // The strike is passed in rupees and matched against contracts kept in paise. 24000 finds
    // 2400000, so the new CE row takes token 40001, and its 12550 paise show as an LTP of 125.50.
    ASSERT_TRUE(f.sheets().AddStrikeRow(f.ctx().db, "TempSheets,TempSheet", sheet, 24000, "CE", 15));
    EXPECT_EQ(f.count("SELECT Token FROM TempSheets WHERE Strike = 24000", {}), 40001);
    EXPECT_DOUBLE_EQ(f.value("SELECT LTP FROM TempSheet WHERE Strike = 24000").toDouble(), 125.50);
    // The future and the underlying were subscribed when the sheet was made, and the option when
    // its row was added; 35002 was never asked for.
    EXPECT_EQ(sub.tokens, QList<int>({35001, 26000, 40001}));
    // The live price cache keeps the strike as the contract table holds it, in paise.
    EXPECT_EQ(f.ctx().prices.LivePriceCache.value(40001).Strike, 2400000);

    // Without contracts: tokens and prices 0, nothing subscribed.
    const QString other = f.addSheet("TCS", QDate(2026, 12, 29));
    EXPECT_EQ(f.count("SELECT Above FROM TempSheetList WHERE Sheet = ?", {other}), 0);
    EXPECT_EQ(f.count("SELECT sum(Token) FROM TempSheets WHERE Sheet = ?", {other}), 0);
    EXPECT_EQ(sub.tokens.size(), 3);
}

TEST(Sheets, AnExistingIdIsNeverCreatedAgain)
{
    BookFixture f;
    const QString sheet = f.addSheet("INFY", QDate(2026, 12, 29));
    // A trade on the new sheet leaves one history row, which is copied into Track below.
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, 10, 100, 1, "1", "14/12/2026 10:00:00", true, false, "NFO"));
    // Only the saved history still knows the sheet: re-creating it would wipe that history.
    ASSERT_TRUE(f.ctx().db.exec("INSERT INTO Track SELECT * FROM TempTrack"));
    ASSERT_TRUE(f.ctx().db.exec("DELETE FROM TempSheetList"));
    ASSERT_TRUE(f.ctx().db.exec("DELETE FROM SheetList"));
    ASSERT_TRUE(f.ctx().db.exec("DELETE FROM TempSheets"));
    ASSERT_TRUE(f.ctx().db.exec("DELETE FROM TempTrack"));

    // Refused because Track still holds the id. The repeat call is refused as well but shows no
    // second message, because refusals are remembered per id.
    EXPECT_FALSE(f.sheets().AutoCreatePortfolio("INFY", QDate(2026, 12, 29), QDate(2026, 12, 1)));
    EXPECT_FALSE(f.sheets().AutoCreatePortfolio("INFY", QDate(2026, 12, 29), QDate(2026, 12, 1)));
    // The saved history is left as it was, still with one row.
    EXPECT_EQ(f.count("SELECT count(*) FROM Track"), 1);
    ASSERT_EQ(f.ui().shown.size(), 1); // once per id, not once per trade
    EXPECT_TRUE(f.ui().shown[0].text.contains(sheet));
    // Forgetting the remembered refusals makes the next refusal show its message again.
    f.sheets().resetRefusals();
    EXPECT_FALSE(f.sheets().AutoCreatePortfolio("INFY", QDate(2026, 12, 29), QDate(2026, 12, 1)));
    EXPECT_EQ(f.ui().shown.size(), 2);
}

TEST(Sheets, AutoCreatePortfolioDefaults)
{
    BookFixture f;
    // Created on 1-Feb-2011 for the 26-Feb-2011 expiry; the id below is the one MakeSheetId gives
    // for those.
    ASSERT_TRUE(f.sheets().AutoCreatePortfolio("USDINR", QDate(2011, 2, 26), QDate(2011, 2, 1)));
    const QString usd = "USDINR|26-Feb-2011";
    // The name is the symbol, then the expiry month's three letters, then the year.
    EXPECT_EQ(f.value("SELECT Name FROM TempSheetList WHERE Sheet = ?", {usd}).toString(), "USDINRFEB2011");
    EXPECT_EQ(f.value("SELECT Market FROM TempSheetList WHERE Sheet = ?", {usd}).toDouble(), 75);
    EXPECT_EQ(f.value("SELECT PriceDiff FROM TempSheetList WHERE Sheet = ?", {usd}).toDouble(), 0.25);
    EXPECT_EQ(f.value("SELECT IntRate FROM TempSheetList WHERE Sheet = ?", {usd}).toDouble(), 0);
    // Expiry and CreatedOn are kept as dd/MM/yyyy text, and ExpSort as a yyyymmdd integer.
    EXPECT_EQ(f.value("SELECT Expiry FROM TempSheetList WHERE Sheet = ?", {usd}).toString(), "26/02/2011");
    EXPECT_EQ(f.value("SELECT CreatedOn FROM TempSheetList WHERE Sheet = ?", {usd}).toString(), "01/02/2011");
    EXPECT_EQ(f.count("SELECT ExpSort FROM TempSheetList WHERE Sheet = ?", {usd}), 20110226);
    EXPECT_EQ(f.count("SELECT Below FROM TempSheetList WHERE Sheet = ?", {usd}), 1);
    // The creation is written to the log, naming the id.
    EXPECT_TRUE(kav::test::readBytes(f.ctx().log.fileName()).contains(" : NEW Sheet CREATED : USDINR|26-Feb-2011"));
    // The same symbol and expiry again is refused and adds no row.
    EXPECT_FALSE(f.sheets().AutoCreatePortfolio("USDINR", QDate(2011, 2, 26), QDate(2011, 2, 1)));
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList"), 1);

    // A stock missing from the script master gets a row with lot 100, and token and price unknown.
    f.ctx().settings.dblStockIntRate = 7.5;
    // ABCLTD is not in ScriptMaster. The call adds it with the values read back below, and the
    // sheet takes the stock interest rate just set.
    ASSERT_TRUE(f.sheets().AutoCreatePortfolio("ABCLTD", QDate(2011, 2, 24), QDate(2011, 2, 1)));
    EXPECT_EQ(f.value("SELECT Market FROM TempSheetList WHERE Symbol = 'ABCLTD'").toDouble(), 3500);
    EXPECT_EQ(f.value("SELECT IntRate FROM TempSheetList WHERE Symbol = 'ABCLTD'").toDouble(), 7.5);
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("SELECT LotSize, ExpMargin, FutMargin, OptMargin, SecondLine FROM ScriptMaster WHERE Symbol = 'ABCLTD'"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 100);
    EXPECT_EQ(q.value(1).toDouble(), 6);
    EXPECT_EQ(q.value(2).toDouble(), 1);
    EXPECT_EQ(q.value(3).toDouble(), 0);
    EXPECT_EQ(q.value(4).toDouble(), 0);

    // Index sheets carry no interest rate.
    ASSERT_TRUE(f.sheets().AutoCreatePortfolio("BANKNIFTY", QDate(2011, 2, 24), QDate(2011, 2, 1)));
    // Still 0, although dblStockIntRate stays at 7.5 from the stock case above.
    EXPECT_EQ(f.value("SELECT IntRate FROM TempSheetList WHERE Symbol = 'BANKNIFTY'").toDouble(), 0);
    // A null expiry date is refused.
    EXPECT_FALSE(f.sheets().AutoCreatePortfolio("BANKNIFTY", QDate(), QDate(2011, 2, 1)));
}

// A sheet made for a load starts where the symbol is known to stand: its working sheet nearest in
// expiry (Market and both volatilities), else the price of its future in the contract table,
// else the estimate from the lot size.
TEST(Sheets, AutoCreatePortfolioStartsFromWhatIsKnownOfTheSymbol)
{
    // A NIFTY sheet already in the working set, with the Market and volatilities to be written on
    // it.
    struct Sibling {
        QDate expiry;
        double market, callIV, putIV;
    };
    // A NIFTY future row: its expiry as yyyymmdd and its last price in paise, with 0 meaning no
    // price.
    struct Future {
        int expSort;
        int ltpPaise;
    };
    // One case: what is known before the call, the expiry asked for, and the Market and
    // volatilities the new sheet must start with.
    struct Case {
        const char *what;
        QList<Sibling> sheets;
        QList<Future> futures;
        QDate expiry;
        double market, callIV, putIV;
    };
    // The value expected when nothing else is known, computed here with EstimateMiddleStrike from
    // these arguments.
    const double estimate = EstimateMiddleStrike(500000, 75); // 6,700 for NIFTY's lot
    // Worked example for 26-Jan-2027: the 29-Dec-2026 sheet is 28 days off and the 29-Jun-2027 one
    // is 154, so the earlier wins. Its 26140, 14 and 16 are copied even though a January future at
    // 2600000 paise exists. For 25-May-2027, the June sheet at 35 days off beats December's 147.
    // For 11-Jan-2027 both siblings are 10 days off, and the earlier is taken.
    const Case cases[] = {
        {"nearest sheet, earlier", {{QDate(2026, 12, 29), 26140, 14, 16}, {QDate(2027, 6, 29), 26500, 18, 19}},
         {{20270126, 2600000}}, QDate(2027, 1, 26), 26140, 14, 16},
        {"nearest sheet, later", {{QDate(2026, 12, 29), 26140, 14, 16}, {QDate(2027, 6, 29), 26500, 18, 19}},
         {}, QDate(2027, 5, 25), 26500, 18, 19},
        {"a tie goes to the earlier", {{QDate(2027, 1, 1), 26100, 11, 12}, {QDate(2027, 1, 21), 26300, 13, 14}},
         {}, QDate(2027, 1, 11), 26100, 11, 12},
        {"a sheet without a market says nothing", {{QDate(2026, 12, 29), 0, 14, 16}}, {{20261229, 2614000}},
         QDate(2027, 1, 26), 26140, 0, 0},
        {"future on or after the expiry", {}, {{20261229, 2590000}, {20270126, 2614000}, {20270223, 2630000}},
         QDate(2027, 1, 19), 26140, 0, 0},
        {"else the latest future before it", {}, {{20261229, 2590000}, {20270126, 2614000}}, QDate(2027, 3, 30),
         26140, 0, 0},
        {"a future without a price says nothing", {}, {{20270126, 0}}, QDate(2027, 1, 26), estimate, 0, 0},
        {"nothing known", {}, {}, QDate(2027, 1, 26), estimate, 0, 0},
    };
    // Worked example for the futures: for 19-Jan-2027 the first future on or after it is 20270126
    // at 2614000 paise, giving a Market of 26140 ahead of December's. For 30-Mar-2027 none is on
    // or after, so the latest before, again 20270126, is used. The volatilities are 0 in each case
    // that copies no sheet.
    for (const Case &c : cases) {
        // A fresh fixture per case, so no sheet or contract of one case is seen by the next.
        BookFixture f;
        QSqlQuery q(f.ctx().db.sql());
        // The lot of 75 is the one the estimate above is computed with.
        ASSERT_TRUE(q.exec("INSERT INTO ScriptMaster (Symbol, LotSize) VALUES ('NIFTY', 75)"));
        for (const Sibling &s : c.sheets) {
            const QString sheet = f.addSheet("NIFTY", s.expiry, s.callIV, s.putIV);
            // Market is written straight into the working row; a 0 makes that sibling count as
            // having no market.
            q.prepare("UPDATE TempSheetList SET Market = ? WHERE Sheet = ?");
            q.addBindValue(s.market);
            q.addBindValue(sheet);
            ASSERT_TRUE(q.exec());
        }
        // Each future gets its own token, counting up from 35001.
        int token = 35001;
        for (const Future &fu : c.futures) {
            QString error;
            ASSERT_TRUE(RowInserter(f.ctx().db, schema::table("NSEContract"))
                            .insert({token++, "NIFTY", fu.expSort, 0, "XX", fu.ltpPaise, fu.ltpPaise, 0}, &error))
                << error.toStdString();
        }
        // Another symbol's sheet and future never count.
        f.addSheet("BANKNIFTY", c.expiry.addDays(-7));
        ASSERT_TRUE(f.sheets().AutoCreatePortfolio("NIFTY", c.expiry, QDate(2026, 12, 1))) << c.what;
        const QString sheet = MakeSheetId("NIFTY", c.expiry);
        EXPECT_DOUBLE_EQ(f.value("SELECT Market FROM TempSheetList WHERE Sheet = ?", {sheet}).toDouble(), c.market)
            << c.what;
        EXPECT_DOUBLE_EQ(f.value("SELECT CallIV FROM TempSheetList WHERE Sheet = ?", {sheet}).toDouble(), c.callIV)
            << c.what;
        EXPECT_DOUBLE_EQ(f.value("SELECT PutIV FROM TempSheetList WHERE Sheet = ?", {sheet}).toDouble(), c.putIV)
            << c.what;
        // The new sheet's row in the saved list carries the same starting Market.
        EXPECT_DOUBLE_EQ(f.value("SELECT Market FROM SheetList WHERE Sheet = ?", {sheet}).toDouble(), c.market)
            << c.what;
        // PriceDiff is 100 in every case, whichever source set the Market.
        EXPECT_EQ(f.value("SELECT PriceDiff FROM TempSheetList WHERE Sheet = ?", {sheet}).toDouble(), 100) << c.what;
    }
}

TEST(Sheets, ASheetMadeForALoadIsValuedWithItsDaysToExpiry)
{
    // The fixture's today is 14/12/2026.
    struct Case {
        const char *symbol;
        QDate expiry;
        double reduce;
        double days;
    };
    // Worked from 14-Dec-2026: 29-Dec is 15 days away, and taking off the 0.25 reduce setting
    // gives 14.75 for TCS. 27-Jan-2027 is 17 + 27 = 44 days. An expiry today or already past gives
    // 0, not a negative count.
    const Case cases[] = {
        {"INFY", QDate(2026, 12, 29), 0, 15},
        {"TCS", QDate(2026, 12, 29), 0.25, 14.75},
        {"USDINR", QDate(2027, 1, 27), 0, 44},
        {"ACC", QDate(2026, 12, 14), 0, 0},   // expires today
        {"BEL", QDate(2026, 12, 10), 0, 0},   // already expired
    };
    for (const Case &c : cases) {
        BookFixture f;
        f.ctx().settings.dblDaysReduce = c.reduce;
        ASSERT_TRUE(f.sheets().AutoCreatePortfolio(c.symbol, c.expiry, QDate(2026, 12, 1))) << c.symbol;
        EXPECT_DOUBLE_EQ(f.value("SELECT Days FROM TempSheetList WHERE Symbol = ?", {c.symbol}).toDouble(), c.days)
            << c.symbol;
        // SheetList holds the same Days as the working row.
        EXPECT_DOUBLE_EQ(f.value("SELECT Days FROM SheetList WHERE Symbol = ?", {c.symbol}).toDouble(), c.days)
            << c.symbol;
    }
}

TEST(Sheets, AutoCreatePortfolioKeepsToTheSeriesWindow)
{
    BookFixture f;
    // The series filter is on, with the window 1-Mar-2011 to 1-Apr-2011. Its last day is accepted;
    // the day after it and a day before its start are refused.
    f.ctx().series = {true, 20110301, 20110401};
    EXPECT_TRUE(f.sheets().AutoCreatePortfolio("INFY", QDate(2011, 4, 1), QDate(2011, 3, 1)));
    EXPECT_FALSE(f.sheets().AutoCreatePortfolio("INFY", QDate(2011, 4, 2), QDate(2011, 3, 1)));
    EXPECT_FALSE(f.sheets().AutoCreatePortfolio("INFY", QDate(2011, 2, 28), QDate(2011, 3, 1)));
    f.ctx().series.boolSeriesFilter = false;
    // With the filter off the 28-Feb expiry is created. Its id differs from the 1-Apr sheet made
    // above, so no duplicate refusal applies.
    EXPECT_TRUE(f.sheets().AutoCreatePortfolio("INFY", QDate(2011, 2, 28), QDate(2011, 3, 1)));
}

TEST(Sheets, DeleteSheetAsksAndRemovesEveryRow)
{
    BookFixture f;
    const QString sheet = f.addSheet("INFY", QDate(2026, 12, 29));
    const QString keep = f.addSheet("TCS", QDate(2026, 12, 29));
    // The sheet gets a trade, and its history and strike rows are copied into the saved Track and
    // Sheets, so the delete has rows in both sets to deal with.
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, 10, 100, 1, "1", "14/12/2026 10:00:00", true, false, "NFO"));
    ASSERT_TRUE(f.ctx().db.exec("INSERT INTO Track SELECT * FROM TempTrack"));
    ASSERT_TRUE(f.ctx().db.exec("INSERT INTO Sheets SELECT * FROM TempSheets"));

    // When the answer is No, the question is still asked, with Yes/No buttons and the second as
    // default, and nothing is removed.
    f.ui().answer(MsgAnswer::No);
    EXPECT_FALSE(f.sheets().DeleteSheet(sheet));
    EXPECT_EQ(f.ui().shown.last().text, "Delete : " + sheet);
    EXPECT_EQ(f.ui().shown.last().buttons, MsgButtons::YesNo);
    EXPECT_EQ(f.ui().shown.last().defaultButton, 2); // No
    EXPECT_TRUE(f.sheets().sheetExistsAnywhere(sheet));

    // A failure part-way is told and logged, and leaves every row in place.
    ASSERT_TRUE(f.ctx().db.exec("CREATE TEMP TRIGGER refuse BEFORE DELETE ON TempTrack "
                                "BEGIN SELECT RAISE(ABORT, 'disk gone'); END"));
    // Counted before, to show that the TempSheets rows remain unchanged after the failed delete.
    const int rowsBefore = f.count("SELECT count(*) FROM TempSheets WHERE Sheet = ?", {sheet});
    f.ui().answer(MsgAnswer::Yes);
    EXPECT_FALSE(f.sheets().DeleteSheet(sheet));
    EXPECT_TRUE(f.ui().shown.last().text.startsWith("Sheet NOT Deleted : " + sheet));
    EXPECT_TRUE(f.ui().shown.last().text.contains("disk gone"));
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheets WHERE Sheet = ?", {sheet}), rowsBefore);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE Sheet = ?", {sheet}), 1);
    // The failure is logged under the name MDIDELETE.
    EXPECT_TRUE(kav::test::readBytes(f.ctx().log.fileName()).contains(" in MDIDELETE"));
    // Dropped so the next delete can succeed.
    ASSERT_TRUE(f.ctx().db.exec("DROP TRIGGER refuse"));

    f.ui().answer(MsgAnswer::Yes);
    EXPECT_TRUE(f.sheets().DeleteSheet(sheet));
    // The id counts as gone at once, although Track still holds its saved row until the save
    // below.
    EXPECT_FALSE(f.sheets().sheetExistsAnywhere(sheet));
    EXPECT_TRUE(f.sheets().sheetExistsAnywhere(keep));
    for (const char *table : {"TempSheetList", "TempSheets", "TempTrack"})
        EXPECT_EQ(f.count(QStringLiteral("SELECT count(*) FROM %1 WHERE Sheet = ?").arg(table), {sheet}), 0) << table;
    // Its saved rows go with the save of the run's work, not before it.
    EXPECT_EQ(f.count("SELECT count(*) FROM Track WHERE Sheet = ?", {sheet}), 1);
    // SaveAllSheets with an empty second argument removes the deleted sheet's rows from all three
    // saved tables and leaves the TCS sheet in place.
    ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
    for (const char *table : {"SheetList", "Sheets", "Track"})
        EXPECT_EQ(f.count(QStringLiteral("SELECT count(*) FROM %1 WHERE Sheet = ?").arg(table), {sheet}), 0) << table;
    EXPECT_TRUE(f.sheets().sheetExistsAnywhere(keep));
}

TEST(Sheets, NearestSheetOfASymbol)
{
    BookFixture f;
    // Two INFY sheets, for February and March 2011, plus INFY_X, whose January expiry lies before
    // both.
    const QString feb = f.addSheet("INFY", QDate(2011, 2, 24));
    f.addSheet("INFY", QDate(2011, 3, 31));
    f.addSheet("INFY_X", QDate(2011, 1, 27)); // "_" must not widen the match
    QString nearest;
    // For the March sheet the nearest other INFY sheet is February's; INFY_X is not taken.
    ASSERT_TRUE(f.sheets().GetNearestSheetOfSymbol("INFY|31-Mar-2011", &nearest));
    EXPECT_EQ(nearest, feb);
    // Asked with 28-Apr-2011, an id no sheet was made for, the call returns false.
    EXPECT_FALSE(f.sheets().GetNearestSheetOfSymbol("INFY|28-Apr-2011", &nearest));
}
