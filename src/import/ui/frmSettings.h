#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTimer;

namespace kav {

class AppContext;
class BusyFlag;
class FlexGrid;
class TradeFilePathList;
struct LegacyTradeFolders;

// What the preferences window reaches in the running program.
struct SettingsWindowServices {
    // The main window's timed trade load (`tmrOnlineLoad`); null without a main window.
    std::function<QTimer *()> tmrOnlineLoad;
    // `frmMDI.CheckOnlinePrice`.
    std::function<void()> CheckOnlinePrice;
    // "Load Folder": the load-folder window opened on `folder` (`strAtOncePath`).
    std::function<void(const QString &folder)> ShowLoadFolder;
    // The program-wide load guard: the list is not changed under a running load.
    BusyFlag *loadBusy = nullptr;
};

// The preferences window "Settings": the settings table's trade folder, file-name format, timed
// price and trade switches and price server, and the trade-file path list the loaders read.
class frmSettings : public QDialog {
    Q_OBJECT
public:
    frmSettings(AppContext &ctx, TradeFilePathList &list, LegacyTradeFolders &legacy, SettingsWindowServices services,
                QWidget *parent = nullptr);

    void cmdAdd_Click();
    void cmdModify_Click();
    void cmdDelete_Click();
    void cmdLoadFolder_Click();
    void cmdDefaults_Click();
    void cmdUpdate_Click();
    void cmdResetToken_Click(bool fut);
    void txtPath_DblClick();
    // Shows the list row in grid row `row` in the edit controls.
    void ShowEntry(int row);

    FlexGrid *grid() const { return MSHFlexGrid1; }
    QString lblPathIndex() const;
    QString statusText(int panel) const;

    // The folder browser; tests put their own choice here.
    std::function<QString(const QString &start)> browseFolder;

private:
    // The window's parts, made by the constructor in this order.
    QGroupBox *makeTradeFilesFrame();
    QHBoxLayout *makeEntryButtons();
    FlexGrid *makePathGrid();
    QGroupBox *makeOnlineFrame();
    QHBoxLayout *makeButtonRow();
    QStatusBar *makeStatusBar();
    QLabel *buddyLabel(const char *text, QWidget *buddy);
    QStringList applySettings();

    void readSettingsTable();
    void ReArrangePathArray();
    void LoadPathArray(bool write);
    bool takeEntry(int position);
    // The list position of the entry numbered `index`, or -1.
    int positionOf(int index) const;
    bool loadRunning();
    bool listNotRead();
    void setStatus(const QString &text);

    AppContext &m_ctx;
    TradeFilePathList &m_list;
    LegacyTradeFolders &m_legacy;
    SettingsWindowServices m_services;

    QComboBox *comExchange = nullptr;
    QComboBox *comSegment = nullptr;
    QLineEdit *txtPath = nullptr;
    QLineEdit *txtPrefix = nullptr; // txtFormat(8)
    QLineEdit *txtDateFormat = nullptr; // txtFormat(0)
    QLineEdit *txtPostFix = nullptr; // txtFormat(4)
    QComboBox *comButton = nullptr;
    QCheckBox *chkLoad = nullptr;
    FlexGrid *MSHFlexGrid1 = nullptr;
    QLabel *m_pathIndex = nullptr;
    QComboBox *comOnline[2] = {};
    QComboBox *comDelay[2] = {};
    QLineEdit *txtServerIP = nullptr;
    QLabel *m_panels[2] = {};
};

// "P&references" (Ctrl+R) of the sheet window: the one preferences window, modeless.
frmSettings *ShowSettings(AppContext &ctx, TradeFilePathList &list, LegacyTradeFolders &legacy,
                          SettingsWindowServices services, QWidget *parent);

} // namespace kav
