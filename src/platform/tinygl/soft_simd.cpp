#include "tinygl/soft_simd.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "tinygl/tinygl_state.h"

namespace platform::tinygl::soft {
namespace {

std::atomic<int>& chosen() { return state().softSimd; }

Simd fromEnvironment() {
    const char* wanted = std::getenv("ZELMOR_RENDERER_SIMD");
    if (wanted && std::strcmp(wanted, "portable") == 0) return Simd::Portable;
    return avx2Offered() ? Simd::Avx2 : Simd::Portable;
}

}  // namespace

Simd simdInUse() {
    int c = chosen().load(std::memory_order_relaxed);
    if (c < 0) {
        int expected = -1;
        c = int(fromEnvironment());
        if (!chosen().compare_exchange_strong(expected, c)) c = expected;
    }
    return Simd(c);
}

bool setSimd(Simd simd) {
    if (simd == Simd::Avx2 && !avx2Offered()) return false;
    chosen().store(int(simd), std::memory_order_relaxed);
    return true;
}

RectLoop rectLoop() {
#if defined(__x86_64__) || defined(__i386__)
    if (simdInUse() == Simd::Avx2) return drawRectAvx2;
#endif
    return drawRectPortable;
}

QuadLoop quadLoop() {
#if defined(__x86_64__) || defined(__i386__)
    if (simdInUse() == Simd::Avx2) return drawQuadAvx2;
#endif
    return drawQuadPortable;
}

}  // namespace platform::tinygl::soft
