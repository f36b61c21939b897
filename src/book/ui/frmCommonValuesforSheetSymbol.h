#pragma once

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace kav {

class AppContext;

// The "Common Values" window: how far a change of one sheet's date, interest rate or market
// spreads (every open sheet, the sheets of its symbol), whether the date goes back to today, and
// whether the symbol totals add gross or net profit.
class frmCommonValuesforSheetSymbol : public QWidget {
    Q_OBJECT
public:
    explicit frmCommonValuesforSheetSymbol(AppContext &ctx, QWidget *parent = nullptr);

    void cmdApply_Click();
    bool closing() const { return m_closing; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load();
    void chkForSheetCommonDate_Click();

    AppContext &m_ctx;
    QCheckBox *chkRefreshDatetoTodaysdate = nullptr;
    QCheckBox *chkAggGrossOrNetBalance = nullptr;
    QGroupBox *fraSheet = nullptr;
    QCheckBox *chkForSheetCommonDate = nullptr;
    QCheckBox *chkForSheetCommonIR = nullptr;
    QGroupBox *fraSymbol = nullptr;
    QCheckBox *chkForSymbolCommonDate = nullptr;
    QCheckBox *chkForSymbolCommonMarket = nullptr;
    QCheckBox *chkForSymbolCommonIR = nullptr;
    QLabel *lblNote = nullptr;
    QPushButton *cmdApply = nullptr;
    QPushButton *cmdExit = nullptr;
    bool m_closing = false;
};

// The sheet window's "Common &Values for Sheet/Symbol": shows the one window (owned by `owner`).
frmCommonValuesforSheetSymbol *ShowCommonValues(AppContext &ctx, QWidget *owner);

} // namespace kav
