#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kav {

class AppContext;
class FlexGrid;

// The "Script Master" window: lists the symbols of `ScriptMaster` and adds, changes and deletes
// them. A single window, opened from the sheet window's menu through ShowScriptMaster().
class frmScriptMaster : public QWidget {
    Q_OBJECT
public:
    explicit frmScriptMaster(AppContext &ctx, QWidget *parent = nullptr);

    // Refills the symbol list and the grid, then takes the grid's current row into the boxes.
    void RefreshClientMaster();
    // Loads the row of the symbol in the symbol box into the value boxes (nothing when unknown).
    void Text1_Click();

    void setSymbolText(const QString &symbol);
    bool closing() const { return m_closing; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static constexpr int kValueBoxes = 5;

    void MSHFlexGrid1_SelChange();
    void cmdAdd1_Click();
    void cmdUpdate1_Click();
    void cmdDelete1_Click();
    void cmdDeleteAll1_Click();

    void valueEdited(int box);
    void valueLeft(int box);
    void restoreValue(int box);
    void setValueTexts(const QStringList &texts);
    bool anyFieldBlank() const;
    QString symbolText() const;
    void reportFailure(const QString &what, const QString &title, const QString &tag);

    AppContext &m_ctx;
    FlexGrid *MSHFlexGrid1 = nullptr;
    QComboBox *Text1 = nullptr;
    QLineEdit *m_value[kValueBoxes] = {}; // Text2 .. Text6
    QLabel *m_label[kValueBoxes] = {};
    QPushButton *cmdAdd1 = nullptr;
    QPushButton *cmdDeleteAll1 = nullptr;
    QPushButton *cmdDelete1 = nullptr;
    QPushButton *cmdUpdate1 = nullptr;
    QPushButton *cmdCancel1 = nullptr;
    bool m_checking = false;
    bool m_centred = false;
    bool m_closing = false;
};

// The sheet window's "Script Master" command: shows the one window (owned by `owner`), puts the
// symbol of the shown sheet id ("<Symbol>|<expiry>") into its symbol box when there is one, and
// loads that symbol's values.
frmScriptMaster *ShowScriptMaster(AppContext &ctx, QWidget *owner, const QString &sheetIdText);

} // namespace kav
