#include "core/database.h"

#include "core/rounding.h"
#include "core/savepointjournal.h"
#include "core/sqlitestatement.h"
#include "core/realtrade.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>

#include <exception>

#include <sqlite3.h>

#include <array>

namespace kav {

namespace {

QAtomicInt g_connectionSerial;

// How long a statement waits for a lock another program holds before it fails: a lock held longer
// is told to the user by the commands that wait for it with the window turning (databaseheld.h),
// never by a window that stands still.
constexpr int kBusyTimeoutMs = 800;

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

// kv_real_trade(TradeNum): 1 for a real trade, 0 for a booking code (see
// TradeNumIsRealTrade), so that queries and the booking pick the same trades.
void sqlTradeNumIsRealTrade(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const QString tradeNum = QString::fromUtf8(text, sqlite3_value_bytes(argv[0]));
    sqlite3_result_int(ctx, TradeNumIsRealTrade(tradeNum) ? 1 : 0);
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
    // Nothing here reads SQLite's memory statistics; keeping them takes a lock around every
    // allocation. Only possible before SQLite's first use in the process, else left as it is.
    static const int noMemoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    Q_UNUSED(noMemoryStatistics);
    // SQLite's own in-memory statement journal keeps its default size: the SQLite of Debian 12
    // moves a larger one to its file in a single write, which the file system refuses past
    // 128 KiB as "database or disk is full". What spills from it goes to our journal file, which
    // returns to memory each time the journal starts over.
    useSavepointJournalInMemory();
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
    m_handle = driverHandle();
    if (sqlite3 *h = m_handle) {
        // Room for the small allocations a booking's statements and savepoints make, so that
        // they are not each taken from the heap.
        sqlite3_db_config(h, SQLITE_DBCONFIG_LOOKASIDE, nullptr, 1200, 400);
        sqlite3_create_function_v2(h, "kv_round", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   sqlRoundHalfEven, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(h, "kv_round", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   sqlRoundHalfEven, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(h, kRealTradeSqlFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   sqlTradeNumIsRealTrade, nullptr, nullptr, nullptr);
        sqlite3_busy_timeout(h, kBusyTimeoutMs);
        sqlite3_rollback_hook(h, noteRollback, this);
        if (!m_rowWrites.empty())
            sqlite3_update_hook(h, noteRowWrite, this);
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

void Database::writeOutChangedPages()
{
    if (m_handle && m_depth > 0)
        sqlite3_db_cacheflush(m_handle);
}

bool Database::close(QString *error)
{
    bool ok = true;
    if (m_db.isValid()) {
        // Copies: a listener may remove itself.
        const auto listeners = m_closeListeners;
        for (const auto &[id, letGo] : listeners)
            letGo();
        m_control.reset();
        // A connection SQLite refuses to close lives on: it must not call back into us.
        if (m_handle) {
            sqlite3_update_hook(m_handle, nullptr, nullptr);
            sqlite3_rollback_hook(m_handle, nullptr, nullptr);
        }
        m_handle = nullptr;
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
    m_lost = false;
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
    // Asked for at every transaction level: kept from the open.
    return m_handle && m_db.isOpen() ? m_handle : nullptr;
}

sqlite3 *Database::driverHandle() const
{
    if (!m_db.isValid() || !m_db.driver())
        return nullptr;
    const QVariant v = m_db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

Database::Stamp Database::stamp() const
{
    sqlite3 *h = handle();
    return {m_generation, m_depth > 0 ? m_transactions : 0, m_rollbacks, h ? sqlite3_total_changes64(h) : -1};
}

quint64 Database::rowWrites(const char *table)
{
    for (const RowWrites &w : m_rowWrites)
        if (sqlite3_stricmp(w.table.constData(), table) == 0)
            return w.count;
    m_rowWrites.push_back({QByteArray(table), 0});
    if (sqlite3 *h = handle())
        sqlite3_update_hook(h, noteRowWrite, this);
    return 0;
}

// SQLite calls it for every rollback of a whole transaction, also one it makes by itself after a
// failed write; our own ROLLBACK of the outermost level is the only one expected.
void Database::noteRollback(void *self)
{
    auto *db = static_cast<Database *>(self);
    ++db->m_rollbacks;
    if (db->m_depth > 0 && !db->m_undoing)
        db->m_lost = true;
}

QString Database::lostText()
{
    return QStringLiteral("The database undid the whole transaction after a failed write");
}

void Database::noteRowWrite(void *self, int, const char *, const char *table, long long)
{
    for (RowWrites &w : static_cast<Database *>(self)->m_rowWrites)
        if (sqlite3_stricmp(w.table.constData(), table) == 0)
            ++w.count;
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

Database::WriteLock Database::tryWriteLock(int waitMs)
{
    sqlite3 *h = handle();
    if (!h || m_depth > 0)
        return WriteLock::Failed;
    sqlite3_busy_timeout(h, waitMs);
    const int rc = sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(h, kBusyTimeoutMs);
    if (rc == SQLITE_OK)
        return sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK ? WriteLock::Free : WriteLock::Failed;
    return (rc & 0xff) == SQLITE_BUSY ? WriteLock::Held : WriteLock::Failed;
}

QStringList Database::runningStatements() const
{
    QStringList out;
    sqlite3 *h = handle();
    for (sqlite3_stmt *s = h ? sqlite3_next_stmt(h, nullptr) : nullptr; s; s = sqlite3_next_stmt(h, s))
        if (sqlite3_stmt_busy(s))
            out << QString::fromUtf8(sqlite3_sql(s));
    return out;
}

// Transaction control runs once per booking on the hot roads: its statements are prepared once
// per connection (the savepoint ones once per level) and go straight to the handle.
struct Database::Control {
    SqliteStatement outer[3];                          // BEGIN IMMEDIATE, COMMIT, ROLLBACK
    // [level - 1]: SAVEPOINT, RELEASE, ROLLBACK TO
    std::vector<std::unique_ptr<std::array<SqliteStatement, 3>>> levels;
};

bool Database::control(ControlStep step, int level, QString *error)
{
    sqlite3 *h = handle();
    if (!h) {
        if (error)
            *error = QStringLiteral("database not open");
        return false;
    }
    if (!m_control)
        m_control = std::make_unique<Control>();
    static const char *const outer[] = {"BEGIN IMMEDIATE", "COMMIT", "ROLLBACK"};
    // One name per level: a savepoint is released or rolled back before its level ends.
    static const char *const inner[] = {"SAVEPOINT kv_sp_", "RELEASE kv_sp_", "ROLLBACK TO kv_sp_"};
    const int which = int(step);
    SqliteStatement *s = nullptr;
    if (level == 0) {
        s = &m_control->outer[which];
    } else {
        while (m_control->levels.size() < size_t(level))
            m_control->levels.push_back(std::make_unique<std::array<SqliteStatement, 3>>());
        s = &(*m_control->levels[size_t(level - 1)])[size_t(which)];
    }
    if (!s->isPrepared()) {
        const QByteArray sql = level == 0 ? QByteArray(outer[which]) : inner[which] + QByteArray::number(level);
        if (!s->prepare(h, sql.constData(), error))
            return false;
    }
    if (s->exec())
        return true;
    if (error)
        *error = s->error();
    return false;
}

Transaction::Transaction(Database &db) : m_db(db), m_level(db.m_depth)
{
    if (m_level > 0 && m_db.m_lost) {
        m_error = Database::lostText();
        return;
    }
    if (m_level > 0 && m_db.m_heldYields > 0) {
        m_error = QStringLiteral("Another write holds the database; this one must wait for its end");
        return;
    }
    if (m_level == 0)
        m_db.m_lost = false;
    m_active = m_db.control(Database::ControlStep::Open, m_level, &m_error);
    if (m_active && m_level == 0)
        ++m_db.m_transactions;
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
    if (m_db.m_lost) {
        m_error = Database::lostText();
        rollback();
        return false;
    }
    const bool ok = m_db.control(Database::ControlStep::Keep, m_level, &m_error);
    // A failed COMMIT or RELEASE may itself be the write that SQLite undid everything for.
    if (!ok && m_db.m_lost)
        m_error = Database::lostText() + QStringLiteral(": ") + m_error;
    if (!ok) {
        rollback();
        return false;
    }
    m_active = false;
    --m_db.m_depth;
    if (m_level == 0)
        m_db.writeEnded();
    return true;
}

void Transaction::rollback()
{
    if (!m_active)
        return;
    ++m_db.m_rollbacks;
    // Undone by SQLite already: no savepoint is left to go back to, and the outermost level
    // rolls back only what may have begun since.
    sqlite3 *h = m_db.handle();
    if (!m_db.m_lost) {
        m_db.m_undoing = m_level == 0;
        m_db.control(Database::ControlStep::Undo, m_level, nullptr);
        m_db.m_undoing = false;
        if (m_level > 0)
            m_db.control(Database::ControlStep::Keep, m_level, nullptr);
    } else if (m_level == 0 && h && !sqlite3_get_autocommit(h)) {
        m_db.m_undoing = true;
        m_db.control(Database::ControlStep::Undo, 0, nullptr);
        m_db.m_undoing = false;
    }
    m_active = false;
    --m_db.m_depth;
    if (m_level == 0) {
        m_db.m_lost = false;
        m_db.writeEnded();
    }
}

void Database::writeEnded()
{
    if (m_writeEnded && std::uncaught_exceptions() == 0)
        m_writeEnded();
}

} // namespace kav
