// The AVX2 pixel loop: eight pixels of a row at a time, the same integer
// coverage and the same single-precision depth as the portable loop
// (soft_raster.cpp), so that both give the same bits. Compiled for AVX2
// only in this function; the processor is asked before it is chosen
// (soft_simd.cpp).
#include "tinygl/soft_raster.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <algorithm>

namespace platform::tinygl::soft {

namespace {

// The runs of findRuns (soft_raster.h), eight rows at a time, where every
// edge value of the rectangle fits well within 31 bits. An edge's a and b
// are whole pixels (multiples of 256), so on a row with G = f + b y,
// floor(G / |a|) = floor(g / s) with g = floor(G / 256) = floor(f / 256)
// + (b / 256) y and s = |a| / 256, integers below 2^22 in magnitude: exact
// in single precision, as are q s and g - q s for a q near the quotient.
// Each row's bound is then g / s in single precision, rounded down (within
// one of the quotient, since the product's error is below 2^22 2^-23) and
// made exact by the remainder's sign. The same integers as the stepping,
// so the same pixels.
__attribute__((target("avx2"))) bool findRunsAvx2(const Edges& e, int width, int height, int32_t* first,
                                                  int32_t* last) {
    for (int i = 0; i < e.count; ++i) {
        const int64_t highest = std::max<int64_t>(e.f[i], e.f[i] + e.b[i] * (height - 1));
        const int64_t lowest = std::min<int64_t>(e.f[i], e.f[i] + e.b[i] * (height - 1));
        if (highest >= (int64_t(1) << 30) || lowest <= -(int64_t(1) << 30) || e.a[i] >= (int64_t(1) << 30) ||
            e.a[i] <= -(int64_t(1) << 30) || (e.a[i] | e.b[i]) % 256 != 0)
            return false;
    }
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i zero = _mm256_setzero_si256(), minusOne = _mm256_set1_epi32(-1);
    const __m256i vwidth = _mm256_set1_epi32(width);
    const __m256 zeroF = _mm256_setzero_ps(), eightF = _mm256_set1_ps(8.0f);
    const __m256 laneRows = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    // Every row whole, then each edge's bound on the rows it spans, eight
    // rows at a time: the bounds are combined by max and min, so the order
    // of the edges does not matter.
    const __m256i whole = _mm256_set1_epi32(width - 1);
    for (int y = 0; y < height; y += 8) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + y), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(last + y), whole);
    }
    for (int i = 0; i < e.count; ++i) {
        const int from = std::max(e.first[i], 0), to = std::min(e.last[i], height - 1);
        if (from > to) continue;
        const int64_t a = e.a[i];
        const float span = a > 0 ? float(a / 256) : a < 0 ? float(-a / 256) : 1.0f;
        const __m256 vspan = _mm256_set1_ps(span), inverse = _mm256_set1_ps(1.0f / span);
        const __m256 f = _mm256_set1_ps(float(e.f[i] >> 8)), b = _mm256_set1_ps(float(e.b[i] / 256));
        const __m256i before = _mm256_set1_epi32(from - 1), after = _mm256_set1_epi32(to + 1);
        __m256 rowsF = _mm256_add_ps(_mm256_set1_ps(float(from & ~7)), laneRows);
        for (int y = from & ~7; y <= to; y += 8, rowsF = _mm256_add_ps(rowsF, eightF)) {
            // Of these eight rows, those the edge spans.
            const __m256i rows = _mm256_add_epi32(_mm256_set1_epi32(y), lanes);
            const __m256i active = y >= from && y + 7 <= to ? minusOne
                                                            : _mm256_and_si256(_mm256_cmpgt_epi32(after, rows),
                                                                               _mm256_cmpgt_epi32(rows, before));
            const __m256 g = _mm256_add_ps(f, _mm256_mul_ps(b, rowsF));
            auto* lo = reinterpret_cast<__m256i*>(first + y);
            auto* hi = reinterpret_cast<__m256i*>(last + y);
            if (a == 0) {
                // Below the level edge's line: the row is empty.
                const __m256i below = _mm256_castps_si256(_mm256_cmp_ps(g, zeroF, _CMP_LT_OQ));
                _mm256_storeu_si256(
                    hi, _mm256_blendv_epi8(_mm256_loadu_si256(hi), minusOne, _mm256_and_si256(active, below)));
                continue;
            }
            const __m256 q = _mm256_floor_ps(_mm256_mul_ps(g, inverse));
            const __m256 r = _mm256_sub_ps(g, _mm256_mul_ps(q, vspan));
            // r < 0: one less; r >= s: one more (a true comparison is -1).
            __m256i quotient = _mm256_cvttps_epi32(q);
            quotient = _mm256_add_epi32(quotient, _mm256_castps_si256(_mm256_cmp_ps(r, zeroF, _CMP_LT_OQ)));
            quotient = _mm256_sub_epi32(quotient, _mm256_castps_si256(_mm256_cmp_ps(r, vspan, _CMP_GE_OQ)));
            if (a > 0) {
                // The first column: -q, within [0, width].
                const __m256i old = _mm256_loadu_si256(lo);
                const __m256i bound = _mm256_min_epi32(_mm256_sub_epi32(zero, quotient), vwidth);
                _mm256_storeu_si256(lo, _mm256_blendv_epi8(old, _mm256_max_epi32(old, bound), active));
            } else {
                // The last column: q, within [-1, width - 1].
                const __m256i old = _mm256_loadu_si256(hi);
                const __m256i bound = _mm256_max_epi32(quotient, minusOne);
                _mm256_storeu_si256(hi, _mm256_blendv_epi8(old, _mm256_min_epi32(old, bound), active));
            }
        }
    }
    return true;
}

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

// The depth of the eight pixels from cx on, in a row whose depth at
// column 0 is zRow.
__attribute__((target("avx2"), always_inline)) inline __m256 depthAt(const DepthPlane& p, int cx, __m256 zRow) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 fx = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(cx), lanes)),
                                    _mm256_set1_ps(p.x0));
    const __m256 z = _mm256_add_ps(zRow, _mm256_mul_ps(_mm256_set1_ps(p.dzdx), fx));
    return _mm256_min_ps(_mm256_max_ps(z, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

// Which of the eight pixels from cx on lie in a run that ends at `end`.
__attribute__((target("avx2"), always_inline)) inline __m256i inRun(int cx, int end) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(end - cx + 1), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// The depth test of the covered pixels, which keeps those that pass and
// writes their depth.
__attribute__((target("avx2"), always_inline)) inline __m256i depthTest(float* depth, __m256 z, __m256i covered) {
    const __m256 old = _mm256_loadu_ps(depth);
    covered = _mm256_and_si256(covered, _mm256_castps_si256(_mm256_cmp_ps(z, old, _CMP_GT_OQ)));
    _mm256_storeu_ps(depth, _mm256_blendv_ps(old, z, _mm256_castsi256_ps(covered)));
    return covered;
}

// A plane's depth on each of the rectangle's rows at x = 0,
// z0 + dzdy (py - y0), eight rows at a time: the same operations per row
// as for one row alone, so the same bits.
__attribute__((target("avx2"), always_inline)) inline void rowDepths(const DepthPlane& p, int firstRow, int rows,
                                                                     float* out) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 z0 = _mm256_set1_ps(p.z0), dzdy = _mm256_set1_ps(p.dzdy), y0 = _mm256_set1_ps(p.y0);
    for (int y = 0; y < rows; y += 8) {
        const __m256 py = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(firstRow + y), lanes));
        _mm256_storeu_ps(out + y, _mm256_add_ps(z0, _mm256_mul_ps(dzdy, _mm256_sub_ps(py, y0))));
    }
}

// Every covered pixel that passes takes one colour: nothing is called
// inside the loop, and what it reads of its arguments is copied first, so
// everything stays in registers.
template <bool kDepthTest>
__attribute__((target("avx2"))) void fillRuns(const Target& t, const PixelRect& r, const int32_t* firsts,
                                              const int32_t* lasts, const DepthPlane& p, uint32_t colour) {
    const __m256i pixel = _mm256_set1_epi32(int(colour));
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 dzdx = _mm256_set1_ps(p.dzdx), one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    const __m256 planeX0 = _mm256_set1_ps(p.x0);
    const __m256i left = _mm256_set1_epi32(r.x0), eight = _mm256_set1_epi32(8);
    const ptrdiff_t colourStride = t.colourStride, depthStride = t.depthStride;
    uint8_t* colourRow = t.colour + ptrdiff_t(t.top - r.y0) * colourStride + ptrdiff_t(r.x0 - t.left) * 4;
    float* depthRow = t.depth + ptrdiff_t(t.top - r.y0) * depthStride + (r.x0 - t.left);
    const int rows = r.y1 - r.y0 + 1;
    alignas(32) float zRows[kMostRows + 8];
    if (kDepthTest) rowDepths(p, r.y0, rows, zRows);
    for (int y = 0; y < rows; ++y, colourRow -= colourStride, depthRow -= depthStride) {
        const int first = firsts[y], last = lasts[y];
        if (first > last) continue;
        const __m256 zRow = _mm256_set1_ps(kDepthTest ? zRows[y] : 0.0f);
        // The columns of the eight pixels, from the rectangle's left.
        const __m256i end = _mm256_set1_epi32(last + 1);
        __m256i x = _mm256_add_epi32(_mm256_set1_epi32(first), lanes);
        for (int cx = first;; cx += 8, x = _mm256_add_epi32(x, eight)) {
            __m256i covered = _mm256_cmpgt_epi32(end, x);
            if (kDepthTest) {
                const __m256 fx = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(left, x)), planeX0);
                __m256 z = _mm256_add_ps(zRow, _mm256_mul_ps(dzdx, fx));
                z = _mm256_min_ps(_mm256_max_ps(z, zero), one);
                covered = depthTest(depthRow + cx, z, covered);
            }
            // A masked store costs several times a load, a blend and a store.
            auto* pixels = reinterpret_cast<__m256i*>(colourRow + ptrdiff_t(cx) * 4);
            _mm256_storeu_si256(pixels, _mm256_blendv_epi8(_mm256_loadu_si256(pixels), pixel, covered));
            if (cx + 8 > last) break;
        }
    }
}

// Every covered pixel that passes is shaded by the caller's shader.
__attribute__((target("avx2"))) void shadeRuns(const Target& t, const PixelRect& r, const int32_t* firsts,
                                               const int32_t* lasts, const DepthPlane& p, const Shading& s) {
    for (int y = 0; y <= r.y1 - r.y0; ++y) {
        const int first = firsts[y], last = lasts[y];
        if (first > last) continue;
        const int py = r.y0 + y;
        const ptrdiff_t row = ptrdiff_t(t.top - py);
        uint8_t* colourRow = t.colour + row * t.colourStride;
        float* depthRow = t.depth + row * t.depthStride;
        if (s.shadeRun && !s.depthTest) {
            s.shadeRun(s.self, py, r.x0 + first, r.x0 + last, colourRow + ptrdiff_t(r.x0 + first - t.left) * 4);
            continue;
        }
        const __m256 zRow = _mm256_set1_ps(p.z0 + p.dzdy * (float(py) - p.y0));
        const int end = r.x0 + last;
        for (int cx = r.x0 + first;; cx += 8) {
            const int column = cx - t.left;
            const __m256 z = depthAt(p, cx, zRow);
            __m256i covered = inRun(cx, end);
            if (s.depthTest) covered = depthTest(depthRow + column, z, covered);
            shadeChunk(s, cx, py, z, covered, colourRow + ptrdiff_t(column) * 4);
            if (cx + 8 > end) break;
        }
    }
}

// The quadrilateral's runs: each pixel's depth from its triangle's plane,
// the first's where the diagonal's edge function is >= 0 (evaluated per
// pixel: its values over the rectangle fit in 32 bits).
template <bool kDepthTest>
__attribute__((target("avx2"))) void fillQuadRuns(const Target& t, const PixelRect& r, const int32_t* firsts,
                                                  const int32_t* lasts, const Edges& diagonal, const DepthPlane& p1,
                                                  const DepthPlane& p2, uint32_t colour) {
    const int32_t diagonalRow0 = int32_t(diagonal.f[0]), diagonalStep = int32_t(diagonal.b[0]);
    const int32_t diagonalA = int32_t(diagonal.a[0]);
    const __m256i diagonalLanes = _mm256_mullo_epi32(_mm256_set1_epi32(diagonalA),
                                                     _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i diagonalEight = _mm256_set1_epi32(diagonalA * 8);
    const __m256i pixel = _mm256_set1_epi32(int(colour));
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 dzdx1 = _mm256_set1_ps(p1.dzdx), dzdx2 = _mm256_set1_ps(p2.dzdx);
    const __m256 x01 = _mm256_set1_ps(p1.x0), x02 = _mm256_set1_ps(p2.x0);
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    const __m256i left = _mm256_set1_epi32(r.x0), eight = _mm256_set1_epi32(8);
    const ptrdiff_t colourStride = t.colourStride, depthStride = t.depthStride;
    uint8_t* colourRow = t.colour + ptrdiff_t(t.top - r.y0) * colourStride + ptrdiff_t(r.x0 - t.left) * 4;
    float* depthRow = t.depth + ptrdiff_t(t.top - r.y0) * depthStride + (r.x0 - t.left);
    const int rows = r.y1 - r.y0 + 1;
    alignas(32) float zRows1[kMostRows + 8], zRows2[kMostRows + 8];
    if (kDepthTest) {
        rowDepths(p1, r.y0, rows, zRows1);
        rowDepths(p2, r.y0, rows, zRows2);
    }
    for (int y = 0; y < rows; ++y, colourRow -= colourStride, depthRow -= depthStride) {
        const int first = firsts[y], last = lasts[y];
        if (first > last) continue;
        const __m256 zRow1 = _mm256_set1_ps(kDepthTest ? zRows1[y] : 0.0f);
        const __m256 zRow2 = _mm256_set1_ps(kDepthTest ? zRows2[y] : 0.0f);
        // The diagonal's function at the run's first pixel and seven on.
        __m256i side = _mm256_add_epi32(_mm256_set1_epi32(diagonalRow0 + diagonalStep * y + diagonalA * first),
                                        diagonalLanes);
        const __m256i end = _mm256_set1_epi32(last + 1);
        __m256i x = _mm256_add_epi32(_mm256_set1_epi32(first), lanes);
        for (int cx = first;; cx += 8, x = _mm256_add_epi32(x, eight)) {
            __m256i covered = _mm256_cmpgt_epi32(end, x);
            if (kDepthTest) {
                const __m256 px = _mm256_cvtepi32_ps(_mm256_add_epi32(left, x));
                const __m256 z1 = _mm256_add_ps(zRow1, _mm256_mul_ps(dzdx1, _mm256_sub_ps(px, x01)));
                const __m256 z2 = _mm256_add_ps(zRow2, _mm256_mul_ps(dzdx2, _mm256_sub_ps(px, x02)));
                // The function's sign bit is set on the second triangle's side.
                __m256 z = _mm256_blendv_ps(z1, z2, _mm256_castsi256_ps(side));
                z = _mm256_min_ps(_mm256_max_ps(z, zero), one);
                covered = depthTest(depthRow + cx, z, covered);
            }
            side = _mm256_add_epi32(side, diagonalEight);
            auto* pixels = reinterpret_cast<__m256i*>(colourRow + ptrdiff_t(cx) * 4);
            _mm256_storeu_si256(pixels, _mm256_blendv_epi8(_mm256_loadu_si256(pixels), pixel, covered));
            if (cx + 8 > last) break;
        }
    }
}

}  // namespace

__attribute__((target("avx2"))) void drawRectAvx2(const Target& t, const PixelRect& r, const Edges& e,
                                                  const DepthPlane& p, const Shading& s) {
    const int height = r.y1 - r.y0 + 1;
    // Room for the eight rows at a time the runs are found in.
    int32_t firsts[kMostRows + 8], lasts[kMostRows + 8];
    if (!findRunsAvx2(e, r.x1 - r.x0 + 1, height, firsts, lasts)) findRuns(e, r.x1 - r.x0 + 1, height, firsts, lasts);
    if (s.shade)
        shadeRuns(t, r, firsts, lasts, p, s);
    else if (s.depthTest)
        fillRuns<true>(t, r, firsts, lasts, p, s.colour);
    else
        fillRuns<false>(t, r, firsts, lasts, p, s.colour);
}

__attribute__((target("avx2"))) void drawQuadAvx2(const Target& t, const PixelRect& r, const Edges& outline,
                                                  const Edges& diagonal, const DepthPlane& p1, const DepthPlane& p2,
                                                  const Shading& s) {
    const int width = r.x1 - r.x0 + 1, height = r.y1 - r.y0 + 1;
    // Where the diagonal's values do not all fit in 32 bits (a huge
    // quadrilateral), the portable loop draws it: the same pixels.
    const int64_t f = diagonal.f[0], a = diagonal.a[0], b = diagonal.b[0];
    constexpr int64_t kRange = int64_t(1) << 30;
    const int64_t reach = (a < 0 ? -a : a) * (width + 8) + (b < 0 ? -b : b) * height;
    if (f > kRange || f < -kRange || reach > kRange) return drawQuadPortable(t, r, outline, diagonal, p1, p2, s);
    int32_t firsts[kMostRows + 8], lasts[kMostRows + 8];
    if (!findRunsAvx2(outline, width, height, firsts, lasts)) findRuns(outline, width, height, firsts, lasts);
    if (s.depthTest)
        fillQuadRuns<true>(t, r, firsts, lasts, diagonal, p1, p2, s.colour);
    else
        fillQuadRuns<false>(t, r, firsts, lasts, diagonal, p1, p2, s.colour);
}

}  // namespace platform::tinygl::soft
#endif
