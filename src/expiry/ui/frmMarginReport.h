#pragma once

#include <QDialog>

class QDateEdit;
class QPushButton;

namespace kav {

class AppContext;
class FlexGrid;

// "Margin Report": the rows of MarginReport between two days, each with its total margin (SPAN
// plus exposure margin), and a totals row. Opens on today's rows.
class frmMarginReport : public QDialog {
    Q_OBJECT
public:
    explicit frmMarginReport(AppContext &ctx, QWidget *parent = nullptr);

    void Form_Load();
    // Lists the rows of the chosen days.
    void cmdOK_Click();

    QDateEdit *fromDate() const { return DTPicker1; }
    QDateEdit *toDate() const { return DTPicker2; }
    FlexGrid *grid() const { return MSHFlexGrid1; }

private:
    AppContext &m_ctx;
    QDateEdit *DTPicker1 = nullptr;
    QDateEdit *DTPicker2 = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdExit = nullptr;
    FlexGrid *MSHFlexGrid1 = nullptr;
};

// The sheet window's "&Margin Report": the one window, modeless, owned by `owner`.
frmMarginReport *ShowMarginReport(AppContext &ctx, QWidget *owner);

} // namespace kav
