#include "support/bookfixture.h"

#include "analysis/reports.h"
#include "expiry/expensereport.h"
#include "analysis/ui/frmReports.h"
#include "analysis/ui/reportviewer.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QDir>
#include <QFileDialog>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Sheet A holds CE 100 (10 units at 5, priced 7) and an empty PE 200 row, a future of 2 and a
// market of 105; sheet B holds nothing.
struct ReportFixture : BookFixture {
    ReportFixture()
    {
        a = addSheet("AAA", QDate(2027, 1, 28));
        b = addSheet("BBB", QDate(2027, 1, 28));
        exec("DELETE FROM TempSheets", {});
        EXPECT_TRUE(sheets().AddStrikeRow(ctx().db, "TempSheets", a, 100, "CE", 20));
        EXPECT_TRUE(sheets().AddStrikeRow(ctx().db, "TempSheets", a, 200, "PE", 20));
        exec("UPDATE TempSheets SET Units = 10, Traded = 5, Price = 7 WHERE Sheet = ? AND Strike = 100", {a});
        exec("UPDATE TempSheetList SET Market = 105, Future = 2, Traded = 100, Balance = 1234, PriceDiff = 5 "
             "WHERE Sheet = ?",
             {a});
        exec("UPDATE TempSheetList SET Market = 50, Balance = 766, PriceDiff = 5 WHERE Sheet = ?", {b});
    }
    void exec(const QString &sql, const QVariantList &binds)
    {
        QSqlQuery q(ctx().db.sql());
        q.prepare(sql);
        for (const QVariant &v : binds)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << sql.toStdString();
    }
    QStringList tempSheet()
    {
        QStringList out;
        QSqlQuery q(ctx().db.sql());
        EXPECT_TRUE(q.exec("SELECT Sheet, Strike, C_P, Units FROM TempSheet ORDER BY rowid"));
        while (q.next())
            out << QStringLiteral("%1 %2 %3 %4")
                       .arg(q.value(0).toString())
                       .arg(q.value(1).toDouble())
                       .arg(q.value(2).toString())
                       .arg(q.value(3).toInt());
        return out;
    }
    // The report as a PDF, read back as text (with `layout`, each table row on one line).
    QString pdfText(ReportKind kind, const QString &sheet, const ExpenseReportRunner &expenses = {},
                    int *pages = nullptr, bool layout = false)
    {
        const ReportBuild built = PrepareReport(ctx(), kind, sheet, expenses);
        EXPECT_TRUE(built.ok) << built.error.toStdString();
        ReportDocument doc(built, {reportDef(kind).title, "dealer <1>", QDateTime(QDate(2026, 12, 14), QTime(10, 0)),
                            reportDef(kind).viewerCaption},
                           reportDef(kind).landscape);
        const QString pdf = file("report.pdf");
        QString error;
        EXPECT_TRUE(doc.savePdf(pdf, &error)) << error.toStdString();
        return pdfToText(pdf, pages, layout);
    }
    static QString pdfToText(const QString &pdf, int *pages = nullptr, bool layout = false)
    {
        QProcess p;
        p.start("pdftotext", layout ? QStringList{"-layout", pdf, "-"} : QStringList{pdf, "-"});
        EXPECT_TRUE(p.waitForFinished(30000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        if (pages)
            *pages = int(text.count(u'\f'));
        return text;
    }
    QString a, b;
};

bool havePdfToText()
{
    return !QStandardPaths::findExecutable("pdftotext").isEmpty();
}

// The cells of the first table row of a layout text whose first cell is `first`.
QStringList rowStarting(const QString &layoutText, const QString &first)
{
    for (const QString &line : layoutText.split(u'\n')) {
        const QStringList cells = line.split(u' ', Qt::SkipEmptyParts);
        if (!cells.isEmpty() && cells.first() == first)
            return cells;
    }
    return {};
}

TEST(Reports, TempSheetHoldsOpenRowsAndAZeroRowPerEmptySheet)
{
    ReportFixture f;
    ASSERT_TRUE(PrepareTempSheet(f.ctx(), {}).ok);
    EXPECT_EQ(f.tempSheet(), QStringList({f.a + " 100 CE 10", f.b + " 0 0 0"}));
    // The current sheet alone, with a bound id.
    ASSERT_TRUE(PrepareTempSheet(f.ctx(), f.a).ok);
    EXPECT_EQ(f.tempSheet(), QStringList({f.a + " 100 CE 10"}));
    EXPECT_TRUE(PrepareTempSheet(f.ctx(), "X' OR '1'='1").empty);

    f.exec("DELETE FROM TempSheetList", {});
    EXPECT_TRUE(PrepareTempSheet(f.ctx(), {}).empty);
    EXPECT_TRUE(PrepareReport(f.ctx(), ReportKind::SheetReport, {}, {}).empty);
}

// Once a sheet was opened its future and equity rows carry their units, and keep them when a later
// booking closes the position; the reports take the future and equity from the sheet's row, so
// those rows add no line and no units, and a sheet without open options keeps its zero row.
TEST(Reports, FutureAndEquityRowsAddNothingOpenedOrStale)
{
    ReportFixture f;
    f.exec("UPDATE TempSheetList SET Equity = 5, ETraded = 90 WHERE Sheet = ?", {f.a});
    auto printed = [&f] {
        QStringList out;
        for (ReportKind kind : {ReportKind::SheetSummaryOnePage, ReportKind::SheetSummary, ReportKind::OpenPosition}) {
            QStringList rows;
            for (const ReportBlock &b : PrepareReport(f.ctx(), kind, {}, {}).body)
                for (const ReportRow &r : b.table.rows)
                    rows << r.cells.join('|');
            out << rows.join('\n');
        }
        QString sheet;
        for (const ReportBlock &b : PrepareReport(f.ctx(), ReportKind::SheetReport, {}, {}).body) {
            if (b.kind == ReportBlock::Heading)
                sheet = b.text;
            if (b.kind != ReportBlock::Table || b.table.rows.empty())
                continue;
            const ReportRow &total = b.table.rows.back();
            out << sheet + " units " + total.cells.value(1) << total.cells.join('|');
            for (size_t i = 0; i + 1 < b.table.rows.size(); ++i)
                out << b.table.rows[i].cells.join(' ');
        }
        return out;
    };
    const QStringList unopened = printed();
    // A's future and equity, one line each in the Open Position (the third report).
    EXPECT_EQ(unopened.at(2).count("|FUT|"), 1);
    EXPECT_EQ(unopened.at(2).count("|EQ|"), 1);
    EXPECT_TRUE(unopened.contains(f.a + " units 10")) << unopened.join('\n').toStdString();

    // A opened: its future and equity on their rows. B's future, squared flat since B was opened,
    // left its old units on its row.
    for (const QString &kind : {"F", "E"})
        ASSERT_TRUE(f.sheets().AddStrikeRow(f.ctx().db, "TempSheets", f.a, 0, kind, 0));
    ASSERT_TRUE(f.sheets().AddStrikeRow(f.ctx().db, "TempSheets", f.b, 0, "F", 0));
    f.exec("UPDATE TempSheets SET Units = 2 WHERE Sheet = ? AND C_P = 'F'", {f.a});
    f.exec("UPDATE TempSheets SET Units = 5 WHERE Sheet = ? AND C_P = 'E'", {f.a});
    f.exec("UPDATE TempSheets SET Units = -3 WHERE Sheet = ? AND C_P = 'F'", {f.b});
    EXPECT_EQ(printed(), unopened);
    EXPECT_EQ(f.tempSheet(), QStringList({f.a + " 100 CE 10", f.b + " 0 0 0"}));
}

TEST(Reports, EachReportPrintsItsTitleSheetsAndTotals)
{
    if (!havePdfToText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
    ReportFixture f;
    const ExpenseReportRunner none = [](QString *) { return true; };
    // One future trade of A, charged 0.0003 of its turnover, and the run's expense engine.
    f.addChargesRow({{"BROK_F", 0.0003}}, QVariant(), 0);
    ASSERT_TRUE(f.charges().ChangeCharges(f.ctx().db, 20261214, nullptr));
    f.exec("INSERT INTO TempTrack (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, Timed, DatedSort, Units_CF, "
           "Sheet, Exchange) VALUES ('14/12/2026', 'FUT', 0, 50, 2500, 1, '1', '2026-12-14 10:00:00', 20261214, 0, "
           "?, 'NSE')",
           {f.a});
    const ExpenseReportRunner engine = [&f](QString *error) {
        const ExpenseReport run = CalcExpenseReport(f.ctx(), f.charges(), "ALL", "ALL", false);
        *error = run.error;
        return run.ok;
    };
    struct Case {
        ReportKind kind;
        QStringList texts;
    } cases[] = {
        {ReportKind::SheetSummaryOnePage, {"Sheet Summary (One Page)", "Grand Total", "2000"}},
        {ReportKind::SheetSummary, {"Sheet Summary (Group Wise)", "Total AAA", "Total BBB", "1234", "2000"}},
        {ReportKind::SheetReport, {"Sheet Report", "Call IV", "Delta Val"}},
        // Option MTM (7 - 5) x 10 = 20, future (105 - 100) x 2 = 10.
        {ReportKind::OpenPosition, {"Open Position Report", "FUT", "CE", "30.00", "Grand Total"}},
        {ReportKind::Simulation, {"Simulation Report", "P&L Today", "110.00"}}, // A's ladder: 100, 105, 110
        {ReportKind::Expenses, {"Expense Report", "Grand Total", "37.50"}},
    };
    for (const Case &c : cases) {
        const QString text = f.pdfText(c.kind, {}, c.kind == ReportKind::Expenses ? engine : none);
        for (const QString &want : c.texts + QStringList{reportDef(c.kind).viewerCaption, f.a, f.b, "User : dealer <1>", "Printed : 14/12/2026 10:00:00",
                                                         "Page 1 of"}) {
            if (c.kind == ReportKind::Expenses && want == f.b)
                continue; // B has no trade, so no expense run
            EXPECT_TRUE(text.contains(want)) << reportDef(c.kind).title << ": " << want.toStdString() << "\n"
                                             << text.toStdString();
        }
    }

    // The simulation of A at 110: the future (110 - 100) x 2 = 20 and the call's (110 - 100) x 10
    // = 100, the premium paid being outside the figure (Prim 0); at 105, 10 + 50. A expires
    // today, so today's figure is the expiry's. Columns: Market, P&L Today, ... 7: P&L Expiry.
    const QString simulation = f.pdfText(ReportKind::Simulation, {}, none, nullptr, true);
    for (const auto &[level, pnl] : {std::pair{"110.00", "120"}, std::pair{"105.00", "60"}}) {
        const QStringList row = rowStarting(simulation, level);
        ASSERT_GE(row.size(), 8) << level << "\n" << simulation.toStdString();
        EXPECT_EQ(row[1], pnl) << level;
        EXPECT_EQ(row[7], pnl) << level;
    }
    // The expense of A's future bought today: 0.0003 x 50 x 2500 = 37.50, all brokerage.
    const QString expenses = f.pdfText(ReportKind::Expenses, {}, engine, nullptr, true);
    EXPECT_EQ(rowStarting(expenses, "14/12/2026"),
              QStringList(
                  {"14/12/2026", "FUT", "Buy", "37.50", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "37.50"}))
        << expenses.toStdString();
}

TEST(Reports, SheetReportTakesAPagePerSheetAndCurrentSheetNarrows)
{
    if (!havePdfToText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
    ReportFixture f;
    int pages = 0;
    QString text = f.pdfText(ReportKind::SheetReport, {}, {}, &pages);
    EXPECT_EQ(pages, 2);
    EXPECT_TRUE(text.contains("Page 2 of 2"));
    text = f.pdfText(ReportKind::SheetReport, f.b, {}, &pages);
    EXPECT_EQ(pages, 1);
    EXPECT_TRUE(text.contains(f.b));
    EXPECT_FALSE(text.contains(f.a));
}

TEST(Reports, ExpenseReportLinksRunsOnTheSheetIdPart)
{
    if (!havePdfToText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
    ReportFixture f;
    int runs = 0;
    // The runner stands in for the expense engine: it fills TempExp for every sheet.
    const ExpenseReportRunner fill = [&](QString *) {
        ++runs;
        f.exec("DELETE FROM TempExp", {});
        const QVariantList rows[] = {{"10/01/2027", 10, 1, 0, 0.5, 0, 0, 2, 13.5, f.a + "|FUT|B"},
                                     {"10/01/2027", 20, 2, 0, 1, 0, 0, 4, 27, f.a + "|CE|S"},
                                     {"11/01/2027", 40, 4, 0, 2, 0, 0, 8, 54, f.b + "|FUT|S"}};
        for (const QVariantList &r : rows)
            f.exec("INSERT INTO TempExp (DATED, BROK, ST, SD, TC, TOC, IPF, STT, TOT, Sheet) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   r);
        return true;
    };
    QString text = f.pdfText(ReportKind::Expenses, {}, fill);
    EXPECT_EQ(runs, 1);
    for (const char *want : {"Buy", "Sell", "FUT", "CE", "Total AAA", "40.50", "Total BBB", "94.50"})
        EXPECT_TRUE(text.contains(want)) << want << "\n" << text.toStdString();
    // The current sheet: every sheet computed, one selected.
    text = f.pdfText(ReportKind::Expenses, f.a, fill);
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(text.contains("40.50"));
    EXPECT_FALSE(text.contains(f.b));
    EXPECT_EQ(expenseKeySheet("NIFTY|25-Dec-2008|FUT|B"), "NIFTY|25-Dec-2008");

    const ReportBuild failed = PrepareReport(f.ctx(), ReportKind::Expenses, {}, [](QString *e) {
        *e = "no charges";
        return false;
    });
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "no charges");
}

TEST(Reports, GroupWisePageKeepsEveryFigureWhole)
{
    if (!havePdfToText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
    ReportFixture f;
    // A desk's figures: crores of balance and lakhs of units, an index-sized market.
    f.exec("UPDATE TempSheetList SET Market = 26340.55, Future = -2000000, Equity = 1000000, Prim = -12345678, "
           "Balance = -123456789, Expense = 1234567, NetBalance = -124691356, Delta = -1234567, Gamma = -12345.67, "
           "Theta = -1234567, Vega = 1234567 WHERE Sheet = ?",
           {f.a});
    f.exec("UPDATE TempSheetList SET Prim = 1000, Balance = 766, Expense = 6, NetBalance = 760, Delta = 10, "
           "Gamma = 0.5, Theta = -3, Vega = 7 WHERE Sheet = ?",
           {f.b});
    const QString text = f.pdfText(ReportKind::SheetSummary, {}, {}, nullptr, true);
    // Sheet, Expiry, Market, Future, Equity, Premium, Balance, Expense, Net Bal., Delta, Gamma,
    // Theta, Vega; the totals by hand: A's with B's.
    EXPECT_EQ(rowStarting(text, f.a), QStringList({f.a, "28/01/2027", "26340.55", "-2000000", "1000000", "-12345678",
                                                   "-123456789", "1234567", "-124691356", "-1234567", "-12345.67",
                                                   "-1234567", "1234567"}))
        << text.toStdString();
    EXPECT_EQ(rowStarting(text, "Grand"), QStringList({"Grand", "Total", "-12344678", "-123456023", "1234573",
                                                       "-124690596", "-1234557", "-12345.17", "-1234570", "1234574"}))
        << text.toStdString();
}

// Text from the tables is printed as it stands, never read as markup.
TEST(Reports, TextFromTheTablesPrintsAsItStands)
{
    if (!havePdfToText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
    ReportFixture f;
    f.exec("UPDATE TempSheetList SET Symbol = 'M<B>&M' WHERE Sheet = ?", {f.a});
    const std::vector<ReportBlock> body = ReportBody(f.ctx(), ReportKind::SheetSummary, {});
    ASSERT_EQ(body.size(), 1u);
    const std::vector<ReportRow> &rows = body[0].table.rows;
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const ReportRow &r) {
        return r.kind == ReportRow::Group && r.cells == QStringList{"M<B>&M"};
    }));
    EXPECT_TRUE(f.pdfText(ReportKind::SheetSummary, {}).contains("Total M<B>&M"));
}

TEST(Reports, FailedSimulationIsShownNotTheStaleLadder)
{
    ReportFixture f;
    f.exec("DELETE FROM TempSim", {});
    f.exec("INSERT INTO TempSim (Market, Today, Sheet) VALUES (999, 1, ?)", {f.a});
    f.exec("UPDATE TempSheetList SET PriceDiff = 0 WHERE Sheet = ?", {f.b});
    const ReportBuild built = PrepareReport(f.ctx(), ReportKind::Simulation, {}, {});
    EXPECT_FALSE(built.ok);
    EXPECT_FALSE(built.error.isEmpty());
    EXPECT_TRUE(built.body.empty());
}

struct ReportsWindow {
    ReportFixture f;
    QWidget owner;
    QString shown;
    frmReports *w = nullptr;
    ReportsWindow()
    {
        w = ShowReports(f.ctx(), [this] { return shown; }, "dealer", [](QString *) { return true; }, &owner);
    }
    template <typename T>
    T *child(const char *name)
    {
        auto *c = w->findChild<T *>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QList<ReportViewer *> viewers() { return owner.findChildren<ReportViewer *>(); }
};

TEST(ReportsWindow, OpensOnTheOnePageSummaryForAllSheetsAndShowsViewers)
{
    ReportsWindow r;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(r.w));
    EXPECT_EQ(r.w->windowTitle(), "Reports");
    EXPECT_TRUE(r.child<QRadioButton>("optSheetSummaryOnePage")->isChecked());
    EXPECT_TRUE(r.child<QRadioButton>("optAllSheets")->isChecked());

    QTest::mouseClick(r.child<QPushButton>("Command1"), Qt::LeftButton);
    ASSERT_EQ(r.viewers().size(), 1);
    EXPECT_EQ(r.viewers()[0]->windowTitle(), "Varnex : Sheet Summury Report");
    EXPECT_TRUE(r.viewers()[0]->isMaximized());
    EXPECT_TRUE(r.w->isVisible()); // the reports window stays open

    // The current sheet with none on screen.
    r.child<QRadioButton>("optCurrentSheet")->click();
    r.child<QRadioButton>("optOpenPosition")->click();
    QTest::mouseClick(r.child<QPushButton>("Command1"), Qt::LeftButton);
    EXPECT_EQ(r.f.ui().texts(), QStringList{"Load a Sheet First"});
    EXPECT_EQ(r.viewers().size(), 1);

    r.shown = " " + r.f.a + " ";
    QTest::mouseClick(r.child<QPushButton>("Command1"), Qt::LeftButton);
    ASSERT_EQ(r.viewers().size(), 2);
    EXPECT_EQ(r.viewers()[1]->objectName(), "frmReportOpenPosition");
    EXPECT_EQ(r.viewers()[1]->windowTitle(), "Varnex : Open Position Report");

    // A failed simulation: its reason, no viewer.
    r.f.exec("UPDATE TempSheetList SET PriceDiff = 0 WHERE Sheet = ?", {r.f.a});
    r.child<QRadioButton>("optSimulation")->click();
    QTest::mouseClick(r.child<QPushButton>("Command1"), Qt::LeftButton);
    EXPECT_EQ(r.viewers().size(), 2);
    EXPECT_EQ(r.f.ui().texts().size(), 2);
}

// The viewer counts the pages as the printer does, shows the first as it opens and paints the
// others as they come into view.
TEST(ReportsWindow, TheViewerShowsThePagesThePdfHolds)
{
    if (!havePdfToText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
    ReportsWindow r;
    for (int i = 0; i < 30; ++i)
        r.f.addSheet(QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0')), QDate(2027, 1, 28));
    r.child<QRadioButton>("optSheetReport")->click();
    ReportViewer *viewer = r.w->Command1_Click();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    const QString pdf = r.f.file("viewer.pdf");
    QString error;
    ASSERT_TRUE(viewer->report().savePdf(pdf, &error)) << error.toStdString();
    int pages = 0;
    const QString text = ReportFixture::pdfToText(pdf, &pages);
    EXPECT_EQ(pages, 32); // a page a sheet
    EXPECT_EQ(viewer->pageCount(), pages);

    // The page in view is white with the report's text on it; the ground around it grey.
    auto *view = viewer->findChild<QAbstractScrollArea *>("CRViewer");
    ASSERT_NE(view, nullptr);
    auto inkOnPage = [&] {
        const QImage shot = view->viewport()->grab().toImage();
        int ink = 0, white = 0;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2) {
                const QColor c = shot.pixelColor(x, y);
                white += c == Qt::white;
                ink += c.lightness() < 60;
            }
        return std::pair{white, ink};
    };
    const auto [white, ink] = inkOnPage();
    EXPECT_GT(white, 1000);
    EXPECT_GT(ink, 50);
    // Smaller pages, the last one in view at the end.
    for (int i = 0; i < 2; ++i)
        QTest::mouseClick(viewer->findChild<QPushButton *>("cmdZoomOut"), Qt::LeftButton);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    const auto [whiteAtEnd, inkAtEnd] = inkOnPage();
    EXPECT_GT(whiteAtEnd, 1000);
    EXPECT_GT(inkAtEnd, 50);
    EXPECT_TRUE(text.contains("Page 32 of 32"));
}

} // namespace
