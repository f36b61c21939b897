#pragma once

#include <QDate>
#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace kav {

class Session;

// What the log-in needs of parts of the program built elsewhere.
struct LoginHooks {
    // The program-file update; `manual` for the "Update EXE" button. True when a new program
    // file was installed: the program ends at once.
    std::function<bool(bool manual)> CheckProgramUpdate;
    // The server settings file.
    std::function<void()> ReadSettings2;
    std::function<void()> WriteSettings2;
};

// The log-in: checks the account, takes the first series and how many series the working tables
// hold, the maintenance choices, and the account commands.
class frmLogin : public QDialog {
    Q_OBJECT
public:
    frmLogin(Session &session, LoginHooks hooks, QWidget *parent = nullptr);

    // Set-up before the window shows: settings, the first series, the remembered user. False when
    // the program ends instead (a new program file was installed).
    bool Form_Load();

    QDate dtpStartDate() const { return m_startDate; }
    void setStartDate(const QDate &d); // as the hidden date picker's change: the rule runs
    bool StopLastFriday() const { return m_stopLastFriday; }
    bool inChangeMode() const;

    QLabel *lblUserName = nullptr;
    QLineEdit *txtUserName = nullptr;
    QLabel *lblPassword = nullptr;
    QLineEdit *txtPassword = nullptr;
    QLabel *lblNewPassword = nullptr;
    QLineEdit *txtNewPassword = nullptr;
    QLabel *lblConfirmPassword = nullptr; // the new password typed a second time
    QLineEdit *txtConfirmPassword = nullptr;
    QLabel *lblNewUserName = nullptr;
    QLineEdit *txtNewUserName = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmdChangePassword = nullptr;
    QPushButton *cmdChangeUserName = nullptr;
    QCheckBox *chkRetainLastLogin = nullptr;
    QLabel *lblFirstSeries = nullptr;
    QComboBox *comMonth = nullptr;
    QComboBox *comYear = nullptr;
    QRadioButton *optNextTwoSeries = nullptr;
    QRadioButton *optNextAll = nullptr;
    QCheckBox *chkLastThursday = nullptr;
    QGroupBox *Frame1 = nullptr;
    QCheckBox *Check1 = nullptr;
    QCheckBox *Check2 = nullptr;
    QCheckBox *Check3 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QListWidget *File1 = nullptr;
    QPushButton *cmdUpdateEXE = nullptr;
    QPushButton *cmdResetUserPwd = nullptr;

signals:
    // The log-in went through: the main window comes next.
    void loggedIn();
    // Cancel in log-in mode, or a new program file installed: the program ends.
    void cancelled();

protected:
    void reject() override; // Esc is Cancel
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The window's parts, made by the constructor in this order.
    void makeAccountBoxes();
    void makeButtons();
    QGroupBox *makeSeriesBox();
    void makeMaintenanceFrame();
    void makeMasterFileFrame();
    void layOut(QGroupBox *seriesBox);
    void connectCommands();

    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdChangePassword_Click();
    void cmdChangeUserName_Click();
    void cmdResetUserPwd_Click();
    void comMonth_Click();
    void comYear_Click();
    void LastFriday();
    void ShowMonthDatabases();
    void showFolder(const QString &folder, bool exists);
    void backToLoginMode();
    void loginFailed();
    void endForUpdate();
    int chosenMonth() const;
    int chosenYear() const;
    int lastListYear() const;

    Session &m_session;
    LoginHooks m_hooks;
    QDate m_startDate;
    bool m_stopLastFriday = false;
};

} // namespace kav
