#pragma once

#include "book/ui/sheetparameterwindow.h"

class QComboBox;

namespace kav {

// The "Modify Sheet" window: changes the stored parameters of one working sheet (expiries, load
// date, name, strikes below, the underlying's token, strike step, rate and volatilities). The id,
// the strike rows and the trades stay as they are.
class frmSheetModify : public SheetParameterWindow {
    Q_OBJECT
public:
    frmSheetModify(AppContext &ctx, SheetEditEngines engines, SheetWindowLink &sheetWindow, QWidget *parent = nullptr);

    void cmdOK_Click() override;

private:
    void Form_Load();
    void comSymbol_Click();

    QComboBox *comSymbol = nullptr;
    QDateEdit *txtExpSort = nullptr;
};

// The sheet window's "&Modify": shows the one window (owned by `owner`).
frmSheetModify *ShowSheetModify(AppContext &ctx, SheetEditEngines engines, SheetWindowLink &sheetWindow,
                                QWidget *owner);

} // namespace kav
