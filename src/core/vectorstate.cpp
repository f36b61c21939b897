#include "core/vectorstate.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kav {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Only this function may use an AVX instruction; it is never called on a CPU without AVX.
__attribute__((target("avx"))) void zeroUpper() { _mm256_zeroupper(); }

bool cpuHasAvx()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

} // namespace

void clearUpperVectorState()
{
    static const bool hasAvx = cpuHasAvx();
    if (hasAvx)
        zeroUpper();
}

#else

void clearUpperVectorState() {}

#endif

} // namespace kav
