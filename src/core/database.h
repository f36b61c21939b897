#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <map>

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

    int transactionDepth() const { return m_depth; }
    bool inTransaction() const { return m_depth > 0; }

private:
    friend class Transaction;
    QSqlDatabase m_db;
    QString m_connectionName;
    QString m_path;
    int m_depth = 0;
    int m_generation = 0;
    std::map<int, std::function<void()>> m_closeListeners;
    int m_nextListener = 0;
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
    QString m_savepoint; // empty at the outermost level
    QString m_error;
    bool m_active = false;
};

} // namespace kav
