#pragma once

#include "book/ui/sheetparameterwindow.h"

#include <QDate>

class QCheckBox;
class QComboBox;
class QGroupBox;

namespace kav {

// The "Create New Sheet" window: proposes the expiry of the chosen month, the name, the middle
// strike, the strike step, the interest rate and the equity load date of a new sheet of a
// script-master symbol; checks them, creates the sheet, values it and shows it. It stays open for
// the next sheet.
class frmNew : public SheetParameterWindow {
    Q_OBJECT
public:
    frmNew(AppContext &ctx, SheetEditEngines engines, SheetWindowLink &sheetWindow, QWidget *parent = nullptr);

    // Selects the symbol of the sheet window's sheet, else "NIFTY" when listed.
    void SelectNewSheetSymbol();
    void setEqStartDate(const QDate &d);

    void cmdOK_Click() override;
    QDate workingDate() const { return m_workDate; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void Form_Load();
    bool readSymbols(bool filtered, QStringList *symbols);
    void ReFillSymbolCombo(bool filtered);
    void refreshSymbolsFromScriptMaster();
    void showSymbolFound();
    void comSymbol_Click();
    void comMonth_Click();
    void comYear_Click();
    void expiryChosen();
    void deriveFromExpiry(bool clickForm);
    void txtMiddle_LostFocus();
    void setExpiry(const QDate &d);
    bool createSheet();

    QDate m_workDate; // the hidden calendar's date: the expiry rule works from it
    bool m_settingDate = false;
    bool m_filtered = false; // the list was last filled by the filter ticks

    QCheckBox *chkNSEIndex = nullptr;
    QCheckBox *chkNSEStocks = nullptr;
    QCheckBox *chkCurrency = nullptr;
    QComboBox *comSymbol = nullptr;
    QComboBox *comMonth = nullptr;
    QComboBox *comYear = nullptr;
    QPushButton *cmdAddNewSymbol = nullptr;
    QGroupBox *fraAddNewSymbol = nullptr;
};

// Where the window is opened from: the sheet window ("&New" of its Portfolio menu) also sets the
// equity load date to the series start; the portfolio list leaves the symbol's proposal.
enum class NewSheetFrom { SheetWindow, PortfolioList };

// Shows the one window (owned by `owner`) as the two menus do.
frmNew *ShowNewSheet(AppContext &ctx, SheetEditEngines engines, SheetWindowLink &sheetWindow, QWidget *owner,
                     NewSheetFrom from);

} // namespace kav
