#pragma once

#include "book/booking.h"
#include "book/charges.h"
#include "book/sheets.h"
#include "support/fixtures.h"

#include <QVariantMap>

namespace kav::test {

// A temporary install root with the sheet book, the charges in force and the booking engine.
class BookFixture : public TempRoot {
public:
    explicit BookFixture(QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0)));

    // The next run of the program on the same install root: a new context with its own sheet
    // book and booking engine (TempRoot::nextRun).
    AppContext &nextRun();

    SheetBook &sheets() { return *m_sheets; }
    ChargesInForce &charges() { return m_charges; }
    BookingEngine &engine() { return *m_engine; }

    // A sheet with the given symbol and expiry ("dd/MM/yyyy"), default parameters, call/put IV.
    QString addSheet(const QString &symbol, const QDate &expiry, double callIV = 20, double putIV = 22,
                     double days = 0);

    // One CHARGES row: {column: rate} for the named columns, the rest 0.
    void addChargesRow(const QVariantMap &rates, const QVariant &exchange, int startDate, double base = 1);

    // Reads one value of a row (first match).
    QVariant value(const QString &sql, const QVariantList &binds = {});
    int count(const QString &sql, const QVariantList &binds = {});

private:
    std::unique_ptr<SheetBook> m_sheets;
    ChargesInForce m_charges;
    std::unique_ptr<BookingEngine> m_engine;
};

} // namespace kav::test
