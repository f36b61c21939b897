/*
 * Tests the helpers kept in osservices and browsefolder. shortDate must write the day first
 * whatever the default locale is, GetFileVersion finds the version marker by scanning a file's
 * bytes, and BrowseFolder picks a start folder, sets its title and returns the chosen path. The
 * dialog tests act on the modal QFileDialog from a polling timer, because BrowseFolder only
 * returns once its dialog closes.
 */
#include "store/osservices.h"
#include "store/ui/browsefolder.h"

#include "core/datetimeformat.h"
#include "support/fixtures.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

// This test program carries a version marker like the installed program does.
KAVIRON_EMBED_FILE_VERSION("7.3.0.21");

namespace {

std::string str(const QString &s)
{
    return s.toStdString();
}

TEST(OsServices, ShortDatesIgnoreTheSystemLocale)
{
    // The default is saved and then restored, so later tests see the locale they started with.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Under the US locale a locale-following format would put the month first; the 5th of March
    // must still come out day first.
    EXPECT_EQ(str(kav::shortDate(QDate(2026, 3, 5))), "05/03/2026");
    QLocale::setDefault(before);
}

TEST(OsServices, GetFileVersionReadsTheMarker)
{
    // "@" stands for the marker's prefix, put in at run time so that this program's own bytes hold
    // no other marker than its real one.
    auto file = []<std::size_t N>(const char (&bytes)[N]) {
        // N - 1 drops the literal's closing null, and each '@' becomes the marker prefix.
        return QByteArray(bytes, N - 1).replace('@', QByteArray(kav::kFileVersionMarker));
    };
    QTemporaryDir dir;
    const struct {
        const char *name;
        QByteArray bytes;
        const char *expected;
    } cases[] = {
        {"plain.exe", file("\x7f" "ELF\0\0junk@1.2.0.60\0more"), "1.2.0.60"},
        {"noversion.exe", file("\x7f" "ELF and no marker at all"), ""},
        {"empty.exe", QByteArray(), ""},
        // The bare prefix (as in the reader's own code) and a broken marker are passed over.
        {"twice.exe", file("@\0@1.2\0@3.0.0.1\0"), "3.0.0.1"},
        {"toolarge.exe", file("@1.65536.0.0\0"), ""},
        {"fiveparts.exe", file("@1.2.3.4.5\0"), ""},
        {"attheend.exe", file("xx@10.0.0.65535"), "10.0.0.65535"},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        kav::test::writeBytes(path, c.bytes);
        EXPECT_EQ(str(kav::GetFileVersion(path)), c.expected) << c.name;
    }
    // A missing file gives an empty string.
    EXPECT_EQ(str(kav::GetFileVersion(dir.filePath(QStringLiteral("missing.exe")))), "");
}

TEST(OsServices, GetFileVersionOfAProgramBuiltWithTheMarker)
{
    // Reads this test program's own file, which carries the marker embedded above.
    EXPECT_EQ(str(kav::GetFileVersion(QCoreApplication::applicationFilePath())), "7.3.0.21");
}

// Runs `act` on the folder dialog once it is up.
void whenDialogShows(std::function<void(QFileDialog *)> act)
{
    // The timer is made on the heap and removes itself with deleteLater once the dialog turns up.
    auto *poll = new QTimer;
    // Checks every 10 ms whether the active modal widget is a QFileDialog, and stops before act so
    // that act runs only once.
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(dlg);
        }
    });
    poll->start(10);
}

TEST(BrowseFolder, StartsInTheStartFolderOrElseInTheProgramFolder)
{
    QTemporaryDir program;
    QTemporaryDir start;
    const struct {
        QString startFolder;
        QString expected;
    } cases[] = {
        {start.path(), start.path()},
        {start.path() + QStringLiteral("/missing"), program.path()},
        {QString(), program.path()},
    };
    for (const auto &c : cases) {
        QString shownIn;
        QString title;
        whenDialogShows([&](QFileDialog *dlg) {
            shownIn = dlg->directory().absolutePath();
            title = dlg->windowTitle();
            dlg->reject();
        });
        // A rejected dialog makes BrowseFolder return an empty string.
        EXPECT_EQ(str(kav::BrowseFolder(nullptr, c.startFolder, program.path())), "") << str(c.startFolder);
        // Both sides are made absolute so that the paths compare alike.
        EXPECT_EQ(str(shownIn), str(QDir(c.expected).absolutePath())) << str(c.startFolder);
        EXPECT_EQ(str(title), "Select a directory");
    }
}

TEST(BrowseFolder, ReturnsTheFolderTheDialogIsInWhenConfirmed)
{
    QTemporaryDir program;
    ASSERT_TRUE(QDir(program.path()).mkpath(QStringLiteral("Backups/Daily")));
    const QString chosen = QDir(program.path()).absoluteFilePath(QStringLiteral("Backups/Daily"));
    whenDialogShows([&](QFileDialog *dlg) {
        dlg->setDirectory(chosen); // where the user went
        auto *name = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        // Return in the file name box accepts the dialog in the folder just set, and BrowseFolder
        // must return that folder.
        QTest::keyClick(name, Qt::Key_Return);
    });
    EXPECT_EQ(str(kav::BrowseFolder(nullptr, program.path(), program.path())), str(chosen));
}

} // namespace
