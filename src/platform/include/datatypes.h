// datatypes with its picture class. Every call: any task, one object at a
// time from one task.
#pragma once
#include "exec_types.h"
#include "graphics.h"

struct Object;  // a datatype object

constexpr Tag DTA_GroupID = 0x8000101F;
constexpr ULONG GID_PICTURE = 0x70696374;
constexpr Tag PDTA_BitMapHeader = 0x800010C9;
constexpr Tag PDTA_BitMap = 0x800010CA;
constexpr Tag PDTA_CRegs = 0x800010CC;
constexpr Tag PDTA_NumColors = 0x800010D1;
constexpr Tag PDTA_Remap = 0x800010D3;
constexpr Tag PDTA_DestMode = 0x800010FB;
constexpr Tag PDTA_AlphaChannel = 0x80001100;
constexpr ULONG PMODE_V42 = 0;
constexpr ULONG PMODE_V43 = 1;

constexpr ULONG PDTM_READPIXELARRAY = 0x661;
constexpr ULONG PBPAFMT_RGB = 0;
constexpr ULONG PBPAFMT_RGBA = 1;

struct BitMapHeader {
    UWORD bmh_Width;
    UWORD bmh_Height;
    WORD bmh_Left;
    WORD bmh_Top;
    UBYTE bmh_Depth;
    UBYTE bmh_Masking;
    UBYTE bmh_Compression;
    UBYTE bmh_Pad;
    UWORD bmh_Transparent;
    UBYTE bmh_XAspect;
    UBYTE bmh_YAspect;
    WORD bmh_PageWidth;
    WORD bmh_PageHeight;
};

// The read message of PDTM_READPIXELARRAY.
struct pdtBlitPixelArray {
    ULONG MethodID;
    APTR pbpa_PixelData;
    ULONG pbpa_PixelFormat;
    ULONG pbpa_PixelArrayMod;
    ULONG pbpa_Left;
    ULONG pbpa_Top;
    ULONG pbpa_Width;
    ULONG pbpa_Height;
};
using Msg = ULONG*;  // points at a method message; the first field is the method

// A picture object for the file, or null when the file is missing or is not
// a picture this decoder reads. Tags: DTA_GroupID, PDTA_DestMode, PDTA_Remap.
Object* NewDTObjectA(APTR name, TagItem* attrs);
// Stores attributes through the pointers in ti_Data; returns how many.
//   PDTA_CRegs: ULONG** (3 left-justified 32-bit values a colour)
//   PDTA_NumColors: ULONG*; PDTA_BitMapHeader: BitMapHeader**;
//   PDTA_BitMap: BitMap** (pens for depth <= 8); PDTA_AlphaChannel: ULONG*
ULONG GetDTAttrsA(Object* object, TagItem* attrs);
// Frees the object (null is harmless); returns nothing.
void DisposeDTObject(Object* object);
// Runs a method: PDTM_READPIXELARRAY copies the picture's pixels into the
// message's array and returns non-zero; unknown methods return 0.
ULONG DoMethodA(Object* object, Msg message);
