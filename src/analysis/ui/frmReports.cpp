/*
 * Builds the Reports window: one radio button per ReportDef, a choice between all sheets and the
 * sheet on screen, and OK and Exit buttons. Command1_Click finds the checked report and, for
 * "Current Sheet", asks the shownSheet callback for the sheet. It then builds the report with
 * PrepareReport and opens it in a new ReportViewer. The window stays open after a report is shown.
 */
#include "analysis/ui/frmReports.h"

#include "core/ui/okexit.h"
#include "core/ui/windowwork.h"

#include "analysis/ui/reportviewer.h"
#include "core/context.h"
#include "core/ui/singlewindow.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kav {

frmReports::frmReports(AppContext &ctx, std::function<QString()> shownSheet, QString userName,
                       ExpenseReportRunner expenses, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ctx(ctx), m_shownSheet(std::move(shownSheet)), m_userName(std::move(userName)), m_expenses(std::move(expenses))
{
    setObjectName(QStringLiteral("frmReports"));
    setWindowTitle(QStringLiteral("Reports"));

    auto *reports = new QVBoxLayout;
    // Button i shows reportDefAt(i); Command1_Click maps the checked button back to its definition
    // through the same index.
    for (int i = 0; i < kReportCount; ++i) {
        const ReportDef &d = reportDefAt(i);
        m_options[i] = new QRadioButton(QLatin1String(d.option), this);
        m_options[i]->setObjectName(QLatin1String(d.optionName));
        reports->addWidget(m_options[i]);
    }
    // The report buttons all have this window as parent and the sheet buttons have the frame, so
    // Qt's auto-exclusivity makes them two separate groups. Each group starts with one button
    // checked.
    m_options[0]->setChecked(true);

    auto *frame = new QGroupBox(QStringLiteral("Select Sheet"), this);
    optAllSheets = new QRadioButton(QStringLiteral("&All Sheets"), frame);
    optAllSheets->setObjectName(QStringLiteral("optAllSheets"));
    optCurrentSheet = new QRadioButton(QStringLiteral("&Current Sheet"), frame);
    optCurrentSheet->setObjectName(QStringLiteral("optCurrentSheet"));
    optAllSheets->setChecked(true);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(optAllSheets);
    frameLayout->addWidget(optCurrentSheet);
    frameLayout->addStretch(1);

    Command1 = new QPushButton(QStringLiteral("&OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true);
    Command2 = new QPushButton(QStringLiteral("E&xit"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, &QWidget::close);
    clickOnEnter(this, Command1);
    clickOnEscape(this, Command2);

    auto *top = new QHBoxLayout;
    top->addLayout(reports, 1);
    top->addWidget(frame);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    auto *main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addLayout(buttons);
    // The window's size is fixed at its size hint, made at least 420 pixels wide.
    setFixedSize(sizeHint().expandedTo(QSize(420, 0)));
}

ReportViewer *frmReports::Command1_Click()
{
    const WindowWork work(*this);
    int chosen = 0;
    // Keeps the last checked index; within the one exclusive group only one is checked.
    for (int i = 0; i < kReportCount; ++i)
        if (m_options[i]->isChecked())
            chosen = i;
    const ReportDef &def = reportDefAt(chosen);
    QString sheet;
    if (optCurrentSheet->isChecked()) {
        // A missing callback, or a sheet id that is blank once trimmed, shows "Load a Sheet First"
        // and builds no report.
        sheet = m_shownSheet ? m_shownSheet().trimmed() : QString();
        if (sheet.isEmpty()) {
            m_ctx.ui.message(QStringLiteral("Load a Sheet First"));
            return nullptr;
        }
    }
    // No return comes between here and the restore below, so the wait cursor is always put back.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ReportBuild built = PrepareReport(m_ctx, def.kind, sheet, m_expenses);
    ReportViewer *viewer = nullptr;
    // A report that builds but has no rows opens no viewer and shows no message.
    if (built.ok && !built.empty) {
        auto report = std::make_unique<ReportDocument>(
            built, ReportPageHeader{QLatin1String(def.title), m_userName, m_ctx.clock.now(),
                                        QLatin1String(def.viewerCaption)}, def.landscape);
        // The viewer outlives the reports window: it belongs to the window that opened it.
        viewer = new ReportViewer(m_ctx, QLatin1String(def.viewerCaption), QLatin1String(def.viewerName),
                                  std::move(report), parentWidget() ? parentWidget() : this);
        viewer->show();
    }
    QApplication::restoreOverrideCursor();
    if (!built.ok)
        m_ctx.ui.message(built.error);
    return viewer;
}

frmReports *ShowReports(AppContext &ctx, std::function<QString()> shownSheet, const QString &userName,
                        ExpenseReportRunner expenses, QWidget *owner)
{
    return ShowSingleWindow<frmReports>(
        owner, [&] { return new frmReports(ctx, std::move(shownSheet), userName, std::move(expenses), owner); });
}

} // namespace kav
