// The logo texture: the picture file decoded through the picture datatype
// into 8-bit RGB or RGBA rows and uploaded as a linearly filtered texture
// into the display's current GL context. Decoded afresh on every load.
//
// Call order fixed by tests: the datatype calls, the upload's GL calls and
// the console lines of each failure are compared line by line with the
// journal (tests/display/logo_texture_test.cpp), and recordings must stay
// byte-identical. Keep the order.
#include "display/logo_texture.h"

#include <cstdint>
#include <cstring>

#include "address_map.h"
#include "datatypes.h"
#include "display/display_surface.h"
#include "dos.h"
#include "exec.h"
#include "graphics.h"

DecodedPicture decodedPicture;
GLuint logoTextureName = 0;

namespace {
void print(CONST_STRPTR line) { VPrintf(line, nullptr); }

// "Cannot open texture %s!\n" with the path, in one console print. The
// print takes a string argument only as its 32-bit address, so the path is
// given one for the print unless it already has one. When the address map is
// full there is no address to be had, and the only way left to the console's
// formatter is to hand it the line as its format: the text is that format
// with every '%' doubled (the formatter's own rule for a plain '%'), so the
// print, and the journal's line of it, stay the same.
void printCannotOpen(CONST_STRPTR path) {
    APTR32 address = AddressOf(path);
    const bool mappedHere = address == 0;
    if (mappedHere) address = MapAddress(path, std::strlen(path) + 1);
    if (address != 0) {
        const ULONG args[1] = {address};
        VPrintf("Cannot open texture %s!\n", args);
        if (mappedHere) UnmapAddress(path);
        return;
    }
    // No address to be had: the same line as plain text, any '%' doubled.
    char line[2 * 4096 + 32];  // a path as long as Linux allows, every character a %
    size_t n = 0;
    const char* parts[] = {"Cannot open texture ", path, "!\n"};
    for (int part = 0; part < 3; ++part) {
        for (const char* p = parts[part]; *p != '\0' && n + 2 < sizeof line; ++p) {
            if (*p == '%') line[n++] = '%';
            line[n++] = *p;
        }
    }
    line[n] = '\0';
    VPrintf(line, nullptr);
}

// A zero-filled buffer; null for a request of zero bytes, for one beyond the
// 32-bit range and when no memory is left.
UBYTE* allocateBuffer(uint64_t size) {
    if (size == 0 || size > 0xFFFFFFFFull) return nullptr;
    return static_cast<UBYTE*>(AllocVec(ULONG(size), MEMF_CLEAR));
}

void releaseBuffer(void* buffer) {
    if (buffer != nullptr) FreeVec(buffer);
}

// The whole picture in one read, as tightly packed rows in the given format.
void readPixelArray(Object* object, UBYTE* pixels, ULONG format, LONG width, LONG height, LONG bytesPerPixel) {
    pdtBlitPixelArray message = {};
    message.MethodID = PDTM_READPIXELARRAY;
    message.pbpa_PixelData = pixels;
    message.pbpa_PixelFormat = format;
    message.pbpa_PixelArrayMod = ULONG(width * bytesPerPixel);
    message.pbpa_Left = 0;
    message.pbpa_Top = 0;
    message.pbpa_Width = ULONG(width);
    message.pbpa_Height = ULONG(height);
    DoMethodA(object, reinterpret_cast<Msg>(&message));
    decodedPicture.bytesPerPixel = bytesPerPixel;
}

// Palette pictures: each row's pen numbers looked up in the colour registers.
// Returns false when the temporary bitmap cannot be had.
bool readPalettePicture(BitMap* pictureBitMap, const ULONG* colourRegisters, ULONG numColours, UBYTE depth,
                        UBYTE* pixels, LONG width, LONG height) {
    BitMap* temporary = AllocBitMap(ULONG(width), 1, depth, BMF_CLEAR, nullptr);
    if (temporary == nullptr) {
        print("Can't allocate temporary bitmap\n");
        return false;
    }
    decodedPicture.bytesPerPixel = 3;

    // The top byte of each left-justified register.
    UBYTE* palette = allocateBuffer(uint64_t(numColours) * 3);
    if (palette != nullptr && colourRegisters != nullptr) {
        for (ULONG i = 0; i < numColours; ++i) {
            palette[i * 3 + 0] = UBYTE(colourRegisters[i * 3 + 0] >> 24);
            palette[i * 3 + 1] = UBYTE(colourRegisters[i * 3 + 1] >> 24);
            palette[i * 3 + 2] = UBYTE(colourRegisters[i * 3 + 2] >> 24);
        }
    }

    RastPort pictureRastPort;
    RastPort temporaryRastPort;
    InitRastPort(&pictureRastPort);
    pictureRastPort.BitMap = pictureBitMap;
    InitRastPort(&temporaryRastPort);
    temporaryRastPort.BitMap = temporary;

    UBYTE* line = allocateBuffer((ULONG(width) + 15) & 0x1FFF0);

    if (palette != nullptr && line != nullptr && pictureBitMap != nullptr) {
        UBYTE* out = pixels;
        for (LONG y = 0; y < height; ++y) {
            ReadPixelLine8(&pictureRastPort, 0, ULONG(y), ULONG(width), line, &temporaryRastPort);
            for (LONG x = 0; x < width; ++x) {
                const ULONG pen = line[x];
                // A pen without a colour register shows black rather than
                // whatever lies past the palette.
                if (pen < numColours) {
                    out[0] = palette[pen * 3 + 0];
                    out[1] = palette[pen * 3 + 1];
                    out[2] = palette[pen * 3 + 2];
                } else {
                    out[0] = out[1] = out[2] = 0;
                }
                out += 3;
            }
        }
    }

    releaseBuffer(line);
    releaseBuffer(palette);
    FreeBitMap(temporary);
    return true;
}
}  // namespace

LONG decodePicture(CONST_STRPTR path) {
    TagItem createTags[] = {
        {DTA_GroupID, GID_PICTURE},
        {PDTA_DestMode, PMODE_V43},
        {PDTA_Remap, 0},
        {TAG_DONE, 0},
    };
    Object* object = NewDTObjectA(const_cast<char*>(path), createTags);
    if (object == nullptr) {
        print("Cannot open picture!\n");
        return 1;
    }

    ULONG* colourRegisters = nullptr;
    ULONG numColours = 0;
    BitMapHeader* header = nullptr;
    BitMap* pictureBitMap = nullptr;
    ULONG alpha = 0;
    TagItem attributeTags[] = {
        {PDTA_CRegs, reinterpret_cast<uintptr_t>(&colourRegisters)},
        {PDTA_NumColors, reinterpret_cast<uintptr_t>(&numColours)},
        {PDTA_BitMapHeader, reinterpret_cast<uintptr_t>(&header)},
        {PDTA_BitMap, reinterpret_cast<uintptr_t>(&pictureBitMap)},
        {PDTA_AlphaChannel, reinterpret_cast<uintptr_t>(&alpha)},
        {TAG_DONE, 0},
    };
    if (GetDTAttrsA(object, attributeTags) != 5 || header == nullptr) {
        print("Error in datatype\n");
        DisposeDTObject(object);
        return 1;
    }

    const LONG width = header->bmh_Width;
    const LONG height = header->bmh_Height;
    const UBYTE depth = header->bmh_Depth;

    UBYTE* pixels = allocateBuffer(uint64_t(width) * uint64_t(height) * 4);
    if (pixels == nullptr) {
        print("Can't allocate buffer\n");
        DisposeDTObject(object);
        return 1;
    }

    if (alpha != 0) {
        readPixelArray(object, pixels, PBPAFMT_RGBA, width, height, 4);
    } else if (depth <= 8) {
        if (!readPalettePicture(pictureBitMap, colourRegisters, numColours, depth, pixels, width, height)) {
            DisposeDTObject(object);
            releaseBuffer(pixels);
            return 1;
        }
    } else if (depth <= 24) {
        readPixelArray(object, pixels, PBPAFMT_RGB, width, height, 3);
    } else {
        // Deeper than 24 bits without an alpha flag: read as RGBA, so the
        // picture shows with a format of its own rather than an earlier one.
        readPixelArray(object, pixels, PBPAFMT_RGBA, width, height, 4);
    }

    decodedPicture.pixels = pixels;
    decodedPicture.width = width;
    decodedPicture.height = height;
    DisposeDTObject(object);
    return 0;
}

LONG loadLogoTexture(CONST_STRPTR path, GLuint textureName) {
    BPTR file = Open(path, MODE_OLDFILE);
    if (file == nullptr) {
        printCannotOpen(path);
        return 0;
    }
    Close(file);

    if (decodePicture(path) != 0) {
        print("Unknown texture format!\n");
        return 0;
    }

    const LONG width = decodedPicture.width;
    const LONG height = decodedPicture.height;
    const LONG bytesPerPixel = decodedPicture.bytesPerPixel;
    const uint64_t size = uint64_t(width) * uint64_t(height) * uint64_t(bytesPerPixel);
    UBYTE* copy = allocateBuffer(size);
    if (copy != nullptr) std::memcpy(copy, decodedPicture.pixels, size);

    releaseBuffer(decodedPicture.pixels);
    decodedPicture.pixels = nullptr;

    GLContext* context = displaySurface.context;
    const bool rgba = bytesPerPixel == 4;
    glBindTexture(context, GL_TEXTURE_2D, textureName);
    glTexImage2D(context, GL_TEXTURE_2D, 0, rgba ? 4 : 3, width, height, 0, rgba ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                 copy);
    releaseBuffer(copy);
    glTexParameteri(context, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(context, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glEnable(context, GL_TEXTURE_2D);
    return 1;
}
