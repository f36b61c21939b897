#pragma once

#include <QDate>
#include <QString>

#include <cstddef>
#include <vector>

namespace kav {

class AppContext;

// The boxes of the scenario window, as numbers.
struct ScenarioInputs {
    bool all = false;        // every working sheet; levels as percent changes
    bool symbolWise = false; // `entry` is a symbol, else a sheet id
    QString entry;
    bool percentMarket = false; // levels as percent changes of each sheet's market
    double middle = 0;
    double above = 0, below = 0; // level counts above and below the middle
    double priceDiff = 0;        // above 0
    bool ivPercent = false;      // volatility shifts in percent of the volatility, else in points
    double ivDiff = 0;
    double callIV = 0, putIV = 0; // the common volatilities in percent ([CommonIV] = 1)
    QDate from, to;
    int dateDiff = 1;

    // Levels are percent changes (percent mode or ALL).
    bool levelsInPercent() const { return percentMarket || all; }
};

// One scenario: a valuation date, a level (price or percent change) and the call and put shifts.
struct Scenario {
    QDate date;
    double level = 0;
    double civ = 0, piv = 0;
};

// The most rows the scenario grid is given, one per scenario and sheet valued: more would keep
// the window busy for seconds and take hundreds of megabytes.
constexpr std::size_t kMaxScenarioRows = 30000;

// Dates from `from` to `to` by dateDiff days (at least 1); at each, the levels middle - below x
// priceDiff up to middle + above x priceDiff (middle 0 for percent levels), with shifts ivDiff x
// (below - k) at the k-th level from the bottom; levels under the floor (-100 percent, price 0)
// are left out but keep their place in the ladder. False, with `out` empty, when there are more
// than `limit` scenarios.
bool BuildScenarios(const ScenarioInputs &in, std::vector<Scenario> &out, std::size_t limit = kMaxScenarioRows);

// One grid row: a scenario valued for one sheet.
struct ScenarioResult {
    int scenario = 0; // index into the scenarios valued
    double profit = 0, deltaNeutral = 0, delta = 0, gamma = 0, theta = 0, vega = 0, rho = 0;
    double market = 0;            // the level used
    double callIV = 0, putIV = 0; // volatilities used, percent
    QString sheet;
};

enum class ScenarioOutcome { Done, Overflow, TooMany, Failed };

// Values every scenario for the sheets of the inputs (all, the sheet, or the sheets of the symbol),
// scenario by scenario, the sheets in ExpSort order. Reads the working tables only. Overflow:
// an amount beyond what a Currency column holds, or a level's future, equity, profit or delta
// neutral that does not fit one. TooMany: the scenarios
// times the sheets are more than `limit` rows, and nothing is valued. Failed: a statement
// failed, with the reason. Unless Done, `results` is left as it was.
ScenarioOutcome ValueScenarios(AppContext &ctx, const ScenarioInputs &in, const std::vector<Scenario> &scenarios,
                               std::vector<ScenarioResult> &results, QString *error = nullptr,
                               std::size_t limit = kMaxScenarioRows);

} // namespace kav
