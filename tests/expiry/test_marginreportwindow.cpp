/*
 * Opens the margin report window over rows written straight into the MarginReport table, then
 * reads its FlexGrid back cell by cell. The first test covers the window's fixed size, the default
 * range of today, the totals, and range changes made by Enter, by OK and by a reversed range. The
 * second covers large round figures, which must print without exponents.
 */
#include "core/ui/flexgrid.h"
#include "expiry/ui/frmMarginReport.h"
#include "support/fixtures.h"

#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::TempRoot;

namespace {

// Writes one row with fixed Prim 1, PrimR 2, Stock 3 and Exposure 4. Exposure Margin is expMargin,
// and Addition Margin is half of it, or null when expMargin is null. The day is stored both as
// dd/MM/yyyy text and as a yyyyMMdd sort key.
void addRow(AppContext &ctx, const QDate &day, const QString &sheet, const QVariant &span, const QVariant &expMargin)
{
    QSqlQuery q = ctx.db.query();
    q.prepare("INSERT INTO MarginReport (Date, Sheet, Expiry, Prim, PrimR, Stock, Symbol, ExpSort, \"SPAN Margin\", "
              "Exposure, \"Exposure Margin\", \"Addition Margin\", DateSort) VALUES (?, ?, '31/12/2026', 1, 2, 3, "
              "'NIFTY', 20261231, ?, 4, ?, ?, ?)");
    q.addBindValue(day.toString("dd/MM/yyyy"));
    q.addBindValue(sheet);
    q.addBindValue(span);
    q.addBindValue(expMargin);
    q.addBindValue(expMargin.isNull() ? QVariant() : QVariant(expMargin.toDouble() / 2));
    q.addBindValue(day.toString("yyyyMMdd"));
    ASSERT_TRUE(q.exec());
}

// Finds a column by its header text in row 0 and answers -1 when no header matches.
int col(FlexGrid &g, const QString &header)
{
    for (int c = 0; c < g.cols(); ++c)
        if (g.textMatrix(0, c) == header)
            return c;
    return -1;
}

} // namespace

TEST(MarginReportWindow, OpensOnTodayWithTotalsAndListsARangeOnEnter)
{
    TempRoot t;
    AppContext &ctx = t.open();
    const QDate today = ctx.clock.today();
    addRow(ctx, today, "NIFTY|31-Dec-2026", 240, 50);
    addRow(ctx, today, "NIFTY|28-Jan-2027", QVariant(), 30); // an empty margin counts as nothing
    addRow(ctx, today.addDays(-1), "NIFTY|31-Dec-2026", 100, 10);
    addRow(ctx, today.addDays(-2), "NIFTY|31-Dec-2026", 1000, 0);

    QWidget owner;
    frmMarginReport *w = ShowMarginReport(ctx, &owner);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(w->windowTitle(), "Margin Report");
    // Not maximised: a fixed window around a grid of the screen less 20 pixels across and 113 down.
    EXPECT_FALSE(w->isMaximized());
    const QSize screen = owner.screen()->geometry().size();
    EXPECT_EQ(w->grid()->size(), QSize(screen.width() - 20, screen.height() - 113));
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_EQ(w->size(), w->minimumSize());
    FlexGrid &g = *w->grid();
    ASSERT_EQ(g.cols(), 15);
    EXPECT_EQ(g.textMatrix(0, 1), "Date");
    EXPECT_EQ(g.textMatrix(0, 14), "TotalMargin");
    // Two rows, an empty row, the totals.
    ASSERT_EQ(g.rows(), 5);
    const int total = col(g, "TotalMargin");
    // TotalMargin is SPAN Margin plus Exposure Margin, without Addition Margin: 240 + 50 = 290,
    // not 315. The null SPAN row gives 0 + 30 = 30, and the totals row shows 290 + 30 as 320.00,
    // with two decimals where the data cells have none.
    EXPECT_EQ(g.textMatrix(1, total), "290");
    EXPECT_EQ(g.textMatrix(2, total), "30");
    EXPECT_EQ(g.textMatrix(4, total), "320.00");
    EXPECT_EQ(g.textMatrix(4, col(g, "SPAN Margin")), "240.00");

    // Three days back to today, confirmed with Enter.
    w->fromDate()->setDate(today.addDays(-2));
    QTest::keyClick(w->fromDate(), Qt::Key_Return);
    // The grid has a header, four rows over the three days, the empty row and the totals, which
    // makes 7 rows; the total is 290 + 30 + 110 + 1000 = 1430.
    ASSERT_EQ(g.rows(), 7);
    EXPECT_EQ(g.textMatrix(6, total), "1430.00");

    // A range that ends before it begins lists nothing, and does not fail.
    w->fromDate()->setDate(today.addDays(1));
    w->findChild<QPushButton *>("cmdOK")->click();
    EXPECT_EQ(g.rows(), 1);

    // The same window comes back; Exit closes it.
    EXPECT_EQ(ShowMarginReport(ctx, &owner), w);
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
}

// Round margins show whole, as the TotalMargin column beside them does, in the cells, the totals
// and the grid's Copy: 200000, never "2e+05".
TEST(MarginReportWindow, RoundMarginsShowAsWholeFigures)
{
    TempRoot t;
    AppContext &ctx = t.open();
    QSqlQuery q = ctx.db.query();
    q.prepare("INSERT INTO MarginReport (Date, Sheet, Expiry, Prim, PrimR, Stock, Symbol, ExpSort, \"SPAN Margin\", "
              "Exposure, \"Exposure Margin\", \"Addition Margin\", DateSort) VALUES (?, 'NIFTY|31-Dec-2026', "
              "'31/12/2026', 300000, 4000000, 50000000, 'NIFTY', 20261231, 200000, 10000000, 1000000, 500000, ?)");
    q.addBindValue(ctx.clock.today().toString("dd/MM/yyyy"));
    q.addBindValue(ctx.clock.today().toString("yyyyMMdd"));
    ASSERT_TRUE(q.exec());

    QWidget owner;
    frmMarginReport *w = ShowMarginReport(ctx, &owner);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    FlexGrid &g = *w->grid();
    // The grid has a header, the one data row, an empty row and the totals in row 3.
    ASSERT_EQ(g.rows(), 4);
    // TotalMargin 1200000 is SPAN 200000 plus Exposure Margin 1000000; the 500000 Addition Margin
    // stays out of it.
    const struct {
        const char *column, *shown, *total;
    } cases[] = {
        {"Prim", "300000", "300000.00"},           {"PrimR", "4000000", "4000000.00"},
        {"Stock", "50000000", "50000000.00"},      {"SPAN Margin", "200000", "200000.00"},
        {"Exposure", "10000000", "10000000.00"},   {"Exposure Margin", "1000000", "1000000.00"},
        {"Addition Margin", "500000", "500000.00"}, {"TotalMargin", "1200000", "1200000.00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.column);
        const int at = col(g, c.column);
        ASSERT_GT(at, 0);
        // The data cell is compared as displayed, while the totals row is compared on its stored
        // text.
        EXPECT_EQ(g.displayText(1, at), c.shown);
        EXPECT_EQ(g.textMatrix(3, at), c.total);
    }
    // Clearing first means that a Copy which writes nothing leaves the clipboard empty, not
    // holding older text.
    QApplication::clipboard()->clear();
    CopyMSHFlexGridToClipboard(g);
    const QString copied = QApplication::clipboard()->text();
    EXPECT_FALSE(copied.contains("e+")) << copied.toStdString();
    EXPECT_TRUE(copied.contains("\t200000\t10000000\t1000000\t500000\t")) << copied.toStdString();
}
