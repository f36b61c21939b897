#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

struct sqlite3;

namespace kav {

// One open SQLite connection. Knows how deep the open transactions go so that the transaction
// guard can nest them, and registers our own SQL functions (half-even rounding) on open.
class Database {
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens (and creates) the file. A newly created file gets owner-only permissions.
    bool open(const QString &path, QString *error = nullptr);
    // Closes the connection after every holder of statements on its handle let go of them.
    // False with the reason when SQLite could not close it (a statement still open).
    bool close(QString *error = nullptr);

    // A holder of statements prepared on `handle()` lets go of them here, before the close.
    int addCloseListener(std::function<void()> letGo);
    void removeCloseListener(int id);
    bool isOpen() const;

    QString path() const { return m_path; }
    QSqlDatabase &sql() { return m_db; }
    const QSqlDatabase &sql() const { return m_db; }
    sqlite3 *handle() const;

    // Runs one statement without values. For values use a prepared QSqlQuery.
    bool exec(const QString &statement, QString *error = nullptr);
    QSqlQuery query() const { return QSqlQuery(m_db); }

    // Changes with every open, so that cached prepared statements know to prepare again.
    int generation() const { return m_generation; }

    // Writes a consistent, compacted snapshot of the open database to `target` (which must not
    // exist) and gives the new file owner-only permissions. Refused while a transaction is open.
    bool vacuumInto(const QString &target, QString *error = nullptr);

    // The SQL of every statement on the connection that was stepped and has neither run to its
    // end nor been reset: each one keeps a read open, and VACUUM refuses to run beside it.
    QStringList runningStatements() const;

    // Whether another connection on the file (another program: a sqlite3 shell, a backup tool)
    // holds its write lock: looked at by taking the lock for an empty transaction, waiting for it
    // up to `waitMs`. Failed while a transaction of this connection is open.
    enum class WriteLock { Free, Held, Failed };
    WriteLock tryWriteLock(int waitMs);

    // Writes the pages the open transaction has changed so far into the file, so that its commit
    // has only its sync and the rest to do. Nothing depends on it: what it cannot write now (another
    // program reading the file) the commit writes.
    void writeOutChangedPages();

    int transactionDepth() const { return m_depth; }
    bool inTransaction() const { return m_depth > 0; }

    // True when a failed write (I/O error, full disk, interrupt) made SQLite undo the whole open
    // transaction by itself: every level of it is gone, none can be opened or kept until the
    // outermost guard ends, and nothing read before it is to be trusted.
    bool transactionLost() const { return m_lost; }
    static QString lostText();

    // Marks a yield to the event loop made while a transaction is open, for as long as it lasts:
    // a level opened inside it came in through the event loop and would be undone with the work
    // that yielded, so it is refused.
    class HeldYield {
    public:
        explicit HeldYield(Database &db) : m_db(db.inTransaction() ? &db : nullptr)
        {
            if (m_db)
                ++m_db->m_heldYields;
        }
        ~HeldYield()
        {
            if (m_db)
                --m_db->m_heldYields;
        }
        HeldYield(const HeldYield &) = delete;
        HeldYield &operator=(const HeldYield &) = delete;

    private:
        Database *m_db;
    };

    // What the connection has been through: the stamp moves with every row changed, every
    // rollback, every outermost transaction and every new connection. While it stands still,
    // rows once read are still there as they were (schema changes apart), so a reader may keep
    // what it learnt from them.
    struct Stamp {
        int generation = -1;
        quint64 transaction = 0; // the outermost transaction's own number; 0 outside one
        quint64 rollbacks = 0;
        qint64 changes = -1;
        bool operator==(const Stamp &) const = default;
    };
    Stamp stamp() const;

    // How many rows of `table` were inserted, updated or deleted on this connection since the
    // first call for it (which starts the count): a holder of a copy of some of its rows reads
    // them again when the count moves. Deleting every row at once and schema changes are not
    // counted.
    quint64 rowWrites(const char *table);

    // Called each time the outermost transaction ends, kept or undone (not while an exception
    // unwinds): what waited for the write's end can run now. One listener; empty to let go.
    void setWriteEndedListener(std::function<void()> ended) { m_writeEnded = std::move(ended); }

private:
    friend class Transaction;
    void writeEnded();
    // BEGIN IMMEDIATE / COMMIT / ROLLBACK at level 0, else SAVEPOINT / RELEASE / ROLLBACK TO
    // the level's savepoint.
    enum class ControlStep { Open, Keep, Undo };
    bool control(ControlStep step, int level, QString *error);
    struct Control;
    sqlite3 *driverHandle() const;

    QSqlDatabase m_db;
    QString m_connectionName;
    QString m_path;
    int m_depth = 0;
    int m_generation = 0;
    quint64 m_transactions = 0;
    quint64 m_rollbacks = 0;
    std::map<int, std::function<void()>> m_closeListeners;
    int m_nextListener = 0;
    std::unique_ptr<Control> m_control;
    sqlite3 *m_handle = nullptr;
    struct RowWrites {
        QByteArray table;
        quint64 count = 0;
    };
    std::vector<RowWrites> m_rowWrites;
    static void noteRowWrite(void *self, int op, const char *database, const char *table, long long rowid);
    static void noteRollback(void *self);
    bool m_lost = false;
    bool m_undoing = false; // our own ROLLBACK of the outermost level runs
    int m_heldYields = 0;
    std::function<void()> m_writeEnded;
};

// The transaction guard. The outermost level runs BEGIN IMMEDIATE ... COMMIT, inner levels are
// savepoints, so a failure inside an inner level undoes only that level. A guard that is not
// committed rolls its level back when it goes out of scope.
class Transaction {
public:
    explicit Transaction(Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    bool ok() const { return m_active; }
    QString error() const { return m_error; }
    bool commit();
    void rollback();

private:
    Database &m_db;
    const int m_level; // 0 for the outermost level, else its savepoint's number
    QString m_error;
    bool m_active = false;
};

} // namespace kav
