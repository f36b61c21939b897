#include "core/supervisedprocess.h"
#include "import/workbookreader.h"

#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// Every test program runs with a real (offscreen) application object and test-mode standard
// paths, so no test touches the user's own settings or data.
int main(int argc, char **argv)
{
    // The workbook reader child of a test is the test program started again.
    if (const auto code = kav::RunWorkbookReaderIfAsked(argc, argv))
        return *code;
    // So is the supervisor of an outside program a test runs.
    if (const auto code = kav::RunSupervisorIfAsked(argc, argv))
        return *code;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
