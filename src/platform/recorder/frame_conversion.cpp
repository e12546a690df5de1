// The recorder's conversions. The inner loops work on whole rows of 32-bit
// pixels with no branches and no divisions (means of 2 or 4 values are
// rounded with an add and a shift), so the compiler vectorises them; they
// are built for AVX2 as well as the baseline and the better one is chosen
// when the process starts.
#include "recorder/frame_conversion.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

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

}  // namespace

size_t planarSize(VideoSize video) {
    const size_t cw = size_t(video.width + 1) / 2, ch = size_t(video.height + 1) / 2;
    return size_t(video.width) * size_t(video.height) + 2 * cw * ch;
}

void convertToPlanar(const ShownFrame& frame, VideoSize video, uint8_t* planes, int pairBegin, int pairEnd,
                     uint32_t* scratch) {
    const int w = video.width, h = video.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    uint8_t* yPlane = planes;
    uint8_t* cbPlane = yPlane + size_t(w) * size_t(h);
    uint8_t* crPlane = cbPlane + size_t(cw) * size_t(ch);
    const int pairs = w / 2;
    for (int j = pairBegin; j < pairEnd && j < ch; ++j) {
        const int y0 = 2 * j;
        const bool two = y0 + 1 < h;
        const uint32_t* a = pictureRow(frame, video, y0, scratch);
        const uint32_t* b = two ? pictureRow(frame, video, y0 + 1, scratch + w) : nullptr;
        lumaRow(a, yPlane + size_t(y0) * size_t(w), w);
        uint8_t* cb = cbPlane + size_t(j) * size_t(cw);
        uint8_t* cr = crPlane + size_t(j) * size_t(cw);
        if (two) {
            lumaRow(b, yPlane + size_t(y0 + 1) * size_t(w), w);
            chromaOfPairs(a, b, cb, cr, pairs);
        } else {
            chromaOfSingles(a, cb, cr, pairs);
        }
        if (w & 1) {
            // The last column of an odd width: blocks of one or two pixels.
            const uint32_t p = a[w - 1], q = two ? b[w - 1] : p;
            const int r = (red(p) + red(q) + 1) >> 1, g = (green(p) + green(q) + 1) >> 1,
                      bl = (blue(p) + blue(q) + 1) >> 1;
            cb[pairs] = cbOf(r, g, bl);
            cr[pairs] = crOf(r, g, bl);
        }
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
