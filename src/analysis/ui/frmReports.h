#pragma once

#include "analysis/reports.h"

#include <QWidget>

#include <functional>

class QRadioButton;
class QPushButton;

namespace kav {

class AppContext;
class ReportViewer;

// "Reports": six reports of the working position, for all sheets or the sheet on screen, each
// shown in a viewer of its own. The window stays open after a report is shown.
class frmReports : public QWidget {
    Q_OBJECT
public:
    frmReports(AppContext &ctx, std::function<QString()> shownSheet, QString userName, ExpenseReportRunner expenses,
               QWidget *parent = nullptr);

    // Prepares and shows the chosen report; the viewer, or null when none is shown.
    ReportViewer *Command1_Click();

private:
    AppContext &m_ctx;
    std::function<QString()> m_shownSheet;
    QString m_userName;
    ExpenseReportRunner m_expenses;
    QRadioButton *m_options[kReportCount] = {};
    QRadioButton *optAllSheets = nullptr;
    QRadioButton *optCurrentSheet = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
};

// "&Report (F6)": the one reports window. `shownSheet` gives the SheetId on screen; `expenses`
// refills TempExp for every sheet.
frmReports *ShowReports(AppContext &ctx, std::function<QString()> shownSheet, const QString &userName,
                        ExpenseReportRunner expenses, QWidget *owner);

} // namespace kav
