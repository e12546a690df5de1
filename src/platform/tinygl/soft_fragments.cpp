#include "tinygl/soft_fragments.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tinygl/soft_round.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::tinygl::soft {
namespace {

constexpr float kInverse255 = 1.0f / 255.0f;

uint32_t toByte(float f) {
    f = f > 0.0f ? f : 0.0f;  // not-a-number becomes 0
    f = f < 1.0f ? f : 1.0f;
    return uint32_t(roundToInt(f * 255.0f));
}

// The product of two 8-bit values over 255, rounded as the blender rounds it.
uint32_t times(uint32_t x, uint32_t y) {
    const uint32_t p = x * y;
    return (p + (p >> 8) + 128) >> 8;
}

int shiftOf(int k) { return k == 3 ? 24 : 16 - 8 * k; }
uint32_t channel(uint32_t pixel, int k) { return (pixel >> shiftOf(k)) & 0xFF; }

// One blend factor of a channel (k: 0 red .. 3 alpha) in 8 bits.
uint32_t factor(GLenum f, int k, uint32_t src, uint32_t dst) {
    const uint32_t s = channel(src, k), d = channel(dst, k), sa = channel(src, 3), da = channel(dst, 3);
    switch (f) {
        case GL_ZERO: return 0;
        case GL_ONE: return 255;
        case GL_SRC_COLOR: return s;
        case GL_ONE_MINUS_SRC_COLOR: return 255 - s;
        case GL_DST_COLOR: return d;
        case GL_ONE_MINUS_DST_COLOR: return 255 - d;
        case GL_SRC_ALPHA: return sa;
        case GL_ONE_MINUS_SRC_ALPHA: return 255 - sa;
        case GL_DST_ALPHA: return da;
        case GL_ONE_MINUS_DST_ALPHA: return 255 - da;
        case GL_CONSTANT_COLOR:
        case GL_CONSTANT_ALPHA: return 0;
        case GL_ONE_MINUS_CONSTANT_COLOR:
        case GL_ONE_MINUS_CONSTANT_ALPHA: return 255;
        case GL_SRC_ALPHA_SATURATE: return k == 3 ? 255 : std::min(sa, 255 - da);
        default: return 0;
    }
}

float at(const Plane& p, float dx, float dy) { return p.v0 + p.dx * dx + p.dy * dy; }

// GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA.
inline uint32_t overSourceAlpha(uint32_t src, uint32_t dst) {
    const uint32_t a = channel(src, 3);
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k)
        out |= std::min(255u, times(channel(src, k), a) + times(channel(dst, k), 255 - a)) << shiftOf(k);
    return out;
}

}  // namespace

uint32_t packColour(const float c[4]) {
#if defined(__SSE2__)
    // toByte of the four at once: max and min give 0 for not-a-number as
    // the comparisons do, and the conversion rounds as roundToInt.
    __m128 v = _mm_max_ps(_mm_loadu_ps(c), _mm_setzero_ps());
    v = _mm_min_ps(v, _mm_set1_ps(1.0f));
    __m128i bytes = _mm_cvtps_epi32(_mm_mul_ps(v, _mm_set1_ps(255.0f)));  // r, g, b, a
    bytes = _mm_shuffle_epi32(bytes, _MM_SHUFFLE(3, 0, 1, 2));  // b, g, r, a
    bytes = _mm_packs_epi32(bytes, bytes);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(bytes, bytes)));
#else
    return toByte(c[3]) << 24 | toByte(c[0]) << 16 | toByte(c[1]) << 8 | toByte(c[2]);
#endif
}

void modulate(const float colour[4], const Texel* texel, float out[4]) {
#if defined(__SSE2__)
    if (texel) {
        int32_t word;
        std::memcpy(&word, texel->c, 4);
        const __m128i zero = _mm_setzero_si128();
        const __m128i lanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
        const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(lanes), _mm_set1_ps(kInverse255));
        _mm_storeu_ps(out, _mm_mul_ps(_mm_loadu_ps(colour), t));
        return;
    }
#endif
    for (int k = 0; k < 4; ++k) out[k] = texel ? colour[k] * (float(texel->c[k]) * kInverse255) : colour[k];
}

uint32_t blendPixel(GLenum source, GLenum destination, uint32_t src, uint32_t dst) {
    if (source == GL_SRC_ALPHA && destination == GL_ONE_MINUS_SRC_ALPHA) return overSourceAlpha(src, dst);
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const uint32_t v = times(channel(src, k), factor(source, k, src, dst)) +
                           times(channel(dst, k), factor(destination, k, src, dst));
        out |= std::min(255u, v) << shiftOf(k);
    }
    return out;
}

void overSourceAlphaRun(const uint32_t* sources, uint8_t* pixels, int n) {
    int i = 0;
#if defined(__SSE2__)
    // Four pixels at a time, a channel in each 16-bit lane: the products are
    // below 2^16 and the rounded sums below 511, so every step is exact and
    // the bytes are those of the loop below.
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), half = _mm_set1_epi16(128);
    auto times = [&](__m128i x, __m128i y) {
        const __m128i p = _mm_mullo_epi16(x, y);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(p, _mm_srli_epi16(p, 8)), half), 8);
    };
    auto over = [&](__m128i s, __m128i d) {
        // Each pixel's alpha (its fourth lane) in all four of its lanes.
        const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
        return _mm_min_epi16(_mm_add_epi16(times(s, a), times(d, _mm_sub_epi16(full, a))), full);
    };
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sources + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 4 * i));
        const __m128i low = over(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
        const __m128i high = over(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 4 * i), _mm_packus_epi16(low, high));
    }
#endif
    for (; i < n; ++i) {
        uint32_t dst;
        std::memcpy(&dst, pixels + 4 * i, 4);
        const uint32_t out = overSourceAlpha(sources[i], dst);
        std::memcpy(pixels + 4 * i, &out, 4);
    }
}

uint32_t Fragments::sourceAt(int px, int py) const {
    if (flat) return flatPixel;
    const float dx = float(px) - x0, dy = float(py) - y0;
    const float w = 1.0f / at(inverseW, dx, dy);
    float c[4];
    if (colourVaries)
        for (int k = 0; k < 4; ++k) c[k] = at(colour[k], dx, dy) * w;
    else
        std::memcpy(c, flatColour, sizeof c);
    Texel texel = flatTexel;
    if (texture && coordVaries) texel = sampleAt(dx, dy, w);
    if (tabled)
        return uint32_t(table[3][texel.c[3]]) << 24 | uint32_t(table[0][texel.c[0]]) << 16 |
               uint32_t(table[1][texel.c[1]]) << 8 | table[2][texel.c[2]];
    float out[4];
    modulate(c, texture ? &texel : nullptr, out);
    return packColour(out);
}

void Fragments::shade(void* self, int px, int py, float, uint8_t* pixel) {
    const Fragments& f = *static_cast<const Fragments*>(self);
    uint32_t src = f.sourceAt(px, py);
    if (f.blend) {
        uint32_t dst;
        std::memcpy(&dst, pixel, 4);
        src = blendPixel(f.blendSource, f.blendDestination, src, dst);
    }
    std::memcpy(pixel, &src, 4);
}

void Fragments::shadeRun(void* self, int py, int px0, int px1, uint8_t* pixels) {
    Fragments& f = *static_cast<Fragments*>(self);
    // A textured triangle of one colour: each component of the result
    // depends only on the texel's, so it is looked up (the same bytes as
    // modulating and rounding each time).
    if (!f.tabled && !f.flat && f.texture && !f.colourVaries) {
        // Component k of modulate's product, rounded as packColour rounds it.
        for (int k = 0; k < 4; ++k)
            for (int v = 0; v < 256; ++v) f.table[k][v] = uint8_t(toByte(f.flatColour[k] * (float(v) * kInverse255)));
        f.tabled = true;
    }
    // A run of one colour whose texture coordinate varies without a level
    // of detail: the coordinates of the whole run first, then its samples,
    // then its pixels.
    if (f.tabled && f.coordVaries && !f.projective && !f.findLod) {
        constexpr int kMost = 64;
        float s[kMost], t[kMost];
        Texel texels[kMost];
        const float dy = float(py) - f.y0;
        for (int from = px0; from <= px1; from += kMost) {
            const int n = std::min(kMost, px1 - from + 1);
            int i = 0;
#if defined(__SSE2__)
            // Four at a time: the same operations in the same order.
            {
                const Plane &pw = f.inverseW, &ps = f.s, &pt = f.t;
                const __m128 x0 = _mm_set1_ps(f.x0), one = _mm_set1_ps(1.0f);
                const __m128 wv0 = _mm_set1_ps(pw.v0), wdx = _mm_set1_ps(pw.dx), wdy = _mm_set1_ps(pw.dy * dy);
                const __m128 sv0 = _mm_set1_ps(ps.v0), sdx = _mm_set1_ps(ps.dx), sdy = _mm_set1_ps(ps.dy * dy);
                const __m128 tv0 = _mm_set1_ps(pt.v0), tdx = _mm_set1_ps(pt.dx), tdy = _mm_set1_ps(pt.dy * dy);
                for (; i + 4 <= n; i += 4) {
                    const __m128 dx = _mm_sub_ps(
                        _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(from + i), _mm_setr_epi32(0, 1, 2, 3))), x0);
                    const __m128 w = _mm_div_ps(one, _mm_add_ps(_mm_add_ps(wv0, _mm_mul_ps(wdx, dx)), wdy));
                    _mm_storeu_ps(s + i, _mm_mul_ps(_mm_add_ps(_mm_add_ps(sv0, _mm_mul_ps(sdx, dx)), sdy), w));
                    _mm_storeu_ps(t + i, _mm_mul_ps(_mm_add_ps(_mm_add_ps(tv0, _mm_mul_ps(tdx, dx)), tdy), w));
                }
            }
#endif
            for (; i < n; ++i) {
                const float dx = float(from + i) - f.x0;
                const float w = 1.0f / at(f.inverseW, dx, dy);
                s[i] = at(f.s, dx, dy) * w;
                t[i] = at(f.t, dx, dy) * w;
            }
            sampleRun(*f.texture, s, t, n, texels);
            const bool overAlpha = f.blend && f.blendSource == GL_SRC_ALPHA &&
                                   f.blendDestination == GL_ONE_MINUS_SRC_ALPHA;
            uint32_t sources[kMost];
            for (i = 0; i < n; ++i) {
                const Texel& x = texels[i];
                sources[i] = uint32_t(f.table[3][x.c[3]]) << 24 | uint32_t(f.table[0][x.c[0]]) << 16 |
                             uint32_t(f.table[1][x.c[1]]) << 8 | f.table[2][x.c[2]];
            }
            if (overAlpha) {
                // (A transparent source gives its pixel back unchanged.)
                overSourceAlphaRun(sources, pixels, n);
                pixels += 4 * n;
                continue;
            }
            for (i = 0; i < n; ++i, pixels += 4) {
                uint32_t src = sources[i];
                if (f.blend) {
                    uint32_t dst;
                    std::memcpy(&dst, pixels, 4);
                    src = blendPixel(f.blendSource, f.blendDestination, src, dst);
                }
                std::memcpy(pixels, &src, 4);
            }
        }
        return;
    }
    for (int px = px0; px <= px1; ++px, pixels += 4) {
        uint32_t src = f.sourceAt(px, py);
        if (f.blend) {
            uint32_t dst;
            std::memcpy(&dst, pixels, 4);
            src = blendPixel(f.blendSource, f.blendDestination, src, dst);
        }
        std::memcpy(pixels, &src, 4);
    }
}

Texel Fragments::sampleAt(float dx, float dy, float w) const {
    float sc = at(s, dx, dy) * w, tc = at(t, dx, dy) * w;
    // The coordinate is a plane over the plane `under`, whose value is `below`.
    const Plane& under = projective ? q : inverseW;
    float below = 1.0f / w;
    if (projective) {
        below = at(q, dx, dy);
        const float qc = below * w;
        sc /= qc, tc /= qc;
    }
    bool minified = false;
    if (findLod) {
        // The scale factor from the derivatives of the coordinate in texels
        // along x and y.
        const float dsdx = (s.dx - sc * under.dx) / below, dtdx = (t.dx - tc * under.dx) / below;
        const float dsdy = (s.dy - sc * under.dy) / below, dtdy = (t.dy - tc * under.dy) / below;
        const float width = float(texture->width), height = float(texture->height);
        const float rx = std::hypot(dsdx * width, dtdx * height), ry = std::hypot(dsdy * width, dtdy * height);
        const float lod = std::clamp(std::log2(std::max(rx, ry)), texture->minLod, texture->maxLod);
        minified = lod > minificationAbove(*texture);
    }
    return sample(*texture, sc, tc, minified);
}

}  // namespace platform::tinygl::soft
