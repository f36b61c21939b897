/*
 * Stresses the matching sheets twice and sums their profit. ReadSheetPositions picks the sheets by
 * id prefix once; passTotal then values each through ValueSheetAtLevel at a moved level with
 * shifted volatilities and adds up the profits.
 */
#include "book/portfolioscenario.h"

#include "book/pricing.h"
#include "book/sheetlevelvaluation.h"
#include "core/context.h"
#include "core/numbertext.h"

namespace kav {

namespace {

// One pass: the market moved by `marketMove` (+m or -m percent), volatilities by `ivMove` percent.
double passTotal(AppContext &ctx, const QList<SheetPosition> &sheets, double marketMove, double ivMove)
{
    // The net balance counts as chosen when the setting is 0 or not a number.
    const bool net = numberOf(ctx.settings.varAggGrossOrNetBalance).value_or(0) == 0;
    double total = 0;
    for (const SheetPosition &sh : sheets) {
        LevelRules rules;
        // A fall of more than 100 percent floors the level at 0: market 200 with a move of -150
        // gives 0, not -100.
        rules.level = MaxOf(sh.Market * (1 + marketMove / 100), 0);
        rules.years = sh.Days / 365;
        rules.rate = sh.IntRate / 100;
        rules.greeks = false;
        rules.subtractExpense = net;
        rules.volatility.shift = VolatilityRule::Shift::Percent;
        rules.volatility.callShift = rules.volatility.putShift = ivMove;
        total += ValueSheetAtLevel(ctx, sh, rules).profit;
    }
    return total;
}

} // namespace

bool CalcPortfolioScenario(AppContext &ctx, const QString &sheet, const QString &marketStep,
                           const QString &volatilityStep, double &up, double &down, QString *error)
{
    // Zeroed first, so both results read 0 even when reading fails.
    up = 0;
    down = 0;
    QList<SheetPosition> sheets;
    if (!ReadSheetPositions(ctx, SheetMatch::Prefix, sheet, sheets, error))
        return false;
    const double m = numberOf(marketStep).value_or(0);
    const double v = numberOf(volatilityStep).value_or(0);
    // The moves run against each other: with steps "5" and "10", up takes the market 5 percent up
    // and volatilities 10 percent down, down the reverse.
    up = passTotal(ctx, sheets, m, -v);
    down = passTotal(ctx, sheets, -m, v);
    return true;
}

} // namespace kav
