// The one main() of every benchmark program. Qt's SQL and file classes want an application
// object, and the window benchmarks a widget one; without a display the offscreen platform serves.
//
// Every figure is taken in the state the running program is in: after the application object
// is built and a window has painted. Qt's own vector code (string hashing, painting) leaves the
// CPU's upper vector state dirty, which makes scalar maths run many times slower on some CPUs
// wherever it is not cleared again.
#include "core/supervisedprocess.h"
#include "import/workbookreader.h"
#include "support/benchesdone.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

std::vector<std::function<void()>> &whenDone()
{
    static std::vector<std::function<void()>> done;
    return done;
}

} // namespace

void kav::bench::whenBenchmarksDone(std::function<void()> done)
{
    whenDone().push_back(std::move(done));
}

int main(int argc, char **argv)
{
    // The workbook reader child of a benchmark is the benchmark program started again.
    if (const auto code = kav::RunWorkbookReaderIfAsked(argc, argv))
        return *code;
    // So is the supervisor of an outside program a benchmark runs.
    if (const auto code = kav::RunSupervisorIfAsked(argc, argv))
        return *code;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QLabel window(QStringLiteral("Kaviron benchmarks: 24,000.00  -1,234.56  0.4850"));
    window.resize(640, 200);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "The benchmark window was never shown.\n");
        return 1;
    }
    window.repaint();
    QCoreApplication::processEvents();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto &done : whenDone())
        done();
    benchmark::Shutdown();
    return 0;
}
