#include "core/database.h"

#include "core/rounding.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>

#include <sqlite3.h>

namespace kav {

namespace {

QAtomicInt g_connectionSerial;

// kv_round(x, decimals): half-to-even rounding inside SQL, where SQLite's round() would take
// halves away from zero.
void sqlRoundHalfEven(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const double x = sqlite3_value_double(argv[0]);
    const int decimals = argc > 1 ? sqlite3_value_int(argv[1]) : 0;
    if (decimals <= 0)
        sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(roundHalfEven(x)));
    else
        sqlite3_result_double(ctx, roundHalfEven(x, decimals));
}

} // namespace

Database::Database()
    : m_connectionName(QStringLiteral("kaviron-%1").arg(g_connectionSerial.fetchAndAddRelaxed(1)))
{
}

Database::~Database()
{
    close();
}

bool Database::open(const QString &path, QString *error)
{
    close();
    const bool existed = QFileInfo::exists(path);
    if (!existed) {
        // Create the file first so it never exists with wider permissions than the owner's.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            if (error)
                *error = f.errorString();
            return false;
        }
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(path);
    if (!m_db.open()) {
        if (error)
            *error = m_db.lastError().text();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        return false;
    }
    m_path = path;
    m_depth = 0;
    ++m_generation;
    if (sqlite3 *h = handle()) {
        sqlite3_create_function_v2(h, "kv_round", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   sqlRoundHalfEven, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(h, "kv_round", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   sqlRoundHalfEven, nullptr, nullptr, nullptr);
        sqlite3_busy_timeout(h, 5000);
    }
    exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
    exec(QStringLiteral("PRAGMA synchronous = FULL"));
    // A transaction that changes more pages than the cache holds spills them into the file before
    // its commit, each spill syncing the journal first: a whole book's prices or revaluation
    // must fit (64 MiB, taken only as pages are used).
    exec(QStringLiteral("PRAGMA cache_size = -65536"));
    return true;
}

bool Database::close(QString *error)
{
    bool ok = true;
    if (m_db.isValid()) {
        // Copies: a listener may remove itself.
        const auto listeners = m_closeListeners;
        for (const auto &[id, letGo] : listeners)
            letGo();
        m_db.close();
        // SQLite refuses to close while a statement of ours is still prepared on the handle.
        if (m_db.lastError().type() == QSqlError::ConnectionError) {
            ok = false;
            if (error)
                *error = QStringLiteral("%1 was not closed: %2").arg(m_path, m_db.lastError().text());
        }
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
    m_path.clear();
    m_depth = 0;
    return ok;
}

int Database::addCloseListener(std::function<void()> letGo)
{
    const int id = ++m_nextListener;
    m_closeListeners.emplace(id, std::move(letGo));
    return id;
}

void Database::removeCloseListener(int id)
{
    m_closeListeners.erase(id);
}

bool Database::isOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

sqlite3 *Database::handle() const
{
    if (!m_db.isValid() || !m_db.driver())
        return nullptr;
    const QVariant v = m_db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

bool Database::exec(const QString &statement, QString *error)
{
    QSqlQuery q(m_db);
    if (!q.exec(statement)) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    return true;
}

bool Database::vacuumInto(const QString &target, QString *error)
{
    if (m_depth > 0) {
        if (error)
            *error = QStringLiteral("a transaction is open");
        return false;
    }
    QSqlQuery q(m_db);
    if (!q.prepare(QStringLiteral("VACUUM INTO ?"))) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    q.addBindValue(target);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    q.finish();
    // VACUUM INTO creates the file with the process's default mode.
    if (!QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        if (error)
            *error = QStringLiteral("cannot restrict the permissions of %1").arg(target);
        return false;
    }
    return true;
}

namespace {

// Transaction control goes straight to the handle: it runs once per booking on the hot roads.
bool control(Database &db, const QByteArray &statement, QString *error)
{
    sqlite3 *h = db.handle();
    if (!h) {
        if (error)
            *error = QStringLiteral("database not open");
        return false;
    }
    char *message = nullptr;
    if (sqlite3_exec(h, statement.constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(message ? message : sqlite3_errmsg(h));
        sqlite3_free(message);
        return false;
    }
    return true;
}

} // namespace

Transaction::Transaction(Database &db) : m_db(db)
{
    if (m_db.m_depth == 0) {
        m_active = control(m_db, "BEGIN IMMEDIATE", &m_error);
    } else {
        // One name per depth: a savepoint is released or rolled back before its level ends.
        m_savepoint = QStringLiteral("kv_sp_%1").arg(m_db.m_depth);
        m_active = control(m_db, "SAVEPOINT " + m_savepoint.toLatin1(), &m_error);
    }
    if (m_active)
        ++m_db.m_depth;
}

Transaction::~Transaction()
{
    if (m_active)
        rollback();
}

bool Transaction::commit()
{
    if (!m_active)
        return false;
    const bool ok = m_savepoint.isEmpty() ? control(m_db, "COMMIT", &m_error)
                                          : control(m_db, "RELEASE " + m_savepoint.toLatin1(), &m_error);
    if (!ok) {
        rollback();
        return false;
    }
    m_active = false;
    --m_db.m_depth;
    return true;
}

void Transaction::rollback()
{
    if (!m_active)
        return;
    if (m_savepoint.isEmpty()) {
        control(m_db, "ROLLBACK", nullptr);
    } else {
        control(m_db, "ROLLBACK TO " + m_savepoint.toLatin1(), nullptr);
        control(m_db, "RELEASE " + m_savepoint.toLatin1(), nullptr);
    }
    m_active = false;
    --m_db.m_depth;
}

} // namespace kav
