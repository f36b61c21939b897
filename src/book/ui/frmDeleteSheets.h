#pragma once

#include "book/sheetmaintenance.h"
#include "book/ui/maintenancedialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace kav {

class AppContext;
class SheetBook;
class SheetMaintenanceLink;

// The "Delete Sheets" window: deletes many saved sheets at once, or moves them to another
// symbol ("Change Symbol"), chosen by year, month, expiry, symbol and sheet.
class frmDeleteSheets : public MaintenanceDialog {
    Q_OBJECT
public:
    frmDeleteSheets(AppContext &ctx, SheetBook &sheets, SheetMaintenanceLink *link, QWidget *parent = nullptr);

    void FillComboBoxes();
    void FillListBox();
    void chkChangeSymbol_Click();
    void cmdDelete_Click();
    void ChangeSymbolSelected();

    QString statusText(int panel) const;

private:
    QComboBox *filterCombo(const char *name);
    SavedSheetSet chosenSet() const;
    QStringList selectedSheets() const;
    QString deleteQuestion(const QStringList &sheets) const;
    void setStatus(int panel, const QString &text);

    AppContext &m_ctx;
    SheetMaintenance m_maintenance;
    SheetMaintenanceLink *m_link;
    QRadioButton *optPrevious = nullptr;
    QRadioButton *optCurrent = nullptr;
    QComboBox *Combo1 = nullptr; // year
    QComboBox *Combo2 = nullptr; // month
    QComboBox *Combo3 = nullptr; // expiry
    QComboBox *Combo4 = nullptr; // symbol
    QComboBox *Combo5 = nullptr; // sheet
    QListWidget *List1 = nullptr;
    QCheckBox *chkChangeSymbol = nullptr;
    QLabel *lblNewSymbol = nullptr;
    QComboBox *comNewSymbol = nullptr;
    QPushButton *cmdDelete = nullptr;
    QPushButton *cmdExit = nullptr;
    QLabel *m_panel[2] = {};
    bool m_filling = false;
};

// The sheet window's "Delete Sheets/Change Symbol": shows the one window (owned by `owner`).
frmDeleteSheets *ShowDeleteSheets(AppContext &ctx, SheetBook &sheets, SheetMaintenanceLink *link, QWidget *owner);

} // namespace kav
