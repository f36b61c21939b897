#include "core/database.h"

#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kav;

namespace {

class TransactionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.open(dir.filePath("t.db")));
        ASSERT_TRUE(db.exec("CREATE TABLE T (v INTEGER)"));
    }
    int count()
    {
        QSqlQuery q(db.sql());
        q.exec("SELECT count(*) FROM T");
        q.next();
        return q.value(0).toInt();
    }
    QTemporaryDir dir;
    Database db;
};

} // namespace

TEST_F(TransactionTest, InnerFailureRollsBackOnlyItsLevel)
{
    {
        Transaction outer(db);
        ASSERT_TRUE(outer.ok());
        EXPECT_EQ(db.transactionDepth(), 1);
        db.exec("INSERT INTO T VALUES (1)");
        {
            Transaction inner(db);
            ASSERT_TRUE(inner.ok());
            EXPECT_EQ(db.transactionDepth(), 2);
            db.exec("INSERT INTO T VALUES (2)");
            // leaves without commit: only this level is undone
        }
        EXPECT_EQ(db.transactionDepth(), 1);
        {
            Transaction inner(db);
            db.exec("INSERT INTO T VALUES (3)");
            EXPECT_TRUE(inner.commit());
        }
        EXPECT_TRUE(outer.commit());
    }
    EXPECT_EQ(db.transactionDepth(), 0);
    EXPECT_EQ(count(), 2);
}

TEST_F(TransactionTest, OuterRollbackUndoesCommittedInnerLevels)
{
    {
        Transaction outer(db);
        {
            Transaction inner(db);
            db.exec("INSERT INTO T VALUES (1)");
            ASSERT_TRUE(inner.commit());
        }
        outer.rollback();
        EXPECT_FALSE(db.inTransaction());
    }
    EXPECT_EQ(count(), 0);
}

TEST_F(TransactionTest, SqlRoundingFunctionTakesHalvesToEven)
{
    QSqlQuery q(db.sql());
    ASSERT_TRUE(q.exec("SELECT kv_round(2.5), kv_round(3.5), kv_round(-2.5), kv_round(1.23445, 4), kv_round(NULL)"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 2);
    EXPECT_EQ(q.value(1).toInt(), 4);
    EXPECT_EQ(q.value(2).toInt(), -2);
    EXPECT_DOUBLE_EQ(q.value(3).toDouble(), 1.2344);
    EXPECT_TRUE(q.value(4).isNull());
}

TEST_F(TransactionTest, EachConnectionMakesItsOwnControlStatementsAndClosesWithThem)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            Transaction outer(db);
            ASSERT_TRUE(outer.ok());
            for (int i = 0; i < 3; ++i) {
                Transaction inner(db);
                ASSERT_TRUE(inner.ok());
                {
                    Transaction innermost(db);
                    ASSERT_TRUE(innermost.ok());
                    db.exec(QStringLiteral("INSERT INTO T VALUES (%1)").arg(i));
                    if (i != 1)
                        ASSERT_TRUE(innermost.commit());
                }
                ASSERT_TRUE(inner.commit());
            }
            ASSERT_TRUE(outer.commit());
        }
        EXPECT_EQ(count(), 2 * (round + 1));
        // The prepared BEGIN, COMMIT and savepoint statements go with the connection.
        QString error;
        ASSERT_TRUE(db.close(&error)) << error.toStdString();
        ASSERT_TRUE(db.open(dir.filePath("t.db")));
    }
}

TEST_F(TransactionTest, RowWritesCountEveryRowWrittenInTheTableWatched)
{
    EXPECT_EQ(db.rowWrites("T"), 0u); // the count starts here
    ASSERT_TRUE(db.exec("CREATE TABLE Other (v INTEGER)"));
    ASSERT_TRUE(db.exec("INSERT INTO T VALUES (1), (2), (3)"));
    ASSERT_TRUE(db.exec("INSERT INTO Other VALUES (1)"));
    ASSERT_TRUE(db.exec("UPDATE T SET v = v + 1 WHERE v > 1"));
    ASSERT_TRUE(db.exec("DELETE FROM T WHERE v = 1"));
    EXPECT_EQ(db.rowWrites("t"), 6u); // 3 inserted, 2 updated, 1 deleted; any letter case
    {
        Transaction tx(db); // rows a rollback takes back were written all the same
        ASSERT_TRUE(db.exec("INSERT INTO T VALUES (9)"));
    }
    EXPECT_EQ(db.rowWrites("T"), 7u);
    // The count goes on over a new connection.
    ASSERT_TRUE(db.close());
    ASSERT_TRUE(db.open(dir.filePath("t.db")));
    ASSERT_TRUE(db.exec("INSERT INTO T VALUES (4)"));
    EXPECT_EQ(db.rowWrites("T"), 8u);
}
