// Draws Zelmor's logo, a 128x128 RGBA picture: a ring around a bold "Z" on
// a transparent background, written as a PNG.
//
//   make_logo OUT.png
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

std::vector<unsigned char> draw() {
    std::vector<unsigned char> pixels(size_t(kSize) * kSize * 4);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx)
                    covered += inside(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples) ? 1 : 0;
            unsigned char* p = &pixels[(size_t(y) * kSize + x) * 4];
            // Transparent pixels keep the shape's colour, so that filtering
            // at the edges fades the colour out instead of darkening it.
            colourAt(x + 0.5, y + 0.5, p);
            p[3] = static_cast<unsigned char>((covered * 255 + kSamples * kSamples / 2) / (kSamples * kSamples));
        }
    }
    for (int corner : {0, kSize - 1, (kSize - 1) * kSize, kSize * kSize - 1}) {
        unsigned char* p = &pixels[size_t(corner) * 4];
        p[0] = 200;
        p[1] = 230;
        p[2] = p[3] = 255;
    }
    return pixels;
}

bool writePng(const char* path, const std::vector<unsigned char>& pixels) {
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
    png_set_IHDR(png, info, kSize, kSize, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kSize; ++y) png_write_row(png, &pixels[size_t(y) * kSize * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_logo OUT.png\n");
        return 2;
    }
    if (!writePng(argv[1], draw())) {
        std::fprintf(stderr, "make_logo: cannot write %s\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
