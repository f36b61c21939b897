#include "core/ui/flexgrid.h"
#include "core/ui/gridtotals.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

using kav::AddGridTotalRow;
using kav::FlexGrid;

namespace {

void fill(FlexGrid &g, const QStringList &headers, const QList<QStringList> &rows)
{
    g.setCols(int(headers.size()));
    g.setRows(int(rows.size()) + 1);
    g.setHeaderTexts(headers);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            g.setTextMatrix(r + 1, c, rows[r][c]);
}

QStringList rowTexts(const FlexGrid &g, int row)
{
    QStringList t;
    for (int c = 0; c < g.cols(); ++c)
        t << g.textMatrix(row, c);
    return t;
}

} // namespace

TEST(GridTotals, RoundsCellsAndAppendsTheTotalRowOfTheSummedColumns)
{
    FlexGrid g;
    fill(g, {"Symbol", "Qty", "Px", "Val"}, {{"A", "1.23456", "12.345678", "2"}, {"B", "2", "1", "3.5"}});
    AddGridTotalRow(g, "Qty,Val", "Symbol", false);
    ASSERT_EQ(g.rows(), 5);
    EXPECT_EQ(rowTexts(g, 1), (QStringList{"A", "1.2346", "12.3457", "2"}));
    EXPECT_EQ(rowTexts(g, 2), (QStringList{"B", "2", "1", "3.5"}));
    EXPECT_EQ(rowTexts(g, 3), (QStringList{"", "", "", ""}));
    EXPECT_EQ(rowTexts(g, 4), (QStringList{"Total : ", "3.23", "", "5.50"}));
    EXPECT_TRUE(g.redraw());
}

TEST(GridTotals, HeadersMatchAnywhereInTheListsInAnyCase)
{
    struct Case {
        const char *sumCols;
        const char *textCols;
        QStringList total; // the "Total : " row
        QStringList first; // the first data row after rounding
    };
    const Case cases[] = {
        // "ST" counts through "STT"; "Sheet" is text through "sheet".
        // 1.00005 rounds half to even to 1.
        {"BROK,STT,TOT", "DATED,sheet", {"Total : ", "3.00", "0.50", "0.33"}, {"x", "1", "0.2", "0.3333"}},
        // A text column is neither rounded nor summed.
        {"ST,TOT", "Sheet,BROK", {"Total : ", "", "0.50", "0.33"}, {"x", "1.00005", "0.2", "0.3333"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sumCols);
        FlexGrid g;
        fill(g, {"Sheet", "BROK", "ST", "TOT"}, {{"x", "1.00005", "0.2", "0.33333"}, {"y", "2", "0.3", "0"}});
        AddGridTotalRow(g, c.sumCols, c.textCols, false);
        ASSERT_EQ(g.rows(), 5);
        EXPECT_EQ(rowTexts(g, 4), c.total);
        EXPECT_EQ(rowTexts(g, 1), c.first);
    }
}

TEST(GridTotals, SumsRoundHalfToEven)
{
    FlexGrid g;
    fill(g, {"Sheet", "A", "B"}, {{"x", "0.125", "1.0050"}, {"y", "0", "1.0"}});
    AddGridTotalRow(g, "A,B", "Sheet", false);
    EXPECT_EQ(rowTexts(g, 4), (QStringList{"Total : ", "0.12", "2.00"}));
}

TEST(GridTotals, HeaderOnlyGridAndTextCellsStayAsTheyAre)
{
    FlexGrid header;
    fill(header, {"Symbol", "Qty"}, {});
    AddGridTotalRow(header, "Qty", "Symbol", true);
    EXPECT_EQ(header.rows(), 1);
    EXPECT_EQ(rowTexts(header, 0), (QStringList{"Symbol", "Qty"}));

    // A text in a number column is neither rounded nor summed; an empty header is skipped; a
    // grid wider than twenty columns sums its last column too.
    FlexGrid g;
    QStringList headers{"Symbol", "Qty", ""};
    for (int c = 3; c < 25; ++c)
        headers << QStringLiteral("C%1").arg(c);
    QStringList a{"A", "n/a", "1.23456"}, b{"B", "2.5", "7"};
    for (int c = 3; c < 25; ++c) {
        a << "1";
        b << "2";
    }
    fill(g, headers, {a, b});
    AddGridTotalRow(g, "Qty,C24", "Symbol", false);
    EXPECT_EQ(g.textMatrix(1, 1), "n/a");
    EXPECT_EQ(g.textMatrix(1, 2), "1.23456");
    EXPECT_EQ(g.textMatrix(4, 1), "2.50");
    EXPECT_EQ(g.textMatrix(4, 24), "3.00");
    EXPECT_EQ(g.textMatrix(4, 3), "");
}

TEST(GridTotals, FitColumnsMakesTheWidestTextFitAndKeepsTheCursor)
{
    FlexGrid g;
    fill(g, {"Symbol", "Qty"}, {{"A very long symbol name", "1"}, {"B", "123456.5"}});
    g.setColWidth(0, 20);
    g.setColWidth(1, 300);
    g.setRow(2);
    g.setCol(1);
    AddGridTotalRow(g, "Qty", "Symbol", true);
    const QFontMetrics fm(g.font());
    EXPECT_GE(g.colWidth(0), fm.horizontalAdvance("A very long symbol name") + 6);
    EXPECT_LT(g.colWidth(1), 300);
    EXPECT_GE(g.colWidth(1), fm.horizontalAdvance("123457.50") + 6);
    EXPECT_EQ(g.row(), 2);
    EXPECT_EQ(g.col(), 1);
}

TEST(GridTotals, AGridWithAFixedColumnTakesTheCaptionThereAndShowsTheRoundedCells)
{
    FlexGrid g;
    g.setFixedCols(1);
    fill(g, {"Sheet", "Balance"}, {{"INFY|24-Dec-2026", "100.123456"}, {"TCS|24-Dec-2026", "-0.00005"}});
    AddGridTotalRow(g, "Balance", "Sheet", false);
    ASSERT_EQ(g.rows(), 5);
    EXPECT_EQ(g.textMatrix(1, 0), "INFY|24-Dec-2026");
    EXPECT_EQ(g.displayText(1, 1), "100.1235");
    EXPECT_EQ(g.displayText(2, 1), "0"); // -0.00005 rounds to an unsigned 0
    EXPECT_EQ(rowTexts(g, 4), (QStringList{"Total : ", "100.12"}));
}

// A total is its cells' exact amounts summed and rounded once: two brokerages of 1.002504 show
// 1.0025 each and total 2.01, not the 2.00 of their shown four decimals. A cell filled with only
// a rounded text and its exact amount kept beside it adds that amount.
TEST(GridTotals, TotalsAddTheExactAmountsAndRoundOnce)
{
    FlexGrid g;
    fill(g, {"DATED", "BROK", "TOT"}, {{"14/12/2026", "1.002504", "1.00"}, {"15/12/2026", "1.002504", "1.00"}});
    for (int r : {1, 2})
        g.setCellValue(r, 2, 1.002504);
    AddGridTotalRow(g, "BROK,TOT", "DATED", false);
    EXPECT_EQ(rowTexts(g, 1), (QStringList{"14/12/2026", "1.0025", "1.0025"}));
    EXPECT_EQ(rowTexts(g, 4), (QStringList{"Total : ", "2.01", "2.01"}));
    // The rounded cells still stand for their exact amounts.
    EXPECT_EQ(g.cellValue(1, 1), 1.002504);
    EXPECT_EQ(g.cellValue(2, 2), 1.002504);
}
