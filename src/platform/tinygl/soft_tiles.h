// The soft renderer's frame in tiles of 512x512 pixels. Clears and triangles
// are sorted into the tiles they touch and drawn at a flush, tile after tile
// and in the order they came, each tile in a colour buffer of its own and
// its own part of the depth buffer, which stay in the processor's cache;
// the tile's pixels then go into the frame (the bitmap) once. So a frame costs one pass over its memory,
// not one per clear and per overlapping triangle.
//
// The depth buffer is kept tile by tile; a tile that no triangle has
// written since its last clear keeps only the clear value, and a tile that
// only a clear touches is filled in the frame without a buffer, as are the
// rows of a tile that none of its triangles touch.
#pragma once
#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/shown_frames.h"
#include "support/default_init_allocator.h"
#include "tinygl/soft_fragments.h"
#include "tinygl/soft_raster.h"

namespace platform::tinygl::soft {

class Tiles {
public:
    Tiles();
    ~Tiles();
    Tiles(const Tiles&) = delete;
    Tiles& operator=(const Tiles&) = delete;

    // The frame drawn into: width x height 0xAARRGGBB words, rows `stride`
    // bytes apart, top row first; its depth starts cleared (to 1). Flushes
    // first.
    void setFrame(uint8_t* colour, ptrdiff_t stride, int width, int height);
    void dropFrame();
    bool hasFrame() const { return colour_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }
    uint8_t* colour() const { return colour_; }
    ptrdiff_t stride() const { return stride_; }

    // Clears the colour (to `pixel`) and/or the depth (to 1) of the pixels
    // of `rect` (GL window coordinates).
    void clear(bool colour, bool depth, uint32_t pixel, const PixelRect& rect);
    // A place for the fragments of a triangle that shades per pixel, kept
    // until the flush; its number goes to triangle().
    Fragments& newFragments(uint32_t* number);
    // Draws the triangle over the pixels of `clip`: every pixel that passes
    // the depth test (where `depthTest`) takes `pixel`, or the fragments of
    // that number shade it (`fragments` >= 0).
    void triangle(const Triangle& t, const PixelRect& clip, bool depthTest, uint32_t pixel, int64_t fragments);
    // Draws the two triangles of the quadrilateral likewise, in one colour.
    void quad(const Quad& q, const PixelRect& clip, bool depthTest, uint32_t pixel);

    // Hands each tile, once drawn, to `reader` as a piece of the frame
    // while its pixels are still in the cache (null: to none). Unless
    // `writeFrame`, the frame's memory is left as it was: for a frame that
    // nothing but the reader reads, whose tiles all begin with a clear of
    // their colour (so no tile reads what the frame held).
    void setPieceReader(const platform::PieceReader* reader, bool writeFrame) {
        pieces_ = reader;
        writeFrame_ = writeFrame || !reader;
    }

    // Whether anything waits for a flush.
    bool pending() const { return pending_; }
    // Draws everything that waits into the frame.
    void flush();

private:
    struct Buffers;
    struct TriangleOp {
        Triangle triangle;
        PixelRect clip;
        uint32_t pixel;
        int64_t fragments;
        bool depthTest;
    };
    struct ClearOp {
        PixelRect rect;
        uint32_t pixel;
        bool colour, depth;
    };
    struct QuadOp {
        Quad quad;
        PixelRect clip;
        uint32_t pixel;
        bool depthTest;
    };
    // A bin's entry: an op's number and kind.
    enum Kind : uint32_t { kTriangle, kClear, kQuad };
    static uint32_t entry(size_t number, Kind kind) { return uint32_t(number) << 2 | kind; }
    void bin(const PixelRect& r, uint32_t entry);
    void drawTile(int index);

    uint8_t* colour_ = nullptr;
    ptrdiff_t stride_ = 0;
    int width_ = 0, height_ = 0, across_ = 0, down_ = 0;
    // The depth of every tile, 512 rows of 520 values each (room for what a
    // pixel loop reads past a row's last pixel), drawn in place; where
    // `uniformDepth` holds a value (not NaN) the tile's depth is that value
    // throughout.
    std::vector<float, platform::DefaultInitAllocator<float>> depth_;
    std::vector<float> uniformDepth_;
    std::vector<std::vector<uint32_t>> bins_;  // per tile: its ops' entries, in order
    // Per tile: the first and last of its rows (from its top) that its ops
    // touch; the colour of the others is only ever a clear's.
    struct Rows {
        int first, last;
    };
    std::vector<Rows> touched_;
    std::vector<TriangleOp> triangles_;
    std::vector<ClearOp> clears_;
    std::vector<QuadOp> quads_;
    std::vector<Fragments> fragments_;
    std::unique_ptr<Buffers> buffers_;
    const platform::PieceReader* pieces_ = nullptr;
    bool writeFrame_ = true;
    std::vector<uint32_t> uniformRow_;  // a row of one colour, for a tile's rows handed out
    bool pending_ = false;
};

}  // namespace platform::tinygl::soft
