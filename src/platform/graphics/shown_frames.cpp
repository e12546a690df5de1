/*
 * Keeps track of bitmaps whose newest frame is not yet in their own pixels, and gets readers the
 * right pixels either way. A frame's producer registers callbacks and a ticket; settling or
 * reading then goes through those callbacks while the entry stands, and uses the bitmap directly
 * once it is cleared. The small table in the graphics state is shared under its mutex.
 */
#include "graphics/shown_frames.h"

#include "graphics/graphics_state.h"

namespace platform {

namespace {
using Pending = platform::graphics::PendingBitMaps::Pending;
platform::graphics::PendingBitMaps& pending() { return platform::graphics::state().pending; }

// Copies the entry out, so that callers run its callbacks with the mutex released; a callback may
// then call clearPendingFrame without deadlock.
bool find(const BitMap* bitmap, Pending* out) {
    std::lock_guard<std::mutex> lock(pending().mutex);
    for (const Pending& p : pending().table)
        if (p.bitmap && p.bitmap == bitmap) {
            *out = p;
            return true;
        }
    return false;
}
}  // namespace

void setPendingFrame(const BitMap* bitmap, const PendingFrames& source, uint64_t ticket) {
    std::lock_guard<std::mutex> lock(pending().mutex);
    Pending* free = nullptr;
    for (Pending& p : pending().table) {
        if (p.bitmap == bitmap) {
            p.source = source;
            p.ticket = ticket;
            return;
        }
        // The first free slot is only remembered: a later slot may already hold this bitmap, and a
        // bitmap must not get two entries.
        if (!p.bitmap && !free) free = &p;
    }
    if (free) *free = {bitmap, source, ticket};
}

void clearPendingFrame(const BitMap* bitmap) {
    std::lock_guard<std::mutex> lock(pending().mutex);
    for (Pending& p : pending().table)
        if (p.bitmap == bitmap) p = {};
}

bool framePending(const BitMap* bitmap) {
    Pending p;
    return find(bitmap, &p);
}

void setOnlyReadersLook(bool on) { graphics::state().onlyReadersLook = on; }
bool onlyReadersLook() { return graphics::state().onlyReadersLook.load(std::memory_order_relaxed); }

void settleBitMap(const BitMap* bitmap) {
    Pending p;
    if (find(bitmap, &p)) p.source.settle(p.source.self, p.ticket);
}

void readShownFrame(const BitMap& bitmap, int width, int height, FrameReader reader, void* context,
                    const PieceReader* pieces) {
    Pending p;
    if (find(&bitmap, &p)) return p.source.read(p.source.self, p.ticket, width, height, reader, context, pieces);
    if (!bitmap.Pixels) return reader(context, nullptr);
    ShownFrame frame;
    frame.top = bitmap.Pixels;
    frame.pitch = ptrdiff_t(bitmap.BytesPerRow);
    // A request larger than the bitmap is cut to it: 800 columns asked of a 640 wide bitmap give
    // 640.
    frame.width = width < int(bitmap.Width) ? width : int(bitmap.Width);
    frame.height = height < int(bitmap.Rows) ? height : int(bitmap.Rows);
    frame.deep = bitmap.Depth > 8;
    reader(context, &frame);
}

}  // namespace platform
