#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kav {

// A prepared statement straight on the SQLite handle, for the hot roads (booking, loading) where
// Qt SQL's per-call bookkeeping costs more than the statement itself. Positions count from 1.
class SqliteStatement {
public:
    SqliteStatement() = default;
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    bool prepare(sqlite3 *db, const char *sql, QString *error = nullptr);
    bool isPrepared() const { return m_stmt != nullptr; }

    void bind(int pos, int64_t v);
    void bind(int pos, int v) { bind(pos, int64_t(v)); }
    void bind(int pos, double v);
    void bind(int pos, const QString &v);
    void bindNull(int pos);

    // Runs to the next row: true while there is one. `ok()` tells a finished run from a failure.
    bool next();
    // Runs a statement that returns no rows.
    bool exec();
    bool ok() const { return m_ok; }
    QString error() const;

    int64_t int64(int col) const;
    int integer(int col) const { return int(int64(col)); }
    double real(int col) const;
    QString text(int col) const;
    bool isInteger(int col) const;
    bool isNull(int col) const;
    // The columns of the result and a value by its stored kind (whole number, real, text, null).
    int columnCount() const;
    QString columnName(int col) const;
    QVariant value(int col) const;

    // Ready for new values; keeps the compiled statement.
    void reset();
    void finalize();

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_ok = true;
    std::vector<std::string> m_text; // the bound ASCII text of each parameter, as SQLite reads it
};

} // namespace kav
