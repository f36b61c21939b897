/*
 * Tests the refresh that follows a trade load. Each test builds an ImportFixture, which records
 * window calls, revalued sheets, status texts and SPAN steps. It then either loads a trade file or
 * fills the sheet array and edits records by hand before calling RefreshAfterTradeLoad,
 * RefreshAfterNewSheets or ShowLastTrade. The helpers read a sheet's Market and Days back from
 * TempSheetList and reach its live record in the importer's sheet array; the tests that use record
 * call FillSheetArray first.
 */
#include "support/importfixture.h"

#include "book/booking.h"
#include "core/rounding.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

double marketOf(ImportFixture &f, const QString &sheet)
{
    return f.value("SELECT Market FROM TempSheetList WHERE Sheet = ?", {sheet}).toDouble();
}

double daysOf(ImportFixture &f, const QString &sheet)
{
    return f.value("SELECT Days FROM TempSheetList WHERE Sheet = ?", {sheet}).toDouble();
}

// Returns a reference into the importer's own array, so flags and prices set through it are what
// the next refresh sees.
SheetArrayRecord &record(ImportFixture &f, const QString &sheet)
{
    SheetArray &a = f.imp().sheetArray();
    return a[a.indexOfSheet(sheet)];
}

} // namespace

TEST(AfterLoadRefresh, SheetsThatGotTradesTakeMarketAndDaysFromTheNewestTradesAndAreRevaluedOnce)
{
    ImportFixture f;
    f.setSetting("[GetDaysFromTrdFile]", "1");
    const QString dec = f.addSheet("NIFTY", QDate(2026, 12, 31), 20, 22, 17);
    const QString jan = f.addSheet("NIFTY", QDate(2027, 1, 28), 20, 22, 45);
    const QString bank = f.addSheet("BANKNIFTY", QDate(2026, 12, 30), 20, 22, 16);
    const QString path = f.writeTradeFile(
        "fo.txt", {nfoLine(1, "FUTIDX", "NIFTY", "31DEC2026", "0", "XX", 1, "50", "24000", "10/12/2026 09:15:00", 11),
                   nfoLine(2, "FUTIDX", "NIFTY", "28JAN2027", "0", "XX", 1, "50", "24150.5", "11/12/2026 09:16:00", 12),
                   nfoLine(3, "FUTIDX", "NIFTY", "31DEC2026", "0", "XX", 2, "50", "24010.25", "11/12/2026 14:00:00", 13),
                   nfoLine(4, "OPTIDX", "BANKNIFTY", "30DEC2026", "52000", "CE", 1, "30", "300", "12/12/2026 09:00:00", 14)});
    // One sheet window open on BANKNIFTY, so the refresh also recalculates that sheet's average
    // quantity.
    f.sheetWindows = 1;
    f.shownSheet = bank;
    f.load(path);
    f.imp().RefreshAfterTradeLoad();

    // Each NIFTY future sets the symbol's market in turn: the later sheet's newest price wins.
    EXPECT_EQ(marketOf(f, dec), 24150.5);
    EXPECT_EQ(marketOf(f, jan), 24150.5);
    // 100 is the Market a sheet keeps when nothing sets it; the other tests rely on the same
    // value.
    EXPECT_EQ(marketOf(f, bank), 100); // no futures trade
    // Days count from the oldest new trade of each sheet and are spread over every sheet from the
    // last record that noted one (January's, traded on 11/12).
    EXPECT_EQ(daysOf(f, dec), 20);
    EXPECT_EQ(daysOf(f, jan), 48);
    EXPECT_EQ(daysOf(f, bank), 19);
    // The window's date follows the newest trade in the file, the BANKNIFTY option of 12/12.
    EXPECT_TRUE(f.windowCalls.contains("txtToday=12/12/2026"));
    // Once each, however many spreads reached a sheet.
    QStringList sorted = f.revalued;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{bank, jan, dec}));
    EXPECT_EQ(f.ui().status(1), "Refresh Done!");
    EXPECT_TRUE(f.windowCalls.contains("RecalcAvgQty(" + bank + ",)"));
    // The refresh ends by re-enabling the sheet combo, and both busy flags are cleared by then.
    EXPECT_EQ(f.windowCalls.last(), "Combo1.Enabled=1");
    EXPECT_FALSE(f.imp().busy().boolSymbolMarketBusy->isSet() || f.imp().busy().boolSheetDateBusy->isSet());
}

TEST(AfterLoadRefresh, SpreadMarketKeepsTwoDecimalsExceptForCurrencyAndInterestRateSheets)
{
    struct Row {
        const char *symbol;
        double traded;
        double own;
        double spread;
    };
    // Each row lists the traded price and the value both sheets should hold after a common-market
    // spread; own is not read below.
    const Row rows[] = {{"NIFTY", 123.4567, 123.46, 123.46},
                        {"USDINR", 83.12345, 83.1234, 83.1234},
                        {"883GS2023", 101.23456, 101.2346, 101.2346}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.symbol);
        // A fresh fixture per setting, so the switch and the hand-set record cannot leak between
        // runs.
        for (int common : {0, 1}) {
            SCOPED_TRACE(common);
            ImportFixture f;
            f.setSetting("[ForSymbolCommonMarket]", QString::number(common));
            const QString near = f.addSheet(r.symbol, QDate(2026, 12, 29));
            const QString far = f.addSheet(r.symbol, QDate(2027, 1, 26));
            f.imp().FillSheetArray();
            record(f, near).Market = r.traded;
            record(f, near).MarketChanged = true;
            record(f, near).TradesAdded = true;
            f.imp().RefreshAfterTradeLoad();
            // Without the switch the near sheet keeps its own price rounded half-even to four
            // places, 123.4567 staying 123.4567. With it both sheets take the spread: NIFTY is cut
            // to 123.46, while USDINR and the interest-rate symbol keep 83.1234 and 101.2346.
            EXPECT_DOUBLE_EQ(marketOf(f, near), common ? r.spread : roundHalfEven(r.traded, 4));
            EXPECT_DOUBLE_EQ(marketOf(f, far), common ? r.spread : 100.0);
            // Without a sheet window only the spread revalues.
            EXPECT_EQ(f.revalued, common ? QStringList({near, far}) : QStringList());
            // The change flag is consumed either way.
            EXPECT_FALSE(record(f, near).MarketChanged);
        }
    }
}

TEST(AfterLoadRefresh, LivePricesOrAnUnloadLeaveMarketAndDaysAlone)
{
    // Run 0 has live prices on; run 1 has an unload running instead. Both must block the hand-set
    // 24000 and 3 days.
    for (int unload : {0, 1}) {
        SCOPED_TRACE(unload);
        ImportFixture f;
        f.setSetting("[GetDaysFromTrdFile]", "1");
        f.setSetting("[CalcTodayPL]", "1");
        const QString s = f.addSheet("NIFTY", QDate(2026, 12, 31), 20, 22, 17);
        f.imp().FillSheetArray();
        SheetArrayRecord &r = record(f, s);
        r.Market = 24000;
        r.MarketChanged = r.DaysChanged = r.TradesAdded = true;
        r.Days = 3;
        f.livePrices = !unload;
        f.imp().setUnloadRunning(unload);
        f.sheetWindows = 1;
        f.imp().RefreshAfterTradeLoad();
        EXPECT_EQ(marketOf(f, s), 100);
        // 17 is the Days value the sheet was added with, so the stored row is untouched.
        EXPECT_EQ(daysOf(f, s), 17);
        // Today's positions and the sheet window still follow; the traded sheet is revalued.
        EXPECT_TRUE(f.windowCalls.contains("CalcTodayPositions"));
        EXPECT_TRUE(f.windowCalls.contains("RefreshFlexGrids"));
        EXPECT_EQ(f.revalued, QStringList{s});
    }
}

TEST(AfterLoadRefresh, ATradeAfterExpiryWritesNoDays)
{
    ImportFixture f;
    f.setSetting("[GetDaysFromTrdFile]", "1");
    const QString s = f.addSheet("NIFTY", QDate(2026, 12, 10), 20, 22, 4);
    const QString other = f.addSheet("BANKNIFTY", QDate(2026, 12, 30), 20, 22, 16);
    f.imp().FillSheetArray();
    // A negative day count stands for a trade after expiry.
    record(f, s).Days = -2;
    record(f, s).DaysChanged = true;
    f.imp().RefreshAfterTradeLoad();
    // The stored 4 days survive, the flag is still cleared, and with nothing written no sheet is
    // revalued.
    EXPECT_EQ(daysOf(f, s), 4);
    EXPECT_EQ(daysOf(f, other), 16);
    EXPECT_FALSE(record(f, s).DaysChanged);
    EXPECT_TRUE(f.revalued.isEmpty());
}

TEST(AfterLoadRefresh, SpanIsRerunWhenAsked)
{
    ImportFixture f;
    f.setSetting("[AutoRunSPAN]", "1");
    f.sheetWindows = 1;
    f.spanEnabled = true;
    // With no SPAN file yet, the refresh only asks; once a file exists, the second refresh runs
    // it.
    f.imp().RefreshAfterTradeLoad();
    f.lastSpanFile = f.writeTradeFile("risk.spn", {"x"});
    f.imp().RefreshAfterTradeLoad();
    EXPECT_EQ(f.span, (QStringList{"ask", "run " + f.lastSpanFile}));
}

TEST(AfterLoadRefresh, NewSheetsRefreshTheWindowsWithoutKeystrokes)
{
    ImportFixture f;
    f.imp().RefreshAfterNewSheets();
    // Unlike the trade-load refresh, this sequence leaves the sheet combo disabled.
    EXPECT_EQ(f.windowCalls, (QStringList{"Form1.RefreshFlexGrid", "boolHideBalance=0", "FillSheetCombo",
                                          "Form1.mnuOpen_Click", "MDIForm_Resize", "Combo1.Enabled=0"}));
}

TEST(AfterLoadRefresh, LastTradeShowsTodaysNewestFileTrade)
{
    ImportFixture f;
    const QString s = f.addSheet("NIFTY", QDate(2026, 12, 31));
    // A hand-entered trade (number 0) and yesterday's file trade do not count.
    ASSERT_TRUE(f.engine().ModifyFuture(s, 50, 24000, 0, "1", "14/12/2026 14:00:00", true, false, "NSE"));
    ASSERT_TRUE(f.engine().ModifyFuture(s, 50, 24000, 9, "2", "13/12/2026 14:30:00", true, false, "NSE"));
    f.imp().ShowLastTrade();
    // Neither the hand-entered trade nor yesterday's numbered one qualifies, so the label falls
    // back to NoTrade.
    EXPECT_EQ(f.windowCalls.last(), "lblLastTrade=LastTrade: NoTrade");
    ASSERT_TRUE(f.engine().ModifyFuture(s, 50, 24000, 10, "3", "14/12/2026 09:15:07", true, false, "NSE"));
    ASSERT_TRUE(f.engine().ModifyFuture(s, 50, 24000, 11, "4", "14/12/2026 11:05:00", true, false, "NSE"));
    f.imp().ShowLastTrade();
    // Only the time part of the newest qualifying trade is shown.
    EXPECT_EQ(f.windowCalls.last(), "lblLastTrade=LastTrade: 11:05:00");
}

TEST(AfterLoadRefresh, LastTradeIsTheNewestWhereverItStandsInABigHistory)
{
    ImportFixture f;
    const QString s = f.addSheet("NIFTY", QDate(2026, 12, 31));
    struct Row {
        qint64 rowid;
        qint64 tradeNo;
        const char *timed;
    };
    // Rows far apart, as in a history of hundreds of thousands: today's newest in the middle, a
    // later hand-entered one and yesterday's last at the end.
    const Row rows[] = {{200001, 20, "14/12/2026 09:15:00"},
                        {400001, 21, "14/12/2026 13:59:58"},
                        {600001, 22, "14/12/2026 10:00:00"},
                        {800001, 0, "14/12/2026 15:00:00"},
                        {900001, 23, "13/12/2026 15:29:00"}};
    for (const Row &r : rows) {
        ASSERT_TRUE(f.engine().ModifyFuture(s, 50, 24000, r.tradeNo, "1", r.timed, true, false, "NSE"));
        // Rowids are rewritten so storage order alone cannot give the answer.
        ASSERT_TRUE(f.ctx().db.exec(
            QStringLiteral("UPDATE TempTrack SET rowid = %1 WHERE TradeNo = %2").arg(r.rowid).arg(r.tradeNo)));
    }
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("SELECT group_concat(rowid) FROM (SELECT rowid FROM TempTrack ORDER BY rowid)") && q.next());
    // Confirms the rows really sit in rowid order before the check.
    ASSERT_EQ(q.value(0).toString(), "200001,400001,600001,800001,900001");
    f.imp().ShowLastTrade();
    // The expected 13:59:58 has neither the highest rowid nor the latest time overall. It wins
    // only because the 15:00 row is hand-entered and the last row is yesterday's.
    EXPECT_EQ(f.windowCalls.last(), "lblLastTrade=LastTrade: 13:59:58");
}
