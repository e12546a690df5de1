// The recorder's conversions. The inner loops work on whole rows of 32-bit
// pixels with no branches and no divisions (means of 2 or 4 values are
// rounded with an add and a shift), so the compiler vectorises them; they
// are built for AVX2 as well as the baseline and the better one is chosen
// when the process starts. The full-range conversion of a row pair, most of
// a y4m recording's work, has a hand-written AVX2 build besides (the same
// bytes), chosen by conversionSimd().
#include "recorder/frame_conversion.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "support/processor_features.h"

namespace platform {

namespace {

// The conversions' state: the build of the loops chosen. Any task. Made on
// first use, never destroyed.
struct ConversionState {
    SimdChoice simd;
};
ConversionState& state() {
    static ConversionState s;
    return s;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define ZELMOR_ROW_LOOP __attribute__((target_clones("avx2", "default"), optimize("O3")))
#else
#define ZELMOR_ROW_LOOP
#endif

constexpr uint32_t kBlack = 0xFF000000u;

inline int red(uint32_t p) { return int(p >> 16 & 0xFF); }
inline int green(uint32_t p) { return int(p >> 8 & 0xFF); }
inline int blue(uint32_t p) { return int(p & 0xFF); }

// Full-range BT.601 in 16-bit fixed point; the coefficients of each row sum
// to exactly 1 (Y) or 0 (Cb, Cr), so greys give Cb = Cr = 128. Y never
// leaves 0..255; Cb and Cr reach 256 for pure blue or red and are clamped.
inline uint8_t lumaOf(int r, int g, int b) { return uint8_t((19595 * r + 38470 * g + 7471 * b + 32768) >> 16); }
inline uint8_t cbOf(int r, int g, int b) {
    return uint8_t(std::min((-11058 * r - 21710 * g + 32768 * b + (128 << 16) + 32768) >> 16, 255));
}
inline uint8_t crOf(int r, int g, int b) {
    return uint8_t(std::min((32768 * r - 27439 * g - 5329 * b + (128 << 16) + 32768) >> 16, 255));
}

ZELMOR_ROW_LOOP void lumaRow(const uint32_t* __restrict in, uint8_t* __restrict y, int n) {
    for (int i = 0; i < n; ++i) y[i] = lumaOf(red(in[i]), green(in[i]), blue(in[i]));
}

// Chroma of the 2x2 blocks of two rows; `n` blocks, all inside the picture.
ZELMOR_ROW_LOOP void chromaOfPairs(const uint32_t* __restrict a, const uint32_t* __restrict b, uint8_t* __restrict cb,
                                   uint8_t* __restrict cr, int n) {
    for (int i = 0; i < n; ++i) {
        const uint32_t p = a[2 * i], q = a[2 * i + 1], s = b[2 * i], t = b[2 * i + 1];
        const int r = (red(p) + red(q) + red(s) + red(t) + 2) >> 2;
        const int g = (green(p) + green(q) + green(s) + green(t) + 2) >> 2;
        const int bl = (blue(p) + blue(q) + blue(s) + blue(t) + 2) >> 2;
        cb[i] = cbOf(r, g, bl);
        cr[i] = crOf(r, g, bl);
    }
}

// Chroma of the 2x1 blocks of the last row of an odd height.
ZELMOR_ROW_LOOP void chromaOfSingles(const uint32_t* __restrict a, uint8_t* __restrict cb, uint8_t* __restrict cr,
                                     int n) {
    for (int i = 0; i < n; ++i) {
        const uint32_t p = a[2 * i], q = a[2 * i + 1];
        const int r = (red(p) + red(q) + 1) >> 1, g = (green(p) + green(q) + 1) >> 1, bl = (blue(p) + blue(q) + 1) >> 1;
        cb[i] = cbOf(r, g, bl);
        cr[i] = crOf(r, g, bl);
    }
}

ZELMOR_ROW_LOOP void rgbRow(const uint32_t* __restrict in, uint8_t* __restrict out, int n) {
    for (int i = 0; i < n; ++i) {
        out[3 * i] = uint8_t(in[i] >> 16);
        out[3 * i + 1] = uint8_t(in[i] >> 8);
        out[3 * i + 2] = uint8_t(in[i]);
    }
}

// Limited-range YUV in 16-bit fixed point: Y = 16 + 219/255 (Kr R + Kg G +
// Kb B), Cb and Cr 128 + 224/255 of the colour differences scaled to one.
// The chroma coefficients of a row sum to exactly 0, so greys give 128;
// every result stays within 16..240, so nothing is clamped.
struct LimitedMatrix {
    int yr, yg, yb, cbr, cbg, cbb, crr, crg, crb;
};
constexpr int fixed(double v) { return int(v * 65536 + (v < 0 ? -0.5 : 0.5)); }
constexpr LimitedMatrix limitedMatrix(double kr, double kb) {
    const double kg = 1 - kr - kb, ys = 219.0 / 255, cs = 224.0 / 255;
    const double cb = cs / (2 * (1 - kb)), cr = cs / (2 * (1 - kr));
    const int cbr = fixed(-kr * cb), cbg = fixed(-kg * cb), crg = fixed(-kg * cr), crb = fixed(-kb * cr);
    return {fixed(ys * kr), fixed(ys * kg), fixed(ys * kb), cbr, cbg, -cbr - cbg, -crg - crb, crg, crb};
}
constexpr LimitedMatrix kBt601 = limitedMatrix(0.299, 0.114);
constexpr LimitedMatrix kBt709 = limitedMatrix(0.2126, 0.0722);

ZELMOR_ROW_LOOP void limitedLumaRow(const uint32_t* __restrict in, uint8_t* __restrict y, int n, int cr, int cg,
                                    int cb) {
    for (int i = 0; i < n; ++i)
        y[i] = uint8_t((cr * red(in[i]) + cg * green(in[i]) + cb * blue(in[i]) + (16 << 16) + 32768) >> 16);
}

// Chroma of the 2x2 blocks of two rows, `n` blocks.
ZELMOR_ROW_LOOP void limitedChromaRow(const uint32_t* __restrict a, const uint32_t* __restrict b,
                                      uint8_t* __restrict cbOut, uint8_t* __restrict crOut, int n,
                                      const LimitedMatrix m) {
    for (int i = 0; i < n; ++i) {
        const uint32_t p = a[2 * i], q = a[2 * i + 1], s = b[2 * i], t = b[2 * i + 1];
        const int r = (red(p) + red(q) + red(s) + red(t) + 2) >> 2;
        const int g = (green(p) + green(q) + green(s) + green(t) + 2) >> 2;
        const int bl = (blue(p) + blue(q) + blue(s) + blue(t) + 2) >> 2;
        cbOut[i] = uint8_t((m.cbr * r + m.cbg * g + m.cbb * bl + (128 << 16) + 32768) >> 16);
        crOut[i] = uint8_t((m.crr * r + m.crg * g + m.crb * bl + (128 << 16) + 32768) >> 16);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same full-range conversion of two rows, 32 pixels (16 blocks) a step,
// in 32-bit fixed point as above, so the bytes are the same. Each pixel's
// components are spread over 16-bit lanes (blue and red in one 32-bit lane,
// green in another) and multiplied and summed in pairs (vpmaddwd). A
// coefficient of 32768 or more does not fit a signed 16-bit lane: c x v is
// taken as (c - 65536) x v + (v << 16), which is the same number.
#define ZELMOR_AVX2 __attribute__((target("avx2")))

// Two 16-bit coefficients in a 32-bit lane, `high` x the upper 16 bits of
// the lane's value and `low` x the lower; a coefficient of 32768 or more
// wraps to c - 65536 (its caller adds v << 16).
ZELMOR_AVX2 inline __m256i coefficients(int high, int low) {
    return _mm256_set1_epi32(int(uint32_t(uint16_t(high)) << 16 | uint16_t(low)));
}

// Luma of eight pixels, in 32-bit lanes.
ZELMOR_AVX2 inline __m256i lumaOf8(__m256i p) {
    const __m256i br = _mm256_and_si256(p, _mm256_set1_epi32(0x00FF00FF));
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(p, 8), _mm256_set1_epi32(0xFF));
    __m256i y = _mm256_madd_epi16(br, coefficients(19595, 7471));
    y = _mm256_add_epi32(y, _mm256_madd_epi16(g, coefficients(0, 38470)));
    y = _mm256_add_epi32(y, _mm256_slli_epi32(g, 16));
    return _mm256_srli_epi32(_mm256_add_epi32(y, _mm256_set1_epi32(32768)), 16);
}

// 32 luma bytes of four groups of eight pixels, in order.
ZELMOR_AVX2 inline __m256i packBytes(__m256i a, __m256i b, __m256i c, __m256i d) {
    const __m256i words = _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
    return _mm256_permutevar8x32_epi32(words, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Cb and Cr of the four 2x2 blocks of eight pixels of two rows, each in the
// even 32-bit lanes (the odd ones hold nothing of use).
ZELMOR_AVX2 inline void chromaOf4(__m256i a, __m256i b, __m256i* cb, __m256i* cr) {
    const __m256i low = _mm256_set1_epi32(0x00FF00FF);
    // Blue and red, and green, of the two rows summed, then of the block's
    // two columns: the sums of four in the low half of each 64-bit lane.
    __m256i br = _mm256_add_epi16(_mm256_and_si256(a, low), _mm256_and_si256(b, low));
    __m256i g = _mm256_add_epi16(_mm256_and_si256(_mm256_srli_epi32(a, 8), low),
                                 _mm256_and_si256(_mm256_srli_epi32(b, 8), low));
    br = _mm256_add_epi16(br, _mm256_srli_epi64(br, 32));
    g = _mm256_add_epi16(g, _mm256_srli_epi64(g, 32));
    // Rounded means: (sum + 2) >> 2.
    const __m256i two = _mm256_set1_epi16(2);
    br = _mm256_srli_epi16(_mm256_add_epi16(br, two), 2);
    g = _mm256_and_si256(_mm256_srli_epi16(_mm256_add_epi16(g, two), 2), _mm256_set1_epi32(0xFFFF));
    const __m256i bias = _mm256_set1_epi32((128 << 16) + 32768);
    // Cb = -11058 r - 21710 g + 32768 b; Cr = 32768 r - 27439 g - 5329 b.
    __m256i u = _mm256_madd_epi16(br, coefficients(-11058, 32768));
    u = _mm256_add_epi32(u, _mm256_madd_epi16(g, coefficients(0, -21710)));
    u = _mm256_add_epi32(u, _mm256_slli_epi32(br, 16));
    __m256i v = _mm256_madd_epi16(br, coefficients(32768, -5329));
    v = _mm256_add_epi32(v, _mm256_madd_epi16(g, coefficients(0, -27439)));
    v = _mm256_add_epi32(v, _mm256_and_si256(br, _mm256_set1_epi32(int(0xFFFF0000u))));
    *cb = _mm256_srli_epi32(_mm256_add_epi32(u, bias), 16);
    *cr = _mm256_srli_epi32(_mm256_add_epi32(v, bias), 16);
}

// The eight blocks of two groups of four, in order, in the 32-bit lanes.
ZELMOR_AVX2 inline __m256i joinBlocks(__m256i first, __m256i second) {
    const __m256i mixed = _mm256_blend_epi32(first, _mm256_slli_epi64(second, 32), 0xAA);
    return _mm256_permutevar8x32_epi32(mixed, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
}

// Luma of both rows and chroma of their 2x2 blocks, `n` blocks (2n pixels
// a row), as lumaRow and chromaOfPairs give them.
ZELMOR_AVX2 void planarPairAvx2(const uint32_t* __restrict a, const uint32_t* __restrict b, uint8_t* __restrict ya,
                                uint8_t* __restrict yb, uint8_t* __restrict cb, uint8_t* __restrict cr, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const auto* pa = reinterpret_cast<const __m256i*>(a + 2 * i);
        const auto* pb = reinterpret_cast<const __m256i*>(b + 2 * i);
        const __m256i a0 = _mm256_loadu_si256(pa), a1 = _mm256_loadu_si256(pa + 1), a2 = _mm256_loadu_si256(pa + 2),
                      a3 = _mm256_loadu_si256(pa + 3);
        const __m256i b0 = _mm256_loadu_si256(pb), b1 = _mm256_loadu_si256(pb + 1), b2 = _mm256_loadu_si256(pb + 2),
                      b3 = _mm256_loadu_si256(pb + 3);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ya + 2 * i),
                            packBytes(lumaOf8(a0), lumaOf8(a1), lumaOf8(a2), lumaOf8(a3)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(yb + 2 * i),
                            packBytes(lumaOf8(b0), lumaOf8(b1), lumaOf8(b2), lumaOf8(b3)));
        __m256i u0, v0, u1, v1, u2, v2, u3, v3;
        chromaOf4(a0, b0, &u0, &v0);
        chromaOf4(a1, b1, &u1, &v1);
        chromaOf4(a2, b2, &u2, &v2);
        chromaOf4(a3, b3, &u3, &v3);
        // Each to 16-bit words, put in order by 64-bit lanes, then both to
        // bytes: Cb's 16 in the low half, Cr's in the high half.
        const __m256i cbWords = _mm256_packus_epi32(joinBlocks(u0, u1), joinBlocks(u2, u3));
        const __m256i crWords = _mm256_packus_epi32(joinBlocks(v0, v1), joinBlocks(v2, v3));
        const __m256i bytes = _mm256_permute4x64_epi64(
            _mm256_packus_epi16(_mm256_permute4x64_epi64(cbWords, 0xD8), _mm256_permute4x64_epi64(crWords, 0xD8)),
            0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + i), _mm256_castsi256_si128(bytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + i), _mm256_extracti128_si256(bytes, 1));
    }
    if (i < n) {
        lumaRow(a + 2 * i, ya + 2 * i, 2 * (n - i));
        lumaRow(b + 2 * i, yb + 2 * i, 2 * (n - i));
        chromaOfPairs(a + 2 * i, b + 2 * i, cb + i, cr + i, n - i);
    }
}
#undef ZELMOR_AVX2
#endif

// Luma of two rows of 2n pixels and chroma of their n blocks, the widest
// way the processor offers.
void planarPair(const uint32_t* a, const uint32_t* b, uint8_t* ya, uint8_t* yb, uint8_t* cb, uint8_t* cr, int n) {
#if defined(__x86_64__) || defined(__i386__)
    if (conversionSimd() == ConversionSimd::Avx2) return planarPairAvx2(a, b, ya, yb, cb, cr, n);
#endif
    lumaRow(a, ya, 2 * n);
    lumaRow(b, yb, 2 * n);
    chromaOfPairs(a, b, cb, cr, n);
}

// Row `y` of the picture as video.width words: the frame's own row where it
// is deep and wide enough, else built in `scratch` (grey for pens, black
// beyond the frame).
const uint32_t* pictureRow(const ShownFrame& frame, VideoSize video, int y, uint32_t* scratch) {
    const bool inside = frame.top && y < frame.height;
    const UBYTE* row = inside ? frame.top + ptrdiff_t(y) * frame.pitch : nullptr;
    if (inside && frame.deep && frame.width >= video.width) return reinterpret_cast<const uint32_t*>(row);
    const int w = inside ? std::min(frame.width, video.width) : 0;
    if (inside && frame.deep) {
        std::memcpy(scratch, row, size_t(w) * 4);
    } else {
        for (int x = 0; x < w; ++x) scratch[x] = kBlack | uint32_t(row[x]) * 0x010101u;
    }
    std::fill(scratch + w, scratch + video.width, kBlack);
    return scratch;
}

// The picture's rows y and y + 1 (b null where y is its last row), columns
// [x0, x1) (x0 even), into its planes: a and b hold those columns.
void planarRows(VideoSize video, uint8_t* planes, int y, int x0, int x1, const uint32_t* a, const uint32_t* b) {
    const int w = video.width, h = video.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    uint8_t* ya = planes + size_t(y) * size_t(w) + size_t(x0);
    uint8_t* cb = planes + size_t(w) * size_t(h) + size_t(y / 2) * size_t(cw) + size_t(x0 / 2);
    uint8_t* cr = cb + size_t(cw) * size_t(ch);
    const int n = x1 - x0, pairs = n / 2;
    if (b) {
        uint8_t* yb = ya + w;
        planarPair(a, b, ya, yb, cb, cr, pairs);
        if (n & 1) {
            ya[n - 1] = lumaOf(red(a[n - 1]), green(a[n - 1]), blue(a[n - 1]));
            yb[n - 1] = lumaOf(red(b[n - 1]), green(b[n - 1]), blue(b[n - 1]));
        }
    } else {
        lumaRow(a, ya, n);
        chromaOfSingles(a, cb, cr, pairs);
    }
    if (n & 1) {
        // The last column of an odd width: blocks of one or two pixels.
        const uint32_t p = a[n - 1], q = b ? b[n - 1] : p;
        const int r = (red(p) + red(q) + 1) >> 1, g = (green(p) + green(q) + 1) >> 1, bl = (blue(p) + blue(q) + 1) >> 1;
        cb[pairs] = cbOf(r, g, bl);
        cr[pairs] = crOf(r, g, bl);
    }
}

}  // namespace

ConversionSimd conversionSimd() { return state().simd.avx2() ? ConversionSimd::Avx2 : ConversionSimd::Portable; }

bool setConversionSimd(ConversionSimd simd) { return state().simd.set(simd == ConversionSimd::Avx2); }

size_t planarSize(VideoSize video) {
    const size_t cw = size_t(video.width + 1) / 2, ch = size_t(video.height + 1) / 2;
    return size_t(video.width) * size_t(video.height) + 2 * cw * ch;
}

void convertToPlanar(const ShownFrame& frame, VideoSize video, uint8_t* planes, int pairBegin, int pairEnd,
                     uint32_t* scratch) {
    const int w = video.width, h = video.height, ch = (h + 1) / 2;
    for (int j = pairBegin; j < pairEnd && j < ch; ++j) {
        const int y0 = 2 * j;
        const uint32_t* a = pictureRow(frame, video, y0, scratch);
        const uint32_t* b = y0 + 1 < h ? pictureRow(frame, video, y0 + 1, scratch + w) : nullptr;
        planarRows(video, planes, y0, 0, w, a, b);
    }
}

void convertPieceToPlanar(const FramePiece& piece, VideoSize video, uint8_t* planes) {
    const int x1 = std::min(piece.x + piece.width, video.width), y1 = std::min(piece.y + piece.height, video.height);
    for (int y = piece.y; y < y1; y += 2) {
        const uint32_t* a = piece.rowAt(y - piece.y);
        const uint32_t* b = y + 1 < y1 ? piece.rowAt(y + 1 - piece.y) : nullptr;
        planarRows(video, planes, y, piece.x, x1, a, b);
    }
}

size_t videoPlanarSize(VideoSize video) {
    const size_t w = size_t(video.width + 1) & ~size_t(1), h = size_t(video.height + 1) & ~size_t(1);
    return w * h * 3 / 2;
}

void convertToVideoPlanar(const ShownFrame& frame, VideoSize video, bool hd, uint8_t* planes, int pairBegin,
                          int pairEnd, uint32_t* scratch) {
    const LimitedMatrix& m = hd ? kBt709 : kBt601;
    const int w = video.width, h = video.height, cw = (w + 1) & ~1, ch = (h + 1) & ~1;
    uint8_t* yPlane = planes;
    uint8_t* cbPlane = yPlane + size_t(cw) * size_t(ch);
    uint8_t* crPlane = cbPlane + size_t(cw / 2) * size_t(ch / 2);
    // Row y of the rounded-up picture: an odd width repeats its last pixel.
    auto row = [&](int y, uint32_t* room) {
        const uint32_t* r = pictureRow(frame, video, std::min(y, h - 1), room);
        if (cw == w) return r;
        if (r != room) std::memcpy(room, r, size_t(w) * 4);
        room[w] = room[w - 1];
        return static_cast<const uint32_t*>(room);
    };
    for (int j = pairBegin; j < pairEnd && j < ch / 2; ++j) {
        const uint32_t* a = row(2 * j, scratch);
        const uint32_t* b = row(2 * j + 1, scratch + cw);
        limitedLumaRow(a, yPlane + size_t(2 * j) * size_t(cw), cw, m.yr, m.yg, m.yb);
        limitedLumaRow(b, yPlane + size_t(2 * j + 1) * size_t(cw), cw, m.yr, m.yg, m.yb);
        limitedChromaRow(a, b, cbPlane + size_t(j) * size_t(cw / 2), crPlane + size_t(j) * size_t(cw / 2), cw / 2, m);
    }
}

void fillVideoPlanarBlack(VideoSize video, uint8_t* planes) {
    const size_t luma = size_t((video.width + 1) & ~1) * size_t((video.height + 1) & ~1);
    std::memset(planes, 16, luma);
    std::memset(planes + luma, 128, luma / 2);
}

size_t rgbSize(VideoSize video) { return size_t(video.width) * size_t(video.height) * 3; }

void convertToRgb(const ShownFrame& frame, VideoSize video, uint8_t* rgb, int rowBegin, int rowEnd, uint32_t* scratch) {
    for (int y = rowBegin; y < rowEnd && y < video.height; ++y)
        rgbRow(pictureRow(frame, video, y, scratch), rgb + size_t(y) * size_t(video.width) * 3, video.width);
}

}  // namespace platform
