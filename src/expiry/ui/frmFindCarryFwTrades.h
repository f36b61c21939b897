#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;

namespace kav {

class AppContext;

// "Find Carry Forward/Delivery Trades": marks the carried units of the trade history over a date
// range, for a trade kind and the ticked instruments.
class frmFindCarryFwTrades : public QDialog {
    Q_OBJECT
public:
    explicit frmFindCarryFwTrades(AppContext &ctx, QWidget *parent = nullptr);

    void Form_Load();
    void cmdOK_Click();
    // The instrument list the ticks give, e.g. ",FUT,OPT,EQ".
    QString instrumentList() const;
    QString panel(int n) const;

private:
    void chkOptions_Click();
    void chkCallPut_Click();

    AppContext &m_ctx;
    bool m_coupling = false;

    QComboBox *comDated = nullptr;
    QDateEdit *DTPicker1 = nullptr;
    QDateEdit *DTPicker2 = nullptr;
    QComboBox *comSymbol = nullptr;
    QComboBox *comSheet = nullptr;
    QComboBox *comTrade = nullptr;
    QCheckBox *chkFutures = nullptr;
    QCheckBox *chkOptions = nullptr;
    QCheckBox *chkCall = nullptr;
    QCheckBox *chkPut = nullptr;
    QCheckBox *chkEquity = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdExit = nullptr;
    QLabel *panel1 = nullptr;
    QLabel *panel2 = nullptr;
};

// The sheet window's "Find &Carry Forward Delivery": the one window, owned by `owner`.
frmFindCarryFwTrades *ShowFindCarryFwTrades(AppContext &ctx, QWidget *owner);

} // namespace kav
