// The analysis windows on the sheet window's menu, each opened on the sheet on screen:
// "&Track Trade History(F5)", "&Simulate (F7)", "A&ggregate" (F4), "SimulationCustom" (Ctrl+F7),
// rough sheet and dynamic delta, "&Net Position" (Shift+F6) and "&Report (F6)".
#include "app/programhooks.h"

#include "analysis/ui/frmAggregateNew.h"
#include "analysis/ui/frmKORVAlgo.h"
#include "analysis/ui/frmNetPosition.h"
#include "analysis/ui/frmReports.h"
#include "analysis/ui/frmRoughSheet.h"
#include "analysis/ui/frmSimulation.h"
#include "analysis/ui/frmSimulationBrenn.h"
#include "analysis/ui/frmTrack.h"
#include "core/ui/desktopopener.h"
#include "expiry/expensereport.h"
#include "shell/session.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/sheetmenu.h"
#include "shell/ui/sheetwindowbinding.h"

#include <QLabel>
#include <QLineEdit>

namespace kav {

void Program::bindAnalysisMenus(frmSheetList *w)
{
    SheetMenu &menu = m_binding->menu();
    QPointer<frmMDI> main = m_chain.mainWindow();
    const auto shown = [w] { return w->box(QStringLiteral("txtSymbol"))->text(); };
    // The trade history, with its twin, on the run's trade import.
    menu.bind(QStringLiteral("Track"), [this, w, shown] { ShowTrack(m_import, shown(), w); });
    // The simulation with its twin under "A&ggregate (F4)", the aggregate and the scenarios.
    menu.bind(QStringLiteral("mnuSimulate"), [this, w, shown] { ShowSimulation(m_session.ctx, shown(), w); });
    menu.bind(QStringLiteral("mnuAggregate"), [this, w, shown] {
        ShowAggregate(m_session.ctx, shown(), w, m_session.login.boolFitToScreen);
    });
    menu.bind(QStringLiteral("mnuSimulationCustom"),
              [this, w, shown] { ShowSimulationCustom(m_session.ctx, shown(), w); });
    // Rough sheet and dynamic delta: both windows belong to the main window; the dynamic-delta
    // window sets the main window's timer.
    menu.bind(QStringLiteral("mnuRoughSheet"), [this, w, main] {
        const RoughSheetSource source{w->box(QStringLiteral("txtSymbol"))->text(),
                                      w->box(QStringLiteral("txtMarket"))->text(),
                                      w->box(QStringLiteral("txtDays"))->text()};
        ShowRoughSheet(m_session.ctx, source, ownerOf(main, w));
    });
    menu.bind(QStringLiteral("mnuKORVAlgo"), [this, w, main] {
        ShowKORVAlgo(m_session.ctx, main ? main->timerDynamicDelta : nullptr, ownerOf(main, w));
    });
    // The net position, and the reports with their twin "Reports" under the aggregate menu, for
    // all sheets or the one on screen.
    menu.bind(QStringLiteral("mnuNetPosition"),
              [this, w] { ShowNetPosition(m_session.ctx, &desktopDocumentOpener(), w); });
    menu.bind(QStringLiteral("mnuReport"), [this, w, shown] {
        // The expense report computes every sheet; a current sheet is selected afterwards.
        const ExpenseReportRunner expenses = [this](QString *error) {
            // The run holds the thread inside its write: the main window's first panel counts the
            // sheets done, every window repainting at each count (the user's input waits for the
            // write's end), and gets its text back after.
            UserInterface &ui = m_session.ctx.ui;
            const QString before = ui.status(1);
            auto progress = [&ui](int done, int count) {
                ui.setStatus(1, QStringLiteral("Calculating Expenses : %1 / %2").arg(done).arg(count));
                ui.processEvents();
            };
            const ExpenseReport run = CalcExpenseReport(m_session.ctx, m_session.charges, QStringLiteral("ALL"),
                                                        QStringLiteral("ALL"), false, {}, {}, {}, progress);
            ui.setStatus(1, before);
            *error = run.error;
            return run.ok;
        };
        ShowReports(m_session.ctx, shown, m_session.login.strUserName, expenses, w);
    });
}

} // namespace kav
