#pragma once

#include <QWidget>

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;

namespace kav {

class AppContext;
class DayDecrement;

// The "DaysDecrement" window: switches the intraday day decrement on and off and sets its
// valuation date, times and step for one market, together with the live VAR settings.
class frmDaysDecement : public QWidget {
    Q_OBJECT
public:
    frmDaysDecement(AppContext &ctx, DayDecrement &decrement, QWidget *parent = nullptr);

    void cmdOK_Click();
    bool closing() const { return m_closing; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load();
    // Puts the focus on the box and selects its text, after the message when there is one; false.
    bool refuse(QWidget *box, const QString &message = {});

    AppContext &m_ctx;
    DayDecrement &m_decrement;
    QGroupBox *frmDayDecrement = nullptr;
    QCheckBox *chkAutoDecrementDays = nullptr;
    QLabel *lblDate = nullptr;
    QDateEdit *txtDate = nullptr;
    QLabel *Label1 = nullptr;
    QTimeEdit *txtStartTime = nullptr;
    QLabel *Label2 = nullptr;
    QTimeEdit *txtEndTime = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *txtSteps = nullptr;
    QGroupBox *Frame1 = nullptr;
    QRadioButton *optNFO = nullptr;
    QRadioButton *optNCD = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdExit = nullptr;
    QGroupBox *frmVAR = nullptr;
    QCheckBox *chkCalcVAR = nullptr;
    QLabel *Label4 = nullptr;
    QLineEdit *txtPriceDiff = nullptr;
    QLabel *Label5 = nullptr;
    QLineEdit *txtIVDiff = nullptr;
    bool m_closing = false;
};

// The sheet window's "Auto Decrement Days": shows the one window (owned by `owner`).
frmDaysDecement *ShowDaysDecrement(AppContext &ctx, DayDecrement &decrement, QWidget *owner);

} // namespace kav
