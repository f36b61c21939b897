#include "analysis/scenariosimulation.h"

#include "book/sheetlevelvaluation.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/rounding.h"
#include "core/parallelfor.h"
#include "store/classifiers.h"

#include <cmath>

namespace kav {

namespace {


QDate expiryOf(const SheetPosition &sh)
{
    const QDate d = parseShortDate(sh.Expiry);
    return d.isValid() ? d : fromSortDate(sh.ExpSort);
}

} // namespace

bool BuildScenarios(const ScenarioInputs &in, std::vector<Scenario> &out, std::size_t limit)
{
    out.clear();
    if (!(in.priceDiff > 0) || !in.from.isValid() || !in.to.isValid())
        return true;
    const int dateStep = std::max(1, in.dateDiff);
    const double middle = in.levelsInPercent() ? 0 : in.middle;
    const double floor = in.levelsInPercent() ? -100 : 0;
    const double bottom = middle - in.priceDiff * in.below;
    const double top = middle + in.priceDiff * in.above;
    // Levels counted from the bottom, so that steps never pile up rounding.
    auto levelAt = [&](double k) { return bottom + k * in.priceDiff; };
    // The ladder starts at its first level on the floor or above: however far below the floor
    // it reaches, those levels are passed over at once.
    double first = std::max(0.0, std::ceil((floor - bottom) / in.priceDiff));
    for (int i = 0; i < 2 && first > 0 && levelAt(first - 1) >= floor; ++i)
        --first;
    for (int i = 0; i < 2 && levelAt(first) < floor; ++i)
        ++first;
    for (QDate d = in.from; d <= in.to; d = d.addDays(dateStep)) {
        for (std::size_t j = 0;; ++j) {
            const double k = first + double(j);
            const double level = levelAt(k);
            if (level > top + 1e-9 * std::max(1.0, std::fabs(top)))
                break;
            // More levels than the limit on one date is too many too, and stops a ladder whose
            // steps are finer than its numbers carry.
            if (out.size() >= limit || j >= limit) {
                out.clear();
                return false;
            }
            if (level >= floor) {
                const double shift = in.ivDiff * (in.below - k);
                out.push_back({d, level + 0.0, shift + 0.0, shift + 0.0});
            }
        }
    }
    return true;
}

ScenarioOutcome ValueScenarios(AppContext &ctx, const ScenarioInputs &in, const std::vector<Scenario> &scenarios,
                               std::vector<ScenarioResult> &results, QString *error, std::size_t limit)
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
    if (!sheets.isEmpty() && scenarios.size() > limit / size_t(sheets.size()))
        return ScenarioOutcome::TooMany;

    const bool net = numberOf(ctx.settings.varAggGrossOrNetBalance).value_or(0) == 0;
    const bool common = ctx.settings.intCommonIV == 1;
    // What each sheet brings to every scenario, found once.
    struct SheetRules {
        double gammaBump, lotDivisor;
        QDate expiry;
    };
    std::vector<SheetRules> sheetRules;
    sheetRules.reserve(size_t(sheets.size()));
    for (const SheetPosition &sh : std::as_const(sheets)) {
        const bool currency = IsCurrencySymbol(sh.Sheet);
        const bool interestRate = !currency && IsInterestRateSymbol(sh.Sheet);
        sheetRules.push_back({currency || interestRate ? 0.01 : 1, currency ? 1000.0 : interestRate ? 2000.0 : 1.0,
                              expiryOf(sh)});
    }
    const QList<SheetPosition> &sheetList = sheets; // read from several cores: never detached
    auto rulesFor = [&](const Scenario &sc, int s) {
        const SheetPosition &sh = sheetList[s];
        LevelRules rules;
        const double level = in.levelsInPercent() ? sh.Market * (1 + sc.level / 100) : sc.level;
        rules.level = std::max(0.0, level);
        rules.gammaBump = sheetRules[size_t(s)].gammaBump;
        rules.lotDivisor = sheetRules[size_t(s)].lotDivisor;
        rules.years = sc.date.daysTo(sheetRules[size_t(s)].expiry) / 365.0;
        rules.rate = sh.IntRate / 100;
        rules.subtractExpense = net;
        VolatilityRule &vol = rules.volatility;
        vol.common = common;
        // Hidden in ALL mode, the boxes hold one sheet's volatilities: each sheet keeps its own.
        vol.callBase = in.all ? sh.CallIV : in.callIV;
        vol.putBase = in.all ? sh.PutIV : in.putIV;
        vol.shift = in.ivPercent ? VolatilityRule::Shift::Percent : VolatilityRule::Shift::Points;
        vol.callShift = sc.civ;
        vol.putShift = sc.piv;
        return rules;
    };

    // Every scenario of every sheet is valued on the machine's cores, each into its own place;
    // the rows are then read in scenario order, sheet by sheet, as one pass would give them.
    const size_t sheetCount = size_t(sheets.size());
    const size_t count = scenarios.size() * sheetCount;
    std::vector<LevelValue> values(count);
    parallelFor(count, 16, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const int s = int(i % sheetCount);
            values[i] = ValueSheetAtLevel(ctx.settings, sheetList[s], rulesFor(scenarios[i / sheetCount], s),
                                          nullptr, &ctx.log);
        }
    });

    std::vector<ScenarioResult> collected;
    collected.reserve(count);
    bool pricingFailed = false;
    for (size_t i = 0; i < count; ++i) {
        const SheetPosition &sh = sheetList[int(i % sheetCount)];
        const LevelValue &v = values[i];
        pricingFailed = pricingFailed || v.pricingFailed;
        const double amounts[] = {sh.Prim, v.futureResult, sh.FutR, v.equityResult,
                                  sh.EquR, v.optionValue,  sh.CallR, sh.PutR};
        bool overflow = !v.fits;
        for (double a : amounts)
            overflow = overflow || !fitsCurrency(a);
        if (overflow) {
            if (pricingFailed)
                ctx.ui.setStatus(2, QStringLiteral("Invalid Option Pricing"));
            return ScenarioOutcome::Overflow;
        }
        const double level = rulesFor(scenarios[i / sheetCount], int(i % sheetCount)).level;
        collected.push_back({int(i / sheetCount), v.profit, v.deltaNeutral, v.delta, v.gamma / 100, v.theta, v.vega,
                             v.rho, level, v.callIV, v.putIV, sh.Sheet});
    }
    if (pricingFailed)
        ctx.ui.setStatus(2, QStringLiteral("Invalid Option Pricing"));
    results = std::move(collected);
    return ScenarioOutcome::Done;
}

} // namespace kav
