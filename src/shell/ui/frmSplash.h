#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace kav {

class AppContext;

// The first window of every start: title, version and the disclaimer the user must accept, and
// the list of master database files.
class frmSplash : public QDialog {
    Q_OBJECT
public:
    explicit frmSplash(AppContext &ctx, QWidget *parent = nullptr);

    // "Version " + major.minor.revision of a version text "a.b.c".
    static QString versionLabel(const QString &appVersion);

    // Fills the labels and the file list and sets every setting to its default.
    void Form_Load();

    // Says what the start does after the OK, while it runs without the event loop: the text is
    // painted at once and the buttons wait.
    void showWork(const QString &text);

    // The master file the user picked; the log-in goes back to the default file all the same.
    QString strDatabasePath() const { return m_databasePath; }

    QLabel *lblVersion = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *lblCompany = nullptr;
    QLabel *lblWarning = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *lblWork = nullptr;
    QPlainTextEdit *Text1 = nullptr;
    QListWidget *File1 = nullptr;
    QRadioButton *Option1 = nullptr;
    QRadioButton *Option2 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;

signals:
    // OK with the terms agreed: the log-in comes next.
    void agreed();
    // Exit, or OK without agreeing: the program ends.
    void leave();

protected:
    void reject() override; // Esc is Exit

private:
    void Command1_Click();
    void Command2_Click();

    AppContext &m_ctx;
    QString m_databasePath;
};

} // namespace kav
