#pragma once

#include <QString>
#include <QStringList>

namespace kav {

class AppContext;

// The 16 columns of SimMin and TempSim, in table order.
const QStringList &simColumnNames();

// How a run ended. A failed run is rolled back whole (SimMin and TempSim as before it) and logged
// with its tag; `error` says what failed, for the window to show.
struct SimulationRun {
    bool ok = true;
    QString error;
    int rows = 0; // SimMin rows written
};

// Values one sheet ("ALL": every working sheet) over a ladder of price levels, today and at
// expiry, into one SimMin row per level keyed by the sheet id, then copies SimMin into TempSim.
// MANUAL: levels middle - stepsDown x step ... middle + stepsUp x step. AUTO: around the sheet's
// market rounded to its PriceDiff, Below steps either side, never below 0, and where that is
// more than 100 levels the 100 around the market's own. Levels below 0 are skipped; at most 100
// levels a sheet. The levels are valued on the machine's cores, then written in order. The P&L takes the expense off under the net balance.
// Log tag "SIMMIN".
SimulationRun SimulateSheet(AppContext &ctx, const QString &sheet, double middle, double step, int stepsUp,
                            int stepsDown, const QString &mode);

// The same for every sheet of a symbol, summed into one row per level keyed by the symbol. The
// middle is rounded to a whole multiple of 10 and the step to a whole number (a step that rounds
// to 0 is refused with "Price Diff! Invalid"). Log tag "SIMMINSYM".
SimulationRun SimulateSymbol(AppContext &ctx, const QString &symbol, double middle, double step, int stepsUp,
                             int stepsDown, const QString &mode, const QString &kind = QStringLiteral("SYMBOL"));

// A what-if valuation of one sheet today at an edited market, days and volatilities.
struct AggregateRequest {
    QString sheet;
    int days = 0;
    double market = 0;
    double callIV = 0, putIV = 0; // percent, used with [CommonIV] = 1
    double rate = 0;              // percent
    double yield = 0;             // percent
    double step = 0;
    int stepsUp = 0, stepsDown = 0;
};

// The figures one column of the aggregate window shows.
struct AggregateBoxes {
    double Bal = 0; // whole rupees, expenses never taken off
    double DN = 0;
    double D = 0;
    double G = 0; // gamma sum / 100, 2 decimals
    double T = 0;
    double V = 0;
};

// Values the sheet at each level of the request (the window asks for one: its market), writes a
// SimMin row per level and refreshes TempSim. `boxes` holds the last level. Log tag "SIMMIN".
SimulationRun SimulateAggregate(AppContext &ctx, const AggregateRequest &request, AggregateBoxes &boxes);

} // namespace kav
