#pragma once

#include "store/contractupdates.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

namespace kav {

class AppContext;

// "Varnex Contract Load : Kaviron": the contract file's lot sizes (and the contract-table reload),
// the cash-market bhavcopy and the futures-and-options bhavcopy, each from a file the user picks.
class frmContractUpdate : public QWidget {
    Q_OBJECT
public:
    // `sheetList` is the sheet window's list that the cash-market update revalues.
    explicit frmContractUpdate(AppContext &ctx, SheetListHook sheetList = {}, QWidget *parent = nullptr);

    // Text of the window's status panel 1..4.
    QString panelText(int panel) const;
    bool closing() const { return m_closing; }

    void cmdUpdate_Click();
    void cmdBhavCM_Click();
    void cmdBhavFO_Click();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    static constexpr int kPanels = 4;

    // Asks for a file in the install root; a cancelled dialog empties the box.
    void browse(QLineEdit *box, const QStringList &filters);
    void setPanel(int panel, const QString &text);
    StatusPanels panels();

    AppContext &m_ctx;
    SheetListHook m_sheetList;
    QLineEdit *txtFilePath = nullptr;
    QLineEdit *txtFilePathBhavCM = nullptr;
    QLineEdit *txtFilePathBhavFO = nullptr;
    QPushButton *cmdUpdate = nullptr;
    QPushButton *cmdBhavCM = nullptr;
    QPushButton *cmdBhavFO = nullptr;
    QPushButton *cmdExit = nullptr;
    QWidget *m_files[3] = {}; // each file's box, browse and update buttons
    QStatusBar *StatusBar1 = nullptr;
    QLabel *m_panel[kPanels] = {};
    bool m_centred = false;
    bool m_closing = false;
};

// The sheet window's "Contract Update" command: shows the one window (owned by `owner`).
frmContractUpdate *ShowContractUpdate(AppContext &ctx, QWidget *owner, SheetListHook sheetList = {});

// The sheet window's "&ExposureMultiplier" command: explains the file's layout, asks for the file
// (proposing today's yyyyMMdd.csv) and loads it.
void LoadExposureMarginFile(AppContext &ctx, QWidget *parent);

} // namespace kav
