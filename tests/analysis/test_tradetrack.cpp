/*
 * Tests the trade-track query in TradeTrack and the frmTrack window built on it: filtering trades
 * by kind, totalling buys and sells, validating the strike box, ticking rows, and deleting
 * hand-entered trades so that their positions and charges are reversed. Tests without a window
 * call TradeTrack::View, Totals and DeleteTrades directly on an ImportFixture. Window tests go
 * through the TrackWindow fixture. It opens the window with ShowTrack under an owner widget, finds
 * controls by object name, and drives them with real mouse clicks and combo activations. Results
 * are checked against the TempTrack and TempSheetList tables, the grid cells, and the messages the
 * fixture's ui records.
 */
#include "support/dbhelpers.h"
#include "support/importfixture.h"
#include "support/shortlist.h"

#include "analysis/tradetrack.h"
#include "analysis/ui/frmTrack.h"
#include "core/ui/flexgrid.h"
#include "shell/ui/gridformats.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// A shared day/month/year trade time for tests whose row order does not depend on time.
const QString kTimed = QStringLiteral("14/12/2026 10:00:00");

// One sheet with FUT +100 @10 (exchange trade 5001), FUT +50 @13 (hand-typed "7"), FUT -60 @12
// (carry-forward "0") and CE +10 @2 (bonus "-1").
struct History {
    // Test charges are switched on before any trade so that booked trades carry expenses. The
    // timestamps rise five minutes apart, so newest-first order is "-1", "0", "7", "91". Only "91"
    // passes a nonzero value in the fourth argument.
    explicit History(ImportFixture &f) : f(f)
    {
        f.useTestCharges();
        sheet = f.addSheet("NIFTY", QDate(2026, 12, 31));
        EXPECT_TRUE(f.engine().ModifyFuture(sheet, 100, 10, 5001, "91", "14/12/2026 09:15:00", true, true, "NSE"));
        EXPECT_TRUE(f.engine().ModifyFuture(sheet, 50, 13, 0, "7", "14/12/2026 09:20:00", true, true, "NSE"));
        EXPECT_TRUE(f.engine().ModifyFuture(sheet, -60, 12, 0, "0", "14/12/2026 09:25:00", true, false, "NSE"));
        EXPECT_TRUE(f.engine().ModifyOption(sheet, 24000, "CE", 10, 2, 0, "-1", "14/12/2026 09:30:00", true, false, "NSE"));
    }
    // A reference to the fixture, so a History must not outlive the ImportFixture it was built
    // from.
    ImportFixture &f;
    QString sheet;
};

// Keeps the rows' own order, so comparing with an expected list also checks the sort.
QStringList tradeNums(const std::vector<TrackRow> &rows)
{
    QStringList out;
    for (const TrackRow &r : rows)
        out << r.TradeNum;
    return out;
}

class TrackWindow : public ::testing::Test {
protected:
    // The window is held in a QPointer, so it becomes null once the window is destroyed after
    // Exit. Waiting for exposure lets later simulated clicks land on laid-out widgets.
    frmTrack &open(const QString &shown)
    {
        window = ShowTrack(f.imp(), shown, &owner);
        EXPECT_TRUE(window);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return *window;
    }
    template <typename T>
    T *child(const char *name)
    {
        // Looks up by object name. A missing control is reported with its name and nullptr is
        // returned, so the calling test continues.
        auto *w = window->findChild<T *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Picks a combo box item the way a user does: the list's own activation.
    void choose(const char *combo, const QString &text)
    {
        // QComboBox::setCurrentIndex alone does not emit activated, so the signal is emitted by
        // hand to run the window's user-choice handlers. A missing text fails here and returns
        // from this helper only.
        QComboBox *c = child<QComboBox>(combo);
        const int at = c->findText(text);
        ASSERT_GE(at, 0) << text.toStdString();
        c->setCurrentIndex(at);
        emit c->activated(at);
    }
    int rowOf(const QString &tradeNum)
    {
        // Grid row 0 is the header and column 7 holds the trade number. Returns -1 when no row has
        // that number.
        FlexGrid *g = window->grid();
        for (int r = 1; r < g->rows(); ++r)
            if (g->textMatrix(r, 7) == tradeNum)
                return r;
        return -1;
    }
    void clickSel(int row)
    {
        FlexGrid *g = window->grid();
        // The grid counts its header as row 0 but the model does not, hence row - 1. The click
        // goes to the centre of column 0, the tick column.
        const QRect cell = g->visualRect(g->model()->index(row - 1, 0));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell.center());
    }
    double sheetValue(const QString &column, const QString &sheet)
    {
        // The column name is pasted into the SQL, so only fixed column names may be passed. The
        // sheet is bound as a parameter.
        return f.value("SELECT " + column + " FROM TempSheetList WHERE Sheet = ?", {sheet}).toDouble();
    }
    // The sheet `gone` is dropped from the working list, so its trades' reversals fail; then every
    // trade of every sheet is deleted from the window opened on `shown`.
    void deleteEveryTradeWithoutSheet(const QString &shown, const QString &gone)
    {
        // The sheet is removed from TempSheetList before the window opens, while its trades stay
        // in TempTrack.
        QSqlQuery q(f.ctx().db.sql());
        ASSERT_TRUE(q.exec("DELETE FROM TempSheetList WHERE Sheet = '" + gone + "'"));
        open(shown);
        choose("comSheet", "---ALL---");
        QCheckBox *all = child<QCheckBox>("chkAll");
        // Clicking at x = 6 hits the check indicator rather than the label text.
        QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(6, all->height() / 2));
        QTest::mouseClick(child<QPushButton>("cmdDelete"), Qt::LeftButton);
    }

    ImportFixture f;
    // Parent of every window opened by these tests.
    QWidget owner;
    QPointer<frmTrack> window;
};

} // namespace

TEST(TradeTrack, TradeKindsSelectTheirRows)
{
    ImportFixture f;
    History h(f);
    TradeTrack track(f.imp());
    // Each kind maps to the trade numbers it must return, newest first. MANUAL covers every row
    // without an exchange trade, and SPLIT and DIVIDEND match nothing in this history.
    const std::pair<const char *, QStringList> cases[] = {
        {"ALL", {"-1", "0", "7", "91"}},  {"TRADE", {"91"}},   {"MANUAL", {"-1", "0", "7"}},
        {"HAND", {"7"}},                  {"CARRY", {"0"}},    {"BONUS", {"-1"}},
        {"SPLIT", {}},                    {"DIVIDEND", {}},
    };
    for (const auto &[kind, expected] : cases) {
        TrackFilter filter;
        filter.tradeKind = QLatin1String(kind);
        std::vector<TrackRow> rows;
        QString error;
        ASSERT_TRUE(track.View(filter, &rows, &error)) << error.toStdString();
        // Newest first.
        EXPECT_EQ(tradeNums(rows), expected) << kind;
    }
    // "ALL" view keeps only the sheet filter.
    TrackFilter all;
    // selected = false makes View ignore the instrument and trade kind. CE plus TRADE would
    // otherwise match nothing, yet all four rows come back.
    all.selected = false;
    all.instrument = "CE";
    all.tradeKind = "TRADE";
    all.sheet = h.sheet;
    std::vector<TrackRow> rows;
    ASSERT_TRUE(track.View(all, &rows, nullptr));
    EXPECT_EQ(rows.size(), 4u);
}

TEST(TradeTrack, TotalsOfBuysAndSells)
{
    TrackRow buy1, buy2, sell;
    buy1.Units = 100, buy1.Traded = 10;
    buy2.Units = 50, buy2.Traded = 13;
    sell.Units = -60, sell.Traded = 12;
    // Worked: buy quantity 100 + 50 = 150, value 100×10 + 50×13 = 1650, average 1650 / 150 = 11.
    // The sell of -60 @12 counts as quantity 60 and value 720.
    const TrackTotals t = TradeTrack::Totals({buy1, buy2, sell});
    EXPECT_EQ(t.buyQty, 150);
    EXPECT_EQ(t.buyAvg, 11);
    EXPECT_EQ(t.buyValue, 1650);
    EXPECT_EQ(t.sellQty, 60);
    EXPECT_EQ(t.sellAvg, 12);
    EXPECT_EQ(t.sellValue, 720);
    const TrackTotals onlyBuys = TradeTrack::Totals({buy1});
    // With no sells, or no rows at all, the averages come out 0 rather than a division by zero.
    EXPECT_EQ(onlyBuys.sellAvg, 0);
    EXPECT_EQ(TradeTrack::Totals({}).buyAvg, 0);
}

TEST_F(TrackWindow, NoSheetOnScreenOpensNothing)
{
    // A name that is only spaces counts as no sheet: nothing opens and the user is told to load
    // one.
    EXPECT_EQ(ShowTrack(f.imp(), "  ", &owner), nullptr);
    EXPECT_EQ(f.ui().texts(), QStringList{"Load a Sheet First"});
}

TEST_F(TrackWindow, OpensOnTheShownSheetAndTotalsWhatItShows)
{
    History h(f);
    f.addSheet("BANKNIFTY", QDate(2027, 1, 28));
    // The lower-case name still opens on the sheet, and the combo shows its stored spelling.
    open(h.sheet.toLower());
    EXPECT_EQ(window->windowTitle(), "Trade Track");
    // A fixed-size dialog: no minimise or maximise button.
    EXPECT_FALSE(window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(child<QComboBox>("comSheet")->currentText(), h.sheet);
    EXPECT_EQ(child<QComboBox>("comView")->currentText(), "SELECTED");
    EXPECT_EQ(child<QComboBox>("comDated")->currentText(), "DATED");
    EXPECT_FALSE(child<QPushButton>("cmdDelete")->isEnabled());
    // The default view counts all four rows of the history.
    EXPECT_EQ(child<QLabel>("lblCount")->text(), "4");

    // A future has no strike, so choosing FUT resets the strike combo to ALL and disables it.
    choose("comSelect", "FUT");
    EXPECT_EQ(child<QComboBox>("comStrike")->currentText(), "ALL");
    EXPECT_FALSE(child<QComboBox>("comStrike")->isEnabled());
    choose("comDated", "ALL");
    EXPECT_EQ(child<QLabel>("lblCount")->text(), "3");
    // Panels 1 to 6 hold the totals of the three FUT rows, the same numbers TotalsOfBuysAndSells
    // works through. Panel 7 stays empty.
    const QStringList panels = {window->panel(1), window->panel(2), window->panel(3),
                                window->panel(4), window->panel(5), window->panel(6)};
    EXPECT_EQ(panels, (QStringList{"Buy Qty : 150", "Buy Avg. : 11", "Buy Value : 1650", "Sell Qty : 60",
                                   "Sell Avg. : 12", "Sell Value : 720"}));
    EXPECT_EQ(window->panel(7), "");

    FlexGrid *g = window->grid();
    // Newest first, formats and the put colour on the rows that came from no exchange.
    EXPECT_EQ(g->textMatrix(1, 7), "0");
    // The newest FUT row is the carry-forward "0" at 09:25. Its price of 12 is shown with four
    // decimals in column 5 and its time in column 8.
    EXPECT_EQ(g->textMatrix(1, 3), "0.00");
    EXPECT_EQ(g->textMatrix(1, 5), "12.0000");
    EXPECT_EQ(g->textMatrix(1, 8), "14/12/2026 09:25:00");
    // "7" has no exchange trade and gets the put colour; the exchange trade "91" does not.
    const QColor put = ProfileColor(f.ctx().colorFont.TradeTrack.PutColor);
    EXPECT_EQ(g->cellForeColor(rowOf("7"), 2), put);
    EXPECT_NE(g->cellForeColor(rowOf("91"), 2), put);
}

TEST_F(TrackWindow, TheStrikeBoxIsCleanedAndCheckedBeforeTheQuery)
{
    History h(f);
    open(h.sheet);
    choose("comSelect", "OPT");
    choose("comDated", "ALL");
    EXPECT_EQ(child<QLabel>("lblCount")->text(), "1");
    QLineEdit *strike = child<QLineEdit>("txtStrike");
    // Choosing STRIKE strips the sign characters and spaces, leaving "24000", and the CE row still
    // matches.
    strike->setText("+ 24000-");
    choose("comStrike", "STRIKE");
    EXPECT_EQ(strike->text(), "24000");
    EXPECT_EQ(child<QLabel>("lblCount")->text(), "1");
    // The letter O makes the strike invalid. OK shows a message, leaves only the header row, and
    // keeps OK usable.
    strike->setText("24O00");
    QTest::mouseClick(child<QPushButton>("cmdOK"), Qt::LeftButton);
    EXPECT_EQ(f.ui().texts(), QStringList{"Strike! Invalid"});
    EXPECT_EQ(window->grid()->rows(), 1);
    EXPECT_TRUE(child<QPushButton>("cmdOK")->isEnabled());
}

TEST_F(TrackWindow, OnlyRowsWithoutAnExchangeTradeCanBeTicked)
{
    History h(f);
    open(h.sheet);
    // Exchange trades cannot be ticked, and Delete stays disabled while nothing is ticked.
    clickSel(rowOf("91"));
    EXPECT_FALSE(window->grid()->cellChecked(rowOf("91"), 0));
    EXPECT_FALSE(child<QPushButton>("cmdDelete")->isEnabled());
    clickSel(rowOf("7"));
    EXPECT_TRUE(window->grid()->cellChecked(rowOf("7"), 0));
    EXPECT_TRUE(child<QPushButton>("cmdDelete")->isEnabled());
    // Unticking the last ticked row disables Delete again.
    clickSel(rowOf("7"));
    EXPECT_FALSE(child<QPushButton>("cmdDelete")->isEnabled());

    QCheckBox *all = child<QCheckBox>("chkAll");
    // Tick-all ticks only the three manual rows and skips "91".
    QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(6, all->height() / 2));
    EXPECT_EQ(window->ticked(), 3);
    EXPECT_FALSE(window->grid()->cellChecked(rowOf("91"), 0));
    EXPECT_TRUE(child<QPushButton>("cmdDelete")->isEnabled());
}

TEST_F(TrackWindow, DeletingAHandTypedTradeReversesItsPositionAndCharge)
{
    f.useTestCharges();
    const QString s = f.addSheet("NIFTY", QDate(2026, 12, 31));
    // The positive ExpFuture proves a charge was booked, so the test can see it being reversed.
    ASSERT_TRUE(f.engine().ModifyFuture(s, 50, 13, 0, "7", kTimed, true, true, "NSE"));
    ASSERT_GT(sheetValue("ExpFuture", s), 0);
    open(s);
    clickSel(rowOf("7"));
    QTest::mouseClick(child<QPushButton>("cmdDelete"), Qt::LeftButton);
    // The only message is the confirmation. Afterwards both position and expense are back to zero,
    // the table is empty, and the window is usable again.
    EXPECT_EQ(f.ui().texts(), QStringList{" Are U Sure"});
    EXPECT_EQ(sheetValue("Future", s), 0);
    EXPECT_NEAR(sheetValue("ExpFuture", s), 0, 1e-9);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 0);
    EXPECT_EQ(child<QLabel>("lblCount")->text(), "0");
    EXPECT_TRUE(child<QPushButton>("cmdExit")->isEnabled());
    EXPECT_FALSE(f.imp().loadRunning());
}

// A hand-typed equity trade of January, held there while December (the nearer sheet) came
// later: deleting it reverses it in January, and December gets nothing.
TEST_F(TrackWindow, DeletingEquityHeldInALaterSheetReversesItThere)
{
    // The January sheet is added first and holds the equity trade. Adding December later must not
    // move the reversal there.
    f.useTestCharges();
    const QString january = f.addSheet("ACC", QDate(2027, 1, 26));
    ASSERT_TRUE(f.engine().ModifyEquity(january, 100, 500, 0, "7", kTimed, true, true, "NSE"));
    const QString december = f.addSheet("ACC", QDate(2026, 12, 29));
    open(january);
    clickSel(rowOf("7"));
    QTest::mouseClick(child<QPushButton>("cmdDelete"), Qt::LeftButton);
    EXPECT_EQ(f.ui().texts(), QStringList{" Are U Sure"});
    // Both sheets end at zero, so December neither took the reversal nor was left with anything.
    for (const QString &sheet : {january, december}) {
        SCOPED_TRACE(sheet.toStdString());
        EXPECT_EQ(sheetValue("Equity", sheet), 0);
        EXPECT_EQ(sheetValue("ETraded", sheet), 0);
        EXPECT_NEAR(sheetValue("ExpEquity", sheet), 0, 1e-9);
    }
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 0);
}

TEST_F(TrackWindow, ADeletedTradeGivesBackWhatItsBookingTookWhateverTheChargesAreNow)
{
    // Rates per rupee of future turnover when the trade was booked and when it is deleted.
    struct Case {
        // bookedRate is in force when the trade is entered and deletedRate when it is removed;
        // units < 0 makes it a sale.
        double bookedRate, deletedRate;
        int units;
    };
    const Case cases[] = {
        {0, 0.0001, 50},      // booked before any charges were set: nothing to give back
        {0.0001, 0, 50},      // charges taken, then the rates were cleared
        {0.0001, 0.0003, -50}, // a sale, charged at the old rate
    };
    for (const Case &c : cases) {
        // A fresh fixture per case keeps one case's charges and trades out of the next.
        ImportFixture g;
        const QString s = g.addSheet("NIFTY", QDate(2026, 12, 31));
        auto setRate = [&](double rate) {
            QSqlQuery q(g.ctx().db.sql());
            ASSERT_TRUE(q.exec("DELETE FROM CHARGES"));
            // Every case replaces CHARGES with a single row: STT at half the brokerage rate,
            // effective from a date before the trade. ChangeCharges then applies it for the
            // trade's date.
            g.addChargesRow({{"BROK_F", rate}, {"STT_F", rate / 2}}, QVariant(), 20000101);
            ASSERT_TRUE(g.charges().ChangeCharges(g.ctx().db, 20261214, nullptr));
        };
        setRate(c.bookedRate);
        ASSERT_TRUE(g.engine().ModifyFuture(s, c.units, 13, 0, "7", kTimed, true, true, "NSE"));
        // The expense actually booked is what the deletion must give back, whatever the rate is by
        // then.
        const double taken = g.value("SELECT ExpFuture FROM TempSheetList WHERE Sheet = ?", {s}).toDouble();
        setRate(c.deletedRate);

        TradeTrack track(g.imp());
        std::vector<TrackRow> rows;
        TrackFilter filter;
        filter.tradeKind = "HAND";
        ASSERT_TRUE(track.View(filter, &rows, nullptr));
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_TRUE(rows[0].Charge);
        // The row's Charge equals what booking took. Deleting then returns ExpFuture to zero even
        // though the rate has changed or been cleared.
        EXPECT_DOUBLE_EQ(*rows[0].Charge, taken) << c.bookedRate;
        EXPECT_EQ(track.DeleteTrades(rows), TrackDeleteOutcome::Done);
        EXPECT_EQ(g.value("SELECT Future FROM TempSheetList WHERE Sheet = ?", {s}).toInt(), 0);
        EXPECT_NEAR(g.value("SELECT ExpFuture FROM TempSheetList WHERE Sheet = ?", {s}).toDouble(), 0, 1e-9)
            << "booked at " << c.bookedRate << ", deleted at " << c.deletedRate;
    }
}

TEST_F(TrackWindow, CancelDeletesNothing)
{
    History h(f);
    open(h.sheet);
    clickSel(rowOf("7"));
    // The confirmation is answered with Cancel. All four trades stay and the tick is kept, so
    // Delete remains enabled.
    f.ui().answer(MsgAnswer::Cancel);
    QTest::mouseClick(child<QPushButton>("cmdDelete"), Qt::LeftButton);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 4);
    EXPECT_TRUE(child<QPushButton>("cmdDelete")->isEnabled());
}

TEST_F(TrackWindow, CarryForwardAndBonusRowsGoWithoutTouchingTheExpenses)
{
    for (const char *tradeNum : {"0", "-1"}) {
        ImportFixture g;
        g.useTestCharges();
        const QString s = g.addSheet("NIFTY", QDate(2026, 12, 31));
        // The carry-forward or bonus row is entered with the last flag false, and the exchange
        // trade with true. The expense read next therefore comes only from the exchange trade.
        ASSERT_TRUE(g.engine().ModifyFuture(s, 40, 100, 0, tradeNum, kTimed, true, false, "NSE"));
        ASSERT_TRUE(g.engine().ModifyFuture(s, 10, 100, 5001, "91", kTimed, true, true, "NSE"));
        const double expense = g.value("SELECT ExpFuture FROM TempSheetList WHERE Sheet = ?", {s}).toDouble();
        ASSERT_GT(expense, 0);
        TradeTrack track(g.imp());
        std::vector<TrackRow> rows;
        TrackFilter filter;
        filter.tradeKind = "MANUAL";
        ASSERT_TRUE(track.View(filter, &rows, nullptr));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(track.DeleteTrades(rows), TrackDeleteOutcome::Done);
        // Worked: 40 + 10 units, less the deleted 40, leaves 10, while the expense is untouched.
        EXPECT_EQ(g.value("SELECT Future FROM TempSheetList WHERE Sheet = ?", {s}).toInt(), 10) << tradeNum;
        EXPECT_DOUBLE_EQ(g.value("SELECT ExpFuture FROM TempSheetList WHERE Sheet = ?", {s}).toDouble(), expense)
            << tradeNum;
    }
}

TEST_F(TrackWindow, OfTwoEqualCarryForwardRowsOnlyTheTickedOneGoes)
{
    const QString s = f.addSheet("NIFTY", QDate(2026, 12, 31));
    // The two rows differ only in time. Newest first puts 09:05 at grid row 1, so the 09:00 row
    // must be the one that stays.
    ASSERT_TRUE(f.engine().ModifyFuture(s, 30, 100, 0, "0", "14/12/2026 09:00:00", true, false, "NSE"));
    ASSERT_TRUE(f.engine().ModifyFuture(s, 30, 100, 0, "0", "14/12/2026 09:05:00", true, false, "NSE"));
    open(s);
    clickSel(1);
    QTest::mouseClick(child<QPushButton>("cmdDelete"), Qt::LeftButton);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 1);
    EXPECT_EQ(sheetValue("Future", s), 30);
    EXPECT_EQ(f.value("SELECT Timed FROM TempTrack").toString(), "2026-12-14 09:00:00");
}

TEST_F(TrackWindow, EverySheetADeletionTouchesIsRevalued)
{
    const QString shown = f.addSheet("NIFTY", QDate(2026, 12, 31));
    const QString other = f.addSheet("BANKNIFTY", QDate(2026, 12, 31));
    ASSERT_TRUE(f.engine().ModifyFuture(other, 25, 100, 0, "3", kTimed, true, true, "NSE"));
    // One sheet window is shown, on `shown`, so revaluing only `other` proves the deletion
    // revalues the sheets it touched, not the one on screen.
    f.sheetWindows = 1;
    f.shownSheet = shown;
    open(shown);
    choose("comSheet", "---ALL---");
    clickSel(rowOf("3"));
    QTest::mouseClick(child<QPushButton>("cmdDelete"), Qt::LeftButton);
    // The main grids are refreshed and the sheet selector ends enabled.
    EXPECT_EQ(f.revalued, QStringList{other});
    EXPECT_TRUE(f.windowCalls.contains("RefreshFlexGrids"));
    EXPECT_EQ(f.windowCalls.filter("Combo1.Enabled").last(), "Combo1.Enabled=1");
    EXPECT_EQ(sheetValue("Future", other), 0);
}

TEST_F(TrackWindow, ARefusedReversalKeepsItsRowAndIsNamed)
{
    const QString s = f.addSheet("NIFTY", QDate(2026, 12, 31));
    const QString gone = f.addSheet("BANKNIFTY", QDate(2026, 12, 31));
    ASSERT_TRUE(f.engine().ModifyFuture(s, 25, 100, 0, "3", kTimed, true, true, "NSE"));
    ASSERT_TRUE(f.engine().ModifyFuture(gone, 15, 100, 0, "4", kTimed, true, true, "NSE"));
    // Trade "4" belongs to the dropped sheet, so its reversal fails and it stays, while "3" is
    // deleted and its sheet drops to zero.
    ASSERT_NO_FATAL_FAILURE(deleteEveryTradeWithoutSheet(s, gone));
    EXPECT_EQ(f.value("SELECT group_concat(TradeNum) FROM TempTrack").toString(), "4");
    EXPECT_EQ(sheetValue("Future", s), 0);
    // Two messages: the confirmation, then the failure, which names the sheet.
    ASSERT_EQ(f.ui().shown.size(), 2);
    EXPECT_TRUE(f.ui().shown[1].text.contains(gone)) << f.ui().shown[1].text.toStdString();
}

TEST_F(TrackWindow, ManyRefusedReversalsAreToldInAShortBoxAndLoggedWhole)
{
    const QString s = f.addSheet("NIFTY", QDate(2026, 12, 31));
    const QString gone = f.addSheet("BANKNIFTY", QDate(2026, 12, 31));
    QStringList items;
    for (const QString &num : numberedNames("7", 40)) {
        // Zero-pads the minute from the count so far, so trade 0 is at 10:00 and trade 39 at
        // 10:39.
        const QString timed = QStringLiteral("14/12/2026 10:%1:00").arg(items.size(), 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(f.engine().ModifyFuture(gone, 15, 100, 0, num, timed, true, true, "NSE"));
        // Prepending keeps the expected list newest first, the order in which the message lists
        // them.
        items.prepend("TradeNum " + num); // the newest shows first
    }
    ASSERT_NO_FATAL_FAILURE(deleteEveryTradeWithoutSheet(s, gone));
    // All 40 reversals fail, so every trade stays.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 40);
    ASSERT_EQ(f.ui().shown.size(), 2);
    const QString box = f.ui().shown[1].text;
    EXPECT_TRUE(box.startsWith("These trades were not deleted, their reversal failed:\r")) << box.toStdString();
    // expectShortList checks the box's list against the items and the full log written during the
    // delete.
    expectShortList(box, items, f.newLogLines().join('\n'));
}

TEST_F(TrackWindow, ARowGoneMeanwhileIsReportedAndTheOthersStillGo)
{
    History h(f);
    open(h.sheet);
    clickSel(rowOf("7"));
    clickSel(rowOf("0"));
    QSqlQuery q(f.ctx().db.sql());
    // "7" is removed behind the window's back after it was ticked. The delete reports it in the
    // status line and still removes "0".
    ASSERT_TRUE(q.exec("DELETE FROM TempTrack WHERE TradeNum = '7'"));
    QTest::mouseClick(child<QPushButton>("cmdDelete"), Qt::LeftButton);
    EXPECT_TRUE(f.ui().statusHistory.contains("Manual trade Doesnot exists : 0 7"));
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE TradeNum = '0'"), 0);
}


namespace {

// What the grid shows: every cell's text and colour, the column widths, the count and totals.
QStringList shownState(frmTrack &w)
{
    // Snapshots every cell, header row included, as text plus colour, then the column widths, the
    // count label and panels 1 to 7, so two windows can be compared as plain lists.
    FlexGrid *g = w.grid();
    QStringList out;
    for (int r = 0; r < g->rows(); ++r) {
        QStringList cells;
        for (int c = 0; c < g->cols(); ++c)
            cells << g->textMatrix(r, c) + '|' + g->cellForeColor(r, c).name();
        out << cells.join('\t');
    }
    QStringList widths;
    for (int c = 0; c < g->cols(); ++c)
        widths << QString::number(g->colWidth(c));
    out << widths.join(' ') << w.findChild<QLabel *>("lblCount")->text();
    for (int i = 1; i <= 7; ++i)
        out << w.panel(i);
    return out;
}

} // namespace

// After a delete the list is what a View of the history shows, though only the deleted rows
// leave it: the rows left with their texts, colours and no ticks, the columns fitted to them (the
// trade with the widest number is gone), the count and the totals. A View after a change made
// elsewhere shows the change.
TEST_F(TrackWindow, AfterADeleteTheListIsWhatAFreshViewShows)
{
    // The history plus a USDINR exchange future and a hand trade with a 12-digit number. That
    // number is the widest in the trade column, so deleting it must narrow the fitted width.
    History h(f);
    f.ctx().settings.dblPrecisionPrice = 4; // a currency sheet's strikes with four decimals
    const QString usd = f.addSheet("USDINR", QDate(2026, 12, 29));
    ASSERT_TRUE(f.engine().ModifyFuture(usd, 3, 83.2525, 7001, "92", "14/12/2026 09:35:00", true, true, "NSE"));
    ASSERT_TRUE(f.engine().ModifyFuture(h.sheet, 5, 11, 0, "123456789012", "14/12/2026 09:40:00", true, true, "NSE"));
    const auto viewAll = [&] {
        choose("comView", "ALL");
        choose("comSheet", "---ALL---");
    };
    open(h.sheet);
    viewAll();
    // 1 header row + 6 trades.
    ASSERT_EQ(window->grid()->rows(), 7);
    clickSel(rowOf("123456789012"));
    clickSel(rowOf("-1"));
    clickSel(rowOf("7"));
    // A row ticked and then unticked is not deleted.
    clickSel(rowOf("7")); // ticked and unticked again: it stays
    QTest::mouseClick(child<QPushButton>("cmdDelete"), Qt::LeftButton);
    const QString left = "SELECT group_concat(TradeNum) FROM (SELECT TradeNum FROM TempTrack ORDER BY TradeNum)";
    // "123456789012" and "-1" are gone, and the four other trades stay.
    EXPECT_EQ(f.value(left).toString(), "0,7,91,92");
    const QStringList afterDelete = shownState(*window);
    EXPECT_EQ(window->ticked(), 0);

    QTest::mouseClick(child<QPushButton>("cmdExit"), Qt::LeftButton);
    // Processes the pending events from the Exit click before the window is opened again.
    QApplication::processEvents();
    open(h.sheet);
    viewAll();
    // A freshly built view must equal the list left after the delete, cell for cell.
    EXPECT_EQ(shownState(*window), afterDelete);

    QSqlQuery q(f.ctx().db.sql());
    // A change made straight in the table shows up once OK reruns the query.
    ASSERT_TRUE(q.exec("UPDATE TempTrack SET Traded = 99 WHERE TradeNum = '7'"));
    QTest::mouseClick(child<QPushButton>("cmdOK"), Qt::LeftButton);
    EXPECT_EQ(window->grid()->textMatrix(rowOf("7"), 5), "99.0000");
}

// Many trades take a while: the main window's status panel 2 tells how far the delete is; a few
// go without it.
TEST_F(TrackWindow, ADeleteOfManyTradesTellsHowFarItIs)
{
    // Thirty hand trades, one minute apart, all ticked at once.
    const QString s = f.addSheet("NIFTY", QDate(2026, 12, 31));
    const QStringList numbers = numberedNames("7", 30);
    for (int i = 0; i < numbers.size(); ++i) {
        const QString timed = QStringLiteral("14/12/2026 10:%1:00").arg(i, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(f.engine().ModifyFuture(s, 5, 100, 0, numbers[i], timed, true, true, "NSE"));
    }
    open(s);
    QCheckBox *all = child<QCheckBox>("chkAll");
    QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(6, all->height() / 2));
    QTest::mouseClick(child<QPushButton>("cmdDelete"), Qt::LeftButton);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 0);
    // With 30 trades the main window's status is written at 25 and at 30. The single trade deleted
    // next writes none.
    EXPECT_EQ(f.ui().statusHistory.filter("Delete Trades"),
              (QStringList{"Delete Trades : 25 / 30", "Delete Trades : 30 / 30"}));

    // A new trade after the bulk delete; OK requeries so that it appears in the grid.
    ASSERT_TRUE(f.engine().ModifyFuture(s, 5, 100, 0, "8", kTimed, true, true, "NSE"));
    f.ui().statusHistory.clear();
    QTest::mouseClick(child<QPushButton>("cmdOK"), Qt::LeftButton);
    clickSel(rowOf("8"));
    QTest::mouseClick(child<QPushButton>("cmdDelete"), Qt::LeftButton);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 0);
    EXPECT_TRUE(f.ui().statusHistory.filter("Delete Trades").isEmpty());
}

// Another program holds the database: the delete waits for it with the window turning, panel 1
// saying what for, then says that nothing was deleted and why; the trade, the sheet and the
// buttons are as they were.
TEST_F(TrackWindow, ADeleteThatFindsTheDatabaseHeldByAnotherProgramSaysNothingWasDeleted)
{
    // Another connection holds the database file until the end of the inner block.
    History h(f);
    open(h.sheet);
    clickSel(rowOf("7"));
    const double future = sheetValue("Future", h.sheet);
    QStringList seen;
    {
        HeldDatabase other(f.ctx().paths.databaseFile());
        ASSERT_TRUE(other.holding());
        // Each yield records panel 1 and moves the fixture clock forward three seconds, so the
        // wait runs out without real time passing.
        f.ui().onYield = [&] {
            seen << f.ui().panels[0];
            f.clock().advanceMs(3000);
        };
        QTest::mouseClick(child<QPushButton>("cmdDelete"), Qt::LeftButton);
        f.ui().onYield = nullptr;
    }
    // If no yield ran, the delete never waited and the later checks would say nothing about
    // waiting.
    ASSERT_FALSE(seen.isEmpty()) << "the window never had its turn";
    EXPECT_EQ(seen.first(), "Delete waits for : the database, held by another program");
    EXPECT_EQ(f.ui().texts(), QStringList({" Are U Sure", "The database is held by another program: nothing deleted"}));
    // Nothing changed: four trades remain, the sheet position is as it was, and the window and
    // loader are free again.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 4);
    EXPECT_EQ(sheetValue("Future", h.sheet), future);
    EXPECT_TRUE(child<QPushButton>("cmdExit")->isEnabled());
    EXPECT_FALSE(f.imp().loadRunning());
    // The sheet selector was never taken, or is free again.
    const QStringList combo = f.windowCalls.filter("Combo1.Enabled");
    EXPECT_TRUE(combo.isEmpty() || combo.last() == "Combo1.Enabled=1") << combo.join(',').toStdString();

    // Once it lets go the delete goes through.
    clickSel(rowOf("7"));
    // With the holder released, the same trade is deleted, leaving three.
    QTest::mouseClick(child<QPushButton>("cmdDelete"), Qt::LeftButton);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 3);
}
