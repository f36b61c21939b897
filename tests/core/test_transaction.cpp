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

TEST_F(TransactionTest, PagesWrittenOutBeforeTheCommitAreStillUndoneByARollback)
{
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        const int before = count();
        Transaction tx(db);
        ASSERT_TRUE(db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                            "INSERT INTO T SELECT i FROM n"));
        db.writeOutChangedPages();
        EXPECT_EQ(db.transactionDepth(), 1);
        if (keep)
            ASSERT_TRUE(tx.commit());
        else
            tx.rollback();
        EXPECT_EQ(count(), keep ? before + 20000 : before);
    }
    QSqlQuery q(db.sql());
    ASSERT_TRUE(q.exec("PRAGMA integrity_check") && q.next());
    EXPECT_EQ(q.value(0).toString(), "ok");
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
// that then fails takes nothing else with it. A box that only tells does not yield there at all:
// it waits for the write's end. A question, which must be answered in the write, is held as a yield.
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
    bool refusedInYield = false, refusedInQuestion = false;
    QStringList shownInWrite;
    root.ui().onYield = [&] {
        refusedInYield = !insert(1); // a timer's write that did not wait
        root.ui().queueInput([&] { insert(2); }); // the user's
    };
    root.ui().whileShown = [&](const QString &text) {
        if (ctx.db.inTransaction())
            shownInWrite << text;
        if (text.startsWith("Go on"))
            refusedInQuestion = !insert(3);
        else
            insert(5); // a timer's write while the box told after the write stands
    };
    {
        Transaction longWrite(ctx.db);
        ASSERT_TRUE(ctx.db.exec("INSERT INTO T VALUES (9)"));
        ctx.ui.processEvents();
        ctx.ui.message("A box told in the middle of the write");
        EXPECT_TRUE(root.ui().texts().isEmpty()) << "it waits for the write's end";
        ctx.ui.messageBox("Go on?", MsgButtons::YesNo);
        EXPECT_TRUE(root.ui().inputWaiting());
        // The write fails and is rolled back.
    }
    root.ui().onYield = nullptr;
    root.ui().whileShown = nullptr;
    EXPECT_TRUE(refusedInYield);
    EXPECT_TRUE(refusedInQuestion);
    // The question brought the box told before it first: the user reads them in their order.
    EXPECT_EQ(root.ui().texts(), QStringList({"A box told in the middle of the write", "Go on?"}));
    EXPECT_EQ(shownInWrite, QStringList({"A box told in the middle of the write", "Go on?"}));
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

// A box told while a write is open is shown when the outermost level ends, kept or undone, and
// what is written while it stands is kept.
TEST(WriteTurns, ABoxToldInAWriteIsShownWhenTheWriteEnds)
{
    test::TempRoot root;
    AppContext &ctx = root.open();
    ASSERT_TRUE(ctx.db.exec("CREATE TABLE T (v INTEGER)"));
    bool inWrite = true;
    QString writtenInBox;
    root.ui().whileShown = [&](const QString &text) {
        inWrite = ctx.db.inTransaction() || ctx.dbSEC.inTransaction();
        Transaction tx(ctx.db);
        writtenInBox = tx.ok() && ctx.db.exec("INSERT INTO T VALUES (7)") && tx.commit() ? text : QString();
    };
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "undone");
        root.ui().shown.clear();
        {
            Transaction outer(ctx.db);
            ASSERT_TRUE(outer.ok());
            {
                Transaction inner(ctx.db);
                ctx.ui.message("first");
                ASSERT_TRUE(inner.commit());
            }
            ctx.ui.message("second");
            EXPECT_TRUE(root.ui().texts().isEmpty()) << "an inner level's end is no write's end";
            if (keep) {
                ASSERT_TRUE(outer.commit());
            }
        }
        EXPECT_EQ(root.ui().texts(), QStringList({"first", "second"}));
        EXPECT_FALSE(inWrite);
        EXPECT_EQ(writtenInBox, "second");
    }
    // A write on the second connection holds the boxes as well.
    root.ui().shown.clear();
    {
        Transaction other(ctx.dbSEC);
        ASSERT_TRUE(other.ok());
        ctx.ui.message("third");
        EXPECT_TRUE(root.ui().texts().isEmpty());
    }
    EXPECT_EQ(root.ui().texts(), QStringList({"third"}));
}
