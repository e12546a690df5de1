// Rounding a float to the nearest integer, ties to even, as the processor
// rounds by default: one instruction where the processor has it, never a
// library call that might round otherwise.
#pragma once
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace platform::tinygl::soft {

inline int32_t roundToInt(float f) {
#if defined(__x86_64__) || defined(__i386__)
    return _mm_cvtss_si32(_mm_set_ss(f));
#else
    return int32_t(std::nearbyint(f));
#endif
}

}  // namespace platform::tinygl::soft
