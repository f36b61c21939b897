/*
 * Sets up a booking test on a temporary install root: the root is opened, then a sheet book and a
 * booking engine are built over its context, and they are rebuilt for each later run. The helpers
 * add sheets and CHARGES rows and read single values by SQL, reporting failures through gtest
 * rather than stopping the caller.
 */
#include "support/bookfixture.h"

#include "core/datetimeformat.h"
#include "store/schema.h"

#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace kav::test {

BookFixture::BookFixture(QDateTime now) : TempRoot(std::move(now))
{
    open();
    m_sheets = std::make_unique<SheetBook>(ctx());
    m_engine = std::make_unique<BookingEngine>(ctx(), *m_sheets, m_charges);
}

AppContext &BookFixture::nextRun()
{
    // The engine is built over the sheet book, so it goes first, and both go before
    // TempRoot::nextRun hands out the new context they are rebuilt on.
    m_engine.reset();
    m_sheets.reset();
    AppContext &ctx = TempRoot::nextRun();
    m_sheets = std::make_unique<SheetBook>(ctx);
    m_engine = std::make_unique<BookingEngine>(ctx, *m_sheets, m_charges);
    return ctx;
}

QString BookFixture::addSheet(const QString &symbol, const QDate &expiry, double callIV, double putIV, double days)
{
    NewSheet s;
    s.sheet = MakeSheetId(symbol, expiry);
    s.middle = 100;
    s.callIV = callIV;
    s.putIV = putIV;
    s.expiry = shortDate(expiry);
    // The sheet counts as created one month before its expiry.
    s.createdOn = shortDate(expiry.addMonths(-1));
    s.name = symbol;
    s.below = 1;
    s.strikeStep = 100;
    s.symbol = symbol;
    s.expSort = sortDate(expiry);
    QString error;
    EXPECT_TRUE(m_sheets->CreateSheetRows(s, &error)) << error.toStdString();
    // A days of zero keeps whatever Days CreateSheetRows wrote; only a nonzero value overwrites
    // it.
    if (days != 0) {
        QSqlQuery q(ctx().db.sql());
        q.prepare("UPDATE TempSheetList SET Days = ? WHERE Sheet = ?");
        q.addBindValue(days);
        q.addBindValue(s.sheet);
        EXPECT_TRUE(q.exec());
    }
    return s.sheet;
}

void BookFixture::addChargesRow(const QVariantMap &rates, const QVariant &exchange, int startDate, double base)
{
    const auto &def = schema::table("CHARGES");
    QVariantList row;
    // Values go in the schema's column order because RowInserter takes them by position; any
    // column not named in rates gets 0.0.
    for (const auto &c : def.columns) {
        if (c.name == "BASE")
            row << base;
        else if (c.name == "Exchange")
            row << exchange;
        else if (c.name == "StartDate")
            row << startDate;
        else
            row << rates.value(c.name, 0.0);
    }
    QString error;
    // ASSERT_TRUE leaves this function on failure, so the test itself keeps running.
    ASSERT_TRUE(RowInserter(ctx().db, def).insert(row, &error)) << error.toStdString();
}

QVariant BookFixture::value(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(ctx().db.sql());
    q.prepare(sql);
    for (const auto &b : binds)
        q.addBindValue(b);
    if (!q.exec()) {
        ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return {};
    }
    // No row gives an invalid QVariant, as does a failed query, and count() turns both into 0.
    return q.next() ? q.value(0) : QVariant();
}

int BookFixture::count(const QString &sql, const QVariantList &binds)
{
    return value(sql, binds).toInt();
}

} // namespace kav::test
