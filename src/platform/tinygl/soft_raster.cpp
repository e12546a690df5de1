// The triangle set-up (edge functions in 64-bit integers, the depth plane)
// and the portable pixel loop.
#include "tinygl/soft_raster.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tinygl/soft_simd.h"

namespace platform::tinygl::soft {
namespace {

constexpr int64_t kSubpixels = 256;

// a / 256 rounded down and up: an arithmetic shift rounds down.
int64_t floorDiv(int64_t a) { return a >> 8; }
int64_t ceilDiv(int64_t a) { return -floorDiv(-a); }
static_assert(kSubpixels == 256);

PixelRect boundsOf(const RasterVertex* v, int count) {
    int64_t minX = v[0].x, maxX = v[0].x, minY = v[0].y, maxY = v[0].y;
    for (int i = 1; i < count; ++i) {
        minX = std::min<int64_t>(minX, v[i].x), maxX = std::max<int64_t>(maxX, v[i].x);
        minY = std::min<int64_t>(minY, v[i].y), maxY = std::max<int64_t>(maxY, v[i].y);
    }
    return {int(ceilDiv(minX)), int(ceilDiv(minY)), int(floorDiv(maxX)), int(floorDiv(maxY))};
}

}  // namespace

int64_t doubleArea(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
    return (int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) - (int64_t(c.x) - a.x) * (int64_t(b.y) - a.y);
}

namespace {

// The depth plane through the snapped vertices of a counter-clockwise
// triangle, from the first.
DepthPlane depthPlaneOf(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
    const double x0 = double(a.x) / kSubpixels, y0 = double(a.y) / kSubpixels;
    const double e1x = double(b.x) / kSubpixels - x0, e1y = double(b.y) / kSubpixels - y0;
    const double e2x = double(c.x) / kSubpixels - x0, e2y = double(c.y) / kSubpixels - y0;
    const double det = e1x * e2y - e2x * e1y;
    const double dz1 = double(b.z) - a.z, dz2 = double(c.z) - a.z;
    const double nx = dz1 * e2y - dz2 * e1y, ny = dz2 * e1x - dz1 * e2x;
#if defined(__SSE2__)
    // Both quotients in one division (each rounded as alone): the divider
    // is the slowest step of a triangle's set-up.
    double q[2];
    _mm_storeu_pd(q, _mm_div_pd(_mm_setr_pd(nx, ny), _mm_set1_pd(det)));
    return {a.z, float(q[0]), float(q[1]), float(x0), float(y0)};
#else
    return {a.z, float(nx / det), float(ny / det), float(x0), float(y0)};
#endif
}

}  // namespace

bool setUp(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, Triangle* out) {
    const int64_t area = doubleArea(a, b, c);
    if (area == 0) return false;
    // Counter-clockwise from here on: the inside is left of every edge.
    out->v[0] = a;
    out->v[1] = area > 0 ? b : c;
    out->v[2] = area > 0 ? c : b;
    out->bounds = boundsOf(out->v, 3);
    out->depth = depthPlaneOf(out->v[0], out->v[1], out->v[2]);
    return true;
}

namespace {

// The edges of a convex outline of kCount vertices (counter-clockwise)
// over a rectangle, or the first kEdges of them.
template <int kCount, int kEdges = kCount>
Edges edgesOf(const RasterVertex* v, const PixelRect& r) {
    Edges e;
    e.count = kEdges;
    for (int i = 0; i < kEdges; ++i) {
        const RasterVertex& from = v[i];
        const RasterVertex& to = v[i + 1 < kCount ? i + 1 : 0];
        const int64_t dx = int64_t(to.x) - from.x, dy = int64_t(to.y) - from.y;
        // A centre on the edge is inside for a left edge (the inside to its
        // right, in x) and a bottom one (the inside above it).
        const int64_t onEdge = dy < 0 || (dy == 0 && dx > 0) ? 0 : -1;
        e.a[i] = -dy * kSubpixels;
        e.b[i] = dx * kSubpixels;
        e.f[i] = dx * (r.y0 * kSubpixels - from.y) - dy * (r.x0 * kSubpixels - from.x) + onEdge;
        // The rows whose centres lie within the edge's height.
        const int64_t low = std::min(from.y, to.y), high = std::max(from.y, to.y);
        e.first[i] = int(std::max<int64_t>(ceilDiv(low) - r.y0, 0));
        e.last[i] = int(std::min<int64_t>(floorDiv(high) - r.y0, r.y1 - r.y0));
    }
    return e;
}

// The edges from `offset` rows up.
Edges raised(const Edges& e, int offset) {
    Edges out = e;
    for (int i = 0; i < e.count; ++i) {
        out.f[i] = e.f[i] + e.b[i] * offset;
        out.first[i] = e.first[i] - offset;
        out.last[i] = e.last[i] - offset;
    }
    return out;
}

PixelRect within(const PixelRect& clip, const PixelRect& bounds) {
    return {std::max(clip.x0, bounds.x0), std::max(clip.y0, bounds.y0), std::min(clip.x1, bounds.x1),
            std::min(clip.y1, bounds.y1)};
}

int signOf(int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

}  // namespace

void drawTriangle(const Target& t, const PixelRect& clip, const Triangle& tri, const Shading& shading) {
    const PixelRect r = within(clip, tri.bounds);
    if (r.empty()) return;
    const Edges e = edgesOf<3>(tri.v, r);
    const RectLoop loop = rectLoop();
    if (r.y1 - r.y0 < kMostRows) return loop(t, r, e, tri.depth, shading);
    // Bands of at most kMostRows rows, each with its edges at its bottom.
    for (PixelRect band = r; band.y0 <= r.y1; band.y0 += kMostRows) {
        band.y1 = std::min(r.y1, band.y0 + kMostRows - 1);
        loop(t, band, raised(e, band.y0 - r.y0), tri.depth, shading);
    }
}

bool setUpQuad(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, const RasterVertex& v3,
               Quad* out, int* facing) {
    // The outline v0, v1, v3, v2 turns the same way at every corner.
    const RasterVertex outline[4] = {v0, v1, v3, v2};
    int turn = 0;
    for (int i = 0; i < 4; ++i) {
        const int s = signOf(doubleArea(outline[i], outline[(i + 1) % 4], outline[(i + 2) % 4]));
        if (s == 0 || (turn != 0 && s != turn)) return false;
        turn = s;
    }
    for (const RasterVertex* end : {&v1, &v2})
        if (end->x % int32_t(kSubpixels) == 0 && end->y % int32_t(kSubpixels) == 0) return false;
    // Each triangle's area is that of a corner of the outline (the same
    // vertices in turn), so both turn as the outline does: as setUp has
    // them, counter-clockwise.
    out->first = turn > 0 ? depthPlaneOf(v0, v1, v2) : depthPlaneOf(v0, v2, v1);
    out->second = turn > 0 ? depthPlaneOf(v2, v1, v3) : depthPlaneOf(v2, v3, v1);
    *facing = turn;
    for (int i = 0; i < 4; ++i) out->corner[i] = turn > 0 ? outline[i] : outline[3 - i];
    out->diagonal[0] = turn > 0 ? v1 : v2;
    out->diagonal[1] = turn > 0 ? v2 : v1;
    out->bounds = boundsOf(outline, 4);
    return true;
}

void drawQuad(const Target& t, const PixelRect& clip, const Quad& q, const Shading& shading) {
    const PixelRect r = within(clip, q.bounds);
    if (r.empty()) return;
    const Edges outline = edgesOf<4>(q.corner, r);
    // The diagonal as the first triangle's edge: where its function holds,
    // the first triangle's pixels, on every row.
    const Edges diagonal = edgesOf<2, 1>(q.diagonal, r);
    const QuadLoop loop = quadLoop();
    if (r.y1 - r.y0 < kMostRows) return loop(t, r, outline, diagonal, q.first, q.second, shading);
    for (PixelRect band = r; band.y0 <= r.y1; band.y0 += kMostRows) {
        band.y1 = std::min(r.y1, band.y0 + kMostRows - 1);
        loop(t, band, raised(outline, band.y0 - r.y0), raised(diagonal, band.y0 - r.y0), q.first, q.second, shading);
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

void drawQuadPortable(const Target& t, const PixelRect& r, const Edges& outline, const Edges& diagonal,
                      const DepthPlane& p1, const DepthPlane& p2, const Shading& s) {
    const int height = r.y1 - r.y0 + 1;
    int32_t firsts[kMostRows], lasts[kMostRows];
    findRuns(outline, r.x1 - r.x0 + 1, height, firsts, lasts);
    for (int y = 0; y < height; ++y) {
        if (firsts[y] > lasts[y]) continue;
        const int py = r.y0 + y;
        const ptrdiff_t row = ptrdiff_t(t.top - py);
        uint8_t* colour = t.colour + row * t.colourStride;
        float* depth = t.depth + row * t.depthStride;
        const float zRow1 = p1.z0 + p1.dzdy * (float(py) - p1.y0);
        const float zRow2 = p2.z0 + p2.dzdy * (float(py) - p2.y0);
        const int64_t sideRow = diagonal.f[0] + diagonal.b[0] * y;
        for (int x = firsts[y]; x <= lasts[y]; ++x) {
            const int px = r.x0 + x;
            // The first triangle's pixels: where the diagonal's function holds.
            const bool first = sideRow + diagonal.a[0] * x >= 0;
            const float z = first ? clampDepth(zRow1 + p1.dzdx * (float(px) - p1.x0))
                                  : clampDepth(zRow2 + p2.dzdx * (float(px) - p2.x0));
            const int column = px - t.left;
            if (s.depthTest) {
                if (!(z > depth[column])) continue;
                depth[column] = z;
            }
            std::memcpy(colour + ptrdiff_t(column) * 4, &s.colour, 4);
        }
    }
}

}  // namespace platform::tinygl::soft
