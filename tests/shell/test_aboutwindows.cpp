// The lock, About, What's New and shortcut windows, opened and driven offscreen.
#include "shell/accounts.h"
#include "shell/session.h"
#include "shell/ui/frmAbout.h"
#include "shell/ui/frmLockWorkstation.h"
#include "shell/ui/frmShortCuts.h"
#include "shell/ui/frmTip.h"
#include "support/fixtures.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace kav {
namespace {

// A logged-in "merlo" (password "tiger") and a second account "dealer" (password "other").
class Lock : public ::testing::Test {
protected:
    // Builds a store with two accounts whose passwords differ, marks the session as the default
    // account's, and opens the lock over a shown owner window. The owner is shown before locking
    // so the tests can watch it go disabled and come back.
    Lock() : session(t.ctx())
    {
        t.open();
        EXPECT_TRUE(LoginAccounts(t.ctx()).SetDefaultPassword("tiger", "tiger"));
        QSqlQuery q(t.ctx().db.sql());
        q.prepare("INSERT INTO UserPassword (User, Password) VALUES (?, ?)");
        q.addBindValue(QStringLiteral("dealer"));
        // The second account's password goes in already hashed, the form the login reads, so
        // "other" is a real password that the lock must still refuse.
        q.addBindValue(LoginAccounts::hashLoginPassword("other"));
        EXPECT_TRUE(q.exec());
        session.login.strUserName = QStringLiteral("merlo");
        main.show();
        lock = ShowLockWorkstation(session, &main);
    }

    // Clearing first makes each try stand alone, whatever the previous failure left in the field;
    // Return then submits the text as typed.
    void type(const QString &password)
    {
        lock->txtPassword->clear();
        QTest::keyClicks(lock->txtPassword, password);
        QTest::keyClick(lock->txtPassword, Qt::Key_Return);
    }

    // Declared before session on purpose: members are built in declaration order, and session's
    // initializer reads t.ctx(), so moving t below session would hand it a context not yet built.
    test::TempRoot t;
    Session session;
    QWidget main;
    // A QPointer turns null once the window is deleted, which is how the tests see that unlocking
    // or closing really took the window away, not just hid it.
    QPointer<frmLockWorkstation> lock;
};

TEST_F(Lock, OnlyThePasswordOfTheUserWhoLoggedInUnlocks)
{
    EXPECT_TRUE(lock->isVisible());
    // While the lock is up the owner is disabled but the lock itself is not, so typing reaches
    // only the password field.
    EXPECT_FALSE(main.isEnabled());
    EXPECT_TRUE(lock->isEnabled());
    EXPECT_EQ(lock->windowTitle(), "Lock WorkStation");
    EXPECT_EQ(lock->lblLockWorkstation->text(), "----: Lock WorkStation :---");
    EXPECT_EQ(lock->txtPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(lock->txtPassword->maxLength(), 10);
    EXPECT_EQ(lock->txtPassword->toolTip(), "Enter Password to Unlock the Application");
    EXPECT_TRUE(lock->windowFlags() & Qt::FramelessWindowHint);

    // Another account's password, or none, leaves everything locked; there is no limit on tries.
    for (const QString &wrong : {QStringLiteral("other"), QStringLiteral(""), QStringLiteral("tigers")}) {
        // The fixture records every message box it is asked to show; emptying the list gives each
        // try its own count.
        t.ui().shown.clear();
        type(wrong);
        // Exactly one message per wrong try; the streamed text names the password that failed the
        // check.
        ASSERT_EQ(t.ui().shown.size(), 1) << wrong.toStdString();
        EXPECT_EQ(t.ui().shown[0].text, "Invalid User/Password, try again!");
        EXPECT_EQ(t.ui().shown[0].title, "Login Failed!");
        ASSERT_TRUE(lock);
        EXPECT_TRUE(lock->isVisible());
        EXPECT_FALSE(main.isEnabled());
        // After a failure the rejected text is left selected, so typing again would replace it.
        EXPECT_EQ(lock->txtPassword->selectedText(), wrong);
    }

    // The log-in's own comparison: blanks around it and letter case do not count.
    t.ui().shown.clear();
    // Only the surrounding blanks and the case differ from the logged-in account's "tiger", so
    // this unlocks with no message.
    type(" TIGER");
    EXPECT_TRUE(t.ui().shown.isEmpty());
    // The window goes away through the event loop rather than inside the key press, so the test
    // polls for up to 2000 ms until the QPointer clears.
    EXPECT_TRUE(QTest::qWaitFor([&] { return lock.isNull(); }, 2000));
    EXPECT_TRUE(main.isEnabled());
}

TEST_F(Lock, NoCloseCommandOrEscapeGetsPastIt)
{
    // close() returns false when the window refuses the close, which is what keeps the lock up
    // here.
    EXPECT_FALSE(lock->close());
    QTest::keyClick(lock->txtPassword, Qt::Key_Escape);
    QTest::keyClick(lock->txtPassword, Qt::Key_F4, Qt::AltModifier);
    // Lets anything queued by Escape or Alt+F4 run before the window's state is checked.
    QCoreApplication::processEvents();
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->isVisible());
    EXPECT_FALSE(main.isEnabled());
    // Refused close attempts stay silent: no message box is shown for them.
    EXPECT_TRUE(t.ui().shown.isEmpty());
}

TEST(About, ShowsTitleCompanyAndTheRunningVersion)
{
    // The version is process-wide, so it is saved here and put back at the end; the EXPECT checks
    // in between do not abort, so the restore always runs.
    const QString before = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion("1.1.159");
    QWidget owner;
    frmAbout *about = ShowAbout(&owner);
    // A second request while one is open hands back the same window instead of making another.
    EXPECT_EQ(ShowAbout(&owner), about); // one at a time
    EXPECT_EQ(about->windowTitle(), "About Kaviron");
    EXPECT_EQ(about->lblTitle->text(), "Kaviron");
    EXPECT_EQ(about->lblCompany->text(), "Varnex Corporation");
    EXPECT_EQ(about->lblVersion->text(), "Version 1.1.159");
    EXPECT_EQ(about->lblDisclaimer->text(),
              "Warning: Any Modification of System Settings May Cause Unrcoverable Damages. Varnex is not "
              "Responsible for any Loss of Data/System/or Hardware Faults and/or any Financial Loss in any cases.");
    QPointer<frmAbout> open = about;
    // Escape closes the window; the wait then confirms it was also deleted.
    QTest::keyClick(about, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return open.isNull(); }, 2000));
    QCoreApplication::setApplicationVersion(before);
}

// m_dir is declared before options so the temporary folder exists when the options file path is
// built from it; stored() shows "unset" when no value has been written.
class WhatsNew : public ::testing::Test {
protected:
    QString stored() const { return options.value(kTipsSection, kTipsKey, "unset"); }
    QTemporaryDir m_dir;
    UserOptions options{m_dir.filePath("options.ini")};
    QWidget owner;
};

TEST_F(WhatsNew, EntriesWrapAsDateAndItemsAndCycle)
{
    frmTip tip(options);
    // Form_Load returning true means the window stays open; with nothing stored yet the startup
    // box starts ticked.
    ASSERT_TRUE(tip.Form_Load());
    tip.show();
    EXPECT_EQ(tip.windowTitle(), "Updates of Varnex_Kaviron Versions");
    EXPECT_EQ(tip.Label1->text(), "Did you know...");
    EXPECT_TRUE(tip.chkLoadTipsAtStartup->isChecked());
    // Tips are numbered from 1. Each text is a date, a blank line, then numbered items, each item
    // followed by a blank line, all with CR LF ends.
    EXPECT_EQ(tip.currentTip(), 1);
    EXPECT_EQ(tip.lblTipText->text(), "25/02/2022\r\n\r\n1) Load Pravix Position File\r\n\r\n2) Load Odin Position\r\n\r\n");
    EXPECT_EQ(frmTip::builtInTips().size(), 17);

    // Four clicks go from tip 1 to tip 5; the loop variable only names the tip each click lands
    // on.
    for (int i = 2; i <= 5; ++i)
        QTest::mouseClick(tip.cmdNextTip, Qt::LeftButton);
    EXPECT_EQ(tip.lblTipText->text(), "24/01/2013\r\n\r\n1) Currency DeltaNeutral in Decimals\r\n\r\n");
    // Twelve more clicks reach the last of the 17 tips, and the click after that wraps back to tip
    // 1.
    for (int i = 6; i <= 17; ++i)
        QTest::mouseClick(tip.cmdNextTip, Qt::LeftButton);
    EXPECT_EQ(tip.currentTip(), 17);
    EXPECT_TRUE(tip.lblTipText->text().startsWith("28/05/2011\r\n\r\n1) Minor Changes in Startup Refresh\r\n\r\n"));
    EXPECT_TRUE(tip.lblTipText->text().endsWith("8) Copy Option on Summary Sheet\r\n\r\n"));
    QTest::mouseClick(tip.cmdNextTip, Qt::LeftButton);
    EXPECT_EQ(tip.currentTip(), 1);
    EXPECT_TRUE(tip.lblTipText->text().startsWith("25/02/2022\r\n"));
}

TEST_F(WhatsNew, TheBoxStoresTheChoiceAndTheMenuAlwaysOpensTheWindow)
{
    // A stored "0" turns the window off at startup: loading it directly then fails, and the scope
    // ends that window before the menu path is tried.
    options.setValue(kTipsSection, kTipsKey, "0");
    {
        frmTip direct(options);
        EXPECT_FALSE(direct.Form_Load()); // the window's own load closes at once
    }

    // Opening from the menu ignores the stored choice, but the box still shows it unticked and
    // nothing is written just by opening.
    frmTip *tip = ShowWhatsNew(options, &owner);
    ASSERT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->currentTip(), 1);
    EXPECT_FALSE(tip->chkLoadTipsAtStartup->isChecked());
    EXPECT_EQ(stored(), "0");

    // On the box's tick, not in the empty width beside its caption.
    const QPoint tick(8, tip->chkLoadTipsAtStartup->height() / 2);
    QTest::mouseClick(tip->chkLoadTipsAtStartup, Qt::LeftButton, {}, tick);
    // Each real click stores the new state at once, without waiting for OK.
    EXPECT_EQ(stored(), "1");
    QTest::mouseClick(tip->chkLoadTipsAtStartup, Qt::LeftButton, {}, tick);
    EXPECT_EQ(stored(), "0");
    QPointer<frmTip> open = tip;
    // setChecked is not a click, so nothing is stored until OK writes the box's state.
    tip->chkLoadTipsAtStartup->setChecked(true); // not a click: OK stores it
    QTest::mouseClick(tip->cmdOK, Qt::LeftButton);
    EXPECT_EQ(stored(), "1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return open.isNull(); }, 2000));

    // With nothing stored the box is ticked.
    QTemporaryDir fresh;
    UserOptions none(fresh.filePath("options.ini"));
    frmTip *again = ShowWhatsNew(none, &owner);
    EXPECT_TRUE(again->chkLoadTipsAtStartup->isChecked());
    // Opening with no stored value writes the ticked default "1" into that options file.
    EXPECT_EQ(none.value(kTipsSection, kTipsKey), "1");
    again->close();
}

TEST(ShortCuts, TheListHoldsEveryLineInOrder)
{
    QWidget owner;
    frmShortCuts *w = ShowShortCuts(&owner);
    EXPECT_EQ(w->windowTitle(), "Varnex Keyboard ShortCuts");
    EXPECT_EQ(w->cmdOK->text(), "&OK");
    QStringList lines;
    for (int i = 0; i < w->List1->count(); ++i)
        lines << w->List1->item(i)->text();
    // Twenty-nine lines in all, with two empty ones between the groups.
    const QStringList expected = {
        "Alt+N \t: Create a New Sheet",
        "Alt+D \t: Delete Current Sheet",
        "Alt+S \t: Save Current Sheet",
        "Alt+L \t: Load Trade File ( Common for Online/Offline )\t(F8)",
        "Alt+U \t: Unload Trade File \t\t\t\t(F9)",
        "Alt+F \t: Manual Trade in Future",
        "Alt+E \t: Manual Trade in Equity",
        "Alt+O \t: Manual Trade in Option",
        "Alt+C \t: Charges/Expenses settings",
        "Alt+G \t: Agrregate Delta Neutral/Greeks\t\t(F4)",
        "Alt+T \t: Trade Track\t\t\t\t(F5)",
        "Alt+R \t: Report of Current Sheet\t\t\t(F6)",
        "Alt+M \t: Simulation of current Sheet\t\t\t(F7)",
        "Alt+W \t: Window List of All Opened Sheets",
        "Alt+X \t: Exit Current Sheet",
        "Alt+H \t: Help Menu",
        "",
        "F11\t: Hide/Show SheetList Window",
        "F12\t: Maximize/Minimize SheetList Window",
        "F4\t: Agrregate Delta Neutral/Greeks",
        "F5\t: Trade Track",
        "F6\t: Report of Current Sheet",
        "F7\t: Simulation of current Sheet",
        "F8\t: Load Trade File ( Common for Online/Offline )",
        "F9\t: Unload Trade File",
        "",
        "Ctl+S\t: Goto SheetList",
        "Ctl+W\t: Lock WorkStation",
        "Ctl+Tab\t: Next Sheet",
    };
    EXPECT_EQ(lines, expected);
    QPointer<frmShortCuts> open = w;
    // Return acts on the OK button, which closes and deletes the window.
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return open.isNull(); }, 2000));
}

} // namespace
} // namespace kav
