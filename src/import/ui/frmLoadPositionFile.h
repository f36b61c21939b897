#pragma once

#include "import/positionfile.h"

#include <QElapsedTimer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStatusBar;
class QLabel;

namespace kav {

class TradeImport;

// The "Load Position File" window: one position file of a chosen format booked into the sheets.
class frmLoadPositionFile : public QWidget {
    Q_OBJECT
public:
    frmLoadPositionFile(TradeImport &import, QWidget *parent = nullptr);

    void cmdBrowse_Click();
    void cmdLoad_Click();
    bool closing() const { return m_closing; }

    // The file dialog; a test answers it.
    std::function<QString(const QString &filter)> chooseFile;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void Form_Load();

    TradeImport &m_import;
    PositionFileLoad m_load;
    QListWidget *lstFormat = nullptr;
    QLineEdit *txtDealer = nullptr;
    QCheckBox *chkOpen = nullptr;
    QLineEdit *txtFilePathPRN = nullptr;
    QPushButton *cmdBrowse = nullptr;
    QPushButton *cmdLoad = nullptr;
    QPushButton *cmdExit = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *m_panel1 = nullptr;
    QLabel *m_panel2 = nullptr;
    QElapsedTimer m_repainted;
    bool m_closing = false;
    bool m_centred = false;
};

// `frmSheetList.mnuPosFileZUMRA_Click`: the one window (owned by `owner`), not modal, with the focus.
frmLoadPositionFile *ShowLoadPositionFile(TradeImport &import, QWidget *owner);

} // namespace kav
