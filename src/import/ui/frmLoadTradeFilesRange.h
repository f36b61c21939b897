#pragma once

#include <QDialog>

class QDateEdit;
class QLabel;
class QPushButton;

namespace kav {

class AppContext;
class LoadCommands;

// The date-range window "Load Trade Files Range": the F8 path-list load for every day of a range.
class frmLoadTradeFilesRange : public QDialog {
    Q_OBJECT
public:
    frmLoadTradeFilesRange(AppContext &ctx, LoadCommands &commands, QWidget *parent = nullptr);

    void cmdOK_Click();

    QDateEdit *from() const { return DTPicker1; }
    QDateEdit *to() const { return DTPicker2; }
    QLabel *panel(int i) const { return m_panels[i - 1]; }

private:
    LoadCommands &m_commands;
    QDateEdit *DTPicker1 = nullptr;
    QDateEdit *DTPicker2 = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdExit = nullptr;
    QLabel *m_panels[2] = {};
};

// Shows the date-range window (one at a time), modeless.
frmLoadTradeFilesRange *ShowLoadTradeFilesRange(AppContext &ctx, LoadCommands &commands, QWidget *parent);

} // namespace kav
