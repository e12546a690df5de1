// The soft renderer's rasteriser: which pixels a triangle covers and what
// happens to each of them (the depth test, then one colour, or a shader of
// the caller's for textured, smoothly shaded or blended fragments).
//
// Vertices are snapped to 1/256 of a pixel; a pixel is covered when its
// centre lies inside the triangle, or on a left edge or a bottom one (in
// GL's window coordinates, y up), so triangles that share an edge cover each
// of its pixels once. Depth is kept as the distance from the far end of the
// depth range, 1 - z, where a float is precise: most of a perspective view
// lies near z = 1. It is interpolated in single precision from the snapped
// positions, clamped to [0, 1] and tested as GL_LESS tests z (a fragment
// passes where its 1 - z is greater).
//
// The loops over the pixels come in two builds, a portable one and one for
// AVX2, which give the same bits: the coverage is integer arithmetic, the
// depth the same single-precision operations in the same order (no fused
// multiply-add). Which one runs is chosen once per process (soft_simd.h).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace platform::tinygl::soft {

// The colour and depth buffers drawn into: pixel (px, py), in GL's window
// coordinates, is at row `top - py` and column `px - left` of both (so row
// 0 is the highest). Colour pixels are 0xAARRGGBB words; every row of both
// has room for at least 8 values past the last pixel drawn, which the pixel
// loops may read and write back unchanged.
struct Target {
    uint8_t* colour = nullptr;
    ptrdiff_t colourStride = 0;  // bytes
    float* depth = nullptr;
    ptrdiff_t depthStride = 0;  // values
    int left = 0, top = 0;
};

// Pixels in GL's window coordinates (row 0 at the bottom), bounds included.
struct PixelRect {
    int x0, y0, x1, y1;
    bool empty() const { return x0 > x1 || y0 > y1; }
};

// A vertex for the rasteriser: its window position less half a pixel, in
// 1/256 pixel (so pixel (i, j)'s centre is at (256 i, 256 j)), and 1 less
// its window depth.
struct RasterVertex {
    int32_t x, y;
    float z;  // 1 - window z
};

// 1 - z over the triangle: (z0 + dzdy (py - y0)) + dzdx (px - x0).
struct DepthPlane {
    float z0, dzdx, dzdy, x0, y0;
};

// What the covered pixels become. Without a shader every covered pixel
// (that passes the depth test) takes `colour`; with one, the shader is
// called for each with its position, depth and pixel, and writes it; or,
// without the depth test, once for each row's run of covered pixels
// [px0, px1] (`pixels` the first one's), which must give the same pixels.
struct Shading {
    bool depthTest = false;
    uint32_t colour = 0;
    void (*shade)(void* self, int px, int py, float z, uint8_t* pixel) = nullptr;
    void (*shadeRun)(void* self, int py, int px0, int px1, uint8_t* pixels) = nullptr;
    void* self = nullptr;
};

// Twice the signed area of the snapped triangle, in (1/256 pixel)^2:
// positive when its vertices run counter-clockwise in window coordinates.
int64_t doubleArea(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c);

// A triangle ready to be drawn: its vertices counter-clockwise, the pixels
// whose centres its bounding box holds, and its depth.
struct Triangle {
    RasterVertex v[3];
    PixelRect bounds;
    DepthPlane depth;
};
// False for a triangle without area, which draws nothing.
bool setUp(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, Triangle* out);
// Draws it over the pixels of `clip`.
void drawTriangle(const Target& target, const PixelRect& clip, const Triangle& triangle, const Shading& shading);

// Two triangles of one colour drawn as one: the strip's pair (v0, v1, v2)
// and (v2, v1, v3), where together they make a convex quadrilateral. A
// pixel goes to the triangle on its side of the diagonal v1-v2 and takes
// that triangle's depth, so the pixels are exactly those of the two drawn
// one after the other, with half the work per row.
struct Quad {
    DepthPlane first, second;  // of the two triangles, as setUp makes them
    RasterVertex corner[4];  // counter-clockwise
    RasterVertex diagonal[2];  // the first triangle's edge v1-v2, counter-clockwise for it
    PixelRect bounds;
};
// False where the pair cannot be drawn as one: either triangle without
// area, the two of opposite facing, the quadrilateral not convex, or an end
// of the diagonal on a pixel's centre (whose owner depends on edges the
// quadrilateral does not have). `facing` is the sign of both areas.
bool setUpQuad(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, const RasterVertex& v3,
               Quad* out, int* facing);
// Draws it over the pixels of `clip` with one colour (no shader).
void drawQuad(const Target& target, const PixelRect& clip, const Quad& quad, const Shading& shading);

// The three edge functions of a triangle over a rectangle:
// F_i(px, py) = f[i] + a[i] (px - x0) + b[i] (py - y0); a pixel is covered
// when all three are >= 0. Edge i matters only on the rows its segment
// spans, rows first[i] to last[i] from the rectangle's bottom (a row outside
// is inside it wherever it is inside the other two). Internal to the
// rasteriser's builds.
struct Edges {
    int count;  // 3 for a triangle, 4 for a quadrilateral, 1 for a diagonal alone
    int64_t f[4], a[4], b[4];
    int first[4], last[4];
};

// The most rows a rectangle given to the pixel loops has; a taller one is
// drawn in bands of this height.
constexpr int kMostRows = 64;

// The covered pixels of each row of such a rectangle, found exactly with
// integer arithmetic: row y's run is [first[y], last[y]] from the
// rectangle's left, empty where first > last. A triangle is convex, so a
// row's covered pixels are one run: at or right of every left edge, at or
// left of every right one. Both builds of the pixel loops start from it.
//
// With F(x) = G + a x on a row and G = q |a| + r (0 <= r < |a|), an edge's
// bound on the row is x >= -q (a > 0, a left edge) or x <= q (a < 0); an
// edge level with the rows (a = 0) keeps its row whole where G >= 0 and
// empties it elsewhere. From row to row G grows by b, so q and r are
// stepped with one addition each and a carry.
inline void findRuns(const Edges& e, int width, int height, int32_t* first, int32_t* last) {
    for (int y = 0; y < height; ++y) first[y] = 0, last[y] = width - 1;
    for (int i = 0; i < e.count; ++i) {
        const int from = e.first[i] > 0 ? e.first[i] : 0;
        const int to = e.last[i] < height - 1 ? e.last[i] : height - 1;
        if (from > to) continue;
        const int64_t a = e.a[i], b = e.b[i];
        const int64_t span = a == 0 ? 1 : a > 0 ? a : -a;
        // n / d rounded down (d > 0): a division in double precision, far
        // cheaper than one of 64-bit integers, then made exact.
        auto floorDiv = [](int64_t n, int64_t d) {
            int64_t q = int64_t(double(n) / double(d));
            while (q * d > n) --q;
            while ((q + 1) * d <= n) ++q;
            return q;
        };
        const int64_t g = e.f[i] + b * from;
        int64_t q = floorDiv(g, span), r = g - q * span;
        const int64_t qStep = floorDiv(b, span), rStep = b - qStep * span;
        if (a > 0) {
            for (int y = from; y <= to; ++y) {
                const int64_t bound = -q;
                if (bound > first[y]) first[y] = int32_t(bound < width ? bound : width);
                r += rStep;
                const int64_t carry = r >= span;
                r -= carry ? span : 0;
                q += qStep + carry;
            }
        } else if (a < 0) {
            for (int y = from; y <= to; ++y) {
                if (q < last[y]) last[y] = int32_t(q > -1 ? q : -1);
                r += rStep;
                const int64_t carry = r >= span;
                r -= carry ? span : 0;
                q += qStep + carry;
            }
        } else {
            for (int y = from; y <= to; ++y)
                if (g + b * (y - from) < 0) last[y] = -1;
        }
    }
}

using RectLoop = void (*)(const Target&, const PixelRect&, const Edges&, const DepthPlane&, const Shading&);
void drawRectPortable(const Target&, const PixelRect&, const Edges&, const DepthPlane&, const Shading&);
void drawRectAvx2(const Target&, const PixelRect&, const Edges&, const DepthPlane&, const Shading&);
// A quadrilateral's rectangle: its four edges, the diagonal alone (its
// function holds on the first triangle's side) and both depths.
using QuadLoop = void (*)(const Target&, const PixelRect&, const Edges& outline, const Edges& diagonal,
                          const DepthPlane& first, const DepthPlane& second, const Shading&);
void drawQuadPortable(const Target&, const PixelRect&, const Edges&, const Edges&, const DepthPlane&, const DepthPlane&,
                      const Shading&);
void drawQuadAvx2(const Target&, const PixelRect&, const Edges&, const Edges&, const DepthPlane&, const DepthPlane&,
                  const Shading&);

// The clamp of 1 - z to [0, 1] as the vector units take it: not-a-number
// becomes 0 (the far end).
inline float clampDepth(float z) {
    z = z > 0.0f ? z : 0.0f;  // maxps(z, 0)
    return z < 1.0f ? z : 1.0f;  // minps(z, 1)
}

}  // namespace platform::tinygl::soft
