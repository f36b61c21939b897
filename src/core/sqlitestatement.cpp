/*
 * Wraps one SQLite prepared statement: prepare compiles it, the bind calls fill its parameters,
 * next or exec step it, and the column readers read the current row. Text goes both ways without
 * UTF conversion when every character is ASCII, else through SQLite's UTF-16 calls. ASCII bindings
 * point SQLite at the per-parameter buffers in m_text instead of copying. reset rewinds and clears
 * the bindings but keeps the compiled statement; finalize or a new prepare drops it.
 */
#include "core/sqlitestatement.h"

#include <sqlite3.h>

#include <limits>

namespace kav {

SqliteStatement::~SqliteStatement()
{
    finalize();
}

bool SqliteStatement::prepare(sqlite3 *db, const char *sql, QString *error)
{
    finalize();
    m_db = db;
    // A null handle or a failed compile leaves no statement. SQLITE_PREPARE_PERSISTENT marks the
    // statement for many runs.
    if (!db || sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) != SQLITE_OK) {
        if (error)
            *error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("no database");
        m_stmt = nullptr;
        return false;
    }
    // One buffer per parameter, made here once: SQLite holds on to where each one is.
    m_text = std::vector<std::string>(size_t(sqlite3_bind_parameter_count(m_stmt)));
    return true;
}

void SqliteStatement::bind(int pos, int64_t v) { sqlite3_bind_int64(m_stmt, pos, v); }
void SqliteStatement::bind(int pos, double v) { sqlite3_bind_double(m_stmt, pos, v); }
void SqliteStatement::bindNull(int pos) { sqlite3_bind_null(m_stmt, pos); }

void SqliteStatement::bind(int pos, const QString &v)
{
    // The database keeps UTF-8: ASCII text (nearly every value) goes over as it is, from a
    // buffer the statement keeps for the parameter (no copy on SQLite's side); anything else
    // through SQLite's own conversion.
    const qsizetype n = v.size();
    // constData(), not utf16(): that one copies text it does not own (a literal) on every call.
    const char16_t *p = reinterpret_cast<const char16_t *>(v.constData());
    // This is the OR of every code unit, which stays below 0x80 only if all are ASCII: "AB" gives
    // 0x41 | 0x42 = 0x43.
    char16_t seen = 0;
    for (qsizetype i = 0; i < n; ++i)
        seen |= p[i];
    // The buffer is used only for a valid position, a length that fits an int, and a statement
    // that is not mid-step.
    if (seen < 0x80 && pos >= 1 && size_t(pos) <= m_text.size() && n <= std::numeric_limits<int>::max()
        && !sqlite3_stmt_busy(m_stmt)) {
        std::string &buffer = m_text[size_t(pos - 1)];
        buffer.resize(size_t(n));
        for (qsizetype i = 0; i < n; ++i)
            buffer[size_t(i)] = char(p[i]);
        sqlite3_bind_text(m_stmt, pos, buffer.data(), int(n), SQLITE_STATIC);
        return;
    }
    // Otherwise SQLite copies the UTF-16 text itself (SQLITE_TRANSIENT).
    sqlite3_bind_text16(m_stmt, pos, p, int(v.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
}

bool SqliteStatement::next()
{
    const int rc = sqlite3_step(m_stmt);
    // A failed step returns false with ok() false; SQLITE_DONE returns false with ok() true.
    m_ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
    return rc == SQLITE_ROW;
}

bool SqliteStatement::exec()
{
    const int rc = sqlite3_step(m_stmt);
    m_ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
    // The statement is rewound at once, so it can run again without reset(); its bindings stay.
    sqlite3_reset(m_stmt);
    return m_ok;
}

QString SqliteStatement::error() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

int64_t SqliteStatement::int64(int col) const { return sqlite3_column_int64(m_stmt, col); }
double SqliteStatement::real(int col) const { return sqlite3_column_double(m_stmt, col); }
bool SqliteStatement::isInteger(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_INTEGER; }
bool SqliteStatement::isNull(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }

QString SqliteStatement::text(int col) const
{
    // ASCII text is taken as it is; anything else through SQLite's own conversion.
    if (sqlite3_column_type(m_stmt, col) == SQLITE_TEXT) {
        const auto *u = sqlite3_column_text(m_stmt, col);
        const int n = sqlite3_column_bytes(m_stmt, col);
        // The same ASCII check runs on the stored UTF-8 bytes, for which Latin-1 decoding gives
        // the same text.
        unsigned char seen = 0;
        for (int i = 0; i < n; ++i)
            seen |= u[i];
        if (seen < 0x80)
            return QString::fromLatin1(reinterpret_cast<const char *>(u), n);
    }
    const void *p = sqlite3_column_text16(m_stmt, col);
    // A null column has no text and reads as an empty string. Bytes are halved to characters: 10
    // bytes give 5.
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
    // This clears a failure noted by next() or exec().
    m_ok = true;
}

void SqliteStatement::finalize()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
    // The pointer is nulled, so a second finalize, the destructor or a later prepare does nothing
    // more to it.
    m_stmt = nullptr;
}

} // namespace kav
