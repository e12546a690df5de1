// A finished primitive, from its vertices to its fragments: each vertex is
// transformed, lit and given its texture coordinate once; the primitive is
// split into triangles as GL splits it; a triangle is clipped where it
// crosses the near or far plane (or lies far beyond the sides of the view),
// culled by its facing, and handed to the tiles with the fragments' colour:
// one pixel value for the whole triangle where nothing varies over it (one
// colour and one texture sample) and it does not blend, else fragments
// shaded per pixel (soft_fragments.h).
#include "tinygl/soft_fragments.h"
#include "tinygl/soft_private.h"
#include "tinygl/soft_round.h"
#include "tinygl/tinygl_state.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::tinygl::soft {
namespace {

// The sides of the view a vertex may lie beyond before the triangle is cut
// there: eight times the view's half size, so that window positions stay
// well inside the rasteriser's fixed-point range.
constexpr float kGuardBand = 8.0f;

enum : unsigned {
    kNear = 1u << 0,
    kFar = 1u << 1,
    kRight = 1u << 2,
    kLeft = 1u << 3,
    kTop = 1u << 4,
    kBottom = 1u << 5,
    kInvalid = 1u << 6,  // a coordinate that is not a finite number
};
constexpr int kPlanes = 6;

// Four components each clamped to [0, 1], f < 0 ? 0 : f > 1 ? 1 : f (a
// not-a-number stays one): the same bits four at a time.
void clamp01(const float in[4], float out[4]) {
#if defined(__SSE2__)
    const __m128 v = _mm_max_ps(_mm_setzero_ps(), _mm_loadu_ps(in));  // max keeps its second operand's NaN
    _mm_storeu_ps(out, _mm_min_ps(_mm_set1_ps(1.0f), v));
#else
    for (int k = 0; k < 4; ++k) out[k] = in[k] < 0.0f ? 0.0f : in[k] > 1.0f ? 1.0f : in[k];
#endif
}

// The lit colour of a vertex whose eye-space normal is n: the lights keep
// GL's initial parameters (all at (0, 0, 1, 0) in eye space, light 0 white,
// the others black) and the scene's ambient light is 0.2.
void light(const State& st, const float colour[4], const float n[3], float out[4]) {
    Material m = st.front;
    if (st.colorMaterial && st.colorMaterialFace != GL_BACK) {
        const GLenum mode = st.colorMaterialMode;
        if (mode == GL_AMBIENT || mode == GL_AMBIENT_AND_DIFFUSE) std::memcpy(m.ambient, colour, sizeof m.ambient);
        if (mode == GL_DIFFUSE || mode == GL_AMBIENT_AND_DIFFUSE) std::memcpy(m.diffuse, colour, sizeof m.diffuse);
        if (mode == GL_SPECULAR) std::memcpy(m.specular, colour, sizeof m.specular);
        if (mode == GL_EMISSION) std::memcpy(m.emission, colour, sizeof m.emission);
    }
    constexpr float kSceneAmbient = 0.2f;
    for (int k = 0; k < 3; ++k) out[k] = m.emission[k] + m.ambient[k] * kSceneAmbient;
    // The direction to every light and the half-way vector of a viewer at
    // infinity are both (0, 0, 1).
    const float nDotL = n[2];
    for (int i = 0; i < kLights; ++i) {
        if (!st.lights[i]) continue;
        const float white = i == 0 ? 1.0f : 0.0f;  // diffuse and specular; every light's ambient is black
        for (int k = 0; k < 3; ++k) {
            float c = std::max(nDotL, 0.0f) * m.diffuse[k] * white;
            // A shininess of 0 makes the specular term its full colour
            // wherever the light falls on the front.
            if (nDotL > 0.0f) c += m.specular[k] * white;
            out[k] += c;
        }
    }
    out[3] = m.diffuse[3];
}

void updateDerived(State& st) {
    State::Derived& d = st.derived;
    if (d.matrices == st.matricesChanged) return;
    d.matrices = st.matricesChanged;
    d.modelviewProjection = multiply(st.projection.top(), st.modelview.top());
    // The current normal is always (0, 0, 1): its eye-space image is the
    // normal matrix's third column.
    float normal[9];
    if (normalMatrix(st.modelview.top(), normal)) {
        d.eyeNormal[0] = normal[6], d.eyeNormal[1] = normal[7], d.eyeNormal[2] = normal[8];
    } else {
        d.eyeNormal[0] = d.eyeNormal[1] = d.eyeNormal[2] = 0.0f;
    }
    if (st.normalize || st.rescaleNormal) {
        // Rescaling this normal gives it unit length, as normalising does.
        const float length = std::sqrt(d.eyeNormal[0] * d.eyeNormal[0] + d.eyeNormal[1] * d.eyeNormal[1] +
                                       d.eyeNormal[2] * d.eyeNormal[2]);
        if (length > 0.0f)
            for (float& c : d.eyeNormal) c /= length;
    }
    d.textureMatrixIdentity = st.texture.top().isIdentity();
}

// The window position of a clip-space point, snapped.
struct Viewport {
    float sx, tx, sy, ty;
};

void toWindow(const Viewport& vp, Vertex& v) {
    const float invW = 1.0f / v.clip[3];
    const float xw = v.clip[0] * invW * vp.sx + vp.tx;
    const float yw = v.clip[1] * invW * vp.sy + vp.ty;
    // 1 - (z / w + 1) / 2, without the cancellation near the far plane.
    const float zw = (v.clip[3] - v.clip[2]) * invW * 0.5f;
    v.inverseW = invW;
    v.window.x = roundToInt((xw - 0.5f) * 256.0f);
    v.window.y = roundToInt((yw - 0.5f) * 256.0f);
    v.window.z = zw;
}

unsigned outcodeOf(const float c[4]) {
#if defined(__SSE2__)
    // The same sums as below, four and two at a time: a - b is a + (-b).
    const __m128 v = _mm_loadu_ps(c);
    const __m128 zero = _mm_setzero_ps();
    const __m128 d = _mm_sub_ps(v, v);  // 0 where finite
    if (_mm_movemask_ps(_mm_cmpunord_ps(d, d)) != 0) return kInvalid;
    const __m128 w = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 g = _mm_mul_ps(_mm_set1_ps(kGuardBand), w);
    // (z, w, g, g) + (w, -z, -x, x): near, far, right, left.
    const __m128 zw = _mm_unpackhi_ps(v, w);  // z, w, w, w
    const __m128 first = _mm_shuffle_ps(zw, g, _MM_SHUFFLE(0, 0, 1, 0));  // z, w, g, g
    const __m128 second = _mm_xor_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 2, 3)),
                                     _mm_setr_ps(0.0f, -0.0f, -0.0f, 0.0f));  // w, -z, -x, x
    const __m128 y = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 third = _mm_add_ps(g, _mm_xor_ps(y, _mm_setr_ps(-0.0f, 0.0f, 0.0f, 0.0f)));  // top, bottom
    return unsigned(_mm_movemask_ps(_mm_cmplt_ps(_mm_add_ps(first, second), zero))) |
           unsigned(_mm_movemask_ps(_mm_cmplt_ps(third, zero)) & 3) << 4;
#else
    for (int k = 0; k < 4; ++k)
        if (!std::isfinite(c[k])) return kInvalid;
    const float w = c[3], g = kGuardBand * w;
    unsigned code = 0;
    if (c[2] + w < 0.0f) code |= kNear;
    if (w - c[2] < 0.0f) code |= kFar;
    if (g - c[0] < 0.0f) code |= kRight;
    if (g + c[0] < 0.0f) code |= kLeft;
    if (g - c[1] < 0.0f) code |= kTop;
    if (g + c[1] < 0.0f) code |= kBottom;
    return code;
#endif
}

float planeDistance(int plane, const float c[4]) {
    const float w = c[3], g = kGuardBand * w;
    switch (plane) {
        case 0: return c[2] + w;
        case 1: return w - c[2];
        case 2: return g - c[0];
        case 3: return g + c[0];
        case 4: return g - c[1];
        default: return g + c[1];
    }
}

// The point's clip position, clip code and window position, from the
// points placed in this epoch where it is one of them.
void place(State& st, const float position[3], const Viewport& vp, Vertex& out) {
    State::Placed& placed = st.placed;
    uint32_t key[3];
    std::memcpy(key, position, sizeof key);
    const uint32_t hash = (key[0] * 0x9E3779B1u) ^ (key[1] * 0x85EBCA77u) ^ (key[2] * 0xC2B2AE3Du);
    State::PlacedPoint& p = placed.points[hash >> (32 - State::Placed::kBits)];
    if (p.epoch == placed.epoch && p.position[0] == key[0] && p.position[1] == key[1] && p.position[2] == key[2]) {
        std::memcpy(out.clip, p.clip, sizeof out.clip);
        out.outcode = p.outcode;
        if (p.outcode == 0) out.window = p.window, out.inverseW = p.inverseW;
        return;
    }
    transformPoint(st.derived.modelviewProjection, position, out.clip);
    out.outcode = outcodeOf(out.clip);
    if (out.outcode == 0) toWindow(vp, out);
    std::memcpy(p.position, key, sizeof key);
    p.epoch = placed.epoch;
    std::memcpy(p.clip, out.clip, sizeof p.clip);
    p.outcode = out.outcode;
    if (out.outcode == 0) p.window = out.window, p.inverseW = out.inverseW;
}

void shadeVertex(State& st, const InputVertex& in, const Viewport& vp, Vertex& out) {
    const State::Derived& d = st.derived;
    place(st, in.position, vp, out);
    if (st.lighting) {
        float lit[4];
        light(st, in.colour, d.eyeNormal, lit);
        clamp01(lit, out.colour);
    } else {
        clamp01(in.colour, out.colour);
    }
    std::memcpy(out.texCoord, in.texCoord, sizeof out.texCoord);
    if (st.texGen[0] || st.texGen[1] || st.texGen[2] || st.texGen[3]) {
        // Eye-linear with GL's initial planes: s = x and t = y in eye space,
        // r = q = 0.
        float eye[4];
        transformPoint(st.modelview.top(), in.position, eye);
        if (st.texGen[0]) out.texCoord[0] = eye[0];
        if (st.texGen[1]) out.texCoord[1] = eye[1];
        if (st.texGen[2]) out.texCoord[2] = 0.0f;
        if (st.texGen[3]) out.texCoord[3] = 0.0f;
    }
    if (!d.textureMatrixIdentity) {
        const float tc[4] = {out.texCoord[0], out.texCoord[1], out.texCoord[2], out.texCoord[3]};
        transform(st.texture.top(), tc, out.texCoord);
    }
}

struct PlaneBasis {
    double x0, y0, e1x, e1y, e2x, e2y, det;
    explicit PlaneBasis(const Vertex* v[3]) {
        x0 = double(v[0]->window.x) / 256.0, y0 = double(v[0]->window.y) / 256.0;
        e1x = double(v[1]->window.x) / 256.0 - x0, e1y = double(v[1]->window.y) / 256.0 - y0;
        e2x = double(v[2]->window.x) / 256.0 - x0, e2y = double(v[2]->window.y) / 256.0 - y0;
        det = e1x * e2y - e2x * e1y;
    }
    Plane of(float a, float b, float c) const {
        const double d1 = double(b) - a, d2 = double(c) - a;
        return {a, float((d1 * e2y - d2 * e1y) / det), float((d2 * e1x - d1 * e2x) / det)};
    }
};

// Whether four floats have the same bits.
bool sameFloats(const float* a, const float* b) {
    uint64_t x[2], y[2];
    std::memcpy(x, a, sizeof x);
    std::memcpy(y, b, sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

bool quadsWanted() { return state().softQuads.load(std::memory_order_relaxed); }

// The sample of a texture at one coordinate, kept for the next triangle
// that samples it there.
Texel constantSample(State& st, const Texture& t, const float tc[4]) {
    float s = tc[0], u = tc[1];
    if (tc[3] != 1.0f) s /= tc[3], u /= tc[3];
    State::LastSample& last = st.lastSample;
    if (last.texture == &t && last.generation == t.generation && std::memcmp(&last.s, &s, sizeof s) == 0 &&
        std::memcmp(&last.t, &u, sizeof u) == 0)
        return last.texel;
    // Every fragment samples the same point: no level of detail, so
    // magnification.
    last = {&t, t.generation, s, u, sample(t, s, u, false)};
    return last.texel;
}

struct Drawing {
    State& st;
    const Texture* texture;
    PixelRect clip;
    Viewport vp;
};

void rasterise(Drawing& dr, const Vertex* v[3], const float* flatColour) {
    State& st = dr.st;
    Triangle triangle;
    if (!setUp(v[0]->window, v[1]->window, v[2]->window, &triangle)) return;
    const bool colourVaries = !flatColour &&
                              !(sameFloats(v[0]->colour, v[1]->colour) && sameFloats(v[0]->colour, v[2]->colour));
    const float* colour = flatColour ? flatColour : v[0]->colour;
    const bool coordVaries = dr.texture && !(sameFloats(v[0]->texCoord, v[1]->texCoord) &&
                                             sameFloats(v[0]->texCoord, v[2]->texCoord));
    Texel texel{};
    if (dr.texture && !coordVaries) texel = constantSample(st, *dr.texture, v[0]->texCoord);
    uint32_t pixel = 0;
    if (!colourVaries && !coordVaries) {
        float out[4];
        modulate(colour, dr.texture ? &texel : nullptr, out);
        pixel = packColour(out);
        if (!st.blend) return st.tiles.triangle(triangle, dr.clip, st.depthTest, pixel, -1);
    }
    uint32_t number;
    Fragments& f = st.tiles.newFragments(&number);
    f.texture = dr.texture;
    f.blend = st.blend;
    f.blendSource = st.blendSource;
    f.blendDestination = st.blendDestination;
    f.flat = !colourVaries && !coordVaries;
    f.flatPixel = pixel;
    f.colourVaries = colourVaries;
    f.coordVaries = coordVaries;
    std::memcpy(f.flatColour, colour, sizeof f.flatColour);
    f.flatTexel = texel;
    if (!f.flat) {
        const PlaneBasis basis(v);
        f.x0 = float(basis.x0), f.y0 = float(basis.y0);
        f.inverseW = basis.of(v[0]->inverseW, v[1]->inverseW, v[2]->inverseW);
        auto perspective = [&](auto value) {
            return basis.of(value(v[0]) * v[0]->inverseW, value(v[1]) * v[1]->inverseW, value(v[2]) * v[2]->inverseW);
        };
        if (colourVaries)
            for (int k = 0; k < 4; ++k) f.colour[k] = perspective([k](const Vertex* x) { return x->colour[k]; });
        if (coordVaries) {
            f.s = perspective([](const Vertex* x) { return x->texCoord[0]; });
            f.t = perspective([](const Vertex* x) { return x->texCoord[1]; });
            f.projective = !(v[0]->texCoord[3] == 1.0f && v[1]->texCoord[3] == 1.0f && v[2]->texCoord[3] == 1.0f);
            if (f.projective) f.q = perspective([](const Vertex* x) { return x->texCoord[3]; });
            f.findLod = !dr.texture->filtersAlike();
        }
    }
    st.tiles.triangle(triangle, dr.clip, st.depthTest, pixel, number);
}

// Cuts the triangle at every plane one of its vertices lies beyond and
// draws the rest as a fan. An edge is always cut from its inside end, so
// triangles that share it are cut at the same point.
void drawClipped(Drawing& dr, const Vertex* in[3], const float* flatColour, unsigned planes) {
    constexpr int kMost = 3 + kPlanes;
    Vertex a[kMost], b[kMost];
    int n = 3;
    for (int i = 0; i < 3; ++i) a[i] = *in[i];
    Vertex* from = a;
    Vertex* to = b;
    for (int plane = 0; plane < kPlanes && n >= 3; ++plane) {
        if (!(planes & (1u << plane))) continue;
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const Vertex& p = from[i];
            const Vertex& q = from[(i + 1) % n];
            const float dp = planeDistance(plane, p.clip), dq = planeDistance(plane, q.clip);
            if (dp >= 0.0f) to[m++] = p;
            if ((dp >= 0.0f) != (dq >= 0.0f)) {
                const Vertex& inside = dp >= 0.0f ? p : q;
                const Vertex& outside = dp >= 0.0f ? q : p;
                const float di = dp >= 0.0f ? dp : dq, dout = dp >= 0.0f ? dq : dp;
                const float t = dout / (dout - di);
                Vertex& cut = to[m++];
                for (int k = 0; k < 4; ++k) {
                    cut.clip[k] = outside.clip[k] + t * (inside.clip[k] - outside.clip[k]);
                    cut.colour[k] = outside.colour[k] + t * (inside.colour[k] - outside.colour[k]);
                    cut.texCoord[k] = outside.texCoord[k] + t * (inside.texCoord[k] - outside.texCoord[k]);
                }
            }
        }
        n = m;
        std::swap(from, to);
    }
    if (n < 3) return;
    for (int i = 0; i < n; ++i) {
        if (!(from[i].clip[3] > 0.0f)) return;
        toWindow(dr.vp, from[i]);
    }
    // The facing of the whole clipped polygon.
    int64_t area = 0;
    for (int i = 1; i + 1 < n; ++i) area += doubleArea(from[0].window, from[i].window, from[i + 1].window);
    if (dr.st.cullFace && area < 0) return;
    for (int i = 1; i + 1 < n; ++i) {
        const Vertex* tri[3] = {&from[0], &from[i], &from[i + 1]};
        rasterise(dr, tri, flatColour);
    }
}

// A strip's pair of triangles (v0, v1, v2) and (v2, v1, v3) as one
// quadrilateral where that gives their pixels exactly: unclipped, one
// colour and one texture sample for both, no blending, convex. False where
// they are to be drawn one by one.
bool drawStripPair(Drawing& dr, const Vertex& v0, const Vertex& v1, const Vertex& v2, const Vertex& v3) {
    State& st = dr.st;
    if ((v0.outcode | v1.outcode | v2.outcode | v3.outcode) != 0 || st.blend || !quadsWanted()) return false;
    const bool flat = st.shadeModel == GL_FLAT;
    const float* colour = flat ? v2.colour : v0.colour;
    if (flat ? !sameFloats(v2.colour, v3.colour)
             : !(sameFloats(v0.colour, v1.colour) && sameFloats(v0.colour, v2.colour) &&
                 sameFloats(v0.colour, v3.colour)))
        return false;
    if (dr.texture && !(sameFloats(v0.texCoord, v1.texCoord) && sameFloats(v0.texCoord, v2.texCoord) &&
                        sameFloats(v0.texCoord, v3.texCoord)))
        return false;
    Quad quad;
    int facing;
    if (!setUpQuad(v0.window, v1.window, v2.window, v3.window, &quad, &facing)) return false;
    // Back faces run clockwise in window coordinates.
    if (st.cullFace && facing < 0) return true;
    Texel texel{};
    if (dr.texture) texel = constantSample(st, *dr.texture, v0.texCoord);
    float out[4];
    modulate(colour, dr.texture ? &texel : nullptr, out);
    st.tiles.quad(quad, dr.clip, st.depthTest, packColour(out));
    return true;
}

void drawTriangleOf(Drawing& dr, const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& provoking) {
    const unsigned any = a.outcode | b.outcode | c.outcode;
    if (any & kInvalid) return;
    if (a.outcode & b.outcode & c.outcode) return;  // all beyond one plane
    const float* flatColour = dr.st.shadeModel == GL_FLAT ? provoking.colour : nullptr;
    const Vertex* v[3] = {&a, &b, &c};
    if (any) return drawClipped(dr, v, flatColour, any);
    // Back faces run clockwise in window coordinates.
    if (dr.st.cullFace && doubleArea(a.window, b.window, c.window) < 0) return;
    rasterise(dr, v, flatColour);
}

}  // namespace

void drawPrimitive(State& st) {
    std::vector<InputVertex>& in = st.vertices;
    const int n = int(in.size());
    if (!st.tiles.hasFrame() || n < 3) {
        in.clear();
        return;
    }
    Drawing dr{st, nullptr, {}, {}};
    // Only the pixels of the view, of the frame and of the scissor box.
    const int* v = st.viewport;
    dr.clip = {std::max(0, v[0]), std::max(0, v[1]), std::min(st.tiles.width(), v[0] + v[2]) - 1,
               std::min(st.tiles.height(), v[1] + v[3]) - 1};
    if (st.scissorTest) {
        const int* s = st.scissor;
        dr.clip.x0 = std::max(dr.clip.x0, s[0]);
        dr.clip.y0 = std::max(dr.clip.y0, s[1]);
        dr.clip.x1 = std::min(dr.clip.x1, s[0] + s[2] - 1);
        dr.clip.y1 = std::min(dr.clip.y1, s[1] + s[3] - 1);
    }
    if (dr.clip.empty()) {
        in.clear();
        return;
    }
    dr.vp = {float(v[2]) * 0.5f, float(v[0]) + float(v[2]) * 0.5f, float(v[3]) * 0.5f,
             float(v[1]) + float(v[3]) * 0.5f};
    if (st.texture2D) {
        const Texture& t = st.bound();
        if (t.complete()) dr.texture = &t;
    }
    updateDerived(st);
    State::Placed& placed = st.placed;
    if (placed.matrices != st.derived.matrices || std::memcmp(placed.viewport, v, sizeof placed.viewport) != 0) {
        ++placed.epoch;
        placed.matrices = st.derived.matrices;
        std::memcpy(placed.viewport, v, sizeof placed.viewport);
    }
    std::vector<Vertex>& out = st.shaded;
    out.resize(size_t(n));
    for (int i = 0; i < n; ++i) shadeVertex(st, in[size_t(i)], dr.vp, out[size_t(i)]);
    const Vertex* o = out.data();
    switch (st.primitive) {
        case GL_TRIANGLES:
            for (int i = 0; i + 2 < n; i += 3) drawTriangleOf(dr, o[i], o[i + 1], o[i + 2], o[i + 2]);
            break;
        case GL_TRIANGLE_STRIP:
            // Every other triangle swaps its first two vertices, so that all
            // keep the strip's winding.
            for (int i = 0; i + 2 < n; ++i) {
                if (i % 2 == 0 && i + 3 < n && drawStripPair(dr, o[i], o[i + 1], o[i + 2], o[i + 3])) {
                    ++i;  // the pair's second triangle is drawn
                    continue;
                }
                if (i % 2 == 0)
                    drawTriangleOf(dr, o[i], o[i + 1], o[i + 2], o[i + 2]);
                else
                    drawTriangleOf(dr, o[i + 1], o[i], o[i + 2], o[i + 2]);
            }
            break;
        case GL_TRIANGLE_FAN:
            for (int i = 1; i + 1 < n; ++i) drawTriangleOf(dr, o[0], o[i], o[i + 1], o[i + 1]);
            break;
        case GL_QUADS:
            for (int i = 0; i + 3 < n; i += 4) {
                drawTriangleOf(dr, o[i], o[i + 1], o[i + 2], o[i + 3]);
                drawTriangleOf(dr, o[i], o[i + 2], o[i + 3], o[i + 3]);
            }
            break;
        case GL_QUAD_STRIP:
            for (int i = 0; i + 3 < n; i += 2) {
                drawTriangleOf(dr, o[i], o[i + 1], o[i + 3], o[i + 3]);
                drawTriangleOf(dr, o[i], o[i + 3], o[i + 2], o[i + 3]);
            }
            break;
        case GL_POLYGON:
            for (int i = 1; i + 1 < n; ++i) drawTriangleOf(dr, o[0], o[i], o[i + 1], o[0]);
            break;
        default: break;
    }
    in.clear();
}

}  // namespace platform::tinygl::soft
