#include "core/sqlitestatement.h"

#include <sqlite3.h>

namespace kav {

SqliteStatement::~SqliteStatement()
{
    finalize();
}

bool SqliteStatement::prepare(sqlite3 *db, const char *sql, QString *error)
{
    finalize();
    m_db = db;
    if (!db || sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) != SQLITE_OK) {
        if (error)
            *error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("no database");
        m_stmt = nullptr;
        return false;
    }
    return true;
}

void SqliteStatement::bind(int pos, int64_t v) { sqlite3_bind_int64(m_stmt, pos, v); }
void SqliteStatement::bind(int pos, double v) { sqlite3_bind_double(m_stmt, pos, v); }
void SqliteStatement::bindNull(int pos) { sqlite3_bind_null(m_stmt, pos); }

void SqliteStatement::bind(int pos, const QString &v)
{
    sqlite3_bind_text16(m_stmt, pos, v.utf16(), int(v.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
}

bool SqliteStatement::next()
{
    const int rc = sqlite3_step(m_stmt);
    m_ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
    return rc == SQLITE_ROW;
}

bool SqliteStatement::exec()
{
    const int rc = sqlite3_step(m_stmt);
    m_ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
    sqlite3_reset(m_stmt);
    return m_ok;
}

QString SqliteStatement::error() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

int64_t SqliteStatement::int64(int col) const { return sqlite3_column_int64(m_stmt, col); }
double SqliteStatement::real(int col) const { return sqlite3_column_double(m_stmt, col); }

QString SqliteStatement::text(int col) const
{
    const void *p = sqlite3_column_text16(m_stmt, col);
    if (!p)
        return {};
    return QString(static_cast<const QChar *>(p), sqlite3_column_bytes16(m_stmt, col) / int(sizeof(QChar)));
}

int SqliteStatement::columnCount() const { return m_stmt ? sqlite3_column_count(m_stmt) : 0; }

QString SqliteStatement::columnName(int col) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, col));
}

QVariant SqliteStatement::value(int col) const
{
    switch (sqlite3_column_type(m_stmt, col)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(m_stmt, col)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, col));
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, col)), sqlite3_column_bytes(m_stmt, col));
    default:
        return text(col);
    }
}

void SqliteStatement::reset()
{
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    m_ok = true;
}

void SqliteStatement::finalize()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
}

} // namespace kav
