#include "core/ui/flexgrid.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using kav::FlexGrid;

namespace {

// A portfolio-like grid: an empty fixed first column, three columns, two sheets and a total row.
void fillPortfolio(FlexGrid &g)
{
    g.setFixedCols(1);
    g.setCols(4);
    g.setRows(4);
    g.setHeaderTexts({QString(), QStringLiteral("Sheet"), QStringLiteral("Balance"), QStringLiteral("Delta")});
    const char *cells[3][3] = {{"NIFTY|30-Dec-2026", "1200", "-35"},
                               {"TCS|30-Dec-2026", "-400", "12"},
                               {"Total", "800", "-23"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            g.setTextMatrix(r + 1, c + 1, QString::fromLatin1(cells[r][c]));
}

} // namespace

TEST(FlexGrid, CopyPutsEveryCellWithTheFixedColumnOnTheClipboard)
{
    FlexGrid g;
    fillPortfolio(g);
    g.setColWidth(3, 0); // a hidden column is copied all the same
    QApplication::clipboard()->setText(QStringLiteral("old"));

    kav::CopyFlexGridToClipboard(g);

    const QString text = QApplication::clipboard()->text();
    EXPECT_EQ(text, QStringLiteral("\tSheet\tBalance\tDelta\r"
                                   "\tNIFTY|30-Dec-2026\t1200\t-35\r"
                                   "\tTCS|30-Dec-2026\t-400\t12\r"
                                   "\tTotal\t800\t-23"));
    const QStringList lines = text.split(u'\r');
    ASSERT_EQ(lines.size(), 4);
    for (const QString &line : lines)
        EXPECT_EQ(line.count(u'\t') + 1, 4) << line.toStdString();
}

TEST(FlexGrid, CopyLeavesTheCursorTopLeftAndTheSelectionEndWhereItWas)
{
    FlexGrid g;
    fillPortfolio(g);
    g.setRow(1);
    g.setCol(1);
    g.setRowSel(2);
    g.setColSel(3);

    kav::CopyMSHFlexGridToClipboard(g);

    EXPECT_EQ(g.row(), 0);
    EXPECT_EQ(g.col(), 0);
    EXPECT_EQ(g.rowSel(), 2);
    EXPECT_EQ(g.colSel(), 3);
    EXPECT_EQ(g.clip(), QStringLiteral("\tSheet\tBalance\tDelta\r\tNIFTY|30-Dec-2026\t1200\t-35\r"
                                       "\tTCS|30-Dec-2026\t-400\t12"));
}

TEST(FlexGrid, FixedColumnCanBeSwitchedOnAndOffWithoutLosingText)
{
    FlexGrid g;
    g.setCols(2);
    g.setRows(2);
    g.setHeaderTexts({QStringLiteral("Corner"), QStringLiteral("Value")});
    g.setTextMatrix(1, 0, QStringLiteral("Row1"));
    g.setTextMatrix(1, 1, QStringLiteral("5"));
    g.setFixedCols(1);
    EXPECT_EQ(g.cols(), 2);
    EXPECT_EQ(g.textMatrix(0, 0), QStringLiteral("Corner"));
    EXPECT_EQ(g.textMatrix(1, 0), QStringLiteral("Row1"));
    EXPECT_EQ(g.textMatrix(1, 1), QStringLiteral("5"));
    g.setFixedCols(0);
    EXPECT_EQ(g.textMatrix(0, 0), QStringLiteral("Corner"));
    EXPECT_EQ(g.textMatrix(1, 0), QStringLiteral("Row1"));
    EXPECT_EQ(g.textMatrix(5, 5), QString()); // outside the grid
}

TEST(FlexGrid, ClicksAndKeysMoveTheCursorAndRaiseSelChange)
{
    FlexGrid g;
    fillPortfolio(g);
    g.resize(500, 200);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    QSignalSpy spy(&g, &FlexGrid::selChange);

    const QRect cell = g.visualItemRect(g.item(1, 1)); // row 2, col 2 in grid terms
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(g.row(), 2);
    EXPECT_EQ(g.col(), 2);
    EXPECT_EQ(g.rowSel(), 2);
    EXPECT_GE(spy.count(), 1);

    QTest::keyClick(&g, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(g.row(), 3);
    EXPECT_EQ(g.rowSel(), 2);
    EXPECT_EQ(g.clip(), QStringLiteral("-400\r800"));

    g.setFlexSelectionMode(FlexGrid::SelectionMode::ByRow);
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.visualItemRect(g.item(0, 2)).center());
    EXPECT_EQ(g.row(), 1);
    EXPECT_EQ(g.col(), 1); // a row selection starts at the first column after the fixed one
    EXPECT_EQ(g.colSel(), 3);
}

TEST(FlexGrid, RightButtonOpensTheCopyMenu)
{
    FlexGrid g;
    fillPortfolio(g);
    g.resize(500, 200);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    QApplication::clipboard()->clear();

    const QPoint at = g.viewport()->mapTo(&g, g.visualItemRect(g.item(0, 0)).center());
    QTest::mouseClick(g.windowHandle(), Qt::RightButton, {}, at);
    QMenu *menu = g.popupMenu();
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }));
    ASSERT_EQ(menu->actions().size(), 1);
    QAction *copy = menu->actions().first();
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(copy).center());

    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("\tSheet\tBalance\tDelta\r")));
}
