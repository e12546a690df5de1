// Reading what the program drew: YUV4MPEG2 recordings and PNG frames.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Y4mVideo {
    bool valid = false;
    int width = 0, height = 0;
    std::string header;
    std::vector<std::string> frames;  // each the I420 planes of one frame
    // The luma of pixel (x, y) of frame f.
    int luma(size_t f, int x, int y) const { return uint8_t(frames[f][size_t(y) * size_t(width) + size_t(x)]); }
};
Y4mVideo parseY4m(const std::string& bytes);

struct RgbPicture {
    bool valid = false;
    int width = 0, height = 0;
    int channels = 0;  // 3 or 4
    std::vector<uint8_t> pixels;  // rows top first
    const uint8_t* at(int x, int y) const {
        return &pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels)];
    }
};
RgbPicture readPng(const std::string& path);  // 8-bit RGB or RGBA

// A small PNG for a test to write: its header, every sample (each channel of
// each pixel, row by row, packed at the bit depth when written), and the
// palette and transparency chunks when given.
struct PngColour {
    uint8_t red, green, blue;
};
struct PngLayout {
    int width = 1, height = 1, bitDepth = 8;
    int colourType = 2;  // PNG_COLOR_TYPE_*: 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    std::vector<unsigned> samples;
    std::vector<PngColour> palette;
    std::vector<uint8_t> paletteAlpha;  // tRNS of a palette picture
    int transparentGrey = -1;  // tRNS of a grey picture
    bool interlaced = false;
};
// Writes `layout` to `path`; pens beyond the palette are written as given (a
// test may mean them). False when the file cannot be written.
bool writePng(const std::string& path, const PngLayout& layout);
