/*
 * Drives the frmDaysDecement window with simulated input. It checks what the window shows, what it
 * writes to Settings and the settings file, and the day-decrement steps it builds in
 * f.decrement(). ValuationFixture is built with 11:40 on kToday as its time, so the step reached
 * on OK is fixed. open() creates the window on the fixture's context and decrement object and
 * waits until it is active. type() and typeTime() replace a line edit's text or type into a time
 * picker's sections, and clickBox()/clickOK() click where a user would. The tests cover opening
 * values, OK with good and bad input, the currency market, the one-window rule and typing into
 * date and time parts.
 */
#include "book/ui/frmDaysDecement.h"
#include "store/settings.h"
#include "support/dateboxclick.h"
#include "support/valuationfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <memory>

using namespace kav;
using kav::test::ValuationFixture;

namespace {

const QDate kToday(2026, 12, 14);

class DaysDecrementWindow : public ::testing::Test {
protected:
    // The fixture's date-time stands for now: txtDate opens on 14/12/2026, and the step applied on
    // OK follows from 11:40.
    DaysDecrementWindow() : f(QDateTime(kToday, QTime(11, 40))) {}

    frmDaysDecement &open()
    {
        window = std::make_unique<frmDaysDecement>(f.ctx(), f.decrement());
        window->show();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *window;
    }
    // Looks up a child by object name and type. A missing widget fails the expectation with its
    // name, and null is returned.
    template <class T>
    T *child(const char *name)
    {
        T *w = window->findChild<T *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Ctrl+A then Backspace empties the box, so the typed text replaces the old value instead of
    // adding to it.
    void type(const char *box, const QString &text)
    {
        auto *e = child<QLineEdit>(box);
        e->setFocus();
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
    }
    // Types a clock time into a time picker, section by section as a user does.
    void typeTime(const char *box, const QString &hhmm)
    {
        auto *e = child<QTimeEdit>(box);
        e->setFocus();
        e->setSelectedSection(QDateTimeEdit::HourSection);
        QTest::keyClicks(e, hhmm.left(2) + hhmm.mid(3, 2)); // a full hour moves on to the minutes
    }
    // Buttons are clicked on their indicator, where a user aims.
    void clickBox(const char *name)
    {
        auto *b = child<QAbstractButton>(name);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    }
    void clickOK() { QTest::mouseClick(child<QPushButton>("cmdOK"), Qt::LeftButton); }
    QByteArray settingsFile() { return kav::test::readBytes(f.ctx().paths.settingsFile()); }

    ValuationFixture f;
    std::unique_ptr<frmDaysDecement> window;
};

} // namespace

TEST_F(DaysDecrementWindow, OpensWithTheSettingsOfTheFuturesMarket)
{
    f.ctx().settings.strVARMktStep = "7";
    f.ctx().settings.strCalcVAR = "1";
    f.ctx().settings.dblAutoDecrementDaysEndTimeNFO = 15.3;
    auto &w = open();
    EXPECT_EQ(w.windowTitle(), "DaysDecrement");
    EXPECT_EQ(child<QDateEdit>("txtDate")->text(), "14/12/2026");
    EXPECT_EQ(child<QTimeEdit>("txtStartTime")->text(), "09:15");
    // A stored time of 15.3 shows as 15:30: hours before the point and minutes as the two
    // decimals. 10, 17, 9.3 and 16.45 below read the same way.
    EXPECT_EQ(child<QTimeEdit>("txtEndTime")->text(), "15:30");
    // No steps setting was made, so this is the default of 15 minutes, which the refusal test
    // below also expects to stay unchanged.
    EXPECT_EQ(child<QLineEdit>("txtSteps")->text(), "15");
    EXPECT_EQ(child<QLineEdit>("txtPriceDiff")->text(), "7");
    EXPECT_EQ(child<QLineEdit>("txtIVDiff")->text(), "0");
    EXPECT_TRUE(child<QRadioButton>("optNFO")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("chkAutoDecrementDays")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("chkCalcVAR")->isChecked());
    EXPECT_EQ(child<QPushButton>("cmdExit")->text(), "E&xit");
    ASSERT_TRUE(w.grab().save("/tmp/frmDaysDecement.png"));
}

TEST_F(DaysDecrementWindow, OkSwitchesTheDecrementOnAndAppliesTheStepReached)
{
    // The sheet expires three days after kToday, so taking part of a day off shows in its Days
    // column.
    const QString sheet = f.valuedSheet("TCS", kToday.addDays(3), 1000, 3, 0, 3);
    open();
    clickBox("chkAutoDecrementDays");
    typeTime("txtStartTime", "10:00");
    type("txtSteps", "30");
    type("txtPriceDiff", "12");
    clickOK();

    const Settings &s = f.ctx().settings;
    EXPECT_EQ(s.intAutoDecrementDays, 1);
    EXPECT_EQ(s.dblAutoDecrementDaysStartTimeNFO, 10);
    EXPECT_EQ(s.dblAutoDecrementDaysEndTimeNFO, 15.3);
    EXPECT_EQ(s.lngAutoDecrementDaysStepsTimeNFO, 30);
    EXPECT_EQ(s.strVARMktStep, "12");
    EXPECT_EQ(s.strCalcVAR, "0");
    // 10:00 to 15:30 by 30 minutes: 11 steps, the last at 15:30; 11:40 has reached 11:30.
    const QList<DayStep> &steps = f.decrement().DayStepsNFO();
    // StepMinute counts minutes from midnight: 630 is 10:30, one 30-minute step after the 10:00
    // start, and 330 minutes to 15:30 make 11 steps.
    ASSERT_EQ(steps.size(), 11);
    EXPECT_EQ(steps[0].StepMinute, 630);
    // 690 is 11:30, the latest step not after the fixture's 11:40.
    EXPECT_EQ(f.decrement().lastDayStep(DaySegment::NFO), "690");
    // 2.7273 fits three days less 3/11 of a day, since three of the eleven steps (630, 660 and
    // 690) have been reached.
    EXPECT_DOUBLE_EQ(f.value("SELECT Days FROM TempSheetList WHERE Sheet = ?", {sheet}).toDouble(), 2.7273);
    EXPECT_EQ(f.decrement().dayDecrementDate(), kToday);
    const QByteArray file = settingsFile();
    EXPECT_TRUE(file.contains("[AutoDecrementDays]=1\r\n")) << file.constData();
    EXPECT_TRUE(file.contains("[AutoDecrementDaysStepsTimeNFO]=30\r\n")) << file.constData();
    EXPECT_TRUE(file.contains("[VARMktStep]=12\r\n"));
    // A successful OK shows no message.
    EXPECT_TRUE(f.ui().shown.isEmpty());
    EXPECT_TRUE(window->isVisible()); // stays open
}

TEST_F(DaysDecrementWindow, CurrencyMarketChangesOnlyItsOwnTimes)
{
    open();
    clickBox("chkAutoDecrementDays");
    clickBox("optNCD");
    EXPECT_EQ(child<QTimeEdit>("txtEndTime")->text(), "15:30"); // not reloaded
    typeTime("txtEndTime", "17:00");
    clickOK();
    const Settings &s = f.ctx().settings;
    EXPECT_EQ(s.dblAutoDecrementDaysEndTimeNCD, 17);
    EXPECT_EQ(s.dblAutoDecrementDaysEndTimeNFO, 15.3);
    // Only the chosen market's steps are built. The untouched start time 09:15 to 17:00 is 465
    // minutes, and at the default 15 minutes that makes 31 steps.
    EXPECT_EQ(f.decrement().DayStepsNCD().size(), 31);
    EXPECT_TRUE(f.decrement().DayStepsNFO().isEmpty());
}

TEST_F(DaysDecrementWindow, BadValuesAreRefusedAndNothingIsSaved)
{
    // A text that is no number only takes the focus back; a number the box cannot take is named.
    struct Case {
        const char *box;
        QString text;
        const char *message;
    };
    const char *steps = "Steps in Minutes: enter a whole number from 1 to 1440";
    const char *market = "Market %: enter a number from -100 to 100";
    const Case cases[] = {
        {"txtSteps", "abc", ""},          {"txtSteps", "0", steps},           {"txtSteps", "0.4", steps},
        {"txtSteps", "-15", steps},       {"txtSteps", "2147483647", steps},  {"txtSteps", "99999999999", steps},
        {"txtSteps", "1e400", steps},     {"txtSteps", "1441", steps},        {"txtPriceDiff", "x", ""},
        {"txtPriceDiff", "1e400", market}, {"txtPriceDiff", "101", market},   {"txtIVDiff", "", ""},
        {"txtIVDiff", "-100.5", "IV %: enter a number from -100 to 100"},
    };
    // Every case is compared with this one snapshot, so no refused OK may write the file.
    const QByteArray before = settingsFile();
    for (const Case &c : cases) {
        const std::string what = std::string(c.box) + " = " + c.text.toStdString();
        // A fresh window for each case, since the previous one is destroyed at the end of the
        // loop.
        open();
        clickBox("chkAutoDecrementDays");
        type(c.box, c.text);
        // Messages from earlier cases are cleared, so only what OK shows is compared.
        f.ui().shown.clear();
        clickOK();
        // A refused value sends focus back to its box, whether or not a message was shown.
        EXPECT_EQ(QApplication::focusWidget(), child<QWidget>(c.box)) << what;
        EXPECT_EQ(f.ctx().settings.intAutoDecrementDays, 0) << what;
        EXPECT_EQ(f.ctx().settings.lngAutoDecrementDaysStepsTimeNFO, 15) << what;
        EXPECT_EQ(settingsFile(), before) << what;
        // An empty message in the table means OK must show nothing; otherwise exactly that one
        // text is expected.
        EXPECT_EQ(f.ui().texts(), *c.message ? QStringList{c.message} : QStringList()) << what;
        EXPECT_TRUE(f.decrement().DayStepsNFO().isEmpty()) << what;
        window.reset();
    }
}

// The start box keeps its 09:15 default, so typing 09:15 as the end makes the two equal.
TEST_F(DaysDecrementWindow, StartEqualToEndIsRefused)
{
    const QByteArray before = settingsFile();
    open();
    clickBox("chkAutoDecrementDays");
    typeTime("txtEndTime", "09:15");
    clickOK();
    ASSERT_EQ(f.ui().shown.size(), 1);
    EXPECT_EQ(f.ui().shown[0].text, "Start Time and End Time must differ");
    // Focus goes to the end time, the box that was just typed into.
    EXPECT_EQ(QApplication::focusWidget(), child<QWidget>("txtEndTime"));
    EXPECT_EQ(f.ctx().settings.intAutoDecrementDays, 0);
    EXPECT_EQ(settingsFile(), before);
    EXPECT_TRUE(f.decrement().DayStepsNFO().isEmpty());
}

TEST_F(DaysDecrementWindow, OneWindowPerOwner)
{
    QWidget owner;
    // A QPointer turns null when the window is deleted, which lets the test see what Exit does.
    QPointer<frmDaysDecement> first = ShowDaysDecrement(f.ctx(), f.decrement(), &owner);
    EXPECT_EQ(ShowDaysDecrement(f.ctx(), f.decrement(), &owner), first.data());
    EXPECT_TRUE(first->isVisible());
    QTest::mouseClick(first->findChild<QPushButton *>("cmdExit"), Qt::LeftButton);
    // Running the pending DeferredDelete events deletes a window that Exit scheduled for deletion,
    // so the pointer reads null right after.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(ShowDaysDecrement(f.ctx(), f.decrement(), &owner), nullptr);
}

// A time or date typed the way a user does: one part of the box clicked, then the digits, with or
// without the separators, or over the whole text selected. The digits go to the part clicked and
// on to the next part when it is full.
TEST_F(DaysDecrementWindow, ATimeTypedIntoAClickedBoxIsTheTimeSet)
{
    using S = QDateTimeEdit;
    struct Case {
        const char *box;
        S::Section part; // where the click lands
        bool selectAll;  // Ctrl+A after the click
        const char *typed;
        const char *shown;
    } cases[] = {
        {"txtDate", S::YearSection, false, "2027", "14/12/2027"},
        {"txtDate", S::MonthSection, false, "03", "14/03/2026"},
        {"txtDate", S::MonthSection, false, "032027", "14/03/2027"},
        {"txtDate", S::DaySection, false, "15122026", "15/12/2026"},
        {"txtDate", S::DaySection, false, "16/12/2026", "16/12/2026"},
        {"txtDate", S::YearSection, true, "15122026", "15/12/2026"},
        {"txtDate", S::MonthSection, true, "16/12/2026", "16/12/2026"},
        {"txtStartTime", S::MinuteSection, false, "30", "09:30"},
        {"txtStartTime", S::HourSection, false, "10", "10:15"},
        {"txtStartTime", S::HourSection, false, "0826", "08:26"},
        {"txtStartTime", S::HourSection, false, "08:26", "08:26"},
        {"txtStartTime", S::MinuteSection, true, "08:27", "08:27"},
        {"txtEndTime", S::MinuteSection, true, "1645", "16:45"},
        {"txtEndTime", S::HourSection, false, "16:45", "16:45"},
    };
    open();
    for (const Case &c : cases) {
        auto *box = child<QDateTimeEdit>(c.box);
        box->setDate(kToday); // a time box keeps its own day
        // Every case starts from 09:15 on kToday, so each expected text follows from that start
        // and the digits typed.
        box->setTime(QTime(9, 15));
        // Focus is moved away first, so the click itself must give the box focus, as checked next.
        child<QLineEdit>("txtSteps")->setFocus();
        ASSERT_TRUE(test::clickPart(box, c.part)) << c.box << " part " << c.part;
        ASSERT_EQ(QApplication::focusWidget(), box) << c.box;
        if (c.selectAll)
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, QLatin1String(c.typed));
        // For example, MonthSection with "032027" fills the month with 03, moves on to the year
        // and gives 14/03/2027. HourSection with "10" changes only the hour and leaves 10:15.
        EXPECT_EQ(box->text(), QLatin1String(c.shown)) << c.box << " part " << c.part << " typed " << c.typed;
    }
    // What OK stores is what was typed: the year and the minutes clicked and typed over.
    clickBox("chkAutoDecrementDays");
    auto *date = child<QDateEdit>("txtDate");
    date->setDate(kToday);
    ASSERT_TRUE(test::clickPart(date, QDateTimeEdit::YearSection));
    QTest::keyClicks(date, "2027");
    auto *start = child<QTimeEdit>("txtStartTime");
    start->setTime(QTime(9, 15));
    ASSERT_TRUE(test::clickPart(start, QDateTimeEdit::MinuteSection));
    QTest::keyClicks(start, "30");
    clickOK();
    EXPECT_EQ(f.ctx().settings.dblAutoDecrementDaysStartTimeNFO, 9.3);
    // 16.45 was left in the end box by the loop's last case, which typed 16:45. The start shows
    // only the minutes typed over 09:15, and the date only the year.
    EXPECT_EQ(f.ctx().settings.dblAutoDecrementDaysEndTimeNFO, 16.45);
    EXPECT_EQ(f.decrement().dayDecrementDate(), QDate(2027, 12, 14));
}
