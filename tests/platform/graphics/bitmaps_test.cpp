// Bitmaps: sizes, depths, zeroed pixels, the pens of ReadPixelLine8.
#include "graphics/bitmap_store.h"
#include "platform/intuition/headless_fixture.h"
#include "support/faults.h"
#include "support/journal_lines.h"

namespace {
using GraphicsBitMaps = HeadlessIntuition;

TEST_F(GraphicsBitMaps, AllocationsByDepth) {
    // The flags 0x13 include the bit of BMF_CLEAR, which the journal shows as 0x1, so the pixels
    // of this bitmap are checked for zero below.
    BitMap* deep = AllocBitMap(640, 480, 32, 0x13, nullptr);
    BitMap* pens = AllocBitMap(3, 2, 8, BMF_CLEAR, nullptr);
    ASSERT_NE(nullptr, deep);
    ASSERT_NE(nullptr, pens);
    EXPECT_EQ(640, deep->Width);
    EXPECT_EQ(480, deep->Rows);
    EXPECT_EQ(32, deep->Depth);
    // Only a lower bound is checked, as a row may be padded. Code that walks the pixels has to
    // step by BytesPerRow, not by the width.
    EXPECT_GE(deep->BytesPerRow, 640 * 4);
    EXPECT_EQ(0x13, deep->Flags);
    EXPECT_GE(pens->BytesPerRow, 3);
    EXPECT_LT(pens->BytesPerRow, 3 * 4) << "one byte a pen";
    const std::string deepId = platform::graphics::bitmapId(deep), pensId = platform::graphics::bitmapId(pens);
    EXPECT_EQ(deepId.substr(0, 2), "bm");
    EXPECT_EQ(std::stoi(deepId.substr(2)) + 1, std::stoi(pensId.substr(2))) << "numbered in order";
    bool zero = true;
    // The loop covers whole rows, so any padding at their ends must be zero as well.
    for (size_t i = 0; i < size_t(deep->BytesPerRow) * deep->Rows; ++i) zero = zero && deep->Pixels[i] == 0;
    EXPECT_TRUE(zero);
    FreeBitMap(deep);
    FreeBitMap(deep);  // freed already: nothing happens
    FreeBitMap(nullptr);
    FreeBitMap(pens);
    // Four lines are expected for six calls: the second free of the same bitmap and the free of
    // null leave no trace.
    EXPECT_EQ((std::vector<std::string>{"AllocBitMap(640, 480, 32, 0x13) -> " + deepId,
                                        "AllocBitMap(3, 2, 8, 0x1) -> " + pensId, "FreeBitMap(" + deepId + ")",
                                        "FreeBitMap(" + pensId + ")"}),
              journal::lines());
}

TEST_F(GraphicsBitMaps, RefusedSizesDepthsAndFault) {
    // Each entry breaks one limit while its other values are acceptable: a zero width, height or
    // depth, a depth above 32, and a width or height that is too large.
    const struct {
        ULONG width, height, depth;
    } refused[] = {{0, 10, 32}, {10, 0, 32}, {10, 10, 0}, {10, 10, 33}, {100000, 10, 32}, {10, 70000, 8}};
    for (const auto& r : refused)
        EXPECT_EQ(nullptr, AllocBitMap(r.width, r.height, r.depth, 0, nullptr))
            << r.width << "x" << r.height << "x" << r.depth;
    // With these arguments the first allocation succeeds and the second fails, so the null below
    // comes from the fault and not from the size or depth.
    faults::set("AllocBitMap", 1, 1);
    BitMap* first = AllocBitMap(4, 4, 24, 0, nullptr);
    EXPECT_NE(nullptr, first);
    EXPECT_EQ(nullptr, AllocBitMap(4, 4, 24, 0, nullptr));
    EXPECT_EQ("AllocBitMap(4, 4, 24, 0x0) -> null", journal::lines().back());
    FreeBitMap(first);
}

TEST_F(GraphicsBitMaps, ReadPixelLine8ReadsPensWithinTheBitmap) {
    BitMap* pens = AllocBitMap(6, 3, 8, BMF_CLEAR, nullptr);
    ASSERT_NE(nullptr, pens);
    // Only row 1 is filled, with pens 10 to 15, so a read from another row would give zeros.
    for (int x = 0; x < 6; ++x) pens->Pixels[1 * pens->BytesPerRow + x] = UBYTE(10 + x);
    RastPort rp, temp;
    InitRastPort(&rp);
    InitRastPort(&temp);
    rp.BitMap = pens;
    UBYTE line[8] = {};
    EXPECT_EQ(3, ReadPixelLine8(&rp, 2, 1, 3, line, &temp));
    // Three pens from column 2 are 12, 13 and 14. The fourth byte stays 0, since nothing is
    // written past the count.
    EXPECT_EQ((std::vector<UBYTE>{12, 13, 14, 0}), std::vector<UBYTE>(line, line + 4));
    // The filler makes untouched bytes visible. From column 4 of 6 only two pens remain, so the
    // third byte must still be 0xEE although 8 were asked for.
    std::fill(std::begin(line), std::end(line), 0xEE);
    EXPECT_EQ(2, ReadPixelLine8(&rp, 4, 1, 8, line, &temp)) << "stops at the right edge";
    EXPECT_EQ((std::vector<UBYTE>{14, 15, 0xEE}), std::vector<UBYTE>(line, line + 3));
    EXPECT_EQ(0, ReadPixelLine8(&rp, 0, 3, 6, line, &temp)) << "below the last row";
    // Column 6 is the first one past the right edge, as row 3 above is the first below the last.
    EXPECT_EQ(0, ReadPixelLine8(&rp, 6, 0, 6, line, &temp));
    EXPECT_EQ(0, ReadPixelLine8(nullptr, 0, 0, 6, line, &temp));

    BitMap* deep = AllocBitMap(6, 3, 32, BMF_CLEAR, nullptr);
    rp.BitMap = deep;
    EXPECT_EQ(0, ReadPixelLine8(&rp, 0, 0, 6, line, &temp)) << "a deep bitmap has no pens";
    FreeBitMap(deep);
    FreeBitMap(pens);
}
}  // namespace
