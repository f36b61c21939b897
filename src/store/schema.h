#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QSqlQuery>

#include <memory>
#include <optional>

namespace kav {

class Database;

// The layout of every local table, in one place. Working tables are made from the same
// definitions as the saved ones, so both keep the same columns, order, types and checks.

enum class ColumnType {
    Text,     // text of at most `size` characters
    Memo,     // unbounded text
    Int16,    // 16-bit whole number
    Int32,    // 32-bit whole number
    Int64,    // 64-bit whole number, exact in every digit (trade numbers, sheet figures)
    Currency, // fixed point with four decimals
    Double,
    DateTime, // stored as "yyyy-MM-dd HH:mm:ss" so that it sorts
};

struct ColumnDef {
    QString name;
    ColumnType type = ColumnType::Text;
    int size = 0; // for Text
    bool notNull = false;
};

struct IndexDef {
    QString name; // the system's name, e.g. "PK_sheet"; stored prefixed with its table
    QStringList columns;
    bool unique = false;
};

struct TableDef {
    QString name;
    QList<ColumnDef> columns;
    QList<IndexDef> indexes;
    QStringList primaryKey;

    int columnIndex(const QString &column) const; // -1 when absent (compared without case)
    const ColumnDef *column(const QString &column) const;
    QStringList columnNames() const;
};

namespace schema {

inline const QString kPkSheet = QStringLiteral("PK_sheet");
inline const QString kPkToken = QStringLiteral("PK_token");
// The working trade history by day and trade number: the trade loads' duplicate test and their
// newest-trade-of-the-day query.
inline const QString kIxDatedTradeNo = QStringLiteral("IX_DatedTradeNo");
// The working trade history of one sheet, and of one sheet on one day: whatever else the history
// holds, what a sheet asks of it (its exchange, its positions, its day's units and charges) reads
// only the sheet's own rows. With the trade number, a sheet's day of exchange trades ranks above
// the whole day's trades of (Dated, TradeNo).
inline const QString kIxSheetDatedTradeNo = QStringLiteral("IX_SheetDatedTradeNo");
// Simulation rows by sheet and level: a run replaces one sheet's rows among every sheet's.
inline const QString kIxSheetMarket = QStringLiteral("IX_SheetMarket");
// What an expense row's key adds to its sheet's name: "|FUT|B" at the longest.
inline constexpr int kExpenseKeyTail = 6;

// Every table of the local database, in creation order.
const QList<TableDef> &tables();
const TableDef &table(const QString &name); // asserts that it exists
const TableDef *findTable(const QString &name);

// Names with a blank are quoted: "SPAN Margin".
QString quoted(const QString &identifier);
QString physicalIndexName(const QString &table, const QString &index);

// One column's definition as it stands in CREATE TABLE and ALTER TABLE ADD COLUMN: quoted name,
// type, collation and checks.
QString columnSql(const ColumnDef &column);

// DDL of a table, optionally under another name (a working copy of a saved table).
QString createTableSql(const TableDef &def, const QString &asName = {});
// `ifMissing`: each index only where the file does not hold it yet.
QStringList createIndexSql(const TableDef &def, const QString &asName = {}, bool ifMissing = false);

// Turns a value into what the column stores: whole numbers rounded half to even, currency to four
// decimals, date/times as ISO text. Refuses (nullopt, with the reason) text longer than the
// column, a number out of the column's range, or a value that is not a number.
std::optional<QVariant> coerce(const ColumnDef &column, const QVariant &value, QString *error = nullptr);

// The default row of SETTINGS, in column order.
QVariantList settingsDefaultRow();

// The fixed ISO form of date/time columns.
inline const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

} // namespace schema

// A prepared INSERT of whole rows, every column in table order, values coerced first. Reuse one
// for many rows.
class RowInserter {
public:
    RowInserter(Database &db, const TableDef &def, const QString &asName = {});
    bool insert(const QVariantList &values, QString *error = nullptr);

private:
    const TableDef &m_def;
    std::unique_ptr<QSqlQuery> m_query;
    QString m_prepareError;
};

// Creates every missing table of a fresh file, the SETTINGS default row and the default log-in
// row, all in one transaction.
bool createMissingTables(Database &db, QString *error = nullptr);

} // namespace kav
