#pragma once

#include "core/sqlitestatement.h"

#include <QDate>
#include <QString>

#include <optional>

namespace kav {

class TradeImport;
struct SheetArrayRecord;

// What every trade load does once it knows a trade's sheet: the duplicate test on the working
// trade history, the sheet's days from the trade's date, and the booking by kind. The loads of
// trade files and of the trade server share it, so a trade is the same trade on both roads.
class LoadedTradeBooking {
public:
    explicit LoadedTradeBooking(TradeImport &owner) : m_owner(owner) {}

    // Prepares the duplicate test; false with the reason.
    bool prepare(QString *error);

    // Whether `TempTrack` holds the trade (sheet, kind, trade number, order-number text, date
    // "dd/MM/yyyy"). Nothing, with the reason, when the test cannot run.
    std::optional<bool> isBooked(const QString &dated, qint64 tradeNo, const QString &sheet, const QString &kind,
                                 const QString &orderNo, QString *error);

    // The sheet gets a trade of `tradeDate`: TradesAdded, and Days from the trade's date to the
    // sheet's expiry when they differ. False, with the reason, when the sheet's expiry is no date.
    static bool noteTrade(SheetArrayRecord &rec, const QDate &tradeDate, QString *error);

    // Books through ModifyFuture ("FUT"), ModifyEquity ("EQ") or ModifyOption (any other kind,
    // with the strike) with the current exchange code; false when the booking refuses it.
    bool book(const QString &sheet, const QString &kind, double strike, int qty, double price, qint64 tradeNo,
              const QString &orderNo, const QString &timed);

private:
    TradeImport &m_owner;
    SqliteStatement m_duplicate;
};

} // namespace kav
