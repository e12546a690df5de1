// Draws Zelmor's logo, a 128x128 RGBA picture: a ring around a bold "Z" on
// a transparent background, written as a PNG.
//
//   make_logo OUT.png
//   make_logo --icon SIZE OUT.png
//
// The second form draws the application's icon: the same shape at SIZE by
// SIZE pixels, the right way round and without the tinted corners.
//
// The four corner pixels are opaque and a light ice blue. The grid is drawn
// with the logo texture still bound at the texture coordinate (1, 1); with
// linear filtering and repeat wrapping that sample blends exactly the four
// corner texels, so they set the tint of the whole grid while the logo is on.
//
// The logo square is textured from s = 1 on its left to s = 0 on its right,
// so the picture is drawn mirrored left to right and reads the right way
// round on the screen.
//
// The output is deterministic: the same bytes on every run (no time stamp,
// fixed compression settings, no randomness).
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kSize = 128;
constexpr int kSamples = 4;  // per axis, for smooth edges

// Signed distance from p to the segment a-b, minus the half width: <= 0 inside.
double segment(double px, double py, double ax, double ay, double bx, double by, double halfWidth) {
    const double dx = bx - ax, dy = by - ay;
    double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const double ex = px - (ax + t * dx), ey = py - (ay + t * dy);
    return std::sqrt(ex * ex + ey * ey) - halfWidth;
}

// True when the point (in pixels, origin top left) lies on the logo.
bool inside(double x, double y) {
    const double cx = kSize / 2.0, cy = kSize / 2.0;
    const double r = std::hypot(x - cx, y - cy);
    if (r >= 52.0 && r <= 61.0) return true;  // the ring
    // The "Z", mirrored: top bar, diagonal, bottom bar.
    x = kSize - x;
    const double half = 5.5;
    if (segment(x, y, 38, 40, 90, 40, half) <= 0) return true;
    if (segment(x, y, 88, 42, 40, 86, half + 0.5) <= 0) return true;
    if (segment(x, y, 38, 88, 90, 88, half) <= 0) return true;
    return false;
}

// The colour at a point: a diagonal blend from light cyan to violet.
void colourAt(double x, double y, unsigned char rgb[3]) {
    const double t = (x + y) / (2.0 * (kSize - 1));
    const double from[3] = {90, 220, 255}, to[3] = {170, 80, 255};
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<unsigned char>(std::lround(from[i] + (to[i] - from[i]) * t));
}

// The logo at `size` by `size` pixels; `mirrored` as the texture needs it.
std::vector<unsigned char> drawShape(int size, bool mirrored) {
    const double scale = double(kSize) / size;
    std::vector<unsigned char> pixels(size_t(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    double px = (x + (sx + 0.5) / kSamples) * scale, py = (y + (sy + 0.5) / kSamples) * scale;
                    covered += inside(mirrored ? px : kSize - px, py) ? 1 : 0;
                }
            }
            unsigned char* p = &pixels[(size_t(y) * size + x) * 4];
            // Transparent pixels keep the shape's colour, so that filtering
            // at the edges fades the colour out instead of darkening it.
            colourAt((x + 0.5) * scale, (y + 0.5) * scale, p);
            p[3] = static_cast<unsigned char>((covered * 255 + kSamples * kSamples / 2) / (kSamples * kSamples));
        }
    }
    return pixels;
}

std::vector<unsigned char> draw() {
    std::vector<unsigned char> pixels = drawShape(kSize, true);
    for (int corner : {0, kSize - 1, (kSize - 1) * kSize, kSize * kSize - 1}) {
        unsigned char* p = &pixels[size_t(corner) * 4];
        p[0] = 200;
        p[1] = 230;
        p[2] = p[3] = 255;
    }
    return pixels;
}

bool writePng(const char* path, const std::vector<unsigned char>& pixels, int size) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, png_uint_32(size), png_uint_32(size), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) png_write_row(png, &pixels[size_t(y) * size_t(size) * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int size = kSize;
    const char* out = argc == 2 ? argv[1] : nullptr;
    if (argc == 4 && std::strcmp(argv[1], "--icon") == 0) {
        size = std::atoi(argv[2]);
        out = size >= 8 && size <= 1024 ? argv[3] : nullptr;
    }
    if (!out) {
        std::fprintf(stderr, "usage: make_logo OUT.png | make_logo --icon SIZE OUT.png (SIZE 8 to 1024)\n");
        return 2;
    }
    std::vector<unsigned char> pixels = argc == 4 ? drawShape(size, false) : draw();
    if (!writePng(out, pixels, size)) {
        std::fprintf(stderr, "make_logo: cannot write %s\n", out);
        std::remove(out);
        return 1;
    }
    return 0;
}
