/*
 * Lets a test run itself again in a child process whose one offscreen screen has a chosen size,
 * and lets that child read back which size it was asked for. runOnScreen writes a screen
 * description to a temporary file, points the child's QT_QPA_PLATFORM at it, names the size in
 * KAVIRON_TEST_SCREEN, and restarts this program filtered to the current test. askedScreen, read
 * in the child, parses that variable back into a size.
 */
#include "support/screensize.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kav::test {

namespace {

const char *const kScreenVariable = "KAVIRON_TEST_SCREEN";

} // namespace

QSize askedScreen()
{
    // "1280x800" splits into two parts and gives QSize(1280, 800); an unset variable splits into
    // one empty part, so the size check returns an invalid QSize.
    const QStringList size = qEnvironmentVariable(kScreenVariable).split(u'x');
    if (size.size() != 2)
        return {};
    return QSize(size[0].toInt(), size[1].toInt());
}

bool runOnScreen(const QSize &size, QString *output)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    {
        // The offscreen platform reads its screens from a file named in its arguments.
        const QJsonObject screen{{"name", "screen"},       {"x", 0},           {"y", 0},
                                 {"width", size.width()},  {"height", size.height()},
                                 {"logicalDpi", 96},       {"logicalBaseDpi", 96}, {"dpr", 1.0}};
        // The file lives in its own block so it is closed, its bytes written out, before the child
        // reads it; the directory outlives the child's run.
        QFile file(config);
        if (!test || !dir.isValid() || !file.open(QIODevice::WriteOnly)
            || file.write(QJsonDocument(QJsonObject{{"screens", QJsonArray{screen}}}).toJson()) < 0) {
            *output = QStringLiteral("no screen file could be written");
            return false;
        }
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    env.insert(QLatin1String(kScreenVariable), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(QLatin1String(test->test_suite_name()),
                                                            QLatin1String(test->name()))});
    // A hung child is stopped, not waited for: minutes, far past what the test takes.
    const bool finished = child.waitForFinished(600000);
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    *output = QString::fromLocal8Bit(child.readAll());
    // A pass needs a normal exit with code 0 and gtest's summary for exactly the one filtered
    // test; stderr is merged in.
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
        && output->contains(QLatin1String("[  PASSED  ] 1 test"));
}

} // namespace kav::test
