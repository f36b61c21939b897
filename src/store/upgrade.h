#pragma once

#include <QString>
#include <QStringList>

namespace kav {

class AppContext;
class Database;
struct TableDef;

// Brings a database file of an older layout to the current one. Every step can run again without
// harm, and a step that has nothing to do (a missing table, a column that exists already) is passed
// over. A step that fails leaves its table as it was, with every row; the failures are collected in
// `failures` for diagnosis only, since the start goes on regardless.

// The whole upgrade: the schema steps on `db`, and on `dbSEC` when the working file is not the
// default file, then the contract table. With `show` it reports "Database MDB updated!" once the
// contract table is usable.
void UpgradeDatabase(AppContext &ctx, bool show, QStringList *failures = nullptr);

// Clean-up of bad sort dates, type changes, the rebuild of SETTINGS and the two CHARGES columns.
void UpgradeDatabaseSchema(Database &db, QStringList *failures = nullptr);

// Appends the later columns to the tables that lack them.
void AddNewColumns(Database &db, QStringList *failures = nullptr);
// AddNewColumns on `db`, and on `dbSEC` when the working file is not the default file.
void AddNewColumnsAll(AppContext &ctx, QStringList *failures = nullptr);

// True when NSEContract can be written; re-creates it (up to five times) when it cannot.
bool EnsureNSEContractTable(Database &db, bool dropFirst);
// Drops NSEContract and creates it empty, with its index.
void CreateNSEContractTable(Database &db);

// Rebuilds `table` to its current layout when one of `columns` is declared otherwise. The rows are
// copied with their values converted to the new column types, in one transaction; a text column
// keeps room for the longest text it holds, and a value that does not fit otherwise fails the
// rebuild and the table stays as it was. Columns the layout does not know are kept at the end. A
// missing table or column is not an error.
bool ConformColumns(Database &db, const QString &table, const QStringList &columns, QString *error = nullptr);

// The layout of `table` with its text columns as wide as the file declares them, when wider: the
// layout its working copy is made from.
TableDef StoredLayout(Database &db, const QString &table);

// Drops and re-creates SETTINGS with exactly one row: each column keeps the old row's value when
// it had one that fits, else takes its default. One transaction; on failure the old table stays.
bool RebuildSettingsTable(Database &db, QString *error = nullptr);

// True when the working connection is on another file than the default one.
bool WorkingFileIsNotDefault(const AppContext &ctx);

} // namespace kav
