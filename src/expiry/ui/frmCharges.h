#pragma once

#include "book/charges.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace kav {

class AppContext;

// "Charges": the charge schedules of the seven exchange tabs, each rate shown times the tab's
// Base (ST as a percentage), with the zero-day expiry expense settings, the factory rates, the
// broker presets and the buy/sell totals of the shown tab.
class frmCharges : public QDialog {
    Q_OBJECT
public:
    frmCharges(AppContext &ctx, ChargesInForce &charges, QWidget *parent = nullptr);

    void Form_Load();
    void SSTab1_Click();
    void GetFromData(ChargeSlot slot);
    void ShowBuySellTotals();
    void ApplyBrokerPreset(const QString &entry);
    void cmdDefaults_Click();
    void cmdAdd_Click();
    void cmdCancel_Click();
    void chkNew_Click();
    void cmdUpdate_Click();
    void cmdSetForBroker_Click();

    ChargeSlot currentSlot() const { return m_slot; }
    QLineEdit *rateBox(ChargeSlot slot, TradeGroup g, ChargeKind k) const;
    QLineEdit *txtBase(ChargeSlot slot) const { return m_tabs[slot].txtBase; }
    QDateEdit *DTPicker1(ChargeSlot slot) const { return m_tabs[slot].DTPicker1; }
    QComboBox *comExistingDate(ChargeSlot slot) const { return m_tabs[slot].comExistingDate; }
    // Buy (0) and sell (1) total boxes of a group.
    QLineEdit *totalBox(TradeGroup g, int side) const { return m_totals[int(g)][side]; }

private:
    struct Tab {
        std::array<std::array<QLineEdit *, kChargeKinds>, kTradeGroups> boxes{};
        std::array<QLabel *, kChargeKinds> kindLabels{};
        QLineEdit *txtBase = nullptr;
        QDateEdit *DTPicker1 = nullptr;
        QComboBox *comExistingDate = nullptr;
    };
    QWidget *buildTab(ChargeSlot slot);
    void showShown(ChargeSlot slot, const ChargeSchedule &shown, bool withBase = true);
    ChargeSchedule shownFromBoxes(ChargeSlot slot) const;
    bool validate();
    bool saveZeroDaySettings();

    AppContext &m_ctx;
    ChargesInForce &m_charges;
    ChargeSlot m_slot = 0;
    std::array<Tab, kChargeSlots> m_tabs{};
    std::array<std::array<QLineEdit *, 2>, kTradeGroups> m_totals{};

    QTabWidget *SSTab1 = nullptr;
    QLineEdit *txtSettFutLong = nullptr;
    QLineEdit *txtSettFutShort = nullptr;
    QLineEdit *txtSettOptLong = nullptr;
    QLineEdit *txtSettOptShort = nullptr;
    QLineEdit *txtITMLong = nullptr;
    QComboBox *comExcMethod = nullptr;
    QComboBox *comBroker = nullptr;
    QCheckBox *chkNew = nullptr;
    QPushButton *cmdUpdate = nullptr;
    QPushButton *cmdDefaults = nullptr;
    QPushButton *cmdSetForBroker = nullptr;
    QPushButton *cmdAdd = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPushButton *cmdExit = nullptr;
};

// The sheet window's "&Charges" (Ctrl+C): the one window, owned by `owner`.
frmCharges *ShowCharges(AppContext &ctx, ChargesInForce &charges, QWidget *owner);

// A rate as the boxes show it: plain decimal text, never an exponent.
QString plainRateText(double value);

} // namespace kav
