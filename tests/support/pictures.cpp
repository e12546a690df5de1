#include "support/pictures.h"

#include <png.h>

#include <cstdio>
#include <cstring>

Y4mVideo parseY4m(const std::string& bytes) {
    Y4mVideo video;
    size_t end = bytes.find('\n');
    if (end == std::string::npos || bytes.compare(0, 10, "YUV4MPEG2 ") != 0) return video;
    video.header = bytes.substr(0, end);
    if (std::sscanf(strstr(video.header.c_str(), " W"), " W%d", &video.width) != 1) return video;
    if (std::sscanf(strstr(video.header.c_str(), " H"), " H%d", &video.height) != 1) return video;
    size_t frameSize = size_t(video.width) * size_t(video.height) * 3 / 2;
    size_t pos = end + 1;
    while (pos < bytes.size()) {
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
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    image.format = PNG_FORMAT_RGBA;
    picture.channels = 4;
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) return picture;
    picture.valid = true;
    return picture;
}
