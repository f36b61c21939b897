#pragma once

#include "shell/useroptions.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPushButton;

namespace kav {

// The What's New window: the built-in release notes, one entry at a time.
class frmTip : public QDialog {
    Q_OBJECT
public:
    explicit frmTip(UserOptions options, QWidget *parent = nullptr);

    // The built-in entries: the date, then the items, separated by "|".
    static const QStringList &builtInTips();

    // Reads the option: ticks the box and shows the first entry, or closes at once when it is 0.
    // False when the window closed.
    bool Form_Load();
    void LoadTips();
    void NextTip();
    void DisplayCurrentTip();
    void chkLoadTipsAtStartup_Click();
    void cmdOK_Click();

    int currentTip() const { return m_currentTip; }

    QWidget *Picture1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *lblTipText = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdNextTip = nullptr;
    QCheckBox *chkLoadTipsAtStartup = nullptr;

protected:
    void reject() override; // Esc: as OK

private:
    void storeOption();

    UserOptions m_options;
    QStringList m_tips;
    int m_currentTip = 0; // from 1; 0 before the first is shown
};

// The "Whats New" menus: the window always opens with its entries, and its box shows the user's
// stored choice, which is kept.
frmTip *ShowWhatsNew(const UserOptions &options, QWidget *parent);

} // namespace kav
