/*
 * Runs the log-in window: the constructor builds every widget and wires the buttons, then the
 * owner calls Form_Load before showing it to check for a program update, ask about the debug log,
 * pick the first series, list master files, open the database and restore a remembered user. The
 * month and year combos drive m_startDate and the file list through comMonth_Click and
 * comYear_Click, and m_stopLastFriday stops LastFriday's own combo changes from feeding back into
 * the date. OK checks the account, stores the series, remember choice and settings, closes both
 * connections, may compact the database, then hides and emits loggedIn. The change-password and
 * change-user-name buttons take two clicks: the first hides OK to enter change mode and the second
 * does the change, while Cancel or Esc leaves change mode before it ends the dialog.
 */
#include "shell/ui/frmLogin.h"

#include "core/context.h"
#include "core/ui/windowplacement.h"
#include "shell/accounts.h"
#include "shell/firstseries.h"
#include "shell/rememberedlogin.h"
#include "shell/session.h"
#include "store/maintenance.h"
#include "store/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace kav {

namespace {

// Every account box is capped at 10 characters, so longer names or passwords cannot be typed;
// secret boxes mask what is typed.
QLineEdit *makeBox(QWidget *parent, const char *name, bool secret)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setMaxLength(10);
    if (secret)
        box->setEchoMode(QLineEdit::Password);
    return box;
}

} // namespace

frmLogin::frmLogin(Session &session, LoginHooks hooks, QWidget *parent)
    : QDialog(parent), m_session(session), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Login"));
    // With CustomizeWindowHint and only the title hint, the title bar shows no close, minimise or
    // maximise buttons, so Esc through reject is the keyboard way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    // Order matters: makeSeriesBox clears both combos to no selection before connectCommands wires
    // their handlers, so that reset runs neither comMonth_Click nor comYear_Click; layOut needs
    // every widget made before it.
    makeAccountBoxes();
    makeButtons();
    chkRetainLastLogin = new QCheckBox(QStringLiteral("&Remember User/Pwd"), this);
    chkRetainLastLogin->setObjectName(QStringLiteral("chkRetainLastLogin"));
    QGroupBox *seriesBox = makeSeriesBox();
    makeMaintenanceFrame();
    makeMasterFileFrame();
    layOut(seriesBox);
    connectCommands();
}

void frmLogin::makeAccountBoxes()
{
    lblUserName = new QLabel(QStringLiteral("&User Name :"), this);
    txtUserName = makeBox(this, "txtUserName", false);
    lblPassword = new QLabel(QStringLiteral("&Password"), this);
    txtPassword = makeBox(this, "txtPassword", true);
    lblNewPassword = new QLabel(QStringLiteral("&New Password"), this);
    txtNewPassword = makeBox(this, "txtNewPassword", true);
    lblConfirmPassword = new QLabel(QStringLiteral("Confir&m Password"), this);
    txtConfirmPassword = makeBox(this, "txtConfirmPassword", true);
    lblNewUserName = new QLabel(QStringLiteral("New U&ser Name"), this);
    txtNewUserName = makeBox(this, "txtNewUserName", true);
    lblUserName->setBuddy(txtUserName);
    lblPassword->setBuddy(txtPassword);
    lblNewPassword->setBuddy(txtNewPassword);
    lblConfirmPassword->setBuddy(txtConfirmPassword);
    lblNewUserName->setBuddy(txtNewUserName);
    // Each account box reports to eventFilter, which selects the whole text whenever the box gains
    // focus.
    for (QLineEdit *box : {txtUserName, txtPassword, txtNewPassword, txtConfirmPassword, txtNewUserName})
        box->installEventFilter(this);
    // The boxes for a new password, its confirmation and a new user name stay hidden outside
    // change mode.
    for (QWidget *w : {static_cast<QWidget *>(lblNewPassword), static_cast<QWidget *>(txtNewPassword),
                       static_cast<QWidget *>(lblConfirmPassword), static_cast<QWidget *>(txtConfirmPassword),
                       static_cast<QWidget *>(lblNewUserName), static_cast<QWidget *>(txtNewUserName)})
        w->hide();
}

void frmLogin::makeButtons()
{
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // Enter in any box presses OK; the other buttons lose auto-default so a focused one cannot
    // take Enter over.
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdChangePassword = new QPushButton(QStringLiteral("Chan&ge Password"), this);
    cmdChangePassword->setObjectName(QStringLiteral("cmdChangePassword"));
    cmdChangeUserName = new QPushButton(QStringLiteral("Chan&ge User &Name"), this);
    cmdChangeUserName->setObjectName(QStringLiteral("cmdChangeUserName"));
    cmdResetUserPwd = new QPushButton(QStringLiteral("Reset &Default Login"), this);
    cmdResetUserPwd->setObjectName(QStringLiteral("cmdResetUserPwd"));
    cmdUpdateEXE = new QPushButton(QStringLiteral("Update EXE"), this);
    cmdUpdateEXE->setObjectName(QStringLiteral("cmdUpdateEXE"));
    // The button works only when an update hook was given; the click handler checks the hook
    // again.
    cmdUpdateEXE->setEnabled(bool(m_hooks.CheckProgramUpdate));
    for (QPushButton *b : {cmdCancel, cmdChangePassword, cmdChangeUserName, cmdResetUserPwd, cmdUpdateEXE})
        b->setAutoDefault(false);
}

QGroupBox *frmLogin::makeSeriesBox()
{
    auto *seriesBox = new QGroupBox(this);
    lblFirstSeries = new QLabel(QStringLiteral("First Series"), seriesBox);
    comMonth = new QComboBox(seriesBox);
    comMonth->setObjectName(QStringLiteral("comMonth"));
    // Each item's data is the month number 1 to 12, which chosenMonth reads, so the shown text
    // only labels it.
    for (int m = 1; m <= 12; ++m)
        comMonth->addItem(MonthNumberToStr(m), m);
    comYear = new QComboBox(seriesBox);
    comYear->setObjectName(QStringLiteral("comYear"));
    // Years come from LoginYears for today's date, each item carrying its year number as data.
    for (int y : LoginYears(m_session.ctx.clock.today()))
        comYear->addItem(QString::number(y), y);
    // With no selection, currentData is invalid and chosenMonth and chosenYear return 0 until
    // LastFriday or the user picks.
    comMonth->setCurrentIndex(-1);
    comYear->setCurrentIndex(-1);
    chkLastThursday = new QCheckBox(QStringLiteral("Last&Thursday"), seriesBox);
    chkLastThursday->setObjectName(QStringLiteral("chkLastThursday"));
    // Ticked by default, so Form_Load and setStartDate pick the combos by the series rule.
    chkLastThursday->setChecked(true);
    optNextTwoSeries = new QRadioButton(QStringLiteral("Next &2 Series"), seriesBox);
    optNextTwoSeries->setObjectName(QStringLiteral("optNextTwoSeries"));
    optNextAll = new QRadioButton(QStringLiteral("Next &All Series"), seriesBox);
    optNextAll->setObjectName(QStringLiteral("optNextAll"));
    // Only optNextTwoSeries is read at OK; All is the starting choice.
    optNextAll->setChecked(true);
    auto *seriesLayout = new QGridLayout(seriesBox);
    seriesLayout->addWidget(lblFirstSeries, 0, 0);
    seriesLayout->addWidget(comMonth, 0, 1);
    seriesLayout->addWidget(comYear, 0, 2);
    seriesLayout->addWidget(chkLastThursday, 0, 3);
    seriesLayout->addWidget(optNextTwoSeries, 1, 1, 1, 2);
    seriesLayout->addWidget(optNextAll, 1, 3);
    // The empty stretching column keeps the series widgets packed to the left.
    seriesLayout->setColumnStretch(4, 1);
    return seriesBox;
}

void frmLogin::makeMaintenanceFrame()
{
    Frame1 = new QGroupBox(QStringLiteral("Database Maintenance"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Check1 = new QCheckBox(QStringLiteral("Compact Database"), Frame1);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check2 = new QCheckBox(QStringLiteral("Delete Trash Data"), Frame1);
    Check2->setObjectName(QStringLiteral("Check2"));
    Check3 = new QCheckBox(QStringLiteral("Re-Calculate Avg/Qty"), Frame1);
    Check3->setObjectName(QStringLiteral("Check3"));
    auto *maintenance = new QVBoxLayout(Frame1);
    maintenance->addWidget(Check1);
    maintenance->addWidget(Check2);
    maintenance->addWidget(Check3);
    maintenance->addStretch();
}

void frmLogin::makeMasterFileFrame()
{
    Frame2 = new QGroupBox(QStringLiteral("Select Master Data File :"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    File1 = new QListWidget(Frame2);
    File1->setObjectName(QStringLiteral("File1"));
    auto *files = new QVBoxLayout(Frame2);
    files->addWidget(File1);
    // Room for about three rows: a line spacing of 16 pixels gives 16 × 3 + 8 = 56 pixels, the 8
    // covering the frame.
    File1->setFixedHeight(File1->fontMetrics().lineSpacing() * 3 + 8);
}

void frmLogin::layOut(QGroupBox *seriesBox)
{
    auto *account = new QGridLayout;
    account->addWidget(lblUserName, 0, 0);
    account->addWidget(txtUserName, 0, 1);
    account->addWidget(lblPassword, 1, 0);
    account->addWidget(txtPassword, 1, 1);
    account->addWidget(lblNewPassword, 2, 0);
    account->addWidget(txtNewPassword, 2, 1);
    account->addWidget(lblConfirmPassword, 3, 0);
    account->addWidget(txtConfirmPassword, 3, 1);
    account->addWidget(lblNewUserName, 4, 0);
    account->addWidget(txtNewUserName, 4, 1);
    account->addWidget(chkRetainLastLogin, 5, 1);
    auto *mainButtons = new QVBoxLayout;
    mainButtons->addWidget(cmdOK);
    mainButtons->addWidget(cmdCancel);
    mainButtons->addStretch();
    auto *top = new QHBoxLayout;
    // The account grid takes the spare width and the OK/Cancel column keeps its natural width.
    top->addLayout(account, 1);
    top->addSpacing(12);
    top->addLayout(mainButtons);

    auto *accountButtons = new QHBoxLayout;
    accountButtons->addWidget(cmdChangePassword);
    accountButtons->addWidget(cmdChangeUserName);
    accountButtons->addWidget(cmdResetUserPwd);

    auto *frames = new QHBoxLayout;
    frames->addWidget(Frame1);
    frames->addWidget(Frame2, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(cmdUpdateEXE);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addLayout(top);
    layout->addLayout(accountButtons);
    layout->addWidget(seriesBox);
    layout->addLayout(frames);
    layout->addLayout(bottom);
    // Only the width is fixed; Form_Load's adjustSize sets the height.
    setFixedWidth(520);
}

void frmLogin::connectCommands()
{
    connect(cmdOK, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);
    connect(cmdChangePassword, &QPushButton::clicked, this, &frmLogin::cmdChangePassword_Click);
    connect(cmdChangeUserName, &QPushButton::clicked, this, &frmLogin::cmdChangeUserName_Click);
    connect(cmdResetUserPwd, &QPushButton::clicked, this, &frmLogin::cmdResetUserPwd_Click);
    // The manual check passes true; a true result means a new program file was installed, so the
    // dialog ends as a cancel.
    connect(cmdUpdateEXE, &QPushButton::clicked, this, [this] {
        if (m_hooks.CheckProgramUpdate && m_hooks.CheckProgramUpdate(true))
            endForUpdate();
    });
    // A selection made by the program runs the handlers too, as the user's does.
    connect(comMonth, &QComboBox::currentIndexChanged, this, &frmLogin::comMonth_Click);
    // Index changes made by LastFriday also reach these handlers, which check m_stopLastFriday
    // before moving the date.
    connect(comYear, &QComboBox::currentIndexChanged, this, &frmLogin::comYear_Click);
}

bool frmLogin::Form_Load()
{
    AppContext &ctx = m_session.ctx;
    const Settings &s = ctx.settings;
    // Every date the program reads or writes has an explicit format, so no system date format is
    // set here. The install root was opened just before: the settings file has been read over the
    // defaults (among them the precision, strike format and switches set first here once), and a
    // second read would only log each bad line again.

    if (m_hooks.CheckProgramUpdate && m_hooks.CheckProgramUpdate(false)) {
        // A start-up check (manual false) that installed a new program file ends the dialog before
        // any question or database open, and the caller gets false.
        endForUpdate();
        return false;
    }

    // The debug log is off unless the answer is No; the choice reaches the log before the server
    // settings are read.
    m_session.login.boolDebugLog = false;
    if (ctx.ui.messageBox(QStringLiteral("Want to Start Without Debug Log ?"), MsgButtons::YesNo, MsgIcon::Question)
        == MsgAnswer::No)
        m_session.login.boolDebugLog = true;
    ctx.log.setDebug(m_session.login.boolDebugLog);

    if (m_hooks.ReadSettings2)
        m_hooks.ReadSettings2();

    // The start date is today; with the rule ticked, LastFriday selects year and month, and the
    // handlers it triggers refresh the file list for that month.
    m_startDate = ctx.clock.today();
    if (chkLastThursday->isChecked())
        LastFriday();

    // Lists the .mdb files straight in the masters folder, replacing what the month selection just
    // listed; exists is passed as true, and a missing folder simply yields an empty list.
    showFolder(ctx.paths.mastersFolder(), true);

    QString why;
    // Opens only when no connection is open yet; a failure is logged under FRMLOGINLOAD and the
    // load goes on.
    if (!ctx.db.isOpen() && !ctx.db.open(ctx.paths.databaseFile(), &why))
        ctx.log.LogError(why, QStringLiteral("FRMLOGINLOAD"));

    // Only a stored value of 1 restores the last user; the name is kept only if the account still
    // exists, with its password read back from RememberedLogin, and otherwise both boxes are
    // emptied.
    chkRetainLastLogin->setChecked(s.intRetainLastLogin == 1);
    if (chkRetainLastLogin->isChecked()) {
        txtUserName->setText(s.varLastLoginUser);
        LoginAccounts accounts(ctx);
        if (accounts.UserExists(txtUserName->text())) {
            txtPassword->setText(RememberedLogin(ctx.paths).read(txtUserName->text()));
        } else {
            txtUserName->clear();
            txtPassword->clear();
        }
    }

    adjustSize();
    centreOnScreen(*this);
    // Focus goes to the password box only when a name is filled and the password is empty, as when
    // a remembered password could not be read back; otherwise to the name box.
    if (txtUserName->text().isEmpty() || !txtPassword->text().isEmpty())
        txtUserName->setFocus();
    else
        txtPassword->setFocus();
    return true;
}

bool frmLogin::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn)
        if (auto *box = qobject_cast<QLineEdit *>(watched))
            QTimer::singleShot(0, box, &QLineEdit::selectAll); // after the click that gave the focus
    // The event is never swallowed: the base class result is returned so the box still gets its
    // focus.
    return QDialog::eventFilter(watched, event);
}

int frmLogin::chosenMonth() const
{
    return comMonth->currentData().toInt();
}

int frmLogin::chosenYear() const
{
    return comYear->currentData().toInt();
}

int frmLogin::lastListYear() const
{
    // The year of the last combo item, or the start date's year when the combo is empty; it is
    // given to FirstSeriesFor with the start date.
    return comYear->count() > 0 ? comYear->itemData(comYear->count() - 1).toInt() : m_startDate.year();
}

bool frmLogin::inChangeMode() const
{
    // Change mode is read from OK being hidden: both change buttons hide it on their first click
    // and backToLoginMode shows it again.
    return cmdOK->isHidden();
}

void frmLogin::setStartDate(const QDate &d)
{
    // Acts as a user's date change: with the rule ticked the combos move to match.
    m_startDate = d;
    if (chkLastThursday->isChecked())
        LastFriday();
}

void frmLogin::LastFriday()
{
    // Re-entry guard: the setCurrentIndex calls below fire the combo handlers, which skip their
    // date change while the flag is set.
    if (m_stopLastFriday)
        return;
    const SeriesMonth first = FirstSeriesFor(m_startDate, lastListYear());
    m_stopLastFriday = true;
    // Year goes first so that the month's handler, run last, builds the folder path from both new
    // values; findData gives -1 for a value not in the list, which clears that combo.
    comYear->setCurrentIndex(comYear->findData(first.year));
    comMonth->setCurrentIndex(comMonth->findData(first.month));
    m_stopLastFriday = false;
}

void frmLogin::comMonth_Click()
{
    // Only a real month chosen outside LastFriday moves the date; a cleared combo (0) leaves it as
    // it is.
    if (!m_stopLastFriday && chosenMonth() > 0) {
        m_startDate = StartDateInMonth(m_startDate, chosenMonth());
        if (chkLastThursday->isChecked())
            LastFriday();
    }
    // The file list is refreshed on every change, including those made inside LastFriday.
    ShowMonthDatabases();
}

void frmLogin::comYear_Click()
{
    if (!m_stopLastFriday && chosenYear() > 0) {
        m_startDate = StartDateInYear(m_startDate, chosenYear());
        if (chkLastThursday->isChecked())
            LastFriday();
    }
    ShowMonthDatabases();
}

void frmLogin::ShowMonthDatabases()
{
    // The folder is Data/<year text>_<month number> under the masters folder, unpadded: month 3
    // gives a name ending in _3, not _03, and with no year selected the year part is empty.
    const QString folder = QDir(m_session.ctx.paths.mastersFolder())
                               .filePath(QStringLiteral("Data/%1_%2").arg(comYear->currentText()).arg(chosenMonth()));
    // A folder that does not exist empties the list.
    showFolder(folder, QFileInfo(folder).isDir());
}

void frmLogin::showFolder(const QString &folder, bool exists)
{
    File1->clear();
    // Only files matching *.mdb, sorted by name, are listed, and the first is selected when any
    // exist.
    if (exists)
        File1->addItems(QDir(folder).entryList({QStringLiteral("*.mdb")}, QDir::Files, QDir::Name));
    if (File1->count() > 0)
        File1->setCurrentRow(0);
}

void frmLogin::loginFailed()
{
    m_session.ctx.ui.messageBox(QStringLiteral("Invalid User/Password, try again!"), MsgButtons::Ok, MsgIcon::None,
                                QStringLiteral("Login Failed!"));
    // The password is refocused with its text selected so it can be retyped at once.
    txtPassword->setFocus();
    txtPassword->selectAll();
}

void frmLogin::cmdOK_Click()
{
    AppContext &ctx = m_session.ctx;
    LoginAccounts accounts(ctx);
    QString why;
    // A failed check with a reason logs it under CMDOK; an empty reason is an ordinary wrong name
    // or password and only shows the message.
    if (!accounts.CheckLogin(txtUserName->text(), txtPassword->text(), &why)) {
        if (!why.isEmpty())
            ctx.log.LogError(why, QStringLiteral("CMDOK"));
        loginFailed();
        return;
    }
    LoginValues &login = m_session.login;
    // From here on the log-in counts as made; later failures in this method are reported but do
    // not undo it.
    login.LoginSucceeded = true;
    login.strUserName = txtUserName->text();

    // The series comes from the chosen month and year (0 when a combo has no selection) and
    // whether only two series are wanted; the filter is then always switched on.
    const LoginSeries series = LoginSeriesFor({chosenMonth(), chosenYear()}, optNextTwoSeries->isChecked());
    ctx.series.strSeriesFrom = series.strSeriesFrom;
    ctx.series.strSeriesTo = series.strSeriesTo;
    ctx.series.boolSeriesFilter = true;
    m_session.calendar.setLoginSeriesExpiry(series.dtLoginSeriesExpiry);
    login.strLoginSeriesExpiry = series.strLoginSeriesExpiry;
    login.boolFitToScreen = true;

    Settings &s = ctx.settings;
    const QString previousUser = s.varLastLoginUser;
    // Stored as 1 or 0, read back as 1 by Form_Load.
    s.intRetainLastLogin = chkRetainLastLogin->isChecked() ? 1 : 0;
    // A name the settings file cannot give back (an "=", a character outside Latin-1) is not
    // remembered: in memory it would stop every later write of the file.
    const QString unkeepable = settingsValueProblem(QStringLiteral("[LastLoginUser]"), txtUserName->text());
    // Only a name the settings file can hold is stored and remembered; otherwise it is logged and
    // no remembered password is written or forgotten.
    if (unkeepable.isEmpty()) {
        s.varLastLoginUser = txtUserName->text();
        const RememberedLogin remembered(ctx.paths);
        // Trimmed and case-blind: "Admin " and "admin" count as the same user, so nothing is
        // forgotten; a different previous user's remembered password is removed.
        if (previousUser.trimmed().compare(txtUserName->text().trimmed(), Qt::CaseInsensitive) != 0)
            remembered.forget(previousUser);
        if (s.intRetainLastLogin == 1) {
            QString notKept;
            // The password is stored trimmed; on failure the flag is cleared before WriteSettings
            // below, so the file keeps 0.
            if (!remembered.write(txtUserName->text(), txtPassword->text().trimmed(), &notKept)) {
                // Ticked, the next start would show the user with an empty password: the tick
                // goes, and the user is told once, here.
                s.intRetainLastLogin = 0;
                const QString text = QStringLiteral("\"Remember User/Pwd\" is switched off: the desktop keyring "
                                                    "could not keep the password (%1).")
                                         .arg(notKept);
                ctx.log.LogError(text, QStringLiteral("CMDOK"));
                ctx.ui.messageBox(text, MsgButtons::Ok, MsgIcon::Exclamation, QStringLiteral("Login"));
            }
        } else {
            // Unticked: this user's remembered password is removed.
            remembered.forget(txtUserName->text());
        }
    } else {
        ctx.log.LogError(unkeepable + QStringLiteral(": the user is not remembered"), QStringLiteral("CMDOK"));
    }

    // A failed write is logged and shown, but the log-in still goes on.
    if (!WriteSettings(s, ctx.paths.settingsFile(), &why)) {
        ctx.log.LogError(why, QStringLiteral("CMDOK"));
        ctx.ui.messageBox(QStringLiteral("The settings file could not be written:\r\n") + why, MsgButtons::Ok,
                          MsgIcon::Exclamation);
    }
    if (m_hooks.WriteSettings2)
        m_hooks.WriteSettings2();
    // The main window opens its own connections.
    ctx.dbSEC.close();
    ctx.db.close();

    // Compacting needs the tick and a Yes, and runs on the database file after both connections
    // above are closed.
    if (Check1->isChecked()
        && ctx.ui.messageBox(QStringLiteral("Are U sure to Compact this Database ? "), MsgButtons::YesNo,
                             MsgIcon::Question, QStringLiteral("Compact Database"))
            == MsgAnswer::Yes) {
        if (CompactDatabaseFile(ctx.paths.databaseFile(), &why)) {
            ctx.ui.message(QStringLiteral("DB Compact Done !"));
        } else {
            ctx.log.LogError(why, QStringLiteral("CompactDatabase"));
            ctx.ui.messageBox(QStringLiteral("DB Compact Failed !\r\n") + why, MsgButtons::Ok, MsgIcon::Critical,
                              QStringLiteral("Compact Database"));
        }
    }

    // The other two maintenance choices are only stored in the log-in values here.
    login.boolDeleteTrashData = Check2->isChecked();
    login.boolRecalcAvgQty = Check3->isChecked();
    // The dialog is hidden, not accepted; the owner goes on from the loggedIn signal.
    hide();
    emit loggedIn();
}

void frmLogin::backToLoginMode()
{
    // Leaves change mode: OK and both change buttons show again and the title returns to Login.
    cmdOK->show();
    setWindowTitle(QStringLiteral("Login"));
    cmdChangePassword->show();
    cmdChangeUserName->show();
    for (QWidget *w : {static_cast<QWidget *>(lblNewPassword), static_cast<QWidget *>(txtNewPassword),
                       static_cast<QWidget *>(lblConfirmPassword), static_cast<QWidget *>(txtConfirmPassword),
                       static_cast<QWidget *>(lblNewUserName), static_cast<QWidget *>(txtNewUserName)})
        w->hide();
    // A new password or user name never waits in a hidden box for the next change.
    txtNewPassword->clear();
    txtConfirmPassword->clear();
    txtNewUserName->clear();
}

// The new program file is in place: the program ends without the quit questions.
void frmLogin::endForUpdate()
{
    // Same end as a Cancel, with LoginSucceeded false.
    m_session.login.LoginSucceeded = false;
    hide();
    emit cancelled();
}

void frmLogin::cmdCancel_Click()
{
    // In change mode Cancel only leaves that mode; a second Cancel ends the dialog.
    if (inChangeMode()) {
        backToLoginMode();
        return;
    }
    m_session.login.LoginSucceeded = false;
    hide();
    emit cancelled();
}

void frmLogin::reject()
{
    // Esc goes through the Cancel handler, so it too leaves change mode first, and QDialog::reject
    // is never called.
    cmdCancel_Click();
}

void frmLogin::cmdChangePassword_Click()
{
    // First click: enters change mode, showing the new and confirm boxes and hiding OK and the
    // other change button.
    if (!inChangeMode()) {
        cmdOK->hide();
        cmdChangeUserName->hide();
        lblNewPassword->show();
        txtNewPassword->show();
        lblConfirmPassword->show();
        txtConfirmPassword->show();
        setWindowTitle(QStringLiteral("Change Password !!!"));
        txtNewPassword->setFocus();
        return;
    }
    AppContext &ctx = m_session.ctx;
    // A mistyped new password would lock the user out: it is typed twice (letter case does not
    // count in a password). The same-as-old answer comes first.
    auto same = [](const QLineEdit *a, const QLineEdit *b) {
        return QString::compare(a->text().trimmed(), b->text().trimmed(), Qt::CaseInsensitive) == 0;
    };
    // Rejected only when the new password differs from both the old one and the confirmation,
    // trimmed and case-blind: new "ABC " with old "abc" passes even with an empty confirmation, so
    // ChangePassword can answer Same.
    if (!same(txtNewPassword, txtPassword) && !same(txtNewPassword, txtConfirmPassword)) {
        ctx.ui.message(QStringLiteral("The two passwords are not the same!"));
        txtNewPassword->clear();
        txtConfirmPassword->clear();
        txtNewPassword->setFocus();
        return;
    }
    QString why;
    // Only Changed goes on; Same, Invalid and Failed return with change mode and the typed boxes
    // kept.
    switch (LoginAccounts(ctx).ChangePassword(txtUserName->text(), txtPassword->text(), txtNewPassword->text(), &why)) {
    case LoginAccounts::Change::Same:
        ctx.ui.message(QStringLiteral("Old & New Password are Same!"));
        return;
    case LoginAccounts::Change::Invalid:
        loginFailed();
        return;
    case LoginAccounts::Change::Failed:
        ctx.log.LogError(why, QStringLiteral("CMDCHANGEPASSWORD"));
        ctx.ui.messageBox(why, MsgButtons::Ok, MsgIcon::Critical);
        return;
    case LoginAccounts::Change::Changed:
        break;
    }
    ctx.ui.message(QStringLiteral("Password Successfully Changed"));
    backToLoginMode();
    // The old password is no longer the user's: the next log-in is typed with the new one.
    txtPassword->clear();
    txtPassword->setFocus();
}

void frmLogin::cmdChangeUserName_Click()
{
    if (!inChangeMode()) {
        cmdOK->hide();
        cmdChangePassword->hide();
        lblNewUserName->show();
        txtNewUserName->show();
        setWindowTitle(QStringLiteral("Change User Name !!!"));
        txtNewUserName->setFocus();
        return;
    }
    AppContext &ctx = m_session.ctx;
    QString why;
    // Same pattern as the password change; the new name is not compared with anything here.
    switch (LoginAccounts(ctx).ChangeUserName(txtUserName->text(), txtPassword->text(), txtNewUserName->text(), &why)) {
    case LoginAccounts::Change::Same:
        ctx.ui.message(QStringLiteral("Old & New User Name are Same!"));
        return;
    case LoginAccounts::Change::Invalid:
        loginFailed();
        return;
    case LoginAccounts::Change::Failed:
        ctx.log.LogError(why, QStringLiteral("CMDCHANGEUSERNAME"));
        ctx.ui.messageBox(why, MsgButtons::Ok, MsgIcon::Critical);
        return;
    case LoginAccounts::Change::Changed:
        break;
    }
    ctx.ui.message(QStringLiteral("User Name Successfully Changed"));
    backToLoginMode();
}

void frmLogin::cmdResetUserPwd_Click()
{
    AppContext &ctx = m_session.ctx;
    // Anyone at the log-in could otherwise take every account over.
    QInputDialog ask(this);
    ask.setObjectName(QStringLiteral("dlgDefaultPassword"));
    ask.setWindowTitle(QStringLiteral("Reset Default Login"));
    ask.setLabelText(QStringLiteral("Default Password :"));
    ask.setTextEchoMode(QLineEdit::Password);
    if (ask.exec() != QDialog::Accepted)
        return;
    QString why;
    // Same counts as success, as Changed does: both fill in the default user.
    switch (LoginAccounts(ctx).ResetDefaultLogin(ask.textValue(), &why)) {
    case LoginAccounts::Change::Invalid:
        ctx.ui.messageBox(QStringLiteral("Invalid Default Password!"), MsgButtons::Ok, MsgIcon::Exclamation,
                          QStringLiteral("Reset Default Login"));
        return;
    case LoginAccounts::Change::Failed:
        ctx.log.LogError(why, QStringLiteral("CMDRESETUSERPWD"));
        ctx.ui.messageBox(why, MsgButtons::Ok, MsgIcon::Critical);
        return;
    case LoginAccounts::Change::Same:
    case LoginAccounts::Change::Changed:
        break;
    }
    // The name box gets the default user and the password box is emptied for the default password
    // to be typed.
    txtUserName->setText(LoginAccounts::defaultUser());
    txtPassword->clear();
    txtPassword->setFocus();
    ctx.ui.messageBox(QStringLiteral("Default Login Restored"), MsgButtons::Ok, MsgIcon::Information,
                      QStringLiteral("Reset Default Login"));
}

} // namespace kav
