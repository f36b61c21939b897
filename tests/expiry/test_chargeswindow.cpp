/*
 * Drives the charges window through its named child widgets on a fresh book fixture and checks
 * both what the boxes show and what lands in the CHARGES table, the settings and the schedule in
 * force. Each test opens the window through the fixture class, acts as the user would (typing,
 * clicks, broker choices, queued message-box answers) and reads the results back through the
 * fixture's queries and the window's accessors. A standalone test first pins the plain rate text
 * and the round trip between stored and shown rates that the window tests depend on.
 */
#include "core/datetimeformat.h"
#include "expiry/chargeeditor.h"
#include "expiry/ui/frmCharges.h"
#include "store/settings.h"
#include "support/bookfixture.h"
#include "support/wholefigure.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kav;
using kav::test::BookFixture;
using kav::test::DesktopFont;

namespace {

using G = TradeGroup;
using K = ChargeKind;

// Holds the book fixture and at most one open window; tests that open the window several times
// reset it between openings.
class ChargesWindow : public ::testing::Test {
protected:
    // Builds a new window over the fixture's context and its charges in force, replacing and
    // destroying any earlier one, then loads and shows it.
    frmCharges &open()
    {
        window = std::make_unique<frmCharges>(f.ctx(), f.charges());
        window->Form_Load();
        window->show();
        // The window must be active so that typing and the focus checks after a refused update
        // reach its boxes.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *window;
    }
    template <class W>
    W *child(const QString &name)
    {
        // Looks a widget up by object name; a missing name fails the test with that name in the
        // message and yields null.
        W *w = window->findChild<W *>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    void click(const QString &name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
    // Selecting everything and deleting first makes the typed text replace the box's contents, and
    // an empty text leaves the box empty.
    void type(QLineEdit *box, const QString &text)
    {
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }
    void chooseBroker(const QString &entry)
    {
        auto *list = child<QComboBox>("comBroker");
        list->setCurrentIndex(list->findText(entry));
        // Setting the index from code does not emit activated, so the signal is sent by hand to
        // run the window's handler for a user's choice.
        emit list->activated(list->currentIndex());
    }
    void showTab(int slot) { child<QTabWidget>("SSTab1")->setCurrentIndex(slot); }
    // One "buy/sell" string per trade group, taken from total boxes 0 and 1.
    QStringList totals()
    {
        QStringList out;
        for (int g = 0; g < kTradeGroups; ++g)
            out << window->totalBox(G(g), 0)->text() + "/" + window->totalBox(G(g), 1)->text();
        return out;
    }
    // Every rate box of the slot, group by group in editor-kind order, followed by the slot's base
    // box.
    QStringList boxes(int slot)
    {
        QStringList out;
        for (int g = 0; g < kTradeGroups; ++g)
            for (K k : kEditorKinds)
                out << window->rateBox(slot, G(g), k)->text();
        return out << window->txtBase(slot)->text();
    }
    int chargesRows() { return f.count("SELECT count(*) FROM CHARGES"); }

    // Declared before the window, so the window is destroyed first while the fixture it points
    // into still exists.
    BookFixture f;
    std::unique_ptr<frmCharges> window;
};

} // namespace

TEST(ChargeRates, ShownRatesHavePlainTextAndReadBackExactly)
{
    const std::pair<double, const char *> cases[] = {
        {0.0001, "0.0001"}, {0.00001, "0.00001"}, {2e-7, "0.0000002"}, {1.5e-5, "0.000015"},
        {12.36, "12.36"},   {0, "0"},             {-3e-6, "-0.000003"}, {1e20, "100000000000000000000"},
    };
    for (const auto &[v, text] : cases) {
        // The text carries no exponent, even for 2e-7 or 1e20.
        EXPECT_EQ(plainRateText(v), text);
        // Reading the text back gives exactly the same double, so a shown rate saves without
        // drift.
        EXPECT_EQ(QString(text).toDouble(), v) << text;
    }
    const ChargeSchedule shown = torvalShownRates();
    const ChargeSchedule stored = storedRates(shown);
    EXPECT_DOUBLE_EQ(stored.rate(G::F, K::TC), 2e-5);
    EXPECT_DOUBLE_EQ(stored.rate(G::F, K::ST), 0.18);
    // 1208 is the same figure the TORVAL preset shows for O_P in the window test below.
    EXPECT_EQ(shownRates(stored).rate(G::O_P, K::SD), 1208);
}

TEST_F(ChargesWindow, OpeningShowsTheScheduleInForceOnNseSx)
{
    ChargeSchedule s = storedRates(defaultShownRates());
    // StartDate is a yyyymmdd integer; 20261201 appears as "01/12/2026" in the date list.
    s.StartDate = 20261201;
    f.charges().setCell(0, s);
    open();
    EXPECT_EQ(window->currentSlot(), 0);
    EXPECT_EQ(window->comExistingDate(0)->currentText(), "01/12/2026");
    EXPECT_TRUE(window->comExistingDate(0)->isVisible());
    // An existing schedule is picked from the list; the date picker only appears once Add is
    // clicked.
    EXPECT_FALSE(window->DTPicker1(0)->isVisible());
    EXPECT_EQ(window->rateBox(0, G::F, K::TC)->text(), "0.002");
    EXPECT_EQ(window->rateBox(0, G::F, K::IPF)->text(), "0.0001");
    EXPECT_EQ(window->rateBox(0, G::F, K::ST)->text(), "12.36");
    EXPECT_EQ(window->txtBase(0)->text(), "100");
    // Fractions of a percent give whole totals of 0.
    for (const QString &t : totals())
        EXPECT_EQ(t, "0/0");
    EXPECT_FALSE(child<QPushButton>("cmdCancel")->isVisible());
}

TEST_F(ChargesWindow, TorvalOnNseSxAndUpdateStoresTheSchedule)
{
    open();
    chooseBroker("TORVAL");
    QStringList sd;
    for (int g = 0; g < kTradeGroups; ++g)
        sd << window->rateBox(0, G(g), K::SD)->text();
    // One SD box per trade group, in group order.
    EXPECT_EQ(sd, QStringList({"244", "0", "1208", "264", "11064"}));
    EXPECT_EQ(totals(), QStringList({"504/1504", "0/0", "6823/11823", "634/3134", "11434/11434"}));
    EXPECT_EQ(window->txtBase(0)->text(), "10000000");

    click("cmdUpdate"); // a new date: ADD, then Update; both Yes
    EXPECT_EQ(f.ui().texts(), QStringList({"Sure to <<ADD>> this Record ???", "Sure to Update this Record ???",
                                            "Charges Updated Successfully"}));
    EXPECT_DOUBLE_EQ(f.value("SELECT TC_F FROM CHARGES WHERE Exchange = 'NSE-SX'").toDouble(), 2e-5);
    EXPECT_DOUBLE_EQ(f.value("SELECT ST_F FROM CHARGES WHERE Exchange = 'NSE-SX'").toDouble(), 0.18);
    EXPECT_DOUBLE_EQ(f.value("SELECT BASE FROM CHARGES WHERE Exchange = 'NSE-SX'").toDouble(), 10000000);
    // The new row is dated 20000101.
    EXPECT_EQ(f.value("SELECT StartDate FROM CHARGES WHERE Exchange = 'NSE-SX'").toInt(), 20000101);
    // In memory the O_P TC rate is 5300e-7 against a base of 10000000.
    EXPECT_DOUBLE_EQ(f.charges().cell(0).rate(G::O_P, K::TC), 5300e-7);
    EXPECT_DOUBLE_EQ(f.charges().cell(0).Base, 10000000);
}

TEST_F(ChargesWindow, TorvalElsewhereAndDefaultsLeaveTotalsAlone)
{
    open();
    // Slot 3 is a tab other than slot 0, the NSE-SX one where TORVAL fills the boxes.
    showTab(3);
    const QStringList before = boxes(3);
    const QStringList totalsBefore = totals();
    chooseBroker("TORVAL");
    EXPECT_EQ(boxes(3), before);
    EXPECT_EQ(totals(), totalsBefore);
    click("cmdDefaults");
    EXPECT_EQ(window->rateBox(3, G::F, K::ST)->text(), "12.36");
    EXPECT_EQ(window->rateBox(3, G::E_CARRYFW, K::STT)->text(), "0.2");
    EXPECT_EQ(window->txtBase(3)->text(), "100");
    // Defaults change slot 3's boxes but not the totals.
    EXPECT_EQ(totals(), totalsBefore);
    // Nothing is stored until Update is clicked.
    EXPECT_EQ(chargesRows(), 0);
}

TEST_F(ChargesWindow, BadBoxesAreRefusedWithFocusAndNothingIsStored)
{
    struct Case {
        QString base;
        const char *clear; // a rate box emptied, or nullptr
        const char *message;
        const char *focus;
    };
    const Case cases[] = {
        {"", nullptr, "Can't be Blank", "txtBase(0)"},
        {"0", nullptr, "Can't be Zero(0)", "txtBase(0)"},
        {"0.4", nullptr, "Can't be Zero(0)", "txtBase(0)"}, // would divide every rate by 0
        {"100", "txtSTT_O_SP(0)", "Can't be Blank", "txtSTT_O_SP(0)"},
    };
    // Each case opens a fresh window so that boxes emptied by one case do not carry into the next.
    for (const Case &c : cases) {
        open();
        click("cmdDefaults");
        type(window->txtBase(0), c.base);
        if (c.clear) {
            // Emptying this box together with one later in the order shows that the refusal names
            // and focuses the first empty box.
            type(child<QLineEdit>(c.clear), "");
            type(window->rateBox(0, G::E_SQUP, K::TC), ""); // later in the order
        }
        // A setting is typed as well, so the test can check below that a refused update leaves the
        // settings unsaved.
        type(child<QLineEdit>("txtSettFutLong"), "55");
        // Clears earlier messages so that only the refusal is compared.
        f.ui().shown.clear();
        click("cmdUpdate");
        EXPECT_EQ(f.ui().texts(), QStringList({c.message})) << c.base.toStdString();
        EXPECT_EQ(QApplication::focusWidget(), child<QWidget>(c.focus)) << c.base.toStdString();
        EXPECT_EQ(chargesRows(), 0);
        EXPECT_NE(f.ctx().settings.dblSettExpFutLong, 55);
        window.reset();
    }
}

TEST_F(ChargesWindow, YesThenNoKeepsTheNewRowButNotTheRatesAndSavesZeroDaySettings)
{
    open();
    click("cmdDefaults");
    type(child<QLineEdit>("txtSettFutLong"), "123.5");
    type(child<QLineEdit>("txtITMLong"), "777");
    child<QComboBox>("comExcMethod")->setCurrentIndex(3); // "S"
    // The answers are used in order: Yes to adding the row, No to updating it.
    f.ui().answer(MsgAnswer::Yes);
    f.ui().answer(MsgAnswer::No);
    click("cmdUpdate");
    EXPECT_EQ(f.ui().texts(), QStringList({"Sure to <<ADD>> this Record ???", "Sure to Update this Record ???"}));
    EXPECT_EQ(chargesRows(), 1);
    // Stored rates are the shown rates divided by the base; the default STT is shown against base
    // 100 and stored as 0.00017.
    EXPECT_DOUBLE_EQ(f.value("SELECT STT_F FROM CHARGES").toDouble(), 0.00017);
    // Declining the update keeps the new row but leaves the schedule in memory untouched.
    EXPECT_EQ(f.charges().cell(0).rate(G::F, K::STT), 0); // memory as it was
    // The zero-day settings are saved even though the update was declined.
    EXPECT_EQ(f.ctx().settings.dblSettExpFutLong, 123.5);
    EXPECT_EQ(f.ctx().settings.dblExercisedExp, 777);
    EXPECT_EQ(f.ctx().settings.strExercisedExpVal, "S");
    Settings reread;
    // Reading the file back shows the settings reached disk and not only memory.
    ASSERT_TRUE(ReadSettings(reread, f.ctx().paths.settingsFile(), f.ctx().paths, nullptr, nullptr));
    EXPECT_EQ(reread.dblSettExpFutLong, 123.5);
}

// The zero-day settings are saved first; when their file cannot be written the update says so
// and stops there: no rates saved, no success shown, the settings in force as they were.
TEST_F(ChargesWindow, ZeroDaySettingsThatCannotBeSavedStopTheUpdate)
{
    open();
    const Settings before = f.ctx().settings;
    const QString file = f.ctx().paths.settingsFile();
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkdir(file)); // a folder in its place cannot be replaced
    click("cmdDefaults");
    type(child<QLineEdit>("txtSettFutLong"), "123.5");
    click("cmdUpdate");
    ASSERT_EQ(f.ui().texts().size(), 1) << f.ui().texts().join(" / ").toStdString();
    EXPECT_TRUE(f.ui().texts().first().startsWith("Error : Charges Update Unsuccessfull\rThe Zero Day Expiry Expense"))
        << f.ui().texts().first().toStdString();
    // The error is titled as the update's failure, the same title the failed row update below
    // uses.
    EXPECT_EQ(f.ui().shown.first().title, "Update Charges");
    EXPECT_EQ(f.ctx().settings.dblSettExpFutLong, before.dblSettExpFutLong);
    EXPECT_EQ(chargesRows(), 0);
    // The schedule in force still holds no STT.
    EXPECT_EQ(f.charges().cell(0).rate(G::F, K::STT), 0);
}

TEST_F(ChargesWindow, AScheduleDatedTomorrowIsInForceFromTomorrow)
{
    const QDate today = f.ctx().clock.today();
    open();
    click("cmdDefaults");
    click("cmdAdd");
    // Add switches the slot to a date picker and shows Cancel.
    EXPECT_TRUE(window->DTPicker1(0)->isVisible());
    EXPECT_TRUE(child<QPushButton>("cmdCancel")->isVisible());
    window->DTPicker1(0)->setDate(today.addDays(1));
    click("cmdUpdate");
    EXPECT_EQ(f.value("SELECT StartDate FROM CHARGES").toInt(), sortDate(today.addDays(1)));
    // A row dated after today is stored but not put in force.
    EXPECT_EQ(f.charges().cell(0).rate(G::F, K::STT), 0); // not today
    f.clock().set(QDateTime(today.addDays(1), QTime(9, 0)));
    ChargesInForce next;
    // A new schedule loaded for the moved clock's date picks up tomorrow's row.
    ASSERT_TRUE(next.ChangeCharges(f.ctx().db, sortDate(f.ctx().clock.today()), nullptr));
    EXPECT_DOUBLE_EQ(next.cell(0).rate(G::F, K::STT), 0.00017);
    // Saved again the next day, it is in force at once.
    window->DTPicker1(0)->setDate(today.addDays(1));
    type(window->rateBox(0, G::F, K::STT), "0.02");
    click("cmdUpdate");
    // "0.02" over base 100 is stored as 0.0002.
    EXPECT_DOUBLE_EQ(f.charges().cell(0).rate(G::F, K::STT), 0.0002);
    EXPECT_EQ(f.charges().cell(0).StartDate, sortDate(today.addDays(1)));
}

TEST_F(ChargesWindow, AFailedRowUpdateLeavesTheRatesInForce)
{
    // A stored row with STT_F 0.5 and base 100, put in force for 20261214, so Update finds an
    // existing row and asks no ADD question.
    f.addChargesRow({{"STT_F", 0.5}}, "NSE-SX", 20000101, 100);
    ASSERT_TRUE(f.charges().ChangeCharges(f.ctx().db, 20261214, nullptr));
    const ChargeSchedule before = f.charges().cell(0);
    QSqlQuery q(f.ctx().db.sql());
    // The trigger makes every UPDATE on CHARGES fail, so the window's row write fails.
    ASSERT_TRUE(q.exec("CREATE TRIGGER refuse BEFORE UPDATE ON CHARGES BEGIN SELECT RAISE(ABORT, 'locked'); END"));
    open();
    click("cmdDefaults");
    click("cmdUpdate");
    EXPECT_EQ(f.ui().texts(), QStringList({"Sure to Update this Record ???", "Error : Charges Update Unsuccessfull"}));
    EXPECT_EQ(f.ui().shown.last().title, "Update Charges");
    // A failed write leaves the rates in memory as they were loaded.
    EXPECT_EQ(f.charges().cell(0).rates, before.rates);
    EXPECT_DOUBLE_EQ(f.value("SELECT STT_F FROM CHARGES WHERE Exchange = 'NSE-SX'").toDouble(), 0.5);
}

TEST_F(ChargesWindow, NewRelabelsSevenColumnsForGood)
{
    open();
    auto *chk = child<QCheckBox>("chkNew");
    QTest::mouseClick(chk, Qt::LeftButton);
    EXPECT_EQ(child<QLabel>("lblTransChg(0)")->text(), "CLEARING FEES-IL&FS (1)");
    EXPECT_EQ(child<QLabel>("lblBrok(4)")->text(), "TURN OVER CHARGES-EXCHANGE (2)");
    EXPECT_EQ(child<QLabel>("lblCF(0)")->text(), "Carry Fwd");
    QTest::mouseClick(chk, Qt::LeftButton);
    EXPECT_EQ(child<QLabel>("lblSTT(2)")->text(), "STT ON SALE");
}

TEST_F(ChargesWindow, SetForBrokerSavesThePresetAndShowsWhatIsInForce)
{
    open();
    auto *list = child<QComboBox>("comBroker");
    // Index 1 is the TORVAL entry, as the comment below on BSE-SX notes.
    list->setCurrentIndex(1);
    click("cmdSetForBroker");
    EXPECT_EQ(f.ui().texts().last(), "Charges Updated Successfully");
    EXPECT_EQ(window->rateBox(0, G::F, K::SD)->text(), "244");
    EXPECT_EQ(window->txtBase(0)->text(), "10000000");
    // Answered No, the tab returns to the rates in force.
    showTab(1);
    list->setCurrentIndex(1); // TORVAL does nothing on BSE-SX
    click("cmdDefaults");
    f.ui().answer(MsgAnswer::Yes);
    f.ui().answer(MsgAnswer::No);
    click("cmdSetForBroker");
    // Slot 1 never had a schedule stored or set, so the base in force there reads 0.
    EXPECT_EQ(window->txtBase(1)->text(), "0");
}

// Each buy and sell total shows its whole figure, ten digits with a sign, in the desktop's font
// from small to large print, in the window at 1366 x 768 and at its least size; up to 11 points the
// whole window fits a 1366 x 768 screen.
TEST_F(ChargesWindow, EveryTotalShowsItsWholeFigureAtEverySize)
{
    struct Case {
        const char *what;
        K kind;
        double rate; // shown, per base
        const char *buy; // the futures totals
        const char *sell;
    };
    const Case cases[] = {
        {"a brokerage rebate", K::BROK, -987654321, "-1165432099", "-1165432099"},
        {"a turnover charge", K::TC, 9876543210, "9876543210", "9876543210"},
        {"a transaction tax", K::STT, -4321098765, "0", "-4321098765"},
    };
    for (const Case &c : cases) {
        ChargeSchedule shown = defaultShownRates();
        // Every rate is zeroed except ST at 18 and the case's own kind, so each total comes from
        // one rate.
        for (int g = 0; g < kTradeGroups; ++g) {
            for (K k : kEditorKinds)
                shown.rate(G(g), k) = k == K::ST ? 18 : 0;
            // For the rebate case the futures total is -987654321 × 1.18 = -1165432098.78, shown
            // as "-1165432099".
            shown.rate(G(g), c.kind) = c.rate;
        }
        f.charges().setCell(0, storedRates(shown));
        // The desktop's font, from small to large print.
        for (const int points : {9, 10, 11, 13}) {
            // The font applies only while this object is alive, one size per pass.
            const DesktopFont desktop(points);
            // Reopened per font so that the boxes are laid out in that size.
            open();
            EXPECT_EQ(window->totalBox(G::F, 0)->text(), c.buy) << c.what;
            EXPECT_EQ(window->totalBox(G::F, 1)->text(), c.sell) << c.what;
            // A 1 by 1 request leaves the window at the smallest size its layout allows.
            for (const QSize size : {QSize(1366, 768), QSize(1, 1)}) {
                window->resize(size);
                // Lets the resize and relayout be processed before the boxes' widths are read.
                QTest::qWait(20);
                if (points <= 11) {
                    const QSize least = window->minimumSizeHint();
                    EXPECT_LE(least.width(), 1366) << c.what << ", " << points << " pt";
                    EXPECT_LE(least.height(), 768) << c.what << ", " << points << " pt";
                }
                for (int g = 0; g < kTradeGroups; ++g) {
                    for (int side = 0; side < 2; ++side) {
                        const QLineEdit *b = window->totalBox(G(g), side);
                        // The failure message gives the case, font size, window size, box name,
                        // text and width.
                        EXPECT_TRUE(kav::test::showsWhole(b))
                            << c.what << ", " << points << " pt, at " << window->width() << "x" << window->height()
                            << ": " << b->objectName().toStdString() << " \"" << b->text().toStdString()
                            << "\" in " << b->width() << " px";
                    }
                }
            }
        }
    }
    open();
    window->resize(window->minimumSizeHint());
    QTest::qWait(20);
    // Saves a picture of the window at its least size for viewing.
    ASSERT_TRUE(window->grab().save("/tmp/frmCharges.png"));
}
