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
