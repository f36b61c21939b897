#include "analysis/ui/frmTrack.h"
#include "app/programhooks.h"
#include "book/sheets.h"
#include "import/ui/frmUnload.h"
#include "shell/ui/frmSheetList.h"
#include "shell/accounts.h"
#include "shell/rememberedlogin.h"
#include "shell/serversettings.h"
#include "shell/ui/startupchain.h"
#include "store/settings.h"
#include "support/dbhelpers.h"
#include "support/fixtures.h"
#include "support/qtprint.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace kav {
namespace {

// The whole start of the program on a fresh install root, driven like a user drives it. Message
// boxes go through the scripted interface (Yes/OK unless scripted otherwise).
class Startup : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (m_remembered)
            RememberedLogin(t.ctx().paths).forget(QStringLiteral("merlo"));
        chain.reset();
        QDir::setCurrent(m_cwd);
    }

    void startChain()
    {
        chain = std::make_unique<StartupChain>(t.ctx(), ShellHooks{});
        chain->setHooks(ProgramHooks(*chain));
        chain->start();
    }
    void click(QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton); }
    void type(QLineEdit *box, const QString &text)
    {
        box->clear();
        QTest::keyClicks(box, text);
    }
    void chooseDefaultPassword(const QString &pwd)
    {
        ASSERT_NE(chain->defaultLogin(), nullptr);
        type(chain->defaultLogin()->txtPassword, pwd);
        type(chain->defaultLogin()->txtConfirm, pwd);
        click(chain->defaultLogin()->cmdOK);
    }
    // "Remember User/Pwd" as asked: a test run may have no keyring to keep the password in, and
    // the log-in then says so.
    void logIn(const QString &user, const QString &pwd, bool remember = false)
    {
        chain->login()->chkRetainLastLogin->setChecked(remember);
        type(chain->login()->txtUserName, user);
        type(chain->login()->txtPassword, pwd);
        click(chain->login()->cmdOK);
    }
    // Splash, default password, log-in: the main window with its load done.
    void reachMainWindow()
    {
        startChain();
        click(chain->splash()->Command1);
        chooseDefaultPassword("tiger");
        ASSERT_NE(chain->login(), nullptr);
        logIn("merlo", "tiger");
        ASSERT_NE(chain->mainWindow(), nullptr);
        ASSERT_TRUE(chain->session().varBoolMDILoadedFull);
        t.ui().shown.clear();
    }
    QStringList rootEntries() const
    {
        return QDir(t.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    test::TempRoot t;
    std::unique_ptr<StartupChain> chain;
    bool m_remembered = false;
    QString m_cwd = QDir::currentPath();
};

TEST_F(Startup, FreshRootReachesTheMainWindowThroughSplashAndLogin)
{
    startChain();
    frmSplash *splash = chain->splash();
    ASSERT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->windowTitle(), "Varnex : Loading....");
    EXPECT_EQ(splash->lblTitle->text(), "Kaviron");
    EXPECT_EQ(splash->lblCompany->text(), "Varnex Corporation");
    EXPECT_TRUE(splash->Option1->isChecked());
    EXPECT_TRUE(rootEntries().isEmpty()) << rootEntries().join(",").toStdString();

    click(splash->Command1);
    EXPECT_FALSE(splash->isVisible());
    ASSERT_NE(chain->defaultLogin(), nullptr);
    EXPECT_TRUE(chain->defaultLogin()->isVisible());

    // The default password typed twice, differently first.
    type(chain->defaultLogin()->txtPassword, "tiger");
    type(chain->defaultLogin()->txtConfirm, "tigre");
    click(chain->defaultLogin()->cmdOK);
    EXPECT_EQ(chain->login(), nullptr);
    EXPECT_EQ(t.ui().texts().last(), "The two passwords are not the same!");
    chooseDefaultPassword("Tiger");

    frmLogin *login = chain->login();
    ASSERT_NE(login, nullptr);
    EXPECT_TRUE(login->isVisible());
    EXPECT_TRUE(t.ui().texts().contains("Want to Start Without Debug Log ?"));
    EXPECT_EQ(login->txtUserName->text(), "MERLO"); // the remembered user of a new settings file
    // Today is 14/12/2026: December's series runs to its last Tuesday, the 29th.
    EXPECT_EQ(login->comMonth->currentText(), "DEC");
    EXPECT_EQ(login->comYear->currentText(), "2026");
    EXPECT_EQ(login->comYear->itemText(login->comYear->count() - 1), "2027");
    EXPECT_TRUE(login->optNextAll->isChecked());

    // A wrong password: the message, and the log-in stays.
    logIn("MERLO", "lion");
    EXPECT_EQ(t.ui().shown.last().text, "Invalid User/Password, try again!");
    EXPECT_EQ(t.ui().shown.last().title, "Login Failed!");
    EXPECT_TRUE(login->isVisible());
    EXPECT_EQ(chain->mainWindow(), nullptr);

    // The series: March 2027, the next two series.
    login->comYear->setFocus();
    QTest::keyClick(login->comYear, Qt::Key_Down);
    login->comMonth->setFocus();
    QTest::keyClick(login->comMonth, Qt::Key_Home);
    QTest::keyClick(login->comMonth, Qt::Key_Down);
    QTest::keyClick(login->comMonth, Qt::Key_Down);
    EXPECT_EQ(login->comMonth->currentText(), "MAR");
    EXPECT_EQ(login->comYear->currentText(), "2027");
    click(login->optNextTwoSeries);

    logIn("MERLO", "TIGER");
    frmMDI *mdi = chain->mainWindow();
    ASSERT_NE(mdi, nullptr);
    EXPECT_FALSE(login->isVisible());
    EXPECT_TRUE(mdi->isVisible());
    EXPECT_TRUE(chain->session().varBoolMDILoadedFull);
    EXPECT_EQ(chain->session().login.strUserName, "MERLO");
    EXPECT_EQ(chain->session().login.strLoginSeriesExpiry, "20270325");
    // The working tables start the day after February's last Tuesday (23/02/2027).
    EXPECT_EQ(t.ctx().series.strSeriesFrom, 20270224);
    EXPECT_EQ(t.ctx().series.strSeriesTo, 20270601);
    EXPECT_TRUE(t.ctx().series.boolSeriesFilter);
    EXPECT_TRUE(test::readBytes(t.ctx().paths.settingsFile()).contains("[LastLoginUser]=MERLO\r\n"));
    EXPECT_TRUE(mdi->Timer1->isActive());
    EXPECT_TRUE(mdi->Timer2->isActive());
    EXPECT_FALSE(mdi->tmrOnlinePrice->isActive());
    mdi->Timer1_Timer();
    EXPECT_TRUE(mdi->windowTitle().startsWith("Varnex : Kaviron : Version.")) << mdi->windowTitle().toStdString();
    EXPECT_FALSE(chain->isFinished());
}

TEST_F(Startup, ExitOrDisagreeEndsWithTheSameMessageAndNothingWritten)
{
    for (bool disagree : {false, true}) {
        t.ui().shown.clear();
        startChain();
        QSignalSpy finished(chain.get(), &StartupChain::finished);
        if (disagree) {
            click(chain->splash()->Option2);
            click(chain->splash()->Command1);
        } else {
            click(chain->splash()->Command2);
        }
        EXPECT_EQ(t.ui().texts(), QStringList({"Thank you For choosing Varnex"})) << "disagree " << disagree;
        EXPECT_EQ(finished.count(), 1) << "disagree " << disagree;
        EXPECT_TRUE(rootEntries().isEmpty()) << "disagree " << disagree;
    }
}

TEST_F(Startup, CancellingTheDefaultPasswordOrTheLoginEndsTheProgram)
{
    startChain();
    click(chain->splash()->Command1);
    click(chain->defaultLogin()->cmdCancel);
    EXPECT_TRUE(chain->isFinished());
    EXPECT_FALSE(LoginAccounts(t.ctx()).hasDefaultPassword());

    startChain();
    click(chain->splash()->Command1);
    chooseDefaultPassword("tiger");
    click(chain->login()->cmdCancel);
    EXPECT_TRUE(chain->isFinished());
    EXPECT_EQ(chain->mainWindow(), nullptr);
}

TEST_F(Startup, ALaterStartSkipsTheDefaultPasswordChoice)
{
    t.open();
    ASSERT_TRUE(LoginAccounts(t.ctx()).SetDefaultPassword("tiger", "tiger"));
    startChain();
    click(chain->splash()->Command1);
    EXPECT_EQ(chain->defaultLogin(), nullptr);
    ASSERT_NE(chain->login(), nullptr);
    logIn("merlo", "tiger");
    EXPECT_NE(chain->mainWindow(), nullptr);
}

TEST_F(Startup, QuitAsksSavesCompactsAndEnds)
{
    reachMainWindow();
    // A working sheet that only the save brings to the saved tables.
    ASSERT_TRUE(t.ctx().db.exec("INSERT INTO TempSheetList (Sheet, Symbol, ExpSort) VALUES ('NIFTY|29-Dec-2026', 'NIFTY', 20261229)"));
    t.ctx().settings.intAskBackupBeforeClose = 1;
    t.ui().answer(MsgAnswer::Yes); // Are U Sure?
    t.ui().answer(MsgAnswer::Yes); // Save All Sheets ?
    t.ui().answer(MsgAnswer::No);  // Backup Database ?
    frmMDI *mdi = chain->mainWindow();
    mdi->close();
    EXPECT_EQ(t.ui().texts(), QStringList({"Are U Sure?", "Save All Sheets ?", "Backup Database ?"}));
    EXPECT_TRUE(chain->isFinished());
    EXPECT_FALSE(mdi->isVisible());
    EXPECT_FALSE(mdi->Timer1->isActive());
    EXPECT_EQ(test::scalar(t.ctx().db, "SELECT count(*) FROM SheetList").toInt(), 1);
    EXPECT_FALSE(QFileInfo::exists(t.file("Masters/Kaviron_Compact.mdb")));
}

TEST_F(Startup, QuitDeclinedLeavesEverythingRunning)
{
    reachMainWindow();
    frmMDI *mdi = chain->mainWindow();
    t.ui().answer(MsgAnswer::No);
    mdi->close();
    EXPECT_EQ(t.ui().texts(), QStringList({"Are U Sure?"}));
    EXPECT_TRUE(mdi->isVisible());
    EXPECT_TRUE(mdi->Timer1->isActive());
    EXPECT_TRUE(mdi->Timer2->isActive());
    EXPECT_FALSE(chain->session().EXITAPPFLAG);
    EXPECT_FALSE(chain->isFinished());
}

TEST_F(Startup, QuitStopsWhenTheSaveFails)
{
    reachMainWindow();
    frmMDI *mdi = chain->mainWindow();
    ASSERT_TRUE(t.ctx().db.exec("DROP TABLE TempTrack"));
    mdi->close();
    ASSERT_EQ(t.ui().texts().size(), 3);
    EXPECT_TRUE(t.ui().texts()[2].startsWith("All Sheets NOT Saved !"));
    EXPECT_TRUE(mdi->isVisible());
    EXPECT_TRUE(mdi->Timer1->isActive()); // running again
    EXPECT_TRUE(mdi->Timer2->isActive());
    EXPECT_FALSE(chain->session().EXITAPPFLAG);
    EXPECT_FALSE(chain->isFinished());
}

TEST_F(Startup, FileExitEndsWithoutQuestions)
{
    reachMainWindow();
    frmMDI *mdi = chain->mainWindow();
    QAction *exit = mdi->findChild<QAction *>("mnuFileExit");
    ASSERT_NE(exit, nullptr);
    exit->trigger();
    EXPECT_TRUE(t.ui().texts().isEmpty());
    EXPECT_TRUE(chain->isFinished());
}

// The load says why it stops, and the quit asks no "Save All Sheets ?": the working tables were
// never filled.
TEST_F(Startup, AFailedLoadSaysWhyClosesThroughTheQuitAndEndsInAnyCase)
{
    t.open();
    ASSERT_TRUE(LoginAccounts(t.ctx()).SetDefaultPassword("tiger", "tiger"));
    chain = std::make_unique<StartupChain>(t.ctx(), ShellHooks{});
    ShellHooks hooks = ProgramHooks(*chain);
    hooks.main.startup.CreateLoaders = [](QString *error) {
        *error = QStringLiteral("loader failed");
        return false;
    };
    chain->setHooks(hooks);
    chain->start();
    click(chain->splash()->Command1);
    t.ui().shown.clear();
    t.ui().answer(MsgAnswer::Ok);
    t.ui().answer(MsgAnswer::No); // even a No to "Are U Sure?" does not keep it open
    logIn("merlo", "tiger");
    EXPECT_EQ(t.ui().texts(), QStringList({"The program cannot start:\r\nCreateLoaders: loader failed", "Are U Sure?"}));
    EXPECT_TRUE(chain->isFinished());
    ASSERT_NE(chain->mainWindow(), nullptr);
    EXPECT_FALSE(chain->mainWindow()->isVisible());
    EXPECT_FALSE(chain->session().varBoolMDILoadedFull);
    EXPECT_TRUE(test::readBytes(t.ctx().paths.logFile()).contains("loader failed in MDILOAD"));
}

TEST_F(Startup, ChangePasswordThroughTheLoginWindow)
{
    startChain();
    click(chain->splash()->Command1);
    chooseDefaultPassword("tiger");
    frmLogin *login = chain->login();
    type(login->txtUserName, "merlo");
    type(login->txtPassword, "tiger");
    click(login->cmdChangePassword);
    EXPECT_EQ(login->windowTitle(), "Change Password !!!");
    EXPECT_TRUE(login->cmdOK->isHidden());
    EXPECT_TRUE(login->cmdChangeUserName->isHidden());
    EXPECT_FALSE(login->txtNewPassword->isHidden());

    type(login->txtNewPassword, "TIGER");
    click(login->cmdChangePassword);
    EXPECT_EQ(t.ui().texts().last(), "Old & New Password are Same!");
    EXPECT_TRUE(login->inChangeMode());

    EXPECT_FALSE(login->txtConfirmPassword->isHidden());

    // Typed twice; two different ones change nothing.
    type(login->txtNewPassword, "puma");
    type(login->txtConfirmPassword, "pume");
    click(login->cmdChangePassword);
    EXPECT_EQ(t.ui().texts().last(), "The two passwords are not the same!");
    EXPECT_TRUE(login->inChangeMode());
    EXPECT_TRUE(login->txtNewPassword->text().isEmpty());
    EXPECT_TRUE(login->txtConfirmPassword->text().isEmpty());
    EXPECT_TRUE(LoginAccounts(t.ctx()).CheckLogin("merlo", "tiger"));

    type(login->txtNewPassword, "puma");
    type(login->txtConfirmPassword, "PUMA");
    click(login->cmdChangePassword);
    EXPECT_EQ(t.ui().texts().last(), "Password Successfully Changed");
    EXPECT_EQ(login->windowTitle(), "Login");
    EXPECT_FALSE(login->cmdOK->isHidden());
    EXPECT_TRUE(login->txtNewPassword->isHidden());
    EXPECT_TRUE(login->txtConfirmPassword->isHidden());
    // The old password has left the box; the user types the new one and OK goes through.
    EXPECT_TRUE(login->txtPassword->text().isEmpty());
    EXPECT_EQ(login->focusWidget(), login->txtPassword);
    QTest::keyClicks(login->txtPassword, "puma");
    click(login->cmdOK);
    EXPECT_NE(chain->mainWindow(), nullptr);
}

// The log-in finds a user whatever the case of its letters: a new name that differs from the old
// one only so is the same name, and the account is not renamed.
TEST_F(Startup, ChangingAUserNameOnlyInItsLettersCaseSaysTheNamesAreTheSame)
{
    startChain();
    click(chain->splash()->Command1);
    chooseDefaultPassword("tiger");
    frmLogin *login = chain->login();
    type(login->txtUserName, "merlo");
    type(login->txtPassword, "tiger");
    click(login->cmdChangeUserName);
    EXPECT_EQ(login->windowTitle(), "Change User Name !!!");
    type(login->txtNewUserName, " MERLO");
    click(login->cmdChangeUserName);
    EXPECT_EQ(t.ui().texts().last(), "Old & New User Name are Same!");
    EXPECT_TRUE(login->inChangeMode());
    EXPECT_EQ(test::rows(t.ctx().db, "SELECT User FROM UserPassword"), QStringList{"text:merlo"});

    type(login->txtNewUserName, "ravi");
    click(login->cmdChangeUserName);
    EXPECT_EQ(t.ui().texts().last(), "User Name Successfully Changed");
    EXPECT_EQ(test::rows(t.ctx().db, "SELECT User FROM UserPassword"), QStringList{"text:ravi"});
}

TEST_F(Startup, ResetDefaultLoginAsksForTheDefaultPassword)
{
    t.open();
    LoginAccounts accounts(t.ctx());
    ASSERT_TRUE(accounts.SetDefaultPassword("tiger", "tiger"));
    ASSERT_EQ(accounts.ChangeUserName("merlo", "tiger", "ravi"), LoginAccounts::Change::Changed);
    startChain();
    click(chain->splash()->Command1);
    frmLogin *login = chain->login();

    auto answerPrompt = [](const QString &typed, bool accept) {
        QTimer::singleShot(0, [typed, accept] {
            auto *dlg = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            EXPECT_EQ(dlg->textEchoMode(), QLineEdit::Password);
            QTest::keyClicks(dlg->findChild<QLineEdit *>(), typed);
            accept ? dlg->accept() : dlg->reject();
        });
    };
    answerPrompt("lion", true);
    click(login->cmdResetUserPwd);
    EXPECT_EQ(t.ui().texts().last(), "Invalid Default Password!");
    EXPECT_TRUE(accounts.CheckLogin("ravi", "tiger"));

    const int shown = t.ui().shown.size();
    answerPrompt("tiger", false);
    click(login->cmdResetUserPwd);
    EXPECT_EQ(t.ui().shown.size(), shown);
    EXPECT_TRUE(accounts.CheckLogin("ravi", "tiger"));

    answerPrompt("TIGER", true);
    click(login->cmdResetUserPwd);
    EXPECT_EQ(t.ui().texts().last(), "Default Login Restored");
    EXPECT_FALSE(accounts.CheckLogin("ravi", "tiger"));
    EXPECT_TRUE(accounts.CheckLogin("merlo", "tiger"));
}

TEST_F(Startup, RememberedPasswordLivesOnlyInTheKeyring)
{
    if (!RememberedLogin::sessionAvailable())
        GTEST_SKIP() << "No private test keyring: ./dev test runs the tests on their own D-Bus session with an "
                        "unlocked gnome-keyring-daemon and KAVIRON_TEST_KEYRING=1.";
    t.open();
    RememberedLogin keyring(t.ctx().paths);
    QString why;
    if (!keyring.write("probe", "x", &why))
        GTEST_SKIP() << "No usable keyring on the session bus: " << why.toStdString();
    keyring.forget("probe");
    m_remembered = true;

    ASSERT_TRUE(LoginAccounts(t.ctx()).SetDefaultPassword("tiger", "tiger"));
    startChain();
    click(chain->splash()->Command1);
    logIn("merlo", "Tiger", true);
    ASSERT_NE(chain->mainWindow(), nullptr);
    EXPECT_EQ(keyring.read("MERLO"), "Tiger");
    for (const char *file : {"Kavironsettings.txt", "Masters/Kaviron.mdb"})
        EXPECT_FALSE(test::readBytes(t.file(file)).contains("Tiger")) << file;

    // The next start fills both boxes; the user only presses Enter.
    startChain();
    click(chain->splash()->Command1);
    EXPECT_EQ(chain->login()->txtUserName->text(), "merlo");
    EXPECT_EQ(chain->login()->txtPassword->text(), "Tiger");
    click(chain->login()->cmdOK);
    ASSERT_NE(chain->mainWindow(), nullptr);

    // Unchecked: forgotten.
    startChain();
    click(chain->splash()->Command1);
    logIn("merlo", "tiger");
    EXPECT_EQ(keyring.read("merlo"), "");
    startChain();
    click(chain->splash()->Command1);
    EXPECT_EQ(chain->login()->txtPassword->text(), "");
}

// "Remember User/Pwd" where no keyring can keep the password (no session bus here): the log-in
// says so once and the tick goes, so that the next start does not offer the user with an empty
// password as remembered; a log-in without the tick says nothing.
TEST_F(Startup, RememberWithoutAKeyringIsToldOnceAndSwitchedOff)
{
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const bool hadBus = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    const auto restore = qScopeGuard([&] {
        if (hadBus)
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    });
    t.open();
    ASSERT_TRUE(LoginAccounts(t.ctx()).SetDefaultPassword("tiger", "tiger"));
    const QString told = "\"Remember User/Pwd\" is switched off: the desktop keyring could not keep the password "
                         "(No desktop keyring).";
    startChain();
    click(chain->splash()->Command1);
    t.ui().shown.clear();
    logIn("merlo", "tiger", true);
    ASSERT_NE(chain->mainWindow(), nullptr);
    EXPECT_EQ(t.ui().texts().count(told), 1) << t.ui().texts().join(" | ").toStdString();
    EXPECT_TRUE(test::readBytes(t.ctx().paths.settingsFile()).contains("[RetainLastLogin]=0\r\n"));

    startChain();
    click(chain->splash()->Command1);
    EXPECT_FALSE(chain->login()->chkRetainLastLogin->isChecked());
    EXPECT_EQ(chain->login()->txtPassword->text(), "");
    t.ui().shown.clear();
    logIn("merlo", "tiger");
    ASSERT_NE(chain->mainWindow(), nullptr);
    EXPECT_FALSE(t.ui().texts().contains(told)) << "told once";
}

TEST_F(Startup, ARememberedUserWhoIsGoneLeavesBothBoxesEmpty)
{
    t.open();
    ASSERT_TRUE(LoginAccounts(t.ctx()).SetDefaultPassword("tiger", "tiger"));
    t.ctx().settings.varLastLoginUser = "ravi";
    t.ctx().settings.intRetainLastLogin = 1;
    ASSERT_TRUE(WriteSettings(t.ctx().settings, t.ctx().paths.settingsFile()));
    startChain();
    click(chain->splash()->Command1);
    EXPECT_TRUE(chain->login()->chkRetainLastLogin->isChecked());
    EXPECT_EQ(chain->login()->txtUserName->text(), "");
    EXPECT_EQ(chain->login()->txtPassword->text(), "");
}

// The start reads the settings file once: a bad line is logged once, and the file's values stand
// over the defaults the log-in once set again.
TEST_F(Startup, TheSettingsFileIsReadOnceSoABadLineIsLoggedOnce)
{
    t.open();
    ASSERT_TRUE(LoginAccounts(t.ctx()).SetDefaultPassword("tiger", "tiger"));
    QByteArray file = SettingsFileText(t.ctx().settings);
    for (const auto &[from, to] : {std::pair{"[CommonIV]=0\r\n", "[CommonIV]=x\r\n"},
                                   std::pair{"[PrecisionPrice]=2\r\n", "[PrecisionPrice]=3\r\n"},
                                   std::pair{"[LivePriceDivideBy]=100\r\n", "[LivePriceDivideBy]=1\r\n"}}) {
        ASSERT_TRUE(file.contains(from)) << from;
        file.replace(from, to);
    }
    test::writeBytes(t.ctx().paths.settingsFile(), file);
    startChain();
    click(chain->splash()->Command1);
    logIn("merlo", "tiger");
    ASSERT_NE(chain->mainWindow(), nullptr);
    EXPECT_EQ(test::readBytes(t.ctx().log.fileName()).count("[CommonIV]=x skipped"), 1);
    EXPECT_EQ(t.ctx().settings.dblPrecisionPrice, 3);
    EXPECT_EQ(t.ctx().settings.intLivePriceDivideBy, 1);
}

// A hand-edited line the settings reader cannot take is told once, before the log-in, with why;
// it sets nothing and stays in the file as written through the log-in's write.
TEST_F(Startup, ASettingsLineTheReaderCannotTakeIsToldAtTheLogInAndKeptAsWritten)
{
    t.open();
    ASSERT_TRUE(LoginAccounts(t.ctx()).SetDefaultPassword("tiger", "tiger"));
    QByteArray file = SettingsFileText(t.ctx().settings);
    ASSERT_TRUE(file.contains("[LivePriceDivideBy]=100\r\n"));
    file.replace("[LivePriceDivideBy]=100\r\n", "[LivePriceDivideBy]=40000\r\n");
    test::writeBytes(t.ctx().paths.settingsFile(), file);
    const int line = QString::fromLatin1(file).split("\r\n").indexOf("[LivePriceDivideBy]=40000") + 1;
    startChain();
    click(chain->splash()->Command1);
    EXPECT_EQ(t.ui().texts().filter("passed over"),
              QStringList({QStringLiteral("1 line(s) of Kavironsettings.txt were passed over. A key's line stays in "
                                          "the file as it is written, and its setting keeps its default until the "
                                          "line is corrected:\r\nline %1: [LivePriceDivideBy]=40000 (The value of "
                                          "[LivePriceDivideBy], \"40000\", is not a whole number from -32768 to 32767)")
                               .arg(line)}));
    EXPECT_TRUE(t.ui().texts().value(0).contains("passed over")) << "told before the log-in window's own boxes";
    logIn("merlo", "tiger");
    ASSERT_NE(chain->mainWindow(), nullptr);
    EXPECT_EQ(t.ctx().settings.intLivePriceDivideBy, 100);
    EXPECT_EQ(t.ui().texts().filter("passed over").size(), 1) << "told once";
    const QStringList written = QString::fromLatin1(test::readBytes(t.ctx().paths.settingsFile())).split("\r\n");
    EXPECT_EQ(written.indexOf("[LivePriceDivideBy]=40000") + 1, line) << "in its place, as written";
    EXPECT_FALSE(written.contains("[LivePriceDivideBy]=100"));
}

// A user name with "=" cannot come back from the settings file: it is not remembered, and the
// file is still written for everything else.
TEST_F(Startup, AUserNameTheSettingsFileCannotHoldIsNotRemembered)
{
    t.open();
    LoginAccounts accounts(t.ctx());
    ASSERT_TRUE(accounts.SetDefaultPassword("tiger", "tiger"));
    ASSERT_EQ(accounts.ChangeUserName("merlo", "tiger", "ra=vi"), LoginAccounts::Change::Changed);
    startChain();
    click(chain->splash()->Command1);
    chain->login()->chkRetainLastLogin->setChecked(false);
    t.ui().shown.clear();
    logIn("ra=vi", "tiger");
    ASSERT_NE(chain->mainWindow(), nullptr);
    for (const QString &said : t.ui().texts())
        EXPECT_FALSE(said.contains("settings file")) << said.toStdString();
    const QByteArray file = test::readBytes(t.ctx().paths.settingsFile());
    EXPECT_TRUE(file.contains("[RetainLastLogin]=0\r\n"));
    EXPECT_TRUE(file.contains("[LastLoginUser]=MERLO\r\n"));
    EXPECT_FALSE(file.contains("ra=vi"));
    EXPECT_TRUE(test::readBytes(t.ctx().log.fileName()).contains("the user is not remembered"));
}

// A first start under an install folder named in Devanagari: the defaults built from it cannot go
// into the settings file, yet the program starts. They are used without being written, the user is
// told once which they are, and a later start on the same folder says nothing more.
TEST_F(Startup, AFirstStartUnderAFolderNamedOutsideLatin1ReachesTheLogIn)
{
    const QString folder = QStringLiteral("Varnex/\u0916\u093E\u0924\u093E");
    t.useFolder(folder);
    startChain();
    click(chain->splash()->Command1);
    chooseDefaultPassword("tiger");
    ASSERT_NE(chain->login(), nullptr) << t.ui().texts().join(" | ").toStdString();
    QStringList told;
    for (const QString &said : t.ui().texts())
        if (said.contains("cannot hold"))
            told << said;
    ASSERT_EQ(told.size(), 1) << t.ui().texts().join(" | ").toStdString();
    EXPECT_TRUE(told.first().contains("[BackupFolder] " + t.root() + " (the character \"\u0916\")"))
        << told.first().toStdString();
    EXPECT_TRUE(told.first().contains("[MonthlyUpdatePath] " + t.root() + "/Kaviron.exe"));

    t.ui().shown.clear();
    logIn("merlo", "tiger");
    ASSERT_NE(chain->mainWindow(), nullptr) << t.ui().texts().join(" | ").toStdString();
    for (const QString &said : t.ui().texts())
        EXPECT_FALSE(said.contains("could not be written") || said.contains("cannot hold")) << said.toStdString();
    EXPECT_EQ(t.ctx().settings.strBackupFolder, t.root());
    const QByteArray file = test::readBytes(t.ctx().paths.settingsFile());
    EXPECT_TRUE(file.contains("\r\n[BackupFolder]=\r\n[TrdFileVariantLayout]="));
    EXPECT_TRUE(file.contains("[LastLoginUser]=merlo\r\n"));

    // The next run on the same folder.
    chain.reset();
    t.useFolder(folder);
    t.ui().shown.clear();
    startChain();
    click(chain->splash()->Command1);
    ASSERT_NE(chain->login(), nullptr);
    logIn("merlo", "tiger");
    ASSERT_NE(chain->mainWindow(), nullptr) << t.ui().texts().join(" | ").toStdString();
    for (const QString &said : t.ui().texts())
        EXPECT_FALSE(said.contains("cannot hold")) << said.toStdString();
    EXPECT_EQ(t.ctx().settings.strBackupFolder, t.root());
    EXPECT_EQ(t.ctx().settings.strMonthlyUpdatePath, t.root() + "/Kaviron.exe");
}

// The server settings file saved by an editor as UTF-8, with a byte-order mark before its first
// key: the price database's address is read at the log-in and the log-in's write keeps it.
TEST_F(Startup, AByteOrderMarkInTheServerSettingsKeepsThePriceServerThroughTheLogIn)
{
    t.open();
    ASSERT_TRUE(LoginAccounts(t.ctx()).SetDefaultPassword("tiger", "tiger"));
    const QString path = t.ctx().paths.serverSettingsFile();
    test::writeBytes(path, "\xEF\xBB\xBF[Ser0ip]=10.20.30.40\r\n[Ser0db]=Prices\r\n[Ser1ip]=trades\r\n\r\n");
    startChain();
    click(chain->splash()->Command1);
    ASSERT_NE(chain->login(), nullptr);
    logIn("merlo", "tiger");
    ASSERT_NE(chain->mainWindow(), nullptr) << t.ui().texts().join(" | ").toStdString();
    EXPECT_EQ(t.ctx().servers.varSer0ip, "10.20.30.40");
    EXPECT_TRUE(test::readBytes(path).startsWith("[Ser0ip]=10.20.30.40\r\n[Ser0db]=Prices\r\n[Ser1ip]=trades\r\n"))
        << test::readBytes(path).left(80).toStdString();
    EXPECT_TRUE(t.ctx().settings.strProcTrace.isEmpty());
}

// Server settings files edited by hand keep every value through a log-in: a last line without its
// line end, a key in another letter case, a value holding "=", a key behind an invisible character
// (its line kept as it stood), a Latin-1 line in a file saved as UTF-8 (kept byte for byte), and a
// file saved as UTF-16 (told, and left as it is).
TEST_F(Startup, TheServerSettingsKeepEveryValueThroughTheLogIn)
{
    t.open();
    ASSERT_TRUE(LoginAccounts(t.ctx()).SetDefaultPassword("tiger", "tiger"));
    const QString path = t.ctx().paths.serverSettingsFile();
    QByteArray utf16("\xFF\xFE");
    for (const char c : QByteArray("[Ser0ip]=10.9.9.9\r\n\r\n"))
        utf16 += QByteArray(1, c) + '\0';
    const struct {
        const char *what;
        QByteArray file;
        const char *ip, *db;   // read at the log-in, and again from the file it wrote
        QByteArray written;    // what the file holds after the log-in
    } cases[] = {
        {"a last line without its end", "[Ser0db]=Prices\r\n[Ser0ip]=10.9.9.9", "10.9.9.9", "Prices",
         "[Ser0ip]=10.9.9.9\r\n[Ser0db]=Prices\r\n"},
        {"a key in small letters", "[ser0ip]=10.9.9.9\r\n[SER0DB]=Prices\r\n\r\n", "10.9.9.9", "Prices",
         "[Ser0ip]=10.9.9.9\r\n[Ser0db]=Prices\r\n"},
        {"a value holding \"=\"", "[Ser0ip]=10.9.9.9\r\n[Ser0db]=a=b\r\n\r\n", "10.9.9.9", "a=b",
         "[Ser0ip]=10.9.9.9\r\n[Ser0db]=a=b\r\n"},
        {"a key behind a zero-width space", "\xEF\xBB\xBF\xE2\x80\x8B[Ser0ip]=10.9.9.9\r\n[Ser0db]=Prices\r\n\r\n", "",
         "Prices", "\xEF\xBB\xBF\xE2\x80\x8B[Ser0ip]=10.9.9.9\r\n[Ser0ip]=\r\n[Ser0db]=Prices\r\n"},
        {"a Latin-1 line in a file saved as UTF-8",
         "\xEF\xBB\xBF\xE2\x80\x8B[Ser1db]=x\r\n[Ser0ip]=10.9.9.9\r\n[Ser0db]=Caf\xE9\r\n[Remark]=D\xE9j\xE0 vu\r\n\r\n",
         "10.9.9.9", "Caf\xC3\xA9", "\r\n[Remark]=D\xE9j\xE0 vu\r\n"},
        {"a file saved as UTF-16", utf16, "", "", utf16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        chain.reset();
        t.ctx().servers = {}; // a new run
        t.ui().shown.clear();
        test::writeBytes(path, c.file);
        startChain();
        click(chain->splash()->Command1);
        ASSERT_NE(chain->login(), nullptr);
        logIn("merlo", "tiger");
        ASSERT_NE(chain->mainWindow(), nullptr) << t.ui().texts().join(" | ").toStdString();
        EXPECT_EQ(t.ctx().servers.varSer0ip, c.ip);
        EXPECT_EQ(t.ctx().servers.varSer0db, c.db);
        const QByteArray file = test::readBytes(path);
        EXPECT_TRUE(file.contains(c.written)) << file.toStdString();
        for (const QString &said : t.ui().texts())
            EXPECT_FALSE(said.contains("could not be written")) << said.toStdString();
        // The next run reads the same values from the file the log-in wrote.
        t.ctx().servers = {};
        ReadSettings2(t.ctx(), path);
        EXPECT_EQ(t.ctx().servers.varSer0ip, c.ip);
        EXPECT_EQ(t.ctx().servers.varSer0db, c.db);
    }
    EXPECT_TRUE(t.ui().texts().join(" | ").contains("KavironsettingsLive.txt cannot be read as text: it was saved as "
                                                    "UTF-16"))
        << t.ui().texts().join(" | ").toStdString();
    const QByteArray log = test::readBytes(t.ctx().log.fileName());
    EXPECT_TRUE(log.contains("Line 1 (\"<U+200B>[Ser0ip]=\") holds no server setting: kept in the file as it stands"));
}

// Server settings files saved in mixed codings go through log-in after log-in unchanged: the
// log-in's own read and write, run after run, give back every line they pass over byte for byte,
// read every value the same, and leave the file as their first write made it.
TEST_F(Startup, ServerSettingsInMixedCodingsStayAsTheyAreThroughEveryLogIn)
{
    t.open();
    chain = std::make_unique<StartupChain>(t.ctx(), ShellHooks{});
    const ShellHooks hooks = ProgramHooks(*chain);
    const QString path = t.ctx().paths.serverSettingsFile();
    const QByteArray mark("\xEF\xBB\xBF");
    const QByteArray zeroWidth("\xE2\x80\x8B"); // U+200B in UTF-8
    const struct {
        const char *what;
        QByteArray file;
        const char *ip, *db;         // as read at every log-in (UTF-8 here)
        QList<QByteArray> passedOver; // lines the reader passes over, kept byte for byte
    } cases[] = {
        {"Latin-1 without a mark", "[Ser0ip]=10.9.9.9\r\n[Ser0db]=Caf\xE9\r\n[Remark]=D\xE9j\xE0 vu\r\n\r\n", "10.9.9.9",
         "Caf\xC3\xA9", {"[Remark]=D\xE9j\xE0 vu"}},
        {"UTF-8 without a mark", zeroWidth + "[Ser0ip]=10.1.1.1\r\n[Ser0db]=Caf\xC3\xA9\r\n", "", "Caf\xC3\x83\xC2\xA9",
         {zeroWidth + "[Ser0ip]=10.1.1.1"}},
        {"UTF-8 after a mark", mark + "[Ser0ip]=10.9.9.9\r\n[Ser0db]=Caf\xC3\xA9\r\n" + zeroWidth + "[Ser1db]=Tr\xC3\xA8s\r\n\r\n",
         "10.9.9.9", "Caf\xC3\xA9", {zeroWidth + "[Ser1db]=Tr\xC3\xA8s"}},
        {"UTF-8 after a mark, every line fits Latin-1", mark + "[Ser0ip]=10.9.9.9\r\n[Ser0db]=Caf\xC3\xA9\r\n[Remark]=\xC3\xA9t\xC3\xA9\r\n",
         "10.9.9.9", "Caf\xC3\xA9", {"[Remark]=\xC3\xA9t\xC3\xA9"}},
        {"a Latin-1 line after a mark", mark + zeroWidth + "[Ser1db]=x\r\n[Ser0ip]=10.9.9.9\r\n[Ser0db]=Caf\xC3\xA9\r\n[Remark]=D\xE9j\xE0 vu\r\n\r\n",
         "10.9.9.9", "Caf\xC3\xA9", {zeroWidth + "[Ser1db]=x", "[Remark]=D\xE9j\xE0 vu"}},
        {"a Latin-1 value after a mark", mark + zeroWidth + "[Ser0ip]=1.1.1.1\r\n[Ser0db]=Caf\xE9\r\n", "", "Caf\xC3\xA9",
         {zeroWidth + "[Ser0ip]=1.1.1.1"}},
        {"broken UTF-8 sequences after a mark",
         mark + "[Ser0ip]=10.9.9.9\r\n[Ser0db]=A\xC3\r\n[Remark]=\xC3\xA9\xE9 \xF0\x9F\r\n[Other]=\xC0\xAF\xED\xA0\x80\r\n" + zeroWidth + "[Ser1db]=x",
         "10.9.9.9", "A\xC3\x83", {"[Remark]=\xC3\xA9\xE9 \xF0\x9F", "[Other]=\xC0\xAF\xED\xA0\x80", zeroWidth + "[Ser1db]=x"}},
        {"LF line ends, the last line without its end", "[Ser0db]=Caf\xE9\n[Remark]=\xE9t\xE9\n[Ser0ip]=10.9.9.9", "10.9.9.9",
         "Caf\xC3\xA9", {"[Remark]=\xE9t\xE9"}},
        {"lone CR line ends after a mark", mark + "[Ser0ip]=10.9.9.9\r[Ser0db]=Caf\xC3\xA9\r[Remark]=\xE9\r" + zeroWidth + "[A]=\r",
         "10.9.9.9", "Caf\xC3\xA9", {"[Remark]=\xE9", zeroWidth + "[A]="}},
        {"a value beyond Latin-1 after a mark", mark + "[Ser0ip]=10.9.9.9\r\n[Ser0db]=\xC3\xA9t\xC3\xA9 = \xC3\xBC\r\n[Ser1db]=\xE0\xA4\x96\r\n",
         "10.9.9.9", "\xC3\xA9t\xC3\xA9 = \xC3\xBC", {"[Ser1db]=\xE0\xA4\x96"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test::writeBytes(path, c.file);
        ServerSettings first;
        QByteArray written;
        for (int run = 1; run <= 4; ++run) {
            SCOPED_TRACE(run);
            t.ctx().servers = {}; // a new run
            t.ui().shown.clear();
            hooks.login.ReadSettings2();
            EXPECT_EQ(t.ctx().servers.varSer0ip, QString::fromUtf8(c.ip));
            EXPECT_EQ(t.ctx().servers.varSer0db, QString::fromUtf8(c.db));
            if (run == 1)
                first = t.ctx().servers;
            for (const ServerSettingKey &k : serverSettingKeys())
                EXPECT_EQ(t.ctx().servers.*k.field, first.*k.field) << k.key;
            hooks.login.WriteSettings2();
            EXPECT_TRUE(t.ui().texts().isEmpty()) << t.ui().texts().join(" | ").toStdString();
            const QByteArray file = test::readBytes(path);
            // Each a whole line, where it stood: the first may open the file (after its mark).
            QByteArray unmarked = file;
            if (unmarked.startsWith(mark))
                unmarked.remove(0, mark.size());
            for (const QByteArray &line : c.passedOver)
                EXPECT_TRUE(("\n" + unmarked).contains("\n" + line + "\r\n")) << line.toHex(' ').toStdString() << "\n"
                                                                              << file.toHex(' ').toStdString();
            if (run > 1) {
                EXPECT_EQ(file, written) << "the file changed at log-in " << run;
            }
            written = file;
        }
    }
}

// The whole-file check of the database runs after the OK of the splash, which says so while it
// runs and goes when it is done.
TEST_F(Startup, TheSplashSaysThatTheDatabaseFileIsChecked)
{
    t.open();
    ASSERT_TRUE(LoginAccounts(t.ctx()).SetDefaultPassword("tiger", "tiger"));
    const qint64 size = QFileInfo(t.ctx().paths.databaseFile()).size();
    ASSERT_GT(size, 0);
    t.ctx().dbSEC.close();
    t.ctx().db.close();
    // The database file made unreadable by its header: the check fails while the splash is up.
    QByteArray bytes = test::readBytes(t.ctx().paths.databaseFile());
    bytes.replace(0, 16, QByteArray(16, 'x'));
    test::writeBytes(t.ctx().paths.databaseFile(), bytes);
    startChain();
    frmSplash *splash = chain->splash();
    QString shownWhileChecking;
    bool upWhileChecking = false;
    t.ui().whileShown = [&](const QString &) {
        shownWhileChecking = splash->lblWork->text();
        upWhileChecking = splash->isVisible() && !splash->Command1->isEnabled();
    };
    click(splash->Command1);
    t.ui().whileShown = {};
    ASSERT_FALSE(t.ui().texts().isEmpty());
    EXPECT_TRUE(t.ui().texts().last().startsWith("Cannot open the install folder"));
    EXPECT_EQ(shownWhileChecking, "Checking the database file " + QDir::toNativeSeparators(t.ctx().paths.databaseFile())
                                      + QStringLiteral(" (%1 MB) ...").arg((size + (1 << 20) - 1) >> 20));
    EXPECT_TRUE(upWhileChecking);
    EXPECT_FALSE(splash->isVisible());
}

TEST_F(Startup, MonthDatabasesOfTheChosenMonthAreListed)
{
    t.open();
    ASSERT_TRUE(LoginAccounts(t.ctx()).SetDefaultPassword("tiger", "tiger"));
    ASSERT_TRUE(QDir().mkpath(t.file("Masters/Data/2027_1")));
    test::writeBytes(t.file("Masters/Data/2027_1/Jan.MDB"), "");
    startChain();
    click(chain->splash()->Command1);
    frmLogin *login = chain->login();
    login->comYear->setCurrentIndex(login->comYear->findText("2027"));
    login->comMonth->setCurrentIndex(login->comMonth->findText("JAN"));
    ASSERT_EQ(login->File1->count(), 1);
    EXPECT_EQ(login->File1->item(0)->text(), "Jan.MDB");
    login->comMonth->setCurrentIndex(login->comMonth->findText("FEB"));
    EXPECT_EQ(login->File1->count(), 0);
}

TEST_F(Startup, CompactionChosenAtLogin)
{
    t.open();
    ASSERT_TRUE(LoginAccounts(t.ctx()).SetDefaultPassword("tiger", "tiger"));
    startChain();
    click(chain->splash()->Command1);
    click(chain->login()->Check1);
    t.ui().shown.clear();
    logIn("merlo", "tiger");
    EXPECT_EQ(t.ui().texts().mid(0, 2), QStringList({"Are U sure to Compact this Database ? ", "DB Compact Done !"}));
    ASSERT_NE(chain->mainWindow(), nullptr);
    EXPECT_TRUE(chain->session().varBoolMDILoadedFull);
}

TEST_F(Startup, TheMainWindowOpensTheSheetWindowOnTheFirstSheet)
{
    t.open();
    {
        SheetBook book(t.ctx());
        for (const auto &[symbol, expiry] : {std::pair{"TCS", QDate(2026, 12, 29)}, std::pair{"INFY", QDate(2027, 1, 26)},
                                             std::pair{"INFY", QDate(2026, 12, 29)}}) {
            NewSheet s;
            s.symbol = symbol;
            s.sheet = MakeSheetId(s.symbol, expiry);
            s.expiry = expiry.toString("dd/MM/yyyy");
            s.createdOn = "01/12/2026";
            s.expSort = expiry.year() * 10000 + expiry.month() * 100 + expiry.day();
            s.middle = 1500;
            ASSERT_TRUE(book.CreateSheetRows(s));
        }
        ASSERT_TRUE(t.ctx().db.exec("INSERT INTO Sheets SELECT * FROM TempSheets"));
        ASSERT_TRUE(t.ctx().db.exec("INSERT INTO ScriptMaster (Symbol, LotSize) VALUES ('INFY', 400), ('TCS', 175)"));
    }
    reachMainWindow();
    auto *sheetWindow = chain->mainWindow()->findChild<frmSheetList *>();
    ASSERT_NE(sheetWindow, nullptr);
    EXPECT_TRUE(sheetWindow->isVisible());
    // The first by symbol, then expiry.
    EXPECT_EQ(sheetWindow->state().strCurrentSheet, "INFY|29-Dec-2026");
    EXPECT_EQ(chain->session().Tag, "1");

    // Its menu is the main window's while it is the active child, with the program's own
    // commands bound; and it values what it shows.
    auto *exit = chain->mainWindow()->menuBar()->findChild<QAction *>("mnuExitApp");
    ASSERT_NE(exit, nullptr);
    EXPECT_TRUE(exit->isEnabled());
    EXPECT_TRUE(exit->isVisible());
    EXPECT_FALSE(chain->mainWindow()->findChild<QMenu *>("mnuFile")->menuAction()->isVisible());
    QLineEdit *market = sheetWindow->box("txtMarket");
    market->setFocus();
    market->selectAll();
    QTest::keyClicks(market, "1520");
    QTest::keyClick(market, Qt::Key_Return);
    QSqlQuery q(t.ctx().db.sql());
    ASSERT_TRUE(q.exec("SELECT Market FROM TempSheetList WHERE Sheet = 'INFY|29-Dec-2026'") && q.next());
    EXPECT_EQ(q.value(0).toDouble(), 1520);
    EXPECT_EQ(sheetWindow->box("txtExposure")->text(), "0.0000000");

    // F5 opens the trade history on the shown sheet, F9 the unload.
    auto *track = chain->mainWindow()->menuBar()->findChild<QAction *>("mnuAggTrack");
    auto *unload = chain->mainWindow()->menuBar()->findChild<QAction *>("mnuAggUnload");
    ASSERT_TRUE(track && unload);
    EXPECT_TRUE(track->isEnabled() && unload->isEnabled());
    track->trigger();
    auto *trackWindow = sheetWindow->findChild<frmTrack *>();
    ASSERT_NE(trackWindow, nullptr);
    EXPECT_EQ(trackWindow->findChild<QComboBox *>("comSheet")->currentText(), "INFY|29-Dec-2026");
    unload->trigger();
    EXPECT_NE(sheetWindow->findChild<frmUnload *>(), nullptr);
}

} // namespace
} // namespace kav
