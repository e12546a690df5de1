// What graphics shares with the window system: bitmaps made without the
// journal (a screen's picture, the public screen's friend bitmap) and the
// short ids of bitmaps.
#pragma once
#include <string>

#include "graphics.h"

namespace platform::graphics {
// A zeroed bitmap, not journaled and not numbered; null for a zero size, a
// depth outside 1..32 or when memory runs out.
BitMap* newBitMap(ULONG width, ULONG height, ULONG depth);
void deleteBitMap(BitMap* bitmap);
// "bm3" for a bitmap from AllocBitMap, "null" for none, "bm?" otherwise.
std::string bitmapId(const BitMap* bitmap);
}  // namespace platform::graphics
