#pragma once

#include "book/sheets.h"
#include "core/context.h"

#include <QDate>

#include <functional>

namespace kav::bench {

// One sheet of a busy book: `symbol` expiring `months` months after 31/12/2026, strike rows
// around a middle of 1000, `below` each side and `strikeStep` apart.
inline bool CreateBenchSheet(SheetBook &book, const QString &symbol, int months, int below, double strikeStep,
                             QString *error)
{
    const QDate expiry = QDate(2026, 12, 31).addMonths(months);
    NewSheet s;
    s.symbol = symbol;
    s.sheet = MakeSheetId(symbol, expiry);
    s.expiry = expiry.toString(QStringLiteral("dd/MM/yyyy"));
    s.createdOn = QStringLiteral("01/12/2026");
    s.expSort = expiry.year() * 10000 + expiry.month() * 100 + expiry.day();
    s.middle = 1000;
    s.below = below;
    s.strikeStep = strikeStep;
    return book.CreateSheetRows(s, error);
}

// The sheets of a busy book: 100 symbols with three monthly expiries each from 31/12/2026.
// `symbolOf` names symbol i ("SYM<i>" when unset).
inline bool CreateBenchSheets(AppContext &ctx, int below, double strikeStep, QString *error,
                              const std::function<QString(int)> &symbolOf = {})
{
    SheetBook book(ctx);
    for (int i = 0; i < 100; ++i) {
        const QString symbol = symbolOf ? symbolOf(i) : QStringLiteral("SYM%1").arg(i);
        for (int m = 0; m < 3; ++m)
            if (!CreateBenchSheet(book, symbol, m, below, strikeStep, error))
                return false;
    }
    return true;
}

} // namespace kav::bench
