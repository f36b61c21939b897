// Valuing one strike row: AllGreeks for every open strike, ImpliedVolatility for rows that follow
// live prices. Inputs walk a strike chain so that no call repeats the one before.
#include "book/pricing.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct Strike {
    const char16_t *type;
    double K;
    double marketPrice;
};

// An index chain around 24000, calls and puts, 30 days, priced at 15% so each search has a
// real answer to find.
std::vector<Strike> chain()
{
    std::vector<Strike> rows;
    for (int i = -10; i <= 10; ++i) {
        const double K = 24000 + 100 * i;
        for (const char16_t *type : {u"CE", u"PE"}) {
            const double price =
                kav::OptionPrice(kav::kModelBAS, type, 24000, K, 30.0 / 365, 0.07, 0, 0.15, false, nullptr, nullptr);
            rows.push_back({type, K, price});
        }
    }
    return rows;
}

} // namespace

static void BM_AllGreeks(benchmark::State &state)
{
    const auto rows = chain();
    std::size_t i = 0;
    kav::OptionGreeks g;
    for (auto _ : state) {
        const Strike &s = rows[i];
        i = i + 1 == rows.size() ? 0 : i + 1;
        benchmark::DoNotOptimize(kav::AllGreeks(kav::kModelBAS, s.type, 24000, s.K, 30.0 / 365, 0.07, 0, 0.15, g, 1,
                                                false, 2, nullptr, nullptr));
        benchmark::DoNotOptimize(g);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AllGreeks);

// Start value 0 (the search begins at 50): the longest road a row takes.
static void BM_ImpliedVolatility(benchmark::State &state)
{
    const auto rows = chain();
    std::size_t i = 0;
    for (auto _ : state) {
        const Strike &s = rows[i];
        i = i + 1 == rows.size() ? 0 : i + 1;
        double iv = 0;
        benchmark::DoNotOptimize(
            kav::ImpliedVolatility(s.type, 24000, s.K, 30, s.marketPrice, 0.07, 0, 0.0005, iv, nullptr, nullptr));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImpliedVolatility);
