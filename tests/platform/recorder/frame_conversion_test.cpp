// The recorder's conversions against a plain per-pixel model of them, on
// random pictures of odd and even sizes, cropped and padded, 8-bit frames,
// frames stored bottom first, and rows converted in several pieces.
#include "recorder/frame_conversion.h"

#include <gtest/gtest.h>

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

struct Case {
    int frameW, frameH, videoW, videoH;
    bool deep, bottomFirst;
};

TEST(FrameConversion, MatchesThePerPixelModel) {
    const Case cases[] = {
        {64, 48, 64, 48, true, false},  {33, 17, 33, 17, true, false}, {33, 17, 33, 17, true, true},
        {1, 1, 1, 1, true, false},      {2, 1, 2, 1, true, false},     {1, 3, 1, 3, true, false},
        {40, 30, 31, 21, true, false},  // cropped
        {20, 10, 31, 21, true, true},  // padded with black
        {31, 21, 31, 21, false, false},  // pens as grey
        {10, 30, 25, 20, false, true},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameW << "x" << c.frameH << " into " << c.videoW << "x" << c.videoH
                                        << (c.deep ? " deep" : " pens") << (c.bottomFirst ? " bottom first" : ""));
        const int bpp = c.deep ? 4 : 1, pitch = c.frameW * bpp + 8;
        std::vector<UBYTE> pixels(size_t(pitch) * c.frameH);
        // Random colours, with the extremes that clamp (pure red and blue).
        for (UBYTE& b : pixels) b = UBYTE(random());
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

        std::vector<uint32_t> argb(size_t(c.videoW) * c.videoH);
        convertToArgb(frame, video, argb.data(), 0, c.videoH);
        same = true;
        for (int y = 0; y < c.videoH; ++y)
            for (int x = 0; x < c.videoW; ++x) same = same && argb[size_t(y) * c.videoW + x] == pixelAt(frame, x, y);
        EXPECT_TRUE(same);
    }
}

}  // namespace
