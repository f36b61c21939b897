#pragma once

#include "book/corporateaction.h"
#include "book/ui/maintenancedialog.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kav {

class AppContext;
class FlexGrid;
class SheetMaintenanceLink;

// The "Bonus Split" window: a bonus, split or dividend of one symbol applied to every open
// position of its working sheets as a pair of charge-free bookings, and taken back again.
class frmBonusSplit : public MaintenanceDialog {
    Q_OBJECT
public:
    frmBonusSplit(AppContext &ctx, CorporateActions &actions, SheetMaintenanceLink *link, QWidget *parent = nullptr);

    void Validate();
    void FillGrid();
    void cmdApply_Click();
    void cmdDelete_Click();

    FlexGrid *grid() const { return MSHFlexGrid1; }
    QString statusText() const;

private:
    CorporateActionKind kind() const;
    QDate exDate() const;
    void MSHFlexGrid1_BeforeEdit(int row, int col, bool *cancel);
    void MSHFlexGrid1_AfterEdit(int row, int col);
    void checkRow(int row);
    void fitColumns();
    int column(const QString &header) const;

    AppContext &m_ctx;
    CorporateActions &m_actions;
    SheetMaintenanceLink *m_link;
    QRadioButton *optBonus = nullptr;
    QRadioButton *optSplit = nullptr;
    QRadioButton *optDividend = nullptr;
    QLineEdit *txtFrom = nullptr;
    QLineEdit *txtTo = nullptr;
    QLineEdit *txtRatio = nullptr;
    QDateEdit *DTPicker1 = nullptr;
    QComboBox *comSymbol = nullptr;
    FlexGrid *MSHFlexGrid1 = nullptr;
    QPushButton *cmdApply = nullptr;
    QPushButton *cmdDelete = nullptr;
    QPushButton *cmdExit = nullptr;
    QLabel *m_status = nullptr;
    double m_ratio = 0;
    bool m_loading = true;
    // The positions the grid was filled from, row for row, and their symbol.
    QList<ActionRow> m_shown;
    QString m_shownSymbol;
};

// The sheet window's "Corporate Action" and the portfolio list's "BonusSplit": shows the one
// window (owned by `owner`).
frmBonusSplit *ShowBonusSplit(AppContext &ctx, CorporateActions &actions, SheetMaintenanceLink *link, QWidget *owner);

} // namespace kav
