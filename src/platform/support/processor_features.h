// What the processor offers beyond the x86-64 baseline, for the loops that
// have a build for it, and which of those builds a set of loops runs.
#pragma once
#include <atomic>

namespace platform {

// Whether the processor runs AVX2. Any task.
bool avx2Offered();

// The build a set of loops runs: AVX2 where the processor has it, unless
// ZELMOR_RENDERER_SIMD=portable in the environment forces the portable one
// (read when first asked). Any task; atomic.
class SimdChoice {
public:
    bool avx2();
    // Runs AVX2 or the portable build from now on (tests compare both);
    // false, and nothing changes, for AVX2 where the processor has not got it.
    bool set(bool avx2);

private:
    std::atomic<int> chosen_{-1};  // -1 until first asked, else 0 or 1
};

}  // namespace platform
