// Opening a sheet in the running program on a dealer's big day (501 sheets over a history of a
// million trades): a click on its tab, and Ctrl+Tab, which also revalues its strikes. Whatever the
// other sheets' history holds, the opening reads the sheet's own trades.
#include "support/benchesdone.h"
#include "support/benchprogram.h"
#include "support/benchroot.h"
#include "support/bigday.h"

#include "shell/sheetlist.h"
#include "shell/ui/frmSheetList.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

// The program started on the big day, once for the benchmarks that follow (building the day and
// the start's copy of its history take a while).
struct ProgramOnABigDay {
    kav::bench::BenchRoot root;
    std::unique_ptr<kav::StartupChain> chain;
    kav::Program *program = nullptr;
    QString error;

    static ProgramOnABigDay *get(benchmark::State &state)
    {
        static std::unique_ptr<ProgramOnABigDay> day;
        if (!day) {
            day = std::make_unique<ProgramOnABigDay>();
            kav::bench::whenBenchmarksDone([] { day.reset(); });
            if (!day->root.open(state)) {
                day.reset();
                return nullptr;
            }
            if (!kav::test::BigDay::build(day->root.ctx, 1000000, &day->error)
                || !(day->program = kav::bench::startProgram(day->root.ctx, day->chain, &day->error))) {
                state.SkipWithError(qPrintable(day->error));
                day.reset();
                return nullptr;
            }
        }
        return day.get();
    }
    kav::frmSheetList &window() { return *program->sheetWindow(); }
    QString shown() { return window().box(QStringLiteral("txtSymbol"))->text(); }
};

// A click on tab after tab, 37 tabs apart, as a trader moves between sheets.
void BM_OpenSheetByTabBigDay(benchmark::State &state)
{
    ProgramOnABigDay *day = ProgramOnABigDay::get(state);
    if (!day)
        return;
    ProgramOnABigDay &p = *day;
    QTabBar *tabs = p.window().tabs();
    int tab = tabs->currentIndex();
    for (auto _ : state) {
        tab = (tab + 37) % tabs->count();
        tabs->setCurrentIndex(tab);
        QApplication::processEvents(); // the window paints
        if (p.shown() != kav::SheetOfTabCaption(tabs->tabText(tab))) {
            state.SkipWithError("the tab did not open its sheet");
            return;
        }
    }
}
BENCHMARK(BM_OpenSheetByTabBigDay)->Unit(benchmark::kMillisecond);

// Ctrl+Tab in the sheet window: the next sheet, its strikes revalued.
void BM_CtrlTabBigDay(benchmark::State &state)
{
    ProgramOnABigDay *day = ProgramOnABigDay::get(state);
    if (!day)
        return;
    ProgramOnABigDay &p = *day;
    QComboBox *list = p.window().sheetCombo();
    for (auto _ : state) {
        const int next = (list->currentIndex() + 1) % list->count();
        QTest::keyClick(&p.window(), Qt::Key_Tab, Qt::ControlModifier);
        QApplication::processEvents();
        if (p.shown() != list->itemText(next)) {
            state.SkipWithError("Ctrl+Tab did not open the next sheet");
            return;
        }
    }
}
BENCHMARK(BM_CtrlTabBigDay)->Unit(benchmark::kMillisecond);

} // namespace
