#include "tinygl/soft_tiles.h"

#include "tinygl/soft_simd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace platform::tinygl::soft {
namespace {

// Pixels a side: a tile's colour and depth (2 MiB) stay in the outer
// caches, and few triangles straddle two tiles, each of which costs the
// triangle's edges and runs once more.
constexpr int kTile = 512;
constexpr int kTileShift = 9;
// Rows of the tile's buffers have room for the 8 values a pixel loop reads
// and writes back past the last.
constexpr int kStride = kTile + 8;
constexpr float kNotUniform = std::numeric_limits<float>::quiet_NaN();

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

bool same(const PixelRect& a, const PixelRect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Memory written once and not read again soon (the frame) goes past the
// cache where it can: the processor need not read it
// in first. The bytes are the same either way.
void copyOut(void* to, const void* from, size_t bytes) {
#if defined(__SSE2__)
    if (reinterpret_cast<uintptr_t>(to) % 16 == 0 && reinterpret_cast<uintptr_t>(from) % 16 == 0 && bytes % 16 == 0) {
        auto* d = static_cast<__m128i*>(to);
        const auto* s = static_cast<const __m128i*>(from);
        for (size_t i = 0; i < bytes / 16; ++i) _mm_stream_si128(d + i, _mm_load_si128(s + i));
        return;
    }
#endif
    std::memcpy(to, from, bytes);
}

#if defined(__x86_64__) || defined(__i386__)
// The same, 32 bytes at a time from the first byte of the frame aligned to
// that.
__attribute__((target("avx2"))) void copyOutAvx2(void* to, const void* from, size_t bytes) {
    auto* d = static_cast<uint8_t*>(to);
    const auto* s = static_cast<const uint8_t*>(from);
    if (reinterpret_cast<uintptr_t>(d) % 16 != 0 || bytes % 16 != 0) return copyOut(to, from, bytes);
    size_t i = 0;
    if (reinterpret_cast<uintptr_t>(d) % 32 != 0 && bytes >= 16) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
        i = 16;
    }
    for (; i + 32 <= bytes; i += 32)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d + i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)));
    if (i < bytes)
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
}
#endif

void copyOut(bool wide, void* to, const void* from, size_t bytes) {
#if defined(__x86_64__) || defined(__i386__)
    if (wide) return copyOutAvx2(to, from, bytes);
#endif
    copyOut(to, from, bytes);
}

// count copies of a word, four at a time where the words are aligned.
void fillWords(uint32_t* p, int count, uint32_t value) {
    int i = 0;
#if defined(__SSE2__)
    if (reinterpret_cast<uintptr_t>(p) % 16 == 0) {
        const __m128i four = _mm_set1_epi32(int(value));
        for (; i + 4 <= count; i += 4) _mm_store_si128(reinterpret_cast<__m128i*>(p + i), four);
    }
#endif
    for (; i < count; ++i) p[i] = value;
}

#if defined(__x86_64__) || defined(__i386__)
// The same, eight at a time from the first word aligned to 32 bytes.
__attribute__((target("avx2"))) void fillWordsAvx2(uint32_t* p, int count, uint32_t value) {
    int i = 0;
    for (; i < count && reinterpret_cast<uintptr_t>(p + i) % 32 != 0; ++i) p[i] = value;
    const __m256i eight = _mm256_set1_epi32(int(value));
    for (; i + 8 <= count; i += 8) _mm256_store_si256(reinterpret_cast<__m256i*>(p + i), eight);
    for (; i < count; ++i) p[i] = value;
}
#endif

// Fills with the widest stores the pixel loops in use have.
void fillWords(bool wide, uint32_t* p, int count, uint32_t value) {
#if defined(__x86_64__) || defined(__i386__)
    if (wide) return fillWordsAvx2(p, count, value);
#endif
    fillWords(p, count, value);
}

void fillDepth(bool wide, float* p, int count, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    fillWords(wide, reinterpret_cast<uint32_t*>(p), count, bits);
}

void fillPixels(uint8_t* p, int count, uint32_t pixel) {
#if defined(__SSE2__)
    if (reinterpret_cast<uintptr_t>(p) % 16 == 0 && count % 4 == 0) {
        const __m128i four = _mm_set1_epi32(int(pixel));
        for (int i = 0; i < count / 4; ++i) _mm_stream_si128(reinterpret_cast<__m128i*>(p) + i, four);
        return;
    }
#endif
    if (reinterpret_cast<uintptr_t>(p) % alignof(uint32_t) == 0) {
        std::fill_n(reinterpret_cast<uint32_t*>(p), count, pixel);
        return;
    }
    for (int i = 0; i < count; ++i, p += 4) std::memcpy(p, &pixel, 4);
}

// A drawn tile's rows as a piece of the frame: those its ops touched from
// the tile's buffer, the others all of one colour or, where no clear made
// them so, the frame's own.
struct TileRows {
    const uint32_t* buffer;
    int first, last;  // the rows held in the buffer
    const uint32_t* uniform;  // every other row; null: the frame's rows
    const uint8_t* frame;  // the tile's first row and column in the frame
    ptrdiff_t stride;
};
const uint32_t* tileRow(const void* source, int r) {
    const TileRows& t = *static_cast<const TileRows*>(source);
    if (r >= t.first && r <= t.last) return t.buffer + ptrdiff_t(r) * kStride;
    if (t.uniform) return t.uniform;
    return reinterpret_cast<const uint32_t*>(t.frame + ptrdiff_t(r) * t.stride);
}

}  // namespace

// The colour buffer of the tile being drawn, row 0 its highest row. Depth
// is drawn where it is kept (each tile's own rows of kStride values): it is
// read again only by the tile's next ops, so it is never copied.
struct Tiles::Buffers {
    alignas(64) uint32_t colour[kTile * kStride];
};

// Not zeroed: drawTile writes the rows of a tile it holds before it draws
// in them, and copies out only those.
Tiles::Tiles() : buffers_(new Buffers) {}
Tiles::~Tiles() = default;

void Tiles::setFrame(uint8_t* colour, ptrdiff_t stride, int width, int height) {
    flush();
    const bool sameSize = width == width_ && height == height_ && !depth_.empty();
    colour_ = colour;
    stride_ = stride;
    if (sameSize) return;
    width_ = width;
    height_ = height;
    across_ = (width + kTile - 1) / kTile;
    down_ = (height + kTile - 1) / kTile;
    const size_t tiles = size_t(across_) * size_t(down_);
    // Cleared: 1 - z is 0, held as each tile's one value; a tile's stored
    // depth is filled from it before it is first read (drawTile), so the
    // stored depth is not written here.
    depth_.clear();
    depth_.resize(tiles * kTile * kStride);
    uniformDepth_.assign(tiles, 0.0f);
    bins_.assign(tiles, {});
    touched_.assign(tiles, {kTile, -1});
}

void Tiles::dropFrame() {
    flush();
    colour_ = nullptr;
    stride_ = 0;
    width_ = height_ = across_ = down_ = 0;
    depth_.clear();
    depth_.shrink_to_fit();
    uniformDepth_.clear();
    bins_.clear();
    touched_.clear();
}

void Tiles::bin(const PixelRect& r, uint32_t entry) {
    const PixelRect frame = {0, 0, width_ - 1, height_ - 1};
    const PixelRect c = intersect(r, frame);
    if (c.empty()) return;
    // Tile rows are counted from the top of the frame, as its memory runs.
    const int top = height_ - 1;
    const int highest = top - c.y1, lowest = top - c.y0;  // rows from the frame's top
    // Most shapes lie in one tile.
    if ((entry & 3) != kClear && highest >> kTileShift == lowest >> kTileShift &&
        c.x0 >> kTileShift == c.x1 >> kTileShift) {
        const int ty = highest >> kTileShift;
        const size_t index = size_t(ty * across_ + (c.x0 >> kTileShift));
        bins_[index].push_back(entry);
        Rows& rows = touched_[index];
        rows.first = std::min(rows.first, highest - ty * kTile);
        rows.last = std::max(rows.last, lowest - ty * kTile);
        pending_ = true;
        return;
    }
    for (int ty = highest >> kTileShift; ty <= lowest >> kTileShift; ++ty) {
        const int first = std::max(highest - ty * kTile, 0), last = std::min(lowest - ty * kTile, kTile - 1);
        const bool allRows = first == 0 && last >= std::min(kTile, height_ - ty * kTile) - 1;
        for (int tx = c.x0 >> kTileShift; tx <= c.x1 >> kTileShift; ++tx) {
            const size_t index = size_t(ty * across_ + tx);
            bins_[index].push_back(entry);
            // A clear of the whole tile makes its colour one value, held
            // in no row.
            if ((entry & 3) == kClear && allRows && c.x0 <= tx * kTile &&
                c.x1 >= std::min(width_, (tx + 1) * kTile) - 1)
                continue;
            Rows& rows = touched_[index];
            rows.first = std::min(rows.first, first);
            rows.last = std::max(rows.last, last);
        }
    }
    pending_ = true;
}

void Tiles::clear(bool colour, bool depth, uint32_t pixel, const PixelRect& rect) {
    if (!colour_ || (!colour && !depth)) return;
    clears_.push_back({rect, pixel, colour, depth});
    bin(rect, entry(clears_.size() - 1, kClear));
}

Fragments& Tiles::newFragments(uint32_t* number) {
    *number = uint32_t(fragments_.size());
    return fragments_.emplace_back();
}

void Tiles::triangle(const Triangle& t, const PixelRect& clip, bool depthTest, uint32_t pixel, int64_t fragments) {
    if (!colour_) return;
    const PixelRect r = intersect(t.bounds, clip);
    if (r.empty()) return;
    triangles_.push_back({t, r, pixel, fragments, depthTest});
    bin(r, entry(triangles_.size() - 1, kTriangle));
}

void Tiles::quad(const Quad& q, const PixelRect& clip, bool depthTest, uint32_t pixel) {
    if (!colour_) return;
    const PixelRect r = intersect(q.bounds, clip);
    if (r.empty()) return;
    quads_.push_back({q, r, pixel, depthTest});
    bin(r, entry(quads_.size() - 1, kQuad));
}

void Tiles::flush() {
    if (!pending_) return;
    for (int i = 0; i < across_ * down_; ++i)
        if (!bins_[size_t(i)].empty()) drawTile(i);
    triangles_.clear();
    clears_.clear();
    quads_.clear();
    fragments_.clear();
    pending_ = false;
#if defined(__SSE2__)
    _mm_sfence();  // the frame's stores past the cache are done before anyone reads it
#endif
}

void Tiles::drawTile(int index) {
    const int tx = index % across_, ty = index / across_;
    // The tile's pixels in GL window coordinates, and its first row and
    // column in the frame's memory.
    const int memoryTop = ty * kTile, left = tx * kTile;
    const int rows = std::min(kTile, height_ - memoryTop), columns = std::min(kTile, width_ - left);
    const PixelRect rect = {left, height_ - memoryTop - rows, left + columns - 1, height_ - 1 - memoryTop};
    Buffers& b = *buffers_;
    const bool wide = simdInUse() == Simd::Avx2;
    float* stored = depth_.data() + size_t(index) * kTile * kStride;
    float& uniform = uniformDepth_[size_t(index)];

    // Where each buffer's truth is: the frame (colour) or the stored depth,
    // one value throughout, or the tile's buffer.
    enum class Held { Outside, Uniform, Buffer };
    Held colour = Held::Outside, depth = Held::Outside;
    uint32_t colourValue = 0;
    float depthValue = 0;
    auto colourRow = [&](int row) { return colour_ + ptrdiff_t(memoryTop + row) * stride_ + ptrdiff_t(left) * 4; };
    // Only the rows the ops touch are held in the buffer; the others keep
    // what the colour was when it was first held (the frame's, or a clear's).
    const Rows held = {std::max(touched_[size_t(index)].first, 0), std::min(touched_[size_t(index)].last, rows - 1)};
    Held rest = Held::Outside;
    uint32_t restValue = 0;
    auto holdColour = [&] {
        if (colour == Held::Buffer) return;
        for (int row = held.first; row <= held.last; ++row) {
            uint32_t* to = b.colour + row * kStride;
            if (colour == Held::Uniform)
                fillWords(wide, to, columns, colourValue);
            else
                std::memcpy(to, colourRow(row), size_t(columns) * 4);
        }
        rest = colour;
        restValue = colourValue;
        colour = Held::Buffer;
    };
    auto holdDepth = [&] {
        if (depth == Held::Buffer) return;
        const bool one = depth == Held::Uniform || !std::isnan(uniform);
        const float value = depth == Held::Uniform ? depthValue : uniform;
        if (one)
            for (int row = 0; row < rows; ++row) fillDepth(wide, stored + row * kStride, columns, value);
        depth = Held::Buffer;
    };

    const Target target = {reinterpret_cast<uint8_t*>(b.colour), kStride * 4, stored, kStride, left, rect.y1};
    const std::vector<uint32_t>& bin = bins_[size_t(index)];
    for (size_t n = 0; n < bin.size(); ++n) {
        const uint32_t op = bin[n];
        // The ops of a tile lie scattered among all of the frame's.
        if (n + 4 < bin.size()) {
            const uint32_t ahead = bin[n + 4];
            if ((ahead & 3) == kTriangle) __builtin_prefetch(&triangles_[ahead >> 2]);
            if ((ahead & 3) == kQuad) __builtin_prefetch(&quads_[ahead >> 2]);
        }
        if ((op & 3) == kQuad) {
            const QuadOp& q = quads_[op >> 2];
            holdColour();
            if (q.depthTest) holdDepth();
            Shading shading;
            shading.depthTest = q.depthTest;
            shading.colour = q.pixel;
            drawQuad(target, intersect(q.clip, rect), q.quad, shading);
            continue;
        }
        if ((op & 3) == kClear) {
            const ClearOp& c = clears_[op >> 2];
            const PixelRect r = intersect(c.rect, rect);
            if (r.empty()) continue;
            const bool whole = same(r, rect);
            if (c.colour) {
                if (whole) {
                    colour = Held::Uniform;
                    colourValue = c.pixel;
                } else {
                    holdColour();
                    for (int y = r.y0; y <= r.y1; ++y)
                        std::fill_n(b.colour + (rect.y1 - y) * kStride + (r.x0 - left), r.x1 - r.x0 + 1, c.pixel);
                }
            }
            if (c.depth) {
                if (whole) {
                    depth = Held::Uniform;
                    depthValue = 0.0f;
                } else {
                    holdDepth();
                    for (int y = r.y0; y <= r.y1; ++y)
                        std::fill_n(stored + (rect.y1 - y) * kStride + (r.x0 - left), r.x1 - r.x0 + 1, 0.0f);
                }
            }
            continue;
        }
        const TriangleOp& t = triangles_[op >> 2];
        holdColour();
        if (t.depthTest) holdDepth();
        Shading shading;
        shading.depthTest = t.depthTest;
        shading.colour = t.pixel;
        if (t.fragments >= 0) {
            shading.shade = Fragments::shade;
            shading.shadeRun = Fragments::shadeRun;
            shading.self = &fragments_[size_t(t.fragments)];
        }
        drawTriangle(target, intersect(t.clip, rect), t.triangle, shading);
    }
    bins_[size_t(index)].clear();
    touched_[size_t(index)] = {kTile, -1};

    if (!writeFrame_) {
        // Only the piece reader below takes the tile.
    } else if (colour == Held::Uniform) {
        for (int row = 0; row < rows; ++row) fillPixels(colourRow(row), columns, colourValue);
    } else if (colour == Held::Buffer) {
        for (int row = 0; row < rows; ++row) {
            if (row >= held.first && row <= held.last)
                copyOut(wide, colourRow(row), b.colour + row * kStride, size_t(columns) * 4);
            else if (rest == Held::Uniform)
                fillPixels(colourRow(row), columns, restValue);
        }
    }
    if (pieces_) {
        TileRows tile{b.colour, 1, 0, nullptr, colourRow(0), stride_};
        const bool oneColour = colour == Held::Uniform || (colour == Held::Buffer && rest == Held::Uniform);
        if (colour == Held::Buffer) tile.first = held.first, tile.last = held.last;
        if (oneColour) {
            uniformRow_.assign(size_t(kTile), colour == Held::Uniform ? colourValue : restValue);
            tile.uniform = uniformRow_.data();
        }
        platform::FramePiece piece;
        piece.x = left, piece.y = memoryTop, piece.width = columns, piece.height = rows;
        piece.row = tileRow;
        piece.source = &tile;
        pieces_->piece(pieces_->context, piece);
    }
    if (depth == Held::Uniform) {
        uniform = depthValue;
    } else if (depth == Held::Buffer) {
        uniform = kNotUniform;
    }
}

}  // namespace platform::tinygl::soft
