#pragma once

#include "book/ui/maintenancedialog.h"

class QCheckBox;
class QPushButton;

namespace kav {

class AppContext;
class FlexGrid;
class SheetMaintenanceLink;

// The "Hide Sheets" window: ticks which working sheets the sheet window leaves out, with view
// filters for sheets without futures, equity, options or delta-neutral quantity.
class frmHideSheets : public MaintenanceDialog {
    Q_OBJECT
public:
    frmHideSheets(AppContext &ctx, SheetMaintenanceLink *link, QWidget *parent = nullptr);

    void FillFlexGrid();
    void cmdSave_Click();
    FlexGrid *grid() const { return vsFlexGrid1; }

private:
    AppContext &m_ctx;
    SheetMaintenanceLink *m_link;
    FlexGrid *vsFlexGrid1 = nullptr;
    QCheckBox *chkFuture = nullptr;
    QCheckBox *chkEquity = nullptr;
    QCheckBox *chkOptions = nullptr;
    QCheckBox *chkDNeutral = nullptr;
    QPushButton *cmdSave = nullptr;
    QPushButton *cmdCancel1 = nullptr;
};

// The sheet window's "Hide Sheets" (Ctrl+H): shows the one window (owned by `owner`).
frmHideSheets *ShowHideSheets(AppContext &ctx, SheetMaintenanceLink *link, QWidget *owner);

} // namespace kav
