#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include <array>
#include <functional>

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
// that want only TempExp pass invalid dates. A failure writes nothing: TempExp keeps the rows of
// the last computation that went through, and `ok` is false with the reason. `progress` gets the
// sheets done and their count as the run goes, inside the run's write: it may let the windows
// repaint through the context's processEvents() (the user's input waits for the write's end).
ExpenseReport CalcExpenseReport(AppContext &ctx, const ChargesInForce &charges, const QString &selection,
                                const QString &mode, bool gridRowsWanted, const QDate &e1 = {},
                                const QDate &e2 = {}, const QDate &e3 = {},
                                const std::function<void(int done, int count)> &progress = {});

// The figures of the expense window's boxes, each row by period 1..3 and its total: every box is
// its exact amount rounded to 2 decimals (half to even); a period's total is its future, equity
// and option charges, a total column the three periods of its row.
struct ExpenseBoxes {
    std::array<double, 4> future{}, equity{}, equityDelivery{}, options{}, total{};
};
ExpenseBoxes expenseBoxes(const ExpensePeriodSums &sums);

// The three period ends of a sheet that expires on `expiry`: the two last Thursdays before it
// and the expiry itself.
std::array<QDate, 3> sheetPeriodEnds(const QDate &expiry);

// One sheet's boxes as the window shows them with that sheet chosen.
struct SheetExpenseBoxes {
    QString sheet;
    ExpenseBoxes boxes;
    bool changed = false; // its expense columns were not these figures before
};

// "Set To Main Screen" sheet by sheet in one transaction: the boxes of every sheet of the working
// list (in the list's order, by Symbol and ExpSort), each over its own periods, and their
// Expense (the grand total, whole), ExpFuture, ExpEquity and ExpOptions, with the charge each
// trade now counts for in its history row (so that taking the trade out gives back what the sheet
// holds for it). `progress` gets the sheets done and their count as the run goes, inside the
// write, as above. All or nothing: false with the reason, and no sheet changed.
bool SetExpensesToSheets(AppContext &ctx, const ChargesInForce &charges, QList<SheetExpenseBoxes> *written,
                         QString *error, const std::function<void(int done, int count)> &progress = {});

// The last Thursday of the month before the month of `d`.
QDate LastThursday(const QDate &d);

} // namespace kav
