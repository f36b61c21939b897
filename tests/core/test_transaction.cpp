#include "core/database.h"
#include "support/fixtures.h"

#include <QSqlQuery>
#include <QTemporaryDir>

#include <sqlite3.h>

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
                    if (i != 1) {
                        ASSERT_TRUE(innermost.commit());
                    }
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

// A write the database undoes whole (here an interrupt in the middle of an INSERT): no level of
// the transaction survives, none can be opened or kept until the outermost one ends, and the
// stamp moves so that nothing read before it is used again.
TEST_F(TransactionTest, AWriteSQLiteUndidWholeEndsTheTransactionAtEveryLevel)
{
    ASSERT_TRUE(db.exec("INSERT INTO T VALUES (0)"));
    int steps = 0;
    {
        Transaction outer(db);
        ASSERT_TRUE(outer.ok());
        {
            Transaction kept(db);
            ASSERT_TRUE(db.exec("INSERT INTO T VALUES (1)"));
            ASSERT_TRUE(kept.commit());
        }
        const Database::Stamp before = db.stamp();
        Transaction inner(db);
        ASSERT_TRUE(inner.ok());
        // Interrupted once it has run a while: well inside its writes.
        sqlite3_progress_handler(
            db.handle(), 100, [](void *n) { return ++*static_cast<int *>(n) > 3 ? 1 : 0; }, &steps);
        EXPECT_FALSE(db.exec("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100000) "
                             "INSERT INTO T SELECT x FROM c"));
        sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
        EXPECT_TRUE(db.transactionLost());
        EXPECT_FALSE(db.stamp() == before);
        {
            Transaction another(db);
            EXPECT_FALSE(another.ok());
            EXPECT_EQ(another.error(), Database::lostText());
        }
        EXPECT_FALSE(inner.commit());
        EXPECT_FALSE(outer.commit());
        EXPECT_EQ(outer.error(), Database::lostText());
    }
    EXPECT_GT(steps, 3);
    EXPECT_EQ(db.transactionDepth(), 0);
    EXPECT_EQ(count(), 1); // the committed inner level went with the rest
    // The next transaction starts afresh.
    EXPECT_FALSE(db.transactionLost());
    {
        Transaction next(db);
        ASSERT_TRUE(next.ok());
        ASSERT_TRUE(db.exec("INSERT INTO T VALUES (2)"));
        ASSERT_TRUE(next.commit());
    }
    EXPECT_EQ(count(), 2);
}

// While a write yields to the event loop, what comes in through it cannot join the write: a level
// opened there is refused, and the user's input waits for the turn after the write; so a write
// that then fails takes nothing else with it.
TEST(WriteTurns, WorkArrivingWhileAWriteYieldsWaitsForItsEnd)
{
    test::TempRoot root;
    AppContext &ctx = root.open();
    ASSERT_TRUE(ctx.db.exec("CREATE TABLE T (v INTEGER)"));
    auto insert = [&ctx](int v) {
        Transaction tx(ctx.db);
        if (!tx.ok())
            return false;
        return ctx.db.exec(QStringLiteral("INSERT INTO T VALUES (%1)").arg(v)) && tx.commit();
    };
    auto values = [&ctx] {
        QSqlQuery q(ctx.db.sql());
        q.exec("SELECT group_concat(v) FROM (SELECT v FROM T ORDER BY v)");
        q.next();
        return q.value(0).toString();
    };
    bool refusedInYield = false, refusedInBox = false;
    root.ui().onYield = [&] {
        refusedInYield = !insert(1); // a timer's write that did not wait
        root.ui().queueInput([&] { insert(2); }); // the user's
    };
    root.ui().whileShown = [&](const QString &) { refusedInBox = !insert(3); };
    {
        Transaction longWrite(ctx.db);
        ASSERT_TRUE(ctx.db.exec("INSERT INTO T VALUES (9)"));
        ctx.ui.processEvents();
        ctx.ui.message("A box shown in the middle of the write");
        EXPECT_TRUE(root.ui().inputWaiting());
        // The write fails and is rolled back.
    }
    root.ui().onYield = nullptr;
    root.ui().whileShown = nullptr;
    EXPECT_TRUE(refusedInYield);
    EXPECT_TRUE(refusedInBox);
    EXPECT_EQ(root.ui().heldYields, 1);
    EXPECT_EQ(values(), "");
    // The window's next turn, no write open: the input runs and stays.
    ctx.ui.processEvents();
    EXPECT_FALSE(root.ui().inputWaiting());
    EXPECT_EQ(values(), "2");
    // Outside any write a yield takes input at once, and a box does not stand in the way.
    root.ui().whileShown = [&](const QString &) { insert(4); };
    ctx.ui.message("A box outside any write");
    root.ui().whileShown = nullptr;
    EXPECT_EQ(values(), "2,4");
}
