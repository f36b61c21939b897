#pragma once

#include <QString>

namespace kav {

class AppContext;
class Database;
class SheetBook;
class ShownSheetView;

// The booking rule for two legs: q1 units at p1 (or a realised amount p1 when q1 is 0) combined
// with q2 units at p2. While the sum is open the result is its average price; once flat, the
// realised amount divided by `factor`. With factor 1 this is exactly what a booking does.
double WeightedAvgPrice(long long q1, double p1, long long q2, double p2, long long factor);

// Zeroes the positions that the rebuild from the trade history books again: the sheet's Future,
// Equity, Traded, ETraded, FutR, EquR, CallR, PutR and its strike rows' Units and Traded.
bool ResetSheetPositions(Database &db, const QString &sheet, QString *error = nullptr);

// Derives the positions of the sheets (future, equity and strike rows: units with their average
// price, or the realised amount once flat) again from the trade history TempTrack.
class PositionRebuild {
public:
    PositionRebuild(AppContext &ctx, SheetBook &sheets, ShownSheetView *view = nullptr);

    // The sheet window, whose date box limits a single sheet's rebuild with [DayWisePosition] = 1.
    void setView(ShownSheetView *view) { m_view = view; }

    // sheet: a sheet id, or "ALL", "(ALL)" (any case) or "" for every sheet. exchange: an
    // exchange code ("NSE" and "BSE" stand for their segments on a single sheet), or "ALL",
    // "(ALL)" or "" for all; the trades of every exchange the filter takes make one position.
    // With [DayWisePosition] = 1 a single sheet counts only the trades up to the date in the
    // view's date box. First removes the extra copies of duplicated exchange trades (one copy
    // stays) among the trades of the sheets rebuilt: a single sheet's rebuild (the sheet
    // window's opening) reads its own trades only, however long the other sheets' history is.
    // Positions without trades in the filtered history are left as they are.
    // Everything happens in one transaction: on a failing statement nothing is changed and the
    // reason comes back as false.
    bool RecalcAvgQty(const QString &sheet, const QString &exchange, QString *error = nullptr);

private:
    // Of `sheet` alone, or of every sheet when it is empty.
    bool removeDuplicateTrades(const QString &sheet, QString *error);

    AppContext &m_ctx;
    SheetBook &m_sheets;
    ShownSheetView *m_view = nullptr;
};

} // namespace kav
