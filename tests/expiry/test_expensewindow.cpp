/*
 * Drives the expense window and the carry-forward marking window through Qt Test against a fixture
 * database. The fixture seeds trades into TempTrack, builds three valued sheets, and opens the
 * window through a link of lambdas that report the active sheet and count refresh calls. Each test
 * clicks buttons, picks list entries or installs failing triggers. It then checks box texts, grid
 * cells, painted panel texts, shown messages and the rows of TempSheetList and TempTrack. A
 * derived fixture loads 2,520 runs and compares the window's slice-by-slice grid with a reference
 * grid filled in one pass.
 */
#include "core/numbertext.h"
#include "core/ui/flexgrid.h"
#include "core/ui/gridtotals.h"
#include "expiry/chargeeditor.h"
#include "expiry/ui/frmExpense.h"
#include "expiry/ui/frmFindCarryFwTrades.h"
#include "support/valuationfixture.h"
#include "support/dbhelpers.h"
#include "support/wholefigure.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kav;
using kav::test::BookFixture;
using kav::test::DesktopFont;
using kav::test::ValuationFixture;

namespace {

// Sheets with a few real trades each, charged at the factory rates in slot 0.
class ExpenseWindow : public ::testing::Test {
protected:
    ExpenseWindow()
    {
        // The rates go into slot 0 before any sheet is valued, so every figure the tests expect is
        // priced at the factory rates unless a test overwrites the slot.
        f.charges().setCell(0, storedRates(defaultShownRates()));
        nifty = f.valuedSheet("NIFTY", QDate(2026, 12, 31), 1000, 17);
        bank = f.valuedSheet("BANKNIFTY", QDate(2026, 12, 31), 1000, 17);
        sbin = f.valuedSheet("SBIN", QDate(2027, 1, 28), 200, 45);
        // The trailing figures are the expenses the tests read back. For example, NIFTY's 21.3
        // future plus 46.01 option gives the 67.31 shown whenever NIFTY alone is chosen.
        add(nifty, "15/12/2026", "FUT", 0, -100, 1000, 0);      // 21.3
        add(nifty, "20/11/2026", "CE", 5000, -50, 100, 0);      // 46.01
        add(bank, "15/12/2026", "FUT", 0, 100, 1000, 0);        // 4.3
        // SBIN sells 100 and carries -40 forward; 17.28 of its 21.6 is the delivery part that the
        // CrFw boxes show.
        add(sbin, "15/12/2026", "EQ", 0, -100, 200, -40);       // 21.6, delivery 17.28
    }

    // Inserts one TempTrack row whose bind order must follow the column list; TradeNum and
    // Exchange are fixed, and tradeNo separates trades of one sheet and day.
    void add(const QString &sheet, const QString &dated, const QString &fo, double strike, int units, double traded,
             int unitsCF, double tradeNo = 1)
    {
        // The text must be dd/MM/yyyy, because Timed and DatedSort are derived from the parsed
        // date, e.g. 15/12/2026 gives 2026-12-15 10:00:00 and 20261215.
        const QDate d = QDate::fromString(dated, "dd/MM/yyyy");
        QSqlQuery q(f.ctx().db.sql());
        q.prepare("INSERT INTO TempTrack (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, Timed, DatedSort, "
                  "Units_CF, Sheet, Exchange) VALUES (?, ?, ?, ?, ?, ?, '1', ?, ?, ?, ?, 'NSE')");
        for (const QVariant &v : {QVariant(dated), QVariant(fo), QVariant(strike), QVariant(units), QVariant(traded),
                                  QVariant(tradeNo), QVariant(d.toString("yyyy-MM-dd") + " 10:00:00"),
                                  QVariant(d.year() * 10000 + d.month() * 100 + d.day()), QVariant(unitsCF),
                                  QVariant(sheet)})
            q.addBindValue(v);
        // ASSERT in a void helper fails the test but returns only from this helper, so the caller
        // carries on.
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }

    frmExpense &open()
    {
        // Both sheet queries return the fixture's activeSheet, so a test sets it before open();
        // the two refresh hooks only count calls for later checks.
        ExpenseWindowLink link;
        link.activeSheet = [this] { return activeSheet; };
        link.shownSheet = [this] { return activeSheet; };
        link.refreshShownSheet = [this] { ++refreshed; };
        link.refreshPortfolioList = [this] { ++listRefreshed; };
        // Assigning a new window destroys any previous one, so each open() starts from a fresh
        // window.
        window = std::make_unique<frmExpense>(f.ctx(), f.charges(), f.revaluation(), link);
        window->Form_Load();
        window->show();
        // Waits until the window is active, so the simulated clicks and keys reach it.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *window;
    }
    template <class W>
    W *child(const QString &name)
    {
        // A missing child only records a non-fatal failure naming it, so the test keeps going.
        W *w = window->findChild<W *>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QString text(const QString &box) { return child<QLineEdit>(box)->text(); }
    // Picks an entry by its text and emits activated itself, since Qt emits activated only for
    // user choices and setCurrentIndex alone would not recompute.
    void choose(const QString &entry)
    {
        QComboBox *list = window->sheetList();
        list->setCurrentIndex(list->findText(entry));
        emit list->activated(list->currentIndex());
    }

    ValuationFixture f; // clock 14/12/2026
    QString nifty, bank, sbin;
    // Empty unless a test sets it; it is read lazily by the link lambdas.
    QString activeSheet;
    // Counts of refreshShownSheet and refreshPortfolioList calls; they are never reset within a
    // test.
    int refreshed = 0;
    int listRefreshed = 0;
    // Owned here so each open() replaces the previous window and the last one is destroyed with
    // the fixture.
    std::unique_ptr<frmExpense> window;
};

} // namespace

TEST_F(ExpenseWindow, AllSheetsOverTheThreePeriodsEndingThisMonth)
{
    open();
    // With no active sheet the window opens on every sheet, with three periods ending 29/10, 26/11
    // and 31/12/2026 around the clock of 14/12/2026.
    EXPECT_EQ(window->sheetList()->currentText(), "---ALL---");
    EXPECT_EQ(child<QDateEdit>("DTPickerMonth1")->date(), QDate(2026, 10, 29));
    EXPECT_EQ(child<QDateEdit>("DTPickerMonth2")->date(), QDate(2026, 11, 26));
    EXPECT_EQ(child<QDateEdit>("DTPickerMonth3")->date(), QDate(2026, 12, 31));
    EXPECT_EQ(child<QCheckBox>("chkMonth1")->text(), "October");
    EXPECT_EQ(child<QCheckBox>("chkMonth3")->text(), "December");
    EXPECT_EQ(child<QLabel>("Label7")->text(), "00/00/0000");
    // Each start label is the day after the previous period's end, e.g. 30/10/2026 follows
    // 29/10/2026; the first period has no predecessor and shows zeros.
    EXPECT_EQ(child<QLabel>("Label8")->text(), "30/10/2026");
    EXPECT_EQ(child<QLabel>("Label9")->text(), "27/11/2026");
    // 25.6 = NIFTY's 21.3 plus BANKNIFTY's 4.3, both futures of 15/12 in the third period.
    EXPECT_EQ(text("txtExpFuture3"), "25.6");
    EXPECT_EQ(text("txtExpOption2"), "46.01");
    EXPECT_EQ(text("txtExpEquity3"), "21.6");
    EXPECT_EQ(text("txtExpEquity3CrFw"), "17.28");
    // Delivery is part of equity and stays out of the totals.
    EXPECT_EQ(text("txtExpTotal3"), "47.2");
    // 93.21 = 47.2 of the third period (25.6 futures + 21.6 equity) plus the 46.01 option of
    // 20/11, which falls in the second period ending 26/11.
    EXPECT_EQ(text("txtExpTotalTotal"), "93.21");
    EXPECT_EQ(text("txtExpEquityTotalCrFw"), "17.28");
    FlexGrid *g = window->grid();
    ASSERT_EQ(g->rows(), 1 + 4 + 2); // header, four runs, a gap and the totals row
    EXPECT_EQ(g->textMatrix(0, 9), "Sheet");
    // Runs are keyed by sheet, kind and side: BANKNIFTY bought 100, hence B; SBIN's sale later
    // shows S.
    EXPECT_EQ(g->textMatrix(1, 9), "BANKNIFTY|31-Dec-2026|FUT|B");
    EXPECT_EQ(g->textMatrix(6, 0), "Total : ");
    EXPECT_EQ(g->textMatrix(6, 8), "93.21");
}

TEST_F(ExpenseWindow, OneSheetAndTheNewGrid)
{
    open();
    choose(sbin);
    EXPECT_EQ(child<QLabel>("lblExpiry")->text(), "28/01/2027");
    // Choosing SBIN moves the periods to its expiry of 28/01/2027, so the second period now ends
    // 31/12/2026 and holds its 15/12 equity trade.
    EXPECT_EQ(child<QDateEdit>("DTPickerMonth2")->date(), QDate(2026, 12, 31));
    EXPECT_EQ(text("txtExpEquity2"), "21.6");
    EXPECT_EQ(text("txtExpFutureTotal"), "0");
    EXPECT_EQ(window->grid()->textMatrix(1, 9), "SBIN|28-Jan-2027|EQ|S");
    // Ticking New switches the grid to charge-name headings, with one row per run keyed by the
    // bare sheet name.
    QTest::mouseClick(child<QCheckBox>("chkNew"), Qt::LeftButton);
    choose(nifty);
    FlexGrid *g = window->grid();
    EXPECT_EQ(g->textMatrix(0, 1), "TURN OVER CHARGES-EXCHANGE (2)");
    EXPECT_EQ(g->textMatrix(0, 8), "Total");
    EXPECT_EQ(g->textMatrix(1, 9), nifty);
    // Header, NIFTY's two runs (future and option), a gap and the totals row; 67.31 = 21.3 +
    // 46.01.
    EXPECT_EQ(g->rows(), 1 + 2 + 2);
    EXPECT_EQ(g->textMatrix(4, 8), "67.31");
}

TEST_F(ExpenseWindow, SymbolWiseAndTheActiveSheet)
{
    // Padding and lower case still match BANKNIFTY's sheet, so the window opens on it with only
    // its 4.3 future.
    activeSheet = "  banknifty|31-dec-2026 ";
    open();
    EXPECT_EQ(window->sheetList()->currentText(), bank);
    EXPECT_EQ(text("txtExpTotalTotal"), "4.3");
    QTest::mouseClick(child<QRadioButton>("optSymbolWise"), Qt::LeftButton);
    QStringList entries;
    for (int i = 0; i < window->sheetList()->count(); ++i)
        entries << window->sheetList()->itemText(i);
    // Symbol-wise lists the ALL entry and then one entry per symbol, with the expiry dropped.
    EXPECT_EQ(entries, QStringList({"---ALL---", "BANKNIFTY", "NIFTY", "SBIN"}));
    // The NIFTY symbol covers its single sheet, so the total equals the sheet's 67.31.
    choose("NIFTY");
    EXPECT_EQ(text("txtExpTotalTotal"), "67.31");
}

TEST_F(ExpenseWindow, SetToMainScreenWritesEverySheetAndRefreshesTheShownOne)
{
    activeSheet = nifty;
    open();
    // The queued Yes answers the confirmation box that the next click raises.
    f.ui().answer(MsgAnswer::Yes);
    QTest::mouseClick(child<QPushButton>("cmdSetToMainScreen"), Qt::LeftButton);
    EXPECT_EQ(f.ui().texts(), QStringList({"Are you Sure to Set this Re-Calculated Expense to Main-Screen ???"}));
    auto col = [&](const char *c, const QString &s) {
        return f.value(QString("SELECT %1 FROM TempSheetList WHERE Sheet = ?").arg(c), {s}).toDouble();
    };
    // Expense is stored as a whole figure (67.31 gives 67) while the kind columns keep the exact
    // amounts.
    EXPECT_EQ(col("Expense", nifty), 67);
    EXPECT_DOUBLE_EQ(col("ExpFuture", nifty), 21.3);
    EXPECT_DOUBLE_EQ(col("ExpOptions", nifty), 46.01);
    EXPECT_DOUBLE_EQ(col("ExpEquity", sbin), 21.6);
    // 4.3 is stored as 4, and that is what BANKNIFTY's net figure loses.
    EXPECT_EQ(col("Expense", bank), 4);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(window->sheetList()->currentIndex(), window->sheetList()->count() - 1);
    // The other sheets were revalued: their net figures take the expense off (they hold no
    // position, so it is all there is); the shown one is left to the sheet window, and the list
    // shows the new figures.
    EXPECT_EQ(col("NetBalance", bank), -4);
    // SBIN holds no position, so its net figure is just its expense taken off: 21.6 stored as 22
    // gives -22.
    EXPECT_EQ(col("NetBalance", sbin), -22);
    // NIFTY is the shown sheet, so it is refreshed through the link (refreshed is 1) and its net
    // figure is not written here.
    EXPECT_EQ(col("NetBalance", nifty), 0);
    EXPECT_EQ(listRefreshed, 1);
    EXPECT_EQ(child<QLabel>("panel1")->text(), "Done !");

    // Set again with nothing changed: no sheet is revalued again.
    ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET NetBalance = 7"));
    f.ui().answer(MsgAnswer::Yes);
    QTest::mouseClick(child<QPushButton>("cmdSetToMainScreen"), Qt::LeftButton);
    // Expenses unchanged since the last set leave BANKNIFTY's 7 standing and do not refresh the
    // shown sheet again.
    EXPECT_EQ(col("NetBalance", bank), 7);
    EXPECT_EQ(refreshed, 1);
}

// A sheet that cannot be revalued (its symbol has no script-master row) is told: the expenses
// stand, its net figures are the old ones.
TEST_F(ExpenseWindow, ASheetNotRevaluedAfterSetToMainScreenIsTold)
{
    // Without its script-master row the SBIN sheet cannot be revalued, while the other two can.
    ASSERT_TRUE(f.ctx().db.exec("DELETE FROM ScriptMaster WHERE Symbol = 'SBIN'"));
    open();
    f.ui().answer(MsgAnswer::Yes);
    QTest::mouseClick(child<QPushButton>("cmdSetToMainScreen"), Qt::LeftButton);
    // One confirmation and one notice that counts the sheets left unrevalued.
    ASSERT_EQ(f.ui().texts().size(), 2);
    EXPECT_TRUE(f.ui().texts()[1].startsWith("The expenses were set to the main screen, but 1 of the 3 sheets"))
        << f.ui().texts()[1].toStdString();
    // BANKNIFTY is still revalued to -4 even though SBIN failed.
    EXPECT_EQ(f.value("SELECT NetBalance FROM TempSheetList WHERE Sheet = ?", {bank}).toDouble(), -4);
    EXPECT_NE(child<QLabel>("panel1")->text(), "Done !");
}

// Records the texts a label had each time it was painted.
class PaintedTexts : public QObject {
public:
    // The filter is installed on the label alone; a text that is set but never painted during a
    // synchronous action is not recorded.
    explicit PaintedTexts(QLabel *label) : m_label(label) { label->installEventFilter(this); }
    // Only paint events of the watched label are recorded; returning false lets every event,
    // paints included, go on as usual.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == m_label && e->type() == QEvent::Paint)
            texts << m_label->text();
        return false;
    }
    QStringList texts;

private:
    QLabel *m_label;
};

TEST_F(ExpenseWindow, SetToMainScreenShowsItsProgress)
{
    open();
    PaintedTexts painted(child<QLabel>("panel1"));
    f.ui().answer(MsgAnswer::Yes);
    QTest::mouseClick(child<QPushButton>("cmdSetToMainScreen"), Qt::LeftButton);
    // The progress text must have been painted before the click returns, not merely set and
    // overwritten.
    EXPECT_TRUE(painted.texts.contains("Set To Main Screen : 3 / 3")) << painted.texts.join(" / ").toStdString();
    // The button is enabled again once the work ends.
    EXPECT_TRUE(child<QPushButton>("cmdSetToMainScreen")->isEnabled());
}

// The figures of every sheet count the sheets done in the panel as they go; the count goes once
// the figures stand.
TEST_F(ExpenseWindow, TheFiguresOfAllSheetsShowTheirProgress)
{
    // OK recomputes all three sheets; the panel counts them as each one is done and is cleared at
    // the end.
    open();
    PaintedTexts painted(child<QLabel>("panel1"));
    QTest::mouseClick(child<QPushButton>("cmdOK"), Qt::LeftButton);
    EXPECT_EQ(painted.texts.filter("Calculating"),
              QStringList({"Calculating : 1 / 3", "Calculating : 2 / 3", "Calculating : 3 / 3"}))
        << painted.texts.join(" / ").toStdString();
    EXPECT_EQ(child<QLabel>("panel1")->text(), "");
}

// A computation that fails says why and shows no figure; "Set To Main Screen" then writes
// nothing into the sheets.
TEST_F(ExpenseWindow, AFailedComputationIsToldAndWritesNothing)
{
    // Each case installs its failure after the window has opened, so loading succeeds and only the
    // action fails.
    struct Case {
        const char *name;
        const char *sql;
        bool set;            // the failure comes with "Set To Main Screen"
        const char *message; // how the box begins
    };
    // The second case shadows TempTrack with a temp table of the same name, which SQLite resolves
    // before the main table, so the trade history cannot be read.
    for (const Case &c :
         {Case{"a run that cannot be kept",
               "CREATE TEMP TRIGGER refuse BEFORE INSERT ON TempExp WHEN NEW.Sheet LIKE 'SBIN%' "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END",
               false, "The expenses could not be computed:\r"},
          Case{"a trade history that cannot be read", "CREATE TEMP TABLE TempTrack (x)", true,
               "No expense was set to the main screen:\r"},
          Case{"a sheet that refuses its figures",
               "CREATE TEMP TRIGGER refuse BEFORE UPDATE ON TempSheetList WHEN NEW.Sheet LIKE 'SBIN%' "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END",
               true, "No expense was set to the main screen:\r"}}) {
        SCOPED_TRACE(c.name);
        // Destroys the previous case's window before the database is reset.
        window.reset();
        f.ui().shown.clear();
        ASSERT_TRUE(f.ctx().db.exec("DROP TRIGGER IF EXISTS temp.refuse"));
        ASSERT_TRUE(f.ctx().db.exec("DROP TABLE IF EXISTS temp.TempTrack"));
        // Puts marker values in every sheet, so a partial write would change the snapshot taken
        // next.
        ASSERT_TRUE(f.ctx().db.exec("UPDATE TempSheetList SET Expense = 999, ExpFuture = 9, ExpEquity = 9, ExpOptions = 9"));
        const QStringList before = kav::test::rows(f.ctx().db, "SELECT * FROM TempSheetList ORDER BY Sheet");
        open();
        // Installed only after open(), so the initial figures are computed normally.
        ASSERT_TRUE(f.ctx().db.exec(c.sql));
        if (c.set) {
            f.ui().answer(MsgAnswer::Yes);
            QTest::mouseClick(child<QPushButton>("cmdSetToMainScreen"), Qt::LeftButton);
        } else {
            QTest::mouseClick(child<QPushButton>("cmdOK"), Qt::LeftButton);
            for (const char *box : {"txtExpFuture3", "txtExpEquity3", "txtExpTotal3", "txtExpTotalTotal"})
                EXPECT_EQ(text(box), "") << box;
            // After a failed computation the grid keeps only its header row.
            EXPECT_EQ(window->grid()->rows(), 1);
        }
        ASSERT_FALSE(f.ui().texts().isEmpty());
        EXPECT_TRUE(f.ui().texts().last().startsWith(c.message)) << f.ui().texts().last().toStdString();
        // Every TempSheetList row must match the snapshot, and no sheet refresh may have run.
        EXPECT_EQ(kav::test::rows(f.ctx().db, "SELECT * FROM TempSheetList ORDER BY Sheet"), before);
        EXPECT_EQ(refreshed, 0);
    }
}

TEST_F(ExpenseWindow, MarkDeliveryMarksEquityOfAllDates)
{
    // Trade number 4 separates the 16/12 trades from the fixture's own trades.
    add(sbin, "16/12/2026", "EQ", 0, 60, 200, 0, 4);
    add(nifty, "16/12/2026", "FUT", 0, 60, 200, 0, 4);
    open();
    PaintedTexts painted(child<QLabel>("panel1"));
    QTest::mouseClick(child<QPushButton>("cmdMarkDelivery"), Qt::LeftButton);
    EXPECT_EQ(painted.texts.value(0), "Calculating...") << "painted while the marking runs";
    EXPECT_EQ(child<QLabel>("panel1")->text(), "Done !");
    // SBIN's equity bought 60 on 16/12 is marked in full as delivery.
    EXPECT_EQ(f.value("SELECT Units_CF FROM TempTrack WHERE Sheet = ? AND Dated = '16/12/2026'", {sbin}).toInt(), 60);
    // The 15/12 sale of 100, which carried -40, is now marked for all its units.
    EXPECT_EQ(f.value("SELECT Units_CF FROM TempTrack WHERE Sheet = ? AND Dated = '15/12/2026'", {sbin}).toInt(), -100);
    // Futures are never marked; only equity of any date is.
    EXPECT_EQ(f.value("SELECT Units_CF FROM TempTrack WHERE Sheet = ? AND Dated = '16/12/2026'", {nifty}).toInt(), 0);

    // A marking that cannot be written is told, and the panel does not say it is done.
    ASSERT_TRUE(f.ctx().db.exec("UPDATE TempTrack SET Units_CF = 0"));
    // From here every update of TempTrack aborts with the text 'refused'.
    ASSERT_TRUE(f.ctx().db.exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON TempTrack "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    f.ui().shown.clear();
    QTest::mouseClick(child<QPushButton>("cmdMarkDelivery"), Qt::LeftButton);
    ASSERT_EQ(f.ui().texts().size(), 1);
    // The database's error text is shown as it stands.
    EXPECT_TRUE(f.ui().texts()[0].startsWith("refused")) << f.ui().texts()[0].toStdString();
    EXPECT_EQ(child<QLabel>("panel1")->text(), "Mark Delivery failed");
    EXPECT_TRUE(child<QPushButton>("cmdMarkDelivery")->isEnabled());
    EXPECT_EQ(f.value("SELECT Units_CF FROM TempTrack WHERE Sheet = ? AND Dated = '16/12/2026'", {sbin}).toInt(), 0);
}

TEST(FindCarryFwTradesWindow, ChecksAreCoupledAndOkMarksTheRange)
{
    // A bare book with one sheet holding a single equity purchase of 40, trade number 3.
    BookFixture f;
    const QString sbin = f.addSheet("SBIN", QDate(2026, 12, 31));
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec(QString("INSERT INTO TempTrack (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, Timed, "
                               "DatedSort, Units_CF, Sheet, Exchange) VALUES ('14/12/2026', 'EQ', 0, 40, 10, 3, '3', "
                               "'2026-12-14 10:00:00', 20261214, 0, '%1', 'NSE')")
                           .arg(sbin)));
    frmFindCarryFwTrades w(f.ctx());
    w.Form_Load();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Options, Call and Put are coupled: Options sets both sides, clearing both sides clears
    // Options, and ticking one side sets it again.
    auto *options = w.findChild<QCheckBox *>("chkOptions");
    auto *call = w.findChild<QCheckBox *>("chkCall");
    auto *put = w.findChild<QCheckBox *>("chkPut");
    // The instrument list begins with a comma; equity alone is ticked at first.
    EXPECT_EQ(w.instrumentList(), ",EQ");
    // Both sides ticked read as OPT.
    QTest::mouseClick(options, Qt::LeftButton);
    EXPECT_TRUE(call->isChecked() && put->isChecked());
    EXPECT_EQ(w.instrumentList(), ",OPT,EQ");
    // Only Put left reads as PE.
    QTest::mouseClick(call, Qt::LeftButton);
    EXPECT_EQ(w.instrumentList(), ",PE,EQ");
    // Clearing the last side clears Options.
    QTest::mouseClick(put, Qt::LeftButton);
    EXPECT_FALSE(options->isChecked());
    // Ticking one side ticks Options again.
    QTest::mouseClick(call, Qt::LeftButton);
    EXPECT_TRUE(options->isChecked());
    // Clearing Options clears both sides.
    QTest::mouseClick(options, Qt::LeftButton);
    EXPECT_FALSE(call->isChecked() || put->isChecked());
    QTest::mouseClick(w.findChild<QCheckBox *>("chkFutures"), Qt::LeftButton);
    EXPECT_EQ(w.instrumentList(), ",FUT,EQ");
    // panel2 carries the status and panel1 the counts.
    PaintedTexts status(w.findChild<QLabel *>("panel2")), progress(w.findChild<QLabel *>("panel1"));
    QTest::mouseClick(w.findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
    // Painted while the marking runs, before the window has its turn again.
    EXPECT_EQ(status.texts.value(0), "Calculating...");
    // The first painted count comes before any trade is marked, so the trade counts are zero.
    EXPECT_EQ(progress.texts.value(0), "Sheet : [1 / 1] Trade : [0 / 0] [0 / 0] [0]");
    EXPECT_EQ(w.panel(2), "Done !");
    EXPECT_EQ(w.panel(1), "Sheet : [1 / 1] Trade : [1 / 1] [1 / 1] [1]");
    // The purchase of 40 is marked in full.
    EXPECT_EQ(f.value("SELECT Units_CF FROM TempTrack").toInt(), 40);

    // A marking that cannot be written is told, and is not followed by "Done !".
    ASSERT_TRUE(q.exec("UPDATE TempTrack SET Units_CF = 0"));
    ASSERT_TRUE(q.exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON TempTrack BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    QTest::mouseClick(w.findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
    ASSERT_EQ(f.ui().texts().size(), 1);
    EXPECT_TRUE(f.ui().texts()[0].startsWith("refused")) << f.ui().texts()[0].toStdString();
    EXPECT_EQ(w.panel(2), "Marking failed");
    EXPECT_EQ(f.value("SELECT Units_CF FROM TempTrack").toInt(), 0);
    auto *sheets = w.findChild<QComboBox *>("comSheet");
    // The sheet list starts with an ALL entry, followed by the book's sheets.
    EXPECT_EQ(sheets->itemText(0), "(ALL)");
    EXPECT_EQ(sheets->itemText(1), sbin);
}

// Turnover of crores in each of the three periods: every amount box shows its whole figure, ten
// digits, a sign and decimals, in the desktop's font from small to large print, at 1366 x 768 and
// at the window's least size.
TEST_F(ExpenseWindow, EveryAmountBoxShowsItsWholeFigureAtEverySize)
{
    // Crore-sized trades in each of the three periods push every amount box to ten digits before
    // the point.
    for (const char *dated : {"15/10/2026", "20/11/2026", "15/12/2026"}) {
        add(nifty, dated, "FUT", 0, -10000000, 500000, 0, 2);
        add(nifty, dated, "CE", 5000, 10000000, 10000, 0, 3);
        add(sbin, dated, "EQ", 0, -5000000, 200000, -4000000, 4);
    }
    struct Case {
        const char *what;
        double brokerage; // shown, per 100 of turnover
        const char *sign;
    };
    // A negative brokerage turns every total negative, so the sign must fit as well.
    const Case cases[] = {{"the factory rates", 0, ""}, {"a brokerage rebate", -0.05, "-"}};
    for (const Case &c : cases) {
        ChargeSchedule shown = defaultShownRates();
        // Every trade group gets the same brokerage; the other rates stay at the factory values.
        for (int g = 0; g < kTradeGroups; ++g)
            shown.rate(TradeGroup(g), ChargeKind::BROK) = c.brokerage;
        f.charges().setCell(0, storedRates(shown));
        // The desktop's font, from small to large print.
        for (const int points : {9, 11, 13}) {
            // The desktop font stays in force only for this iteration's scope.
            const DesktopFont desktop(points);
            open();
            const QString total = text("txtExpTotalTotal");
            EXPECT_TRUE(total.startsWith(c.sign)) << c.what << ": " << total.toStdString();
            // Counts the digits before the point without the sign, e.g. "-1234567890.12" gives 11
            // - 1 = 10; a figure with no point gives -1 and fails.
            EXPECT_GE(total.indexOf('.') - (c.sign[0] ? 1 : 0), 10) << c.what << ": " << total.toStdString();
            // The window cannot shrink below its least size, so 1 x 1 checks the layout at that
            // size.
            for (const QSize size : {QSize(1366, 768), QSize(1, 1)}) {
                window->resize(size);
                // Lets the resize and layout events run before the boxes are measured.
                QTest::qWait(20);
                // The least size must fit a 1366 x 768 screen at every font size.
                const QSize least = window->minimumSizeHint();
                EXPECT_LE(least.width(), 1366) << c.what << ", " << points << " pt";
                EXPECT_LE(least.height(), 768) << c.what << ", " << points << " pt";
                int boxes = 0;
                for (const QLineEdit *b : window->findChildren<QLineEdit *>(QRegularExpression("^txtExp"))) {
                    ++boxes;
                    EXPECT_NE(b->text(), "0") << c.what << ": " << b->objectName().toStdString();
                    EXPECT_TRUE(kav::test::showsWhole(b))
                        << c.what << ", " << points << " pt, at " << window->width() << "x" << window->height()
                        << ": " << b->objectName().toStdString() << " \"" << b->text().toStdString() << "\" in "
                        << b->width() << " px";
                    const QRect r(b->mapTo(window.get(), QPoint(0, 0)), b->size());
                    EXPECT_TRUE(window->rect().contains(r)) << b->objectName().toStdString() << " lies outside";
                }
                // Twenty boxes named txtExp, five groups of four.
                EXPECT_EQ(boxes, 5 * 4);
            }
        }
    }
    open();
    window->resize(1366, 768);
    QTest::qWait(20);
    // A picture of the window at 1366 x 768 is written to /tmp.
    ASSERT_TRUE(window->grab().save("/tmp/frmExpense.png"));
}

// A total box and the grid's total of the same charges read one figure: halves of a paisa in the
// parts must not make the box a paisa short of the grid.
TEST_F(ExpenseWindow, TotalBoxesReadWhatTheGridsTotalReads)
{
    // Removes the fixture's trades, so only the two priced below count.
    QSqlQuery clear(f.ctx().db.sql());
    ASSERT_TRUE(clear.exec("DELETE FROM TempTrack"));
    // Brokerage alone, 0.01 per 100 of turnover: 100 units at 1000.5 pay 10.005.
    ChargeSchedule shown = defaultShownRates();
    for (auto &group : shown.rates)
        group.fill(0);
    // Only brokerage on futures and on equity squared off is charged; every other rate is zero.
    shown.rate(TradeGroup::F, ChargeKind::BROK) = 0.01;
    shown.rate(TradeGroup::E_SQUP, ChargeKind::BROK) = 0.01;
    f.charges().setCell(0, storedRates(shown));
    // 100 x 1000.5 = 100,050 of turnover; at 0.01 per 100 that is 10.005 for each trade.
    add(nifty, "15/12/2026", "FUT", 0, 100, 1000.5, 0);
    add(sbin, "15/12/2026", "EQ", 0, 100, 1000.5, 0);
    open();
    FlexGrid *g = window->grid();
    ASSERT_EQ(g->textMatrix(g->rows() - 1, 0), "Total : ");
    EXPECT_EQ(g->textMatrix(g->rows() - 1, 8), "20.01");
    // The total rounds the exact sum once: 10.005 + 10.005 gives 20.01, not 10 + 10 = 20.
    EXPECT_EQ(text("txtExpTotal3"), "20.01");
    EXPECT_EQ(text("txtExpTotalTotal"), "20.01");
    // Each kind alone is its own figure rounded once.
    EXPECT_EQ(text("txtExpFuture3"), "10");
    // The equity total is its own figure rounded once, so it reads 10.
    EXPECT_EQ(text("txtExpEquityTotal"), "10");
}

// A future bought 1 at 10025.04 on two days, brokerage 0.01 per 100: each day costs 1.002504,
// 2.005008 in all. The boxes and the grid's total, of either grid, read the one figure 2.01; the
// grid's four decimals of each day (1.0025) must not make its total 2.00.
TEST_F(ExpenseWindow, BoxesAndTheGridsTotalReadOneFigureOfTheExactCharges)
{
    QSqlQuery clear(f.ctx().db.sql());
    ASSERT_TRUE(clear.exec("DELETE FROM TempTrack"));
    ChargeSchedule shown = defaultShownRates();
    for (auto &group : shown.rates)
        group.fill(0);
    shown.rate(TradeGroup::F, ChargeKind::BROK) = 0.01;
    f.charges().setCell(0, storedRates(shown));
    // 10025.04 at 0.01 per 100 is 1.002504 a day, 2.005008 for the two days.
    add(nifty, "14/12/2026", "FUT", 0, 1, 10025.04, 0);
    add(nifty, "15/12/2026", "FUT", 0, 1, 10025.04, 0);
    open();
    struct Case {
        const char *grid;
        bool tickNew;
    };
    // The window is kept across both cases, so New is ticked only in the second one.
    const Case cases[] = {{"the runs of TempExp", false}, {"the New grid", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.grid);
        if (c.tickNew)
            QTest::mouseClick(child<QCheckBox>("chkNew"), Qt::LeftButton);
        choose(nifty);
        FlexGrid *g = window->grid();
        ASSERT_EQ(g->rows(), 1 + 2 + 2);
        // A grid cell shows four decimals; the totals must come from the exact charges, since
        // 1.0025 + 1.0025 would round to 2.00 rather than 2.01.
        EXPECT_EQ(g->textMatrix(1, 8), "1.0025");
        EXPECT_EQ(g->textMatrix(2, 8), "1.0025");
        ASSERT_EQ(g->textMatrix(4, 0), "Total : ");
        // Brokerage is the only charge, so the BROK and TOT totals agree.
        EXPECT_EQ(g->textMatrix(4, 1), "2.01"); // BROK
        EXPECT_EQ(g->textMatrix(4, 8), "2.01"); // TOT
        for (const char *box : {"txtExpFuture3", "txtExpFutureTotal", "txtExpTotal3", "txtExpTotalTotal"})
            EXPECT_EQ(text(box), "2.01") << box;
    }
}

namespace {

// The three sheets with one trade for every day of 105 from 1 September 2026, kind and side: a
// grid of 2,520 runs.
class ExpenseWindowOfManyRuns : public ExpenseWindow {
protected:
    // 105 days x 3 sheets x 4 kinds x 2 sides gives 2,520 runs, 840 for each sheet.
    ExpenseWindowOfManyRuns()
    {
        // Clears the base fixture's four trades first.
        EXPECT_TRUE(f.ctx().db.exec("DELETE FROM TempTrack"));
        // All the inserts commit as one transaction.
        Transaction tx(f.ctx().db);
        double tradeNo = 1;
        for (int d = 0; d < 105; ++d) {
            const QString dated = QDate(2026, 9, 1).addDays(d).toString("dd/MM/yyyy");
            // fo[1] is 'E' only for CE and PE, so options get strike 5000 while futures and equity
            // get 0; each side grows with the day, and so does the price (100 + 0.37 per day).
            for (const QString &sheet : {nifty, bank, sbin})
                for (const char *fo : {"FUT", "CE", "PE", "EQ"})
                    for (const int units : {25 + d, -50 - d})
                        add(sheet, dated, fo, fo[1] == 'E' ? 5000 : 0, units, 100 + d * 0.37, 0, tradeNo++);
        }
        // The base constructor's inserts used ASSERT, which only returns from the helper, so the
        // commit is checked here.
        EXPECT_TRUE(tx.commit());
    }

    // What one plain fill of `rows` shows, as the window showed its grid before it filled it in
    // slices: every cell written, the totals row, the new headings, the columns fitted.
    void fillAtOnce(FlexGrid &g, const QList<ExpenseRow> &rows, bool newHeadings)
    {
        // Ten columns: the date, eight charges and the sheet key.
        g.setCols(10);
        g.setRows(int(rows.size()) + 1);
        g.setHeaderTexts({"DATED", "BROK", "ST", "SD", "TC", "TOC", "IPF", "STT", "TOT", "Sheet"});
        for (int r = 0; r < rows.size(); ++r) {
            const ExpenseRow &e = rows[r];
            const double v[] = {e.BROK, e.ST, e.SD, e.TC, e.TOC, e.IPF, e.STT, e.TOT};
            g.setTextMatrix(r + 1, 0, e.DATED);
            for (int c = 0; c < 8; ++c)
                g.setTextMatrix(r + 1, c + 1, numberText(v[c]));
            g.setTextMatrix(r + 1, 9, e.Sheet);
        }
        // The totals row is added under the short headings; with New, the long headings replace
        // them afterwards.
        AddGridTotalRow(g,
                        "BROK,ST,SD,TC,TOC,IPF,STT,TOT,TURN OVER CHARGES-EXCHANGE (2),S.TAX ON CLEARING FEES (2),"
                        "STAMP DUTY,CLEARING FEES-IL&FS (1),SEBI FEES,S.TAX ON CLEARING FEES (1),STT ON SALE,Total",
                        "DATED,Sheet", false);
        if (newHeadings)
            g.setHeaderTexts({"DATED", "TURN OVER CHARGES-EXCHANGE (2)", "S.TAX ON CLEARING FEES (2)", "STAMP DUTY",
                              "CLEARING FEES-IL&FS (1)", "SEBI FEES", "S.TAX ON CLEARING FEES (1)", "STT ON SALE",
                              "Total", "Sheet"});
        // Columns 0 to the last are fitted after every cell, the totals included, is written.
        g.autoSizeCols(0, g.cols() - 1, 6);
    }

    // The rows of TempExp as the grid without "New" shows them (those of one sheet when given).
    QList<ExpenseRow> tempExpRows(const QString &sheet = {})
    {
        // TempExp rows in insertion order, which is the order the window shows.
        QList<ExpenseRow> rows;
        QSqlQuery q(f.ctx().db.sql());
        EXPECT_TRUE(q.exec("SELECT DATED, BROK, ST, SD, TC, TOC, IPF, STT, TOT, Sheet FROM TempExp ORDER BY rowid"));
        while (q.next()) {
            // Sheet holds a key that starts with the sheet name and has more after it, so a prefix
            // match picks one sheet's runs.
            if (!sheet.isEmpty() && !q.value(9).toString().startsWith(sheet))
                continue;
            rows.append({q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toDouble(),
                         q.value(4).toDouble(), q.value(5).toDouble(), q.value(6).toDouble(), q.value(7).toDouble(),
                         q.value(8).toDouble(), q.value(9).toString()});
        }
        return rows;
    }

    // Each cell's text and number, the headings and the column widths of two grids are the same.
    static void expectSameGrid(const FlexGrid &shown, const FlexGrid &expected)
    {
        // ASSERT returns only from this helper; the cell loop never runs on grids of different
        // shapes.
        ASSERT_EQ(shown.rows(), expected.rows());
        ASSERT_EQ(shown.cols(), expected.cols());
        for (int c = 0; c < expected.cols(); ++c)
            EXPECT_EQ(shown.colWidth(c), expected.colWidth(c)) << "column " << c;
        // Each cell's text and cell value must match; at most five differences are reported, so
        // the log stays short.
        int differing = 0;
        for (int r = 0; r < expected.rows() && differing < 5; ++r)
            for (int c = 0; c < expected.cols(); ++c) {
                const bool same = shown.textMatrix(r, c) == expected.textMatrix(r, c)
                                  && shown.cellValue(r, c) == expected.cellValue(r, c);
                // The counter keeps rising after five, but the row loop stops at the next row.
                if (!same && ++differing <= 5)
                    ADD_FAILURE() << "row " << r << ", column " << c << ": \"" << shown.textMatrix(r, c).toStdString()
                                  << "\" where \"" << expected.textMatrix(r, c).toStdString() << "\" was shown";
            }
    }

    // Opened as the sheet window opens it: the window goes once it is closed.
    QPointer<frmExpense> openOwned()
    {
        // No active sheet, so the window opens on every sheet.
        ExpenseWindowLink link;
        link.activeSheet = [] { return QString(); };
        // The owner is kept as a member so it outlives the window it parents.
        owner = std::make_unique<QWidget>();
        // The QPointer becomes null once the window is deleted, which is how the tests see that it
        // went.
        QPointer<frmExpense> w = ShowExpense(f.ctx(), f.charges(), f.revaluation(), link, owner.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.data()));
        return w;
    }

    // Parent of the window opened by openOwned().
    std::unique_ptr<QWidget> owner;
};

} // namespace

// Thousands of runs fill the grid a slice at a time, counted in the panel, and it shows what one
// fill showed: every row and cell, the totals row with each cell's exact number, the headings and
// the columns' widths.
TEST_F(ExpenseWindowOfManyRuns, TheGridShowsTheSameRowsFilledInSlices)
{
    // The three cases share one window, so chkNew carries over and is toggled only when its state
    // differs.
    open();
    struct Case {
        const char *what;
        bool tickNew;
        bool oneSheet;
    };
    // Choosing a sheet recomputes and refills the grid without OK; the all-sheets cases press OK.
    for (const Case &c : {Case{"all sheets", false, false}, Case{"all sheets, New", true, false},
                          Case{"one sheet", false, true}}) {
        SCOPED_TRACE(c.what);
        if (child<QCheckBox>("chkNew")->isChecked() != c.tickNew)
            QTest::mouseClick(child<QCheckBox>("chkNew"), Qt::LeftButton);
        PaintedTexts painted(child<QLabel>("panel1"));
        if (c.oneSheet)
            choose(nifty);
        else
            QTest::mouseClick(child<QPushButton>("cmdOK"), Qt::LeftButton);
        QList<ExpenseRow> rows;
        // The New grid's rows are rebuilt from the report for all sheets, using the window's own
        // three period ends.
        if (c.tickNew)
            rows = CalcExpenseReport(f.ctx(), f.charges(), "---ALL---", "ALL", true,
                                     child<QDateEdit>("DTPickerMonth1")->date(),
                                     child<QDateEdit>("DTPickerMonth2")->date(),
                                     child<QDateEdit>("DTPickerMonth3")->date())
                       .gridRows;
        else
            rows = tempExpRows(c.oneSheet ? nifty : QString());
        // 2,520 runs in all, 840 for one sheet.
        ASSERT_EQ(rows.size(), c.oneSheet ? 840 : 2520);
        FlexGrid expected(window.get());
        fillAtOnce(expected, rows, c.tickNew);
        expectSameGrid(*window->grid(), expected);
        // The slice progress is checked only for all sheets: 0, 1000 and 2000 of 2520, one count
        // per slice.
        if (!c.oneSheet) {
            EXPECT_EQ(painted.texts.filter("Filling"),
                      QStringList({"Filling Grid : 0 / 2520", "Filling Grid : 1000 / 2520", "Filling Grid : 2000 / 2520"}));
        }
        EXPECT_EQ(child<QLabel>("panel1")->text(), "");
    }
}

// What the user does while the grid fills: OK, Return, another entry or "Set To Main Screen"
// start nothing and the grid is filled once; Exit or the close box take the window off the
// screen at once, the fill stops and the window goes.
TEST_F(ExpenseWindowOfManyRuns, InputDuringTheFillStartsNothingAndACloseStopsIt)
{
    // A case acts at the first yield of the fill; closes says whether that action ends the window.
    struct Case {
        const char *what;
        std::function<void(frmExpense &)> act;
        bool closes;
    };
    const Case cases[] = {
        {"OK clicked, Return, another entry, Set To Main Screen",
         [](frmExpense &w) {
             QTest::mouseClick(w.findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
             QTest::keyClick(&w, Qt::Key_Return);
             QTest::keyClick(w.sheetList(), Qt::Key_Down);
             QTest::mouseClick(w.findChild<QPushButton *>("cmdSetToMainScreen"), Qt::LeftButton);
         },
         false},
        {"Exit clicked", [](frmExpense &w) { QTest::mouseClick(w.findChild<QPushButton *>("cmdExit"), Qt::LeftButton); },
         true},
        {"the close box", [](frmExpense &w) { kav::test::userClicksCloseBox(&w); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own window, which goes once it is closed.
        QPointer<frmExpense> w = openOwned();
        ASSERT_TRUE(w);
        f.ui().shown.clear();
        int runs = 0, acted = 0;
        bool goneAtOnce = false;
        // The fixture calls this at each yield of the window's work; the window may already be
        // gone, so it is checked before each use.
        f.ui().onYield = [&] {
            auto *panel = w ? w->findChild<QLabel *>("panel1") : nullptr;
            if (!panel)
                return;
            // Counts yields showing the last sheet's step; a single count means OK, Return, the
            // entry change and the set started no second computation.
            if (panel->text() == "Calculating : 3 / 3")
                ++runs;
            // Acts at the first fill yield only, then counts the later fill yields.
            if (panel->text().startsWith("Filling Grid") && acted++ == 0) {
                c.act(*w);
                goneAtOnce = !w->isVisible();
            }
        };
        QTest::mouseClick(w->findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
        f.ui().onYield = {};
        // Without a close, the fill's slices at 0, 1000 and 2000 each yield once; a close stops it
        // after the first.
        EXPECT_EQ(acted, c.closes ? 1 : 3) << "the fill's turns";
        EXPECT_EQ(runs, 1);
        // Set To Main Screen raised no confirmation while the grid was filling.
        EXPECT_TRUE(f.ui().texts().isEmpty()) << f.ui().texts().join(" / ").toStdString();
        if (c.closes) {
            EXPECT_TRUE(goneAtOnce);
            EXPECT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 2000)) << "the window went";
            continue;
        }
        EXPECT_EQ(w->sheetList()->currentText(), "---ALL---");
        // Header, 2,520 runs, a gap and the totals row; the grid was filled once, and the Down key
        // did not move the list.
        EXPECT_EQ(w->grid()->rows(), 1 + 2520 + 2);
        for (const char *input : {"cmdOK", "comSheet", "cmdSetToMainScreen", "optSymbolWise", "chkNew"})
            EXPECT_TRUE(w->findChild<QWidget *>(input)->isEnabled()) << input;
        w->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 2000));
    }
}

// A list dropped open when the figures are worked out is off the screen while they are, and the
// window has its turns meanwhile (with the user's input waiting for the write's end): chosen
// from the list with the keys, or still open when OK is clicked.
TEST_F(ExpenseWindow, AListOpenAtOkIsGoneWhileTheFiguresAreWorkedOut)
{
    // Each case opens the list itself; the first one leaves BANKNIFTY chosen, and the second keeps
    // it.
    open();
    QComboBox *list = window->sheetList();
    struct Case {
        const char *what;
        std::function<void()> ok;
    };
    const Case cases[] = {
        {"an entry chosen in the open list",
         [&] {
             QTest::keyClick(list->view(), Qt::Key_Down);
             QTest::keyClick(list->view(), Qt::Key_Return);
         }},
        {"OK while the list is open", [&] { child<QPushButton>("cmdOK")->click(); }},
    };
    // Down and Return move from ALL to BANKNIFTY in the first case; in the second, OK recomputes
    // with BANKNIFTY still chosen.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Waits until the list is actually open as a popup before acting.
        list->showPopup();
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
        int turns = 0, popupsSeen = 0;
        // Counts only yields made while the database write is open; none of them may find the
        // popup or the list's view shown.
        f.ui().onYield = [&] {
            if (!f.ctx().db.inTransaction())
                return;
            ++turns;
            if (QApplication::activePopupWidget() || list->view()->isVisible())
                ++popupsSeen;
        };
        // The window has at least one turn during the write, and the popup is already closed by
        // then.
        c.ok();
        f.ui().onYield = {};
        EXPECT_GE(turns, 1);
        EXPECT_EQ(popupsSeen, 0);
        // The result is BANKNIFTY alone, whose 4.3 future is its whole expense.
        EXPECT_EQ(list->currentText(), bank);
        EXPECT_EQ(text("txtExpTotalTotal"), "4.3");
    }
}
