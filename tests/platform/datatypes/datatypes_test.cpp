// The picture class over libpng, on small PNGs written by the tests
// themselves: what each kind of picture reports and reads back, and that
// broken files give no object.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "datatypes.h"
#include "support/faults.h"
#include "support/journal_lines.h"
#include "support/pictures.h"
#include "support/run_binary.h"

namespace {

// Gives each test a temporary directory for the pictures it writes. The journal and the faults are
// shared by the whole process, so they are reset after every test, including one that stopped at a
// failed assertion.
class Datatypes : public testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = makeTempDir();
        // A fatal failure in SetUp makes gtest skip the test body, so no test writes to paths
        // built on an empty directory name.
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        journal::enable(false);
        journal::clear();
        faults::clear();
    }
    std::string path(const char* name) const { return dir + "/" + name; }
    // Returns the path so that a call can be nested in open(). A failed write is recorded but does
    // not stop the test, which then usually fails at the open as well.
    std::string write(const char* name, const PngLayout& layout) {
        EXPECT_TRUE(writePng(path(name), layout)) << name;
        return path(name);
    }
};

// The group tag restricts the open to pictures. Remapping is off, so pens and colours come back as
// the file has them and not fitted to a screen.
TagItem kPictureTags[] = {{DTA_GroupID, GID_PICTURE}, {PDTA_DestMode, PMODE_V43}, {PDTA_Remap, 0}, {TAG_DONE, 0}};

// The cast is needed because the datatypes call takes a non-const name. The result is null on
// failure; otherwise the caller has to dispose of the object.
Object* open(const std::string& path) { return NewDTObjectA(const_cast<char*>(path.c_str()), kPictureTags); }

// The five attributes the logo loader asks for, in its order.
struct Attributes {
    ULONG* cregs = nullptr;
    // The 99 is a marker: an attribute that was never stored stands out, whereas 0 would pass for
    // a real answer.
    ULONG numColors = 99;
    BitMapHeader* header = nullptr;
    BitMap* bitmap = nullptr;
    ULONG alpha = 99;
    // Not an attribute but the number of attributes the call says it stored.
    ULONG stored = 0;
};
// Passes the addresses of the local fields as tag data and lets the call fill them in. The
// registers, header and bitmap are pointers into the object, so they must not be used after it is
// disposed of.
Attributes attributesOf(Object* o) {
    Attributes a;
    TagItem tags[] = {{PDTA_CRegs, uintptr_t(&a.cregs)},         {PDTA_NumColors, uintptr_t(&a.numColors)},
                      {PDTA_BitMapHeader, uintptr_t(&a.header)}, {PDTA_BitMap, uintptr_t(&a.bitmap)},
                      {PDTA_AlphaChannel, uintptr_t(&a.alpha)},  {TAG_DONE, 0}};
    a.stored = GetDTAttrsA(o, tags);
    return a;
}

// The whole picture as RGB or RGBA rows, read the way the logo loader does.
std::vector<UBYTE> readAll(Object* o, int width, int height, ULONG format) {
    const ULONG bpp = format == PBPAFMT_RGBA ? 4 : 3;
    // Prefilled with 0xEE so that bytes the call fails to write show up in the comparison.
    // Widening width first keeps the product in size_t.
    std::vector<UBYTE> out(size_t(width) * height * bpp, 0xEE);
    // The modulo is the distance between row starts in bytes. Here it equals the row length, so
    // the rows follow each other without gaps.
    pdtBlitPixelArray m{PDTM_READPIXELARRAY, out.data(), format, ULONG(width) * bpp, 0, 0, ULONG(width), ULONG(height)};
    EXPECT_EQ(DoMethodA(o, reinterpret_cast<Msg>(&m)), 1u);
    return out;
}

// Valid only for bitmaps that hold one pen per byte, so not for true colour ones. Rows are found
// by BytesPerRow, which may be larger than the width.
UBYTE penAt(const BitMap* bm, int x, int y) { return bm->Pixels[size_t(y) * bm->BytesPerRow + x]; }

TEST_F(Datatypes, TrueColourPictures) {
    struct Case {
        const char* name;
        PngLayout layout;
        int depth;
        ULONG alpha;
        std::vector<UBYTE> rgba;  // every pixel read back as RGBA
    };
    // The 16-bit row shows that samples are cut to their high byte and not rounded: 0x00FF gives
    // 0x00, where scaling would give 1. In the interlaced row pixel n has the colour n, n, n, so
    // passes put together in the wrong order would be visible.
    const std::vector<Case> cases = {
        {"rgb5.png",
         {5, 1, 8, PNG_COLOR_TYPE_RGB, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
         24,
         0,
         {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255, 13, 14, 15, 255}},
        {"rgba.png",
         {2, 2, 8, PNG_COLOR_TYPE_RGB_ALPHA, {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255, 1, 2, 3, 4}},
         32,
         1,
         {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255, 1, 2, 3, 4}},
        {"rgb16.png",
         {2, 1, 16, PNG_COLOR_TYPE_RGB, {0x1234, 0xABCD, 0xFFFF, 0x00FF, 0x8000, 0x7FFF}},
         24,
         0,
         {0x12, 0xAB, 0xFF, 255, 0x00, 0x80, 0x7F, 255}},
        {"rgb-interlaced.png",
         {3,
          3,
          8,
          PNG_COLOR_TYPE_RGB,
          {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8},
          {},
          {},
          -1,
          true},
         24,
         0,
         {0, 0,   0, 255, 1, 1,   1, 255, 2, 2,   2, 255, 3, 3,   3, 255, 4, 4,
          4, 255, 5, 5,   5, 255, 6, 6,   6, 255, 7, 7,   7, 255, 8, 8,   8, 255}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Object* o = open(write(k.name, k.layout));
        // Fatal, because everything below uses the object.
        ASSERT_NE(o, nullptr);
        Attributes a = attributesOf(o);
        EXPECT_EQ(a.stored, 5u);
        ASSERT_NE(a.header, nullptr);
        EXPECT_EQ(a.header->bmh_Width, k.layout.width);
        EXPECT_EQ(a.header->bmh_Height, k.layout.height);
        EXPECT_EQ(a.header->bmh_Depth, k.depth);
        // A true colour picture has no palette, and its colour count is 0.
        EXPECT_EQ(a.numColors, 0u);
        EXPECT_EQ(a.alpha, k.alpha);
        // The bitmap holds 0xAARRGGBB pixels.
        ASSERT_NE(a.bitmap, nullptr);
        // More than 8 bits is how a reader tells packed pixels from a bitmap of pens.
        EXPECT_GT(a.bitmap->Depth, 8);
        uint32_t first;
        // memcpy reads the four bytes as one number without assuming that the byte buffer is
        // aligned for it.
        std::memcpy(&first, a.bitmap->Pixels, 4);
        // For the first case this is 255, 1, 2, 3 packed as 0xFF010203. The RGBA case begins with
        // alpha 0, so it also shows that the colour under a fully transparent pixel is kept.
        EXPECT_EQ(first, uint32_t(k.rgba[3]) << 24 | uint32_t(k.rgba[0]) << 16 | uint32_t(k.rgba[1]) << 8 | k.rgba[2]);
        EXPECT_EQ(readAll(o, k.layout.width, k.layout.height, PBPAFMT_RGBA), k.rgba);
        // RGB rows are width * 3 bytes, back to back.
        std::vector<UBYTE> rgb;
        // Dropping every fourth byte leaves the expected RGB. Alpha is left out and not blended
        // in, so a pixel 10, 20, 30 with alpha 0 still reads as 10, 20, 30.
        for (size_t i = 0; i < k.rgba.size(); ++i)
            if (i % 4 != 3) rgb.push_back(k.rgba[i]);
        EXPECT_EQ(readAll(o, k.layout.width, k.layout.height, PBPAFMT_RGB), rgb);
        DisposeDTObject(o);
    }
}

TEST_F(Datatypes, PalettePictureKeepsPensAndRegisters) {
    // 17 pixels wide, 4-bit pens 0..4 and 2 twice; pen 2 is (0xFF, 0x80, 0x00).
    PngLayout layout{17, 2, 4, PNG_COLOR_TYPE_PALETTE};
    layout.palette = {{0, 0, 0}, {0x10, 0x20, 0x30}, {0xFF, 0x80, 0x00}, {1, 2, 3}, {0xFF, 0xFF, 0xFF}};
    // Pens run on across the row end: row 1 starts with 17 % 5 = 2. An odd width at 4 bits gives
    // 68 bits a row, so each row ends in half a byte of padding, which must not turn into a pixel.
    for (int i = 0; i < 34; ++i) layout.samples.push_back(unsigned(i % 5));
    Object* o = open(write("palette17.png", layout));
    ASSERT_NE(o, nullptr);
    Attributes a = attributesOf(o);
    EXPECT_EQ(a.stored, 5u);
    EXPECT_EQ(a.header->bmh_Width, 17);
    EXPECT_EQ(a.header->bmh_Depth, 4);
    // The count is that of the palette entries, not the 16 that 4 bits could address.
    EXPECT_EQ(a.numColors, 5u);
    EXPECT_EQ(a.alpha, 0u);
    ASSERT_NE(a.cregs, nullptr);
    // Each pen has three registers, red, green and blue, with the 8-bit level in the top byte. Pen
    // 2 therefore starts at index 6, and 0x80 becomes 0x80000000 with the lower bytes zero.
    EXPECT_EQ(a.cregs[6], 0xFF000000u);
    EXPECT_EQ(a.cregs[7], 0x80000000u);
    EXPECT_EQ(a.cregs[8], 0x00000000u);
    EXPECT_EQ(a.cregs[3 * 4 + 2], 0xFF000000u);
    // One pen a byte, of every pixel.
    ASSERT_NE(a.bitmap, nullptr);
    EXPECT_EQ(a.bitmap->Depth, 4);
    EXPECT_EQ(a.bitmap->Width, 17);
    EXPECT_EQ(a.bitmap->Rows, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 17; ++x) EXPECT_EQ(penAt(a.bitmap, x, y), (y * 17 + x) % 5) << x << "," << y;
    const std::vector<UBYTE> rgb = readAll(o, 17, 2, PBPAFMT_RGB);
    // Pixel 2 has pen 2, and its three bytes start at offset 6.
    EXPECT_EQ(std::vector<UBYTE>(rgb.begin() + 6, rgb.begin() + 9), (std::vector<UBYTE>{0xFF, 0x80, 0x00}));
    EXPECT_EQ(std::vector<UBYTE>(rgb.end() - 3, rgb.end()), (std::vector<UBYTE>{1, 2, 3}));  // pen 33 % 5 = 3
    DisposeDTObject(o);
}

TEST_F(Datatypes, TransparencyOfPaletteAndGreyPictures) {
    struct Case {
        const char* name;
        PngLayout layout;
        int depth;
        ULONG numColors;
        std::vector<UBYTE> rgba;
    };
    // Three pixels, one for each kind of entry: fully transparent, half transparent, and without
    // an alpha entry.
    PngLayout palette{3, 1, 8, PNG_COLOR_TYPE_PALETTE, {0, 1, 2}};
    palette.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    palette.paletteAlpha = {0, 128};  // pen 2 has no entry: opaque
    PngLayout grey{4, 1, 2, PNG_COLOR_TYPE_GRAY, {0, 1, 2, 3}};
    // A 2-bit sample of 1 is the level 255 / 3 = 0x55, so the second pixel reads back with alpha
    // 0.
    grey.transparentGrey = 1;
    PngLayout grey16{2, 1, 16, PNG_COLOR_TYPE_GRAY, {0x1234, 0x1235}};
    grey16.transparentGrey = 0x1234;  // matched at 16 bits, before reduction
    // In the 16-bit case both samples reduce to 0x12 and only the first is transparent. Comparing
    // after the reduction would wrongly make both transparent.
    const std::vector<Case> cases = {
        {"palette-trns.png", palette, 8, 3, {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255}},
        {"grey2-trns.png", grey, 2, 4, {0, 0, 0, 255, 0x55, 0x55, 0x55, 0, 0xAA, 0xAA, 0xAA, 255, 255, 255, 255, 255}},
        {"grey16-trns.png", grey16, 8, 256, {0x12, 0x12, 0x12, 0, 0x12, 0x12, 0x12, 255}},
        {"grey-alpha.png",
         {2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {7, 0, 200, 99}},
         8,
         256,
         {7, 7, 7, 0, 200, 200, 200, 99}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Object* o = open(write(k.name, k.layout));
        ASSERT_NE(o, nullptr);
        Attributes a = attributesOf(o);
        EXPECT_EQ(a.stored, 5u);
        // Only tested for being set: it tells that there is transparency, not how much.
        EXPECT_NE(a.alpha, 0u);
        EXPECT_EQ(a.header->bmh_Depth, k.depth);
        EXPECT_EQ(a.numColors, k.numColors);
        // Transparency does not turn these pictures into true colour. The bitmap still holds pens,
        // and alpha appears when the pixels are read as RGBA.
        EXPECT_LE(a.bitmap->Depth, 8);
        EXPECT_EQ(readAll(o, k.layout.width, 1, PBPAFMT_RGBA), k.rgba);
        DisposeDTObject(o);
    }
}

TEST_F(Datatypes, GreyPictureIsAPaletteOfItsRamp) {
    struct Case {
        int bitDepth;
        unsigned sample;
        UBYTE pen, level;
    };
    // Levels spread the samples over 0 to 255: at 2 bits 2 * 85 = 0xAA, at 4 bits 3 * 17 = 0x33.
    // At 16 bits the pen is the high byte of the sample, so 0xABCD becomes 0xAB.
    for (const Case& k : {Case{1, 1, 1, 0xFF}, Case{2, 2, 2, 0xAA}, Case{4, 3, 3, 0x33}, Case{8, 0x80, 0x80, 0x80},
                          Case{16, 0xABCD, 0xAB, 0xAB}}) {
        SCOPED_TRACE(k.bitDepth);
        Object* o = open(write("grey.png", {1, 1, k.bitDepth, PNG_COLOR_TYPE_GRAY, {k.sample}}));
        ASSERT_NE(o, nullptr);
        Attributes a = attributesOf(o);
        // 16-bit grey is reported as 8 bits, which gives 256 colours.
        const int depth = k.bitDepth == 16 ? 8 : k.bitDepth;
        EXPECT_EQ(a.header->bmh_Depth, depth);
        EXPECT_EQ(a.numColors, 1u << depth);
        EXPECT_EQ(a.alpha, 0u);
        EXPECT_EQ(penAt(a.bitmap, 0, 0), k.pen);
        // Only red is looked at here; the RGB read below covers all three parts.
        EXPECT_EQ(a.cregs[3 * k.pen], ULONG(k.level) << 24);
        EXPECT_EQ(a.cregs[3 * ((1u << depth) - 1)], 0xFF000000u);  // the ramp ends in white
        EXPECT_EQ(readAll(o, 1, 1, PBPAFMT_RGB), (std::vector<UBYTE>{k.level, k.level, k.level}));
        DisposeDTObject(o);
    }
}

TEST_F(Datatypes, PenBeyondThePaletteIsBlack) {
    // Two bits allow pens up to 3, but the palette below has only two entries, so the last pixel
    // points past its end.
    PngLayout layout{3, 1, 2, PNG_COLOR_TYPE_PALETTE, {0, 1, 3}};
    layout.palette = {{200, 201, 202}, {100, 101, 102}};
    Object* o = open(write("short-palette.png", layout));
    ASSERT_NE(o, nullptr);
    Attributes a = attributesOf(o);
    EXPECT_EQ(a.numColors, 2u);
    EXPECT_EQ(penAt(a.bitmap, 2, 0), 3);  // the pen itself is kept
    // The missing entry reads as opaque black, so the third pixel is 0, 0, 0, 255.
    EXPECT_EQ(readAll(o, 3, 1, PBPAFMT_RGBA),
              (std::vector<UBYTE>{200, 201, 202, 255, 100, 101, 102, 255, 0, 0, 0, 255}));
    DisposeDTObject(o);
}

TEST_F(Datatypes, ReadPixelArrayTakesARectangleWithinThePicture) {
    PngLayout layout{4, 3, 8, PNG_COLOR_TYPE_GRAY};
    // The pixel at x, y has the level (y * 4 + x) * 10, so each expected value tells its position:
    // 50 is x 1, y 1 and 100 is x 2, y 2.
    for (unsigned i = 0; i < 12; ++i) layout.samples.push_back(i * 10);
    Object* o = open(write("grey4x3.png", layout));
    ASSERT_NE(o, nullptr);
    // Two pixels of rows 1 and 2 from x = 1, rows 8 bytes apart.
    std::vector<UBYTE> out(16, 0xEE);
    // Two RGB pixels take 6 bytes of each 8-byte row. The other 2 must keep their 0xEE, as the
    // caller may have other data there.
    pdtBlitPixelArray m{PDTM_READPIXELARRAY, out.data(), PBPAFMT_RGB, 8, 1, 1, 2, 2};
    EXPECT_EQ(DoMethodA(o, reinterpret_cast<Msg>(&m)), 1u);
    EXPECT_EQ(out, (std::vector<UBYTE>{50, 50, 50, 60, 60, 60, 0xEE, 0xEE, 90, 90, 90, 100, 100, 100, 0xEE, 0xEE}));
    // Rectangles reaching outside the picture, a short modulo, no buffer or
    // an unknown format write nothing.
    const std::vector<UBYTE> untouched(64, 0xEE);
    struct Bad {
        ULONG format, modulo, left, top, width, height;
        bool buffer;
    };
    // Each row breaks one rule. 1 + 4 columns exceed 4, and rows 2 + 2 exceed 3. The left edge
    // 0xFFFFFFFF plus 2 wraps to 1 in 32 bits, so a check of the plain sum would let it pass. A
    // modulo of 11 is one byte short of 4 * 3.
    for (const Bad& b : {Bad{PBPAFMT_RGB, 12, 1, 0, 4, 1, true}, Bad{PBPAFMT_RGBA, 16, 0, 2, 4, 2, true},
                         Bad{PBPAFMT_RGB, 12, 0xFFFFFFFF, 0, 2, 1, true}, Bad{PBPAFMT_RGB, 11, 0, 0, 4, 1, true},
                         Bad{7, 16, 0, 0, 1, 1, true}, Bad{PBPAFMT_RGB, 12, 0, 0, 4, 3, false}}) {
        // A new copy per case, so that a stray write in one cannot affect the next.
        std::vector<UBYTE> buffer = untouched;
        pdtBlitPixelArray bad{PDTM_READPIXELARRAY,
                              b.buffer ? buffer.data() : nullptr,
                              b.format,
                              b.modulo,
                              b.left,
                              b.top,
                              b.width,
                              b.height};
        EXPECT_EQ(DoMethodA(o, reinterpret_cast<Msg>(&bad)), 0u);
        EXPECT_EQ(buffer, untouched);
    }
    DisposeDTObject(o);
}

TEST_F(Datatypes, BrokenFilesGiveNoObject) {
    const std::string good = write("good.png", {4, 4, 8, PNG_COLOR_TYPE_RGB, std::vector<unsigned>(48, 7)});
    const std::string bytes = readFile(good);
    // The edits below work at fixed offsets and subtract from the size, so the file must be long
    // enough for them.
    ASSERT_GT(bytes.size(), 60u);
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // on disk before its path is returned.
    auto save = [&](const char* name, const std::string& content) {
        std::ofstream(path(name), std::ios::binary) << content;
        return path(name);
    };
    std::string corrupt = bytes;
    for (size_t i = 40; i < corrupt.size() - 16; ++i) corrupt[i] = char(corrupt[i] ^ 0x5A);  // IDAT and its CRC
    std::string wrongSize = bytes;
    // Offset 16 follows the 8-byte signature and the chunk's length and type. It is the top byte
    // of the big-endian width.
    wrongSize[16] = 0x7F;  // width 0x7F000004 in IHDR (its CRC no longer matches either)
    // A consistent header of 20000 x 1 grey pixels: beyond the largest side.
    const std::string wide = write("wide.png", {20000, 1, 1, PNG_COLOR_TYPE_GRAY, std::vector<unsigned>(20000, 1)});
    // Covers failures at different stages: no data at all, a bare 8-byte signature, image data
    // that ends early, a header that is refused for its size, and names that cannot be read as a
    // file.
    const std::vector<std::string> broken = {
        save("truncated.png", bytes.substr(0, bytes.size() / 2)),
        save("header-only.png", bytes.substr(0, 8)),
        save("empty.png", ""),
        save("corrupt.png", corrupt),
        save("wrong-size.png", wrongSize),
        save("text.png", "this is not a picture\n"),
        wide,
        path("missing.png"),
        dir,  // a directory
    };
    for (const std::string& p : broken) EXPECT_EQ(open(p), nullptr) << p;
    // The Go sources' broken samples, where they are installed. (Their
    // invalid-trunc.png and invalid-noend.png lack only the end chunk after
    // complete image data: the picture is whole, and it decodes.)
    for (const char* name : {"invalid-crc32.png", "invalid-zlib.png"}) {
        const std::string p = std::string("/usr/share/go-1.19/src/image/png/testdata/") + name;
        // A machine without these samples passes over them without failing.
        if (access(p.c_str(), R_OK) == 0) { EXPECT_EQ(open(p), nullptr) << p; }
    }
}

// The most virtual memory this process has taken so far, in bytes.
size_t peakMemory() {
    // VmPeak is a high-water mark in kilobytes that does not fall when memory is freed, so memory
    // taken and given back during an open still shows. The result is 0 if the line is missing,
    // which the caller checks.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmPeak:", 0) == 0) return size_t(std::stoull(line.substr(7))) * 1024;
    return 0;
}

// The CRC of a chunk's type and data, as PNG stores it.
uint32_t chunkCrc(const std::string& typeAndData) {
    // The usual reflected CRC-32: it starts with all ones, handles one bit at a time from the
    // lowest, and is inverted at the end.
    uint32_t crc = 0xFFFFFFFFu;
    // Unsigned, because a negative char would be sign-extended and disturb the upper bits of the
    // sum.
    for (unsigned char byte : typeAndData) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

// Most significant byte first, as PNG stores numbers: 4097 becomes 00 00 10 01. The list of four
// chars keeps the zero bytes, which a C string would end at.
std::string bigEndian32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

TEST_F(Datatypes, PictureBombsAreRefusedBeforeTheirMemoryIsTaken) {
    // Small files made from a good picture by byte edits, each claiming
    // gigabytes: a text chunk of 2 GiB, a header of 16383 x 16383 pixels
    // (whose data is only that of 4 x 4), and one side just beyond the
    // largest texture.
    const std::string good = readFile(write("good.png", {4, 4, 8, PNG_COLOR_TYPE_RGB, std::vector<unsigned>(48, 7)}));
    // The second 8 is the chunk's length and type, 13 its data and 4 its CRC, so the next chunk
    // starts at 33.
    const size_t afterHeader = 8 + 8 + 13 + 4;  // signature, IHDR
    // Replaces the type and data of IHDR, 17 bytes from offset 12, and then the CRC behind them at
    // 29. The five bytes taken from 24 on are the bit depth, colour type and methods, which stay
    // as they were.
    auto withHeaderSize = [&](uint32_t width, uint32_t height) {
        std::string bytes = good;
        std::string ihdr = "IHDR" + bigEndian32(width) + bigEndian32(height) + good.substr(24, 5);
        bytes.replace(12, 17, ihdr);
        // With a matching CRC the header is well formed, so a refusal has to come from the size
        // and not from a checksum error.
        bytes.replace(29, 4, bigEndian32(chunkCrc(ihdr)));
        return bytes;
    };
    // The claimed length is the largest PNG allows, while only a few bytes follow. The zero that
    // ends the keyword is added as a char, since inside a literal it would cut the text short.
    const std::string hugeText = good.substr(0, afterHeader) + bigEndian32(0x7FFFFFFFu) + "tEXtComment" + '\0' + "x" +
                                 good.substr(afterHeader);
    struct Bomb {
        const char* name;
        std::string bytes;
    };
    // At 4 bytes a pixel, 16383 x 16383 would need about 1 GiB. 4097 is one more than the 4096
    // accepted at the end of this test.
    const std::vector<Bomb> bombs = {
        {"text-2gib.png", hugeText},
        {"header-16383.png", withHeaderSize(16383, 16383)},
        {"wider-than-a-texture.png", withHeaderSize(4097, 4)},
        {"taller-than-a-texture.png", withHeaderSize(4, 4097)},
    };
    std::vector<std::string> paths;
    for (const Bomb& b : bombs) {
        std::ofstream(path(b.name), std::ios::binary) << b.bytes;
        paths.push_back(path(b.name));
    }
    EXPECT_LT(hugeText.size(), 200u);
    // Taken after the files are built, so that only the opens count.
    const size_t before = peakMemory();
    ASSERT_GT(before, 0u);
    for (const std::string& p : paths) EXPECT_EQ(open(p), nullptr) << p;
    // The limit is 64 MiB, far below what the large claims would take. The peak counts address
    // space, so even a large block that is never touched would be noticed.
    EXPECT_LT(peakMemory() - before, size_t(64) << 20) << "a picture bomb took its memory";

    // The largest texture itself is a picture.
    const std::string widest = write("widest.png", {4096, 1, 8, PNG_COLOR_TYPE_GRAY, std::vector<unsigned>(4096, 200)});
    Object* o = open(widest);
    ASSERT_NE(o, nullptr);
    // The width is read before the disposal because the header belongs to the object.
    EXPECT_EQ(4096, attributesOf(o).header->bmh_Width);
    DisposeDTObject(o);
}

TEST_F(Datatypes, OnlyPicturesAreOpenedAndTheJournalSaysSo) {
    const std::string p = write("one.png", {1, 1, 8, PNG_COLOR_TYPE_GRAY, {5}});
    journal::enable(true);
    journal::clear();
    // The file is a good picture, so asking for another group is the only reason for the refusal.
    TagItem sound[] = {{DTA_GroupID, 0x736F756E}, {TAG_DONE, 0}};
    EXPECT_EQ(NewDTObjectA(const_cast<char*>(p.c_str()), sound), nullptr);
    // Fails just the next call. The same open then succeeds, which shows that neither the file nor
    // the tags were to blame.
    faults::set("NewDTObjectA", 0, 1);
    EXPECT_EQ(open(p), nullptr);
    Object* o = open(p);
    ASSERT_NE(o, nullptr);
    faults::set("GetDTAttrsA", 0, 1);
    EXPECT_EQ(attributesOf(o).stored, 0u);
    EXPECT_EQ(attributesOf(o).stored, 5u);
    DisposeDTObject(o);
    // Disposing of null is allowed and leaves no line, which is why the expected journal ends with
    // a single DisposeDTObject().
    DisposeDTObject(nullptr);
    const std::string q = "NewDTObjectA(\"" + p + "\") -> ";
    // Comparing the whole journal checks the order and the absence of further calls as well as the
    // texts.
    EXPECT_EQ(journal::lines(),
              (std::vector<std::string>{q + "null", q + "null", q + "ok",
                                        "GetDTAttrsA(PDTA_CRegs, PDTA_NumColors, PDTA_BitMapHeader, PDTA_BitMap, "
                                        "PDTA_AlphaChannel) -> 0",
                                        "GetDTAttrsA(PDTA_CRegs, PDTA_NumColors, PDTA_BitMapHeader, PDTA_BitMap, "
                                        "PDTA_AlphaChannel) -> 5",
                                        "DisposeDTObject()"}));
}

TEST_F(Datatypes, OurLogoFromTheProgramDirectory) {
    // PROGDIR: is the AmigaDOS name for the directory the program was started from, so the test
    // needs the built data beside it.
    Object* o = open("PROGDIR:ZelmorData/KAVRO.png");
    ASSERT_NE(o, nullptr) << "the build writes ZelmorData/KAVRO.png";
    Attributes a = attributesOf(o);
    EXPECT_EQ(a.stored, 5u);
    EXPECT_EQ(a.header->bmh_Width, 128);
    EXPECT_EQ(a.header->bmh_Height, 128);
    EXPECT_NE(a.alpha, 0u);
    // The pixel at x, y starts at byte (y * 128 + x) * 4, with its alpha at + 3. The last corner,
    // for example, is pixel 127 * 128 + 127 = 16383.
    const std::vector<UBYTE> rgba = readAll(o, 128, 128, PBPAFMT_RGBA);
    // Opaque light corners: the grid is drawn with the blend of these four.
    for (size_t corner : {size_t(0), size_t(127), size_t(127 * 128), size_t(128 * 128 - 1)})
        for (int c = 0; c < 4; ++c) EXPECT_GE(rgba[corner * 4 + size_t(c)], 0xC0) << corner;
    // A transparent background around an opaque ring.
    EXPECT_EQ(rgba[(size_t(1) * 128 + 1) * 4 + 3], 0);
    // The pixel at x 7, y 64 lies on the left side of the ring, halfway down.
    EXPECT_EQ(rgba[(size_t(64) * 128 + 7) * 4 + 3], 255);
    DisposeDTObject(o);
}

}  // namespace
