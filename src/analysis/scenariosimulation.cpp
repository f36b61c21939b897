#include "analysis/scenariosimulation.h"

#include "book/sheetlevelvaluation.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "store/classifiers.h"

#include <cmath>

namespace kav {

namespace {

constexpr double kOverflowLimit = 2000000000.0;

QDate expiryOf(const SheetPosition &sh)
{
    const QDate d = parseShortDate(sh.Expiry);
    return d.isValid() ? d : fromSortDate(sh.ExpSort);
}

} // namespace

std::vector<Scenario> BuildScenarios(const ScenarioInputs &in)
{
    std::vector<Scenario> out;
    if (!(in.priceDiff > 0) || !in.from.isValid() || !in.to.isValid())
        return out;
    const int dateStep = std::max(1, in.dateDiff);
    const double middle = in.levelsInPercent() ? 0 : in.middle;
    const double floor = in.levelsInPercent() ? -100 : 0;
    const double top = middle + in.priceDiff * in.above;
    for (QDate d = in.from; d <= in.to; d = d.addDays(dateStep)) {
        double shift = in.ivDiff * in.below;
        for (int k = 0;; ++k) {
            // Levels counted from the bottom, so that steps never pile up rounding.
            const double level = middle - in.priceDiff * in.below + k * in.priceDiff;
            if (level > top + 1e-9 * std::max(1.0, std::fabs(top)))
                break;
            if (level >= floor)
                out.push_back({d, level + 0.0, shift + 0.0, shift + 0.0});
            shift = in.ivDiff * (in.below - (k + 1));
        }
    }
    return out;
}

ScenarioOutcome ValueScenarios(AppContext &ctx, const ScenarioInputs &in, const std::vector<Scenario> &scenarios,
                               std::vector<ScenarioResult> &results, QString *error)
{
    QList<SheetPosition> sheets;
    bool read;
    if (in.all)
        read = ReadSheetPositions(ctx, SheetMatch::All, {}, sheets, error);
    else if (in.symbolWise)
        read = ReadSheetPositions(ctx, SheetMatch::Prefix, in.entry + u'|', sheets, error);
    else
        read = ReadSheetPositions(ctx, SheetMatch::Prefix, in.entry, sheets, error);
    if (!read)
        return ScenarioOutcome::Failed;

    const bool net = numberOf(ctx.settings.varAggGrossOrNetBalance).value_or(0) == 0;
    const bool common = ctx.settings.intCommonIV == 1;
    std::vector<ScenarioResult> collected;
    collected.reserve(scenarios.size() * size_t(sheets.size()));
    for (int i = 0; i < int(scenarios.size()); ++i) {
        const Scenario &sc = scenarios[size_t(i)];
        for (const SheetPosition &sh : sheets) {
            LevelRules rules;
            double level = in.levelsInPercent() ? sh.Market * (1 + sc.level / 100) : sc.level;
            rules.level = std::max(0.0, level);
            const bool currency = IsCurrencySymbol(sh.Sheet);
            const bool interestRate = !currency && IsInterestRateSymbol(sh.Sheet);
            rules.gammaBump = currency || interestRate ? 0.01 : 1;
            rules.lotDivisor = currency ? 1000 : interestRate ? 2000 : 1;
            rules.years = sc.date.daysTo(expiryOf(sh)) / 365.0;
            rules.rate = sh.IntRate / 100;
            rules.roundFutures = false;
            rules.subtractExpense = net;
            VolatilityRule &vol = rules.volatility;
            vol.common = common;
            // Hidden in ALL mode, the boxes hold one sheet's volatilities: each sheet keeps its own.
            vol.callBase = in.all ? sh.CallIV : in.callIV;
            vol.putBase = in.all ? sh.PutIV : in.putIV;
            vol.shift = in.ivPercent ? VolatilityRule::Shift::Percent : VolatilityRule::Shift::Points;
            vol.callShift = sc.civ;
            vol.putShift = sc.piv;
            const LevelValue v = ValueSheetAtLevel(ctx, sh, rules);
            const double amounts[] = {sh.Prim, v.futureResult, sh.FutR, v.equityResult,
                                      sh.EquR, v.optionValue,  sh.CallR, sh.PutR};
            bool overflow = !v.fits32;
            for (double a : amounts)
                overflow = overflow || std::fabs(a) > kOverflowLimit;
            if (overflow)
                return ScenarioOutcome::Overflow;
            collected.push_back({i, v.profit, v.deltaNeutral, v.delta, v.gamma / 100, v.theta, v.vega, v.rho,
                                 rules.level, v.callIV, v.putIV, sh.Sheet});
        }
    }
    results = std::move(collected);
    return ScenarioOutcome::Done;
}

} // namespace kav
