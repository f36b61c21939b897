#include "app/programhooks.h"
#include "core/database.h"
#include "shell/accounts.h"
#include "shell/ui/startupchain.h"
#include "store/settings.h"
#include "support/fixtures.h"
#include "support/plainfileaccess.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>

namespace kav {
namespace {

// An install root damaged between two runs. The start says what is wrong with which file right
// after the disclaimer, ends, and leaves the file as it found it.
struct DamagedRoot {
    const char *name;
    const char *file; // below the root
    QByteArray content; // written over the file when not null
    const char *lockedUp; // given `mode` when not null
    QFileDevice::Permissions mode;
    QString says;
    bool innerPage = false; // a page deep inside a full table is overwritten
};

// Fills `Track` until its root is an inner page and returns that page's number and size.
std::pair<int, int> growTrack(Database &db)
{
    Transaction tx(db);
    QSqlQuery q(db.sql());
    q.prepare(QStringLiteral("INSERT INTO Track (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, Sheet) "
                             "VALUES ('14/12/2026', 'CE', ?, 50, 101.5, ?, '1', 'NIFTY|29-Dec-2026')"));
    for (int i = 0; i < 3000; ++i) {
        q.addBindValue(24000 + i);
        q.addBindValue(i);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    EXPECT_TRUE(tx.commit());
    QSqlQuery root(db.sql());
    EXPECT_TRUE(root.exec(QStringLiteral("SELECT rootpage, (SELECT page_size FROM pragma_page_size) "
                                         "FROM sqlite_master WHERE name = 'Track'")));
    EXPECT_TRUE(root.next());
    return {root.value(0).toInt(), root.value(1).toInt()};
}

TEST(DamagedInstallRoot, TheStartNamesTheFileAndLeavesItAsItWas)
{
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner;
    const QFileDevice::Permissions readOnlyFolder = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
    const DamagedRoot cases[] = {
        {"empty database", "Masters/Kaviron.mdb", QByteArray(""), nullptr, {}, "Kaviron.mdb is empty (0 bytes)"},
        {"database that is no database", "Masters/Kaviron.mdb", QByteArray(4096, 'x'), nullptr, {},
         "Kaviron.mdb cannot be read"},
        {"read-only database", "Masters/Kaviron.mdb", {}, "Masters/Kaviron.mdb", readOnly,
         "Kaviron.mdb cannot be written"},
        {"read-only database folder", "Masters/Kaviron.mdb", {}, "Masters", readOnlyFolder,
         "Kaviron.mdb cannot be written"},
        {"unreadable settings", "Kavironsettings.txt", {}, "Kavironsettings.txt", {},
         "Kavironsettings.txt cannot be read"},
        {"database with a damaged inner page", "Masters/Kaviron.mdb", {}, nullptr, {}, "Kaviron.mdb is damaged", true},
    };
    for (const DamagedRoot &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempRoot t;
        // An earlier run left a complete root.
        t.open();
        ASSERT_TRUE(LoginAccounts(t.ctx()).SetDefaultPassword("tiger", "tiger"));
        const auto [page, pageSize] = c.innerPage ? growTrack(t.ctx().db) : std::pair<int, int>{0, 0};
        t.ctx().dbSEC.close();
        t.ctx().db.close();

        const QString file = t.file(QLatin1String(c.file));
        if (!c.content.isNull())
            test::writeBytes(file, c.content);
        if (c.innerPage) {
            ASSERT_GT(page, 1);
            QByteArray bytes = test::readBytes(file);
            ASSERT_GE(bytes.size(), qsizetype(page) * pageSize);
            bytes.replace(qsizetype(page - 1) * pageSize, pageSize, QByteArray(pageSize, '\xA5'));
            test::writeBytes(file, bytes);
        }
        const QByteArray before = test::readBytes(file);
        const QString locked = c.lockedUp ? t.file(QLatin1String(c.lockedUp)) : QString();
        const QFileDevice::Permissions lockedMode = locked.isEmpty() ? QFileDevice::Permissions() : QFile::permissions(locked);
        if (!locked.isEmpty()) {
            ASSERT_TRUE(QFile::setPermissions(locked, c.mode));
        }

        {
            test::PlainFileAccess plain;
            if (!plain.active())
                GTEST_SKIP() << "file permissions cannot be made to bind this test";
            StartupChain chain(t.ctx(), {});
            chain.setHooks(ProgramHooks(chain));
            chain.start();
            t.ui().shown.clear();
            QTest::mouseClick(chain.splash()->Command1, Qt::LeftButton);

            ASSERT_EQ(t.ui().shown.size(), 1) << t.ui().texts().join(" / ").toStdString();
            const QString said = t.ui().shown[0].text;
            EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
            EXPECT_TRUE(said.contains(file)) << said.toStdString();
            EXPECT_TRUE(chain.isFinished());
            EXPECT_EQ(chain.exitCode(), 1);
            EXPECT_EQ(chain.login(), nullptr);
            t.ctx().dbSEC.close();
            t.ctx().db.close();
        }

        if (!locked.isEmpty())
            QFile::setPermissions(locked, lockedMode);
        EXPECT_EQ(test::readBytes(file), before);
        EXPECT_EQ(QFileInfo(file).size(), before.size());
    }
}

// A write killed half way (kill -9, a power cut) leaves its copy beside the file, under a name only
// the program makes. The next start removes such copies of the program's own files, and nothing
// else: not a file of the user's named like a copy Qt makes (the name, "." and six letters), nor
// the plain copies an older build left, which cannot be told from those.
TEST(DamagedInstallRoot, CopiesLeftByKilledWritesGoAtTheNextStart)
{
    test::TempRoot t;
    t.useFolder("Kaviron"); // the request files go beside the root: inside the test's folder
    const QString root = t.ctx().paths.root();
    const QString parent = t.ctx().paths.parentFolder();
    ASSERT_TRUE(QDir().mkpath(root));
    // Copies of real killed writes, and the names every other kind of own file's copy has.
    QStringList go = {test::copyOfKilledWrite(root + "/Kavironsettings.txt"),
                      test::copyOfKilledWrite(parent + "/NIFTY26DECFUT.req"),
                      test::copyOfKilledWrite(root + "/Schema.ini")};
    for (const char *name : {"KavironsettingsLive.txt", "KavironDefaultLogin.txt", "KavironHideSheets.txt",
                             "KavironColorFontSheetList.txt", "TradeFilePathList.txt", "CMEcontract.txt",
                             "KavirontrdFileLoadedFOCopy.txt", "trade20261214.txt"})
        go << root + "/" + name + ".kaviron-tmp-AbC9eF";
    const QStringList stay = {root + "/Kavironsettings.txt.backup", root + "/KavironsettingsLive.txt.before",
                              root + "/TradeFilePathList.txt.BACKUP", root + "/Schema.ini.backup",
                              root + "/CMEcontract.txt.edited", parent + "/notes.req.backup",
                              parent + "/My Plan.req.drafts", root + "/KavironsettingsLive.txt.AbCdEf",
                              root + "/LogKaviron.txt.kaviron-tmp-AbCdEf", root + "/notes.txt.kaviron-tmp-AbCdEf",
                              root + "/Kavironsettings.txt.kaviron-tmp-AbCdE", parent + "/NIFTY26DECFUT.txt.kaviron-tmp-AbCdEf"};
    for (const QString &path : go + stay) {
        ASSERT_FALSE(path.isEmpty());
        if (!QFileInfo::exists(path))
            test::writeBytes(path, "[Ser1pwd]=secret\r\n");
    }

    StartupChain chain(t.ctx(), {});
    chain.setHooks(ProgramHooks(chain));
    chain.start();
    QTest::mouseClick(chain.splash()->Command1, Qt::LeftButton);
    EXPECT_FALSE(chain.isFinished());
    const QString log = QString::fromLatin1(test::readBytes(t.ctx().log.fileName()));
    for (const QString &path : go) {
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
        EXPECT_TRUE(log.contains("Removed " + path + ", left by a write that did not end")) << path.toStdString();
    }
    for (const QString &path : stay) {
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        EXPECT_FALSE(log.contains(path)) << path.toStdString();
    }
}

} // namespace
} // namespace kav
