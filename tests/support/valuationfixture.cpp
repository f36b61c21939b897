/*
 * Adds the valuation engines to the booking fixture and gives tests row-level access to
 * TempSheetList and TempSheets. The revaluation and the rebuild report to the recording view, and
 * the day decrement works through the revaluation. setSheet and strikeRow write columns with a
 * one-row UPDATE, while strike and sheetRow read a row back as a map of column names to values.
 */
#include "support/valuationfixture.h"

#include "store/scriptmaster.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

namespace kav::test {

namespace {

void update(Database &db, const QString &table, const QString &where, const QVariantList &keys,
            const QVariantMap &columns)
{
    if (columns.isEmpty())
        return;
    QStringList sets;
    for (auto it = columns.begin(); it != columns.end(); ++it)
        sets << QStringLiteral("\"%1\" = ?").arg(it.key());
    QSqlQuery q(db.sql());
    q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, sets.join(QLatin1String(", ")), where));
    for (const QVariant &v : columns)
        q.addBindValue(v);
    for (const QVariant &k : keys)
        q.addBindValue(k);
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    // Exactly one row must change; a miss names the table and the first key.
    ASSERT_EQ(q.numRowsAffected(), 1) << table.toStdString() << " " << keys.first().toString().toStdString();
}

QVariantMap readRow(Database &db, const QString &sql, const QVariantList &keys)
{
    QSqlQuery q(db.sql());
    q.prepare(sql);
    for (const QVariant &k : keys)
        q.addBindValue(k);
    QVariantMap row;
    // Only the first row is read; when there is none, the failure is recorded and an empty map is
    // returned, whose lookups give invalid QVariants (0 as numbers).
    if (!q.exec() || !q.next()) {
        ADD_FAILURE() << "no row: " << sql.toStdString();
        return row;
    }
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        row.insert(rec.fieldName(i), q.value(i));
    return row;
}

} // namespace

ValuationFixture::ValuationFixture(QDateTime now)
    : BookFixture(std::move(now)), m_revaluation(ctx(), charges(), &view), m_rebuild(ctx(), sheets(), &view),
      m_decrement(ctx(), m_revaluation)
{
}

QString ValuationFixture::valuedSheet(const QString &symbol, const QDate &expiry, double market, double days,
                                      double intRate, double expMargin)
{
    // An existing ScriptMaster row is kept as it is, so `expMargin` applies only to a symbol seen
    // here for the first time.
    if (!findScriptMaster(ctx().db, symbol)) {
        EXPECT_TRUE(InsertScriptMaster(ctx().db, symbol, 50, expMargin, 0, 0, 0));
    }
    const QString sheet = addSheet(symbol, expiry);
    setSheet(sheet, {{"Market", market}, {"Days", days}, {"IntRate", intRate}});
    return sheet;
}

void ValuationFixture::setSheet(const QString &sheet, const QVariantMap &columns)
{
    update(ctx().db, QStringLiteral("TempSheetList"), QStringLiteral("Sheet = ?"), {sheet}, columns);
}

void ValuationFixture::strikeRow(const QString &sheet, double strike, const QString &kind, const QVariantMap &columns)
{
    if (count("SELECT count(*) FROM TempSheets WHERE Sheet = ? AND Strike = ? AND C_P = ?", {sheet, strike, kind}) == 0) {
        QString error;
        ASSERT_TRUE(sheets().AddStrikeRow(ctx().db, QStringLiteral("TempSheets"), sheet, strike, kind, 0, &error))
            << error.toStdString();
    }
    update(ctx().db, QStringLiteral("TempSheets"), QStringLiteral("Sheet = ? AND Strike = ? AND C_P = ?"),
           {sheet, strike, kind}, columns);
}

QVariantMap ValuationFixture::strike(const QString &sheet, double strike, const QString &kind)
{
    return readRow(ctx().db, QStringLiteral("SELECT * FROM TempSheets WHERE Sheet = ? AND Strike = ? AND C_P = ?"),
                   {sheet, strike, kind});
}

QVariantMap ValuationFixture::sheetRow(const QString &sheet)
{
    return readRow(ctx().db, QStringLiteral("SELECT * FROM TempSheetList WHERE Sheet = ?"), {sheet});
}

} // namespace kav::test
