#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kav {

class AppContext;

// Which trades the net position takes. None or all three: every trade.
struct NetPositionKinds {
    bool exchange = false;  // TradeNo > 0
    bool manual = false;    // TradeNo 0, TradeNum above 0 (typed by hand)
    bool openClose = false; // TradeNo 0, TradeNum 0 (carry-forward rows)
};

struct NetPositionBuild {
    bool ok = true;
    bool stopped = false; // asked to stop: NetPosition was left as it was
    QString error;        // already logged with the tag "NETPOSITION"
    int rows = 0;         // NetPosition rows written
};

// Rebuilds NetPosition from the working trade log TempTrack: per sheet, kind and strike the units
// bought and sold in the date range ("dd/MM/yyyy", both included) with their average prices, the
// net quantity and average, and the value at the market price rounded to 2 decimals (the sheet's
// Market for the future and the equity, the strike row's Price for an option). `progress` gets
// "i/n(SheetId) k/m" once per group, after which the event loop runs; when `stop` then says so, the
// build ends there (`stopped`) and leaves NetPosition as it was. With no row:
// "RECORD 0 FOR NET POSITION" in panel 2. One write, in one transaction.
NetPositionBuild BuildNetPosition(AppContext &ctx, const QString &fromDate, const QString &toDate,
                                  const NetPositionKinds &kinds,
                                  const std::function<void(const QString &)> &progress = {},
                                  const std::function<bool()> &stop = {});

// The date an expiry text names: "dd/MM/yyyy" as sheets store it, or the forms ExpiryToDate reads
// ("27JAN2011", "27-Jan-2011"); invalid when none.
QDate expiryDate(const QString &text);

// The columns of the net position grid, in grid order.
const QStringList &netPositionGridColumns();

// The NetPosition rows as the grid shows them (netPositionGridColumns), ordered by Symbol, Sheet,
// Expiry, Strike, C_P; numbers as plain number text.
std::vector<QStringList> netPositionGridRows(AppContext &ctx, QString *error = nullptr);

// The open position straight from the working sheets: the strike rows with Units or Traded not 0,
// then a row "XX" per sheet with a future position and "EQ" per sheet with an equity position,
// each as Symbol, Expiry, Sheet, Strike, C_P, Units, Traded; sorted on Expiry, Sheet, Strike, C_P
// (numbers as numbers, other text as text).
std::vector<QStringList> openPositionRows(AppContext &ctx, QString *error = nullptr);

// The grid's generic ascending order: two numbers compare as numbers, anything else as text
// without case.
int genericCompare(const QString &a, const QString &b);

} // namespace kav
