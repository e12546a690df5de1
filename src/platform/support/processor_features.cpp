/*
 * Settles on the AVX2 or the portable build at the first question and keeps the answer in one
 * atomic, which set can replace later.
 */
#include "support/processor_features.h"

#include <cstdlib>
#include <cstring>

namespace platform {

bool avx2Offered() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool SimdChoice::avx2() {
    int c = chosen_.load(std::memory_order_relaxed);
    if (c < 0) {
        const char* wanted = std::getenv("ZELMOR_RENDERER_SIMD");
        const bool portable = !avx2Offered() || (wanted && std::strcmp(wanted, "portable") == 0);
        int expected = -1;
        c = portable ? 0 : 1;
        // If another thread stored a choice since the load, the failed exchange leaves it in
        // `expected`, and that one counts.
        if (!chosen_.compare_exchange_strong(expected, c)) c = expected;
    }
    return c == 1;
}

bool SimdChoice::set(bool avx2) {
    if (avx2 && !avx2Offered()) return false;
    chosen_.store(avx2 ? 1 : 0, std::memory_order_relaxed);
    return true;
}

}  // namespace platform
