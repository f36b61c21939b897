#pragma once

#include "core/sqlitestatement.h"

#include <QAnyStringView>
#include <QDate>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace kav {

class AppContext;
class TradeImport;
struct SheetArrayRecord;

// A trade number from outside the program (a trade file, the trade server) is an exchange's
// number, above 0. The booking reads 0 as a trade without one and -1 as its own reversal, and the
// expense figures leave out what lies below 0: a trade that comes with such a number is not booked.
inline bool isExchangeTradeNumber(qint64 tradeNo)
{
    return tradeNo > 0;
}

// The trades of one load refused for a reason: each logged and all told in one box at the
// load's end.
class RefusedTrades {
public:
    // `procedure` names the load in the log, `source` the file or server it reads; the box says
    // "N trade(s) ", `heading` and the source.
    RefusedTrades(AppContext &ctx, QString procedure, QString source, QString heading);

    // The trade at `where` ("line 3"): `why` ends its log line ("its price is missing"), `item`
    // names it in the box; `order` places it there.
    void add(qint64 order, const QString &where, const QString &why, const QString &item);
    bool isEmpty() const { return m_items.empty(); }
    // The box is shown once a run for the same trades (a file the online load reads again and
    // again), as `owner` keeps what was told.
    void tellOnceARun(TradeImport &owner) { m_onceFor = &owner; }
    // "N trade(s) <heading>", the source, and the first of them by their place; nothing when
    // there are none. Once: a load calls it at its end however it ends, so an error after a
    // refused line still names it.
    void tell();

private:
    AppContext &m_ctx;
    QString m_procedure;
    QString m_source;
    QString m_heading;
    TradeImport *m_onceFor = nullptr;
    QStringList m_logged;
    std::vector<std::pair<qint64, QString>> m_items;
    bool m_told = false;
};

// The trades of one load refused for their trade number: "N trade(s) whose trade number is not
// above 0 not loaded from" the source.
// Trades refused for a field's value that is not above 0 (their trade number, an option's strike).
class RefusedNotAboveZero : public RefusedTrades {
public:
    RefusedNotAboveZero(AppContext &ctx, QString procedure, QString source,
                        QString field = QStringLiteral("trade number"));

    // The trade at `where` ("line 3"), the field's value as written; `order` places it in the box.
    void add(qint64 order, const QString &where, const QString &value);

private:
    QString m_field;
};

// What a layout takes as a trade's order number: a whole number above 0 (the unload reverses by
// it, the expense report counts only such trades), or any text the history can hold.
enum class OrderNumberRule { WholeAboveZero, Text };
enum class OrderNumberFault { None, Missing, NotWhole, NotAboveZero, TooLong };
// Why an order number cannot go with its trade into the history; None when it can. Digits are
// read as digits, so an order number of any length keeps every one.
OrderNumberFault orderNumberFault(const QString &orderNo, OrderNumberRule rule);
// "is missing", "is not a whole number", "is not above 0", "is longer than 50 characters".
QString orderNumberFaultText(OrderNumberFault fault);

// The loaded trades that deleting or renaming a sheet took out of the working history (the
// working table TempRemovedTrades, which follows the saved sheets as TempTrack does): no load
// books them again, whatever its marker and whether or not a sheet of theirs is there again, so
// that a sheet deleted stays deleted and a renamed one leaves no sheet under its old name.
class RemovedTradeTest {
public:
    explicit RemovedTradeTest(AppContext &ctx) : m_ctx(ctx) {}

    // Prepares the test; false with the reason.
    bool prepare(QString *error);

    // Whether a removal took out the trade of this day ("dd/MM/yyyy"), trade number and order
    // number (as the history keeps it), an equity trade (kind "EQ") or a derivatives one, of
    // `exchange` (a trade kept without an exchange stands for every one). Nothing, with the
    // reason, when the test cannot run. The numbers of each day asked about are read once; a
    // number among them (rarely any) is looked at more closely.
    std::optional<bool> covers(const QString &dated, qint64 tradeNo, QAnyStringView orderNo, bool equity,
                               const QString &exchange, QString *error);

private:
    AppContext &m_ctx;
    SqliteStatement m_covers;
    SqliteStatement m_numbersOfDay;
    QHash<QString, QSet<qint64>> m_numbers; // per day read
    quint64 m_writesSeen = 0;
    int m_generationSeen = -1;
};

// What every trade load does once it knows a trade's sheet: the duplicate test on the working
// trade history, the sheet's days from the trade's date, and the booking by kind. The loads of
// trade files and of the trade server share it, so a trade is the same trade on both roads.
class LoadedTradeBooking {
public:
    explicit LoadedTradeBooking(TradeImport &owner);

    // Prepares the duplicate test; false with the reason.
    bool prepare(QString *error);

    // Whether `TempTrack` holds the trade (kind, trade number, order-number text, date
    // "dd/MM/yyyy" and the current exchange, whatever sheet it is in now; by its sheet for rows
    // that carry no exchange), or a deleted or renamed sheet took it out of there
    // (RemovedTradeTest). Nothing, with the reason, when the test cannot run. The trade
    // numbers the history holds on each day asked about are read once and kept with the ones
    // booked here, so that a new trade (nearly every one) is told without a query; they are read
    // again when the history is written some other way.
    std::optional<bool> isBooked(const QString &dated, qint64 tradeNo, const QString &sheet, const QString &kind,
                                 const QString &orderNo, QString *error);

    // The sheet gets a trade of `tradeDate`: TradesAdded, and Days from the trade's date to the
    // sheet's expiry when they differ. False, with the reason, when the sheet's expiry is no date.
    static bool noteTrade(SheetArrayRecord &rec, const QDate &tradeDate, QString *error);

    // Books through ModifyFuture ("FUT"), ModifyEquity ("EQ") or ModifyOption (any other kind,
    // with the strike) with the current exchange code; false when the booking refuses it. A trade
    // number that is no exchange's never reaches the booking: false, nothing booked.
    bool book(const QString &sheet, const QString &kind, double strike, int qty, double price, qint64 tradeNo,
              const QString &orderNo, const QString &timed);

private:
    bool bookByKind(const QString &sheet, const QString &kind, double strike, int qty, double price, qint64 tradeNo,
                    const QString &orderNo, const QString &timed);
    bool knownNumbersCurrent();
    bool readNumbersOfDay(const QString &dated, QString *error);

    TradeImport &m_owner;
    RemovedTradeTest m_removed;
    SqliteStatement m_duplicate;
    SqliteStatement m_numbersOfDay;
    bool bookedHere(qint64 tradeNo);

    QSet<QString> m_daysRead;
    QSet<qint64> m_historyNumbers; // of the days read
    bool m_allQueried = false;
    // The numbers of the trades booked here, in the order booked, with their range: a file is
    // booked newest first and its numbers mostly run one way, so that a new number (nearly
    // every one) lies outside the range and no set of them is needed.
    std::vector<qint64> m_bookedNumbers;
    qint64 m_bookedLow = 0;
    qint64 m_bookedHigh = -1;
    QSet<qint64> m_bookedSet; // the first m_inBookedSet of them, made when a number falls in the range
    size_t m_inBookedSet = 0;
    quint64 m_trackWritesSeen = 0;
    int m_generationSeen = -1;
};

} // namespace kav
