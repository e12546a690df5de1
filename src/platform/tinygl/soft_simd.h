// Which build of the soft renderer's pixel loops this process runs: the one
// for AVX2 where the processor has it, else the portable one. Both give the
// same bits (soft_raster.h); ZELMOR_RENDERER_SIMD=portable in the
// environment forces the portable one.
#pragma once
#include "support/processor_features.h"
#include "tinygl/soft_raster.h"

namespace platform::tinygl::soft {

enum class Simd { Portable, Avx2 };

// Whether the processor runs AVX2.
using platform::avx2Offered;
// The build in use. Any thread.
Simd simdInUse();
// Picks the build for every soft context from now on (tests and benchmarks
// compare both); false, and nothing changes, for AVX2 where the processor
// has not got it.
bool setSimd(Simd simd);
// The pixel loops of the build in use.
RectLoop rectLoop();
QuadLoop quadLoop();

}  // namespace platform::tinygl::soft
