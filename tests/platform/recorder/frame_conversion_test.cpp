// The recorder's conversions against a plain per-pixel model of them, on
// random pictures of odd and even sizes, cropped and padded, 8-bit frames,
// frames stored bottom first, and rows converted in several pieces, with
// each build of the conversion loops; and frames converted piece by piece
// as they are drawn give the same planes as the whole frame.
#include "recorder/frame_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {
using namespace platform;

// The conversion one pixel at a time, with divisions: the picture is the
// frame's top-left corner, black beyond it, pens as grey.
uint32_t pixelAt(const ShownFrame& f, int x, int y) {
    if (x >= f.width || y >= f.height) return 0xFF000000u;
    const UBYTE* row = f.top + ptrdiff_t(y) * f.pitch;
    if (!f.deep) return 0xFF000000u | uint32_t(row[x]) * 0x010101u;
    uint32_t p;
    std::memcpy(&p, row + 4 * x, 4);
    return p;
}
int clampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
std::vector<uint8_t> modelPlanes(const ShownFrame& f, VideoSize v) {
    const int w = v.width, h = v.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<uint8_t> out(size_t(w) * h + 2 * size_t(cw) * ch);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = pixelAt(f, x, y);
            const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
            out[size_t(y) * w + x] = uint8_t(clampByte((19595 * r + 38470 * g + 7471 * b + 32768) >> 16));
        }
    for (int j = 0; j < ch; ++j)
        for (int i = 0; i < cw; ++i) {
            int r = 0, g = 0, b = 0, n = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    if (2 * i + dx >= w || 2 * j + dy >= h) continue;
                    const uint32_t p = pixelAt(f, 2 * i + dx, 2 * j + dy);
                    r += p >> 16 & 0xFF, g += p >> 8 & 0xFF, b += p & 0xFF, ++n;
                }
            r = (r + n / 2) / n, g = (g + n / 2) / n, b = (b + n / 2) / n;
            const size_t at = size_t(w) * h + size_t(j) * cw + i;
            out[at] = uint8_t(clampByte((-11058 * r - 21710 * g + 32768 * b + (128 << 16) + 32768) >> 16));
            out[at + size_t(cw) * ch] = uint8_t(
                clampByte((32768 * r - 27439 * g - 5329 * b + (128 << 16) + 32768) >> 16));
        }
    return out;
}

// The encoders' limited-range planes, in doubles: the picture rounded up to
// even by repeating its last column and row, each value within half a level
// (and a little for the fixed point) of the exact one, chroma of the rounded
// mean colour of each 2x2 block. The largest distance found.
double videoPlanesDistance(const ShownFrame& f, VideoSize v, bool hd, const std::vector<uint8_t>& planes) {
    const double kr = hd ? 0.2126 : 0.299, kb = hd ? 0.0722 : 0.114, kg = 1 - kr - kb;
    const int cw = (v.width + 1) & ~1, ch = (v.height + 1) & ~1;
    auto at = [&](int x, int y) { return pixelAt(f, std::min(x, v.width - 1), std::min(y, v.height - 1)); };
    double worst = 0;
    auto check = [&](size_t index, double exact) { worst = std::max(worst, std::abs(planes[index] - exact)); };
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            const uint32_t p = at(x, y);
            check(size_t(y) * cw + x,
                  16 + 219.0 / 255 * (kr * (p >> 16 & 0xFF) + kg * (p >> 8 & 0xFF) + kb * (p & 0xFF)));
        }
    for (int j = 0; j < ch / 2; ++j)
        for (int i = 0; i < cw / 2; ++i) {
            int sum[3] = {};
            for (int d = 0; d < 4; ++d) {
                const uint32_t p = at(2 * i + d % 2, 2 * j + d / 2);
                for (int c = 0; c < 3; ++c) sum[c] += p >> (16 - 8 * c) & 0xFF;
            }
            const double r = (sum[0] + 2) / 4, g = (sum[1] + 2) / 4, b = (sum[2] + 2) / 4;
            const double luma = kr * r + kg * g + kb * b;
            const size_t cb = size_t(cw) * ch + size_t(j) * (cw / 2) + i, cr = cb + size_t(cw / 2) * (ch / 2);
            check(cb, 128 + 224.0 / 255 * (b - luma) / (2 * (1 - kb)));
            check(cr, 128 + 224.0 / 255 * (r - luma) / (2 * (1 - kr)));
        }
    return worst;
}

struct Case {
    int frameW, frameH, videoW, videoH;
    bool deep, bottomFirst;
};

// Runs `body` with each build of the conversion loops this processor
// runs, and puts the one in use back.
template <typename Body>
void withEachBuild(Body body) {
    const ConversionSimd was = conversionSimd();
    for (ConversionSimd simd : {ConversionSimd::Portable, ConversionSimd::Avx2}) {
        if (!setConversionSimd(simd)) continue;
        SCOPED_TRACE(simd == ConversionSimd::Avx2 ? "AVX2" : "portable");
        body();
    }
    setConversionSimd(was);
}

std::vector<UBYTE> randomPixels(std::mt19937& random, size_t bytes) {
    std::vector<UBYTE> pixels(bytes);
    for (UBYTE& b : pixels) b = UBYTE(random());
    return pixels;
}

TEST(FrameConversion, MatchesThePerPixelModel) {
    withEachBuild([] {
        const Case cases[] = {
            {64, 48, 64, 48, true, false},  {33, 17, 33, 17, true, false}, {33, 17, 33, 17, true, true},
            {1, 1, 1, 1, true, false},      {2, 1, 2, 1, true, false},     {1, 3, 1, 3, true, false},
            {40, 30, 31, 21, true, false},  // cropped
            {20, 10, 31, 21, true, true},  // padded with black
            {31, 21, 31, 21, false, false},  // pens as grey
            {10, 30, 25, 20, false, true},  {200, 6, 200, 6, true, false},  // rows of several steps of the widest loops, and their tails
            {141, 9, 133, 7, true, true},
        };
        std::mt19937 random(7);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.frameW << "x" << c.frameH << " into " << c.videoW << "x" << c.videoH
                                            << (c.deep ? " deep" : " pens") << (c.bottomFirst ? " bottom first" : ""));
            const int bpp = c.deep ? 4 : 1, pitch = c.frameW * bpp + 8;
            // Random colours, with the extremes that clamp (pure red and blue).
            std::vector<UBYTE> pixels = randomPixels(random, size_t(pitch) * c.frameH);
            if (c.deep) {
                const uint32_t extremes[] = {0xFFFF0000u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF000000u};
                for (int i = 0; i < 4 && i < c.frameW; ++i) std::memcpy(&pixels[size_t(i) * 4], &extremes[i], 4);
            }
            ShownFrame frame;
            frame.width = c.frameW;
            frame.height = c.frameH;
            frame.deep = c.deep;
            frame.pitch = c.bottomFirst ? -pitch : pitch;
            frame.top = c.bottomFirst ? pixels.data() + size_t(pitch) * (c.frameH - 1) : pixels.data();
            const VideoSize video{c.videoW, c.videoH};
            std::vector<uint32_t> scratch(2 * size_t(c.videoW));
            std::vector<uint8_t> planes(planarSize(video), 0xAA);
            // In three pieces of row pairs, as bands on threads would take them.
            const int pairs = (c.videoH + 1) / 2, third = pairs / 3;
            convertToPlanar(frame, video, planes.data(), 0, third, scratch.data());
            convertToPlanar(frame, video, planes.data(), third, 2 * third, scratch.data());
            convertToPlanar(frame, video, planes.data(), 2 * third, pairs, scratch.data());
            EXPECT_EQ(planes, modelPlanes(frame, video));

            for (bool hd : {false, true}) {
                std::vector<uint32_t> room(2 * size_t((c.videoW + 1) & ~1));
                std::vector<uint8_t> limited(videoPlanarSize(video), 0xAA);
                const int rows = (c.videoH + 1) / 2;
                convertToVideoPlanar(frame, video, hd, limited.data(), 0, rows / 2, room.data());
                convertToVideoPlanar(frame, video, hd, limited.data(), rows / 2, rows, room.data());
                EXPECT_LT(videoPlanesDistance(frame, video, hd, limited), 0.51) << (hd ? "BT.709" : "BT.601");
            }

            std::vector<uint8_t> rgb(rgbSize(video));
            convertToRgb(frame, video, rgb.data(), 0, c.videoH, scratch.data());
            bool same = true;
            for (int y = 0; y < c.videoH; ++y)
                for (int x = 0; x < c.videoW; ++x) {
                    const uint32_t p = pixelAt(frame, x, y);
                    const uint8_t* o = &rgb[(size_t(y) * c.videoW + x) * 3];
                    same = same && o[0] == uint8_t(p >> 16) && o[1] == uint8_t(p >> 8) && o[2] == uint8_t(p);
                }
            EXPECT_TRUE(same);
        }
    });
}

// A frame handed over in pieces (as tiles are drawn: rectangles at even
// columns and rows, some coming twice, the last ones of odd size, each row
// from wherever the drawer holds it) converts into the planes of the whole
// frame, also where the picture crops the frame.
struct PieceSource {
    const uint32_t* pixels;
    int frameWidth, x, y;
};
const uint32_t* pieceRow(const void* source, int r) {
    const auto& s = *static_cast<const PieceSource*>(source);
    return s.pixels + size_t(s.y + r) * s.frameWidth + s.x;
}

TEST(FrameConversion, FramesConvertedInPiecesGiveTheWholeFramesPlanes) {
    withEachBuild([] {
        struct Split {
            int frameW, frameH, videoW, videoH, pieceW, pieceH;
        };
        std::mt19937 random(11);
        for (const Split& c : {Split{130, 70, 130, 70, 64, 32}, Split{131, 71, 131, 71, 64, 32},
                               Split{131, 71, 120, 61, 40, 20}, Split{97, 33, 97, 33, 200, 100}}) {
            SCOPED_TRACE(testing::Message() << c.frameW << "x" << c.frameH << " into " << c.videoW << "x" << c.videoH
                                            << " in pieces of " << c.pieceW << "x" << c.pieceH);
            std::vector<UBYTE> bytes = randomPixels(random, size_t(c.frameW) * c.frameH * 4);
            const auto* pixels = reinterpret_cast<const uint32_t*>(bytes.data());
            ShownFrame frame;
            frame.top = bytes.data();
            frame.pitch = c.frameW * 4;
            frame.width = c.frameW;
            frame.height = c.frameH;
            const VideoSize video{c.videoW, c.videoH};
            std::vector<uint32_t> scratch(2 * size_t(c.videoW));
            std::vector<uint8_t> whole(planarSize(video)), pieced(planarSize(video), 0xAA);
            convertToPlanar(frame, video, whole.data(), 0, (c.videoH + 1) / 2, scratch.data());
            for (int pass = 0; pass < 2; ++pass)
                for (int y = 0; y < c.frameH; y += c.pieceH)
                    for (int x = 0; x < c.frameW; x += c.pieceW) {
                        if (pass == 1 && (x + y) % 3 != 0) continue;  // some pieces come again
                        const PieceSource source{pixels, c.frameW, x, y};
                        FramePiece piece;
                        piece.x = x, piece.y = y;
                        piece.width = std::min(c.pieceW, c.frameW - x);
                        piece.height = std::min(c.pieceH, c.frameH - y);
                        piece.row = pieceRow;
                        piece.source = &source;
                        convertPieceToPlanar(piece, video, pieced.data());
                    }
            EXPECT_EQ(pieced, whole);
        }
    });
}

// The levels every player relies on: black and white at 16 and 235, greys
// without colour, and black where a frame could not be drawn.
TEST(FrameConversion, VideoPlanesPutBlackWhiteAndGreysWherePlayersExpectThem) {
    const uint32_t colours[] = {0xFF000000u, 0xFFFFFFFFu, 0xFF808080u};
    const uint8_t luma[] = {16, 235, 126};
    for (bool hd : {false, true})
        for (int i = 0; i < 3; ++i) {
            std::vector<uint32_t> pixels(4, colours[i]);
            ShownFrame frame;
            frame.top = reinterpret_cast<const UBYTE*>(pixels.data());
            frame.pitch = 8;
            frame.width = frame.height = 2;
            std::vector<uint32_t> room(4);
            std::vector<uint8_t> planes(platform::videoPlanarSize({2, 2}));
            convertToVideoPlanar(frame, {2, 2}, hd, planes.data(), 0, 1, room.data());
            EXPECT_EQ(planes, (std::vector<uint8_t>{luma[i], luma[i], luma[i], luma[i], 128, 128}))
                << std::hex << colours[i] << (hd ? " BT.709" : " BT.601");
        }
    std::vector<uint8_t> black(platform::videoPlanarSize({3, 3}));
    fillVideoPlanarBlack({3, 3}, black.data());
    std::vector<uint8_t> expected(16, 16);  // 4x4 luma, then 2x2 of each chroma
    expected.resize(24, 128);
    EXPECT_EQ(black, expected);
}

}  // namespace
