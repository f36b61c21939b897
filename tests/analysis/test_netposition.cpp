/*
 * Tests the net position build and its window. BuildNetPosition turns the TempTrack trades in a
 * date range into NetPosition rows by sheet, strike and kind, with buy, sell and net quantities,
 * averages, values and mark-to-market against the sheet's rounded price or market.
 * openPositionRows lists the open units held on the working sheets. The frmNetPosition window
 * loads and filters these rows, adds a totals row, exports to xlsx and lets the event loop run
 * between groups while it builds. NetFixture seeds the sheet and trades, and NullOpener records
 * exported documents instead of opening them.
 */
#include "support/bookfixture.h"
#include "support/xlsxreader.h"
#include "support/userkeys.h"

#include "analysis/netposition.h"
#include "analysis/ui/frmNetPosition.h"
#include "core/excelexport.h"
#include "core/numbertext.h"
#include "core/ui/flexgrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// A sheet expiring 27/01/2011 with a CE 100 strike row priced 14.567 and a market of 5000.
struct NetFixture : BookFixture {
    // Market 5000.004 and price 14.567 are set so the tests can see both rounded to two places:
    // 5000 and 14.57.
    NetFixture()
    {
        sheet = addSheet("NIFTY", QDate(2011, 1, 27));
        EXPECT_TRUE(sheets().AddStrikeRow(ctx().db, "TempSheets", sheet, 100, "CE", 20));
        exec("UPDATE TempSheets SET Price = 14.567 WHERE Sheet = ? AND Strike = 100", {sheet});
        exec("UPDATE TempSheetList SET Market = 5000.004 WHERE Sheet = ?", {sheet});
    }
    // Binds the values in order. An ASSERT inside this void helper returns only from the helper;
    // the calling test goes on.
    void exec(const QString &sql, const QVariantList &binds)
    {
        QSqlQuery q(ctx().db.sql());
        q.prepare(sql);
        for (const QVariant &v : binds)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << sql.toStdString();
    }
    // One TempTrack row; tradeNo > 0 exchange, tradeNum "7" hand-typed, "0" carry-forward.
    void trade(const QString &onSheet, const QString &fo, double strike, int units, double price, const QDate &day,
               qint64 tradeNo = 1, const QString &tradeNum = "1")
    {
        exec("INSERT INTO TempTrack (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, DatedSort, Sheet, "
             "Exchange) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'NSE')",
             {day.toString("dd/MM/yyyy"), fo, strike, units, price, tradeNo, tradeNum,
              day.toString("yyyyMMdd").toInt(), onSheet});
    }
    // Formats rows as "C_P Strike Buy/Sell/Net". Doubles passed through arg() print without
    // trailing zeros, so 100.0 reads "100".
    QStringList netRows()
    {
        QStringList out;
        QSqlQuery q(ctx().db.sql());
        EXPECT_TRUE(q.exec("SELECT C_P, Strike, BuyQty, SellQty, NetQty FROM NetPosition ORDER BY C_P, Strike"));
        while (q.next())
            out << QStringLiteral("%1 %2 %3/%4/%5")
                       .arg(q.value(0).toString())
                       .arg(q.value(1).toDouble())
                       .arg(q.value(2).toDouble())
                       .arg(q.value(3).toDouble())
                       .arg(q.value(4).toDouble());
        return out;
    }
    QString sheet;
};

const QDate kDay(2011, 1, 10);

// CE buys 100@10 and 50@13: BuyQty 150, BuyValue 1650, BuyAvg 11. Sell 60@12: SellValue 720.
// NetQty 90, NetValue -930, NetAvg 930/90. MTMVPosition is 90 x 14.57 = 1311.3, and MTMG_L is -930
// + 1311.3 = 381.3. Progress has four steps, two groups times buys and sells, and the UI yields
// once per step.
TEST(NetPosition, WorkedOptionRowAndFlatRow)
{
    NetFixture f;
    f.trade(f.sheet, "CE", 100, 100, 10, kDay);
    f.trade(f.sheet, "CE", 100, 50, 13, kDay);
    f.trade(f.sheet, "CE", 100, -60, 12, kDay);
    f.trade(f.sheet, "FUT", 0, 100, 10, kDay);
    f.trade(f.sheet, "FUT", 0, -100, 12, kDay);
    QStringList progress;
    const NetPositionBuild b = BuildNetPosition(f.ctx(), "01/01/2011", "31/01/2011", {},
                                                [&](const QString &t) { progress << t; });
    ASSERT_TRUE(b.ok) << b.error.toStdString();
    EXPECT_EQ(b.rows, 2);
    // Buys first, then sells, one step per group.
    EXPECT_EQ(progress, QStringList({QString("1/1(%1) 1/4").arg(f.sheet), QString("1/1(%1) 2/4").arg(f.sheet),
                                     QString("1/1(%1) 3/4").arg(f.sheet), QString("1/1(%1) 4/4").arg(f.sheet)}));
    EXPECT_EQ(f.ui().yields, 4);

    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("SELECT Symbol, Sheet, Expiry, Strike, C_P, BuyQty, BuyAvg, BuyValue, SellQty, SellAvg, "
                       "SellValue, NetQty, NetAvg, NetValue, MarketPrice, MTMVPosition, MTMG_L FROM NetPosition "
                       "ORDER BY C_P"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "NIFTY");
    EXPECT_EQ(q.value(1).toString(), f.sheet);
    EXPECT_EQ(q.value(2).toString(), "27JAN2011");
    EXPECT_EQ(q.value(4).toString(), "CE");
    // Indexed by column minus 3. Entry 1 stands for column 4, the text C_P, which the loop skips.
    const double ce[] = {100, 0, 150, 11, 1650, 60, 12, 720, 90, 930.0 / 90, -930, 14.57, 1311.3, 381.3};
    for (int c = 3; c <= 16; ++c)
        if (c != 4) {
            EXPECT_NEAR(q.value(c).toDouble(), ce[c - 3], 1e-9) << "column " << c;
        }
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(4).toString(), "FUT");
    EXPECT_EQ(q.value(3).toDouble(), 0);
    EXPECT_EQ(q.value(11).toDouble(), 0);          // NetQty
    // Flat future: buy 1000 and sell 1200, so NetAvg is 1000 - 1200 = -200, and with NetQty 0
    // MTMG_L equals NetValue, 200.
    EXPECT_NEAR(q.value(12).toDouble(), -200, 1e-9); // NetAvg: BuyValue - SellValue when flat
    EXPECT_NEAR(q.value(13).toDouble(), 200, 1e-9);
    EXPECT_NEAR(q.value(14).toDouble(), 5000, 1e-9); // the sheet's market, rounded to 2
    EXPECT_NEAR(q.value(16).toDouble(), 200, 1e-9);
    EXPECT_FALSE(q.next());
}

// The trade kinds are chosen by TradeNo and TradeNum: an exchange trade has TradeNo > 0, a manual
// one TradeNum "7" and a carry-forward one "0". Empty kinds take all three: 10 + 20 + 40 = 70.
// Exchange plus carry-forward gives 50. The EQ trade falls 20 days before kDay, outside the range,
// and never appears.
TEST(NetPosition, DateRangeAndTradeKinds)
{
    NetFixture f;
    f.trade(f.sheet, "FUT", 0, 10, 100, kDay, 5001, "91");      // exchange
    f.trade(f.sheet, "FUT", 0, 20, 100, kDay, 0, "7");          // manual
    f.trade(f.sheet, "FUT", 0, 40, 100, kDay, 0, "0");          // carry-forward
    f.trade(f.sheet, "EQ", 0, 80, 100, kDay.addDays(-20), 1, "1"); // before the range
    struct Case {
        NetPositionKinds kinds;
        QStringList rows;
    } cases[] = {
        {{}, {"FUT 0 70/0/70"}},
        {{true, true, true}, {"FUT 0 70/0/70"}},
        {{true, false, false}, {"FUT 0 10/0/10"}},
        {{false, true, false}, {"FUT 0 20/0/20"}},
        {{false, false, true}, {"FUT 0 40/0/40"}},
        {{true, false, true}, {"FUT 0 50/0/50"}},
    };
    for (const Case &c : cases) {
        const NetPositionBuild b = BuildNetPosition(f.ctx(), "01/01/2011", "31/01/2011", c.kinds);
        ASSERT_TRUE(b.ok);
        EXPECT_EQ(f.netRows(), c.rows) << c.kinds.exchange << c.kinds.manual << c.kinds.openClose;
    }
    // Only trades outside the range: no row, and the main window says so.
    EXPECT_TRUE(BuildNetPosition(f.ctx(), "01/02/2011", "28/02/2011", {}).ok);
    EXPECT_TRUE(f.netRows().isEmpty());
    EXPECT_EQ(f.ui().status(2), "RECORD 0 FOR NET POSITION");
}

// Columns 2 to 6 of each row are sheet, strike, kind, units and traded price. A future comes from
// TempSheetList Future/Traded as kind "XX", equity from Equity/ETraded as "EQ", and options from
// TempSheets. The F and E rows in TempSheets add no lines of their own, and the other sheet's
// stale F units give no future line.
TEST(NetPosition, OpenPositionRowsSortWithFutureAndEquity)
{
    NetFixture f;
    const QString other = f.addSheet("BANKNIFTY", QDate(2011, 1, 27));
    f.exec("UPDATE TempSheets SET Units = 25, Traded = 3 WHERE Sheet = ? AND Strike = 100", {f.sheet});
    f.exec("UPDATE TempSheetList SET Future = 50, Traded = 4990 WHERE Sheet = ?", {f.sheet});
    f.exec("UPDATE TempSheetList SET Equity = -5, ETraded = 120 WHERE Sheet = ?", {other});
    // Their rows carry the units too, as opening the sheets copies them: still one line each.
    f.exec("UPDATE TempSheets SET Units = 50 WHERE Sheet = ? AND C_P = 'F'", {f.sheet});
    f.exec("UPDATE TempSheets SET Units = -5 WHERE Sheet = ? AND C_P = 'E'", {other});
    // A future squared flat since its sheet was opened leaves its old units on its row.
    f.exec("UPDATE TempSheets SET Units = 75 WHERE Sheet = ? AND C_P = 'F'", {other});
    const std::vector<QStringList> rows = openPositionRows(f.ctx());
    QStringList got;
    for (const QStringList &r : rows)
        got << r.mid(2, 5).join(' ');
    // Same expiry text: ordered by sheet, then strike as a number, then kind.
    const QStringList want = {QString("%1 0 EQ -5 120").arg(other), QString("%1 0 XX 50 4990").arg(f.sheet),
                              QString("%1 100 CE 25 3").arg(f.sheet)};
    EXPECT_EQ(got, want);
    // Numbers compare by value, so "9" sorts before "10", unlike plain text order.
    EXPECT_LT(genericCompare("9", "10"), 0);
    EXPECT_GT(genericCompare("b", "A"), 0);
}

// Records each file name instead of opening it, and always reports success.
class NullOpener final : public DocumentOpener {
public:
    bool openDocument(const QString &file) override
    {
        opened << file;
        return true;
    }
    QStringList opened;
};

// Two sheets: the fixture's January sheet with a CE buy of 100@10 and a sell of 60@12, and a
// February sheet with a FUT buy of 10@5000 and a market of 5010.
struct NetWindow {
    NetFixture f;
    QWidget owner;
    NullOpener opener;
    frmNetPosition *w = nullptr;

    NetWindow()
    {
        const QString march = f.addSheet("NIFTY", QDate(2011, 2, 24));
        f.trade(f.sheet, "CE", 100, 100, 10, kDay);
        f.trade(f.sheet, "CE", 100, -60, 12, kDay);
        f.trade(march, "FUT", 0, 10, 5000, kDay);
        f.exec("UPDATE TempSheetList SET Market = 5010 WHERE Sheet = ?", {march});
        w = ShowNetPosition(f.ctx(), &opener, &owner);
    }
    // Looks a child up by objectName. A missing one is reported but returns null without stopping
    // the test.
    template <typename T>
    T *child(const char *name)
    {
        auto *c = w->findChild<T *>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    void setRange()
    {
        child<QDateEdit>("DTPicker1")->setDate(QDate(2011, 1, 1));
        child<QDateEdit>("DTPicker2")->setDate(QDate(2011, 1, 31));
    }
    // Starts at row 1 to skip the header row.
    QStringList column(int col)
    {
        QStringList out;
        for (int r = 1; r < w->grid()->rows(); ++r)
            out << w->grid()->textMatrix(r, col);
        return out;
    }
};

// The window opens on today's date, which holds no trade, so only the header shows. The expiry
// list holds "(ALL)" and the two expiries. After the range is set, the grid holds CE, FUT, a blank
// row and the totals row, hence the two empty kinds. Choosing the January expiry keeps CE alone,
// with its own totals.
TEST(NetPositionWindow, LoadsTodayThenExpiryFilterKeepsItsRowsAndTotals)
{
    NetWindow n;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(n.w));
    EXPECT_EQ(n.w->windowTitle(), "Net Position");
    EXPECT_TRUE(n.w->isMaximized());
    // Today holds no trade: the header row only.
    EXPECT_EQ(n.w->grid()->rows(), 1);
    EXPECT_EQ(n.f.ui().status(2), "RECORD 0 FOR NET POSITION");
    auto *list = n.child<QListWidget>("lstExpiry");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "(ALL)");

    n.setRange();
    QTest::mouseClick(n.child<QPushButton>("cmdOK"), Qt::LeftButton);
    QStringList kinds = n.column(3);
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, QStringList({"", "", "CE", "FUT"}));
    EXPECT_EQ(n.w->grid()->textMatrix(4, 0), "Total : ");
    // NetQty 40 + 10; MTMG_L: CE -280 + 40 x 14.57, FUT -50000 + 10 x 5010.
    EXPECT_EQ(n.w->grid()->textMatrix(4, 10), "50.00");
    EXPECT_EQ(n.w->grid()->textMatrix(4, 15), "402.80");
    EXPECT_TRUE(n.w->panel(1).startsWith("2/2(")) << n.w->panel(1).toStdString();
    EXPECT_TRUE(n.child<QPushButton>("cmdOK")->isEnabled());

    list->setCurrentRow(1); // the January expiry
    QTest::mouseClick(n.child<QPushButton>("cmdOK"), Qt::LeftButton);
    EXPECT_EQ(n.column(3), QStringList({"CE", "", ""}));
    EXPECT_EQ(n.w->grid()->textMatrix(3, 10), "40.00");
    EXPECT_EQ(n.w->grid()->textMatrix(3, 15), "302.80");
}

// With open positions checked, the grid lists strike 0 before 100 and "EQ" before "XX": equity 7,
// future 50, CE 25.
TEST(NetPositionWindow, OnlyOpenPositionListsFutureAndEquityRows)
{
    NetWindow n;
    n.f.exec("UPDATE TempSheets SET Units = 25, Traded = 3 WHERE Sheet = ? AND Strike = 100", {n.f.sheet});
    n.f.exec("UPDATE TempSheetList SET Future = 50, Traded = 4990, Equity = 7, ETraded = 99 WHERE Sheet = ?",
             {n.f.sheet});
    QTest::mouseClick(n.child<QCheckBox>("chkOpenPosition"), Qt::LeftButton);
    QTest::mouseClick(n.child<QPushButton>("cmdOK"), Qt::LeftButton);
    // Strike 0 sorts before 100, "EQ" before "XX"; no totals row.
    EXPECT_EQ(n.column(3), QStringList({"0", "0", "100"}));
    EXPECT_EQ(n.column(4), QStringList({"EQ", "XX", "CE"}));
    EXPECT_EQ(n.column(5), QStringList({"7", "50", "25"}));
}

// The export dialog proposes a dated file name. The test answers with the base name alone, and the
// file lands as net.xlsx, so the extension is added. The opener is not called. Row 4 is the
// header, rows 5–6 the data, 7 blank and 8 the bold totals.
TEST(NetPositionWindow, ExportWritesBothTitlesAndABoldTotalsRow)
{
    NetWindow n;
    n.setRange();
    QTest::mouseClick(n.child<QPushButton>("cmdOK"), Qt::LeftButton);
    const QString file = QDir(n.f.ctx().paths.outputsFolder()).filePath("net.xlsx");
    QString proposed;
    whenFileDialogOpens([&](QFileDialog *d) {
        proposed = QFileInfo(d->selectedFiles().value(0)).fileName();
        d->selectFile(QFileInfo(file).completeBaseName());
        static_cast<QDialog *>(d)->accept();
    });
    QTest::mouseClick(n.child<QPushButton>("cmdExport"), Qt::LeftButton);
    EXPECT_EQ(proposed, "Varnex_NetPosition_14122026.xlsx");
    EXPECT_TRUE(n.opener.opened.isEmpty());
    const XlsxSheet s = readXlsxSheet(file);
    ASSERT_TRUE(s.ok) << s.error.toStdString();
    EXPECT_EQ(s.cell("A1").text, "Varnex : Kaviron : Net Position As on [14/12/2026]");
    EXPECT_EQ(s.cell("A2").text, "From [01/01/2011] To [31/01/2011]");
    EXPECT_EQ(s.cell("A4").text.trimmed(), "Symbol");
    // Header, two rows, the empty row and the totals: rows 4 to 8.
    EXPECT_EQ(s.cell("A8").text.trimmed(), "Total :");
    EXPECT_TRUE(s.rowBold(8, 16));
    EXPECT_FALSE(s.rowBold(6, 16));
}

} // namespace

namespace {

// How the user closes the window while its build runs.
enum class CloseBy { ExitButton, Esc, CloseBox };

class NetPositionClosedMidBuild : public ::testing::TestWithParam<CloseBy> {};

// The build lets the event loop run between groups: a close there stops the build before it
// writes anything, and the window goes once the build has ended.
TEST_P(NetPositionClosedMidBuild, TheBuildStopsAndTheWindowGoesAfter)
{
    NetWindow n;
    n.setRange();
    QTest::mouseClick(n.child<QPushButton>("cmdOK"), Qt::LeftButton);
    ASSERT_EQ(n.f.count("SELECT count(*) FROM NetPosition"), 2);
    n.f.trade(n.f.sheet, "PE", 100, 30, 8, kDay); // a third row, for a build that would end
    QPointer<frmNetPosition> w = n.w;
    QApplication::setActiveWindow(w);
    int progress = 0;
    bool aliveAfterClose = false;
    n.f.ui().onYield = [&] {
        ++progress;
        // Cleared before closing, so the event processing during the close cannot run this handler
        // a second time.
        n.f.ui().onYield = nullptr;
        switch (GetParam()) {
        case CloseBy::ExitButton: QTest::mouseClick(n.child<QPushButton>("cmdExit"), Qt::LeftButton); break;
        case CloseBy::Esc: QTest::keyClick(w, Qt::Key_Escape); break;
        case CloseBy::CloseBox: w->close(); break;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        aliveAfterClose = !w.isNull();
    };
    QTest::mouseClick(n.child<QPushButton>("cmdOK"), Qt::LeftButton);
    EXPECT_EQ(progress, 1);
    EXPECT_TRUE(aliveAfterClose);
    ASSERT_FALSE(w.isNull());
    EXPECT_FALSE(w->isVisible());
    // The earlier build stands: the stopped one wrote nothing.
    EXPECT_EQ(n.f.count("SELECT count(*) FROM NetPosition"), 2);
    EXPECT_EQ(n.f.netRows(), QStringList({"CE 100 100/60/40", "FUT 0 10/0/10"}));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

// The CloseBox case breaks out to the final return, so every enum value gets a name and the lambda
// always returns.
INSTANTIATE_TEST_SUITE_P(Closes, NetPositionClosedMidBuild,
                         ::testing::Values(CloseBy::ExitButton, CloseBy::Esc, CloseBy::CloseBox),
                         [](const ::testing::TestParamInfo<CloseBy> &info) {
                             switch (info.param) {
                             case CloseBy::ExitButton: return std::string("ExitButton");
                             case CloseBy::Esc: return std::string("Esc");
                             case CloseBy::CloseBox: break;
                             }
                             return std::string("CloseBox");
                         });

// The build lets the event loop run between groups: the dates, kinds and expiry it shows the rows
// of wait meanwhile, and come back when it ends.
TEST(NetPositionWindow, ItsInputsWaitWhileTheBuildRuns)
{
    NetWindow n;
    n.setRange();
    const char *inputs[] = {"DTPicker1",      "DTPicker2",         "chkExchangeTrade", "chkManualTrade",
                            "chkOpenCloseTrade", "chkOpenPosition", "lstExpiry",        "cmdOK",
                            "cmdExport"};
    QStringList live;
    int yields = 0;
    n.f.ui().onYield = [&] {
        ++yields;
        for (const char *name : inputs)
            if (n.child<QWidget>(name)->isEnabled() && !live.contains(QLatin1String(name)))
                live << QLatin1String(name);
    };
    QTest::mouseClick(n.child<QPushButton>("cmdOK"), Qt::LeftButton);
    n.f.ui().onYield = nullptr;
    EXPECT_GT(yields, 0);
    EXPECT_EQ(live, QStringList());
    EXPECT_EQ(n.f.count("SELECT count(*) FROM NetPosition"), 2);
    for (const char *name : inputs)
        EXPECT_TRUE(n.child<QWidget>(name)->isEnabled()) << name;
}

// Many groups: the panel shows where the build is while it runs and its last group at the end,
// and the grid holds the rows the build wrote, whatever the panel showed in between.
TEST(NetPositionWindow, ABuildOfManyGroupsShowsItsProgressAndTheRowsItWrote)
{
    // 40 trades on strikes 200 to 590, alternating CE and PE, plus the CE 100 and the February
    // FUT, give 42 rows. The panel starts at "1/2(", the first of the two sheets, and ends at
    // "2/2(". The grid, read as strike, kind and net quantity, must match the table in its Symbol,
    // Sheet, Expiry, Strike, C_P order.
    NetWindow n;
    for (int strike = 0; strike < 40; ++strike)
        n.f.trade(n.f.sheet, strike % 2 ? "PE" : "CE", 200 + 10 * strike, 5 + strike, 3 + strike % 4, kDay);
    n.setRange();
    QStringList seen;
    n.f.ui().onYield = [&] { seen << n.w->panel(1); };
    QTest::mouseClick(n.child<QPushButton>("cmdOK"), Qt::LeftButton);
    n.f.ui().onYield = nullptr;
    // At least one yield per added group, 40 in all.
    ASSERT_GE(seen.size(), 40);
    EXPECT_TRUE(seen.first().startsWith("1/2(")) << seen.first().toStdString();
    EXPECT_TRUE(n.w->panel(1).startsWith("2/2(")) << n.w->panel(1).toStdString();
    const int rows = n.f.count("SELECT count(*) FROM NetPosition");
    EXPECT_EQ(rows, 42);
    ASSERT_EQ(n.w->grid()->rows(), rows + 3); // the header, the rows, a blank row and the totals
    QStringList shown, stored;
    for (int r = 1; r <= rows; ++r)
        shown << n.w->grid()->textMatrix(r, 2) + ' ' + n.w->grid()->textMatrix(r, 3) + ' '
                     + n.w->grid()->textMatrix(r, 10);
    QSqlQuery q(n.f.ctx().db.sql());
    q.exec("SELECT Strike, C_P, NetQty FROM NetPosition ORDER BY Symbol, Sheet, Expiry, Strike, C_P");
    while (q.next())
        stored << numberText(q.value(0).toDouble()) + ' ' + q.value(1).toString() + ' '
                      + numberText(q.value(2).toDouble());
    EXPECT_EQ(shown, stored);
}

// Renaming TempTrack makes the next build fail. Exactly one message must start "Net Position not
// built: " and name the table. The panel shows the same words, the grid falls back to its header
// row and OK is enabled again.
TEST(NetPositionWindow, AFailedBuildShowsWhyAndNoRowsOfAnEarlierBuild)
{
    NetWindow n;
    n.setRange();
    QTest::mouseClick(n.child<QPushButton>("cmdOK"), Qt::LeftButton);
    ASSERT_EQ(n.w->grid()->rows(), 5); // two rows, the empty row and the totals
    n.f.exec("ALTER TABLE TempTrack RENAME TO TempTrackAway", {});
    n.child<QDateEdit>("DTPicker1")->setDate(QDate(2011, 1, 11));
    // Clears the earlier messages so only this build's message is counted.
    n.f.ui().shown.clear();
    QTest::mouseClick(n.child<QPushButton>("cmdOK"), Qt::LeftButton);
    ASSERT_EQ(n.f.ui().texts().size(), 1);
    EXPECT_TRUE(n.f.ui().texts()[0].startsWith("Net Position not built: ")) << n.f.ui().texts()[0].toStdString();
    EXPECT_TRUE(n.f.ui().texts()[0].contains("TempTrack")) << n.f.ui().texts()[0].toStdString();
    EXPECT_EQ(n.w->panel(1), "Net Position not built");
    EXPECT_EQ(n.w->grid()->rows(), 1);
    EXPECT_EQ(n.w->grid()->textMatrix(0, 0), "Symbol");
    EXPECT_TRUE(n.child<QPushButton>("cmdOK")->isEnabled());
}

} // namespace
