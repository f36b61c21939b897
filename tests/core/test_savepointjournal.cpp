#include "core/database.h"
#include "core/savepointjournal.h"

#include <QSqlQuery>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace kav;

namespace {

// A table whose pages all exist before the transactions below, so that every page a savepoint
// changes goes to its journal: about 15 rows a page.
constexpr int kRows = 60000;

class SavepointJournalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.open(dir.filePath("j.db")));
        ASSERT_TRUE(db.exec("CREATE TABLE T (id INTEGER PRIMARY KEY, v INTEGER, b BLOB)"));
        ASSERT_TRUE(db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                                           "WHERE i + 1 < %1) INSERT INTO T SELECT i, i, zeroblob(240) FROM n")
                                .arg(kRows)));
    }
    qint64 checksum()
    {
        QSqlQuery q(db.sql());
        EXPECT_TRUE(q.exec("SELECT sum(v * (id % 97 + 1)) FROM T"));
        return q.next() ? q.value(0).toLongLong() : -1;
    }
    // Changes the first `rows` rows; the journal of the savepoint around it holds their pages.
    void change(int rows)
    {
        QString error;
        ASSERT_TRUE(db.exec(QStringLiteral("UPDATE T SET v = v + 1, b = randomblob(240) WHERE id < %1").arg(rows),
                            &error))
            << error.toStdString();
    }
    QString integrity()
    {
        QSqlQuery q(db.sql());
        return q.exec("PRAGMA integrity_check") && q.next() ? q.value(0).toString() : QString();
    }
    QTemporaryDir dir;
    Database db;
};

constexpr int kOnePage = 10;
constexpr int kPastSQLitesOwn = 15 * 40;       // ~160 KiB of journal: past SQLite's 64 KiB
constexpr int kPastMemory = 15 * 2500;         // ~10 MiB: past what is kept in memory

} // namespace

TEST_F(SavepointJournalTest, EverySavepointRollsBackWhateverTheSizeOfItsJournal)
{
    ASSERT_STREQ(sqlite3_vfs_find(nullptr)->zName, "kaviron");
    const qint64 start = checksum();
    qint64 expected = start;
    Transaction outer(db);
    ASSERT_TRUE(outer.ok());
    // Small after large after small: the journal goes to memory, to a file and back.
    for (const int rows : {kOnePage, kPastSQLitesOwn, kPastMemory, kOnePage, kPastSQLitesOwn, kOnePage}) {
        SCOPED_TRACE(rows);
        {
            Transaction undone(db);
            ASSERT_TRUE(undone.ok());
            change(rows);
            EXPECT_NE(checksum(), expected);
        }
        EXPECT_EQ(checksum(), expected);
        Transaction kept(db);
        change(rows);
        ASSERT_TRUE(kept.commit());
        expected = checksum();
    }
    ASSERT_TRUE(outer.commit());
    EXPECT_NE(expected, start);
    EXPECT_EQ(checksum(), expected);
    EXPECT_EQ(integrity(), QStringLiteral("ok"));
}

TEST_F(SavepointJournalTest, AnInnerSavepointOverTheMemoryLimitRollsBackToWhereItBegan)
{
    const qint64 start = checksum();
    Transaction outer(db);
    {
        Transaction first(db);
        change(kPastSQLitesOwn);
        const qint64 afterFirst = checksum();
        {
            // Its journal starts in memory behind the first's and moves to a file.
            Transaction second(db);
            change(kPastMemory);
            change(kPastMemory);
            EXPECT_NE(checksum(), afterFirst);
        }
        EXPECT_EQ(checksum(), afterFirst);
        {
            Transaction third(db);
            change(kOnePage);
            ASSERT_TRUE(third.commit());
        }
        EXPECT_NE(checksum(), afterFirst);
    }
    EXPECT_EQ(checksum(), start);
    ASSERT_TRUE(outer.commit());
    EXPECT_EQ(checksum(), start);
    EXPECT_EQ(integrity(), QStringLiteral("ok"));
}
