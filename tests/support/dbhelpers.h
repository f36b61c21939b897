#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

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
