#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

struct sqlite3;

namespace kav {
class Database;
}

namespace kav::test {

// The first column of the first row; invalid when there is none or the statement fails.
QVariant scalar(Database &db, const QString &sql);

// Every row of a query as "value|value|..." with each value's storage class, for comparing
// contents exactly ("integer:5", "real:1.5", "text:CE", "null").
QStringList rows(Database &db, const QString &sql);

// The names of a table's columns in table order.
QStringList columnNames(Database &db, const QString &table);

// Every table's DDL and rows, for "nothing changed" checks.
QStringList dumpDatabase(Database &db);

} // namespace kav::test

namespace kav::test {

// Another program holding the database's write lock, as a sqlite3 shell in a write transaction
// does: a connection of its own on the file with BEGIN IMMEDIATE open, until release() or the end.
class HeldDatabase {
public:
    explicit HeldDatabase(const QString &file);
    ~HeldDatabase();
    HeldDatabase(const HeldDatabase &) = delete;
    HeldDatabase &operator=(const HeldDatabase &) = delete;

    bool holding() const { return m_holding; }
    bool take();
    void release();

private:
    sqlite3 *m_db = nullptr;
    bool m_holding = false;
};

} // namespace kav::test
