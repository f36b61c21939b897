#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include <array>

namespace kav {

class AppContext;
class ChargesInForce;

// One run of a sheet's trade lines of the same date, kind and side, in rupees (not rounded).
// `Sheet` is SheetId|F_O|B or S in TempExp and the plain SheetId in the grid rows.
struct ExpenseRow {
    QString DATED; // "dd/MM/yyyy"
    double BROK = 0;
    double ST = 0;
    double SD = 0;
    double TC = 0;
    double TOC = 0;
    double IPF = 0;
    double STT = 0;
    double TOT = 0;
    QString Sheet;
};

// The charges of each of three periods by kind; `equityDelivery` is the part of `equity` charged
// at the carry-forward rates, so it is never added to a total.
struct ExpensePeriodSum {
    double future = 0;
    double equity = 0;
    double equityDelivery = 0;
    double options = 0;
};
using ExpensePeriodSums = std::array<ExpensePeriodSum, 3>;

struct ExpenseReport {
    bool ok = true;
    QString error;
    ExpensePeriodSums sums{};
    QList<ExpenseRow> gridRows; // only when asked for
    int tempExpRows = 0;
};

// Recomputes the charges of the real trades (TradeNo >= 0, TradeNum as a number above 0) of the
// sheets chosen by `mode` ("ALL"; "SHEET" with a SheetId; "SYMBOL" with a symbol; any other mode
// chooses none) at the rates in force, and refills TempExp with one row per run. Periods end at
// e1, e2, e3 (inclusive): everything up to e1 is period 1, trades after e3 add to no sum. Callers
// that want only TempExp pass invalid dates. A failure leaves the rows written before it.
ExpenseReport CalcExpenseReport(AppContext &ctx, const ChargesInForce &charges, const QString &selection,
                                const QString &mode, bool gridRowsWanted, const QDate &e1 = {},
                                const QDate &e2 = {}, const QDate &e3 = {});

// The last Thursday of the month before the month of `d`.
QDate LastThursday(const QDate &d);

} // namespace kav
