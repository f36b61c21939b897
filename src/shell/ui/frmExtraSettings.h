#pragma once

#include "shell/extrasettings.h"

#include <QDialog>
#include <QHash>

#include <functional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;

namespace kav {

class AppContext;
class FlexGrid;

// What the extra settings window reaches in the running program.
struct ExtraSettingsServices {
    // The sheet window's live-volatility box takes this state and runs its own click handling.
    std::function<void(bool on)> chkLiveIV;
    // The sheet window shows the sheet on screen again (its sheet choice handling).
    std::function<void()> refreshSheet;
};

// The extra settings window "Extra Settings": the general and the server settings files key by
// key in a grid, with controls of their own for a few keys.
class frmExtraSettings : public QDialog {
    Q_OBJECT
public:
    frmExtraSettings(AppContext &ctx, ExtraSettingsServices services, QWidget *parent = nullptr);

    // `RefreshExtraSettings1`: the grid from the file chosen in Combo1.
    void RefreshExtraSettings1();
    void cmdSave_Click();
    void chkLiveVol_Click();

    FlexGrid *grid() const { return vsFlexGrid1; }
    QComboBox *fileList() const { return Combo1; }
    // Grid row of `field` ("[CommonIV]="), or -1.
    int rowOf(const QString &field) const;

private:
    void buildGrid();
    void buildControls();
    void layOut();
    void setControlsFromMemory();
    void connectControls();
    QString uneditableReason(const QString &field) const;
    QString passedOverReason(int row) const;
    void setGridValue(const QString &field, const QString &value);
    void beforeEdit(int row, int col, bool *cancel);
    void afterEdit(int row, int col);
    void showLiveVol();
    bool generalFileChosen() const;
    // After a save of the server settings: a password typed here that only memory keeps is told.
    void tellPasswordsNotKept();

    AppContext &m_ctx;
    ExtraSettingsServices m_services;
    QComboBox *Combo1 = nullptr;
    FlexGrid *vsFlexGrid1 = nullptr;
    QPushButton *cmdRefresh = nullptr;
    QPushButton *cmdSave = nullptr;
    QPushButton *cmdCancel1 = nullptr;
    QCheckBox *chkShowPaths = nullptr;
    QCheckBox *chkShowExp = nullptr;
    QCheckBox *chkShowCommon = nullptr;
    QCheckBox *chkLiveVol = nullptr;
    QRadioButton *optStrikesOutstanding = nullptr;
    QRadioButton *optStrikesTraded = nullptr;
    QRadioButton *optCurrSheet = nullptr;
    QRadioButton *optCurrSymbol = nullptr;
    QRadioButton *OptAllSheet = nullptr;
    QRadioButton *Option3 = nullptr; // price through SQL
    QRadioButton *Option4 = nullptr; // price through packet
    QRadioButton *Option1 = nullptr; // trades through SQL
    QRadioButton *Option2 = nullptr; // trades from the trade file
    // Passwords typed into the server grid live here until the save, never in a cell: the cell
    // shows the mask.
    QHash<QString, QString> m_typedPasswords;
    QString m_editOld; // the cell's text before the edit
};

// "Extra Settings" (Ctrl+X) of the sheet window: the one window, modeless.
frmExtraSettings *ShowExtraSettings(AppContext &ctx, ExtraSettingsServices services, QWidget *parent);

} // namespace kav
