#pragma once

#include "core/sqlitestatement.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QSqlQuery;

namespace kav {

class AppContext;
class BookingEngine;

// One row of the working trade history as a reversal needs it; `rowid` names the very row.
struct TrackRow {
    qint64 rowid = 0;
    QString Dated;
    QString F_O;
    double Strike = 0;
    int Units = 0;
    double Traded = 0;
    qint64 TradeNo = 0;
    QString TradeNum;
    QString Timed; // as stored: "yyyy-MM-dd HH:mm:ss"
    int DatedSort = 0;
    int Units_CF = 0;
    QString Sheet;
    QString Exchange;
    std::optional<double> Charge; // what its booking added to the expenses; unknown in older rows

    bool operator==(const TrackRow &) const = default;
};

// Takes trades back out of the sheets: each history row is reversed through the booking engine
// (its quantity negated, trade number -1) and deleted in the same savepoint, so a row is either
// still there with its position, or gone with its position undone. A second pass can therefore
// never reverse a row twice, and a refused reversal never loses its row.
class TrackReversal {
public:
    TrackReversal(AppContext &ctx, BookingEngine &booking);
    ~TrackReversal();

    // The columns `readRow` expects, in order, for a SELECT on TempTrack.
    static QString selectColumns();
    static TrackRow readRow(const QSqlQuery &q);
    static TrackRow readRow(const SqliteStatement &q);

    // Why a row cannot be reversed at all (its TradeNum is not a number), empty when it can.
    static QString unreversibleReason(const TrackRow &row);
    // The row as a message names it.
    static QString describe(const TrackRow &row);

    // Reverses the row and deletes it. `calExpense` lets the booking take the trade's charges
    // back off; `timed` is the reversal's time text. False with the reason when the booking
    // refused or a write failed: the row and its sheet are then as they were.
    bool reverseAndDelete(const TrackRow &row, bool calExpense, const QString &timed, QString *why);

private:
    bool prepare(QString *error);

    AppContext &m_ctx;
    BookingEngine &m_booking;
    SqliteStatement m_delete;
    int m_preparedFor = -1;
    int m_closeListener = 0;
};

} // namespace kav
