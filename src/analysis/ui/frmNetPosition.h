#pragma once

#include <QWidget>

class QCheckBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;

namespace kav {

class AppContext;
class DocumentOpener;
class FlexGrid;
class WindowWork;

// "Net Position": bought, sold and net quantities, averages and mark-to-market per sheet, kind
// and strike over a date range, with a totals row; or the open position straight from the
// working sheets. Exported to a workbook and copied from the grid's pop-up menu.
class frmNetPosition : public QWidget {
    Q_OBJECT
public:
    frmNetPosition(AppContext &ctx, DocumentOpener *opener, QWidget *parent = nullptr);

    void cmdOK_Click();
    void cmdExport_Click();

    FlexGrid *grid() const { return MSHFlexGrid1; }
    QString panel(int i) const;
    // The text the export hands to the workbook: every cell followed by a tab, rows by CR LF.
    QString exportText() const;

private:
    void Form_Load();
    void fillNormal(const WindowWork &work);
    // The grid with the net position's header row and no row of any build.
    void showHeaderOnly();
    void fillOpenPosition();

    AppContext &m_ctx;
    DocumentOpener *m_opener;
    QDateEdit *DTPicker1 = nullptr;
    QDateEdit *DTPicker2 = nullptr;
    QCheckBox *chkExchangeTrade = nullptr;
    QCheckBox *chkManualTrade = nullptr;
    QCheckBox *chkOpenCloseTrade = nullptr;
    QCheckBox *chkOpenPosition = nullptr;
    QListWidget *lstExpiry = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdExport = nullptr;
    QPushButton *cmdExit = nullptr;
    FlexGrid *MSHFlexGrid1 = nullptr;
    QLabel *m_panels[2] = {};
};

// "&Net Position" (Shift+F6): the one window, maximised.
frmNetPosition *ShowNetPosition(AppContext &ctx, DocumentOpener *opener, QWidget *owner);

} // namespace kav
