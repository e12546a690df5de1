/*
 * Turns one AVX2 flag in the shared state into the loops to run, read afresh at each call, so a
 * loop fetched before setSimd keeps its build.
 */
#include "tinygl/soft_simd.h"

#include "tinygl/tinygl_state.h"

namespace platform::tinygl::soft {

Simd simdInUse() { return state().softSimd.avx2() ? Simd::Avx2 : Simd::Portable; }

bool setSimd(Simd simd) { return state().softSimd.set(simd == Simd::Avx2); }

RectLoop rectLoop() {
#if defined(__x86_64__) || defined(__i386__)
    if (simdInUse() == Simd::Avx2) return drawRectAvx2;
#endif
    // Off x86 this is the only return compiled, whatever the flag says.
    return drawRectPortable;
}

QuadLoop quadLoop() {
#if defined(__x86_64__) || defined(__i386__)
    if (simdInUse() == Simd::Avx2) return drawQuadAvx2;
#endif
    return drawQuadPortable;
}

}  // namespace platform::tinygl::soft
