// Reading the pixels of a shown frame. Usually they are the bitmap's own;
// in parallel offline rendering the GL library may still be drawing the
// frame on a worker thread when it is shown, and hands the pixels over from
// there once they are done.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics.h"

namespace platform {

// The pixels of a frame: `height` rows of `width` pixels, each row `pitch`
// bytes after the one above it (negative for rows stored bottom first);
// 0xAARRGGBB words when deep, else 8-bit pens.
struct ShownFrame {
    const UBYTE* top = nullptr;
    ptrdiff_t pitch = 0;
    int width = 0;
    int height = 0;
    bool deep = true;
    // Every pixel the reader asked for reached it already, in pieces (see
    // PieceReader); the frame's pixels are given as well.
    bool inPieces = false;
};

// Called with the frame's pixels (valid during the call only), or with null
// when the frame could not be drawn.
using FrameReader = void (*)(void* context, const ShownFrame* frame);

// A piece of a frame handed over while it is drawn: the columns
// [x, x + width) of the rows [y, y + height), top row first, each row
// `width` 0xAARRGGBB words.
struct FramePiece {
    int x = 0, y = 0, width = 0, height = 0;
    // Row r of the piece (r = 0: row y of the frame); valid during the call.
    const uint32_t* (*row)(const void* source, int r) = nullptr;
    const void* source = nullptr;
    const uint32_t* rowAt(int r) const { return row(source, r); }
};

// A reader that can take a frame in pieces as it is drawn, each while it is
// still in the processor's cache, before the frame reaches its FrameReader.
// A piece starts at an even column and row and has an even width and height
// unless it ends at the frame's edge; a piece may come again with newer
// pixels. When the pieces covered the first width x height pixels, the
// frame reaches the FrameReader marked inPieces; else the reader takes the
// whole frame as usual (and the pieces it had are superseded). On the
// thread that draws the frame.
struct PieceReader {
    void (*piece)(void* context, const FramePiece& piece) = nullptr;
    void* context = nullptr;
    int width = 0, height = 0;  // the part of the frame the reader needs
};

// Hands the first width x height pixels of the frame `bitmap` holds to
// `reader`: at once on the calling task, or, when the frame is still being
// drawn, on the thread that finishes it. The frames of one bitmap reach
// their readers in the order they were drawn. `pieces`, when given, may take
// the frame in pieces first (it must stay valid until `reader` is called).
// Called on the task that draws into the bitmap.
void readShownFrame(const BitMap& bitmap, int width, int height, FrameReader reader, void* context,
                    const PieceReader* pieces = nullptr);

// Whether nothing but the readers of shown frames (readShownFrame: the
// recorder) looks at windows while video is virtual (headless): copies into
// such windows are then left out, as nobody would see them. The launcher
// sets it for headless renders in virtual time before the program starts;
// any task may ask.
void setOnlyReadersLook(bool on);
bool onlyReadersLook();

// A bitmap's frame that is still being drawn elsewhere: the GL library
// registers it when it finishes a frame on a worker and clears it when the
// bitmap's own pixels are current again.
struct PendingFrames {
    // Hands frame `ticket` to the reader once it is drawn (see readShownFrame).
    void (*read)(void* self, uint64_t ticket, int width, int height, FrameReader reader, void* context,
                 const PieceReader* pieces);
    // Waits for frame `ticket` and copies it into the bitmap's pixels.
    void (*settle)(void* self, uint64_t ticket);
    void* self;
};
void setPendingFrame(const BitMap* bitmap, const PendingFrames& source, uint64_t ticket);
void clearPendingFrame(const BitMap* bitmap);
// True while the bitmap's newest frame is still being drawn elsewhere.
bool framePending(const BitMap* bitmap);
// Makes the bitmap's pixels hold its newest frame (waits for it when it is
// still being drawn). Every reader of a bitmap's pixels other than
// readShownFrame calls it first.
void settleBitMap(const BitMap* bitmap);

}  // namespace platform
