// datatypes with its picture class, over libpng.
//
// A picture object holds the decoded picture in the form the picture class
// hands out:
// - palette pictures (PNG colour type 3) keep their pens: a chunky BitMap of
//   the PNG's bit depth (1..8) with one pen byte a pixel, and the palette as
//   colour registers. tRNS gives each pen its alpha.
// - grey pictures are palette pictures of their own bit depth whose
//   registers are the grey ramp (16-bit grey becomes an 8-bit ramp); a
//   grey tRNS makes its one grey value transparent, and grey + alpha keeps
//   the alpha of every pixel beside the pens.
// - true colour pictures are a 32-bit BitMap of 0xAARRGGBB pixels, depth 24
//   (RGB) or 32 (with an alpha channel or tRNS).
// 16-bit samples are reduced to their high 8 bits. No gamma is applied.
//
// PDTA_Remap and PDTA_DestMode are accepted: pens are never remapped (there
// is no screen palette to remap to) and true colour is always kept.
//
// A missing, truncated, corrupt or non-PNG file gives no object: libpng
// reports every error through a long jump back to the decoder, and the
// size is checked before anything is allocated.
//
// Journal: NewDTObjectA("path") -> ok | null, GetDTAttrsA(PDTA_..., ...) -> n,
// DoMethodA(0x661, 0xFMT, modulo, left, top, width, height) -> 1 | 0,
// DisposeDTObject().
// Faults: "NewDTObjectA" (no object), "GetDTAttrsA" (stores nothing, 0).
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "datatypes.h"
#include "datatypes/picture_rgba.h"
#include "dos/dos_internal.h"
#include "support/faults.h"
#include "support/journal.h"
#include "support/quoted.h"
#include "tinygl/texture_limits.h"

namespace {
// The largest side accepted: a picture that cannot become a texture is
// refused from its header, before its pixels are allocated.
constexpr png_uint_32 kMaxSide = png_uint_32(platform::kMaxTextureSide);
// The most memory one chunk may take and how many ancillary chunks are
// kept. Beyond that, only the chunks that make the picture (IHDR, PLTE,
// tRNS, IDAT, IEND) are read at all: every other one (text, colour
// profiles, ...) is skipped unread, so a chunk whose length field claims
// gigabytes costs no memory.
constexpr png_alloc_size_t kMaxChunkBytes = 8000000;
constexpr png_uint_32 kMaxChunks = 1000;
}  // namespace

struct Object {
    BitMapHeader header{};
    BitMap bitmap{};
    std::vector<UBYTE> pixels;  // the bitmap's pixels
    std::vector<ULONG> registers;  // 3 left-justified values a colour
    std::vector<UBYTE> penAlpha;  // alpha of each pen (tRNS); pens beyond are opaque
    std::vector<UBYTE> pixelAlpha;  // alpha of every pixel (grey + alpha); empty otherwise
    ULONG numColors = 0;
    ULONG alpha = 0;
    bool trueColour = false;
};

namespace {

struct ErrorState {
    jmp_buf jump;
};

void onError(png_structp png, png_const_charp) {
    auto* state = static_cast<ErrorState*>(png_get_error_ptr(png));
    std::longjmp(state->jump, 1);
}
void onWarning(png_structp, png_const_charp) {}

// Sizes a vector without letting an allocation failure unwind through the
// decoder; false when memory runs out.
template <typename T>
bool tryResize(std::vector<T>& v, size_t n) {
    try {
        v.resize(n);
        return true;
    } catch (const std::bad_alloc&) { return false; }
}

// Colour register `pen` of a sized register table: each 8-bit value
// left-justified in 32 bits.
void setRegisters(Object* object, int pen, UBYTE red, UBYTE green, UBYTE blue) {
    ULONG* r = &object->registers[size_t(pen) * 3];
    r[0] = ULONG(red) << 24;
    r[1] = ULONG(green) << 24;
    r[2] = ULONG(blue) << 24;
}

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};

// How the decoded rows are laid out: one pen a byte, a pen and an alpha a
// pixel, or RGBA; and the depth the picture reports.
struct Layout {
    enum Kind { Pens, PensWithAlpha, Rgba } kind;
    int depth;
};

// The four kinds of PNG, each set up for its layout. They run inside the
// decoder's error frame: libpng's errors (png_error) jump back to it.

// Palette pictures keep their pens; tRNS gives each pen its alpha.
Layout palettePens(png_structp png, png_infop info, int bitDepth, bool hasTrns, Object* object) {
    png_set_packing(png);  // one pen a byte, values unchanged
    png_colorp plte = nullptr;
    int count = 0;
    if (!png_get_PLTE(png, info, &plte, &count) || count <= 0 || count > 256) png_error(png, "no palette");
    object->numColors = ULONG(count);
    if (!tryResize(object->registers, size_t(count) * 3)) png_error(png, "out of memory");
    for (int i = 0; i < count; ++i) setRegisters(object, i, plte[i].red, plte[i].green, plte[i].blue);
    if (hasTrns) {
        png_bytep trans = nullptr;
        int numTrans = 0;
        png_get_tRNS(png, info, &trans, &numTrans, nullptr);
        if (trans && numTrans > 0) {
            if (!tryResize(object->penAlpha, size_t(std::min(numTrans, count)))) png_error(png, "out of memory");
            std::memcpy(object->penAlpha.data(), trans, object->penAlpha.size());
            object->alpha = 1;
        }
    }
    return {Layout::Pens, bitDepth};
}

// Grey pictures are pens of their own bit depth on the grey ramp; a grey
// tRNS makes its one grey value transparent.
Layout greyPens(png_structp png, png_infop info, int bitDepth, bool hasTrns, Object* object) {
    const int depth = bitDepth == 16 ? 8 : bitDepth;
    if (bitDepth == 16) png_set_strip_16(png);
    png_set_packing(png);
    const int levels = 1 << depth;
    object->numColors = ULONG(levels);
    if (!tryResize(object->registers, size_t(levels) * 3)) png_error(png, "out of memory");
    for (int v = 0; v < levels; ++v) {
        const UBYTE g = UBYTE(v * 255 / (levels - 1));
        setRegisters(object, v, g, g, g);
    }
    if (hasTrns) {
        png_color_16p trans = nullptr;
        png_get_tRNS(png, info, nullptr, nullptr, &trans);
        if (trans && trans->gray < levels) {
            if (!tryResize(object->penAlpha, size_t(levels))) png_error(png, "out of memory");
            std::fill(object->penAlpha.begin(), object->penAlpha.end(), UBYTE(255));
            object->penAlpha[trans->gray] = 0;
            object->alpha = 1;
        }
    }
    return {Layout::Pens, depth};
}

// Grey with an alpha of every pixel (a 16-bit grey tRNS is matched at 16
// bits by libpng before the samples are reduced).
Layout greyWithAlpha(png_structp png, bool hasTrns, Object* object) {
    if (hasTrns) png_set_tRNS_to_alpha(png);
    png_set_strip_16(png);
    object->numColors = 256;
    if (!tryResize(object->registers, 256 * 3)) png_error(png, "out of memory");
    for (int v = 0; v < 256; ++v) setRegisters(object, v, UBYTE(v), UBYTE(v), UBYTE(v));
    object->alpha = 1;
    return {Layout::PensWithAlpha, 8};
}

// True colour: RGBA, depth 24 or (with an alpha channel or tRNS) 32.
Layout trueColour(png_structp png, int colourType, bool hasTrns, Object* object) {
    png_set_strip_16(png);
    const bool withAlpha = colourType == PNG_COLOR_TYPE_RGB_ALPHA || hasTrns;
    if (hasTrns) png_set_tRNS_to_alpha(png);
    if (!withAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    object->alpha = withAlpha ? 1 : 0;
    object->trueColour = true;
    return {Layout::Rgba, withAlpha ? 32 : 24};
}

Layout setUpLayout(png_structp png, png_infop info, int bitDepth, int colourType, bool hasTrns, Object* object) {
    if (colourType == PNG_COLOR_TYPE_PALETTE) return palettePens(png, info, bitDepth, hasTrns, object);
    if (colourType == PNG_COLOR_TYPE_GRAY && !(hasTrns && bitDepth == 16))
        return greyPens(png, info, bitDepth, hasTrns, object);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        return greyWithAlpha(png, hasTrns, object);
    return trueColour(png, colourType, hasTrns, object);
}

// Reads the PNG's rows into object->pixels, in `layout`; *rows is the row
// table handed to libpng (freed by the caller also after an error).
void readPixels(png_structp png, png_infop info, Layout layout, png_uint_32 width, png_uint_32 height,
                png_bytep* volatile* rows, Object* object) {
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const size_t expected = size_t(width) * (layout.kind == Layout::Pens            ? 1
                                             : layout.kind == Layout::PensWithAlpha ? 2
                                                                                    : 4);
    if (rowBytes != expected) png_error(png, "unexpected row layout");
    std::vector<UBYTE>& raw = object->pixels;
    if (!tryResize(raw, rowBytes * height)) png_error(png, "out of memory");
    *rows = new (std::nothrow) png_bytep[height];
    if (!*rows) png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = raw.data() + size_t(y) * rowBytes;
    png_read_image(png, *rows);
}

// Puts the decoded rows into the bitmap's form and describes the picture;
// false when memory runs out.
bool finishPicture(Layout layout, png_uint_32 width, png_uint_32 height, Object* object) {
    std::vector<UBYTE>& raw = object->pixels;
    const size_t n = size_t(width) * height;
    if (layout.kind == Layout::PensWithAlpha) {
        if (!tryResize(object->pixelAlpha, n)) return false;
        for (size_t i = 0; i < n; ++i) {
            object->pixelAlpha[i] = raw[i * 2 + 1];
            raw[i] = raw[i * 2];
        }
        raw.resize(n);
        raw.shrink_to_fit();
    } else if (layout.kind == Layout::Rgba) {
        for (size_t i = 0; i < n; ++i) {
            UBYTE* p = &raw[i * 4];
            const uint32_t argb = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            std::memcpy(p, &argb, 4);
        }
    }
    BitMap& bm = object->bitmap;
    bm.Width = UWORD(width);
    bm.Rows = UWORD(height);
    bm.Depth = UBYTE(object->trueColour ? 32 : layout.depth);
    bm.BytesPerRow = UWORD(object->trueColour ? width * 4 : width);
    bm.Flags = 0;
    bm.Pixels = raw.data();

    BitMapHeader& h = object->header;
    h.bmh_Width = UWORD(width);
    h.bmh_Height = UWORD(height);
    h.bmh_Depth = UBYTE(layout.depth);
    h.bmh_XAspect = 1;
    h.bmh_YAspect = 1;
    h.bmh_PageWidth = WORD(width);
    h.bmh_PageHeight = WORD(height);
    return true;
}

// Fills `object` from the PNG file; false on any error. Everything with a
// destructor lives in the caller or on the heap, so the long jump of an
// error skips no destructor.
bool decode(FILE* file, Object* object) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    ErrorState state;
    png_set_error_fn(png, &state, onError, onWarning);
    // Rows are decoded into the object's own vectors, whose storage is
    // reserved before reading and never reallocated while libpng runs.
    png_bytep* volatile rows = nullptr;
    if (setjmp(state.jump)) {
        delete[] rows;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, kMaxChunks);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_init_io(png, file);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) png_error(png, "bad size");
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const Layout layout = setUpLayout(png, info, bitDepth, colourType, hasTrns, object);
    readPixels(png, info, layout, width, height, &rows, object);
    delete[] rows;
    rows = nullptr;
    png_destroy_read_struct(&png, &info, nullptr);
    return finishPicture(layout, width, height, object);
}

Object* open(const char* name, TagItem* attrs) {
    for (TagItem* t = attrs; t && t->ti_Tag != TAG_DONE; ++t) {
        if (t->ti_Tag == DTA_GroupID && t->ti_Data != GID_PICTURE) return nullptr;  // only pictures are read
    }
    // A FIFO or device is refused: it could keep the program waiting.
    std::unique_ptr<FILE, FileCloser> file(platform::openRegularFile(platform::resolveProgramPath(name)));
    if (!file) return nullptr;
    png_byte signature[8];
    if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) return nullptr;
    try {
        auto object = std::make_unique<Object>();
        if (!decode(file.get(), object.get())) return nullptr;
        return object.release();
    } catch (const std::bad_alloc&) { return nullptr; }
}

const char* tagName(Tag tag) {
    switch (tag) {
        case PDTA_CRegs: return "PDTA_CRegs";
        case PDTA_NumColors: return "PDTA_NumColors";
        case PDTA_BitMapHeader: return "PDTA_BitMapHeader";
        case PDTA_BitMap: return "PDTA_BitMap";
        case PDTA_AlphaChannel: return "PDTA_AlphaChannel";
        default: return nullptr;
    }
}

template <typename T>
void store(uintptr_t where, T value) {
    *reinterpret_cast<T*>(where) = value;
}

// The colour of one pixel as R, G, B, A.
void pixelAt(const Object* o, ULONG x, ULONG y, UBYTE out[4]) {
    const size_t i = size_t(y) * o->bitmap.Width + x;
    if (o->trueColour) {
        uint32_t argb;
        std::memcpy(&argb, &o->pixels[i * 4], 4);
        out[0] = UBYTE(argb >> 16);
        out[1] = UBYTE(argb >> 8);
        out[2] = UBYTE(argb);
        out[3] = UBYTE(argb >> 24);
        return;
    }
    const UBYTE pen = o->pixels[i];
    if (pen < o->numColors) {
        for (int k = 0; k < 3; ++k) out[k] = UBYTE(o->registers[size_t(pen) * 3 + size_t(k)] >> 24);
    } else {
        out[0] = out[1] = out[2] = 0;  // a pen without a colour register shows black
    }
    if (!o->pixelAlpha.empty())
        out[3] = o->pixelAlpha[i];
    else
        out[3] = pen < o->penAlpha.size() ? o->penAlpha[pen] : 255;
}

ULONG readPixelArray(Object* o, const pdtBlitPixelArray* m) {
    if (!m->pbpa_PixelData) return 0;
    const ULONG bpp = m->pbpa_PixelFormat == PBPAFMT_RGB ? 3 : m->pbpa_PixelFormat == PBPAFMT_RGBA ? 4 : 0;
    if (bpp == 0) return 0;
    const uint64_t right = uint64_t(m->pbpa_Left) + m->pbpa_Width;
    const uint64_t bottom = uint64_t(m->pbpa_Top) + m->pbpa_Height;
    if (m->pbpa_Width == 0 || m->pbpa_Height == 0 || right > o->bitmap.Width || bottom > o->bitmap.Rows) return 0;
    if (uint64_t(m->pbpa_PixelArrayMod) < uint64_t(m->pbpa_Width) * bpp) return 0;
    auto* out = static_cast<UBYTE*>(m->pbpa_PixelData);
    for (ULONG row = 0; row < m->pbpa_Height; ++row) {
        UBYTE* dst = out + size_t(row) * m->pbpa_PixelArrayMod;
        for (ULONG col = 0; col < m->pbpa_Width; ++col) {
            UBYTE rgba[4];
            pixelAt(o, m->pbpa_Left + col, m->pbpa_Top + row, rgba);
            std::memcpy(dst + size_t(col) * bpp, rgba, bpp);
        }
    }
    return 1;
}

}  // namespace

bool platform::readPictureRgba(const std::string& path, std::vector<uint8_t>* rgba, int* width, int* height) {
    std::unique_ptr<Object> object(open(path.c_str(), nullptr));
    if (!object) return false;
    const ULONG w = object->bitmap.Width, h = object->bitmap.Rows;
    std::vector<uint8_t> pixels;
    if (!tryResize(pixels, size_t(w) * h * 4)) return false;
    const pdtBlitPixelArray all{PDTM_READPIXELARRAY, pixels.data(), PBPAFMT_RGBA, w * 4, 0, 0, w, h};
    if (!readPixelArray(object.get(), &all)) return false;
    rgba->swap(pixels);
    *width = int(w);
    *height = int(h);
    return true;
}

Object* NewDTObjectA(APTR name, TagItem* attrs) {
    const char* path = static_cast<const char*>(name);
    Object* object = nullptr;
    if (path && !faults::hit("NewDTObjectA")) object = open(path, attrs);
    if (journal::on())
        journal::recordf("NewDTObjectA(%s) -> %s", platform::quoted(path ? path : "").c_str(), object ? "ok" : "null");
    return object;
}

ULONG GetDTAttrsA(Object* o, TagItem* attrs) {
    if (!o || !attrs) return 0;
    std::string line = "GetDTAttrsA(";
    ULONG stored = 0;
    const bool fail = faults::hit("GetDTAttrsA");
    for (TagItem* t = attrs; t->ti_Tag != TAG_DONE; ++t) {
        const char* name = tagName(t->ti_Tag);
        if (journal::on()) {
            if (line.back() != '(') line += ", ";
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%X", unsigned(t->ti_Tag));
            line += name ? name : hex;
        }
        if (fail || !name || !t->ti_Data) continue;
        switch (t->ti_Tag) {
            case PDTA_CRegs: store<ULONG*>(t->ti_Data, o->registers.empty() ? nullptr : o->registers.data()); break;
            case PDTA_NumColors: store<ULONG>(t->ti_Data, o->numColors); break;
            case PDTA_BitMapHeader: store<BitMapHeader*>(t->ti_Data, &o->header); break;
            case PDTA_BitMap: store<BitMap*>(t->ti_Data, &o->bitmap); break;
            case PDTA_AlphaChannel: store<ULONG>(t->ti_Data, o->alpha); break;
        }
        ++stored;
    }
    if (journal::on()) journal::record(line + ") -> " + std::to_string(stored));
    return stored;
}

ULONG DoMethodA(Object* o, Msg message) {
    if (!o || !message) return 0;
    ULONG result = 0;
    const ULONG method = message[0];
    if (method == PDTM_READPIXELARRAY) {
        const auto* m = reinterpret_cast<const pdtBlitPixelArray*>(message);
        result = readPixelArray(o, m);
        if (journal::on())
            journal::recordf("DoMethodA(0x%X, 0x%X, %u, %u, %u, %u, %u) -> %u", unsigned(method),
                             unsigned(m->pbpa_PixelFormat), unsigned(m->pbpa_PixelArrayMod), unsigned(m->pbpa_Left),
                             unsigned(m->pbpa_Top), unsigned(m->pbpa_Width), unsigned(m->pbpa_Height),
                             unsigned(result));
    } else if (journal::on()) {
        journal::recordf("DoMethodA(0x%X) -> 0", unsigned(method));
    }
    return result;
}

void DisposeDTObject(Object* o) {
    if (!o) return;
    if (journal::on()) journal::record("DisposeDTObject()");
    delete o;
}
