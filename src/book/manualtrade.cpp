/*
 * Helpers for entering manual trades. They give the next manual trade number from TempTrack and
 * Track, and the exchanges a sheet has traded on in order of first use. They also give a sheet's
 * quantity divisor or lot multiplier by its symbol class, round a quantity to lots, read one
 * strike's units and price, and check that a value has at most four decimals.
 */
#include "book/manualtrade.h"

#include "book/sheets.h"
#include "core/context.h"
#include "core/failure.h"
#include "core/numbertext.h"
#include "core/rounding.h"
#include "store/classifiers.h"
#include "store/scriptmaster.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>

namespace kav {

bool ManualTradeNumber(Database &db, int64_t *number, QString *error)
{
    // TradeNum is text; an order number of another source never has TradeNo 0.
    QSqlQuery q(db.sql());
    q.prepare(QStringLiteral("SELECT DISTINCT TradeNum FROM TempTrack WHERE TradeNo = 0 "
                             "UNION SELECT DISTINCT TradeNum FROM Track WHERE TradeNo = 0"));
    if (!q.exec())
        return fail(error, q.lastError().text());
    // Trade numbers that are not numbers are ignored. Numbers "17" and "102" give 103; with no
    // manual trades the next number is 1.
    std::optional<double> largest;
    while (q.next()) {
        const auto v = numberOf(q.value(0).toString());
        if (v && (!largest || *v > *largest))
            largest = *v;
    }
    const auto whole = largest ? toInt64(roundHalfEven(*largest)) : std::optional<int64_t>(0);
    // The maximum is refused because adding 1 would overflow.
    if (!whole || *whole == std::numeric_limits<int64_t>::max())
        return fail(error, QStringLiteral("Manual trade number out of range"));
    *number = *whole + 1;
    return true;
}

bool SheetTradeExchanges(Database &db, const QString &sheet, QStringList *exchanges, QString *error)
{
    QSqlQuery q(db.sql());
    // ORDER BY MIN(rowid) lists exchanges in the order of each one's first trade.
    q.prepare(QStringLiteral("SELECT Exchange FROM TempTrack WHERE Sheet = ? GROUP BY Exchange ORDER BY MIN(rowid)"));
    q.addBindValue(sheet);
    if (!q.exec())
        return fail(error, q.lastError().text());
    exchanges->clear();
    while (q.next())
        *exchanges << q.value(0).toString();
    return true;
}

int ManualQuantityDivisor(const QString &sheet)
{
    // Currency gives 1000 and interest rate gives 2000; 0 means no divisor, and these are checked
    // before the commodity lot size.
    if (IsCurrencySymbol(sheet))
        return 1000;
    if (IsInterestRateSymbol(sheet))
        return 2000;
    return 0;
}

int ManualLotMultiplier(AppContext &ctx, const QString &sheet)
{
    if (const int divisor = ManualQuantityDivisor(sheet))
        return divisor;
    // MCX lots are used only when the setting is 1 and the script master has a positive lot size;
    // otherwise the multiplier is 1.
    if (IsCommoditySymbol(sheet) && ctx.settings.intQtyAsLot_MCX == 1) {
        const auto row = findScriptMaster(ctx.db, SymbolOfSheet(sheet));
        if (row && row->LotSize > 0)
            return row->LotSize;
    }
    return 1;
}

double QuantityInLots(double q, double divisor)
{
    // Only quantities larger than the divisor in magnitude are converted: 3400 with 1000 gives 3,
    // while 800 stays 800.
    if (divisor > 0 && std::fabs(q) > divisor)
        return roundHalfEven(q / divisor);
    return q;
}

std::optional<StrikePosition> ReadStrikePosition(Database &db, const QString &sheet, double strike,
                                                 const QString &kind, QString *error)
{
    QSqlQuery q(db.sql());
    q.prepare(QStringLiteral("SELECT Units, Price FROM TempSheets WHERE Sheet = ? AND Strike = ? AND C_P = ?"));
    q.addBindValue(sheet);
    // The strike is rounded to four decimals so it matches the stored value.
    q.addBindValue(roundHalfEven(strike, 4));
    q.addBindValue(kind);
    if (!q.exec()) {
        fail(error, q.lastError().text());
        return std::nullopt;
    }
    // No row gives nullopt without touching error; only a failed query sets error.
    if (!q.next())
        return std::nullopt;
    return StrikePosition{q.value(0).toDouble(), q.value(1).toDouble()};
}

bool HasAtMostFourDecimals(double value)
{
    // The tolerance scales with the magnitude, with a floor of 1e-9 for values below 1.
    return std::fabs(roundHalfEven(value, 4) - value) <= 1e-9 * std::max(1.0, std::fabs(value));
}

} // namespace kav
