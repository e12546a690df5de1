// Linear samples eight at a time with AVX2: the same integer weights and
// the same single-precision positions (no fused multiply-add) as the
// portable sampler (soft_texture.cpp), so that both give the same bytes.
// Compiled for AVX2 only in this function; the processor is asked before it
// is chosen (soft_simd.cpp).
#include "tinygl/soft_texture.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace platform::tinygl::soft {
namespace {

// (x (256 - w) + y w + 128) >> 8 in both 16-bit fields of each lane.
__attribute__((target("avx2"), always_inline)) inline __m256i mix(__m256i x, __m256i y, __m256i w) {
    const __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(x, _mm256_sub_epi32(_mm256_set1_epi32(256), w)),
                                         _mm256_mullo_epi32(y, w));
    return _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(0x00800080)), 8),
                            _mm256_set1_epi32(0x00FF00FF));
}

// The red and blue components of each lane's texel in its 16-bit fields;
// with `odd`, green and alpha.
__attribute__((target("avx2"), always_inline)) inline __m256i fields(__m256i x, bool odd) {
    return _mm256_and_si256(odd ? _mm256_srli_epi32(x, 8) : x, _mm256_set1_epi32(0x00FF00FF));
}

}  // namespace

__attribute__((target("avx2"))) uint64_t linearRunAvx2(const Texel* texels, int width, int height, const float* s,
                                                       const float* tc, int n, Texel* out) {
    uint64_t done = 0;
    const __m256 absolute = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 limit = _mm256_set1_ps(1024.0f);
    const __m256 fw = _mm256_set1_ps(float(width)), fh = _mm256_set1_ps(float(height));
    const __m256 k256 = _mm256_set1_ps(256.0f), k128 = _mm256_set1_ps(128.0f);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lastI = _mm256_set1_epi32(width - 2), lastJ = _mm256_set1_epi32(height - 2);
    const __m256i rowStep = _mm256_set1_epi32(width);
    const __m256i low = _mm256_set1_epi32(255), one = _mm256_set1_epi32(1);
    const int* base = reinterpret_cast<const int*>(texels);
    for (int i = 0; i + 8 <= n; i += 8) {
        const __m256 vs = _mm256_loadu_ps(s + i), vt = _mm256_loadu_ps(tc + i);
        // Coordinates the wrap leaves as they are (not a number fails).
        const __m256 near = _mm256_and_ps(_mm256_cmp_ps(_mm256_and_ps(vs, absolute), limit, _CMP_LT_OQ),
                                          _mm256_cmp_ps(_mm256_and_ps(vt, absolute), limit, _CMP_LT_OQ));
        if (_mm256_movemask_ps(near) != 0xFF) continue;
        const __m256i u = _mm256_cvtps_epi32(_mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(vs, fw), k256), k128));
        const __m256i v = _mm256_cvtps_epi32(_mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(vt, fh), k256), k128));
        const __m256i i0 = _mm256_srai_epi32(u, 8), j0 = _mm256_srai_epi32(v, 8);
        // All four texels within the image, where every wrap mode takes them as they are.
        const __m256i outside = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpgt_epi32(zero, i0), _mm256_cmpgt_epi32(i0, lastI)),
            _mm256_or_si256(_mm256_cmpgt_epi32(zero, j0), _mm256_cmpgt_epi32(j0, lastJ)));
        if (!_mm256_testz_si256(outside, outside)) continue;
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(j0, rowStep), i0);
        const __m256i below = _mm256_add_epi32(at, rowStep);
        const __m256i a = _mm256_i32gather_epi32(base, at, 4);
        const __m256i b = _mm256_i32gather_epi32(base, _mm256_add_epi32(at, one), 4);
        const __m256i c = _mm256_i32gather_epi32(base, below, 4);
        const __m256i d = _mm256_i32gather_epi32(base, _mm256_add_epi32(below, one), 4);
        const __m256i wu = _mm256_and_si256(u, low), wv = _mm256_and_si256(v, low);
        const __m256i evens = mix(mix(fields(a, false), fields(b, false), wu),
                                  mix(fields(c, false), fields(d, false), wu), wv);
        const __m256i odds = mix(mix(fields(a, true), fields(b, true), wu), mix(fields(c, true), fields(d, true), wu),
                                 wv);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_or_si256(evens, _mm256_slli_epi32(odds, 8)));
        done |= uint64_t(0xFF) << i;
    }
    return done;
}

}  // namespace platform::tinygl::soft
#endif
