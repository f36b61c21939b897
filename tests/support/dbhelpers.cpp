/*
 * Reads and snapshots a test database through the program's connection, and holds its write lock
 * from a raw sqlite3 connection of its own. rows() runs a query twice: once to learn its column
 * names, then wrapped so each value carries its storage class. dumpDatabase builds on rows() to
 * list every schema entry and each table's rows in rowid order. HeldDatabase opens with BEGIN
 * IMMEDIATE and rolls back on release or destruction.
 */
#include "support/dbhelpers.h"

#include "core/database.h"
#include "store/schema.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sqlite3.h>

namespace kav::test {

QVariant scalar(Database &db, const QString &sql)
{
    QSqlQuery q(db.sql());
    if (!q.exec(sql) || !q.next())
        return QVariant();
    return q.value(0);
}

QStringList rows(Database &db, const QString &sql)
{
    // Wrap the query so each value comes with its storage class.
    QSqlQuery probe(db.sql());
    QStringList out;
    if (!probe.exec(sql))
        return {QStringLiteral("error: ") + sql};
    const QSqlRecord rec = probe.record();
    // The probe statement is finished before the wrapping query runs over the same SQL.
    probe.finish();
    QStringList cols;
    for (int i = 0; i < rec.count(); ++i) {
        const QString c = schema::quoted(rec.fieldName(i));
        // A column holding 5 gives "integer:5", a NULL gives "null"; the columns are then joined
        // with '|'.
        cols << QStringLiteral("CASE WHEN %1 IS NULL THEN 'null' ELSE typeof(%1) || ':' || %1 END").arg(c);
    }
    QSqlQuery q(db.sql());
    // Either run failing yields one "error: " line, so a comparison fails instead of matching an
    // empty list.
    if (!q.exec(QStringLiteral("SELECT %1 FROM (%2)").arg(cols.join(QStringLiteral(" || '|' || ")), sql)))
        return {QStringLiteral("error: ") + sql};
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QStringList columnNames(Database &db, const QString &table)
{
    QStringList out;
    QSqlQuery q(db.sql());
    q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(schema::quoted(table)));
    while (q.next())
        out << q.value(1).toString();
    return out;
}

QStringList dumpDatabase(Database &db)
{
    QStringList out;
    QStringList tables;
    QSqlQuery q(db.sql());
    // Ordering by type and name keeps the dump stable between calls; only CREATE TABLE entries get
    // their rows listed.
    q.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name"));
    while (q.next()) {
        out << q.value(1).toString();
        if (q.value(1).toString().startsWith(QLatin1String("CREATE TABLE")))
            tables << q.value(0).toString();
    }
    q.finish();
    for (const auto &t : tables) {
        out << QStringLiteral("-- ") + t;
        out << rows(db, QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(schema::quoted(t)));
    }
    return out;
}

} // namespace kav::test

namespace kav::test {

HeldDatabase::HeldDatabase(const QString &file)
{
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
        take();
}

HeldDatabase::~HeldDatabase()
{
    // The transaction ends before the connection closes.
    release();
    sqlite3_close(m_db);
}

bool HeldDatabase::take()
{
    // BEGIN IMMEDIATE fails while another connection holds the write lock, leaving holding()
    // false; once held, take() does nothing more.
    if (!m_holding && m_db)
        m_holding = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    return m_holding;
}

void HeldDatabase::release()
{
    // Rolling back leaves the file as it was, since nothing is written on this connection.
    if (m_holding)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_holding = false;
}

} // namespace kav::test
