// The triangle set-up (edge functions in 64-bit integers, the depth plane)
// and the portable pixel loop.
#include "tinygl/soft_raster.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "tinygl/soft_simd.h"

namespace platform::tinygl::soft {
namespace {

constexpr int64_t kSubpixels = 256;

int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }

}  // namespace

int64_t doubleArea(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
    return (int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) - (int64_t(c.x) - a.x) * (int64_t(b.y) - a.y);
}

bool setUp(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, Triangle* out) {
    const int64_t area = doubleArea(a, b, c);
    if (area == 0) return false;
    // Counter-clockwise from here on: the inside is left of every edge.
    out->v[0] = a;
    out->v[1] = area > 0 ? b : c;
    out->v[2] = area > 0 ? c : b;
    const int64_t minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    const int64_t minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
    out->bounds = {int(ceilDiv(minX, kSubpixels)), int(ceilDiv(minY, kSubpixels)), int(floorDiv(maxX, kSubpixels)),
                   int(floorDiv(maxY, kSubpixels))};
    // The depth plane through the snapped vertices, from the first.
    const RasterVertex* v = out->v;
    const double x0 = double(v[0].x) / kSubpixels, y0 = double(v[0].y) / kSubpixels;
    const double e1x = double(v[1].x) / kSubpixels - x0, e1y = double(v[1].y) / kSubpixels - y0;
    const double e2x = double(v[2].x) / kSubpixels - x0, e2y = double(v[2].y) / kSubpixels - y0;
    const double det = e1x * e2y - e2x * e1y;
    const double dz1 = double(v[1].z) - v[0].z, dz2 = double(v[2].z) - v[0].z;
    out->depth = {v[0].z, float((dz1 * e2y - dz2 * e1y) / det), float((dz2 * e1x - dz1 * e2x) / det), float(x0),
                  float(y0)};
    return true;
}

void drawTriangle(const Target& t, const PixelRect& clip, const Triangle& tri, const Shading& shading) {
    const PixelRect r = {std::max(clip.x0, tri.bounds.x0), std::max(clip.y0, tri.bounds.y0),
                         std::min(clip.x1, tri.bounds.x1), std::min(clip.y1, tri.bounds.y1)};
    if (r.empty()) return;
    Edges e;
    for (int i = 0; i < 3; ++i) {
        const RasterVertex& from = tri.v[i];
        const RasterVertex& to = tri.v[(i + 1) % 3];
        const int64_t dx = int64_t(to.x) - from.x, dy = int64_t(to.y) - from.y;
        // A centre on the edge is inside for a left edge (the inside to its
        // right, in x) and a bottom one (the inside above it).
        const int64_t onEdge = dy < 0 || (dy == 0 && dx > 0) ? 0 : -1;
        e.a[i] = -dy * kSubpixels;
        e.b[i] = dx * kSubpixels;
        e.f[i] = dx * (r.y0 * kSubpixels - from.y) - dy * (r.x0 * kSubpixels - from.x) + onEdge;
        // The rows whose centres lie within the edge's height.
        const int64_t low = std::min(from.y, to.y), high = std::max(from.y, to.y);
        e.first[i] = int(std::max<int64_t>(ceilDiv(low, kSubpixels) - r.y0, 0));
        e.last[i] = int(std::min<int64_t>(floorDiv(high, kSubpixels) - r.y0, r.y1 - r.y0));
    }
    const RectLoop loop = rectLoop();
    // Bands of at most kMostRows rows, each with its edges at its bottom.
    for (PixelRect band = r; band.y0 <= r.y1; band.y0 += kMostRows) {
        band.y1 = std::min(r.y1, band.y0 + kMostRows - 1);
        Edges be = e;
        const int offset = band.y0 - r.y0;
        for (int i = 0; i < 3; ++i) {
            be.f[i] = e.f[i] + e.b[i] * offset;
            be.first[i] = e.first[i] - offset;
            be.last[i] = e.last[i] - offset;
        }
        loop(t, band, be, tri.depth, shading);
    }
}

void drawRectPortable(const Target& t, const PixelRect& r, const Edges& e, const DepthPlane& p, const Shading& s) {
    const int height = r.y1 - r.y0 + 1;
    int32_t firsts[kMostRows], lasts[kMostRows];
    findRuns(e, r.x1 - r.x0 + 1, height, firsts, lasts);
    for (int y = 0; y < height; ++y) {
        if (firsts[y] > lasts[y]) continue;
        const int py = r.y0 + y;
        const ptrdiff_t row = ptrdiff_t(t.top - py);
        uint8_t* colour = t.colour + row * t.colourStride;
        float* depth = t.depth + row * t.depthStride;
        if (s.shadeRun && !s.depthTest) {
            s.shadeRun(s.self, py, r.x0 + firsts[y], r.x0 + lasts[y],
                       colour + ptrdiff_t(r.x0 + firsts[y] - t.left) * 4);
            continue;
        }
        const float zRow = p.z0 + p.dzdy * (float(py) - p.y0);
        for (int px = r.x0 + firsts[y]; px <= r.x0 + lasts[y]; ++px) {
            const float z = clampDepth(zRow + p.dzdx * (float(px) - p.x0));
            const int column = px - t.left;
            if (s.depthTest) {
                if (!(z > depth[column])) continue;
                depth[column] = z;
            }
            uint8_t* pixel = colour + ptrdiff_t(column) * 4;
            if (s.shade)
                s.shade(s.self, px, py, z, pixel);
            else
                std::memcpy(pixel, &s.colour, 4);
        }
    }
}

}  // namespace platform::tinygl::soft
