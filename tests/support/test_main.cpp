#include "core/supervisedprocess.h"
#include "import/workbookreader.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// The program's start makes its install root the working folder, and a test's root goes with its
// fixture: each test ends in the folder it began in, so the next never runs in a removed one.
class WorkingFolderKept : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { m_folder = QDir::currentPath(); }
    void OnTestEnd(const ::testing::TestInfo &) override { QDir::setCurrent(m_folder); }

    QString m_folder;
};

} // namespace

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
    ::testing::UnitTest::GetInstance()->listeners().Append(new WorkingFolderKept);
    return RUN_ALL_TESTS();
}
