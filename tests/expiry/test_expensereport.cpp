#include "expiry/chargeeditor.h"
#include "expiry/deliverymarking.h"
#include "expiry/expensereport.h"
#include "support/bookfixture.h"
#include "support/dbhelpers.h"
#include "core/datetimeformat.h"
#include "core/rounding.h"

#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::BookFixture;

namespace {

const QDate k31Dec(2026, 12, 31);

struct Trade {
    QString dated = QStringLiteral("15/12/2026");
    QString fo = QStringLiteral("FUT");
    double strike = 0;
    int units = 0;
    double traded = 0;
    double tradeNo = 1;
    QString tradeNum = QStringLiteral("1");
    int unitsCF = 0;
    QString exchange = QStringLiteral("NSE");
};

// A trade history over sheets of the working list, charged at the factory rates in slot 0.
struct History {
    History() { f.charges().setCell(0, storedRates(defaultShownRates())); }

    QString sheet(const QString &symbol, const QDate &expiry = k31Dec) { return f.addSheet(symbol, expiry); }

    qint64 add(const QString &sheet, const Trade &t)
    {
        const QDate d = QDate::fromString(t.dated, QStringLiteral("dd/MM/yyyy"));
        QSqlQuery q(f.ctx().db.sql());
        q.prepare("INSERT INTO TempTrack (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, Timed, DatedSort, "
                  "Units_CF, Sheet, Exchange) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (const QVariant &v : {QVariant(t.dated), QVariant(t.fo), QVariant(t.strike), QVariant(t.units),
                                  QVariant(t.traded), QVariant(t.tradeNo), QVariant(t.tradeNum),
                                  QVariant(d.toString("yyyy-MM-dd") + " 10:00:00"),
                                  QVariant(d.year() * 10000 + d.month() * 100 + d.day()), QVariant(t.unitsCF),
                                  QVariant(sheet), QVariant(t.exchange)})
            q.addBindValue(v);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        return q.lastInsertId().toLongLong();
    }

    ExpenseReport report(const QString &selection = "ALL", const QString &mode = "ALL", bool grid = false)
    {
        return CalcExpenseReport(f.ctx(), f.charges(), selection, mode, grid, QDate(2026, 10, 29),
                                 QDate(2026, 11, 26), k31Dec);
    }

    QList<ExpenseRow> tempExp()
    {
        QList<ExpenseRow> out;
        QSqlQuery q(f.ctx().db.sql());
        EXPECT_TRUE(q.exec("SELECT DATED, BROK, ST, SD, TC, TOC, IPF, STT, TOT, Sheet FROM TempExp ORDER BY rowid"));
        while (q.next())
            out.append({q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toDouble(),
                        q.value(4).toDouble(), q.value(5).toDouble(), q.value(6).toDouble(), q.value(7).toDouble(),
                        q.value(8).toDouble(), q.value(9).toString()});
        return out;
    }

    int unitsCF(qint64 rowid)
    {
        return f.value("SELECT Units_CF FROM TempTrack WHERE rowid = ?", {rowid}).toInt();
    }

    bool mark(const QString &kind = "ALL", const QString &from = "0", const QString &to = "99999999",
              const QString &instruments = {})
    {
        QString why;
        const bool ok = MarkCarryFwUnits(f.ctx(), "(ALL)", "(ALL)", kind, from, to, instruments, {}, &why);
        EXPECT_TRUE(ok) << why.toStdString();
        return ok;
    }

    BookFixture f;
};

constexpr double kTol = 1e-9;

} // namespace

// Worked figures at the factory rates of slot 0 (Base 100), one trade on 15/12/2026 (period 3).
TEST(ExpenseReport, OneTradeLineAtTheFactoryRates)
{
    struct Case {
        const char *what;
        Trade trade;
        double SD, TC, IPF, TOC, STT, TOT;
        const char *key;
        double future, equity, delivery, options;
    };
    const Case cases[] = {
        {"FUT sell 100 @1000", {.fo = "FUT", .units = -100, .traded = 1000},
         2, 2, 0.1, 0.2, 17, 21.3, "NIFTY|31-Dec-2026|FUT|S", 21.3, 0, 0, 0},
        {"FUT buy 100 @1000 pays no STT", {.fo = "FUT", .units = 100, .traded = 1000},
         2, 2, 0.1, 0.2, 0, 4.3, "NIFTY|31-Dec-2026|FUT|B", 4.3, 0, 0, 0},
        // STT on strike + premium at STT_O_SP, the rest on the premium at the _O_P rates.
        {"CE sell 50 @100, strike 5000", {.fo = "CE", .strike = 5000, .units = -50, .traded = 100},
         0.1, 2.5, 0.05, 0.01, 43.35, 46.01, "NIFTY|31-Dec-2026|CE|S", 0, 0, 0, 46.01},
        // 60 units at the square-up rates, 40 delivery units at the carry-forward rates.
        {"EQ sell 100 @200, 40 delivered", {.fo = "EQ", .units = -100, .traded = 200, .unitsCF = -40},
         2, 0.8, 0, 0.4, 18.4, 21.6, "NIFTY|31-Dec-2026|EQ|S", 0, 21.6, 17.28, 0},
    };
    for (const Case &c : cases) {
        History h;
        const QString sheet = h.sheet("NIFTY");
        h.add(sheet, c.trade);
        const ExpenseReport r = h.report();
        ASSERT_TRUE(r.ok) << c.what;
        const QList<ExpenseRow> rows = h.tempExp();
        ASSERT_EQ(rows.size(), 1) << c.what;
        const ExpenseRow &e = rows[0];
        EXPECT_EQ(e.DATED, "15/12/2026") << c.what;
        EXPECT_NEAR(e.SD, c.SD, kTol) << c.what;
        EXPECT_NEAR(e.TC, c.TC, kTol) << c.what;
        EXPECT_NEAR(e.IPF, c.IPF, kTol) << c.what;
        EXPECT_NEAR(e.TOC, c.TOC, kTol) << c.what;
        EXPECT_NEAR(e.STT, c.STT, kTol) << c.what;
        EXPECT_NEAR(e.TOT, c.TOT, kTol) << c.what;
        EXPECT_NEAR(e.BROK + e.ST, 0, kTol) << c.what;
        EXPECT_EQ(e.Sheet, c.key) << c.what;
        EXPECT_NEAR(r.sums[2].future, c.future, kTol) << c.what;
        EXPECT_NEAR(r.sums[2].equity, c.equity, kTol) << c.what;
        EXPECT_NEAR(r.sums[2].equityDelivery, c.delivery, kTol) << c.what;
        EXPECT_NEAR(r.sums[2].options, c.options, kTol) << c.what;
        for (int p = 0; p < 2; ++p)
            EXPECT_EQ(r.sums[p].future + r.sums[p].equity + r.sums[p].options, 0) << c.what;
    }
}

TEST(ExpenseReport, OnlyRealTradesAreChargedAndRunsFollowDateKindAndSide)
{
    History h;
    const QString nifty = h.sheet("NIFTY");
    // Carry-forward bookings ("0"), corporate-action rows (negative), no number at all: no charges.
    h.add(nifty, {.units = -100, .traded = 1000, .tradeNo = 0, .tradeNum = "0"});
    h.add(nifty, {.units = -100, .traded = 1000, .tradeNo = 0, .tradeNum = "-3"});
    h.add(nifty, {.units = -100, .traded = 1000, .tradeNo = 0, .tradeNum = ""});
    h.add(nifty, {.units = -100, .traded = 1000, .tradeNo = -1, .tradeNum = "5"});
    // CE buys at three strikes, one day: one run.
    for (double strike : {5000.0, 5100.0, 5200.0})
        h.add(nifty, {.fo = "CE", .strike = strike, .units = 50, .traded = 100, .tradeNo = 0, .tradeNum = "7"});
    // A manual trade with charges (TradeNo 0, TradeNum above 0) of an earlier period, and one
    // after the third end date: in TempExp, in no sum.
    h.add(nifty, {.dated = "01/01/2020", .units = 10, .traded = 1000, .tradeNo = 0, .tradeNum = "4"});
    h.add(nifty, {.dated = "05/01/2027", .units = 10, .traded = 1000});
    // Two buys of one line give one line at their weighted price.
    h.add(nifty, {.dated = "20/11/2026", .units = 30, .traded = 900});
    h.add(nifty, {.dated = "20/11/2026", .units = 70, .traded = 1042.8571428571429});

    const ExpenseReport r = h.report("ALL", "ALL", true);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    QStringList keys;
    for (const ExpenseRow &e : h.tempExp())
        keys << e.DATED + " " + e.Sheet;
    EXPECT_EQ(keys, QStringList({"01/01/2020 NIFTY|31-Dec-2026|FUT|B", "20/11/2026 NIFTY|31-Dec-2026|FUT|B",
                                 "15/12/2026 NIFTY|31-Dec-2026|CE|B", "05/01/2027 NIFTY|31-Dec-2026|FUT|B"}));
    const QList<ExpenseRow> rows = h.tempExp();
    // Three strikes of 5000/5100/5200 + 100 premium on 50 units, and the premium part three times.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_NEAR(rows[2].TOT, 3 * (2.5 + 0.1 + 0.05 + 0.01), kTol);
    EXPECT_NEAR(rows[1].TOT, 4.3, kTol); // 100 units at an average of 1000
    EXPECT_NEAR(r.sums[0].future, 0.43, kTol);
    EXPECT_NEAR(r.sums[1].future, 4.3, kTol);
    EXPECT_NEAR(r.sums[2].future, 0, kTol);
    EXPECT_NEAR(r.sums[2].options, rows[2].TOT, kTol);
    // The grid rows are the same runs with the plain SheetId.
    ASSERT_EQ(r.gridRows.size(), 4);
    EXPECT_EQ(r.gridRows[2].Sheet, nifty);
    EXPECT_NEAR(r.gridRows[2].TOT, rows[2].TOT, kTol);
}

TEST(ExpenseReport, ModesChooseTheSheets)
{
    History h;
    const QString dec = h.sheet("NIFTY");
    const QString jan = h.sheet("NIFTY", QDate(2027, 1, 28));
    const QString bank = h.sheet("BANKNIFTY");
    for (const QString &s : {dec, jan, bank})
        h.add(s, {.units = -100, .traded = 1000});
    struct Case {
        QString selection, mode;
        QStringList sheets;
    };
    const Case cases[] = {
        {"ALL", "ALL", {bank, jan, dec}}, // SheetId text order
        {dec, "SHEET", {dec}},
        {"NIFTY", "SYMBOL", {jan, dec}},
        {"NIFTY", "sheet", {}},
        {"NIFTY", "", {}},
    };
    for (const Case &c : cases) {
        const ExpenseReport r = h.report(c.selection, c.mode);
        QStringList got;
        for (const ExpenseRow &e : h.tempExp())
            got << e.Sheet.section('|', 0, 1);
        EXPECT_EQ(got, c.sheets) << c.mode.toStdString();
        EXPECT_NEAR(r.sums[2].future, 21.3 * c.sheets.size(), kTol) << c.mode.toStdString();
    }
}

// A report of many sheets goes one sheet at a time, telling the sheets done as it goes; what it
// writes is each chosen sheet's own report, one after the other in the order of their ids.
TEST(ExpenseReport, ManySheetsGoOneAtATimeTellingTheirProgress)
{
    History h;
    const QString dec = h.sheet("NIFTY");
    const QString jan = h.sheet("NIFTY", QDate(2027, 1, 28));
    const QString bank = h.sheet("BANKNIFTY");
    const QString quiet = h.sheet("TCS");
    for (const char *day : {"20/11/2026", "15/12/2026"}) {
        h.add(dec, {.dated = day, .units = -100, .traded = 1000});
        h.add(jan, {.dated = day, .fo = "CE", .strike = 5000, .units = 50, .traded = 100.125});
        h.add(jan, {.dated = day, .fo = "CE", .strike = 5000, .units = -30, .traded = 99.875});
        h.add(bank, {.dated = day, .fo = "EQ", .units = -100, .traded = 200, .unitsCF = -40});
    }
    // Written in other letters it is still the sheet's trade; a sheet outside the list adds nothing.
    h.add(dec.toLower(), {.units = 10, .traded = 1000});
    h.add("GONE|31-Dec-2026", {.units = 10, .traded = 1000});
    struct Case {
        QString selection, mode;
        QStringList sheets;
    };
    const Case cases[] = {
        {"ALL", "ALL", {bank, jan, dec, quiet}},
        {"NIFTY", "SYMBOL", {jan, dec}},
        {dec, "SHEET", {dec}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode.toStdString());
        QList<std::pair<int, int>> progress;
        const ExpenseReport r =
            CalcExpenseReport(h.f.ctx(), h.f.charges(), c.selection, c.mode, true, QDate(2026, 10, 29),
                              QDate(2026, 11, 26), k31Dec, [&](int done, int count) { progress.append({done, count}); });
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        QList<std::pair<int, int>> told;
        for (int i = 1; i <= c.sheets.size(); ++i)
            told.append({i, int(c.sheets.size())});
        EXPECT_EQ(progress, told);
        const QList<ExpenseRow> together = h.tempExp();
        QList<ExpenseRow> alone;
        ExpensePeriodSums sums{};
        for (const QString &sheet : c.sheets) {
            const ExpenseReport one = h.report(sheet, "SHEET");
            ASSERT_TRUE(one.ok);
            alone += h.tempExp();
            for (int p = 0; p < 3; ++p) {
                sums[p].future += one.sums[p].future;
                sums[p].options += one.sums[p].options;
                sums[p].equity += one.sums[p].equity;
                sums[p].equityDelivery += one.sums[p].equityDelivery;
            }
        }
        ASSERT_EQ(together.size(), alone.size());
        ASSERT_EQ(r.gridRows.size(), alone.size());
        for (qsizetype i = 0; i < alone.size(); ++i) {
            const ExpenseRow &a = together[i], &b = alone[i];
            EXPECT_EQ(a.Sheet, b.Sheet) << i;
            EXPECT_EQ(a.DATED, b.DATED) << i;
            for (const auto &[x, y] : {std::pair{a.BROK, b.BROK}, {a.ST, b.ST}, {a.SD, b.SD}, {a.TC, b.TC},
                                       {a.TOC, b.TOC}, {a.IPF, b.IPF}, {a.STT, b.STT}, {a.TOT, b.TOT}})
                EXPECT_EQ(x, y) << i;
            EXPECT_EQ(r.gridRows[i].Sheet, b.Sheet.section('|', 0, 1)) << i;
        }
        for (int p = 0; p < 3; ++p) {
            EXPECT_NEAR(r.sums[p].future, sums[p].future, kTol) << p;
            EXPECT_NEAR(r.sums[p].options, sums[p].options, kTol) << p;
            EXPECT_NEAR(r.sums[p].equity, sums[p].equity, kTol) << p;
            EXPECT_NEAR(r.sums[p].equityDelivery, sums[p].equityDelivery, kTol) << p;
        }
        EXPECT_GT(r.sums[2].future, 0);
    }
}

TEST(ExpenseReport, CurrencySheetsUseTheCurrencySlotOfTheirExchange)
{
    History h;
    ChargeSchedule nse, mcx;
    nse.rate(TradeGroup::F, ChargeKind::TC) = 0.001;
    mcx.rate(TradeGroup::F, ChargeKind::TC) = 0.003;
    h.f.charges().setCell(2, nse);
    h.f.charges().setCell(4, mcx);
    const QString usd = h.sheet("USDINR");
    h.add(usd, {.units = 10, .traded = 100, .exchange = "MCX"});
    h.add(usd, {.units = -10, .traded = 100, .exchange = "NSE"});
    h.report();
    const QList<ExpenseRow> rows = h.tempExp();
    ASSERT_EQ(rows.size(), 2); // MCX lines sort before NSE lines
    EXPECT_NEAR(rows[0].TC, 3, kTol);
    EXPECT_NEAR(rows[1].TC, 1, kTol);
}

// "Set To Main Screen" in one pass gives each sheet exactly what the window shows with that sheet
// chosen: its own three periods, the boxes rounded as the window rounds them.
TEST(ExpenseReport, SetToSheetsGivesEachSheetItsOwnPeriodsFigures)
{
    History h;
    const QString dec = h.sheet("NIFTY");
    const QString jan = h.sheet("NIFTY", QDate(2027, 1, 28));
    const QString sbin = h.sheet("SBIN", QDate(2027, 1, 28));
    const QString quiet = h.sheet("TCS");
    ASSERT_TRUE(h.f.ctx().db.exec("UPDATE TempSheetList SET Expense = 999, ExpFuture = 9"));
    for (const char *day : {"20/10/2026", "20/11/2026", "15/12/2026", "20/01/2027"}) {
        h.add(dec, {.dated = day, .units = -100, .traded = 1000});
        h.add(jan, {.dated = day, .fo = "CE", .strike = 5000, .units = -50, .traded = 100.125});
        h.add(sbin, {.dated = day, .fo = "EQ", .units = -100, .traded = 200, .unitsCF = -40});
    }
    // The same sheet written in other letters is the same sheet.
    h.add("NIFTY|28-JAN-2027", {.dated = "20/01/2027", .units = 10, .traded = 1000});

    QList<SheetExpenseBoxes> written;
    QString why;
    QList<std::pair<int, int>> progress;
    ASSERT_TRUE(SetExpensesToSheets(h.f.ctx(), h.f.charges(), &written, &why,
                                    [&](int done, int count) { progress.append({done, count}); }))
        << why.toStdString();
    ASSERT_EQ(written.size(), 4);
    EXPECT_EQ(progress.last(), std::make_pair(4, 4));
    for (const SheetExpenseBoxes &w : std::as_const(written)) {
        SCOPED_TRACE(w.sheet.toStdString());
        const auto ends =
            sheetPeriodEnds(parseShortDate(h.f.value("SELECT Expiry FROM TempSheetList WHERE Sheet = ?", {w.sheet}).toString()));
        const ExpenseReport r = CalcExpenseReport(h.f.ctx(), h.f.charges(), w.sheet, "SHEET", false, ends[0], ends[1], ends[2]);
        ASSERT_TRUE(r.ok);
        const ExpenseBoxes alone = expenseBoxes(r.sums);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(w.boxes.future[i], alone.future[i]) << i;
            EXPECT_EQ(w.boxes.equity[i], alone.equity[i]) << i;
            EXPECT_EQ(w.boxes.options[i], alone.options[i]) << i;
            EXPECT_EQ(w.boxes.total[i], alone.total[i]) << i;
        }
        auto col = [&](const char *c) {
            return h.f.value(QString("SELECT %1 FROM TempSheetList WHERE Sheet = ?").arg(c), {w.sheet}).toDouble();
        };
        EXPECT_EQ(col("Expense"), roundHalfEven(alone.total[3]));
        EXPECT_EQ(col("ExpFuture"), alone.future[3]);
        EXPECT_EQ(col("ExpEquity"), alone.equity[3]);
        EXPECT_EQ(col("ExpOptions"), alone.options[3]);
    }
    // Worked: the December sheet counts October to December, 3 x 21.3; the January sheet its
    // periods November to January, where its own future buy of 10 at 1000 costs 0.43.
    EXPECT_EQ(written[0].sheet, dec);
    EXPECT_DOUBLE_EQ(written[0].boxes.future[3], 63.9);
    EXPECT_EQ(written[1].sheet, jan);
    EXPECT_DOUBLE_EQ(written[1].boxes.future[2], 0.43);
    EXPECT_EQ(written[2].sheet, sbin);
    EXPECT_EQ(written[3].sheet, quiet);
    EXPECT_EQ(written[3].boxes.total[3], 0) << "a sheet without trades is set to nothing";
}

// After "Set To Main Screen" each trade holds what its sheet's expenses now count for it: its own
// charges when it is a real trade in its sheet's periods, nothing otherwise. Taking every trade
// out would give back exactly the sheet's expense.
TEST(ExpenseReport, SetToSheetsGivesEachTradeTheChargeItsSheetCounts)
{
    History h;
    const QString dec = h.sheet("NIFTY");
    const QString sbin = h.sheet("SBIN", QDate(2027, 1, 28));
    struct Row {
        QString sheet;
        Trade trade;
        bool counts;
    };
    const QList<Row> rows = {
        {dec, {.dated = "20/11/2026", .units = -100, .traded = 1000}, true},
        {dec, {.dated = "15/12/2026", .fo = "CE", .strike = 5000, .units = 50, .traded = 100.125, .tradeNum = "7"}, true},
        {dec, {.dated = "15/12/2026", .fo = "PE", .strike = 4000, .units = -25, .traded = 12, .tradeNo = 0, .tradeNum = "3"},
         true},
        {sbin, {.dated = "15/12/2026", .fo = "EQ", .units = -100, .traded = 200, .unitsCF = -40}, true},
        // After the sheet's expiry, a carry-forward booking and a bonus booking: no charge counts.
        {dec, {.dated = "04/01/2027", .units = 10, .traded = 1000}, false},
        {dec, {.units = 75, .traded = 1000, .tradeNo = 0, .tradeNum = "0"}, false},
        {sbin, {.fo = "EQ", .units = 100, .traded = 100, .tradeNo = 0, .tradeNum = "-1"}, false},
    };
    QList<qint64> ids;
    for (const Row &r : rows)
        ids << h.add(r.sheet, r.trade);
    // A stale charge on a row that counts for nothing goes too.
    ASSERT_TRUE(h.f.ctx().db.exec(QString("UPDATE TempTrack SET Charge = 5 WHERE rowid = %1").arg(ids.last())));

    QString why;
    ASSERT_TRUE(SetExpensesToSheets(h.f.ctx(), h.f.charges(), nullptr, &why)) << why.toStdString();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const QVariant charge = h.f.value("SELECT Charge FROM TempTrack WHERE rowid = ?", {ids[i]});
        ASSERT_FALSE(charge.isNull());
        if (!rows[i].counts) {
            EXPECT_EQ(charge.toDouble(), 0);
            continue;
        }
        // The charge of the trade alone, as the report works it out.
        ASSERT_TRUE(h.f.ctx().db.exec(QString("UPDATE TempTrack SET TradeNo = -TradeNo - 1 WHERE rowid <> %1 AND "
                                              "TradeNo >= 0").arg(ids[i])));
        const ExpenseReport alone = CalcExpenseReport(h.f.ctx(), h.f.charges(), rows[i].sheet, "SHEET", false,
                                                      QDate(2000, 1, 1), QDate(2000, 1, 2), QDate(2099, 1, 1));
        ASSERT_TRUE(h.f.ctx().db.exec("UPDATE TempTrack SET TradeNo = -TradeNo - 1 WHERE TradeNo < 0"));
        const ExpensePeriodSum &p = alone.sums[2];
        EXPECT_GT(charge.toDouble(), 0);
        EXPECT_NEAR(charge.toDouble(), p.future + p.equity + p.options, kTol);
    }
    for (const QString &sheet : {dec, sbin}) {
        const double held = h.f.value("SELECT ExpFuture + ExpEquity + ExpOptions FROM TempSheetList WHERE Sheet = ?",
                                      {sheet}).toDouble();
        const double charged = h.f.value("SELECT sum(Charge) FROM TempTrack WHERE Sheet = ?", {sheet}).toDouble();
        EXPECT_GT(held, 0);
        EXPECT_NEAR(held, charged, 0.015) << sheet.toStdString(); // the boxes' rounding to the paisa
    }
}

// One rule tells which trades pay: the booking charges by it, the report and "Set To Main Screen"
// recompute by it, and a reversal gives back what the booking took. A BSE order number is text
// ("A17"); "0", no number at all and the corporate-action codes mark bookings that pay nothing.
TEST(ExpenseReport, TheBookingTheReportAndSetToSheetsChargeTheSameTrades)
{
    struct Case {
        const char *tradeNum;
        qint64 tradeNo;
        bool pays;
    };
    const Case cases[] = {
        {"A17", 5001, true},   // a BSE order number
        {"17B", 5002, true},   // text that begins with digits is text all the same
        {"4401", 5003, true},  // an NSE order number
        {"12", 0, true},       // a hand-typed trade's running number
        {"0", 0, false},       // carry-forward
        {" 0 ", 0, false},
        {"0.0", 5004, false},
        {"", 5005, false},
        {"-3", 0, false},      // dividend
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("TradeNum \"") + c.tradeNum + "\"");
        History h;
        const QString sheet = h.sheet("NIFTY");
        auto expFuture = [&] {
            return h.f.value("SELECT ExpFuture FROM TempSheetList WHERE Sheet = ?", {sheet}).toDouble();
        };
        // Sold 100 at 1000 on 15/12/2026: 21.30 at the factory rates.
        ASSERT_TRUE(h.f.engine().ModifyFuture(sheet, -100, 1000, c.tradeNo, c.tradeNum, "15/12/2026 10:00:00", true,
                                              true, "NSE"));
        const double booked = expFuture();
        EXPECT_NEAR(booked, c.pays ? 21.3 : 0, kTol);

        const ExpenseReport r = h.report();
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_NEAR(r.sums[2].future, booked, kTol);
        EXPECT_EQ(h.tempExp().size(), c.pays ? 1 : 0);

        QString why;
        ASSERT_TRUE(SetExpensesToSheets(h.f.ctx(), h.f.charges(), nullptr, &why)) << why.toStdString();
        EXPECT_NEAR(expFuture(), booked, kTol);
        const double charge = h.f.value("SELECT Charge FROM TempTrack WHERE Sheet = ?", {sheet}).toDouble();
        EXPECT_NEAR(charge, booked, kTol);

        // Taking the trade back returns its charge, and only its charge.
        ASSERT_TRUE(h.f.engine().ModifyFuture(sheet, 100, 1000, -1, c.tradeNum, "16/12/2026 10:00:00", true, true,
                                              "NSE", charge));
        EXPECT_NEAR(expFuture(), 0, kTol);
    }
}

// A failure leaves every sheet as it was, and TempExp as the last good computation left it.
TEST(ExpenseReport, AFailureWritesNothing)
{
    struct Case {
        const char *name;
        const char *sql;
        bool setFails, reportFails;
    };
    for (const Case &c : {Case{"a trade history that cannot be read", "CREATE TEMP TABLE TempTrack (x)", true, true},
                          Case{"a sheet that refuses its figures",
                               "CREATE TEMP TRIGGER refuse BEFORE UPDATE ON TempSheetList WHEN NEW.Sheet LIKE 'SBIN%' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                               true, false},
                          Case{"a run that cannot be kept",
                               "CREATE TEMP TRIGGER refuse BEFORE INSERT ON TempExp WHEN NEW.Sheet LIKE 'SBIN%' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                               false, true}}) {
        SCOPED_TRACE(c.name);
        History h;
        const QString nifty = h.sheet("NIFTY");
        const QString sbin = h.sheet("SBIN");
        h.add(nifty, {.units = -100, .traded = 1000});
        h.add(sbin, {.fo = "EQ", .units = -100, .traded = 200});
        ASSERT_TRUE(h.f.ctx().db.exec("UPDATE TempSheetList SET Expense = 999, ExpFuture = 9, ExpEquity = 9"));
        ASSERT_TRUE(h.report(nifty, "SHEET").ok);
        ASSERT_EQ(h.tempExp().size(), 1);
        const QStringList sheetsBefore = kav::test::rows(h.f.ctx().db, "SELECT * FROM TempSheetList ORDER BY Sheet");
        ASSERT_TRUE(h.f.ctx().db.exec(c.sql));

        QString why;
        EXPECT_EQ(SetExpensesToSheets(h.f.ctx(), h.f.charges(), nullptr, &why), !c.setFails);
        EXPECT_EQ(why.isEmpty(), !c.setFails);
        if (c.setFails) {
            EXPECT_EQ(kav::test::rows(h.f.ctx().db, "SELECT * FROM TempSheetList ORDER BY Sheet"), sheetsBefore);
        }
        const ExpenseReport r = h.report();
        EXPECT_EQ(r.ok, !c.reportFails);
        if (c.reportFails) {
            EXPECT_FALSE(r.error.isEmpty());
            EXPECT_EQ(h.tempExp().size(), 1) << "the rows of the last good computation stay";
        }
        EXPECT_FALSE(h.f.ctx().db.inTransaction());
    }
}

TEST(ExpenseReport, LastThursdayOfThePreviousMonth)
{
    const std::pair<QDate, QDate> cases[] = {
        {QDate(2008, 9, 25), QDate(2008, 8, 28)},  {QDate(2008, 8, 28), QDate(2008, 7, 31)},
        {QDate(2027, 1, 13), QDate(2026, 12, 31)}, {QDate(2026, 12, 31), QDate(2026, 11, 26)},
        {QDate(2026, 11, 26), QDate(2026, 10, 29)}, {QDate(2026, 10, 15), QDate(2026, 9, 24)},
        {QDate(2026, 3, 31), QDate(2026, 2, 26)},
    };
    for (const auto &[d, want] : cases)
        EXPECT_EQ(LastThursday(d), want) << d.toString("dd/MM/yyyy").toStdString();
}

TEST(DeliveryMarking, TheNetGoesToTheDaysLatestTradesOfItsSide)
{
    History h;
    const QString sbin = h.sheet("SBIN");
    const qint64 buy5 = h.add(sbin, {.fo = "EQ", .units = 100, .traded = 200, .tradeNo = 5, .tradeNum = "5"});
    const qint64 buy9 = h.add(sbin, {.fo = "EQ", .units = 50, .traded = 200, .tradeNo = 9, .tradeNum = "9"});
    const qint64 sell7 = h.add(sbin, {.fo = "EQ", .units = -30, .traded = 200, .tradeNo = 7, .tradeNum = "7", .unitsCF = -30});
    // Another day: net -40 over two sells of 25.
    const qint64 s1 = h.add(sbin, {.dated = "16/12/2026", .fo = "EQ", .units = -25, .traded = 200, .tradeNo = 11, .tradeNum = "11"});
    const qint64 s2 = h.add(sbin, {.dated = "16/12/2026", .fo = "EQ", .units = -25, .traded = 200, .tradeNo = 12, .tradeNum = "12"});
    h.add(sbin, {.dated = "16/12/2026", .fo = "EQ", .units = 10, .traded = 200, .tradeNo = 13, .tradeNum = "13"});
    // A carry-forward booking of the first day: counts in no net, but its mark is cleared.
    const qint64 cf = h.add(sbin, {.fo = "EQ", .units = 500, .traded = 200, .tradeNo = 0, .tradeNum = "0", .unitsCF = 7});
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(h.mark());
        EXPECT_EQ(h.unitsCF(buy9), 50) << pass;
        EXPECT_EQ(h.unitsCF(buy5), 70) << pass;
        EXPECT_EQ(h.unitsCF(sell7), 0) << pass;
        EXPECT_EQ(h.unitsCF(s2), -25) << pass;
        EXPECT_EQ(h.unitsCF(s1), -15) << pass;
        EXPECT_EQ(h.unitsCF(cf), 0) << pass;
    }
}

TEST(DeliveryMarking, DuplicateRowsShareTheNet)
{
    History h;
    const QString sbin = h.sheet("SBIN");
    // Equal in every column: a mark by those values would give each the whole 50.
    const Trade t{.fo = "EQ", .units = 30, .traded = 200, .tradeNo = 5, .tradeNum = "5"};
    const qint64 a = h.add(sbin, t);
    const qint64 b = h.add(sbin, t);
    h.add(sbin, {.fo = "EQ", .units = -10, .traded = 200, .tradeNo = 6, .tradeNum = "6"});
    ASSERT_TRUE(h.mark());
    EXPECT_EQ(h.unitsCF(a) + h.unitsCF(b), 50);
    EXPECT_EQ(std::max(h.unitsCF(a), h.unitsCF(b)), 30);
}

TEST(DeliveryMarking, RangeKindAndInstrumentChoicesKeepOtherMarks)
{
    History h;
    const QString nifty = h.sheet("NIFTY");
    const qint64 fut = h.add(nifty, {.fo = "FUT", .units = 10, .traded = 1000, .tradeNo = 3, .tradeNum = "3", .unitsCF = 4});
    const qint64 eqOld = h.add(nifty, {.dated = "10/12/2026", .fo = "EQ", .units = 10, .traded = 100, .tradeNo = 2, .tradeNum = "2", .unitsCF = 1});
    const qint64 eq = h.add(nifty, {.fo = "EQ", .units = 10, .traded = 100, .tradeNo = 4, .tradeNum = "4"});
    const qint64 manual = h.add(nifty, {.fo = "EQ", .units = 5, .traded = 100, .tradeNo = 0, .tradeNum = "9"});
    ASSERT_TRUE(h.mark("ALL", "20261215", "20261215", ",EQ"));
    EXPECT_EQ(h.unitsCF(fut), 4);   // kind not chosen
    EXPECT_EQ(h.unitsCF(eqOld), 1); // outside the range
    EXPECT_EQ(h.unitsCF(eq), 10);
    EXPECT_EQ(h.unitsCF(manual), 5);
    // "MANUAL": the net of the hand-entered trades goes to the exchange trade first.
    ASSERT_TRUE(h.mark("MANUAL", "20261215", "20261215", ",EQ"));
    EXPECT_EQ(h.unitsCF(eq), 5);
    EXPECT_EQ(h.unitsCF(manual), 0);
    // No instrument chosen: every kind.
    ASSERT_TRUE(h.mark("TRADE", "0", "99999999", ""));
    EXPECT_EQ(h.unitsCF(fut), 10);
    EXPECT_EQ(h.unitsCF(eq), 10);
    EXPECT_EQ(h.unitsCF(eqOld), 10);
}
