// Position files of other terminals and back offices booked into the sheets: the five layouts,
// the sheet found or created per row, how each load ends, and the load window.
#include "core/numbertext.h"
#include "import/positionfile.h"
#include "import/ui/frmLoadPositionFile.h"
#include "store/calendar.h"
#include "support/importfixture.h"
#include "support/shortlist.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Every booked trade as "<sheet> <F_O> <strike> <units>@<price>", in booking order.
QStringList bookings(ImportFixture &f)
{
    // Rows come back in rowid order, which is insertion order, so the list follows the booking
    // order. Strike and price go through numberText, so every expected string in the cases must be
    // written in that number text.
    QStringList out;
    QSqlQuery q(f.ctx().db.sql());
    q.exec("SELECT Sheet, F_O, Strike, Units, Traded, TradeNo, TradeNum, Exchange FROM TempTrack ORDER BY rowid");
    while (q.next())
        out << QStringLiteral("%1 %2 %3 %4@%5")
                   .arg(q.value(0).toString(), q.value(1).toString(), numberText(q.value(2).toDouble()),
                        q.value(3).toString(), numberText(q.value(4).toDouble()));
    return out;
}

// Builds one comma line of `count` fields. Any index missing from the map becomes "x", so a reader
// that looks at a column the case did not fill meets a non-number. For example, fields(3, {{1,
// "a"}}) gives "x,a,x". Indexes at or past `count` are dropped, because the loop stops at count -
// 1.
QString fields(int count, const QMap<int, QString> &values)
{
    QStringList f;
    for (int i = 0; i < count; ++i)
        f << values.value(i, QStringLiteral("x"));
    return f.join(',');
}

// TECHEXCEL890: dealer 5, symbol 7, expiry 9, strike 10, type 11, buy qty/value 12/13, sell 14/15.
QString tech890(const QString &dealer, const QString &symbol, const QString &expiry, const QString &strike,
                const QString &type, const QString &bq, const QString &bv, const QString &sq, const QString &sv)
{
    // Sixteen fields, so index 15 (the sell value) is the last column of a TECHEXCEL890 row.
    return fields(16, {{5, dealer}, {7, symbol}, {9, expiry}, {10, strike}, {11, type}, {12, bq}, {13, bv}, {14, sq},
                       {15, sv}});
}

// TECHEXCEL_CF: symbol 2, expiry 3, strike 5, type 6, buy 7/9, sell 10/12, carry forward 13/15.
QString techCF(const QString &symbol, const QString &expiry, const QString &strike, const QString &type,
               const QString &bq, const QString &bv, const QString &sq, const QString &sv, const QString &cfq,
               const QString &cfv)
{
    // Eighteen fields. Column 14, between the carry forward quantity and value, is fixed at "0",
    // and columns 16 and 17 stay "x".
    return fields(18, {{2, symbol}, {3, expiry}, {5, strike}, {6, type}, {7, bq}, {9, bv}, {10, sq}, {12, sv},
                       {13, cfq}, {14, "0"}, {15, cfv}});
}

// pravix: dealer 1, segment 3, symbol 5, contract code 6, net qty 7, net value 9.
QString pravix(const QString &dealer, const QString &symbol, const QString &code, const QString &n,
               const QString &v, const QString &segment = "NSE_FO")
{
    // Fourteen fields. The segment defaults to NSE_FO; the first layout case shows that a BSE_FO
    // row books nothing.
    return fields(14, {{1, dealer}, {3, segment}, {5, symbol}, {6, code}, {7, n}, {9, v}});
}

// pravixV2: dealer 1, segment 2, contract 3, carry forward 4/6, buy 7/9, sell 10/12, price 16.
QString pravixV2(const QString &dealer, const QString &contract, const QString &bq, const QString &bv,
                 const QString &sq = "0", const QString &sv = "0", const QString &price = "0",
                 const QString &cfq = "0", const QString &cfv = "0", const QString &segment = "NSE_FO")
{
    // Twenty fields, which is 19 commas; the short-line case's message counts the same way. Sell,
    // price and carry forward default to "0", so a call with only a buy quantity and value books a
    // plain buy.
    return fields(20, {{1, dealer}, {2, segment}, {3, contract}, {4, cfq}, {6, cfv}, {7, bq}, {9, bv}, {10, sq},
                       {12, sv}, {16, price}});
}

// Appended after the Odin rows in most Odin cases. A file of header, row, "Total" and "End" (four
// lines) loads nothing, while header, row and this trailer make five lines and load. The trailing
// "" makes the file end with a line end.
const QStringList kOdinTrailer = {"Total,,,,,,", "Printed by terminal", ""};

// The dealer defaults to "D1", matching the rows the helpers build with "D1". `open` is passed to
// the load's chkOpen box: with it set, the carry forward layouts book only the carried position.
struct Load {
    QString format;
    QStringList lines;
    QString dealer = "D1";
    bool open = false;
};

// Writes the lines joined by `lineEnd` as the file and loads it with the load's boxes.
void loadInto(ImportFixture &g, PositionFileLoad &pl, const Load &l, const char *lineEnd = "\r\n")
{
    writeBytes(g.file("NETPOS.csv"), l.lines.join(QLatin1String(lineEnd)).toLatin1());
    pl.txtFilePathPRN = g.file("NETPOS.csv");
    pl.txtDealer = l.dealer;
    pl.chkOpen = l.open;
    // The format is passed as the list item's text, for example "pravixV2.csv", and selects the
    // layout reader.
    pl.cmdLoad(l.format);
}

// Each test gets a fresh fixture. The member `load` is declared after `f`, so it is built from an
// existing f.imp().
class PositionFile : public ::testing::Test {
protected:
    ImportFixture f;
    PositionFileLoad load{f.imp()};

    // Writes the lines joined by CR LF as the file and loads it.
    void run(const Load &l) { loadInto(f, load, l); }
    // Reads the Market column of one sheet; a missing sheet gives an invalid value, which becomes
    // 0.
    double market(const QString &sheet)
    {
        return f.value("SELECT Market FROM TempSheetList WHERE Sheet = ?", {sheet}).toDouble();
    }
};

// The worked rows of each layout: what a row books, and into which sheet.
TEST_F(PositionFile, EachLayoutBooksItsRowsAsBuyAndSellTrades)
{
    // Sheet names are "<symbol>|<expiry>", as every expected booking shows.
    const QString nifty = "NIFTY|29-Dec-2026";
    struct Case {
        const char *name;
        Load load;
        QStringList expected;
    };
    // Worked numbers. A 890 buy of 10 for 900 books 10@90, and a sell of 4 for 380 books -4@95. A
    // pravix net of -75 for 150 books -75@2. A net of 0 with value -3000 books 100@30 and -100@0,
    // a loss of 3000. The pravixV2 open case nets 300 - 100 = 200 at the price column 105. The
    // Odin net case gets 2500 as a gain of 100 × 25. The " D1 " dealer box takes the "d1" row and
    // not "D2".
    const QList<Case> cases = {
        {"890 future: both sides, market at the sell average",
         {"TECHEXCEL890.csv", {tech890("D1", "NIFTY", "29-Dec-2026", "0", "XX", "10", "900", "4", "380")}},
         {nifty + " FUT 0 10@90", nifty + " FUT 0 -4@95"}},
        {"890 option with only a sell side",
         {"TECHEXCEL890.csv", {tech890("D1", "NIFTY", "29/12/2026", "17500", "PE", "0", "0", "50", "1000")}},
         {nifty + " PE 17500 -50@20"}},
        {"TECHEXCEL_CF: a short carry forward joins the sells",
         {"TECHEXCEL_CF.csv", {techCF("NIFTY", "29-Dec-2026", "0", "XX", "10", "900", "0", "0", "-5", "-475")}},
         {nifty + " FUT 0 10@90", nifty + " FUT 0 -5@95"}},
        {"TECHEXCEL_CF with Open Position: the carry forward only",
         {"TECHEXCEL_CF.csv", {techCF("NIFTY", "29-Dec-2026", "0", "XX", "10", "900", "0", "0", "-5", "-475")}, "D1",
          true},
         {nifty + " FUT 0 -5@95"}},
        {"pravix: option code, net sell; net 0 books the realised loss without a price below zero",
         {"pravix.csv",
          {pravix("D1", "NIFTY", "20261229-CE-175", "-75", "150"), pravix("D1", "NIFTY", "20261229", "0", "-3000"),
           pravix("D1", "NIFTY", "20261229", "5", "0", "BSE_FO")}},
         {nifty + " CE 175 -75@2", nifty + " FUT 0 100@30", nifty + " FUT 0 -100@0"}},
        {"pravixV2: contracts of 5, 3 and 1 words book, 2 and 4 are skipped",
         {"pravixV2.csv",
          {pravixV2("D1", "OPTIDX CE NIFTY 29DEC2026 17500", "50", "5000"),
           pravixV2("D1", "FUTIDX NIFTY 29DEC2026", "25", "2500"), pravixV2("D1", "INFY", "10", "15000"),
           pravixV2("D1", "NIFTY 29DEC2026", "1", "1"), pravixV2("D1", "FUTIDX X NIFTY 29DEC2026", "1", "1"),
           pravixV2("D1", "INFY", "1", "1", "0", "0", "0", "0", "0", "BSE_CASH"), ""}},
         {nifty + " CE 17500 50@100", nifty + " FUT 0 25@100", "INFY|29-Dec-2026 EQ 0 10@1500",
          "INFY|29-Dec-2026 EQ 0 1@1"}},
        {"pravixV2 with Open Position: the net at the price column",
         {"pravixV2.csv", {pravixV2("D1", "FUTIDX NIFTY 29DEC2026", "300", "31000", "100", "10000", "105"), ""}, "D1",
          true},
         {nifty + " FUT 0 200@105"}},
        {"OdinAltF6 net mode, Net Val as the header's last field",
         {"OdinAltF6.csv",
          QStringList{"Exch,Symbol,Ser/Exp,Strike Price,Option Type,Net Qty,Net Val",
                      "NSE,NIFTY,29DEC2026,0,XX,0,2500"}
              + kOdinTrailer},
         {nifty + " FUT 0 100@0", nifty + " FUT 0 -100@25"}},
        {"OdinAltF6 gross mode with averages",
         {"OdinAltF6.csv",
          QStringList{"Exch,symbol,SER/EXP,Strike Price,Option Type,Buy Qty,Buy Avg.,Sell Qty,Sell Avg.",
                      "NSE,NIFTY,29DEC2026,17500,CE,10,12,4,15"}
              + kOdinTrailer},
         {nifty + " CE 17500 10@12", nifty + " CE 17500 -4@15"}},
        {"OdinAltF6 with Buy Qty but no Sell Qty loads nothing",
         {"OdinAltF6.csv",
          QStringList{"Exch,Symbol,Ser/Exp,Strike Price,Option Type,Buy Qty,Buy Val,Net Val",
                      "NSE,NIFTY,29DEC2026,0,XX,10,900,0"}
              + kOdinTrailer},
         {}},
        {"OdinAltF6 of four lines loads nothing",
         {"OdinAltF6.csv",
          {"Exch,Symbol,Ser/Exp,Strike Price,Option Type,Net Qty,Net Val", "NSE,NIFTY,29DEC2026,0,XX,0,2500",
           "Total", "End"}},
         {}},
        {"the dealer box, trimmed and without case, picks its rows",
         {"TECHEXCEL890.csv",
          {tech890("d1", "NIFTY", "29-Dec-2026", "0", "XX", "1", "90", "0", "0"),
           tech890("D2", "NIFTY", "29-Dec-2026", "0", "XX", "2", "90", "0", "0")},
          " D1 "},
         {nifty + " FUT 0 1@90"}},
    };
    // Each case builds its own fixture and load, so the bookings of one case never reach the next;
    // the class's `f` and `load` are not used here.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImportFixture g;
        PositionFileLoad l(g.imp());
        // The formats read text with LF as well as CR LF line ends; a last empty line is the
        // file's closing line end.
        loadInto(g, l, c.load, c.load.format.startsWith("pravix.") ? "\n" : "\r\n");
        EXPECT_EQ(bookings(g), c.expected);
        // None of these rows may raise a message box.
        EXPECT_EQ(g.ui().texts(), QStringList());
        // Trades of a position file carry no number, no charges, and today's time.
        EXPECT_EQ(g.count("SELECT count(*) FROM TempTrack WHERE TradeNo <> 0 OR TradeNum <> '0' OR Exchange <> 'NSE' "
                          "OR Timed <> '2026-12-14 15:00:00'"),
                  0);
        // No sheet made or touched by these rows has any of its three expiry columns set.
        EXPECT_EQ(g.count("SELECT count(*) FROM TempSheetList WHERE ExpFuture <> 0 OR ExpOptions <> 0 OR ExpEquity <> 0"),
                  0);
    }
}

TEST_F(PositionFile, MarketFollowsTheLastFutureSideAndALoadTwiceDoublesThePosition)
{
    // The same row is loaded twice into the one fixture.
    const Load l{"TECHEXCEL890.csv", {tech890("D1", "NIFTY", "29-Dec-2026", "0", "XX", "10", "900", "4", "380")}};
    run(l);
    // 95 is the sell side's average (380 / 4), the last future side of the row. The buy's 90 came
    // first and was overwritten.
    EXPECT_DOUBLE_EQ(market("NIFTY|29-Dec-2026"), 95);
    // Future holds the net quantity: 10 - 4 = 6.
    EXPECT_EQ(f.value("SELECT Future FROM TempSheetList WHERE Sheet = 'NIFTY|29-Dec-2026'").toInt(), 6);
    run(l);
    EXPECT_EQ(bookings(f).size(), 4);
    // A second load adds to the position rather than replacing it: 6 + 6 = 12. The sheet is found
    // again and not duplicated, as the count of one NIFTY sheet checks.
    EXPECT_EQ(f.value("SELECT Future FROM TempSheetList WHERE Sheet = 'NIFTY|29-Dec-2026'").toInt(), 12);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList WHERE Symbol = 'NIFTY'"), 1);
    EXPECT_EQ(load.status(), "Done ! 1/1");
}

TEST_F(PositionFile, NewSheetsStartOnTheSeriesAndTheListsAreRefreshed)
{
    // A one-word pravixV2 contract is booked as equity on a sheet dated at the calendar's expiry,
    // which is made here because the fixture has no INFY sheet.
    run({"pravixV2.csv", {pravixV2("D1", "INFY", "10", "15000"), ""}});
    const Calendar &cal = f.imp().calendar();
    // A new sheet's CreatedOn is the calendar's series start, as dd/MM/yyyy text.
    EXPECT_EQ(f.value("SELECT CreatedOn FROM TempSheetList WHERE Symbol = 'INFY'").toString(),
              cal.dtSeriesStartTue().toString("dd/MM/yyyy"));
    // ExpSort is the expiry date as the number yyyyMMdd, so sheets sort by expiry.
    EXPECT_EQ(f.value("SELECT ExpSort FROM TempSheetList WHERE Symbol = 'INFY'").toInt(),
              cal.dtExpiryTue().toString("yyyyMMdd").toInt());
    // pravixV2 closes with the list and the sheet selector before the refresh after new sheets.
    EXPECT_EQ(f.windowCalls.mid(0, 3), (QStringList{"Form1.RefreshFlexGrid", "FillSheetCombo", "Form1.RefreshFlexGrid"}));
    // One data line, and the trailing "" adds no line, so 1/1.
    EXPECT_EQ(load.status(), "Done ! 1/1");
}

// Loads that stop: what stays booked, what is said, whether the closing runs.
TEST_F(PositionFile, StoppedLoadsKeepEarlierRowsAndSayWhy)
{
    // A valid row used to show that rows before a stop stay booked.
    const QString good = tech890("D1", "NIFTY", "29-Dec-2026", "0", "XX", "1", "90", "0", "0");
    // `booked` counts what is in TempTrack after the stop. `closed` says whether the load's
    // closing ran, which is seen in a status starting "Done ! ".
    struct Case {
        const char *name;
        Load load;
        QString message;
        int booked;
        bool closed;
    };
    const QString expired890 = tech890("D1", "NIFTY", "30-Jun-2026", "0", "XX", "1", "90", "0", "0");
    // "1O" has a letter O in place of a zero, so the buy quantity is no number.
    const QString badNumber = tech890("D1", "NIFTY", "29-Dec-2026", "0", "XX", "1O", "90", "0", "0");
    // 31 February does not exist, so the date cannot be read and the load stops after one booked
    // row.
    const QString badDate = tech890("D1", "NIFTY", "31-Feb-2026", "0", "XX", "1", "90", "0", "0");
    const QString expiredV2 = pravixV2("D1", "FUTIDX NIFTY 30JUN2026", "1", "1");
    // Three fields, two commas. The message "2 instead of 19" counts commas, and a pravixV2 row
    // has 19.
    const QString shortV2 = "a,D1,NSE_FO";
    const QString expiredPravix = pravix("D1", "NIFTY", "20260630", "1", "-1");
    const QList<Case> cases = {
        {"890 expired row", {"TECHEXCEL890.csv", {good, expired890, good}}, "Error Expired Portfolio \n" + expired890, 1,
         false},
        {"890 unusable number", {"TECHEXCEL890.csv", {good, badNumber, good}}, "line 1 of <file>: " + badNumber, 1, false},
        {"890 no such date", {"TECHEXCEL890.csv", {good, badDate}}, "line 1 of <file>: " + badDate, 1, false},
        {"pravix expired row", {"pravix.csv", {expiredPravix}}, "Error Expired Portfolio \n" + expiredPravix, 0, false},
        {"pravixV2 expired row",
         {"pravixV2.csv", {pravixV2("D1", "INFY", "1", "1"), expiredV2, ""}},
         "Error Expired Portfolio Line 1\n" + expiredV2,
         1,
         false},
        {"pravixV2 short line: reading ends, the closing runs",
         {"pravixV2.csv", {pravixV2("D1", "INFY", "1", "1"), shortV2, pravixV2("D1", "INFY", "1", "1"), ""}},
         "No of columns mismatch 2 instead of 19",
         1,
         true},
        {"Odin expired row",
         {"OdinAltF6.csv",
          QStringList{"Exch,Symbol,Ser/Exp,Strike Price,Option Type,Buy Qty,Buy Val,Sell Qty,Sell Val",
                      "NSE,NIFTY,29DEC2026,0,XX,1,90,0,0", "NSE,NIFTY,30JUN2026,0,XX,1,90,0,0"}
              + kOdinTrailer},
         "Error Expired Portfolio Line 2\nNSE,NIFTY,30JUN2026,0,XX,1,90,0,0",
         1,
         false},
        {"Odin row shorter than its columns",
         {"OdinAltF6.csv",
          QStringList{"Exch,Symbol,Ser/Exp,Strike Price,Option Type,Net Qty,Net Val", "NSE,NIFTY,29DEC2026"}
              + kOdinTrailer},
         "line 1 of <file>: NSE,NIFTY,29DEC2026",
         0,
         false},
    };
    // Fresh fixture per case, so `booked` counts only that case's rows.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImportFixture g;
        PositionFileLoad l(g.imp());
        loadInto(g, l, c.load);
        EXPECT_EQ(g.ui().texts(), QStringList{QString(c.message).replace("<file>", g.file("NETPOS.csv"))});
        EXPECT_EQ(bookings(g).size(), c.booked);
        // The status is streamed on failure so a wrong ending shows what was reached.
        EXPECT_EQ(l.status().startsWith("Done ! "), c.closed) << l.status().toStdString();
        // What was booked before the stop is in the database for good.
        EXPECT_FALSE(g.ctx().db.inTransaction());
    }
}

// With the series filter on, only expiries from 20261201 to 20261231 may get a sheet. The January
// 2027 row needs a sheet outside it, so the load stops there with the first row already booked.
TEST_F(PositionFile, ASheetThatCannotBeCreatedStopsTheLoad)
{
    f.ctx().series.boolSeriesFilter = true;
    f.ctx().series.strSeriesFrom = 20261201;
    f.ctx().series.strSeriesTo = 20261231;
    const QString later = tech890("D1", "NIFTY", "26-Jan-2027", "0", "XX", "1", "90", "0", "0");
    run({"TECHEXCEL890.csv", {tech890("D1", "NIFTY", "29-Dec-2026", "0", "XX", "1", "90", "0", "0"), later}});
    EXPECT_EQ(f.ui().texts(), QStringList{"Error Sheet Not Found \n" + later});
    EXPECT_EQ(bookings(f).size(), 1);
}

TEST_F(PositionFile, PravixV2StoresTheDealerCodeAndRefusesControlCharacters)
{
    // The dealer box for pravixV2 is kept as the back office code, both in the settings and in the
    // settings file on disk.
    run({"pravixV2.csv", {pravixV2("D7", "INFY", "1", "1"), ""}, "D7"});
    EXPECT_EQ(f.ctx().settings.strBackOfficeCode, "D7");
    EXPECT_TRUE(readBytes(f.ctx().paths.settingsFile()).contains("D7"));
    EXPECT_EQ(f.ui().texts(), QStringList());

    // This code holds CR LF followed by a bracketed line. It is refused before anything is booked:
    // the bookings stay at the first load's one, and the stored code and file are unchanged.
    run({"pravixV2.csv", {pravixV2("D7", "INFY", "1", "1"), ""}, "D7\r\n[Extra]"});
    EXPECT_EQ(f.ui().texts(), QStringList{"The dealer code may not hold control characters."});
    EXPECT_EQ(f.ctx().settings.strBackOfficeCode, "D7");
    EXPECT_FALSE(readBytes(f.ctx().paths.settingsFile()).contains("[Extra]"));
    EXPECT_EQ(bookings(f).size(), 1);
}

// An empty file loads nothing without a word; a Load while another load runs loads nothing and
// says why.
TEST_F(PositionFile, NothingHappensWithAnEmptyFileOrWhileAnotherLoadRuns)
{
    // A file of zero bytes gives no rows, no message and no status.
    writeBytes(f.file("empty.csv"), {});
    load.txtFilePathPRN = f.file("empty.csv");
    load.cmdLoad("pravixV2.csv");
    EXPECT_EQ(f.ui().texts(), QStringList());
    {
        // The guard holds the import's busy flag only inside this block, so the run below meets a
        // running load.
        BusyGuard busy(f.imp().loadBusy());
        run({"pravixV2.csv", {pravixV2("D1", "INFY", "1", "1"), ""}});
    }
    EXPECT_EQ(bookings(f).size(), 0);
    // The message joins its two sentences with CR alone. An empty status shows the closing did not
    // run.
    EXPECT_EQ(f.ui().texts(), QStringList({"A load is running: the position file was not loaded.\r"
                                           "Load it again when that load has ended."}));
    EXPECT_EQ(load.status(), QString());
}

TEST_F(PositionFile, AMissingFileIsToldAndLoadsNothing)
{
    // The path points at a file that was never written.
    load.txtFilePathPRN = f.file("missing.csv");
    load.cmdLoad("pravixV2.csv");
    EXPECT_EQ(f.ui().texts(), QStringList{"Position file not found:\r\n" + f.file("missing.csv")});
    EXPECT_EQ(bookings(f).size(), 0);
    EXPECT_EQ(load.status(), QString());
}

TEST_F(PositionFile, EveryFormatFreesTheSheetSelectorAndCountsTheFilesLines)
{
    // Header, two rows, then the trailer added below. That is six lines, of which the last "" is
    // the closing line end, so the status reads 5/5.
    const QStringList odin = {"Exch,Symbol,Ser/Exp,Strike Price,Option Type,Net Qty,Net Val",
                              "NSE,NIFTY,29DEC2026,0,XX,1,90", "NSE,NIFTY,29DEC2026,0,XX,2,180"};
    // Each layout carries two rows of the same NIFTY future, 1@90 and 2@180. The trailing "" ends
    // the file with a line end.
    const QList<Load> loads = {
        {"TECHEXCEL890.csv",
         {tech890("D1", "NIFTY", "29-Dec-2026", "0", "XX", "1", "90", "0", "0"),
          tech890("D1", "NIFTY", "29-Dec-2026", "0", "XX", "2", "180", "0", "0"), ""}},
        {"TECHEXCEL_CF.csv",
         {techCF("NIFTY", "29-Dec-2026", "0", "XX", "1", "90", "0", "0", "0", "0"),
          techCF("NIFTY", "29-Dec-2026", "0", "XX", "2", "180", "0", "0", "0", "0"), ""}},
        {"pravix.csv", {pravix("D1", "NIFTY", "20261229", "1", "-90"), pravix("D1", "NIFTY", "20261229", "2", "-180"), ""}},
        {"pravixV2.csv", {pravixV2("D1", "FUTIDX NIFTY 29DEC2026", "1", "90"), pravixV2("D1", "FUTIDX NIFTY 29DEC2026", "2", "180"), ""}},
        {"OdinAltF6.csv", odin + kOdinTrailer},
    };
    for (const Load &l : loads) {
        SCOPED_TRACE(l.format.toStdString());
        ImportFixture g;
        PositionFileLoad pl(g.imp());
        // One entry per revaluation: whether the load's transaction was open at that moment.
        QList<bool> inLoadsWrite;
        g.onRevalue = [&](const QString &) { inLoadsWrite << g.ctx().db.inTransaction(); };
        loadInto(g, pl, l);
        EXPECT_EQ(bookings(g).size(), 2);
        // The sheet the two rows went into is revalued once, before the load's write is kept.
        EXPECT_EQ(g.revalued, QStringList{"NIFTY|29-Dec-2026"});
        // Exactly one revaluation, made inside the transaction, so a failed commit also drops the
        // revalued figures.
        EXPECT_EQ(inLoadsWrite, QList<bool>{true});
        // The refresh after new sheets holds the selector; the end of the load frees it.
        const QStringList selector = g.windowCalls.filter("Combo1.Enabled");
        ASSERT_FALSE(selector.isEmpty());
        EXPECT_EQ(selector.last(), "Combo1.Enabled=1");
        // The file ends with a line end after its last line: that is no further line.
        const QString n = QString::number(l.lines.size() - 1);
        EXPECT_EQ(pl.status(), "Done ! " + n + "/" + n);
    }
}

// Equity goes to the nearest sheet of its symbol: that sheet is the one revalued, also when it
// is not the row's own.
TEST_F(PositionFile, EquityIsRevaluedInTheSheetItIsBookedInto)
{
    // Two INFY sheets. The November one is nearer than the December one, which matches the
    // calendar expiry a one-word contract would otherwise get.
    const QString november = f.addSheet("INFY", QDate(2026, 11, 24));
    const QString december = f.addSheet("INFY", QDate(2026, 12, 29));
    run({"pravixV2.csv", {pravixV2("D1", "INFY", "10", "15000"), ""}});
    // 15000 / 10 gives the price 1500 in the nearer sheet.
    EXPECT_EQ(bookings(f), QStringList{november + " EQ 0 10@1500"});
    EXPECT_EQ(f.revalued, QStringList{november});
    // Guards that the two sheets differ, so the revalued check above can tell them apart.
    EXPECT_NE(november, december);
}

// A row the booking refuses is told with its line and why, and moves no market; an equity row
// moves the market of the sheet it is booked into (the nearest of its symbol), and only that one.
TEST_F(PositionFile, RowsNotBookedAreToldAndTheMarketMovesOnlyWhereARowWasBooked)
{
    const Calendar &cal = f.imp().calendar();
    // The NIFTY sheet is dated at the calendar expiry, the sheet the one-word NIFTY row resolves
    // to.
    const QString nifty = f.addSheet("NIFTY", cal.dtExpiryTue());
    const QString november = f.addSheet("INFY", QDate(2026, 11, 24));
    const QString december = f.addSheet("INFY", QDate(2026, 12, 29));
    // A known market of 100 on every sheet, so a sheet the load leaves alone is seen unchanged.
    ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET Market = 100"));
    // Both rows are one-word contracts, that is, equity. NIFTY's sheet refuses equity; INFY goes
    // to the nearest INFY sheet.
    run({"pravixV2.csv", {pravixV2("D1", "NIFTY", "10", "15000"), pravixV2("D1", "INFY", "10", "15000"), ""}});

    EXPECT_EQ(bookings(f), QStringList{november + " EQ 0 10@1500"});
    EXPECT_EQ(market(nifty), 100) << "no row was booked into it";
    // The market moves to the booked price 15000 / 10 = 1500, and only in the sheet that took the
    // row.
    EXPECT_EQ(market(november), 1500);
    EXPECT_EQ(market(december), 100);
    EXPECT_EQ(f.ui().texts(),
              QStringList{"1 line(s) not loaded from " + f.file("NETPOS.csv") + ":\r\nline 0, its buy side was not "
                          "booked: the index sheet " + nifty + " holds no equity: " + pravixV2("D1", "NIFTY", "10", "15000")});
    // Both lines were read even though one was refused, so 2/2.
    EXPECT_EQ(load.status(), "Done ! 2/2");
}

// Every sheet a load booked into or made is revalued, also when the load stops or ends without a
// word; the sheet window showing one of them and the portfolio list show the new figures.
TEST_F(PositionFile, TheSheetsALoadChangedAreRevaluedAndShownHoweverItEnds)
{
    // Every sheet name below is a symbol and an expiry joined by "|".
    const QString nifty = "NIFTY|29-Dec-2026";
    const QString good = tech890("D1", "NIFTY", "29-Dec-2026", "0", "XX", "1", "90", "0", "0");
    const QString odinHeader = "Exch,Symbol,Ser/Exp,Strike Price,Option Type,Net Qty,Net Val";
    // `shown` is the sheet the one open sheet window shows. `windows` keeps only the two refresh
    // calls, in order.
    struct Case {
        const char *name;
        Load load;
        QString shown;
        int booked;
        QStringList revalued;
        QStringList windows; // the sheet window's and the portfolio list's refreshes, in order
    };
    // In the third case the second Odin row has 31FEB, which ends the load without a message. Its
    // shown sheet, TCS, is not one the load changed, so the sheet window is not refreshed. In the
    // fourth case a pravix row of net 0 and value 0 makes an INFY sheet that books nothing, and
    // that sheet is still revalued.
    const QList<Case> cases = {
        {"a load that closes: the shown sheet, then the closing's list",
         {"TECHEXCEL890.csv", {good, tech890("D1", "NIFTY", "29-Dec-2026", "17500", "CE", "0", "0", "50", "1000")}},
         nifty,
         2,
         {nifty},
         {"RefreshFlexGrids", "Form1.RefreshFlexGrid"}},
        {"a stopped load: its list without the closing",
         {"TECHEXCEL890.csv", {good, tech890("D1", "NIFTY", "30-Jun-2026", "0", "XX", "1", "90", "0", "0")}},
         nifty,
         1,
         {nifty},
         {"RefreshFlexGrids", "Form1.RefreshFlexGrid"}},
        {"a load that ends without a word",
         {"OdinAltF6.csv",
          QStringList{odinHeader, "NSE,NIFTY,29DEC2026,0,XX,1,90", "NSE,NIFTY,31FEB2026,0,XX,1,90"} + kOdinTrailer},
         "TCS|29-Dec-2026",
         1,
         {nifty},
         {"Form1.RefreshFlexGrid"}},
        {"a sheet made for a row that books nothing",
         {"pravix.csv", {pravix("D1", "INFY", "", "0", "0")}},
         nifty,
         0,
         {"INFY|29-Dec-2026"},
         {"Form1.RefreshFlexGrid"}},
        {"no row of the dealer: nothing to revalue",
         {"TECHEXCEL890.csv", {tech890("D2", "NIFTY", "29-Dec-2026", "0", "XX", "1", "90", "0", "0")}},
         nifty,
         0,
         {},
         {"Form1.RefreshFlexGrid"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImportFixture g;
        // One sheet window open, showing `c.shown`.
        g.sheetWindows = 1;
        g.shownSheet = c.shown;
        PositionFileLoad pl(g.imp());
        loadInto(g, pl, c.load);
        EXPECT_EQ(g.revalued, c.revalued);
        EXPECT_EQ(bookings(g).size(), c.booked);
        // The regular expression keeps only exact refresh names, dropping the selector and other
        // window calls.
        EXPECT_EQ(g.windowCalls.filter(QRegularExpression("^(RefreshFlexGrids|Form1.RefreshFlexGrid)$")), c.windows)
            << g.windowCalls.join(", ").toStdString();
    }
}

// A load whose write cannot be kept is undone whole and told; the sheet window and the list,
// which took its revalued figures, show the stored ones again.
TEST_F(PositionFile, AWriteThatCannotBeKeptIsToldAndTheWindowsShowWhatIsStored)
{
    const QString nifty = "NIFTY|29-Dec-2026";
    // The sheet window shows the NIFTY sheet, so its refresh after the failed commit can be seen.
    f.sheetWindows = 1;
    f.shownSheet = nifty;
    // A check SQLite makes only at the commit, broken inside the load's write.
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("PRAGMA foreign_keys = ON"));
    ASSERT_TRUE(q.exec("CREATE TABLE Parent (Id INTEGER PRIMARY KEY)"));
    // A deferred reference is checked at the commit, not at the insert.
    ASSERT_TRUE(q.exec("CREATE TABLE Child (Id INTEGER REFERENCES Parent (Id) DEFERRABLE INITIALLY DEFERRED)"));
    // The hook runs inside the load's transaction, as the format test shows. Clearing windowCalls
    // here keeps only the refreshes made after the revaluation, and the Child row with no Parent
    // breaks the commit.
    f.onRevalue = [&](const QString &) {
        f.windowCalls.clear();
        QSqlQuery(f.ctx().db.sql()).exec("INSERT INTO Child VALUES (1)");
    };
    run({"TECHEXCEL890.csv", {tech890("D1", "NIFTY", "29-Dec-2026", "0", "XX", "1", "90", "0", "0")}});
    EXPECT_EQ(f.revalued, QStringList{nifty});
    // The whole write is rolled back, including the booked trade.
    EXPECT_EQ(bookings(f), QStringList());
    ASSERT_EQ(f.ui().texts().size(), 1);
    EXPECT_TRUE(f.ui().texts().first().contains("FOREIGN KEY")) << f.ui().texts().first().toStdString();
    // Both windows are refreshed again after the rollback, so they stop showing the revalued
    // figures that were never kept.
    EXPECT_EQ(f.windowCalls.filter(QRegularExpression("^(RefreshFlexGrids|Form1.RefreshFlexGrid)$")),
              (QStringList{"RefreshFlexGrids", "Form1.RefreshFlexGrid"}))
        << f.windowCalls.join(", ").toStdString();
}

TEST_F(PositionFile, AmountsTheHistoryCannotHoldStopTheLoadBeforeBooking)
{
    // A buy of 2,147,483,647 plus a carry forward of 1 was booked as a sell of 2,147,483,648.
    const QString cfOver = techCF("NIFTY", "29-Dec-2026", "0", "XX", "2147483647", "900", "0", "0", "1", "90");
    // A net of 2147483647 plus a carry forward of 2000000000 passes the largest 32-bit integer.
    const QString openOver = pravixV2("D1", "FUTIDX NIFTY 29DEC2026", "2147483647", "1", "0", "0", "5", "2000000000", "1");
    // A buy value of 1e300 for one unit gives a price far past what the history holds.
    const QString priceOver = tech890("D1", "NIFTY", "29-Dec-2026", "0", "XX", "1", "1e300", "0", "0");
    // 3000000000 is past 2147483647, the largest 32-bit integer.
    const QString odinOver = "NSE,NIFTY,29DEC2026,0,XX,3000000000,90";
    // A strike past 2^31 paise: the contract lookup could not hold it.
    const QString strikeOver = pravix("D1", "NIFTY", "20261229-CE-1720261228", "-75", "150");
    const QList<std::pair<Load, QString>> cases = {
        {{"pravix.csv", {strikeOver}}, "line 0 of <file>: " + strikeOver},
        {{"TECHEXCEL_CF.csv", {cfOver}}, "line 0 of <file>: " + cfOver},
        {{"pravixV2.csv", {openOver, ""}, "D1", true}, "line 0 of <file>: " + openOver},
        {{"TECHEXCEL890.csv", {priceOver}}, "line 0 of <file>: " + priceOver},
        {{"OdinAltF6.csv",
          QStringList{"Exch,Symbol,Ser/Exp,Strike Price,Option Type,Net Qty,Net Val", odinOver} + kOdinTrailer},
         "line 1 of <file>: " + odinOver},
    };
    for (const auto &[l, message] : cases) {
        SCOPED_TRACE(l.format.toStdString());
        ImportFixture g;
        PositionFileLoad pl(g.imp());
        loadInto(g, pl, l);
        EXPECT_EQ(g.ui().texts(), QStringList{QString(message).replace("<file>", g.file("NETPOS.csv"))});
        EXPECT_EQ(bookings(g), QStringList());
        // The load stops before the closing, so the status never starts "Done".
        EXPECT_FALSE(pl.status().startsWith("Done"));
    }
}

TEST_F(PositionFile, ASymbolThatCannotNameASheetIsLoggedWithItsLineAndPassedOver)
{
    // An empty symbol and one holding the "|" that joins symbol and expiry cannot make a sheet
    // name.
    const QString empty = tech890("D1", "", "29-Dec-2026", "0", "XX", "1", "90", "0", "0");
    const QString bar = tech890("D1", "A|B", "29-Dec-2026", "0", "XX", "1", "90", "0", "0");
    run({"TECHEXCEL890.csv", {empty, bar, tech890("D1", "NIFTY", "29-Dec-2026", "0", "XX", "1", "90", "0", "0")}});
    EXPECT_EQ(bookings(f), QStringList{"NIFTY|29-Dec-2026 FUT 0 1@90"});
    // No sheet is made for either refused row.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList WHERE Sheet <> 'NIFTY|29-Dec-2026'"), 0);
    // Each refused row must appear once in the log lines written during this test.
    const QStringList log = f.newLogLines();
    for (const QString &line : {empty, bar})
        EXPECT_EQ(log.filter("cannot name a sheet: " + line).size(), 1) << log.join('\n').toStdString();
    // Refused rows do not stop the load: all three lines are read and the closing runs.
    EXPECT_EQ(load.status(), "Done ! 3/3");
    // The user hears of them too, not only the log.
    EXPECT_EQ(f.ui().texts(), QStringList{"2 line(s) not loaded from " + load.txtFilePathPRN + ":\r\n"
                                          "line 0, its symbol \"\" cannot name a sheet: " + empty + "\r\n"
                                          "line 1, its symbol \"A|B\" cannot name a sheet: " + bar});
}

TEST_F(PositionFile, AFileOfManyRefusedLinesIsToldInAShortBoxAndLoggedWhole)
{
    // Sixty rows whose symbols come from numberedNames with the prefix "BAD|", so none of them can
    // name a sheet.
    QStringList lines;
    for (const QString &symbol : numberedNames("BAD|", 60))
        lines << tech890("D1", symbol, "29-Dec-2026", "0", "XX", "1", "90", "0", "0");
    run({"TECHEXCEL890.csv", lines});
    EXPECT_EQ(bookings(f), QStringList{});
    ASSERT_EQ(f.ui().texts().size(), 1);
    const QString box = f.ui().texts().first();
    // The box starts with the full count of 60 and the first refused line.
    EXPECT_TRUE(box.startsWith("60 line(s) not loaded from " + load.txtFilePathPRN + ":\r\nline 0, ")) << box.toStdString();
    // The box's shortened list is checked against all 60 lines and the whole log.
    expectShortList(box, lines, f.newLogLines().join('\n'));
}

TEST_F(PositionFile, PricesBelowZeroAreRefusedWithTheirLinesAndNothingIsBookedFromThem)
{
    // A file of the other sign convention (a buy as a positive value): the call was booked at
    // -200, the future at -26200, and the sheet's market became -26200.
    const QString call = pravix("D1", "NIFTY", "20261229-CE-26100", "75", "15000");
    const QString future = pravix("D1", "NIFTY", "20261229", "-75", "-1965000");
    // A sell of 50 for 1300000 is 26000 a unit and is booked. The two rows before it are refused,
    // without stopping the load.
    const QString good = pravix("D1", "NIFTY", "20261229", "-50", "1300000");
    // A sell value of -380 over 4 gives -95.
    const QString sell890 = tech890("D1", "NIFTY", "29-Dec-2026", "0", "XX", "0", "0", "4", "-380");
    const QString sheet = "NIFTY|29-Dec-2026";
    struct Case {
        Load load;
        QStringList refused; // "line n, reason: text"
        QStringList booked;
    } cases[] = {
        {{"pravix.csv", {call, future, good, ""}},
         {"line 0, its buy price -200 is below zero: " + call, "line 1, its sell price -26200 is below zero: " + future},
         {sheet + " FUT 0 -50@26000"}},
        {{"TECHEXCEL890.csv", {sell890}}, {"line 0, its sell price -95 is below zero: " + sell890}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.load.format.toStdString());
        ImportFixture g;
        PositionFileLoad pl(g.imp());
        loadInto(g, pl, c.load);
        EXPECT_EQ(bookings(g), c.booked);
        EXPECT_EQ(g.ui().texts(), QStringList{QStringLiteral("%1 line(s) not loaded from %2:\r\n")
                                                  .arg(c.refused.size())
                                                  .arg(pl.txtFilePathPRN)
                                              + c.refused.join("\r\n")});
        // No refused row may leave a sheet's market below zero.
        EXPECT_EQ(g.count("SELECT count(*) FROM TempSheetList WHERE Market < 0"), 0);
        const QStringList log = g.newLogLines();
        for (const QString &r : c.refused)
            EXPECT_EQ(log.filter(r.section(',', 0, 0) + " of " + pl.txtFilePathPRN + " not loaded").size(), 1)
                << log.join('\n').toStdString();
    }
}

// The window: its defaults, the browse button and a load by mouse.
TEST(LoadPositionFileWindow, LoadsTheChosenFileWithTheBoxesAsTyped)
{
    ImportFixture f;
    // The stored back office code fills the window's dealer box.
    f.ctx().settings.strBackOfficeCode = "D1";
    QWidget owner;
    owner.resize(800, 600);
    owner.show();
    // The window is shown over a visible owner so that keys and clicks reach it.
    frmLoadPositionFile *w = ShowLoadPositionFile(f.imp(), &owner);
    EXPECT_EQ(w->windowTitle(), "Load Position File");
    auto *list = w->findChild<QListWidget *>("lstFormat");
    auto *dealer = w->findChild<QLineEdit *>("txtDealer");
    auto *path = w->findChild<QLineEdit *>("txtFilePathPRN");
    ASSERT_TRUE(list && dealer && path);
    EXPECT_EQ(list->count(), 5);
    // pravixV2.csv is the format chosen when the window opens.
    EXPECT_EQ(list->currentItem()->text(), "pravixV2.csv");
    EXPECT_EQ(dealer->text(), "D1");
    EXPECT_EQ(path->text(), f.ctx().paths.root() + "/NETPOS.csv");

    writeBytes(f.file("pos.csv"), (tech890("D1", "NIFTY", "29-Dec-2026", "0", "XX", "10", "900", "4", "380") + "\r\n").toLatin1());
    QString filter;
    // The hook stands in for the file dialog: it records the filter it is given and returns the
    // written file.
    w->chooseFile = [&](const QString &fl) {
        filter = fl;
        return f.file("pos.csv");
    };
    QTest::mouseClick(w->findChild<QPushButton *>("cmdBrowse"), Qt::LeftButton);
    EXPECT_EQ(filter, "CSV Files (*.csv)");
    EXPECT_EQ(path->text(), f.file("pos.csv"));
    // Row 0 is picked as the format. The written row is a TECHEXCEL890 row with a buy and a sell,
    // and it books two trades.
    list->setCurrentRow(0);
    QTest::mouseClick(w->findChild<QPushButton *>("cmdLoad"), Qt::LeftButton);
    EXPECT_EQ(bookings(f).size(), 2);
    // Panel1 shows the load's status.
    EXPECT_EQ(w->findChild<QLabel *>("Panel1")->text(), "Done ! 1/1");
    // The same window comes back while it is open; Esc closes it.
    EXPECT_EQ(ShowLoadPositionFile(f.imp(), &owner), w);
    // Esc is sent to the window, so it must be the active one.
    QApplication::setActiveWindow(w);
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_TRUE(w->closing());
}

// A file of many rows through the window: the line count shows and the window gets its turns as
// the rows are booked; a close asked for meanwhile lets the load end whole, and the positions are
// those the load books without a window.
TEST(LoadPositionFileWindow, AManyRowFileShowsItsProgressAsItLoadsAndBooksWhatTheEngineBooks)
{
    QStringList lines;
    // 250 option rows, alternating INFY and TCS, with strikes from 1000 to 1300 in steps of 50.
    // Every row has a buy, from 10 to 50 units at 101 to 109. The row sells 10 or 20 at 99 when i
    // % 3 is not 0.
    for (int i = 0; i < 250; ++i)
        lines << pravixV2("D1", QStringLiteral("OPTSTK %1 CE 29DEC2026 %2").arg(i % 2 ? "INFY" : "TCS").arg(1000 + 50 * (i % 7)),
                          QString::number(10 * (1 + i % 5)), QString::number(10 * (1 + i % 5) * (101 + i % 9)),
                          QString::number(10 * (i % 3)), QString::number(10 * (i % 3) * 99));
    lines << "";

    ImportFixture engineOnly;
    PositionFileLoad pl(engineOnly.imp());
    loadInto(engineOnly, pl, {"pravixV2.csv", lines});
    const QStringList expected = bookings(engineOnly);
    // The sells come from the 166 rows with i % 3 ≠ 0 (2 × 250 / 3 = 166 in integer division), so
    // 250 + 166 = 416 bookings.
    ASSERT_EQ(expected.size(), 250 + 2 * 250 / 3);

    ImportFixture f;
    QWidget owner;
    owner.resize(800, 600);
    owner.show();
    frmLoadPositionFile *w = ShowLoadPositionFile(f.imp(), &owner);
    // The guarded pointer turns null if the window is deleted, so the yield hook and the checks
    // below never touch a freed window.
    const QPointer<frmLoadPositionFile> window(w);
    writeBytes(f.file("NETPOS.csv"), lines.join("\r\n").toLatin1());
    w->findChild<QLineEdit *>("txtFilePathPRN")->setText(f.file("NETPOS.csv"));
    w->findChild<QLineEdit *>("txtDealer")->setText("D1");
    QStringList seen;
    // Runs each time the load yields to the window. It records the status label and asks to close
    // the window on the first turn, while rows are still being booked.
    f.ui().onYield = [&] {
        if (!window)
            return;
        seen << window->findChild<QLabel *>("Panel1")->text();
        if (seen.size() == 1)
            userCloses(window);
    };
    QTest::mouseClick(w->findChild<QPushButton *>("cmdLoad"), Qt::LeftButton);
    // The hook captures locals of this test, so it is cleared before they go out of scope.
    f.ui().onYield = nullptr;
    EXPECT_TRUE(seen.contains("100/250")) << seen.join(" | ").toStdString();
    EXPECT_TRUE(seen.contains("200/250")) << seen.join(" | ").toStdString();
    EXPECT_EQ(bookings(f), expected);
    // Each sheet's market and balance after the window's load must match the load made without a
    // window.
    EXPECT_EQ(f.value("SELECT group_concat(Sheet || ' ' || Market || ' ' || Balance, ';') FROM "
                      "(SELECT * FROM TempSheetList ORDER BY Sheet)"),
              engineOnly.value("SELECT group_concat(Sheet || ' ' || Market || ' ' || Balance, ';') FROM "
                               "(SELECT * FROM TempSheetList ORDER BY Sheet)"));
    // The close waited for the load's end.
    EXPECT_TRUE(window);
    // Posted events, and then deferred deletes, run now, so a close held back during the load can
    // finish.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!window || window->closing());
}

} // namespace
