// graphics: bitmaps, rastports, the copy of a bitmap into a window. Bitmaps
// and rastports: any task, one bitmap from one task at a time; a copy into a
// window: the task that opened the window.
#pragma once
#include "exec_types.h"

constexpr ULONG BMF_CLEAR = 0x1;
constexpr ULONG BMF_DISPLAYABLE = 0x2;
constexpr ULONG BMF_INTERLEAVED = 0x4;
constexpr ULONG BMF_STANDARD = 0x8;
constexpr ULONG BMF_MINPLANES = 0x10;

// A chunky bitmap. Depth 8 or less: one pen number (byte) a pixel. Deeper:
// one 32-bit pixel 0xAARRGGBB (native byte order) a pixel. Rows top first,
// BytesPerRow apart.
struct BitMap {
    UWORD BytesPerRow;
    UWORD Rows;
    UBYTE Flags;
    UBYTE Depth;
    UWORD Width;
    UBYTE* Pixels;
};

struct Window;
struct RastPort {
    ::BitMap* BitMap;
    Window* rp_Window;  // set for a window's rastport
};
struct ViewPort {
    ULONG vp_ModeID;
};

// A zeroed bitmap of the size and depth (a byte a pixel up to depth 8, else
// 32-bit 0xAARRGGBB pixels); null for a zero size, a depth outside 1..32 or
// when memory runs out.
BitMap* AllocBitMap(ULONG width, ULONG height, ULONG depth, ULONG flags, BitMap* friendBitMap);
// Frees a bitmap from AllocBitMap (null is harmless); returns nothing.
void FreeBitMap(BitMap* bitmap);
// Clears the rastport's fields (no bitmap, no window); returns nothing.
void InitRastPort(RastPort* rastport);
// The pen numbers of `count` pixels from (x, y) rightwards, one byte each.
// Returns the number read.
LONG ReadPixelLine8(RastPort* rastport, ULONG x, ULONG y, ULONG count, UBYTE* array, RastPort* tempRastPort);
// Copies a rectangle of a bitmap into a rastport; into a window's rastport
// the window shows it at once. Returns non-zero when something was copied.
LONG BltBitMapRastPort(BitMap* source, LONG srcX, LONG srcY, RastPort* dest, LONG destX, LONG destY, LONG width,
                       LONG height, ULONG minterm);
// Returns (nothing) once every earlier copy has completed.
void WaitBlit();
// The display mode id of the viewport (INVALID_ID for null).
ULONG GetVPModeID(ViewPort* viewport);
