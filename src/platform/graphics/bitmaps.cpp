// Bitmaps in memory and rastports. Depth 8 or less: one pen (byte) a pixel;
// deeper: one 32-bit 0xAARRGGBB pixel. Every bitmap starts zeroed, so that
// nothing ever shows memory that was not drawn.
//
// Faults: "AllocBitMap" (no bitmap: null).
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "graphics/bitmap_store.h"
#include "graphics/graphics_state.h"
#include "graphics/shown_frames.h"
#include "support/faults.h"
#include "support/journal.h"

namespace {
// Maps the address of each bitmap from AllocBitMap to its serial; its mutex must be held around
// any use of the map or the counter.
platform::graphics::BitMapSerials& registry() { return platform::graphics::state().bitmaps; }
}  // namespace

namespace platform::graphics {
// Fills every field from checked values, so later code can trust that Rows times BytesPerRow bytes
// exist behind Pixels. The caller owns the result and gives it back through deleteBitMap.
BitMap* newBitMap(ULONG width, ULONG height, ULONG depth) {
    if (width == 0 || height == 0 || depth == 0 || depth > 32) return nullptr;
    const ULONG bytesPerPixel = depth <= 8 ? 1 : 4;
    // Rows of an even number of bytes, within the 16-bit fields.
    const unsigned long long rowBytes = ((unsigned long long)width * bytesPerPixel + 1) & ~1ull;
    // The sum is 64 bits wide, so a huge width is refused here instead of wrapping to a small row.
    // At depth 8 a width of 5 gives rows of 6 bytes; at depth 24 a width of 16383 gives 65532 and
    // passes, while 16384 gives 65536 and fails.
    if (rowBytes > 0xFFFF || height > 0xFFFF) return nullptr;
    auto* bitmap = new (std::nothrow) BitMap{};
    if (!bitmap) return nullptr;
    bitmap->Pixels = static_cast<UBYTE*>(std::calloc(size_t(rowBytes) * height, 1));
    if (!bitmap->Pixels) {
        delete bitmap;
        return nullptr;
    }
    bitmap->BytesPerRow = UWORD(rowBytes);
    bitmap->Rows = UWORD(height);
    bitmap->Width = UWORD(width);
    bitmap->Depth = UBYTE(depth);
    return bitmap;
}

void deleteBitMap(BitMap* bitmap) {
    if (!bitmap) return;
    // Pending frames are found by the bitmap's address. The entry has to go before the memory
    // does, or a later bitmap at the same address would seem to have a frame still being drawn.
    platform::clearPendingFrame(bitmap);
    std::free(bitmap->Pixels);
    delete bitmap;
}

std::string bitmapId(const BitMap* bitmap) {
    if (!bitmap) return "null";
    std::lock_guard<std::mutex> lock(registry().mutex);
    // Only the address is looked up, so the bitmap itself is not read here.
    auto it = registry().serials.find(bitmap);
    return it == registry().serials.end() ? "bm?" : "bm" + std::to_string(it->second);
}
}  // namespace platform::graphics

BitMap* AllocBitMap(ULONG width, ULONG height, ULONG depth, ULONG flags, BitMap*) {
    BitMap* bitmap = faults::hit("AllocBitMap") ? nullptr : platform::graphics::newBitMap(width, height, depth);
    int serial = 0;
    if (bitmap) {
        bitmap->Flags = UBYTE(flags);
        std::lock_guard<std::mutex> lock(registry().mutex);
        // Serials start at 1 and are not reused after FreeBitMap; a failed allocation uses none
        // up.
        serial = ++registry().next;
        registry().serials[bitmap] = serial;
    }
    if (journal::on()) {
        const std::string result = bitmap ? "bm" + std::to_string(serial) : "null";
        journal::recordf("AllocBitMap(%u, %u, %u, 0x%X) -> %s", unsigned(width), unsigned(height), unsigned(depth),
                         unsigned(flags), result.c_str());
    }
    return bitmap;
}

void FreeBitMap(BitMap* bitmap) {
    if (!bitmap) return;
    int serial = 0;
    {
        // Looking up and erasing under one lock lets only one of two calls for the same bitmap go
        // on to free it. The entry is erased before the memory is released, so that a new bitmap
        // at that address cannot lose its own serial.
        std::lock_guard<std::mutex> lock(registry().mutex);
        auto it = registry().serials.find(bitmap);
        if (it == registry().serials.end()) return;  // not ours, or freed already
        serial = it->second;
        registry().serials.erase(it);
    }
    if (journal::on()) journal::recordf("FreeBitMap(bm%d)", serial);
    platform::graphics::deleteBitMap(bitmap);
}

void InitRastPort(RastPort* rastport) {
    if (!rastport) return;
    rastport->BitMap = nullptr;
    rastport->rp_Window = nullptr;
}

LONG ReadPixelLine8(RastPort* rastport, ULONG x, ULONG y, ULONG count, UBYTE* array, RastPort*) {
    if (!rastport || !array) return 0;
    const BitMap* bitmap = rastport->BitMap;
    // Pens exist only in bitmaps of 8 bits or less.
    if (!bitmap || !bitmap->Pixels || bitmap->Depth > 8 || y >= bitmap->Rows || x >= bitmap->Width) return 0;
    // The check above ensures x < Width, so the subtraction cannot wrap. With Width 10, x 7 and
    // count 5, 3 pens are copied and 3 is returned.
    const ULONG n = count < ULONG(bitmap->Width) - x ? count : ULONG(bitmap->Width) - x;
    std::memcpy(array, bitmap->Pixels + size_t(y) * bitmap->BytesPerRow + x, n);
    return LONG(n);
}

ULONG GetVPModeID(ViewPort* viewport) { return viewport ? viewport->vp_ModeID : 0xFFFFFFFF; }
