// The AVX2 pixel loop: eight pixels of a row at a time, the same integer
// coverage and the same single-precision depth as the portable loop
// (soft_raster.cpp), so that both give the same bits. Compiled for AVX2
// only in this function; the processor is asked before it is chosen
// (soft_simd.cpp).
#include "tinygl/soft_raster.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace platform::tinygl::soft {

namespace {

// The shader for the covered pixels of a chunk, from the left.
__attribute__((target("avx2"), noinline)) void shadeChunk(const Shading& s, int cx, int py, __m256 z, __m256i covered,
                                                          uint8_t* pixels) {
    alignas(32) float zs[8];
    _mm256_store_ps(zs, z);
    for (unsigned bits = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(covered))); bits; bits &= bits - 1) {
        const int lane = __builtin_ctz(bits);
        s.shade(s.self, cx + lane, py, zs[lane], pixels + lane * 4);
    }
}

// The eight pixels from (cx, py) that `covered` holds: the depth test, then
// the colour or the shader.
__attribute__((target("avx2"), always_inline)) inline void drawChunk(const Target& t, const DepthPlane& p,
                                                                     const Shading& s, int cx, int py, __m256 zRow,
                                                                     __m256i covered, uint8_t* colourRow,
                                                                     float* depthRow) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 fx = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(cx), lanes)),
                                    _mm256_set1_ps(p.x0));
    __m256 z = _mm256_add_ps(zRow, _mm256_mul_ps(_mm256_set1_ps(p.dzdx), fx));
    z = _mm256_min_ps(_mm256_max_ps(z, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
    const int column = cx - t.left;
    if (s.depthTest) {
        const __m256 old = _mm256_loadu_ps(depthRow + column);
        covered = _mm256_and_si256(covered, _mm256_castps_si256(_mm256_cmp_ps(z, old, _CMP_GT_OQ)));
        _mm256_storeu_ps(depthRow + column, _mm256_blendv_ps(old, z, _mm256_castsi256_ps(covered)));
    }
    uint8_t* pixels = colourRow + ptrdiff_t(column) * 4;
    if (!s.shade) {
        _mm256_maskstore_epi32(reinterpret_cast<int*>(pixels), covered, _mm256_set1_epi32(int(s.colour)));
        return;
    }
    shadeChunk(s, cx, py, z, covered, pixels);
}

}  // namespace

__attribute__((target("avx2"))) void drawRectAvx2(const Target& t, const PixelRect& r, const Edges& e,
                                                  const DepthPlane& p, const Shading& s) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const int height = r.y1 - r.y0 + 1;
    int32_t firsts[kMostRows], lasts[kMostRows];
    findRuns(e, r.x1 - r.x0 + 1, height, firsts, lasts);
    for (int y = 0; y < height; ++y) {
        const int first = firsts[y], last = lasts[y];
        if (first > last) continue;
        const int py = r.y0 + y;
        const ptrdiff_t row = ptrdiff_t(t.top - py);
        uint8_t* colourRow = t.colour + row * t.colourStride;
        float* depthRow = t.depth + row * t.depthStride;
        const __m256 zRow = _mm256_set1_ps(p.z0 + p.dzdy * (float(py) - p.y0));
        // Lanes past the run are not its pixels.
        const int end = r.x0 + last;
        for (int cx = r.x0 + first;; cx += 8) {
            const __m256i covered = _mm256_cmpgt_epi32(_mm256_set1_epi32(end - cx + 1), lanes);
            drawChunk(t, p, s, cx, py, zRow, covered, colourRow, depthRow);
            if (cx + 8 > end) break;
        }
    }
}

}  // namespace platform::tinygl::soft
#endif
