#include "import/tradebooking.h"

#include "book/booking.h"
#include "core/context.h"
#include "import/tradeimport.h"
#include "core/datetimeformat.h"
#include "import/sheetarray.h"

namespace kav {

bool LoadedTradeBooking::prepare(QString *error)
{
    return m_duplicate.prepare(m_owner.ctx().db.handle(),
                               "SELECT 1 FROM TempTrack WHERE Dated = ?1 AND TradeNo = ?2 AND Sheet = ?3 AND F_O = ?4 "
                               "AND TradeNum = ?5 LIMIT 1",
                               error);
}

std::optional<bool> LoadedTradeBooking::isBooked(const QString &dated, qint64 tradeNo, const QString &sheet,
                                                 const QString &kind, const QString &orderNo, QString *error)
{
    SqliteStatement &dup = m_duplicate;
    dup.reset();
    dup.bind(1, dated);
    dup.bind(2, int64_t(tradeNo));
    dup.bind(3, sheet);
    dup.bind(4, kind);
    dup.bind(5, orderNo);
    const bool booked = dup.next();
    if (!dup.ok()) {
        if (error)
            *error = dup.error();
        dup.reset();
        return std::nullopt;
    }
    dup.reset();
    return booked;
}

bool LoadedTradeBooking::noteTrade(SheetArrayRecord &rec, const QDate &tradeDate, QString *error)
{
    rec.TradesAdded = true;
    const QDate sheetExpiry = parseShortDate(rec.Expiry);
    if (!sheetExpiry.isValid()) {
        if (error)
            *error = QStringLiteral("Type mismatch: expiry \"%1\" of sheet %2").arg(rec.Expiry, rec.Sheet);
        return false;
    }
    if (tradeDate != sheetExpiry.addDays(-rec.Days)) {
        rec.Days = int(tradeDate.daysTo(sheetExpiry));
        rec.DaysChanged = true;
    }
    return true;
}

bool LoadedTradeBooking::book(const QString &sheet, const QString &kind, double strike, int qty, double price,
                              qint64 tradeNo, const QString &orderNo, const QString &timed)
{
    BookingEngine &engine = m_owner.booking();
    const QString &exchange = m_owner.strCurrentExchange();
    if (kind == QLatin1String("FUT"))
        return engine.ModifyFuture(sheet, qty, price, tradeNo, orderNo, timed, true, true, exchange);
    if (kind == QLatin1String("EQ"))
        return engine.ModifyEquity(sheet, qty, price, tradeNo, orderNo, timed, true, true, exchange);
    return engine.ModifyOption(sheet, strike, kind, qty, price, tradeNo, orderNo, timed, true, true, exchange);
}

} // namespace kav
