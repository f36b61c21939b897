#pragma once

#include "book/ui/maintenancedialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kav {

class AppContext;
class SheetBook;
class SheetMaintenanceLink;

// The "Add Strike" window: widens one sheet's strike range by a number of strikes, one step
// apart, above its highest strike or below its lowest.
class frmAddStrike : public MaintenanceDialog {
    Q_OBJECT
public:
    frmAddStrike(AppContext &ctx, SheetBook &sheets, SheetMaintenanceLink *link, QWidget *parent = nullptr);

    void FillListBox();
    void comSheet_Click();
    void cmdAdd1_Click();

private:
    AppContext &m_ctx;
    SheetBook &m_sheets;
    SheetMaintenanceLink *m_link;
    QComboBox *comSheet = nullptr;
    QRadioButton *optAbove = nullptr;
    QRadioButton *optBelow = nullptr;
    QLabel *lblAbove = nullptr;
    QLabel *lblBelow = nullptr;
    QLineEdit *txtPriceDiff = nullptr;
    QLineEdit *txtStrikes = nullptr;
    QPushButton *cmdAdd1 = nullptr;
    QPushButton *cmdCancel1 = nullptr;
};

// The sheet window's "&Add Strike": shows the one window (owned by `owner`).
frmAddStrike *ShowAddStrike(AppContext &ctx, SheetBook &sheets, SheetMaintenanceLink *link, QWidget *owner);

} // namespace kav
