// The cash-market and commodity loaders through the dispatcher, into a real database. The golden
// folders of tests/data/TradeFileNEQ, TradeFileMCX and TradeFileNCO show whole loads; these tests
// take the rules one at a time.
#include "import/expiryquestion.h"
#include "import/fileloadcommodity.h"
#include "import/fileloadneq.h"
#include "store/scriptmaster.h"
#include "support/importfixture.h"
#include "support/shortlist.h"

#include <QSqlQuery>

#include <algorithm>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

QString eq(qint64 no, const QString &symbol, int bs, int qty, const QString &time, const QString &series = "EQ")
{
    return neqLine(no, symbol, series, bs, QString::number(qty), "100", time, 7000 + no);
}

QString gold(bool odin, qint64 no, const QString &symbol, int bs, int qty, const QString &time)
{
    return commodityLine(odin, no, "FUTCOM", symbol, "05FEB2027", "0", "XX", bs, QString::number(qty), "78000", time,
                         9000 + no);
}

int trades(ImportFixture &f, const QString &where = "1")
{
    return f.count("SELECT count(*) FROM TempTrack WHERE " + where);
}

void setLot(ImportFixture &f, const QString &symbol, int lot)
{
    QString error;
    if (!scriptMasterHasSymbol(f.ctx().db, symbol)) {
        ASSERT_TRUE(InsertScriptMaster(f.ctx().db, symbol, 1, 0, 0, 0, 0, &error)) << error.toStdString();
    }
    ASSERT_TRUE(updateScriptMaster(f.ctx().db, symbol, QString::number(lot), "0", "0", "0", "0", &error))
        << error.toStdString();
}

} // namespace

TEST(ExpiryQuestion, EachBadAnswerIsExplainedAndTheQuestionComesBack)
{
    // {answer, the box it gets}: the six refusals in the order they are tested.
    const std::pair<const char *, const char *> refusals[] = {
        {"1/1/2010", "Lenght <> 10 format dd/MM/yyyy"},
        {"01-01-2010", "format dd/MM/yyyy"},
        {"01/01/2010/", "Lenght <> 10 format dd/MM/yyyy"},
        {"1/01/01/10", "format dd/MM/yyyy"},
        {"aa/01/2010", "Enter Numeric Day"},
        {"01/bb/2010", "Enter Numeric Month"},
        {"01/01/20x0", "Enter Numeric Year"},
        {"31/02/2026", "Enter Valid Date format dd/MM/yyyy"},
    };
    ImportFixture f;
    for (const auto &r : refusals)
        f.ui().answerInput(r.first);
    f.ui().answerInput("31/03/2026");
    const QDate e = AskExpiryForNewSheets(f.ui(), f.ctx().log, {"INFY", "TCS"}, QDate(2026, 12, 29));
    EXPECT_EQ(e, QDate(2026, 3, 31));

    const auto &shown = f.ui().shown;
    ASSERT_EQ(shown.size(), 2 * std::size(refusals) + 1);
    for (size_t i = 0; i < std::size(refusals); ++i) {
        SCOPED_TRACE(refusals[i].first);
        EXPECT_TRUE(shown[qsizetype(2 * i)].question);
        EXPECT_EQ(shown[qsizetype(2 * i + 1)].text, refusals[i].second);
    }
    EXPECT_EQ(shown[0].title, "Enter Expiry Date");
    EXPECT_EQ(shown[0].text, "There are EQ-Trades of \r\nINFY\r\nTCS\r\n for Which Portfolio is not created!\r\n"
                             "Enter Expiry Date in dd/MM/yyyy format\r\nLeave Blank If You Don't Want To Create "
                             "Portfolio");

    // The proposed expiry, accepted as it stands; a blank answer creates nothing.
    EXPECT_EQ(AskExpiryForNewSheets(f.ui(), f.ctx().log, {"INFY"}, QDate(2026, 12, 29)), QDate(2026, 12, 29));
    f.ui().answerInput("");
    EXPECT_FALSE(AskExpiryForNewSheets(f.ui(), f.ctx().log, {"INFY"}, QDate(2026, 12, 29)).isValid());
}

TEST(ExpiryQuestion, NewSheetsAreCreatedOnTheDayAfterThePreviousMonthsMatchingWeekday)
{
    // {expiry, creation date}
    const std::pair<QDate, QDate> cases[] = {
        {QDate(2026, 3, 31), QDate(2026, 2, 25)},  // last Tuesday: the Wednesday after 24/02
        {QDate(2026, 12, 29), QDate(2026, 11, 25)},
        {QDate(2026, 12, 31), QDate(2026, 11, 27)}, // last Thursday: the Friday after 26/11
        {QDate(2027, 2, 5), QDate(2027, 1, 30)},    // a Friday: the Saturday after 29/01
    };
    for (const auto &c : cases)
        EXPECT_EQ(SeriesCreationDate(c.first), c.second) << c.first.toString("dd/MM/yyyy").toStdString();

    // Through a load: the sheet made from the answer 31/03/2026.
    ImportFixture f;
    f.ui().answerInput("31/03/2026");
    f.load(f.writeTradeFile("eq.txt", {eq(1, "INFY", 1, 10, "14/12/2026 09:15:00")}));
    EXPECT_EQ(f.value("SELECT CreatedOn FROM TempSheetList WHERE Sheet = 'INFY|31-Mar-2026'").toString(), "25/02/2026");
    EXPECT_EQ(trades(f, "Sheet = 'INFY|31-Mar-2026' AND F_O = 'EQ'"), 1);
}

TEST(NeqLoader, AFileOutsideTheSeriesMonthIsToldAboutAndStillBooked)
{
    ImportFixture f;
    f.chooseSeries(QDate(2026, 11, 26)); // November: rows from 28/10/2026 are read
    f.addSheet("SBIN", QDate(2026, 12, 29));
    f.load(f.writeTradeFile("eq.txt", {eq(1, "SBIN", 1, 10, "14/12/2026 09:15:00")}));
    EXPECT_EQ(f.ui().status(1), "SKIP " + f.tradeFile("eq.txt"));
    EXPECT_TRUE(f.ui().status(3).startsWith("Date Is Not in Current Month Range \r\n1,11,SBIN,EQ"));
    EXPECT_EQ(trades(f), 1);
}

TEST(NeqLoader, RowsBeforeTheSeriesStartAreNotRead)
{
    ImportFixture f; // December series: from 25/11/2026
    f.addSheet("SBIN", QDate(2026, 12, 29));
    f.addSheet("INFY", QDate(2026, 12, 29));
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("UPDATE TempSheetList SET CreatedOn = '01/11/2026'"));
    f.load(f.writeTradeFile("eq.txt", {eq(1, "SBIN", 1, 10, "14/12/2026 09:15:00"),
                                        eq(2, "SBIN", 1, 10, "25/11/2026 09:15:00"),
                                        eq(3, "SBIN", 1, 10, "24/11/2026 15:29:59"),
                                        eq(40, "INFY", 1, 10, "20/11/2026 09:15:00")}));
    EXPECT_EQ(trades(f), 2);
    // The older rows do not count for the marker either.
    EXPECT_EQ(f.imp().markerPair(2).vLastTradeNoLoaded, 2);
}

TEST(NeqLoader, TheIncrementalStopNeedsBothSwitches)
{
    for (int ncm : {0, 1}) {
        SCOPED_TRACE(ncm);
        ImportFixture f;
        f.setSetting("[TrdLoadFast]", "1");
        f.setSetting("[TrdLoadFastNCM]", QString::number(ncm));
        f.addSheet("SBIN", QDate(2026, 12, 29));
        const QString path = f.writeTradeFile("eq.txt", {eq(1, "SBIN", 1, 10, "14/12/2026 09:15:00"),
                                                         eq(2, "SBIN", 1, 10, "14/12/2026 09:30:00")});
        f.load(path);
        f.load(path); // the marker now holds 09:30:00
        QSqlQuery q(f.ctx().db.sql());
        ASSERT_TRUE(q.exec("DELETE FROM TempTrack WHERE TradeNo = 1"));
        f.load(path);
        EXPECT_EQ(trades(f, "TradeNo = 1"), ncm ? 0 : 1);
    }
}

TEST(NeqLoader, OnlyEquityTradesOfTheDayKeepTheMarker)
{
    // The marker skips the rows older than itself only with both incremental switches on.
    ImportFixture f;
    f.setSetting("[TrdLoadFast]", "1");
    f.setSetting("[TrdLoadFastNCM]", "1");
    f.addSheet("SBIN", QDate(2026, 12, 29));
    const QString path = f.writeTradeFile("eq.txt", {eq(5, "SBIN", 1, 10, "14/12/2026 09:15:00"),
                                                     eq(6, "SBIN", 1, 10, "14/12/2026 09:30:00")});
    f.load(path);
    f.load(path); // the marker now holds 09:30:00
    EXPECT_EQ(f.imp().markerPair(2).vLastTradeNoLoaded, 6);
    ASSERT_GT(f.imp().markerPair(2).vLastTimeLoaded, 0);
    // The day's equity trades are taken out; a futures trade of the same day stays. It does not
    // keep the marker, so the file is read whole again and both trades come back.
    f.load(f.writeTradeFile("fo.txt", {nfoLine(1, "FUTSTK", "SBIN", "29DEC2026", "0", "XX", 1, "10", "800",
                                               "14/12/2026 09:00:00", 1)}));
    ASSERT_EQ(trades(f, "F_O = 'FUT'"), 1);
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("DELETE FROM TempTrack WHERE F_O = 'EQ'"));
    f.load(path);
    EXPECT_EQ(trades(f, "F_O = 'EQ'"), 2);
    EXPECT_EQ(trades(f, "F_O = 'EQ' AND TradeNo = 5"), 1) << "the 09:15:00 trade, older than the marker";
}

TEST(NeqLoader, WithoutTheSeriesDatesTheLoadEndsInItsErrorBox)
{
    ImportFixture f;
    f.chooseSeries(QDate());
    f.addSheet("SBIN", QDate(2026, 12, 29));
    f.load(f.writeTradeFile("eq.txt", {eq(1, "SBIN", 1, 10, "14/12/2026 09:15:00")}));
    EXPECT_EQ(trades(f), 0);
    ASSERT_EQ(f.ui().shown.size(), 1);
    EXPECT_EQ(f.ui().shown[0].text, "Error: Exitting...\rUnsaved Data Will Be Lost TradeLoadSheetTextALLEQ");
}

TEST(TradeLoadDispatcherMend, AnFnoFileOfATwoLetterSymbolReachesTheFnoLoader)
{
    ImportFixture f;
    f.addSheet("MM", QDate(2026, 12, 31));
    f.load(f.writeTradeFile(
        "fo.txt", {nfoLine(1, "FUTSTK", "MM", "31DEC2026", "0", "XX", 1, "50", "3000", "14/12/2026 09:15:00", 1)}));
    EXPECT_EQ(trades(f, "Sheet = 'MM|31-Dec-2026' AND F_O = 'FUT' AND Units = 50"), 1);
    EXPECT_TRUE(f.ui().shown.isEmpty());
}

TEST(CommodityLoader, TheMapIsSwitchedOnlyWhenTheAskedLayoutDiffers)
{
    ImportFixture f;
    f.addSheet("GOLD", QDate(2027, 2, 5));
    clsFileLoadMCX &mcx = f.imp().poLoadMCX();
    EXPECT_FALSE(mcx.boolGetsLayout());
    EXPECT_EQ(mcx.columnMap().colTime, 24);
    const QString gets1 = f.writeTradeFile("g1.txt", {gold(false, 1, "GOLD", 1, 1, "14/12/2026 09:15:00")});
    const QString gets2 = f.writeTradeFile("g2.txt", {gold(false, 2, "GOLD", 1, 1, "14/12/2026 09:16:00")});
    const QString odin = f.writeTradeFile("o.txt", {gold(true, 3, "GOLD", 1, 1, "14/12/2026 09:17:00")});
    // {file, layout in force after it, switches so far}
    const std::tuple<QString, bool, int> steps[] = {{gets1, true, 1}, {gets2, true, 1}, {odin, false, 2}};
    for (const auto &[file, getsAfter, switches] : steps) {
        SCOPED_TRACE(file.toStdString());
        f.load(file);
        EXPECT_EQ(mcx.boolGetsLayout(), getsAfter);
        EXPECT_EQ(mcx.mapSwitches(), switches);
    }
    EXPECT_EQ(trades(f, "Exchange = 'MCX'"), 3);
    // The NSE commodity loader keeps the GETS map it was made with.
    EXPECT_TRUE(f.imp().poLoadNCO().boolGetsLayout());
    EXPECT_EQ(f.imp().poLoadNCO().mapSwitches(), 0);
}

TEST(CommodityLoader, TheFirstTradeIsCheckedColumnByColumn)
{
    struct Case {
        const char *what;
        int field; // in the ODIN layout
        const char *value;
        const char *box;
    };
    const Case cases[] = {
        {"trade number", 0, "T1", "TradeNo Column=0 data=T1 Numeric expected\r\nin_TradeLoadSheetTextAllMCX"},
        {"order number", 26, "O9", "OrderNo Column=26 data=O9 Numeric expected\r\nin_TradeLoadSheetTextAllMCX"},
        {"buy/sell", 15, "B", "BuySell Column=15 data=B Numeric expected\r\nin_TradeLoadSheetTextAllMCX"},
        {"price", 17, "p", "Price Column=17 data=p Numeric expected"},
        {"quantity", 16, "2L", "Qty Column=16 data=2L Numeric expected"},
        {"trade time", 24, "later", "Date Column=24 data=later Date expected"},
        {"symbol", 4, "999", "Symbol Column=4 data=999 Alpha expected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ImportFixture f;
        f.addSheet("GOLD", QDate(2027, 2, 5));
        QStringList fields = gold(true, 1, "GOLD", 1, 1, "14/12/2026 09:15:00").split(',');
        fields[c.field] = c.value;
        const QString path = f.writeTradeFile("mcx.txt", {fields.join(','), gold(true, 2, "GOLD", 1, 1, "14/12/2026 09:16:00")});
        f.load(path);
        ASSERT_EQ(f.ui().shown.size(), 1);
        EXPECT_EQ(f.ui().shown[0].text, c.box);
        EXPECT_EQ(f.ui().shown[0].title, path);
        EXPECT_EQ(trades(f), 0);
    }
}

TEST(CommodityLoader, OnlyThisSegmentsTradesOfTheDayKeepTheMarker)
{
    ImportFixture f;
    setLot(f, "GOLD", 100);
    f.addSheet("GOLD", QDate(2027, 2, 5));
    const QString mcx = f.writeTradeFile("mcx.txt", {gold(true, 7, "GOLD", 1, 1, "14/12/2026 09:15:00")});
    const QString nco = f.writeTradeFile("odin_nco.txt", {gold(false, 8, "GOLD", 1, 1, "14/12/2026 09:20:00")});
    f.load(mcx);
    f.load(mcx);
    f.load(nco);
    EXPECT_EQ(f.imp().markerPair(7).vLastTradeNoLoaded, 7);
    EXPECT_EQ(trades(f, "Exchange = 'NCO' AND Units = 100"), 1);
    // The MCX trades go from the history; the NCO trade of the day does not keep the MCX marker.
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("DELETE FROM TempTrack WHERE Exchange = 'MCX'"));
    f.load(mcx);
    EXPECT_EQ(trades(f, "Exchange = 'MCX'"), 1);
}

TEST(CommodityLoader, ASymbolWithoutAScriptMasterRowIsBookedInUnits)
{
    ImportFixture f;
    f.setSetting("[AutoCreatePortfolio]", "0");
    f.addSheet("ZINC", QDate(2027, 2, 5));
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("DELETE FROM ScriptMaster"));
    f.load(f.writeTradeFile("mcx.txt", {gold(true, 1, "ZINCMINI", 2, 3, "14/12/2026 09:15:00")}));
    EXPECT_EQ(trades(f, "Sheet = 'ZINC|05-Feb-2027' AND Units = -3"), 1);
}

// Trades of thirty symbols that are no commodity: booked as written, and one short box names the
// first of their sheets; the log names them all.
TEST(CommodityLoader, ManySymbolsNotInTheListAreToldInAShortBox)
{
    ImportFixture f;
    QStringList lines;
    QStringList sheets;
    for (const QString &symbol : numberedNames("NC", 30)) {
        sheets << f.addSheet(symbol, QDate(2027, 2, 5));
        lines << gold(true, lines.size() + 1, symbol, 1, 1, "14/12/2026 09:15:00");
    }
    f.load(f.writeTradeFile("mcx.txt", lines));
    EXPECT_EQ(trades(f, "Exchange = 'MCX'"), 30);
    ASSERT_EQ(f.ui().texts().size(), 1) << f.ui().texts().join("\n---\n").toStdString();
    const QString box = f.ui().texts().first();
    // The file is read newest line first.
    std::reverse(sheets.begin(), sheets.end());
    EXPECT_TRUE(box.startsWith("Symbol is Not in MCX Symbol List NC030|05-Feb-2027, NC029|05-Feb-2027, "))
        << box.toStdString();
    expectShortList(box, sheets, f.newLogLines().join('\n'));
}

// Thirty BSE symbols the mapping file does not know: the box naming them fits the screen and
// the log names them all.
TEST(BseEquityLoader, ManyUnmappedSymbolsAreToldInAShortBox)
{
    ImportFixture f;
    writeBytes(f.file("final nse bse mapping2.csv"), "500325,XNSE,XBSE\r\n");
    QStringList lines;
    QStringList unmapped;
    for (const QString &symbol : numberedNames("UB", 30)) {
        const int i = int(lines.size());
        lines << QStringLiteral("%1|%2|%3|1000|10|A|0|10:00:00|14/12/2026|0|B|0|%4|END")
                     .arg(600000 + i)
                     .arg(symbol)
                     .arg(7100 + i)
                     .arg(9100 + i);
        unmapped << "NSE Mapping for BSE Symbol " + symbol + " Not Found!!!";
    }
    f.ui().answerInput(""); // no new sheets
    f.load(f.writeTradeFile("eq.txt", lines));
    const QStringList boxes = f.ui().texts().filter("NSE Mapping for BSE Symbol");
    ASSERT_EQ(boxes.size(), 1) << f.ui().texts().join("\n---\n").toStdString();
    EXPECT_TRUE(boxes[0].startsWith(unmapped[0] + "\r\n")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith("and 10 more, listed in the log\r\n")) << boxes[0].toStdString();
    expectShortList(boxes[0], unmapped, f.newLogLines().join('\n'));
}

TEST(NeqLoader, TheExpiryQuestionTakesItsDayFromTheFirstRowBySymbol)
{
    // A file of several days whose first line is today's: TCS's sheet was made on the 12th, after
    // its trade of the 11th. Measured against today it counted as covered, no question came and
    // the trade was passed over in silence; the first row by symbol (AXIS, the 10th) asks.
    ImportFixture f;
    f.setSetting("[AutoCreatePortfolio]", "1");
    f.setSetting("[AutoCreatePortfolioEQ]", "1");
    for (const char *s : {"AXIS", "SBIN", "TCS"})
        f.addSheet(s, QDate(2026, 12, 29));
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("UPDATE TempSheetList SET CreatedOn = CASE Symbol WHEN 'TCS' THEN '12/12/2026' ELSE "
                       "'01/11/2026' END"));
    f.imp().FillSheetArray();
    f.ui().answerInput(""); // no new sheets
    f.load(f.writeTradeFile("eq.txt", {eq(3, "SBIN", 1, 10, "14/12/2026 09:15:00"),
                                       eq(2, "TCS", 1, 10, "11/12/2026 09:15:00"),
                                       eq(1, "AXIS", 1, 10, "10/12/2026 09:15:00")}));
    ASSERT_FALSE(f.ui().shown.isEmpty());
    EXPECT_TRUE(f.ui().shown[0].question);
    EXPECT_TRUE(f.ui().shown[0].text.contains("of \r\nTCS\r\n for Which")) << f.ui().shown[0].text.toStdString();
    EXPECT_EQ(trades(f), 2);
}
