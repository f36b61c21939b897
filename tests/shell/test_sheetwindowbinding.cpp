/*
 * Drives a real frmSheetList through SheetWindowBinding on top of a ValuationFixture whose clock
 * stands at 10:30 on kToday. SetUp values three sheets, two INFY expiries and one TCS, and books
 * five trades into them. It then builds the window and the binding, swaps the binding's input box
 * for a recorder and loads the form, so the near INFY sheet is shown. Tests type into the
 * parameter boxes, press keys and trigger menu entries, then compare the boxes and strike grid
 * with the rows the fixture stores. Derived fixtures override services() to hold resizes back or
 * to supply the program's own commands.
 */
#include "book/ui/frmCommonValuesforSheetSymbol.h"
#include "book/corporateaction.h"
#include "book/sheetmaintenance.h"
#include "book/sheetmaintenancelink.h"
#include "book/ui/frmAddStrike.h"
#include "book/ui/frmDaysDecement.h"
#include "book/ui/frmDeleteSheets.h"
#include "book/ui/frmHideSheets.h"
#include "core/ui/flexgrid.h"
#include "shell/ui/frmColorFontSelect.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/sheetmenu.h"
#include "shell/ui/sheetwindowbinding.h"
#include "store/settings.h"
#include "store/symbolmaps.h"
#include "store/ui/frmContractUpdate.h"
#include "store/ui/frmScriptMaster.h"
#include "support/valuationfixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace kav;
using kav::test::ValuationFixture;

namespace {

const QDate kToday(2026, 12, 14);
// The trade time stamped on every booking below, a quarter hour before the fixture's clock.
const QString kTime = QStringLiteral("14/12/2026 10:15:00");

class SheetWindowValuation : public ::testing::Test {
protected:
    SheetWindowValuation() : f(QDateTime(kToday, QTime(10, 30))) {}

    void SetUp() override
    {
        // These settings are changed before any sheet is valued, so every valuation below uses
        // them.
        f.ctx().settings.intCalcTodayExpense = 0;
        f.ctx().settings.intEnableIntRate = 1;
        // Each sheet starts at market 1500 or 4000 and rate 6. Its days equal the calendar days
        // from kToday to expiry, 10 and 45, as the later assertions read back.
        near = f.valuedSheet("INFY", QDate(2026, 12, 24), 1500, 10, 6);
        later = f.valuedSheet("INFY", QDate(2027, 1, 28), 1500, 45, 6);
        tcs = f.valuedSheet("TCS", QDate(2027, 1, 28), 4000, 45, 6);
        BookingEngine &e = f.engine();
        // Near holds 100 short calls at 1500 for 40, 50 long puts at 1450 for 12 and 70 short
        // futures at 1520. Later and TCS get one option each, so the summary figures below come
        // from near's trades alone.
        ASSERT_TRUE(e.ModifyOption(near, 1500, "CE", -100, 40, 1, "1", kTime, true, false, "NSE"));
        ASSERT_TRUE(e.ModifyOption(near, 1450, "PE", 50, 12, 2, "2", kTime, true, false, "NSE"));
        ASSERT_TRUE(e.ModifyFuture(near, -70, 1520, 3, "3", kTime, true, false, "NSE"));
        ASSERT_TRUE(e.ModifyOption(later, 1500, "CE", 25, 60, 4, "4", kTime, true, false, "NSE"));
        ASSERT_TRUE(e.ModifyOption(tcs, 4000, "PE", -10, 90, 5, "5", kTime, true, false, "NSE"));
        window = std::make_unique<frmSheetList>(f.ctx(), maps);
        binding = std::make_unique<SheetWindowBinding>(f.ctx(), *window, f.revaluation(), f.rebuild(), f.decrement(),
                                                       f.charges(), scaling, services());
        // Records each question as title|prompt|value and returns answer, so an empty answer plays
        // a cancelled box.
        binding->inputBox = [this](const QString &title, const QString &prompt, const QString &value) {
            asked << title + u'|' + prompt + u'|' + value;
            return answer;
        };
        window->resize(1366, 768);
        // After Form_Load, near is the shown sheet.
        window->Form_Load();
        // Activated so window shortcuts fire when the tests send keys.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override
    {
        // The binding, built on *window, is destroyed first so it never outlives that window.
        binding.reset();
        window.reset();
    }
    // Called from SetUp, not from the constructor, so a derived fixture's override is the one
    // used; the default gives no services.
    virtual SheetWindowServices services() { return {}; }

    QLineEdit *box(const char *name) { return window->box(QLatin1String(name)); }
    QString text(const char *name) { return box(name)->text(); }
    // Types into a parameter box as a user does, then Enter or Tab.
    void type(const char *name, const QString &typed, Qt::Key leave = Qt::Key_Return)
    {
        QLineEdit *b = box(name);
        b->setFocus();
        QApplication::processEvents();
        b->selectAll();
        QTest::keyClicks(b, typed);
        QTest::keyClick(b, leave);
        QApplication::processEvents();
    }
    QVariantMap row(const QString &sheet) { return f.sheetRow(sheet); }
    // Finds the Strike, C_P and wanted columns from the header row. It returns the wanted cell of
    // the first row with that strike and kind, or an empty string when no row matches.
    QString gridText(double strike, const char *kind, const char *header)
    {
        FlexGrid &g = *window->grid();
        int strikeCol = -1, kindCol = -1, col = -1;
        for (int c = 0; c < g.cols(); ++c) {
            const QString h = g.textMatrix(0, c);
            if (h == "Strike")
                strikeCol = c;
            if (h == "C_P")
                kindCol = c;
            if (h == QLatin1String(header))
                col = c;
        }
        for (int r = 1; r < g.rows(); ++r)
            if (g.textMatrix(r, strikeCol).toDouble() == strike && g.textMatrix(r, kindCol) == kind)
                return g.textMatrix(r, col);
        return {};
    }
    QAction *entry(const char *name) { return binding->menu().action(QLatin1String(name)); }

    ValuationFixture f;
    SymbolMaps maps;
    ControlScaling scaling;
    std::unique_ptr<frmSheetList> window;
    std::unique_ptr<SheetWindowBinding> binding;
    QString near, later, tcs;
    QStringList asked;
    QString answer;
};

} // namespace

TEST_F(SheetWindowValuation, OpeningFillsThePanelsWithTheShownSheetsSummary)
{
    EXPECT_EQ(text("txtSymbol"), near);
    const QVariantMap s = row(near);
    EXPECT_EQ(text("txtBalance"), QString::number(s["Balance"].toInt()));
    EXPECT_EQ(text("txtPremiumGain"), "3400"); // -(-100 x 40 + 50 x 12)
    EXPECT_EQ(text("txtFuture"), "-70");
    EXPECT_EQ(text("txtCallShort"), "-100");
    EXPECT_EQ(text("txtPutLong"), "50");
    EXPECT_EQ(text("txtFutureToday"), "-70");
    // 100 short calls and 70 short futures at 1500, in crores with seven decimals.
    EXPECT_EQ(text("txtExposure"), "0.0255000");
    EXPECT_EQ(text("txtExpMargin"), "7650");
    EXPECT_EQ(s["Exposure"].toDouble(), 0.0255);
    EXPECT_EQ(window->findChild<QLabel *>("lblNetBalanceAgg")->text(), "Nt Bal");
    EXPECT_EQ(text("txtDelta"), QString::number(s["Delta"].toInt()));
    EXPECT_EQ(text("txtDeltaNeutral"), QString::number(s["DNeutral"].toInt()));
}

TEST_F(SheetWindowValuation, TypedMarketIsCommittedRevaluedAndShown)
{
    const QString balanceBefore = text("txtBalance");
    const QString priceBefore = gridText(1500, "CE", "Price");
    type("txtMarket", "1600");

    EXPECT_EQ(text("txtMarket"), "1600");
    EXPECT_EQ(row(near)["Market"].toDouble(), 1600);
    // Passed on to the symbol's other live sheet, not to TCS.
    EXPECT_EQ(row(later)["Market"].toDouble(), 1600);
    EXPECT_EQ(row(tcs)["Market"].toDouble(), 4000);
    // The status text and the re-enabled sheet combo and tabs show the refresh ran to its end.
    EXPECT_EQ(f.ui().status(1), "Refresh Done!");
    EXPECT_TRUE(window->sheetCombo()->isEnabled());
    EXPECT_TRUE(window->tabs()->isEnabled());

    const QVariantMap s = row(near);
    EXPECT_NE(text("txtBalance"), balanceBefore);
    EXPECT_EQ(text("txtBalance"), QString::number(s["Balance"].toInt()));
    EXPECT_EQ(text("txtNetBalance"), QString::number(s["NetBalance"].toInt()));
    EXPECT_EQ(text("txtDelta"), QString::number(s["Delta"].toInt()));
    // The grid's price cell must equal the stored strike price after the new market.
    const double price = f.strike(near, 1500, "CE")["Price"].toDouble();
    EXPECT_NE(gridText(1500, "CE", "Price"), priceBefore);
    EXPECT_DOUBLE_EQ(gridText(1500, "CE", "Price").toDouble(), price);
    EXPECT_EQ(window->state().dblSheetMarket, 1600);

    // Too high: the box is capped and nothing is stored.
    type("txtMarket", "600000");
    EXPECT_EQ(text("txtMarket"), "500000");
    EXPECT_TRUE(f.ui().texts().contains("Max Market Value = 500000"));
    EXPECT_EQ(row(near)["Market"].toDouble(), 1600);
}

// The traded averages read with two decimals whichever refresh wrote the summary last.
TEST_F(SheetWindowValuation, TradedAveragesShowTwoDecimalsAfterEveryRefresh)
{
    ASSERT_TRUE(f.engine().ModifyFuture(near, -5, 1521.15, 6, "6", kTime, true, false, "NSE"));
    // Opened again, so that it shows the new trade.
    for (const QString &sheet : {later, near}) {
        window->sheetCombo()->setCurrentIndex(window->sheetCombo()->findText(sheet));
        window->Combo1_Click();
    }
    ASSERT_EQ(text("txtSymbol"), near);
    auto traded = [&] { return QStringList{text("txtFutureTraded"), text("txtEquityTraded"), text("txtEQFUTraded")}; };
    // 70 at 1520 and 5 at 1521.15 average 1520.0767.
    const QStringList shown{"1520.08", "0.00", "1520.08"};
    // Equity shows 0.00 because near has no equity trade, and the EQ+FU figure equals the future
    // average.
    EXPECT_EQ(traded(), shown);
    type("txtMarket", "1600");
    EXPECT_EQ(text("txtMarket"), "1600");
    EXPECT_EQ(traded(), shown);
    // With both flags raised, RefreshFlexGrids is the third refresh checked, and the averages must
    // still read with two decimals.
    window->state().boolRefreshMainForm = true;
    window->state().boolRefreshTempSheet = true;
    window->RefreshFlexGrids();
    EXPECT_EQ(traded(), shown);
}

TEST_F(SheetWindowValuation, TypedDaysBecomeTheValuationDateAndReachTheOtherSheets)
{
    type("txtDays", "7.5", Qt::Key_Tab); // leaving the box commits too
    EXPECT_EQ(row(near)["Days"].toDouble(), 7.5);
    // Near had 10 days, so 7.5 is a reduction of 2.5, and the other sheets lose the same 2.5: 45 -
    // 2.5 = 42.5 for later and TCS.
    EXPECT_EQ(text("txtReduce"), "2.5");
    EXPECT_EQ(text("txtToday"), "17/12/2026");
    EXPECT_EQ(window->state().MytxtDateToday, "17/12/2026");
    EXPECT_EQ(row(later)["Days"].toDouble(), 42.5);
    EXPECT_EQ(row(tcs)["Days"].toDouble(), 42.5);
    // The decrement's busy flag is clear once the commit is done.
    EXPECT_FALSE(f.decrement().sheetDateBusy().isSet());
    EXPECT_EQ(window->state().dblSheetDays, 7.5);
}

// A number past what a box takes is refused with a word naming the box; the box shows its last
// value again and no sheet, the reduction or the valuation date moves.
TEST_F(SheetWindowValuation, NumbersPastTheBoxesAreRefusedWithAWord)
{
    struct Case {
        const char *box, *typed, *message;
    };
    const char *days = "Days: enter a number from 0 to 36500";
    // Near has 10 days, so its days become 10 minus the reduction: -36495 gives 10 + 36495 =
    // 36505, past the Days limit.
    const Case cases[] = {
        {"txtDays", "1e400", days},
        {"txtDays", "99999999999", days},
        {"txtDays", "36500.01", days},
        {"txtReduce", "-1e400", "Reduce: enter a number from -36500 to 36500"},
        {"txtReduce", "36501", "Reduce: enter a number from -36500 to 36500"},
        // A reduction that would give the shown sheet more days than the Days box takes: refused
        // in the Reduce box's words (ten calendar days to expiry).
        {"txtReduce", "-36495", "Reduce: -36495 would make the days 36505, and Days take a number from 0 to 36500"},
        {"txtCallIV", "1e400", "C IV: enter a number from 0 to 10000"},
        {"txtPutIV", "99999999999", "P IV: enter a number from 0 to 10000"},
        {"txtIR", "40000", "IR%: enter a whole number from 0 to 32767"},
        {"txtLotSize", "99999999999", "Token: enter a whole number from 0 to 2147483647"},
    };
    const QStringList sheets{near, later, tcs};
    // Six stored fields of all three sheets, compared before and after each refusal.
    auto stored = [&] {
        QStringList out;
        for (const QString &s : sheets) {
            const QVariantMap r = row(s);
            for (const char *c : {"Days", "CallIV", "PutIV", "IntRate", "Above", "Market"})
                out << r.value(c).toString();
        }
        return out;
    };
    const QStringList before = stored();
    // The token box is for strikes that do not follow the live prices.
    window->findChild<QCheckBox *>("chkMiniMax")->setChecked(false);
    ASSERT_TRUE(box("txtLotSize")->isEnabled());
    for (const Case &c : cases) {
        // Each case keeps the box's text and the valuation date as they were, to compare after the
        // refusal.
        const QString shown = text(c.box), today = text("txtToday");
        f.ui().shown.clear();
        // Pasted: the exponent's letter typed would put the last value back.
        QLineEdit *b = box(c.box);
        b->setFocus();
        b->selectAll();
        b->insert(QLatin1String(c.typed));
        QTest::keyClick(b, Qt::Key_Return);
        QApplication::processEvents();
        // Exactly one message is shown, the one for this box and this text.
        EXPECT_EQ(f.ui().texts(), QStringList{c.message}) << c.box << " " << c.typed;
        EXPECT_EQ(text(c.box), shown) << c.box << " " << c.typed;
        EXPECT_EQ(text("txtToday"), today) << c.box << " " << c.typed;
        EXPECT_EQ(text("txtReduce"), "0") << c.box << " " << c.typed;
        EXPECT_EQ(stored(), before) << c.box << " " << c.typed;
        EXPECT_EQ(f.ctx().settings.dblDaysReduce, 0) << c.box << " " << c.typed;
    }

    // The days-reduce question of F12 likewise.
    answer = "-1e400";
    f.ui().shown.clear();
    // F12 is sent to the grid, and answer plays the typed reply to the Days Reduce question.
    QTest::keyClick(window->grid(), Qt::Key_F12);
    EXPECT_EQ(f.ui().texts(), QStringList{"Days Reduce: enter a number from -36500 to 36500"});
    EXPECT_EQ(text("txtReduce"), "0");
    EXPECT_EQ(stored(), before);

    // The edges themselves are taken.
    type("txtDays", "36500");
    EXPECT_EQ(row(near)["Days"].toDouble(), 36500);
    // 2147483647, the largest int, is the top of the token box's range and is stored as Above.
    type("txtLotSize", "2147483647");
    EXPECT_EQ(row(near)["Above"].toLongLong(), 2147483647);
}

TEST_F(SheetWindowValuation, RateAndVolatilityBoxes)
{
    // A rate is a whole number, so 7.5 is shown and stored as 8, and by default it reaches TCS as
    // well as the INFY sheets.
    type("txtIR", "7.5");
    EXPECT_EQ(text("txtIR"), "8");
    EXPECT_EQ(row(near)["IntRate"].toDouble(), 8);
    EXPECT_EQ(row(tcs)["IntRate"].toDouble(), 8);

    // Volatility keeps two decimals, so 25.555 becomes 25.56, and it stays on the shown sheet
    // while later keeps 20.
    type("txtCallIV", "25.555");
    EXPECT_EQ(text("txtCallIV"), "25.56");
    EXPECT_EQ(row(near)["CallIV"].toDouble(), 25.56);
    EXPECT_EQ(row(later)["CallIV"].toDouble(), 20);

    // A letter puts the last accepted value back, selected; Ctrl with a letter does not.
    QLineEdit *put = box("txtPutIV");
    put->setFocus();
    put->setText("3");
    // Shift+Q is a letter and brings back 22, the last accepted put volatility, selected so the
    // next key replaces it.
    QTest::keyClick(put, Qt::Key_Q, Qt::ShiftModifier);
    EXPECT_EQ(put->text(), "22");
    EXPECT_EQ(put->selectedText(), "22");
    put->setText("3");
    QTest::keyClick(put, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(put->text(), "3");
    // Put back to the accepted value before leaving the box.
    put->setText("22");

    // Down from a volatility goes to the strikes.
    QTest::keyClick(put, Qt::Key_Down);
    EXPECT_TRUE(window->grid()->hasFocus());
}

TEST_F(SheetWindowValuation, CommonValuesDecideWhereACommittedValueGoes)
{
    entry("mnuCommonValuesforSheetSymbol")->trigger();
    auto *common = window->findChild<frmCommonValuesforSheetSymbol *>();
    ASSERT_NE(common, nullptr);
    auto *market = common->findChild<QCheckBox *>("chkForSymbolCommonMarket");
    auto *sheetIR = common->findChild<QCheckBox *>("chkForSheetCommonIR");
    auto *symbolIR = common->findChild<QCheckBox *>("chkForSymbolCommonIR");
    // The clicks land 6 pixels in, on the check indicator, and each click flips its box from its
    // loaded state.
    QTest::mouseClick(market, Qt::LeftButton, {}, QPoint(6, market->height() / 2));
    QTest::mouseClick(sheetIR, Qt::LeftButton, {}, QPoint(6, sheetIR->height() / 2));
    QTest::mouseClick(symbolIR, Qt::LeftButton, {}, QPoint(6, symbolIR->height() / 2));
    QTest::mouseClick(common->findChild<QPushButton *>("cmdApply"), Qt::LeftButton);
    common->close();

    const double laterBalance = row(later)["Balance"].toDouble();
    // After the clicks and Apply, 1600 stays on near and later keeps 1500.
    type("txtMarket", "1600");
    EXPECT_EQ(row(near)["Market"].toDouble(), 1600);
    EXPECT_EQ(row(later)["Market"].toDouble(), 1500);

    // The rate now goes to the symbol's sheets only, and revalues them.
    type("txtIR", "9");
    EXPECT_EQ(row(later)["IntRate"].toDouble(), 9);
    EXPECT_EQ(row(tcs)["IntRate"].toDouble(), 6);
    // Later's balance moving shows the new rate was revalued, not only stored.
    EXPECT_NE(row(later)["Balance"].toDouble(), laterBalance);
}

TEST_F(SheetWindowValuation, EveryMenuEntryOpensItsWindowOrWaitsDisabled)
{
    // Entries whose windows exist; every other one belongs to an issue still to come.
    const QSet<QString> bound = {"Delete",
                                 "mnuSave",
                                 "mnuScriptMaster",
                                 "mnuContractUpdate",
                                 "mnuExposureMultiplier",
                                 "mnuGotoStrikes",
                                 "mnuCommonValuesforSheetSymbol",
                                 "mnuAutoDecrementDays",
                                 "mnuColorFontSettings",
                                 "mnuUpdateDatabase",
                                 "mnuCompactDatabase",
                                 "mnuBackupDatabase",
                                 "mnuSheetListFullHalf",
                                 "mnuDeleteSheets",
                                 "mnuAddStrike",
                                 "mnuHideSheets"};
    // Exactly the entries in bound are enabled, so any other entry left enabled, or any bound one
    // left disabled, fails here.
    for (QAction *a : binding->menu().entries())
        EXPECT_EQ(a->isEnabled(), bound.contains(a->objectName())) << a->objectName().toStdString();
    // The window has a menu bar under this object name.
    EXPECT_NE(window->findChild<QMenuBar *>("mnuSheetMenuBar"), nullptr);

    // The window openers, by their keys where they have one.
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_M));
    auto *script = window->findChild<frmScriptMaster *>();
    ASSERT_NE(script, nullptr);
    script->close();
    entry("mnuContractUpdate")->trigger();
    EXPECT_NE(window->findChild<frmContractUpdate *>(), nullptr);
    entry("mnuAutoDecrementDays")->trigger();
    EXPECT_NE(window->findChild<frmDaysDecement *>(), nullptr);
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_F));
    EXPECT_NE(window->findChild<frmColorFontSelect *>(), nullptr);

    // Save asks first.
    f.ui().answer(MsgAnswer::No);
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_S));
    ASSERT_FALSE(f.ui().shown.isEmpty());
    EXPECT_EQ(f.ui().shown.back().text, "Save All Sheets ?");
    EXPECT_EQ(f.ui().shown.back().title, "SAVE ALL !");

    // F3 goes to the strikes.
    box("txtMarket")->setFocus();
    QTest::keyClick(window->focusWidget(), Qt::Key_F3);
    EXPECT_TRUE(window->grid()->hasFocus());
}

TEST_F(SheetWindowValuation, F12AsksForTheDaysReduction)
{
    answer = "2";
    QTest::keyClick(window->grid(), Qt::Key_F12);
    // The question shows the current reduction, 0, as its default.
    EXPECT_EQ(asked, QStringList{"Days Reduce|Days Reduce|0"});
    EXPECT_EQ(text("txtReduce"), "2");
    // Reducing by 2 takes near from 10 days to 8.
    EXPECT_EQ(text("txtDays"), "8");
    EXPECT_EQ(row(near)["Days"].toDouble(), 8);

    answer.clear(); // cancelled
    QTest::keyClick(window->grid(), Qt::Key_F12);
    EXPECT_EQ(row(near)["Days"].toDouble(), 8);

    // With the popup off, F12 asks nothing, so asked stays at two entries, and it puts the focus
    // in the Reduce box.
    f.ctx().settings.intDayReducePopUp = 0;
    QTest::keyClick(window->grid(), Qt::Key_F12);
    EXPECT_EQ(asked.size(), 2);
    EXPECT_TRUE(box("txtReduce")->hasFocus());
}

TEST_F(SheetWindowValuation, HiddenSectionsRoundTripThroughTheSettings)
{
    // Button 3 hides section 3 and turns its text from X to "<". The setting lists each hidden
    // section as index-X followed by a comma, and the settings file gets the same line.
    QToolButton *greeks = window->hideButton(3);
    QTest::mouseClick(greeks, Qt::LeftButton);
    EXPECT_TRUE(window->section(3)->isHidden());
    EXPECT_EQ(greeks->text(), "<");
    QTest::mouseClick(window->hideButton(10), Qt::LeftButton);
    EXPECT_EQ(f.ctx().settings.strSectionHide, "3-X,10-X,");
    EXPECT_TRUE(kav::test::readBytes(f.ctx().paths.settingsFile()).contains("[SectionHide]=3-X,10-X,\r\n"));

    QTest::mouseClick(greeks, Qt::LeftButton);
    EXPECT_FALSE(window->section(3)->isHidden());
    EXPECT_EQ(greeks->text(), "X");
    EXPECT_EQ(f.ctx().settings.strSectionHide, "10-X,");
    // The strike grid comes back with its "L&ive" check.
    QTest::mouseClick(window->hideButton(10), Qt::LeftButton);
    EXPECT_FALSE(window->findChild<QCheckBox *>("chkMiniMax")->isHidden());
    EXPECT_EQ(f.ctx().settings.strSectionHide, "");

    // A new window restores what the settings hold; unusable entries are passed over.
    f.ctx().settings.strSectionHide = "3-X,10-X,12-X,5-Q,";
    binding.reset();
    window = std::make_unique<frmSheetList>(f.ctx(), maps);
    binding = std::make_unique<SheetWindowBinding>(f.ctx(), *window, f.revaluation(), f.rebuild(), f.decrement(),
                                                   f.charges(), scaling, services());
    window->Form_Load();
    // Sections run from 0 to 11, so 12-X names no section, and 5-Q is not an X entry; both are
    // dropped when the setting is written back.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(window->section(i)->isHidden(), i == 3 || i == 10) << "section " << i;
    EXPECT_EQ(f.ctx().settings.strSectionHide, "3-X,10-X,");
}

TEST_F(SheetWindowValuation, HiddenPanelsKeepTheirFigures)
{
    QTest::mouseClick(window->hideButton(5), Qt::LeftButton); // Greeks by kind
    const QString callDelta = text("txtDeltaC");
    type("txtMarket", "1700");
    // With section 5 hidden, txtDeltaC keeps its figure from before the market change, while
    // txtDelta in a shown section follows the row.
    EXPECT_EQ(text("txtDeltaC"), callDelta);
    EXPECT_EQ(text("txtDelta"), QString::number(row(near)["Delta"].toInt()));
    EXPECT_NE(text("txtDelta"), callDelta);
}

TEST_F(SheetWindowValuation, CommonVolatilitySwitch)
{
    auto *common = window->findChild<QToolButton *>("chkCommonIv");
    QTest::mouseClick(common, Qt::LeftButton);
    // The switch turns intCommonIV on, locks the strike grid against edits and puts the put
    // volatility 22 on near's 1450 put.
    EXPECT_EQ(f.ctx().settings.intCommonIV, 1);
    EXPECT_EQ(common->toolTip(), "[CommonIV] Status = ON -- Click to Stop");
    EXPECT_FALSE(window->grid()->editable());
    EXPECT_EQ(f.strike(near, 1450, "PE")["IV"].toDouble(), 22);
    QTest::mouseClick(common, Qt::LeftButton);
    EXPECT_EQ(common->toolTip(), "[CommonIV] Status = OFF -- Click to Start");
    EXPECT_TRUE(window->grid()->editable());
}

TEST_F(SheetWindowValuation, DeleteOpensTheNextSheet)
{
    f.ui().answer(MsgAnswer::Yes);
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_D));
    // Yes to the question deletes near. Later, the next sheet, is shown, two sheets remain, and
    // the log holds one line for near.
    EXPECT_EQ(f.ui().shown.back().text, "Delete : " + near);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList WHERE Sheet = ?", {near}), 0);
    EXPECT_EQ(text("txtSymbol"), later);
    EXPECT_EQ(window->sheetCombo()->count(), 2);
    EXPECT_EQ(kav::test::readBytes(f.ctx().paths.logFile()).count(("DELETED Sheet : " + near).toLatin1()), 1);
}

TEST_F(SheetWindowValuation, SheetMaintenanceWindowsReachTheSheetWindow)
{
    // The three entries open their windows.
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_H));
    auto *hide = window->findChild<frmHideSheets *>();
    ASSERT_NE(hide, nullptr);
    entry("mnuAddStrike")->trigger();
    EXPECT_NE(window->findChild<frmAddStrike *>(), nullptr);
    entry("mnuDeleteSheets")->trigger();
    EXPECT_NE(window->findChild<frmDeleteSheets *>(), nullptr);

    // Hidden sheets leave the list at once.
    FlexGrid *g = hide->grid();
    for (int r = 1; r < g->rows(); ++r)
        if (g->textMatrix(r, 1) == tcs)
            g->setTextMatrix(r, 0, "1");
    hide->cmdSave_Click();
    EXPECT_EQ(window->sheetCombo()->count(), 2);
    EXPECT_EQ(text("txtSymbol"), near) << "the shown sheet stays";

    // Deleting the shown sheet among others opens the one that took its place and logs it.
    SheetMaintenance m(f.ctx(), f.sheets());
    QStringList deleted;
    ASSERT_TRUE(m.DeleteSheets({near, tcs}, {true, true}, {}, &deleted));
    // Deletes near and TCS outside the window, then tells the binding which ids went.
    binding->link().sheetsDeleted(deleted);
    EXPECT_EQ(text("txtSymbol"), later);
    EXPECT_EQ(window->sheetCombo()->count(), 1);
    // The log still holds one line for near, so the link's refresh adds none.
    EXPECT_EQ(kav::test::readBytes(f.ctx().paths.logFile()).count(("DELETED Sheet : " + near).toLatin1()), 1);

    // A corporate action redraws the shown sheet.
    CorporateActions actions(f.ctx(), f.engine(), f.rebuild(), &f.revaluation());
    QList<ActionRow> rows;
    ASSERT_TRUE(actions.ReadRows("INFY", CorporateActionKind::Bonus, 2, &rows));
    QStringList failures;
    ASSERT_TRUE(actions.Apply(CorporateActionKind::Bonus, kToday, "INFY", rows, &failures));
    // After the bonus, later's 25 calls at 1500 show as 50 at 750 once the shown sheet is
    // reloaded.
    binding->link().reloadShownSheet();
    EXPECT_EQ(gridText(750, "CE", "Units"), "50");

    // A renamed sheet is offered under its new id.
    QList<QPair<QString, QString>> renamed;
    f.ui().answer(MsgAnswer::Yes);
    // The Yes answer is for the rename's question, and later becomes INFOSYS|28-Jan-2027.
    ASSERT_TRUE(m.ChangeSymbol({later}, "INFY", "INFOSYS", {}, &renamed));
    binding->link().sheetsRenamed();
    EXPECT_EQ(text("txtSymbol"), "INFOSYS|28-Jan-2027");
}

TEST_F(SheetWindowValuation, PaneSplitterKeepsTheContainerAtLeast400Twips)
{
    QWidget *picture = window->findChild<QWidget *>("Picture1");
    // Pressing 2 pixels in from the right edge grabs the splitter.
    const QPoint edge(window->width() - 2, window->height() / 2);
    QTest::mousePress(window.get(), Qt::LeftButton, {}, edge);
    QTest::mouseMove(window.get(), QPoint(0, window->height() / 2));
    // A move sent with the left button held, so the drag sees the button down while it reaches the
    // left edge.
    QMouseEvent move(QEvent::MouseMove, QPointF(0, window->height() / 2), window->mapToGlobal(QPointF(0, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &move);
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(0, window->height() / 2));
    // Dragged fully left, the ratio is 0, yet the container keeps its 400-twip minimum.
    EXPECT_EQ(window->state().sngPaneRatio, 0);
    EXPECT_EQ(picture->width(), FlexGrid::twipsToPixels(400));
    EXPECT_FALSE(window->state().boolPaneDrag);
}

TEST_F(SheetWindowValuation, ColourWindowStartsOnLongGainFromTheMenuAndOnItsOwnFromTheStrikeGrid)
{
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_F));
    auto *colours = window->findChild<frmColorFontSelect *>();
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(colours->shownProfile(), "LongGain");
    colours->close();
    QApplication::processEvents();

    // The strike grid's popup carries its own colour entry, which opens on the StrikeList profile.
    QAction *gridEntry = window->grid()->popupMenu()->findChild<QAction *>("mnuColorFont");
    ASSERT_NE(gridEntry, nullptr);
    gridEntry->trigger();
    QApplication::processEvents();
    frmColorFontSelect *shown = nullptr;
    // The window closed earlier can still be a child, so the one that is not closing is taken.
    for (auto *w : window->findChildren<frmColorFontSelect *>())
        if (!w->closing())
            shown = w;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->shownProfile(), "StrikeList");
}

// A window whose resizes are held back while the program is busy elsewhere.
class SheetWindowHeldResize : public SheetWindowValuation {
protected:
    SheetWindowServices services() override
    {
        SheetWindowServices s;
        // Reads the resizeActive field at each call, so a test holds resizes back by clearing it.
        s.resizeActive = [this] { return resizeActive; };
        return s;
    }
    bool resizeActive = true;
};

TEST_F(SheetWindowHeldResize, ReleasingThePaneSplitterEndsTheDragAndRunsTheResize)
{
    window->resize(1500, 900);
    QApplication::processEvents();
    // While resizes are held, the 1400 by 850 resize leaves the stored size behind the window.
    resizeActive = false;
    window->resize(1400, 850);
    QApplication::processEvents();
    const QSize now = window->size();
    ASSERT_NE(QSize(window->state().lngFormWidth, window->state().lngFormHeight), now); // held back
    resizeActive = true;

    const QPoint edge(window->width() - 2, window->height() / 2);
    QTest::mousePress(window.get(), Qt::LeftButton, {}, edge);
    EXPECT_TRUE(window->state().boolPaneDrag);
    // Releasing the pane drag runs the held resize, so the stored size catches up with the window.
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, edge);
    EXPECT_FALSE(window->state().boolPaneDrag);
    EXPECT_EQ(QSize(window->state().lngFormWidth, window->state().lngFormHeight), now);
}

TEST_F(SheetWindowValuation, RevaluationFromElsewhereFillsTheShownBoxes)
{
    // A trade load revalues the shown sheet through the sheet revaluation.
    f.setSheet(near, {{"Market", 1650}});
    // Setting near's market to 1650 and refreshing through the revaluation updates txtDeltaC with
    // the rounded DVal of near's 1500 call.
    ASSERT_TRUE(f.revaluation().RefreshFlexGridscommon(near));
    EXPECT_EQ(text("txtDeltaC"), QString::number(qRound(f.strike(near, 1500, "CE")["DVal"].toDouble())));
    EXPECT_EQ(text("txtSymbol"), near);
    // The parameter boxes are the window's own until it refreshes.
    EXPECT_EQ(text("txtMarket"), "1500");
}

// Ticked in its window from the sheet window's menu, the day decrement takes the part of the day
// gone off every sheet at once, and the sheet window keeps those days: when it opens its sheet
// again after the step, when another sheet is chosen, when it is activated and at later ticks.
TEST_F(SheetWindowValuation, TheDayDecrementTickedKeepsItsStepInTheSheetWindow)
{
    Settings &s = f.ctx().settings;
    // The decrement figures below need decimal days and one common date for all sheets, and both
    // are on in the fixture's settings.
    ASSERT_EQ(s.intAllowDecimalDays, 1);
    ASSERT_EQ(s.intForSheetCommonDate, 1);
    entry("mnuAutoDecrementDays")->trigger();
    auto *decrement = window->findChild<frmDaysDecement *>();
    ASSERT_NE(decrement, nullptr);
    auto *tick = decrement->findChild<QCheckBox *>("chkAutoDecrementDays");
    QTest::mouseClick(tick, Qt::LeftButton, {}, QPoint(6, tick->height() / 2));
    // 10:15 to 11:00 in steps of 15 minutes: at 10:30 a third of the day has gone.
    for (const auto &[name, hhmm] : {std::pair{"txtStartTime", "1015"}, std::pair{"txtEndTime", "1100"}}) {
        auto *t = decrement->findChild<QTimeEdit *>(QLatin1String(name));
        t->setFocus();
        t->setSelectedSection(QDateTimeEdit::HourSection);
        QTest::keyClicks(t, QLatin1String(hhmm));
    }
    QTest::mouseClick(decrement->findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
    ASSERT_EQ(s.intAutoDecrementDays, 1);

    // Each sheet loses a third of a day: 10 - 1/3 = 9.6667 and 45 - 1/3 = 44.6667, shown to four
    // decimals.
    const QList<std::pair<QString, QString>> third = {{near, "9.6667"}, {later, "44.6667"}, {tcs, "44.6667"}};
    // Checks every sheet's stored days and, for the shown sheet, the Days box as well.
    auto expectDays = [&](const QList<std::pair<QString, QString>> &days, const char *when) {
        for (const auto &[sheet, d] : days) {
            EXPECT_EQ(row(sheet)["Days"].toString(), d) << when << ": " << sheet.toStdString();
        }
        const QString shown = text("txtSymbol");
        for (const auto &[sheet, d] : days)
            if (sheet == shown) {
                EXPECT_EQ(text("txtDays"), d) << when;
            }
    };
    expectDays(third, "the step applied");
    window->sheetCombo()->setCurrentIndex(window->sheetCombo()->findText(later));
    window->Combo1_Click();
    ASSERT_EQ(text("txtSymbol"), later);
    expectDays(third, "another sheet chosen");
    window->sheetCombo()->setCurrentIndex(window->sheetCombo()->findText(near));
    window->Combo1_Click();
    window->Form_Activate();
    expectDays(third, "activated");
    // One minute later, at 10:31, the clock is still inside the 10:30 step, so nothing moves.
    f.clock().advanceSecs(60);
    f.decrement().Timer2_Timer();
    expectDays(third, "a tick in the same step");
    // Fifteen more minutes reach the 10:45 step, with two thirds of the day gone: 10 - 2/3 =
    // 9.3333 and 45 - 2/3 = 44.3333.
    f.clock().advanceSecs(15 * 60);
    f.decrement().Timer2_Timer();
    expectDays({{near, "9.3333"}, {later, "44.3333"}, {tcs, "44.3333"}}, "the next step");
}

class SheetWindowInTheProgram : public SheetWindowValuation {
protected:
    SheetWindowServices services() override
    {
        SheetWindowServices s;
        // Each service only records its call, so the test can count quits, status bar switches and
        // sheet list jumps.
        s.QuitApplication = [this] { ++quits; };
        s.showStatusBar = [this](bool visible) { statusBar << visible; };
        s.GotoSheetList = [this](const QString &sheet) { gone << sheet; };
        return s;
    }
    int quits = 0;
    QList<bool> statusBar;
    QStringList gone;
};

TEST_F(SheetWindowInTheProgram, ProgramCommandsAreBoundWhenTheProgramGivesThem)
{
    for (const char *name : {"mnuExit", "mnuExitApp", "mnuViewStatusBar", "mnuGotoSheetList"})
        EXPECT_TRUE(entry(name)->isEnabled()) << name;
    // Alt+F4 on the grid and the mnuExitApp entry each quit once.
    QTest::keyClick(window->grid(), Qt::Key_F4, Qt::AltModifier);
    entry("mnuExitApp")->trigger();
    EXPECT_EQ(quits, 2);
    entry("mnuViewStatusBar")->trigger();
    entry("mnuViewStatusBar")->trigger();
    // The status bar entry starts ticked, so two triggers switch it off and then back on.
    EXPECT_EQ(statusBar, (QList<bool>{false, true}));
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Ctrl+Q hands the shown sheet's id to the sheet list service.
    EXPECT_EQ(gone, QStringList{near});
}

