/*
 * Turns recordings and PNG files into plain structures that tests can inspect, and writes small
 * PNGs from raw samples. The two readers start from a result marked invalid and set the mark only
 * at the very end, so an early return may leave partly filled fields that must not be taken as a
 * whole picture. The reader lets libpng convert to 8-bit RGBA, while the writer packs the samples
 * itself and keeps their bit depth and colour type.
 */
#include "support/pictures.h"

#include <png.h>

#include <cstdio>
#include <cstring>

// Takes the header line, then steps through the frames, each a FRAME line followed by a fixed
// number of bytes. Damaged data ends the walk with `valid` still false, but the frames read so far
// stay in the list. A header with no frames after it counts as valid.
Y4mVideo parseY4m(const std::string& bytes) {
    Y4mVideo video;
    size_t end = bytes.find('\n');
    if (end == std::string::npos || bytes.compare(0, 10, "YUV4MPEG2 ") != 0) return video;
    video.header = bytes.substr(0, end);
    if (std::sscanf(strstr(video.header.c_str(), " W"), " W%d", &video.width) != 1) return video;
    if (std::sscanf(strstr(video.header.c_str(), " H"), " H%d", &video.height) != 1) return video;
    // A full luma plane plus two chroma planes of a quarter the size: 160 by 120 gives 19200 * 3 /
    // 2 = 28800 bytes.
    size_t frameSize = size_t(video.width) * size_t(video.height) * 3 / 2;
    size_t pos = end + 1;
    while (pos < bytes.size()) {
        // A FRAME line may carry parameters, so the data is found by the line's end and not at a
        // fixed distance.
        size_t lineEnd = bytes.find('\n', pos);
        if (lineEnd == std::string::npos || bytes.compare(pos, 5, "FRAME") != 0) return video;
        pos = lineEnd + 1;
        if (pos + frameSize > bytes.size()) return video;
        video.frames.push_back(bytes.substr(pos, frameSize));
        pos += frameSize;
    }
    video.valid = true;
    return video;
}

RgbPicture readPng(const std::string& path) {
    RgbPicture picture;
    png_image image;
    // libpng's simplified interface expects the structure zeroed, with only the version filled in.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    // Asks libpng to convert whatever the file holds. It must be set before PNG_IMAGE_SIZE, which
    // computes the buffer size from it.
    image.format = PNG_FORMAT_RGBA;
    picture.channels = 4;
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, top row first, as RgbPicture::at() expects.
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) return picture;
    picture.valid = true;
    return picture;
}

namespace {
// Samples per pixel; a palette picture has one, the index of its colour.
int channelsOf(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_PALETTE: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        default: return 4;
    }
}
}  // namespace

bool writePng(const std::string& path, const PngLayout& s) {
    // Pack the samples of each row at the bit depth, big-endian.
    const int n = channelsOf(s.colourType);
    // Rounded up to whole bytes: three 4-bit samples are 12 bits and take 2 bytes.
    const size_t rowBytes = (size_t(s.width) * size_t(n) * size_t(s.bitDepth) + 7) / 8;
    // Checked before the file is opened, so a layout of the wrong size leaves no file behind.
    if (s.samples.size() != size_t(s.width) * size_t(s.height) * size_t(n)) return false;
    std::vector<std::vector<png_byte>> rows(size_t(s.height), std::vector<png_byte>(rowBytes));
    for (int y = 0; y < s.height; ++y)
        for (int i = 0; i < s.width * n; ++i) {
            const unsigned v = s.samples[size_t(y) * size_t(s.width * n) + size_t(i)];
            png_byte* row = rows[size_t(y)].data();
            if (s.bitDepth == 16) {
                row[i * 2] = png_byte(v >> 8);
                row[i * 2 + 1] = png_byte(v);
            } else if (s.bitDepth == 8) {
                row[i] = png_byte(v);
            } else {
                const int bit = i * s.bitDepth;
                // The first sample goes into the highest bits. At depth 2, sample 1 starts at bit
                // 2 and is shifted by 8 - 2 - 2 = 4, so a value of 3 becomes 0x30. The OR relies
                // on zeroed rows and on values that fit the depth.
                row[bit / 8] |= png_byte(v << (8 - s.bitDepth - bit % 8));
            }
        }
    std::vector<png_color> palette;
    for (const PngColour& c : s.palette) palette.push_back({c.red, c.green, c.blue});

    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error during writing by jumping back to this point with a non-zero result.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    // Turns off libpng's check for indices beyond the palette, so a test can write such a picture.
    png_set_check_for_invalid_index(png, 0);
    png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.bitDepth, s.colourType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette is set before its transparency, which refers to its entries and may be shorter
    // than it.
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!s.paletteAlpha.empty())
        png_set_tRNS(png, info, const_cast<png_bytep>(s.paletteAlpha.data()), int(s.paletteAlpha.size()), nullptr);
    if (s.transparentGrey >= 0) {
        png_color_16 grey{};
        grey.gray = png_uint_16(s.transparentGrey);
        png_set_tRNS(png, info, nullptr, 0, &grey);
    }
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may reach the disk only now, so a failing close counts as a failed write.
    return std::fclose(f) == 0;
}
