// The rough sheet as a trader uses it: opened on the shown sheet, legs typed into the grid.
#include "analysis/roughsheet.h"
#include "analysis/ui/frmRoughSheet.h"
#include "book/pricing.h"
#include "core/numbertext.h"
#include "core/rounding.h"
#include "core/ui/flexgrid.h"
#include "support/bookfixture.h"
#include "support/dbhelpers.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

constexpr int kSell = 1, kBuy = 2;

class RoughSheetWindow : public ::testing::Test {
protected:
    RoughSheetWindow() { sheet = f.addSheet("NIFTY", QDate(2026, 12, 31)); }

    frmRoughSheet &open(const QString &market, const QString &days)
    {
        window = ShowRoughSheet(f.ctx(), RoughSheetSource{sheet, market, days}, &owner);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return *window;
    }
    FlexGrid &grid() { return *window->grid(); }
    QString cell(int r, int c) { return grid().textMatrix(r, c); }
    QStringList row(int r)
    {
        QStringList out;
        for (int c = 0; c < kRoughSheetCols; ++c)
            out << cell(r, c);
        return out;
    }
    // Opens the cell's editor with its first key, types the rest and ends with Enter; false when
    // no editor opened.
    bool typeInto(int r, int c, const QString &text)
    {
        FlexGrid &g = grid();
        g.setFocus();
        g.setRow(r);
        g.setCol(c);
        QApplication::processEvents();
        QTest::keyClick(&g, text.at(0).toLatin1());
        QWidget *editor = QApplication::focusWidget();
        if (editor == &g)
            return false;
        QTest::keyClicks(editor, text.mid(1));
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
        return true;
    }

    BookFixture f;
    QString sheet;
    QWidget owner;
    QPointer<frmRoughSheet> window;
};

TEST_F(RoughSheetWindow, ASheetWithoutOptionTradesOpensWithTheDefaultSpread)
{
    // A future sold and bought: no option leg to take.
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, -50, 6010, 1, "1", "14/12/2026 09:15:00", true, false, "NSE"));
    ASSERT_TRUE(f.engine().ModifyFuture(sheet, 50, 6020, 2, "2", "14/12/2026 09:16:00", true, false, "NSE"));
    const QStringList before = dumpDatabase(f.ctx().db);
    open("6050", "20");

    EXPECT_EQ(window->windowTitle(), "Rough Sheet");
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->parentWidget(), &owner);
    ASSERT_EQ(grid().rows(), 3);
    ASSERT_EQ(grid().cols(), 11);
    EXPECT_EQ(row(0), QStringList({"Market", "Strike", "OptType", "Days", "Int%", "Div%", "IV", "Traded", "@IV",
                                   "ThPrice", "Diff in Rs/-"}));
    // Nothing traded has no IV: no leg can be priced at the other's, so nothing rests on them.
    EXPECT_EQ(row(kSell), QStringList({"6050", "6000", "C", "20", "0", "0", "No IV", "0", "", "", ""}));
    EXPECT_EQ(row(kBuy), QStringList({"6050", "6100", "C", "20", "0", "0", "No IV", "0", "", "", ""}));
    EXPECT_EQ(window->txtDiffIV(), "");
    EXPECT_EQ(grid().row(), 1);
    EXPECT_EQ(grid().col(), 7);
    for (int r : {kSell, kBuy}) {
        EXPECT_EQ(grid().cellForeColor(r, 10), QColor(Qt::blue));
        EXPECT_EQ(grid().cellBackColor(r, 10), QColor(Qt::yellow));
    }
    // Opening it again shows the same window.
    EXPECT_EQ(ShowRoughSheet(f.ctx(), RoughSheetSource{sheet, "1", "1"}, &owner), window.data());
    typeInto(kSell, 4, "7");
    window->close();
    EXPECT_EQ(dumpDatabase(f.ctx().db), before);
}

TEST_F(RoughSheetWindow, TheLegsAreTheFirstSoldAndFirstBoughtOptionTrades)
{
    const QString other = f.addSheet("BANKNIFTY", QDate(2026, 12, 31));
    BookingEngine &b = f.engine();
    ASSERT_TRUE(b.ModifyOption(other, 5900, "PE", -50, 99, 1, "1", "14/12/2026 09:10:00", true, false, "NSE"));
    ASSERT_TRUE(b.ModifyFuture(sheet, -50, 6010, 2, "2", "14/12/2026 09:11:00", true, false, "NSE"));
    ASSERT_TRUE(b.ModifyOption(sheet, 6200, "CE", 50, 41, 3, "3", "14/12/2026 09:12:00", true, false, "NSE"));
    ASSERT_TRUE(b.ModifyOption(sheet, 5800, "PE", -50, 32.5, 4, "4", "14/12/2026 09:13:00", true, false, "NSE"));
    ASSERT_TRUE(b.ModifyOption(sheet, 5700, "PE", -50, 20, 5, "5", "14/12/2026 09:14:00", true, false, "NSE"));
    ASSERT_TRUE(b.ModifyOption(sheet, 6300, "CE", 50, 15, 6, "6", "14/12/2026 09:15:00", true, false, "NSE"));
    open("6000", "17");
    EXPECT_EQ(row(kSell).mid(0, 4), QStringList({"6000", "5800", "PE", "17"}));
    EXPECT_EQ(cell(kSell, 7), "32.5");
    EXPECT_EQ(row(kBuy).mid(0, 4), QStringList({"6000", "6200", "CE", "17"}));
    EXPECT_EQ(cell(kBuy, 7), "41");
    // Both legs were valued at load: each has an IV and is priced at the other's.
    EXPECT_NE(cell(kSell, 6), "0");
    EXPECT_NE(cell(kBuy, 6), "0");
    EXPECT_EQ(cell(kSell, 8), cell(kBuy, 6));
    EXPECT_EQ(cell(kBuy, 8), cell(kSell, 6));
}

TEST_F(RoughSheetWindow, TheOptionTypeIsUpperCasedOrBecomesACall)
{
    open("6000", "20");
    const std::pair<const char *, const char *> cases[] = {
        {"pe", "PE"}, {"X", "C"}, {"p", "P"}, {"ce", "CE"}, {"put", "C"}, {"C", "C"},
    };
    for (const auto &[typed, shown] : cases) {
        ASSERT_TRUE(typeInto(kBuy, 2, typed)) << typed;
        EXPECT_EQ(cell(kBuy, 2), shown) << typed;
    }
}

TEST_F(RoughSheetWindow, TheDiffIsSignedByTheLegsSide)
{
    // With no days left every leg is worth its exercise value: 6008.5 over 6000 is 8.5.
    open("6008.5", "0");
    ASSERT_TRUE(typeInto(kBuy, 1, "6000"));
    ASSERT_TRUE(typeInto(kSell, 7, "10"));
    ASSERT_TRUE(typeInto(kBuy, 7, "10"));
    EXPECT_EQ(cell(kSell, 9), "8.5");
    EXPECT_EQ(cell(kBuy, 9), "8.5");
    // Sold at 10 against 8.5: 1.5 better; bought at 10 against 8.5: 1.5 worse. With no time left
    // there is no IV, and no spread of IVs.
    EXPECT_EQ(cell(kSell, 10), "1.5");
    EXPECT_EQ(cell(kBuy, 10), "-1.5");
    EXPECT_EQ(cell(kSell, 6), "No IV");
    EXPECT_EQ(window->txtDiffIV(), "");
    // The traded price goes to the price step.
    ASSERT_TRUE(typeInto(kSell, 7, "10.004"));
    EXPECT_EQ(cell(kSell, 7), "10");
}

TEST_F(RoughSheetWindow, EachLegIsPricedAtTheOtherLegsVolatility)
{
    open("6000", "30");
    ASSERT_TRUE(typeInto(kSell, 7, "120"));
    ASSERT_TRUE(typeInto(kBuy, 7, "60"));
    const double iv1 = cell(kSell, 6).toDouble(), iv2 = cell(kBuy, 6).toDouble();
    ASSERT_GT(iv1, 0);
    ASSERT_GT(iv2, 0);
    EXPECT_EQ(cell(kSell, 8), cell(kBuy, 6));
    EXPECT_EQ(cell(kBuy, 8), cell(kSell, 6));
    const double step = f.ctx().settings.dblPrecisionPrice;
    const double th1 = MRound(OptionPrice(kModelBAS, u"C", 6000, 6000, 30.0 / 365, 0, 0, iv2 / 100,
                                          f.ctx().settings.boolAllowBelowIntrinsic, nullptr, nullptr),
                              step);
    const double th2 = MRound(OptionPrice(kModelBAS, u"C", 6000, 6100, 30.0 / 365, 0, 0, iv1 / 100,
                                          f.ctx().settings.boolAllowBelowIntrinsic, nullptr, nullptr),
                              step);
    EXPECT_NEAR(cell(kSell, 9).toDouble(), th1, 1e-9) << "iv2 " << iv2;
    EXPECT_NEAR(cell(kBuy, 9).toDouble(), th2, 1e-9) << "iv1 " << iv1;
    EXPECT_NEAR(cell(kSell, 10).toDouble(), roundHalfEven(120 - th1, 2), 1e-9);
    EXPECT_NEAR(cell(kBuy, 10).toDouble(), roundHalfEven(th2 - 60, 2), 1e-9);
    EXPECT_NEAR(window->txtDiffIV().toDouble(), roundHalfEven(iv1 - iv2, 2), 1e-9);
}

TEST_F(RoughSheetWindow, ALegTradedBelowItsExerciseValueShowsNoIVAndNothingRestsOnIt)
{
    open("6100", "30");
    ASSERT_TRUE(typeInto(kBuy, 7, "60"));
    // The sold 6000 call at 90, under its exercise value of 100: no volatility gives that price.
    ASSERT_TRUE(typeInto(kSell, 7, "90"));
    EXPECT_EQ(cell(kSell, 6), "No IV");
    EXPECT_EQ(grid().cellForeColor(kSell, 6), QColor(Qt::red));
    // The bought leg is not priced at a volatility of 0: it has no @IV, ThPrice or Diff.
    EXPECT_EQ(row(kBuy).mid(6), QStringList({cell(kBuy, 6), "60", "", "", ""}));
    EXPECT_GT(cell(kBuy, 6).toDouble(), 0);
    EXPECT_EQ(window->txtDiffIV(), "");
    // The sold leg still has the bought leg's IV to be priced at.
    EXPECT_EQ(cell(kSell, 8), cell(kBuy, 6));
    EXPECT_GT(cell(kSell, 9).toDouble(), 100);
    EXPECT_EQ(cell(kSell, 10), numberText(roundHalfEven(90 - cell(kSell, 9).toDouble(), 2)));

    // A price above it gives the IV back, and every figure with it.
    ASSERT_TRUE(typeInto(kSell, 7, "150"));
    EXPECT_GT(cell(kSell, 6).toDouble(), 0);
    EXPECT_NE(grid().cellForeColor(kSell, 6), QColor(Qt::red));
    EXPECT_EQ(cell(kBuy, 8), cell(kSell, 6));
    EXPECT_FALSE(cell(kBuy, 9).isEmpty());
    EXPECT_FALSE(cell(kBuy, 10).isEmpty());
    EXPECT_EQ(window->txtDiffIV(),
              numberText(roundHalfEven(cell(kSell, 6).toDouble() - cell(kBuy, 6).toDouble(), 2)));
}

TEST_F(RoughSheetWindow, ALetterInANumericColumnChangesNothingElse)
{
    open("6000", "30");
    ASSERT_TRUE(typeInto(kSell, 7, "120"));
    ASSERT_TRUE(typeInto(kBuy, 7, "60"));
    const QStringList sell = row(kSell), buy = row(kBuy);
    const QString diffIV = window->txtDiffIV();
    for (int c : {0, 1, 3, 4, 5, 7}) {
        ASSERT_TRUE(typeInto(kSell, c, "a")) << c;
        QStringList expected = sell;
        expected[c] = "a";
        EXPECT_EQ(row(kSell), expected) << c;
        EXPECT_EQ(row(kBuy), buy) << c;
        EXPECT_EQ(window->txtDiffIV(), diffIV) << c;
        grid().setTextMatrix(kSell, c, sell[c]);
    }
}

TEST_F(RoughSheetWindow, TheComputedColumnsTakeNoTyping)
{
    open("6000", "30");
    for (int c : {6, 8, 9, 10})
        EXPECT_FALSE(typeInto(kSell, c, "5")) << c;
    EXPECT_TRUE(typeInto(kSell, 5, "1"));
}

TEST_F(RoughSheetWindow, TheSoldLegsMarketMovesBothLegsTheBoughtLegsOnlyItsOwn)
{
    // At expiry, where each leg is worth its exercise value.
    open("6000", "0");
    ASSERT_TRUE(typeInto(kSell, 0, "6100"));
    EXPECT_EQ(cell(kSell, 0), "6100");
    EXPECT_EQ(cell(kBuy, 0), "6100");
    // Both legs are now at the money or in it: the sold leg's exercise value is 100.
    EXPECT_EQ(cell(kSell, 9), "100");
    ASSERT_TRUE(typeInto(kBuy, 0, "6200"));
    EXPECT_EQ(cell(kSell, 0), "6100");
    EXPECT_EQ(cell(kBuy, 0), "6200");
    EXPECT_EQ(cell(kBuy, 9), "100");
}

TEST_F(RoughSheetWindow, ALegWhosePricingFailsKeepsItsTheoreticalPrice)
{
    open("6000", "30");
    ASSERT_TRUE(typeInto(kSell, 7, "120"));
    ASSERT_TRUE(typeInto(kBuy, 7, "60"));
    const QString thPrice = cell(kSell, 9);
    ASSERT_NE(thPrice, "0");
    QFile::remove(f.ctx().log.fileName());
    // No strike: the sold leg cannot be priced at the bought leg's IV.
    ASSERT_TRUE(typeInto(kSell, 1, "0"));
    EXPECT_EQ(cell(kSell, 6), "No IV");
    EXPECT_EQ(cell(kSell, 9), thPrice);
    EXPECT_EQ(cell(kSell, 10), numberText(roundHalfEven(120 - thPrice.toDouble(), 2)));
    EXPECT_TRUE(readBytes(f.ctx().log.fileName()).contains("ALL_GREEKS"));
}

TEST_F(RoughSheetWindow, ClearDataZeroesFromDivOnAndRecalculatesAtTheNextEdit)
{
    open("6000", "30");
    ASSERT_TRUE(typeInto(kSell, 4, "7"));
    ASSERT_TRUE(typeInto(kSell, 7, "120"));
    ASSERT_TRUE(typeInto(kBuy, 7, "60"));
    const QString diffIV = window->txtDiffIV();
    QTest::mouseClick(window->findChild<QPushButton *>("cmdClear"), Qt::LeftButton);
    for (int r : {kSell, kBuy})
        EXPECT_EQ(row(r).mid(5), QStringList(6, "0")) << r;
    EXPECT_EQ(row(kSell).mid(0, 5), QStringList({"6000", "6000", "C", "30", "7"}));
    EXPECT_EQ(window->txtDiffIV(), diffIV);
    ASSERT_TRUE(typeInto(kBuy, 3, "30"));
    // Nothing traded: no IV, and nothing priced on it.
    EXPECT_EQ(row(kSell).mid(6), QStringList({"No IV", "0", "", "", ""}));
    EXPECT_EQ(row(kBuy).mid(6), QStringList({"No IV", "0", "", "", ""}));
    EXPECT_EQ(window->txtDiffIV(), "");
}

TEST_F(RoughSheetWindow, ExitAndEscapeCloseTheWindow)
{
    open("6000", "30");
    QTest::mouseClick(window->findChild<QPushButton *>("cmdExit"), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    open("6000", "30");
    // Escape in an open cell only gives up the typing.
    grid().setFocus();
    grid().setRow(kSell);
    grid().setCol(1);
    QTest::keyClick(&grid(), '5');
    QWidget *editor = QApplication::focusWidget();
    ASSERT_NE(editor, &grid());
    QTest::keyClick(editor, Qt::Key_Escape);
    QApplication::processEvents();
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(grid().editing());
    EXPECT_EQ(cell(kSell, 1), "6000");
    QTest::keyClick(window->grid(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST(RoughSheet, OptTypeTable)
{
    const std::pair<const char *, const char *> cases[] = {
        {"CE", "CE"}, {"ce", "CE"}, {"c", "C"}, {"Pe", "PE"}, {"P", "P"}, {"", "C"}, {"CA", "C"}, {"X", "C"},
    };
    for (const auto &[typed, expected] : cases)
        EXPECT_EQ(RoughOptType(typed), expected) << typed;
}

} // namespace
