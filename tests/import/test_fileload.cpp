#include "book/pricing.h"
#include "book/revaluation.h"
#include "book/sheetmaintenance.h"
#include "expiry/expensereport.h"
#include "import/fileloadncd.h"
#include "import/fileloadnfo.h"
#include "import/tradebooking.h"
#include "import/unload.h"
#include "store/schema.h"
#include "support/importfixture.h"
#include "core/datetimeformat.h"
#include "core/rounding.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace kav;
using namespace kav::test;

namespace {

QString fut(qint64 no, const QString &symbol, const QString &expiry, int bs, int qty, const QString &price,
            const QString &time)
{
    return nfoLine(no, "FUTIDX", symbol, expiry, "0", "XX", bs, QString::number(qty), price, time, 5000 + no);
}

int trades(ImportFixture &f)
{
    return f.count("SELECT count(*) FROM TempTrack");
}

} // namespace

TEST(NfoLoader, TheMarkerStopsTheReadTenSecondsBeforeTheNewestLoadedTrade)
{
    for (int fast : {1, 0}) {
        SCOPED_TRACE(fast);
        ImportFixture f;
        f.setSetting("[TrdLoadFast]", QString::number(fast));
        f.addSheet("NIFTY", QDate(2026, 12, 31));
        const QString path =
            f.writeTradeFile("fo.txt", {fut(1, "NIFTY", "31DEC2026", 1, 50, "24000", "14/12/2026 09:15:00"),
                                        fut(2, "NIFTY", "31DEC2026", 1, 50, "24001", "14/12/2026 09:30:00"),
                                        fut(3, "NIFTY", "31DEC2026", 1, 50, "24002", "14/12/2026 09:30:05")});
        f.load(path);
        f.load(path); // the marker now holds 09:30:05
        ASSERT_EQ(trades(f), 3);
        // Trades 1 and 2 go from the history (other trades of the day stay): only a full read
        // books them again; 09:30:00 lies within the ten seconds and is always read again.
        QSqlQuery q(f.ctx().db.sql());
        ASSERT_TRUE(q.exec("DELETE FROM TempTrack WHERE TradeNo IN (1, 2)"));
        f.load(path);
        EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = 2"), 1);
        EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = 1"), fast ? 0 : 1);
    }
}

TEST(NfoLoader, AnEmptiedDayForgetsTheMarker)
{
    ImportFixture f;
    const QString s = f.addSheet("NIFTY", QDate(2026, 12, 31));
    const QString path = f.writeTradeFile("fo.txt", {fut(1, "NIFTY", "31DEC2026", 1, 50, "24000", "14/12/2026 09:15:00"),
                                                     fut(2, "NIFTY", "31DEC2026", 2, 20, "24010", "14/12/2026 09:30:00")});
    f.load(path);
    f.load(path);
    EXPECT_EQ(f.imp().markerPair(1).vLastTradeNoLoaded, 2);
    // The day's trades were taken out (as an unload does): the whole file is booked again.
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("DELETE FROM TempTrack"));
    ASSERT_TRUE(q.exec("UPDATE TempSheetList SET Future = 0, Traded = 0"));
    f.load(path);
    EXPECT_EQ(trades(f), 2);
    EXPECT_EQ(f.value("SELECT Future FROM TempSheetList WHERE Sheet = ?", {s}).toInt(), 30);
}

TEST(NfoLoader, TheVariantColumnMapStaysForTheRestOfTheRun)
{
    ImportFixture f;
    f.setSetting("[TrdFileVariantLayout]", "1");
    f.addSheet("NIFTY", QDate(2026, 12, 31));
    EXPECT_EQ(f.imp().poLoadNFO().columnMap().colQty, 14);
    QStringList v = {"1", "11", "FUTIDX", "NIFTY", "31DEC2026", "0", "XX", "N", "1", "RL", "NL", "4411",
                     "1", "50", "24000", "2", "C", "", "OPEN", "14/12/2026 09:15:00", "x", "77", "1", "0"};
    f.load(f.writeTradeFile("v.txt", {v.join(',')}));
    EXPECT_EQ(trades(f), 1);
    const ColumnMap &m = f.imp().poLoadNFO().columnMap();
    EXPECT_EQ(m.colBuySell, 12);
    EXPECT_EQ(m.colQty, 13);
    EXPECT_EQ(m.colPrice, 14);
    EXPECT_EQ(m.colTime, 19);
    EXPECT_EQ(m.colOrdNo, 21);
    // The next file of the ordinary layout is read with the same map, which finds no time in
    // its field 19.
    f.load(f.writeTradeFile("d.txt", {fut(2, "NIFTY", "31DEC2026", 1, 50, "24000", "14/12/2026 09:20:00")}));
    EXPECT_EQ(f.imp().poLoadNFO().columnMap().colQty, 13);
    EXPECT_EQ(trades(f), 1);
    EXPECT_TRUE(f.newLogLines().contains("colTime(19) is OPEN"));
    // The currency loader keeps its own map.
    EXPECT_EQ(f.imp().poLoadNCD().columnMap().colQty, 14);
}

TEST(NfoLoader, SheetsCreatedDuringALoadCommandKeepTheNotesOfEarlierFiles)
{
    ImportFixture f;
    const QString nifty = f.addSheet("NIFTY", QDate(2026, 12, 31));
    const QString a = f.writeTradeFile("a.txt", {fut(1, "NIFTY", "31DEC2026", 1, 50, "24000.5", "14/12/2026 09:15:00")});
    const QString b = f.writeTradeFile("b.txt", {fut(2, "BANKNIFTY", "30DEC2026", 1, 30, "52000", "14/12/2026 09:16:00")});
    // One load command: the index is built once, before its first file.
    f.imp().FillSheetArray();
    f.imp().TradeLoadSheetTextALL(a, {}, 0);
    f.imp().TradeLoadSheetTextALL(b, {}, 0);
    SheetArray &idx = f.imp().sheetArray();
    ASSERT_EQ(idx.size(), 2);
    EXPECT_TRUE(idx[idx.indexOfSheet(nifty)].TradesAdded);
    EXPECT_TRUE(idx[idx.indexOfSheet(nifty)].MarketChanged);
    f.imp().RefreshAfterTradeLoad();
    EXPECT_EQ(f.value("SELECT Market FROM TempSheetList WHERE Sheet = ?", {nifty}).toDouble(), 24000.5);
    EXPECT_EQ(f.value("SELECT Market FROM TempSheetList WHERE Sheet = 'BANKNIFTY|30-Dec-2026'").toDouble(), 52000);
}

// Option trades of new expiries: their sheets start at the market of the symbol's nearest
// sheet, with its volatilities, so the first revaluation values the options at the right price;
// a symbol with only a future price starts there, and an unknown one at the estimate.
TEST(NfoLoader, SheetsMadeForNewExpiriesStartAtTheSymbolsKnownMarket)
{
    ImportFixture f;
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("INSERT INTO ScriptMaster (Symbol, LotSize) VALUES ('NIFTY', 75), ('BANKNIFTY', 35), "
                       "('FINNIFTY', 65)"));
    const QString jan = f.addSheet("NIFTY", QDate(2027, 1, 26), 14, 16);
    const QString jun = f.addSheet("NIFTY", QDate(2027, 6, 29), 18, 19);
    ASSERT_TRUE(q.exec("UPDATE TempSheetList SET Market = 26140 WHERE Sheet = '" + jan + "'"));
    ASSERT_TRUE(q.exec("UPDATE TempSheetList SET Market = 26600 WHERE Sheet = '" + jun + "'"));
    QString error;
    ASSERT_TRUE(RowInserter(f.ctx().db, schema::table("NSEContract"))
                    .insert({35001, "BANKNIFTY", 20270223, 0, "XX", 5980000, 5980000, 0}, &error))
        << error.toStdString();
    auto opt = [](qint64 no, const char *symbol, const char *expiry, const char *strike, const char *type) {
        return nfoLine(no, "OPTIDX", symbol, expiry, strike, type, 1, "75", "120", "14/12/2026 09:15:00", 7000 + no);
    };
    f.load(f.writeTradeFile("fo.txt", {opt(1, "NIFTY", "23FEB2027", "26000", "CE"),
                                       opt(2, "NIFTY", "30MAR2027", "26200", "PE"),
                                       opt(3, "NIFTY", "25MAY2027", "27000", "CE"),
                                       opt(4, "BANKNIFTY", "23FEB2027", "60000", "CE"),
                                       opt(5, "FINNIFTY", "23FEB2027", "27000", "CE")}));
    struct Expected {
        const char *sheet;
        double market, callIV, putIV;
    };
    const double estimate = EstimateMiddleStrike(500000, 65);
    for (const Expected &e : {Expected{"NIFTY|23-Feb-2027", 26140, 14, 16}, Expected{"NIFTY|30-Mar-2027", 26140, 14, 16},
                              Expected{"NIFTY|25-May-2027", 26600, 18, 19}, Expected{"BANKNIFTY|23-Feb-2027", 59800, 0, 0},
                              Expected{"FINNIFTY|23-Feb-2027", estimate, 0, 0}}) {
        const QVariantList key = {QString::fromLatin1(e.sheet)};
        EXPECT_DOUBLE_EQ(f.value("SELECT Market FROM TempSheetList WHERE Sheet = ?", key).toDouble(), e.market) << e.sheet;
        EXPECT_DOUBLE_EQ(f.value("SELECT CallIV FROM TempSheetList WHERE Sheet = ?", key).toDouble(), e.callIV) << e.sheet;
        EXPECT_DOUBLE_EQ(f.value("SELECT PutIV FROM TempSheetList WHERE Sheet = ?", key).toDouble(), e.putIV) << e.sheet;
    }
    // The booked options take the sheet's volatility of their kind.
    EXPECT_DOUBLE_EQ(f.value("SELECT TIV FROM TempSheets WHERE Sheet = 'NIFTY|23-Feb-2027' AND C_P = 'CE'").toDouble(), 14);
    EXPECT_DOUBLE_EQ(f.value("SELECT TIV FROM TempSheets WHERE Sheet = 'NIFTY|30-Mar-2027' AND C_P = 'PE'").toDouble(), 16);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 5);

    // Valued where NIFTY stands, the 26000 call is worth at least its intrinsic 140 a unit; at the
    // estimate it would be worth nothing and the sheet would show the whole premium lost.
    SheetRevaluation revaluation(f.ctx(), f.charges());
    ASSERT_TRUE(revaluation.RefreshFlexGridscommon("NIFTY|23-Feb-2027", &error)) << error.toStdString();
    EXPECT_GE(f.value("SELECT CallU FROM TempSheetList WHERE Sheet = 'NIFTY|23-Feb-2027'").toDouble(), 75 * 140);
}

TEST(NfoLoader, AMiniNiftyTradeCreatesItsNiftySheetOnTheSpot)
{
    ImportFixture f;
    f.load(f.writeTradeFile("fo.txt", {fut(1, "MINIFTY", "31DEC2026", 1, 20, "24000", "14/12/2026 09:15:00")}));
    EXPECT_EQ(f.value("SELECT CreatedOn FROM TempSheetList WHERE Sheet = 'MINIFTY|31-Dec-2026'").toString(), "27/11/2026");
    EXPECT_EQ(f.value("SELECT CreatedOn FROM TempSheetList WHERE Sheet = 'NIFTY|31-Dec-2026'").toString(), "14/12/2026");
    EXPECT_EQ(f.value("SELECT Sheet FROM TempTrack").toString(), "NIFTY|31-Dec-2026");
}

TEST(NfoLoader, ErrorsEndTheLoadThroughItsErrorBox)
{
    struct Case {
        const char *what;
        QStringList lines;
        bool autoCreate;
        bool sheet;
        int booked;
    };
    const Case cases[] = {
        {"unreadable expiry, creating sheets",
         {fut(1, "NIFTY", "31DEC2026", 1, 50, "24000", "14/12/2026 09:15:00"),
          fut(2, "NIFTY", "3XDEC2026", 1, 50, "24000", "14/12/2026 09:16:00")},
         true, true, 0},
        {"unreadable expiry of a symbol with a sheet",
         {fut(1, "NIFTY", "31DEC2026", 1, 50, "24000", "14/12/2026 09:15:00"),
          fut(2, "NIFTY", "3XDEC2026", 1, 50, "24000", "14/12/2026 09:16:00")},
         false, true, 0},
        {"trade time that is no time",
         {fut(1, "NIFTY", "31DEC2026", 1, 50, "24000", "14/12/2026 09:15:00"),
          fut(2, "NIFTY", "31DEC2026", 1, 50, "24000", "soon")},
         true, true, 0},
        {"price that is no number, after a good newer trade",
         {fut(1, "NIFTY", "31DEC2026", 1, 50, "24000", "14/12/2026 09:15:00"),
          fut(2, "NIFTY", "31DEC2026", 1, 50, "n/a", "14/12/2026 09:10:00")},
         true, true, 1},
        {"price longer than any column holds, after a good newer trade",
         {fut(1, "NIFTY", "31DEC2026", 1, 50, "24000", "14/12/2026 09:15:00"),
          fut(2, "NIFTY", "31DEC2026", 1, 50, "123456789012345678901.5", "14/12/2026 09:10:00")},
         true, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ImportFixture f;
        f.setSetting("[AutoCreatePortfolio]", c.autoCreate ? "1" : "0");
        if (c.sheet)
            f.addSheet("NIFTY", QDate(2026, 12, 31));
        f.load(f.writeTradeFile("fo.txt", c.lines));
        EXPECT_EQ(trades(f), c.booked);
        ASSERT_EQ(f.ui().shown.size(), 1);
        // The title says what failed and where; the text names the line and its file too.
        const auto &shown = f.ui().shown[0];
        EXPECT_TRUE(shown.title.contains(" on line 2 ") && shown.title.endsWith(" of " + f.tradeFile("fo.txt")))
            << shown.title.toStdString();
        EXPECT_EQ(shown.text, "Error: Exitting...\rUnsaved Data Will Be Lost TradeLoadSheetTextALLFO\r\n" + shown.title);
        EXPECT_TRUE(f.newLogLines().join('\n').contains(" in TradeLoadSheetTextALLFO"));
        // The dispatcher goes on and rewrites the marker with the pair as the load left it.
        EXPECT_EQ(f.ctx().settings.strProcTrace, "out_TradeLoadSheetTextAll");
        EXPECT_FALSE(f.ctx().longWriteOpen());
    }

    // Without a sheet of that symbol and without creation, an unreadable expiry is passed over.
    ImportFixture f;
    f.setSetting("[AutoCreatePortfolio]", "0");
    f.load(f.writeTradeFile("fo.txt", {fut(2, "NIFTY", "3XDEC2026", 1, 50, "24000", "14/12/2026 09:16:00")}));
    EXPECT_TRUE(f.ui().shown.isEmpty());
}

TEST(NfoLoader, ARefusedBookingIsBoxedAndTheLoadGoesOn)
{
    ImportFixture f;
    f.addSheet("NIFTY", QDate(2026, 12, 31));
    f.load(f.writeTradeFile(
        "fo.txt", {fut(1, "NIFTY", "31DEC2026", 1, 50, "24000", "14/12/2026 09:15:00"),
                   nfoLine(2, "OPTIDX", "NIFTY", "31DEC2026", "24000", "XX", 1, "50", "10", "14/12/2026 09:16:00", 9)}));
    EXPECT_EQ(f.ui().texts(), (QStringList{"Record Not Found :\rStrike = 24000\rOption = XE", "Invalid"}));
    EXPECT_EQ(trades(f), 1);
}

TEST(NfoLoader, ALoadHoldsTheDatabaseAndShowsItsProgress)
{
    ImportFixture f;
    f.addSheet("NIFTY", QDate(2026, 12, 31));
    bool heldAtTheEnd = false;
    f.onLastTrade = [&](const QString &) { heldAtTheEnd = f.ctx().longWriteOpen(); };
    QStringList lines;
    for (int i = 0; i < 250; ++i)
        lines << fut(i + 1, "NIFTY", "31DEC2026", 1 + i % 2, 25, "24000", QStringLiteral("14/12/2026 10:%1:%2")
                                                                          .arg(i / 60, 2, 10, QChar('0'))
                                                                          .arg(i % 60, 2, 10, QChar('0')));
    f.load(f.writeTradeFile("fo.txt", lines));
    EXPECT_EQ(trades(f), 250);
    EXPECT_TRUE(heldAtTheEnd);
    EXPECT_FALSE(f.ctx().longWriteOpen());
    QStringList progress;
    for (const QString &s : f.ui().statusHistory)
        if (s.startsWith("Loading File..."))
            progress << s;
    EXPECT_EQ(progress, (QStringList{"Loading File...100/250", "Loading File...200/250", "Loading File...250/250"}));
    EXPECT_EQ(f.ui().yields, 3);
    EXPECT_TRUE(f.ui().statusHistory.contains("Last Loaded : 14/12/2026 15:00:00 [NIFTY|31-Dec-2026]"));
}

namespace {

// 14/12/2026 10:00:00 plus i seconds.
QString tenOClockPlus(int i)
{
    return QStringLiteral("14/12/2026 10:%1:%2").arg(i / 60, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0'));
}

} // namespace

TEST(NfoLoader, TheDuplicateTestSeesTheHistoryWrittenWhileTheLoadRuns)
{
    // The load reads the day's trade numbers from the history once and keeps them with the ones
    // it books; a row the history gets some other way meanwhile (while the event loop runs at
    // the 100th trade) is still found, and its trade is not booked twice.
    ImportFixture f;
    const QString s = f.addSheet("NIFTY", QDate(2026, 12, 31));
    QStringList lines;
    for (int i = 1; i <= 250; ++i)
        lines << fut(i, "NIFTY", "31DEC2026", 1, 25, "24000", tenOClockPlus(i));
    bool written = false;
    f.ui().onYield = [&] {
        if (std::exchange(written, true))
            return;
        QSqlQuery q(f.ctx().db.sql());
        q.prepare("INSERT INTO TempTrack (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, Timed, DatedSort, "
                  "Units_CF, Sheet, Exchange) VALUES ('14/12/2026', 'FUT', 0, 25, 24000, 10, '5010', "
                  "'2026-12-14 10:00:10', 20261214, 0, ?, 'NSE')");
        q.addBindValue(s);
        ASSERT_TRUE(q.exec());
    };
    f.load(f.writeTradeFile("fo.txt", lines));
    ASSERT_TRUE(written);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo = 10"), 1);
    EXPECT_EQ(trades(f), 250);
    EXPECT_EQ(f.value("SELECT Future FROM TempSheetList WHERE Sheet = ?", {s}).toInt(), 249 * 25);
}

TEST(NfoLoader, AFileWrittenOverWhileItLoadsIsNotBookedFromAnyFurther)
{
    // The rows are read from the file again as they are booked. A file written over in the
    // meantime ends the load through its error box, what was booked before staying booked;
    // lines only added at its end wait for the next load.
    for (const bool writtenOver : {true, false}) {
        SCOPED_TRACE(writtenOver);
        ImportFixture f;
        f.addSheet("NIFTY", QDate(2026, 12, 31));
        // Lines of 20,000 bytes (a long client field): the file is six times the reader's piece.
        auto line = [](int i, const char *price) {
            return fut(i, "NIFTY", "31DEC2026", 1, 25, price, tenOClockPlus(i))
                .replace(QStringLiteral(",CLI1,"), u',' + QString(20000, u'C') + u',');
        };
        QStringList lines;
        for (int i = 1; i <= 300; ++i)
            lines << line(i, "24000");
        const QString path = f.writeTradeFile("fo.txt", lines);
        bool changed = false;
        f.ui().onYield = [&] {
            if (std::exchange(changed, true))
                return;
            if (writtenOver) {
                QStringList other;
                for (int i = 1; i <= 300; ++i)
                    other << line(i, "24001");
                f.writeTradeFile("fo.txt", other);
            } else {
                f.appendTradeFile("fo.txt", {line(301, "24000")});
            }
        };
        f.load(path);
        ASSERT_TRUE(changed);
        if (writtenOver) {
            EXPECT_GE(trades(f), 99);
            EXPECT_LT(trades(f), 300);
            ASSERT_EQ(f.ui().shown.size(), 1);
            EXPECT_EQ(f.ui().shown[0].text, "Error: Exitting...\rUnsaved Data Will Be Lost TradeLoadSheetTextALLFO");
            EXPECT_TRUE(f.ui().shown[0].title.contains("was written over while it was loaded"))
                << f.ui().shown[0].title.toStdString();
            EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE Traded <> 24000"), 0);
        } else {
            EXPECT_EQ(trades(f), 300);
            EXPECT_TRUE(f.ui().shown.isEmpty());
            f.ui().onYield = nullptr;
            f.load(path);
            EXPECT_EQ(trades(f), 301);
        }
    }
}

TEST(NcdLoader, AFailedLoadLeavesNothingForTheNext)
{
    ImportFixture f;
    f.addSheet("USDINR", QDate(2026, 12, 29));
    const QString bad = f.writeTradeFile(
        "bad.txt", {nfoLine(1, "FUTCUR", "USDINR", "29DEC2026", "0", "XX", 1, "2", "83.25", "14/12/2026 09:15:00", 1),
                    nfoLine(2, "FUTCUR", "USDINR", "29DEC2026", "0", "XX", 1, "2", "83.25", "later", 2)});
    f.load(bad);
    ASSERT_EQ(f.ui().shown.size(), 1);
    EXPECT_EQ(f.ui().shown[0].text,
              "Error: Exitting...\rUnsaved Data Will Be Lost TradeLoadSheetTextALLCD\r\n" + f.ui().shown[0].title);
    EXPECT_TRUE(f.ui().shown[0].title.endsWith(" on line 2 (trade number 2) of " + bad));
    const QString good = f.writeTradeFile(
        "good.txt", {nfoLine(3, "FUTCUR", "USDINR", "29DEC2026", "0", "XX", 1, "2", "83.25", "14/12/2026 09:15:00", 3)});
    f.load(good);
    EXPECT_EQ(f.ui().shown.size(), 1);
    EXPECT_EQ(f.value("SELECT Units FROM TempTrack").toInt(), 2000);
    EXPECT_EQ(f.imp().strCurrentExchange(), "NCD");
}

TEST(NfoLoader, TheDuplicateTestRunsOnAnIndexOfTheWorkingHistoryOnly)
{
    ImportFixture f;
    auto indexes = [&](const QString &table) {
        QStringList out;
        QSqlQuery q(f.ctx().db.sql());
        q.prepare("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? ORDER BY name");
        q.addBindValue(table);
        q.exec();
        while (q.next())
            out << q.value(0).toString();
        return out;
    };
    const QStringList working = {"TempTrack_IX_DatedTradeNo", "TempTrack_IX_SheetDatedTradeNo"};
    EXPECT_EQ(indexes("TempTrack"), working);
    EXPECT_TRUE(indexes("Track").isEmpty());

    // A file made before the index existed gets it with its first load.
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("DROP INDEX TempTrack_IX_DatedTradeNo"));
    f.addSheet("NIFTY", QDate(2026, 12, 31));
    f.load(f.writeTradeFile("fo.txt", {fut(1, "NIFTY", "31DEC2026", 1, 50, "24000", "14/12/2026 09:15:00")}));
    EXPECT_EQ(indexes("TempTrack"), working);
    ASSERT_TRUE(q.exec("EXPLAIN QUERY PLAN SELECT 1 FROM TempTrack WHERE Dated = '14/12/2026' AND TradeNo = 1 AND "
                       "Sheet = 'x' AND F_O = 'FUT' AND TradeNum = '1' LIMIT 1"));
    ASSERT_TRUE(q.next());
    EXPECT_TRUE(q.value(3).toString().contains("USING INDEX TempTrack_IX_")) << q.value(3).toString().toStdString();
}

TEST(NfoLoader, SeventeenDigitTradeNumbersStayApart)
{
    // Four fills of one order whose trade numbers differ only in the last digit: through a
    // double the last two collapsed onto one number and the fourth was taken for a duplicate.
    ImportFixture f;
    const QString s = f.addSheet("NIFTY", QDate(2026, 12, 31));
    const qint64 first = 12345678901234565LL;
    QStringList lines;
    for (qint64 i = 0; i < 4; ++i)
        lines << nfoLine(first + i, "FUTIDX", "NIFTY", "31DEC2026", "0", "XX", 1, "50", "24000",
                         QStringLiteral("14/12/2026 09:15:0%1").arg(i), 900000000000000001LL);
    const QString path = f.writeTradeFile("fo.txt", lines);
    f.load(path);
    EXPECT_EQ(trades(f), 4);
    EXPECT_EQ(f.value("SELECT Future FROM TempSheetList WHERE Sheet = ?", {s}).toInt(), 200);
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("SELECT TradeNo, typeof(TradeNo) FROM TempTrack ORDER BY TradeNo"));
    for (qint64 i = 0; i < 4; ++i) {
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toLongLong(), first + i);
        EXPECT_EQ(q.value(1).toString(), "integer");
    }
    EXPECT_EQ(f.imp().markerPair(1).vLastTradeNoLoaded, first + 3);

    // A second load finds every fill booked, by its exact number.
    f.load(path);
    EXPECT_EQ(trades(f), 4);
}

// The first `count` fields of a line.
static QString firstFields(const QString &line, int count)
{
    return line.split(',').mid(0, count).join(',');
}

TEST(TradeFileOrderNumbers, ALineThatEndsAtItsOrderNumberKeepsItForTheUnloadAndTheExpenseReport)
{
    // Files whose lines stop right after the order number (no trailing comma): the order number
    // was read as empty, the unload then stopped on the trade and the expense report left it out.
    struct Case {
        const char *name;
        QString line;
        QString sheet;
    } cases[] = {
        {"NSE F&O, 24 fields",
         firstFields(nfoLine(1, "FUTIDX", "NIFTY", "31DEC2026", "0", "XX", 1, "50", "24000", "14/12/2026 09:15:00", 4401),
                     24),
         "NIFTY|31-Dec-2026"},
        {"NSE cash, 22 fields",
         firstFields(neqLine(1, "SBIN", "EQ", 1, "50", "240", "14/12/2026 09:15:00", 4401), 22), "SBIN|29-Dec-2026"},
        {"MCX GETS layout, 24 fields",
         firstFields(commodityLine(false, 1, "FUTCOM", "GOLD", "05FEB2027", "0", "XX", 1, "1", "78000",
                                   "14/12/2026 09:15:00", 4401),
                     24),
         "GOLD|05-Feb-2027"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImportFixture f;
        f.useTestCharges();
        f.addSheet(c.sheet.section('|', 0, 0), QDate::fromString(c.sheet.section('|', 1), "dd-MMM-yyyy"));
        f.load(f.writeTradeFile("trades.txt", {c.line}));
        ASSERT_EQ(f.count("SELECT count(*) FROM TempTrack"), 1);
        EXPECT_EQ(f.value("SELECT TradeNum FROM TempTrack").toString(), "4401");
        const ExpenseReport report = CalcExpenseReport(f.ctx(), f.charges(), QString(), "ALL", false);
        EXPECT_TRUE(report.ok) << report.error.toStdString();
        EXPECT_EQ(report.tempExpRows, 1);
        EXPECT_EQ(TradeUnload(f.imp()).Unload(UnloadChoice::Trades, QDate(2026, 12, 14), false), UnloadOutcome::Done);
        EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 0);
    }
}

TEST(TradeFileOrderNumbers, ALineWithoutAnOrderNumberIsNotBookedAndTheUserIsTold)
{
    ImportFixture f;
    f.addSheet("NIFTY", QDate(2026, 12, 31));
    auto line = [](qint64 no, const QString &order) {
        QStringList fields = fut(no, "NIFTY", "31DEC2026", 1, 50, "24000", "14/12/2026 09:15:0" + QString::number(no))
                                 .split(',');
        fields[23] = order;
        return fields.join(',');
    };
    const QString path = f.writeTradeFile("fo.txt", {line(1, "5001"), line(2, ""), line(3, "0"), line(4, "-7")});
    f.load(path);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 1);
    EXPECT_EQ(f.ui().texts(), (QStringList{"1 trade(s) without an order number not loaded from\r\n" + path,
                                           "2 trade(s) whose order number is not above 0 not loaded from\r\n" + path}));
    const QStringList log = f.newLogLines();
    for (int n : {2, 3, 4})
        EXPECT_EQ(log.filter(QStringLiteral("line %1 of %2 not loaded, its order number").arg(n).arg(path)).size(), 1)
            << n << "\n" << log.join('\n').toStdString();
}

TEST(TradeFileOrderNumbers, EachLoaderKeepsWhatItsLayoutAllowsAndNamesWhyItRefusesTheRest)
{
    // NSE order numbers are whole numbers above 0; BSE ones are text. The box used to say
    // "without an order number" for every refusal, and BSE text order numbers were refused.
    const QString longest = QString(50, u'7');
    const QString tooLong = QString(51, u'7');
    const QString digits20 = "91000000123456791234";
    const QStringList orders = {"5001", "", "0", "-7", "2.5", "A17", digits20, longest, tooLong};
    auto nfo = [](int i, const QString &order) {
        QStringList fields = fut(i + 1, "NIFTY", "31DEC2026", 1, 50, "24000", "14/12/2026 09:15:0" + QString::number(i))
                                 .split(',');
        fields[23] = order;
        return fields.join(',');
    };
    auto bseFo = [](int i, const QString &order) {
        return QStringLiteral("1|0|0|IF|1|BSXDEC2026|B|10|80100.50|0|0|%1|14/12/2026|09:15:0%2|0|0|%3|END")
            .arg(5001 + i)
            .arg(i)
            .arg(order);
    };
    auto bseEq = [](int i, const QString &order) {
        return QStringLiteral("500325|XNSE|%1|12345|100|A|0|10:00:0%2|14/12/2026|0|B|0|%3|END")
            .arg(7001 + i)
            .arg(i)
            .arg(order);
    };
    const QString missing = "1 trade(s) without an order number not loaded from\r\n";
    const QString long1 = "1 trade(s) whose order number is longer than 50 characters not loaded from\r\n";
    struct Case {
        const char *name;
        std::function<QString(int, const QString &)> line;
        QStringList booked;
        QStringList told; // each followed by the file's path
    } cases[] = {
        {"NSE F&O", nfo, {"5001", digits20, longest},
         {missing, "2 trade(s) whose order number is not a whole number not loaded from\r\n",
          "2 trade(s) whose order number is not above 0 not loaded from\r\n", long1}},
        {"BSE F&O", bseFo, {"5001", "0", "-7", "2.5", "A17", digits20, longest}, {missing, long1}},
        {"BSE cash", bseEq, {"5001", "0", "-7", "2.5", "A17", digits20, longest}, {missing, long1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImportFixture f;
        f.setSetting("[AutoCreatePortfolio]", "1");
        f.setSetting("[AutoCreatePortfolioEQ]", "0");
        f.setSetting("[MergeBSEtoNSE]", "False");
        f.addSheet("NIFTY", QDate(2026, 12, 31));
        f.addSheet("XNSE", QDate(2026, 12, 29));
        QStringList lines;
        for (int i = 0; i < orders.size(); ++i)
            lines << c.line(i, orders[i]);
        const QString path = f.writeTradeFile("orders.txt", lines);
        f.load(path);
        QStringList booked;
        QSqlQuery q(f.ctx().db.sql());
        ASSERT_TRUE(q.exec("SELECT TradeNum FROM TempTrack ORDER BY TradeNo"));
        while (q.next())
            booked << q.value(0).toString();
        EXPECT_EQ(booked, c.booked);
        QStringList told;
        for (const QString &t : c.told)
            told << t + path;
        EXPECT_EQ(f.ui().texts(), told);
    }
}

TEST(TradeFileDuplicates, AChangedSymbolDoesNotBookTheFileAgain)
{
    // After BANKNIFTY became NIFTYBANK the next load made a new BANKNIFTY sheet and booked the
    // day's trades into it again, though NIFTYBANK's history held them.
    for (int fast : {0, 1}) {
        SCOPED_TRACE(fast);
        ImportFixture f;
        f.setSetting("[AutoCreatePortfolio]", "1");
        f.setSetting("[TrdLoadFast]", QString::number(fast));
        const QString old = f.addSheet("BANKNIFTY", QDate(2026, 12, 29));
        const QString path = f.writeTradeFile(
            "fo.txt", {fut(1108, "BANKNIFTY", "29DEC2026", 1, 30, "52000", "14/12/2026 09:15:00"),
                       nfoLine(1109, "OPTIDX", "BANKNIFTY", "29DEC2026", "52000", "CE", 2, "30", "410",
                               "14/12/2026 09:16:00", 6109)});
        f.load(path);
        ASSERT_EQ(trades(f), 2);
        SheetMaintenance m(f.ctx(), f.sheets());
        QList<QPair<QString, QString>> renamed;
        ASSERT_TRUE(m.ChangeSymbol({old}, "BANKNIFTY", "NIFTYBANK", {}, &renamed));
        const QString now = "NIFTYBANK|29-Dec-2026";

        f.load(path);
        EXPECT_EQ(trades(f), 2);
        EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE Sheet = ?", {now}), 2);
        EXPECT_EQ(f.value("SELECT Future FROM TempSheetList WHERE Sheet = ?", {now}).toInt(), 30);
        EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList WHERE Sheet = ? AND (Future <> 0 OR Equity <> 0)", {old}),
                  0);
        EXPECT_EQ(f.count("SELECT count(*) FROM TempSheets WHERE Sheet = ? AND Units <> 0", {old}), 0);
    }
}

TEST(TradeFileDuplicates, TradeNumbersOfOtherExchangesStayApart)
{
    // The history already holds a trade of the same day, kind, trade and order number: in the
    // same exchange it is the file's trade wherever it sits now; in another exchange it is
    // another trade. Rows booked before trades carried an exchange are told by their sheet.
    struct Case {
        const char *name;
        const char *exchange; // nullptr: a row without one
        bool sameSheet;
        int booked; // by the load
    } cases[] = {
        {"same exchange, same sheet", "NSE", true, 0},
        {"same exchange, sheet since renamed", "NSE", false, 0},
        {"another exchange", "BSE", true, 1},
        {"another segment's code", "NCD", false, 1},
        {"no exchange, same sheet", nullptr, true, 0},
        {"no exchange, another sheet", nullptr, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImportFixture f;
        const QString nifty = f.addSheet("NIFTY", QDate(2026, 12, 31));
        const QString other = f.addSheet("OTHER", QDate(2026, 12, 31));
        ASSERT_TRUE(f.engine().ModifyFuture(c.sameSheet ? nifty : other, 50, 24000, 7, "5007", "14/12/2026 09:15:00",
                                            true, false, c.exchange ? c.exchange : "NSE"));
        if (!c.exchange) {
            ASSERT_TRUE(QSqlQuery(f.ctx().db.sql()).exec("UPDATE TempTrack SET Exchange = NULL"));
        }
        f.load(f.writeTradeFile("fo.txt", {fut(7, "NIFTY", "31DEC2026", 1, 50, "24000", "14/12/2026 09:15:00")}));
        EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE Sheet = ?", {nifty}), (c.sameSheet ? 1 : 0) + c.booked);
    }
}

TEST(TradeFileAmounts, AStrikeQuantityOrPriceTheSheetsCannotHoldEndsTheLoadAtItsLine)
{
    // A strike past 2^31 paise reached a conversion whose result cannot be held.
    struct Case {
        QString strike, qty, price;
        QString title;
    } cases[] = {
        {"1720261228", "50", "100", "Overflow: strike \"1720261228\" on line 2 (trade number 2) of %1"},
        {"24000", "3000000000", "100", "Overflow: quantity \"3000000000\" on line 2 (trade number 2) of %1"},
        {"24000", "50", "9999999999999999", "Overflow: price \"9999999999999999\" on line 2 (trade number 2) of %1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        ImportFixture f;
        f.addSheet("NIFTY", QDate(2026, 12, 31));
        // Newest first: the line after the bad one in time is booked before the load ends.
        f.load(f.writeTradeFile(
            "fo.txt", {fut(1, "NIFTY", "31DEC2026", 1, 50, "24000", "14/12/2026 09:30:00"),
                       nfoLine(2, "OPTIDX", "NIFTY", "31DEC2026", c.strike, "CE", 1, c.qty, c.price,
                               "14/12/2026 09:20:00", 5002)}));
        EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 1);
        EXPECT_EQ(f.count("SELECT count(*) FROM TempSheets WHERE Strike <> 0"), 0);
        ASSERT_EQ(f.ui().shown.size(), 1);
        EXPECT_EQ(f.ui().shown[0].title, c.title.arg(f.tradeFile("fo.txt")));
        EXPECT_EQ(f.ui().shown[0].text,
                  "Error: Exitting...\rUnsaved Data Will Be Lost TradeLoadSheetTextALLFO\r\n" + f.ui().shown[0].title);
    }
}

TEST(BseLoaders, ShowTheirProgressForEveryRow)
{
    const QStringList fo = {"1|0|0|IF|1|BSXDEC2026|B|10|80100.50|0|0|5001|14/12/2026|09:15:00|0|0|9001|END",
                            "1|0|0|IF|1|BSXDEC2026|S|4|80150|0|0|5002|14/12/2026|10:15:00|0|0|9002|END",
                            "1|0|0|IF|1|BSXDEC2026|B|1|80110|0|0|5003|14/12/2026|10:20:00|0|0|9003|END"};
    const QStringList eq = {"500325|XNSE|7001|12345|100|A|0|10:00:00|14/12/2026|0|S|0|9001|END",
                            "500325|XNSE|7002|12300|50|A|0|10:05:00|14/12/2026|0|B|0|9002|END"};
    // The currency file: its header line is no trade and counts no progress.
    auto bcdLine = [](int no) {
        return QStringLiteral("11,BSECDS,USDINR,29DEC2026,0,XX,x,x,x,x,x,x,1,5,83.25,y,y,y,y,y,y,y,%1,z,%2,"
                              "14/12/2026 09:3%3:00")
            .arg(8000 + no)
            .arg(3000 + no)
            .arg(no);
    };
    const QStringList bcd = {"Trade Status,Segment,Symbol,Expiry,Strike,Option Type,F6,F7,F8,F9,F10,F11,Buy/Sell,"
                             "Quantity,Price,F15,F16,F17,F18,F19,F20,F21,Order No,F23,Trade No,Trade Date Time",
                             bcdLine(1), bcdLine(2), bcdLine(3)};
    const std::pair<QStringList, int> cases[] = {{fo, 3}, {eq, 2}, {bcd, 3}};
    for (const auto &[lines, rows] : cases) {
        SCOPED_TRACE(lines.first().left(20).toStdString());
        ImportFixture f;
        f.setSetting("[AutoCreatePortfolio]", "1");
        f.setSetting("[AutoCreatePortfolioEQ]", "0");
        f.setSetting("[MergeBSEtoNSE]", "False");
        f.addSheet("XNSE", QDate(2026, 12, 29));
        f.addSheet("USDINR", QDate(2026, 12, 29));
        f.load(f.writeTradeFile("bse.txt", lines));
        EXPECT_EQ(trades(f), rows);
        QStringList progress;
        for (const QString &s : f.ui().statusHistory)
            if (s.startsWith("Loading File..."))
                progress << s;
        QStringList expected;
        for (int k = 1; k <= rows; ++k)
            expected << QStringLiteral("Loading File...%1/%2").arg(k).arg(rows);
        EXPECT_EQ(progress, expected);
        // The bookings are one open write: no turn for the event loop inside it.
        EXPECT_EQ(f.ui().heldYields, 0);
    }
}

// BSE order numbers are text. Their trades pay charges when booked, and the expense report and
// "Set To Main Screen" count them the same way.
TEST(BseLoaders, TradesWithTextOrderNumbersKeepTheirChargesThroughTheExpenseFigures)
{
    ImportFixture f;
    f.useTestCharges(); // BROK_F 0.0001 a rupee
    f.setSetting("[AutoCreatePortfolio]", "1");
    f.load(f.writeTradeFile("bse.txt", {"1|0|0|IF|1|BSXDEC2026|B|10|80100.50|0|0|5001|14/12/2026|09:15:00|0|0|A17|END",
                                        "1|0|0|IF|1|BSXDEC2026|S|4|80150|0|0|5002|14/12/2026|10:15:00|0|0|9002|END"}));
    ASSERT_EQ(trades(f), 2);
    const QString sheet = f.value("SELECT Sheet FROM TempTrack WHERE TradeNum = 'A17'").toString();
    auto expFuture = [&] { return f.value("SELECT ExpFuture FROM TempSheetList WHERE Sheet = ?", {sheet}).toDouble(); };
    auto charges = [&] {
        QList<double> out;
        QSqlQuery q(f.ctx().db.sql());
        EXPECT_TRUE(q.exec("SELECT Charge FROM TempTrack ORDER BY TradeNo"));
        while (q.next())
            out << q.value(0).toDouble();
        return out;
    };
    const double booked = (10 * 80100.5 + 4 * 80150) * 0.0001;
    EXPECT_NEAR(expFuture(), booked, 1e-9);
    const QList<double> charged = charges();
    ASSERT_EQ(charged.size(), 2);
    EXPECT_NEAR(charged[0], 10 * 80100.5 * 0.0001, 1e-9);

    const auto ends =
        sheetPeriodEnds(parseShortDate(f.value("SELECT Expiry FROM TempSheetList WHERE Sheet = ?", {sheet}).toString()));
    const ExpenseReport report = CalcExpenseReport(f.ctx(), f.charges(), sheet, "SHEET", false, ends[0], ends[1], ends[2]);
    ASSERT_TRUE(report.ok) << report.error.toStdString();
    EXPECT_EQ(report.tempExpRows, 2); // the purchase and the sale
    EXPECT_NEAR(report.sums[2].future, booked, 1e-9);

    QString why;
    ASSERT_TRUE(SetExpensesToSheets(f.ctx(), f.charges(), nullptr, &why)) << why.toStdString();
    EXPECT_DOUBLE_EQ(expFuture(), roundHalfEven(booked, 2));
    const QList<double> kept = charges();
    ASSERT_EQ(kept.size(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(kept[i], charged[i], 1e-9) << i;
}

TEST(BcdLoader, ABadTradeTimeEndsTheLoadAtItsLineAndTheLinesBeforeStayBooked)
{
    // The currency file is read line by line in file order: the error comes at its line.
    auto line = [](int no, const QString &time) {
        return QStringLiteral("11,BSECDS,USDINR,29DEC2026,0,XX,x,x,x,x,x,x,1,5,83.25,y,y,y,y,y,y,y,%1,z,%2,%3")
            .arg(8000 + no)
            .arg(3000 + no)
            .arg(time);
    };
    ImportFixture f;
    f.addSheet("USDINR", QDate(2026, 12, 29));
    f.load(f.writeTradeFile("bcd.txt", {line(1, "14/12/2026 09:30:00"), line(2, "14/12/2026 09:31:00"),
                                        line(3, "14/12/2026 9h32"), line(4, "14/12/2026 09:33:00")}));
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 2);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNo IN (3001, 3002)"), 2);
    ASSERT_EQ(f.ui().shown.size(), 1);
    EXPECT_EQ(f.ui().shown[0].title,
              "Data type mismatch: trade time \"14/12/2026 9h32\" on line 3 (trade number 3003) of " + f.tradeFile("bcd.txt"));
    EXPECT_EQ(f.ui().shown[0].text, "Error: Exitting...\rUnsaved Data Will Be Lost TradeLoadSheetTextALLFO_StreamRead\r\n"
                                        + f.ui().shown[0].title);
    EXPECT_FALSE(f.ctx().longWriteOpen());
}

// A write SQLite undoes whole in the middle of a load (here the disk is full) ends the load with
// its error box; every booking of the file went with the transaction, so every position equals
// its history, and the file is loaded whole the next time.
TEST(NfoLoader, AWriteUndoneWholeStopsTheLoadAndLeavesPositionsEqualToTheirHistory)
{
    ImportFixture f;
    const QString s = f.addSheet("NIFTY", QDate(2026, 12, 31));
    ASSERT_TRUE(f.engine().ModifyFuture(s, 10, 100, 0, "1", "14/12/2026 09:00:00", true, false, "NSE"));
    QStringList lines;
    for (int i = 1; i <= 300; ++i) {
        const QString time = QStringLiteral("14/12/2026 10:%1:%2").arg(i / 60, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0'));
        lines << (i % 3 == 0 ? nfoLine(i, "OPTIDX", "NIFTY", "31DEC2026", "24000", "CE", i % 2 + 1, "50", "120", time, 7000 + i)
                             : fut(i, "NIFTY", "31DEC2026", i % 2 + 1, 50, QString::number(24000 + i), time));
    }
    const QString path = f.writeTradeFile("fo.txt", lines);
    Database &db = f.ctx().db;
    QSqlQuery q(db.sql());
    ASSERT_TRUE(q.exec("PRAGMA page_count") && q.next());
    const int pages = q.value(0).toInt();
    q.finish();
    // Room for a few pages of the file's trades, not for all of them.
    ASSERT_TRUE(db.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 2)));
    f.load(path);
    ASSERT_TRUE(db.exec("PRAGMA max_page_count = 1073741823"));

    // The load stopped with its box, and said nothing more.
    QStringList titles;
    for (const auto &shown : f.ui().shown)
        titles << shown.title;
    EXPECT_EQ(titles.filter(Database::lostText()).size(), 1) << f.ui().texts().join(" | ").toStdString();
    EXPECT_FALSE(f.ui().texts().contains("Invalid"));
    EXPECT_FALSE(db.inTransaction());
    EXPECT_FALSE(db.transactionLost());
    // Nothing of the file is kept; the position is what its history says.
    EXPECT_EQ(trades(f), 1);
    auto positionsEqualHistory = [&] {
        EXPECT_EQ(f.value("SELECT Future FROM TempSheetList WHERE Sheet = ?", {s}).toInt(),
                  f.value("SELECT SUM(Units) FROM TempTrack WHERE Sheet = ? AND F_O = 'FUT'", {s}).toInt());
        EXPECT_EQ(f.count("SELECT count(*) FROM TempSheets t WHERE Sheet = ? AND Strike > 0 AND Units <> "
                          "(SELECT COALESCE(SUM(Units), 0) FROM TempTrack h WHERE h.Sheet = t.Sheet "
                          "AND h.F_O = t.C_P AND h.Strike = t.Strike)",
                          {s}),
                  0);
    };
    positionsEqualHistory();
    EXPECT_EQ(f.value("SELECT Traded FROM TempSheetList WHERE Sheet = ?", {s}).toDouble(), 100);

    // The marker did not move past what is kept: the next load books the whole file once.
    f.ui().shown.clear();
    f.load(path);
    EXPECT_EQ(trades(f), 301) << f.ui().texts().join(" | ").toStdString();
    positionsEqualHistory();
}

// A file's trade number is the exchange's. -1 is the booking's own reversal code: such a line moved
// the position back with no history row and took its charge back, again at every load; 0 marks a
// trade without a number. A line numbered 0 or below books nothing and is named, at every load,
// and the lines after it load as usual.
TEST(TradeFileTradeNumbers, ANumberOfZeroOrBelowBooksNothingAtAnyLoadAndIsNamed)
{
    auto at = [](int i) { return QStringLiteral("14/12/2026 09:15:%1").arg(2 * i, 2, 10, QChar('0')); };
    auto bcdHeader = "Trade Status,Segment,Symbol,Expiry,Strike,Option Type,F6,F7,F8,F9,F10,F11,Buy/Sell,"
                     "Quantity,Price,F15,F16,F17,F18,F19,F20,F21,Order No,F23,Trade No,Trade Date Time";
    struct Case {
        const char *name;
        QStringList before; // lines before the trades
        std::function<QString(qint64 tradeNo, int i)> line; // a buy at the i-th time
    } cases[] = {
        {"NSE F&O", {}, [&](qint64 no, int i) { return fut(no, "NIFTY", "31DEC2026", 1, 50, "24000", at(i)); }},
        {"NSE currency", {},
         [&](qint64 no, int i) {
             return nfoLine(no, "FUTCUR", "USDINR", "29DEC2026", "0", "XX", 1, "5", "83.25", at(i), 5000 + i);
         }},
        {"NSE cash", {}, [&](qint64 no, int i) { return neqLine(no, "SBIN", "EQ", 1, "50", "240", at(i), 5000 + i); }},
        {"MCX", {},
         [&](qint64 no, int i) {
             return commodityLine(false, no, "FUTCOM", "GOLD", "05FEB2027", "0", "XX", 1, "1", "78000", at(i), 5000 + i);
         }},
        // The segment indicator's line first, as these files have it.
        {"BSE derivatives",
         {"2001,IF,11,D,31DEC2026,0,XX,D31DEC2026,1,RL,NL,4411,1,2,10,80000,2,CLI1,,OPEN,UNCOVER,14/12/2026 09:14:00,"
          "14/12/2026 09:14:00,6001,1111111111,0"},
         [&](qint64 no, int i) {
             return QStringLiteral("%1,IF,11,SENSEX,31DEC2026,0,XX,SENSEX31DEC2026,1,RL,NL,4411,1,2,10,80100,2,CLI1,,"
                                   "OPEN,UNCOVER,%2,%2,%3,1111111111,0")
                 .arg(no)
                 .arg(at(i))
                 .arg(6100 + i);
         }},
        {"BSE F&O", {},
         [&](qint64 no, int i) {
             return QStringLiteral("1|0|0|IF|1|BSXDEC2026|B|10|80100.50|0|0|%1|%2|0|0|%3|END")
                 .arg(no)
                 .arg(at(i).replace(' ', '|'))
                 .arg(9000 + i);
         }},
        {"BSE cash", {},
         [&](qint64 no, int i) {
             return QStringLiteral("500325|XNSE|%1|12345|100|A|0|%2|%3|0|B|0|%4|END")
                 .arg(no)
                 .arg(at(i).section(' ', 1))
                 .arg(at(i).section(' ', 0, 0))
                 .arg(9000 + i);
         }},
        {"BSE currency", {bcdHeader},
         [&](qint64 no, int i) {
             return QStringLiteral("11,BSECDS,USDINR,29DEC2026,0,XX,x,x,x,x,x,x,1,5,83.25,y,y,y,y,y,y,y,%1,z,%2,%3")
                 .arg(8000 + i)
                 .arg(no)
                 .arg(at(i));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImportFixture f;
        f.useTestCharges();
        f.setSetting("[AutoCreatePortfolio]", "1");
        f.setSetting("[AutoCreatePortfolioEQ]", "0");
        f.setSetting("[MergeBSEtoNSE]", "False");
        f.addSheet("NIFTY", QDate(2026, 12, 31));
        f.addSheet("USDINR", QDate(2026, 12, 29));
        f.addSheet("SBIN", QDate(2026, 12, 29));
        f.addSheet("XNSE", QDate(2026, 12, 29));
        f.addSheet("GOLD", QDate(2027, 2, 5));
        f.addSheet("SENSEX", QDate(2026, 12, 31));
        QStringList lines = c.before;
        const int first = int(lines.size()) + 1; // the line of the first trade
        lines << c.line(101, 0) << c.line(-1, 1) << c.line(0, 2) << c.line(104, 3);
        const QString path = f.writeTradeFile("trades.txt", lines);
        const QString told = QStringLiteral("2 trade(s) whose trade number is not above 0 not loaded from\r\n%1\r\n"
                                            "line %2: trade number -1\r\nline %3: trade number 0")
                                 .arg(path)
                                 .arg(first + 1)
                                 .arg(first + 2);
        auto expect = [&](const QList<qint64> &booked, int loads) {
            QList<qint64> numbers;
            QSqlQuery q(f.ctx().db.sql());
            EXPECT_TRUE(q.exec("SELECT TradeNo FROM TempTrack ORDER BY TradeNo"));
            while (q.next())
                numbers << q.value(0).toLongLong();
            EXPECT_EQ(numbers, booked);
            // Every position and every charge is that of the trades in the history.
            EXPECT_EQ(f.value("SELECT SUM(Future) + SUM(Equity) FROM TempSheetList").toLongLong()
                          + f.value("SELECT COALESCE(SUM(Units), 0) FROM TempSheets").toLongLong(),
                      f.value("SELECT SUM(Units) FROM TempTrack").toLongLong());
            EXPECT_NEAR(f.value("SELECT SUM(ExpFuture) + SUM(ExpEquity) + SUM(ExpOptions) FROM TempSheetList").toDouble(),
                        f.value("SELECT SUM(Charge) FROM TempTrack").toDouble(), 1e-9);
            EXPECT_TRUE(f.ui().texts().contains(told)) << f.ui().texts().join("\n|").toStdString();
            EXPECT_FALSE(f.ui().texts().contains("Invalid"));
            const QStringList log = f.newLogLines();
            for (int n : {first + 1, first + 2})
                EXPECT_EQ(log.filter(QStringLiteral("line %1 of %2 not loaded, its trade number").arg(n).arg(path)).size(),
                          loads)
                    << n << "\n" << log.join('\n').toStdString();
            f.ui().shown.clear();
        };
        f.load(path);
        expect({101, 104}, 1);
        // The next load: the file has grown by one trade.
        f.appendTradeFile("trades.txt", {c.line(105, 4)});
        f.load(path);
        expect({101, 104, 105}, 2);
    }
}

// A load that an error ends still names the lines it refused for their trade number before it,
// after its error box, once the write has ended.
TEST(TradeFileTradeNumbers, ALoadEndedByAnErrorStillNamesTheLinesItRefused)
{
    ImportFixture f;
    f.addSheet("NIFTY", QDate(2026, 12, 31));
    // The file is read newest first: its last line is met first.
    QString abc = fut(103, "NIFTY", "31DEC2026", 1, 50, "24000", "14/12/2026 09:15:00");
    abc.replace(0, 3, "abc");
    const QString path = f.writeTradeFile("fo.txt", {fut(101, "NIFTY", "31DEC2026", 1, 50, "24000", "14/12/2026 09:14:00"),
                                                     abc,
                                                     fut(-1, "NIFTY", "31DEC2026", 1, 50, "24000", "14/12/2026 09:16:00")});
    QStringList shownInWrite;
    f.ui().whileShown = [&](const QString &text) {
        if (f.ctx().db.inTransaction())
            shownInWrite << text;
    };
    f.load(path);
    f.ui().whileShown = nullptr;
    const QStringList texts = f.ui().texts();
    ASSERT_EQ(texts.size(), 2) << texts.join("\n|").toStdString();
    EXPECT_TRUE(texts[0].startsWith("Error: Exitting...")) << texts[0].toStdString();
    EXPECT_EQ(texts[1], QStringLiteral("1 trade(s) whose trade number is not above 0 not loaded from\r\n%1\r\n"
                                       "line 3: trade number -1")
                            .arg(path));
    EXPECT_TRUE(shownInWrite.isEmpty()) << shownInWrite.join("\n|").toStdString();
}

// Every load books its trades through one road, which takes only an exchange's trade number: the
// booking's own codes never reach it from outside.
TEST(TradeFileTradeNumbers, TheLoadsBookingRoadTakesNoNumberOfZeroOrBelow)
{
    ImportFixture f;
    const QString s = f.addSheet("NIFTY", QDate(2026, 12, 31));
    LoadedTradeBooking booking(f.imp());
    QString why;
    ASSERT_TRUE(booking.prepare(&why)) << why.toStdString();
    for (qint64 no : {-1, 0, -5}) {
        SCOPED_TRACE(no);
        EXPECT_FALSE(booking.book(s, "FUT", 0, 50, 24000, no, "5001", "14/12/2026 09:15:00"));
        EXPECT_FALSE(booking.book(s, "CE", 24000, 50, 120, no, "5001", "14/12/2026 09:15:00"));
    }
    EXPECT_EQ(trades(f), 0);
    EXPECT_EQ(f.value("SELECT Future FROM TempSheetList WHERE Sheet = ?", {s}).toInt(), 0);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheets WHERE Units <> 0"), 0);
    EXPECT_TRUE(booking.book(s, "FUT", 0, 50, 24000, 1, "5001", "14/12/2026 09:15:00"));
    EXPECT_EQ(trades(f), 1);
}

TEST(TradeFileTradeNumbers, ALongListOfRefusedLinesNamesTheFirstTwentyAndLogsEveryOne)
{
    ImportFixture f;
    f.addSheet("NIFTY", QDate(2026, 12, 31));
    QStringList lines;
    for (int i = 0; i < 25; ++i)
        lines << fut(0, "NIFTY", "31DEC2026", 1, 50, "24000", QStringLiteral("14/12/2026 09:15:%1").arg(i, 2, 10, QChar('0')));
    lines << fut(7, "NIFTY", "31DEC2026", 1, 50, "24000", "14/12/2026 09:16:00");
    const QString path = f.writeTradeFile("fo.txt", lines);
    f.load(path);
    EXPECT_EQ(trades(f), 1);
    ASSERT_EQ(f.ui().texts().size(), 1);
    const QStringList told = f.ui().texts()[0].split("\r\n");
    ASSERT_EQ(told.size(), 2 + 20 + 1);
    EXPECT_EQ(told[0], "25 trade(s) whose trade number is not above 0 not loaded from");
    EXPECT_EQ(told[2], "line 1: trade number 0");
    EXPECT_EQ(told[21], "line 20: trade number 0");
    EXPECT_EQ(told[22], "and 5 more, listed in the log");
    EXPECT_EQ(f.newLogLines().filter(" not loaded, its trade number \"0\" is not above 0").size(), 25);
}

TEST(TradeFileStrikes, AnOptionLineWithAStrikeNotAbove0IsRefusedAndNamedOnceARun)
{
    // No strike row would ever value such a position (the manual window says "Wrong Strike"):
    // the line is refused, named with its line in one box, and the lines around it are booked.
    // Loaded again, as the online load does, the same file says it no more.
    ImportFixture f;
    f.addSheet("NIFTY", QDate(2026, 12, 31));
    auto call = [](qint64 no, const QString &strike) {
        return nfoLine(no, "OPTIDX", "NIFTY", "31DEC2026", strike, "CE", 1, "50", "100",
                       "14/12/2026 09:15:0" + QString::number(no), 5000 + no);
    };
    const QString path = f.writeTradeFile("fo.txt", {call(1, "24000"), call(2, "0"), call(3, "-50"), call(4, "24000")});
    f.load(path);
    f.load(path);
    EXPECT_EQ(trades(f), 2);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE Strike <= 0"), 0);
    EXPECT_EQ(f.ui().texts(), QStringList{"2 trade(s) whose strike is not above 0 not loaded from\r\n" + path
                                          + "\r\nline 2: strike 0\r\nline 3: strike -50"});
    EXPECT_EQ(f.newLogLines().filter("line 3 of " + path + " not loaded, its strike \"-50\" is not above 0").size(), 1);
}
