/*
 * Drives the auto square-off window through Rig. Rig owns an import fixture, a sheet revaluation
 * built on the fixture's context, and the window itself. It adds sheets, books trades and writes a
 * bhavcopy at the path the window proposes. Opening the window runs Form_Load, which can show the
 * create-portfolios dialog modally, so an OfferAnswer has to exist before open() to answer it from
 * timers. Message boxes are answered from a queue filled with f.ui().answer before the click that
 * raises them; the runs marked "Yes to everything" queue nothing. Results are read back from
 * TempSheetList, TempSheets and TempTrack.
 */
#include "book/revaluation.h"
#include "core/ui/flexgrid.h"
#include "expiry/ui/frmAutoSquareOff.h"
#include "expiry/ui/frmCreateCurrentMonthPortfolios.h"
#include "store/scriptmaster.h"
#include "support/importfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::ImportFixture;

namespace {

// Two December expiries a week apart compete to be the month's expiry day; 28 Jan is the later
// sheets' expiry in every test.
const QDate k24Dec(2026, 12, 24), k31Dec(2026, 12, 31), k28Jan(2027, 1, 28);

// Answers the create-portfolios dialog while it is shown: records what it lists each time it is
// looked at, presses OK `oks` times, then Exit.
struct OfferAnswer {
    // Polling starts on the next event-loop turn, and the dialog's own modal loop keeps firing it.
    // The object therefore has to be built before the call that shows the dialog, and it has to
    // outlive the polling because the lambda captures this.
    explicit OfferAnswer(int oks = 0) : oks(oks)
    {
        // The lambda holds the shared_ptr to itself, and each singleShot takes a copy of the
        // function, so the callable stays alive across every 5 ms retry.
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [this, poll] {
            // Once Exit has been pressed, any retry still queued returns without looking again,
            // which keeps shown at 1 at most.
            if (done)
                return;
            // Until the dialog is the active modal widget the cast yields null and the poll
            // reschedules itself.
            auto *d = qobject_cast<frmCreateCurrentMonthPortfolios *>(QApplication::activeModalWidget());
            if (!d) {
                QTimer::singleShot(5, *poll);
                return;
            }
            ++shown;
            // lists[0] is what the dialog offers before any OK, with the entries joined by a
            // space, e.g. "NIFTY,31/12/2026 USDINR,31/12/2026".
            lists << d->entries().join(' ');
            // Each OK appends one more snapshot, so lists ends with 1 + oks entries and afterOk
            // with one sample per OK.
            for (int i = 0; i < this->oks; ++i) {
                QTest::mouseClick(d->findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
                lists << d->entries().join(' ');
                // Counts visible create-portfolios dialogs among the top-level widgets; keeping
                // the maximum lets a test tell whether an OK opened a second one.
                int open = 0;
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (qobject_cast<frmCreateCurrentMonthPortfolios *>(w) && w->isVisible())
                        ++open;
                dialogsOpen = std::max(dialogsOpen, open);
                // Sampled right after each OK; the default probe returns 0, so a test that needs a
                // real count sets afterOkProbe before open().
                afterOk << afterOkProbe();
            }
            // Exit closes the dialog, which lets Form_Load, and so open(), carry on.
            QTest::mouseClick(d->findChild<QPushButton *>("cmdExit"), Qt::LeftButton);
            done = true;
        };
        QTimer::singleShot(0, *poll);
    }
    int oks;
    bool done = false;
    int shown = 0;
    int dialogsOpen = 0;
    QStringList lists;
    QList<int> afterOk;
    std::function<int()> afterOkProbe = [] { return 0; };
};

// Gathers what each test needs; tests that loop over cases build a fresh Rig per case so sheets,
// trades and answers never carry over between cases.
struct Rig {
    // revaluation is built from f's context, which works because f is declared before it and so is
    // constructed first.
    Rig() : revaluation(f.ctx(), f.charges()) {}

    // The script master entry is inserted only the first time a symbol is seen, so several sheets
    // of one symbol share it; the name returned has the form "TCS|31-Dec-2026".
    QString sheet(const QString &symbol, const QDate &expiry)
    {
        if (!findScriptMaster(f.ctx().db, symbol)) {
            EXPECT_TRUE(InsertScriptMaster(f.ctx().db, symbol, 50, 3, 0, 0, 0));
        }
        return f.addSheet(symbol, expiry);
    }

    // Any earlier window is destroyed and replaced; Form_Load is called by hand after show(), and
    // the offer dialog appears during this call.
    frmAutoSquareOff *open()
    {
        window = std::make_unique<frmAutoSquareOff>(f.ctx(), f.imp(), revaluation);
        window->show();
        window->Form_Load();
        return window.get();
    }

    // A missing child is reported with its name as a non-fatal failure and comes back null.
    template <class T>
    T *child(const char *name)
    {
        T *c = window->findChild<T *>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Reads whichever of a combo box or a list widget carries the name; any other widget, or none,
    // gives an empty list.
    QStringList items(const char *name)
    {
        QStringList all;
        if (auto *combo = qobject_cast<QComboBox *>(window->findChild<QWidget *>(name)))
            for (int i = 0; i < combo->count(); ++i)
                all << combo->itemText(i);
        if (auto *list = qobject_cast<QListWidget *>(window->findChild<QWidget *>(name)))
            for (int i = 0; i < list->count(); ++i)
                all << list->item(i)->text();
        return all;
    }

    // Books an exchange trade into a later sheet, as a trade load would.
    void trade(const QString &sheet, const QString &type, double strike, int qty, double price)
    {
        // Futures take no strike. Both kinds share one booking time and exchange, and each takes
        // the next trade number from 1001 up, which sets them apart from the square-off's own
        // bookings, which carry 0.
        const bool future = type == "FUT";
        const bool ok = future ? f.engine().ModifyFuture(sheet, qty, price, ++tradeNo, "1", "01/12/2026 10:00:00", true,
                                                         false, "NSE")
                               : f.engine().ModifyOption(sheet, strike, type, qty, price, ++tradeNo, "1",
                                                         "01/12/2026 10:00:00", true, false, "NSE");
        // An ASSERT here leaves only this helper, so the calling test goes on after a failed
        // booking.
        ASSERT_TRUE(ok) << sheet.toStdString() << ' ' << type.toStdString() << ' ' << strike;
    }

    // The bhavcopy the window proposes, with these settlement lines after the header.
    void writeBhavcopy(const QStringList &lines)
    {
        // The proposed path lies in Outputs, which may not exist yet; the path is read from the
        // window, so open() must come first.
        QDir().mkpath(f.file("Outputs"));
        kav::test::writeBytes(child<QLineEdit>("txtBhavcopyPath")->text(),
                              ("INSTRUMENT,SYMBOL,EXPIRY_DT,STRIKE_PR,OPTION_TYP,OPEN,HIGH,LOW,CLOSE,SETTLE_PR,"
                               "CONTRACTS,VAL_INLAKH,OPEN_INT,CHG_IN_OI,TIMESTAMP\r\n"
                               + lines.join("\r\n") + "\r\n")
                                  .toLatin1());
    }

    // Every row a query answers, one line each.
    QStringList rows(const QString &sql)
    {
        // Fields are read as strings and joined by " | ", so a row reads like "NIFTY|31-Dec-2026 |
        // 0 | 1250 | 1250 | 0 | 0" and whole tables compare as string lists.
        QStringList all;
        QSqlQuery q = f.ctx().db.query();
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        while (q.next()) {
            QStringList fields;
            for (int i = 0; i < q.record().count(); ++i)
                fields << q.value(i).toString();
            all << fields.join(" | ");
        }
        return all;
    }

    ImportFixture f;
    SheetRevaluation revaluation;
    std::unique_ptr<frmAutoSquareOff> window;
    qint64 tradeNo = 1000;
};

// A settlement line of the classic F&O bhavcopy.
QString bhavLine(const QString &instrument, const QString &symbol, const QString &expiry, const QString &strike,
                 const QString &type, const QString &settle)
{
    // Fifteen fields to match the header: open, high, low and close are all 1 and the counts 0, so
    // only the settlement price carries a rate.
    return QStringList{instrument, symbol, expiry, strike, type, "1", "1", "1", "1", settle, "0", "0", "0", "0", ""}
        .join(',');
}

int lineCount(const QString &text)
{
    // CRLF, CR and LF each end a line, and CRLF is tried first so it counts once; text without a
    // break counts as 1.
    return int(text.split(QRegularExpression("\r\n|\r|\n")).size());
}

// Mixing in Rig lets the test bodies use its members directly.
class SquareOffWindow : public ::testing::Test, public Rig {};

TEST_F(SquareOffWindow, OpensOnTheMonthsBusiestExpiry)
{
    struct Case {
        const char *name;
        int on24, on31;
        QDate expected;
    };
    // In "3 beat 2", ACC and BEL expire on 24 Dec while EXIDE, DLF and CIPLA expire on 31 Dec, so
    // 31 Dec wins. At 2 each, ACC and BEL against EXIDE and DLF, the earlier day is kept.
    for (const Case &c : {Case{"3 beat 2", 2, 3, k31Dec}, Case{"a tie keeps the earlier", 2, 2, k24Dec}}) {
        SCOPED_TRACE(c.name);
        // Each case uses its own Rig; the fixture's own members stay untouched in this test.
        Rig t;
        const QStringList symbols = {"ACC", "BEL", "CIPLA", "DLF", "EXIDE"};
        // Every symbol gets a January sheet, so the symbols without a sheet on the chosen day are
        // the ones the offer lists.
        for (int i = 0; i < 5; ++i)
            t.sheet(symbols[i], k28Jan);
        for (int i = 0; i < c.on24; ++i)
            t.sheet(symbols[i], k24Dec);
        for (int i = 0; i < c.on31; ++i)
            t.sheet(symbols[4 - i], k31Dec);
        // With no OKs the offer only records what it is shown and then exits.
        OfferAnswer offer;
        t.open();

        // "ddMMMyyyy" upper-cased gives e.g. "31DEC2026", so the proposed file is
        // Outputs/fo31DEC2026bhav.csv.
        const QString day = c.expected.toString("ddMMMyyyy").toUpper();
        EXPECT_EQ(t.child<QDateEdit>("DTPicker1")->date(), c.expected);
        EXPECT_EQ(t.child<QLineEdit>("txtBhavcopyPath")->text(), t.f.file("Outputs/fo" + day + "bhav.csv"));
        const QStringList expiring = t.items("comExpirySheet");
        // The combo holds just the sheets expiring on the chosen day: 3 on 31 Dec, 2 on 24 Dec.
        ASSERT_EQ(expiring.size(), c.expected == k31Dec ? c.on31 : c.on24);
        EXPECT_TRUE(expiring[0].endsWith(c.expected.toString("dd-MMM-yyyy")));
        // The later sheets listed are those of the first expiring sheet's symbol, taken from
        // before the "|".
        EXPECT_EQ(t.items("lstSheets"), QStringList{expiring[0].section('|', 0, 0) + "|28-Jan-2027"});
        // Symbols with a later sheet but none on the date are offered.
        EXPECT_EQ(offer.shown, 1);
    }
}

TEST_F(SquareOffWindow, TheOfferCreatesTheMissingSheetsOnceAndRefreshesTheLists)
{
    // Only TCS has a 31 Dec sheet, so the window opens on 31 Dec and offers NIFTY and USDINR,
    // which have only January sheets.
    sheet("TCS", k31Dec);
    sheet("TCS", k28Jan);
    sheet("USDINR", k28Jan);
    sheet("NIFTY", k28Jan);
    // Counted before opening, so afterOk shows exactly what the OKs added.
    const int before = f.count("SELECT count(*) FROM TempSheetList");
    OfferAnswer offer(2);
    offer.afterOkProbe = [this] { return f.count("SELECT count(*) FROM TempSheetList"); };

    open();

    ASSERT_EQ(offer.shown, 1);
    ASSERT_GE(offer.lists.size(), 3);
    EXPECT_EQ(offer.lists[0], "NIFTY,31/12/2026 USDINR,31/12/2026");
    EXPECT_EQ(offer.lists[1], "") << "the open dialog shows what is still missing";
    // Both samples are before + 2: the first OK creates the two sheets, and the second finds
    // nothing left to create.
    EXPECT_EQ(offer.afterOk, (QList<int>{before + 2, before + 2})) << "a second OK creates nothing";
    EXPECT_EQ(offer.dialogsOpen, 1);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList WHERE Sheet IN ('NIFTY|31-Dec-2026', 'USDINR|31-Dec-2026')"),
              2);
    EXPECT_EQ(items("comExpirySheet"), (QStringList{"NIFTY|31-Dec-2026", "TCS|31-Dec-2026", "USDINR|31-Dec-2026"}));
    // After the dialog: the list, the sheet window and the layout.
    const QStringList tail = f.windowCalls.mid(f.windowCalls.size() - 5);
    EXPECT_EQ(tail, (QStringList{"Form1.RefreshFlexGrid", "boolHideBalance=0", "FillSheetCombo", "Form1.mnuOpen_Click",
                                 "MDIForm_Resize"}));
}

TEST_F(SquareOffWindow, ManualGridTakesOnlyPricesAndRollsAtTheTypedRate)
{
    // to is the expiring December sheet, and from is the January sheet whose positions roll into
    // it.
    const QString to = sheet("TCS", k31Dec);
    const QString from = sheet("TCS", k28Jan);
    QSqlQuery q = f.ctx().db.query();
    // Market 104 is what the January sheet's Traded reads after the square-off.
    ASSERT_TRUE(q.exec("UPDATE TempSheetList SET Future = 50, Traded = 100, Market = 104, Days = 40 WHERE Sheet = '"
                       + from + "'"));
    // As the position rebuild leaves it: the future's units also on the sheet's "F" row.
    ASSERT_TRUE(q.exec("UPDATE TempSheets SET Units = 50 WHERE C_P = 'F' AND Sheet = '" + from + "'"));
    QString error;
    // Adds a 3000 PE row to the January sheet; the next statement gives it -3 units at an average
    // of 304/3.
    ASSERT_TRUE(f.sheets().AddStrikeRow(f.ctx().db, "TempSheets", from, 3000, "PE", 20, &error));
    q.prepare("UPDATE TempSheets SET Units = -3, Traded = ?, Price = 95 WHERE Sheet = ? AND Strike = 3000");
    // 304/3 has no exact binary form: it shows as 101.333333333333 to 15 digits while the row
    // keeps the full double.
    q.addBindValue(304.0 / 3);
    q.addBindValue(from);
    ASSERT_TRUE(q.exec());
    open();
    // Makes the window active so that key clicks reach the grid.
    QApplication::setActiveWindow(window.get());

    // Manual mode unchecks and disables chkAll and shows the grid.
    QTest::mouseClick(child<QRadioButton>("optManual"), Qt::LeftButton);
    EXPECT_FALSE(child<QCheckBox>("chkAll")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("chkAll")->isEnabled());
    FlexGrid *g = child<FlexGrid>("MSHFlexGrid1");
    ASSERT_TRUE(g->isVisible());
    // A header row plus the future and the put.
    ASSERT_EQ(g->rows(), 3);
    EXPECT_EQ(g->textMatrix(1, 3), "FUT");
    EXPECT_EQ(g->textMatrix(1, 0), "DEC2026");
    EXPECT_EQ(g->textMatrix(2, 3), "PE");
    EXPECT_EQ(g->textMatrix(2, 5), "-3");
    // Shown to 15 digits; the row still finds its position by the exact average it keeps.
    EXPECT_EQ(g->displayText(2, 6), "101.333333333333");

    g->setFocus();
    // F2 must not open an editor in any of columns 0 to 6 of the put's row; only column 7, the
    // rate, takes input.
    for (int col = 0; col < 7; ++col) {
        g->setRow(2);
        g->setCol(col);
        QTest::keyClick(g, Qt::Key_F2);
        EXPECT_FALSE(g->editing()) << "column " << col;
    }
    g->setCol(7);
    QTest::keyClick(g, Qt::Key_F2);
    ASSERT_TRUE(g->editing());
    auto *editor = g->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    // Ctrl+A selects whatever the editor starts with, so the typed "90" replaces it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "90");
    QTest::keyClick(editor, Qt::Key_Return);
    // Lets the committed edit reach the grid before its cell is read.
    QApplication::processEvents();
    EXPECT_EQ(g->textMatrix(2, 7), "90");
    // A typed rate turns the cell blue with white text.
    EXPECT_EQ(g->cellBackColor(2, 7), QColor(Qt::blue));
    EXPECT_EQ(g->cellForeColor(2, 7), QColor(Qt::white));

    // Answers are taken in queue order, one per question.
    f.ui().answer(MsgAnswer::Yes); // Are you Sure ?
    f.ui().answer(MsgAnswer::Yes); // Remove from List ?
    QTest::mouseClick(child<QPushButton>("cmdSquareOff"), Qt::LeftButton);

    EXPECT_EQ(f.ui().texts(), (QStringList{"Are you Sure ?", "Squared off : " + to + "\nRemove from List ?"}));
    // The put rolls at the typed 90 rather than its kept average or price, and the future rolls at
    // the Market of 104.
    EXPECT_DOUBLE_EQ(f.value("SELECT Traded FROM TempSheets WHERE Sheet = ? AND Strike = 3000", {from}).toDouble(), 90);
    EXPECT_DOUBLE_EQ(f.value("SELECT Traded FROM TempSheetList WHERE Sheet = ?", {from}).toDouble(), 104);
    // Yes to "Remove from List ?" takes the one expiring sheet off the list.
    EXPECT_TRUE(items("comExpirySheet").isEmpty());
    // The button is enabled again once the run has ended.
    EXPECT_TRUE(child<QPushButton>("cmdSquareOff")->isEnabled());
}

TEST_F(SquareOffWindow, CloseFileWithoutABhavcopyDoesNotStart)
{
    sheet("TCS", k31Dec);
    const QString from = sheet("TCS", k28Jan);
    open();
    // One Yes for "Are you Sure ?"; no bhavcopy was written, so the run stops at the path check.
    f.ui().answer(MsgAnswer::Yes);
    QTest::mouseClick(child<QPushButton>("cmdSquareOff"), Qt::LeftButton);
    ASSERT_EQ(f.ui().shown.size(), 2);
    EXPECT_EQ(f.ui().shown[1].text, "Select Exchange BhaveCopy in .CSV format by Double Clicking Path!!!");
    EXPECT_EQ(f.ui().shown[1].title, "Can't Continue");
    // Nothing was booked.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 0);
    EXPECT_TRUE(child<QPushButton>("cmdSquareOff")->isEnabled());
}

// Yes with no sheet expiring on the chosen day books nothing, and says so.
TEST_F(SquareOffWindow, NoExpiringSheetSaysNothingWasBooked)
{
    sheet("TCS", k28Jan);
    open();
    QTest::mouseClick(child<QRadioButton>("optManual"), Qt::LeftButton);
    ASSERT_TRUE(items("comExpirySheet").isEmpty());
    // Drops what opening the window showed, so the texts compared are only those from this click.
    f.ui().shown.clear();
    f.ui().answer(MsgAnswer::Yes);
    QTest::mouseClick(child<QPushButton>("cmdSquareOff"), Qt::LeftButton);
    ASSERT_EQ(f.ui().texts(), QStringList({"Are you Sure ?", "No expiring sheet to square off: nothing was booked."}));
    EXPECT_EQ(f.ui().shown[1].title, "Auto Square Off");
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 0);
    EXPECT_TRUE(child<QPushButton>("cmdSquareOff")->isEnabled());
}

TEST_F(SquareOffWindow, AllPassesRollEveryExpiringSheetAndSkipCurrencies)
{
    // Each symbol gets a December and a January sheet; USDINR is the currency among them.
    for (const char *symbol : {"ACC", "BEL", "USDINR"}) {
        sheet(symbol, k31Dec);
        sheet(symbol, k28Jan);
    }
    QSqlQuery q = f.ctx().db.query();
    // Sets ExpFuture to 7 on every January sheet so that its move to the December sheet can be
    // counted.
    ASSERT_TRUE(q.exec("UPDATE TempSheetList SET ExpFuture = 7 WHERE ExpSort = 20270128"));
    open();
    auto *path = child<QLineEdit>("txtBhavcopyPath");
    QDir().mkpath(f.file("Outputs"));
    // A header with no settlement lines, so no rate is found for anything.
    kav::test::writeBytes(path->text(), "INSTRUMENT,SYMBOL,EXPIRY_DT,STRIKE_PR\r\n");

    QTest::mouseClick(child<QPushButton>("cmdSquareOff"), Qt::LeftButton); // Yes to everything

    EXPECT_TRUE(items("comExpirySheet").isEmpty());
    // The flat futures roll with nothing found in the file needed; the charges move.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList WHERE ExpSort = 20261231 AND ExpFuture = 7"), 2);
    // USDINR's January sheet keeps its 7, having been skipped.
    EXPECT_EQ(f.value("SELECT ExpFuture FROM TempSheetList WHERE Sheet = 'USDINR|28-Jan-2027'").toDouble(), 7);
    EXPECT_EQ(f.ui().texts().count("Are you Sure ?"), 1);
    // One pass each for ACC and BEL, none for USDINR.
    EXPECT_EQ(f.ui().texts().filter("Squared off : ").size(), 2);
}

// "Remove from List ?" defaults to No. A No used to run the pass again on the same expiring sheet
// until the answer was Yes, booking its later sheets' square-off once more each time.
TEST_F(SquareOffWindow, EachExpiringSheetHasOnePassARunWhateverTheAnswer)
{
    struct Outcome {
        QStringList track, strikes, sheets, expiring, questions;
    };
    // Each answer gets its own Rig, so both runs start from the same sheets, trades and rates.
    auto runAnswering = [](MsgAnswer answer) {
        Rig t;
        // NIFTY has three sheets, TCS and USDINR two each; the 31 Dec sheets are the expiring
        // ones.
        t.sheet("NIFTY", k31Dec);
        const QString niftyJan = t.sheet("NIFTY", k28Jan);
        const QString niftyFeb = t.sheet("NIFTY", QDate(2027, 2, 25));
        t.sheet("TCS", k31Dec);
        const QString tcsJan = t.sheet("TCS", k28Jan);
        t.sheet("USDINR", k31Dec);
        t.sheet("USDINR", k28Jan);
        t.trade(niftyJan, "FUT", 0, 50, 24100);
        t.trade(niftyJan, "CE", 24200, -75, 120);
        t.trade(niftyJan, "PE", 24000, 50, 90);
        t.trade(niftyJan, "CE", 23800, 50, 100); // flat, 1,500 realised
        t.trade(niftyJan, "CE", 23800, -50, 130);
        t.trade(niftyFeb, "FUT", 0, -25, 24300);
        t.trade(niftyFeb, "CE", 24500, 25, 200);
        t.trade(tcsJan, "FUT", 0, 150, 4000);
        t.open();
        QApplication::setActiveWindow(t.window.get());
        EXPECT_TRUE(t.child<QRadioButton>("optClose")->isChecked());
        EXPECT_TRUE(t.child<QCheckBox>("chkAll")->isChecked());
        // Rates for every open NIFTY position and the TCS future; the flat 23800 call needs none.
        t.writeBhavcopy({bhavLine("FUTIDX", "NIFTY", "28-Jan-2027", "0", "XX", "24150"),
                         bhavLine("OPTIDX", "NIFTY", "28-Jan-2027", "24200", "CE", "110"),
                         bhavLine("OPTIDX", "NIFTY", "28-Jan-2027", "24000", "PE", "95"),
                         bhavLine("FUTIDX", "NIFTY", "25-Feb-2027", "0", "XX", "24350"),
                         bhavLine("OPTIDX", "NIFTY", "25-Feb-2027", "24500", "CE", "210"),
                         bhavLine("FUTSTK", "TCS", "28-Jan-2027", "0", "XX", "4010")});
        t.f.ui().answer(MsgAnswer::Yes); // Are you Sure ?
        // More answers than the run has questions: an extra pass would take one.
        for (int i = 0; i < 6; ++i)
            t.f.ui().answer(answer);

        // Enter on the focused default button starts the run.
        t.child<QPushButton>("cmdSquareOff")->setFocus();
        QTest::keyClick(t.child<QPushButton>("cmdSquareOff"), Qt::Key_Return);

        Outcome o;
        // Ordered by rowid so that both runs list their bookings in the order they were made.
        o.track = t.rows("SELECT Sheet, F_O, Strike, Units, Traded, TradeNo, TradeNum FROM TempTrack ORDER BY rowid");
        o.strikes = t.rows("SELECT Sheet, Strike, C_P, Units, Traded FROM TempSheets ORDER BY Sheet, Strike, C_P");
        o.sheets = t.rows("SELECT Sheet, Future, Traded, FutR, ExpFuture, ExpOptions FROM TempSheetList ORDER BY Sheet");
        o.expiring = t.items("comExpirySheet");
        for (const auto &shown : t.f.ui().shown) {
            if (shown.title == "Remove from Current List") {
                // Only the first line, "Squared off : <sheet>", is kept.
                o.questions << shown.text.section('\n', 0, 0);
                EXPECT_EQ(shown.defaultButton, 2) << "No is the default";
            }
        }
        // Besides the questions, only "Are you Sure ?" was shown.
        EXPECT_EQ(t.f.ui().shown.size(), o.questions.size() + 1) << t.f.ui().texts().join("\n").toStdString();
        EXPECT_TRUE(t.child<QPushButton>("cmdSquareOff")->isEnabled());
        return o;
    };

    const Outcome yes = runAnswering(MsgAnswer::Yes);
    const Outcome no = runAnswering(MsgAnswer::No);

    auto lines = [](const QStringList &l) { return l.join('\n').toStdString(); };
    EXPECT_EQ(lines(yes.questions), "Squared off : NIFTY|31-Dec-2026\nSquared off : TCS|31-Dec-2026");
    EXPECT_EQ(lines(no.questions), lines(yes.questions));
    EXPECT_EQ(lines(yes.expiring), "");
    EXPECT_EQ(lines(no.expiring), "NIFTY|31-Dec-2026\nTCS|31-Dec-2026") << "No keeps the sheet listed";
    // 3 futures, 3 open options and 1 flat one: four bookings each.
    EXPECT_EQ(yes.track.filter(" | 0 | 0").size(), 4 * 7);
    // Identical tables show that a No books nothing more than a Yes does.
    EXPECT_EQ(lines(no.track), lines(yes.track));
    EXPECT_EQ(lines(no.strikes), lines(yes.strikes));
    EXPECT_EQ(lines(no.sheets), lines(yes.sheets));
    // The expiring sheet holds the later sheets' gains once: (24150 - 24100) x 50 + (24300 - 24350) x 25.
    EXPECT_TRUE(no.sheets.contains("NIFTY|31-Dec-2026 | 0 | 1250 | 1250 | 0 | 0")) << no.sheets.join("\n").toStdString();
}

// A run used to show one box per later sheet listing every position without a rate, taller than
// the screen; now the run tells them in one box of the first few, and the log holds them all.
TEST_F(SquareOffWindow, PositionsWithoutARateAreToldInOneShortBoxARun)
{
    sheet("NIFTY", k31Dec);
    const QString jan = sheet("NIFTY", k28Jan);
    const QString feb = sheet("NIFTY", QDate(2027, 2, 25));
    sheet("TCS", k31Dec);
    const QString tcsJan = sheet("TCS", k28Jan);
    // Fifty alternating calls and puts: i = 49 gives a 23200 put at 149 in January and at 199 in
    // February.
    for (int i = 0; i < 50; ++i) {
        trade(jan, i % 2 ? "PE" : "CE", 22000 + 50 * (i / 2), 25, 100 + i);
        trade(feb, i % 2 ? "PE" : "CE", 22000 + 50 * (i / 2), -25, 150 + i);
    }
    trade(tcsJan, "CE", 4000, 150, 30);
    open();
    // Only the January future has a rate, so none of the 101 options (50 in January, 50 in
    // February and the TCS call) can close.
    writeBhavcopy({bhavLine("FUTIDX", "NIFTY", "28-Jan-2027", "0", "XX", "24150")});

    QTest::mouseClick(child<QPushButton>("cmdSquareOff"), Qt::LeftButton); // Yes to everything

    const QStringList texts = f.ui().texts();
    for (const QString &text : texts)
        EXPECT_LE(lineCount(text), 40) << text.left(200).toStdString();
    const QStringList told = texts.filter("No close-out rate");
    ASSERT_EQ(told.size(), 1) << texts.join("\n---\n").toStdString();
    EXPECT_TRUE(told[0].startsWith("No close-out rate for these positions, left as they are:\r" + jan
                                   + "  22000 CE  25 @ 100\r"))
        << told[0].toStdString();
    // 101 positions less 81 leaves 20 listed in the box.
    EXPECT_TRUE(told[0].endsWith("\rand 81 more, listed in the log")) << told[0].toStdString();
    // Told after the last question.
    EXPECT_EQ(texts.last(), told[0]);
    const QStringList logged = f.newLogLines().filter("No close-out rate, left as it is: ");
    EXPECT_EQ(logged.size(), 101);
    EXPECT_EQ(logged.filter(feb + "  23200 PE  -25 @ 199").size(), 1);
    EXPECT_EQ(logged.filter(tcsJan + "  4000 CE  150 @ 30").size(), 1);
    // Left as they were.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheets WHERE Sheet IN (?, ?) AND C_P IN ('CE', 'PE') AND Units <> 0",
                      {jan, feb}),
              100);
    // No option got a square-off booking.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE F_O IN ('CE', 'PE') AND TradeNo = 0"), 0);
}

// Each pass reads the date, the expiring sheet, the later sheets and the method as it goes, and
// the revaluations let the event loop run between them: the window's inputs wait until the run
// has ended, however it ends. A date changed mid-run used to carry the run over another date's
// sheets with the first date's bhavcopy.
TEST_F(SquareOffWindow, TheInputsWaitThroughARunAndComeBackAfter)
{
    // Every input the run reads; each must stay disabled while the run is under way.
    const char *inputs[] = {"DTPicker1", "comExpirySheet", "lstSheets",    "chkFutures",
                            "chkOptions", "chkAll",        "frmMethod",    "txtBhavcopyPath",
                            "MSHFlexGrid1", "cmdSquareOff", "cmdCreateCurrentMonthPortfolios"};
    struct Case {
        const char *name;
        MsgAnswer sure;
        bool bhavcopy;
        int passes; // "Squared off : " questions
    } cases[] = {
        {"a run of two passes", MsgAnswer::Yes, true, 2},
        {"No to \"Are you Sure ?\"", MsgAnswer::No, true, 0},
        {"no bhavcopy", MsgAnswer::Yes, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig t;
        for (const char *symbol : {"ACC", "BEL"}) {
            t.sheet(symbol, k31Dec);
            t.trade(t.sheet(symbol, k28Jan), "FUT", 0, 50, 100);
        }
        t.open();
        if (c.bhavcopy)
            t.writeBhavcopy({bhavLine("FUTSTK", "ACC", "28-Jan-2027", "0", "XX", "110"),
                             bhavLine("FUTSTK", "BEL", "28-Jan-2027", "0", "XX", "120")});
        QStringList live; // inputs found usable while the run was under way
        int looks = 0;
        // Records any input found enabled; it is called while a box is up and at each yield to the
        // event loop.
        auto look = [&] {
            ++looks;
            for (const char *name : inputs)
                if (t.child<QWidget>(name)->isEnabled() && !live.contains(QLatin1String(name)))
                    live << QLatin1String(name);
        };
        // The hooks capture this iteration's locals by reference, so they are set only around the
        // click.
        t.f.ui().whileShown = [&](const QString &) { look(); };
        t.f.ui().onYield = look;
        t.f.ui().answer(c.sure);
        QTest::mouseClick(t.child<QPushButton>("cmdSquareOff"), Qt::LeftButton);
        t.f.ui().whileShown = nullptr;
        t.f.ui().onYield = nullptr;

        EXPECT_EQ(t.f.ui().texts().filter("Squared off : ").size(), c.passes);
        // Even a run with no pass must be looked at at least once, through "Are you Sure ?" or the
        // refusal box.
        EXPECT_GT(looks, c.passes);
        EXPECT_EQ(live, QStringList());
        for (const char *name : inputs)
            EXPECT_TRUE(t.child<QWidget>(name)->isEnabled()) << name;
        EXPECT_TRUE(t.child<QPushButton>("cmdExit")->isEnabled());
        // The date is back where it started: 31 Dec.
        EXPECT_EQ(t.child<QDateEdit>("DTPicker1")->date(), k31Dec);
    }
}

TEST_F(SquareOffWindow, ThePathDialogFiltersByTheSheetsKind)
{
    // USDINR sheets make the path dialog filter DBF files rather than CSV.
    sheet("USDINR", k31Dec);
    sheet("USDINR", k28Jan);
    open();
    QString filter, proposed;
    const QString picked = f.file("Outputs/usd_FO.dbf");
    // Replaces the file dialog: it records the proposed path and filter and returns picked.
    window->chooseFile = [&](const QString &p, const QString &fl) {
        proposed = p;
        filter = fl;
        return picked;
    };
    // picked does not exist yet, so the first choice is refused with "File Doesn't Exists !".
    QTest::mouseDClick(child<QLineEdit>("txtBhavcopyPath"), Qt::LeftButton);
    EXPECT_EQ(filter, "DBF Files (*.dbf)");
    EXPECT_EQ(proposed, f.file("Outputs/fo31DEC2026bhav.csv"));
    EXPECT_EQ(f.ui().texts(), QStringList{"File Doesn't Exists !"});
    QDir().mkpath(f.file("Outputs"));
    kav::test::writeBytes(picked, "x");
    QTest::mouseDClick(child<QLineEdit>("txtBhavcopyPath"), Qt::LeftButton);
    // Once the file exists, the chosen path is taken.
    EXPECT_EQ(child<QLineEdit>("txtBhavcopyPath")->text(), picked);
}

} // namespace
