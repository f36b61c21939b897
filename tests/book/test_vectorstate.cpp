// Every pricing operation starts from a clean upper vector state, whatever Qt's own vector code
// left behind: otherwise each libm call from there on pays a state-transition penalty (ten times
// the call on many CPUs). The CPU tells whether the upper halves are in use (XGETBV with ECX = 1,
// bit 2); where it cannot tell, or has no AVX, there is nothing to check.
#include "book/pricing.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#if defined(__x86_64__)
#include <cpuid.h>

namespace {

bool canTellUpperState()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__builtin_cpu_supports("avx") || !__get_cpuid_count(0xD, 1, &a, &b, &c, &d))
        return false;
    return (a & (1u << 2)) != 0; // XGETBV with ECX = 1 reports the state in use
}

bool upperStateInUse()
{
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
    return (lo & (1u << 2)) != 0;
}

// Leaves a 256-bit register all ones, as vector code that returns without clearing does.
__attribute__((noinline)) void dirtyUpperState()
{
    __asm__ volatile("vcmpps $0x0f, %%ymm15, %%ymm15, %%ymm15" ::: "xmm15");
}

TEST(UpperVectorState, EveryPricingOperationClearsWhatVectorCodeLeft)
{
    if (!canTellUpperState())
        GTEST_SKIP() << "this CPU has no AVX or does not report the state in use";
    dirtyUpperState();
    if (!upperStateInUse())
        GTEST_SKIP() << "this CPU does not track the upper vector state";

    struct Case {
        const char *what;
        std::function<void()> call;
    } cases[] = {
        {"AllGreeks",
         [] {
             kav::OptionGreeks g;
             kav::AllGreeks(kav::kModelBAS, u"CE", 24000, 24200, 30.0 / 365, 0.07, 0, 0.15, g, 1, false, 2, nullptr,
                            nullptr);
         }},
        {"OptionPrice",
         [] { kav::OptionPrice(kav::kModelBAS, u"PE", 24000, 24200, 30.0 / 365, 0.07, 0, 0.15, false, nullptr, nullptr); }},
        {"OptionDelta",
         [] { kav::OptionDelta(kav::kModelBAS, u"CE", 24000, 24200, 30.0 / 365, 0.07, 0, 0.15, nullptr, nullptr); }},
        {"ImpliedVolatility",
         [] {
             double iv = 0;
             kav::ImpliedVolatility(u"C", 24000, 24200, 30, 382.37, 0.07, 0, 0.0005, iv, nullptr, nullptr);
         }},
        {"CumNormDist", [] { kav::CumNormDist(0.7); }},
        {"NormDensity", [] { kav::NormDensity(0.7); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dirtyUpperState();
        ASSERT_TRUE(upperStateInUse());
        c.call();
        EXPECT_FALSE(upperStateInUse());
    }
}

TEST(UpperVectorState, PricingAfterAWindowPaintedRunsClean)
{
    if (!canTellUpperState())
        GTEST_SKIP() << "this CPU has no AVX or does not report the state in use";
    QLabel window(QStringLiteral("24,000.00"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.repaint();
    kav::OptionGreeks g;
    ASSERT_TRUE(kav::AllGreeks(kav::kModelBAS, u"PE", 24000, 23800, 12.0 / 365, 0.07, 0, 0.18, g, 1, false, 2,
                               nullptr, nullptr));
    EXPECT_FALSE(upperStateInUse());
}

} // namespace

#endif
