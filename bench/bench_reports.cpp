// F6 of all sheets on a dealer's big day (501 sheets, a history of 100,000 trades): from OK in
// the reports window to the viewer with its first page painted, for every report. Counters: the
// pages of the report and the rise of the program's memory while it opened.
#include "analysis/ui/frmReports.h"
#include "analysis/ui/reportviewer.h"
#include "book/charges.h"
#include "expiry/expensereport.h"
#include "support/benchmemory.h"
#include "support/benchroot.h"
#include "support/bigday.h"

#include <QApplication>
#include <QRadioButton>
#include <QTest>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace {

void BM_ReportFirstPageBigDay(benchmark::State &state)
{
    kav::bench::BenchRoot root;
    QString error;
    if (!root.open(state))
        return;
    if (!kav::test::BigDay::build(root.ctx, int(state.range(1)), &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    kav::ChargesInForce charges;
    kav::AppContext &ctx = root.ctx;
    const kav::ExpenseReportRunner expenses = [&ctx, &charges](QString *why) {
        const kav::ExpenseReport run = kav::CalcExpenseReport(ctx, charges, QStringLiteral("ALL"), QStringLiteral("ALL"), false);
        *why = run.error;
        return run.ok;
    };
    QWidget owner;
    kav::frmReports *reports = kav::ShowReports(ctx, [] { return QString(); }, QStringLiteral("dealer"), expenses, &owner);
    const kav::ReportDef &def = kav::reportDefAt(int(state.range(0)));
    reports->findChild<QRadioButton *>(QLatin1String(def.optionName))->click();
    int pages = 0;
    double rise = 0;
    for (auto _ : state) {
        const kav::bench::PeakMemory peak;
        kav::ReportViewer *viewer = reports->Command1_Click();
        if (!viewer || !QTest::qWaitForWindowExposed(viewer)) {
            state.SkipWithError("no viewer");
            return;
        }
        viewer->repaint(); // its first page
        pages = viewer->pageCount();
        rise = double(peak.rise());
        state.PauseTiming();
        delete viewer;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["pages"] = pages;
    state.counters["memory_MiB"] = rise / (1024 * 1024);
    state.SetLabel(def.title);
}
BENCHMARK(BM_ReportFirstPageBigDay)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {100000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
