#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QFileSystemModel;
class QTreeView;

namespace kav {

class AppContext;
class LoadCommands;

// The folder window "At Once : Load Folder": every trade file of one folder in one load.
class frmAtonce : public QDialog {
    Q_OBJECT
public:
    frmAtonce(AppContext &ctx, LoadCommands &commands, QWidget *parent = nullptr);

    // The folder of the folder list, and moving the list there.
    QString folder() const { return m_folder; }
    void setFolder(const QString &folder);

    void SetAtOncePath();
    void cmdSet_Click();
    void cmdUpload_Click();

    QLabel *panel(int i) const { return m_panels[i - 1]; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void DirLoad_Change();
    void DriveLoad_Change();

    AppContext &m_ctx;
    LoadCommands &m_commands;
    QString m_folder;
    QComboBox *DriveLoad = nullptr;
    QTreeView *DirLoad = nullptr;
    QFileSystemModel *m_dirs = nullptr;
    QListWidget *fileLoad = nullptr;
    QLineEdit *txtPath = nullptr;
    QPushButton *cmdSet = nullptr;
    QPushButton *cmdUpload = nullptr;
    QPushButton *cmdExit = nullptr;
    QLabel *m_panels[3] = {};
};

// Shows the folder window (one at a time), modeless.
frmAtonce *ShowAtOnce(AppContext &ctx, LoadCommands &commands, QWidget *parent);

} // namespace kav
