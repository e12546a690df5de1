// The soft renderer's GL state: each command of a list checked as GL 1.x
// checks it (an error is kept and the command does nothing) and applied;
// primitives are collected between glBegin and glEnd and drawn at glEnd
// (soft_geometry.cpp).
#include "tinygl/soft_context.h"

#include <GL/glext.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "tinygl/soft_private.h"
#include "tinygl/soft_round.h"

namespace platform::tinygl::soft {
namespace {

constexpr int kMostViewport = 16384;

MatrixStack& currentStack(State& st) {
    switch (st.matrixMode) {
        case GL_PROJECTION: return st.projection;
        case GL_TEXTURE: return st.texture;
        default: return st.modelview;
    }
}

void multiplyCurrent(State& st, const Matrix& m) {
    Matrix& top = currentStack(st).top();
    top = multiply(top, m);
    ++st.matricesChanged;
}

// Colour material: the tracked material parameters take the current colour.
void trackColour(State& st) {
    if (!st.colorMaterial) return;
    auto apply = [&](Material& m) {
        const GLenum mode = st.colorMaterialMode;
        if (mode == GL_AMBIENT || mode == GL_AMBIENT_AND_DIFFUSE) std::memcpy(m.ambient, st.colour, sizeof m.ambient);
        if (mode == GL_DIFFUSE || mode == GL_AMBIENT_AND_DIFFUSE) std::memcpy(m.diffuse, st.colour, sizeof m.diffuse);
        if (mode == GL_SPECULAR) std::memcpy(m.specular, st.colour, sizeof m.specular);
        if (mode == GL_EMISSION) std::memcpy(m.emission, st.colour, sizeof m.emission);
    };
    if (st.colorMaterialFace != GL_BACK) apply(st.front);
    if (st.colorMaterialFace != GL_FRONT) apply(st.back);
}

// The switch of a capability the renderer draws; null for one it does not.
bool* switchOf(State& st, GLenum cap) {
    switch (cap) {
        case GL_BLEND: return &st.blend;
        case GL_DEPTH_TEST: return &st.depthTest;
        case GL_CULL_FACE: return &st.cullFace;
        case GL_TEXTURE_2D: return &st.texture2D;
        case GL_SCISSOR_TEST: return &st.scissorTest;
        case GL_LIGHTING: return &st.lighting;
        case GL_COLOR_MATERIAL: return &st.colorMaterial;
        case GL_NORMALIZE: return &st.normalize;
        case GL_RESCALE_NORMAL: return &st.rescaleNormal;
        case GL_TEXTURE_GEN_S: return &st.texGen[0];
        case GL_TEXTURE_GEN_T: return &st.texGen[1];
        case GL_TEXTURE_GEN_R: return &st.texGen[2];
        case GL_TEXTURE_GEN_Q: return &st.texGen[3];
        default:
            if (cap >= GL_LIGHT0 && cap < GL_LIGHT0 + kLights) return &st.lights[cap - GL_LIGHT0];
            return nullptr;
    }
}

// A capability that changes nothing this renderer draws, whatever its
// switch, with the rest of the state as this library can set it.
bool changesNothing(GLenum cap) {
    switch (cap) {
        case GL_ALPHA_TEST:  // the function stays GL_ALWAYS
        case GL_STENCIL_TEST:  // there is no stencil buffer
        case GL_DITHER:
        case GL_COLOR_LOGIC_OP:  // the operation stays GL_COPY
        case GL_INDEX_LOGIC_OP:
        case GL_POLYGON_OFFSET_FILL:  // factor and units stay 0
        case GL_POLYGON_OFFSET_LINE:
        case GL_POLYGON_OFFSET_POINT:
        case GL_POLYGON_STIPPLE:  // the pattern stays solid
        case GL_CLIP_PLANE0:  // every plane stays (0, 0, 0, 0), which keeps everything
        case GL_CLIP_PLANE1:
        case GL_CLIP_PLANE2:
        case GL_CLIP_PLANE3:
        case GL_CLIP_PLANE4:
        case GL_CLIP_PLANE5:
        case GL_AUTO_NORMAL:  // evaluators are never called
        case GL_MAP1_COLOR_4:
        case GL_MAP1_INDEX:
        case GL_MAP1_NORMAL:
        case GL_MAP1_TEXTURE_COORD_1:
        case GL_MAP1_TEXTURE_COORD_2:
        case GL_MAP1_TEXTURE_COORD_3:
        case GL_MAP1_TEXTURE_COORD_4:
        case GL_MAP1_VERTEX_3:
        case GL_MAP1_VERTEX_4:
        case GL_MAP2_COLOR_4:
        case GL_MAP2_INDEX:
        case GL_MAP2_NORMAL:
        case GL_MAP2_TEXTURE_COORD_1:
        case GL_MAP2_TEXTURE_COORD_2:
        case GL_MAP2_TEXTURE_COORD_3:
        case GL_MAP2_TEXTURE_COORD_4:
        case GL_MAP2_VERTEX_3:
        case GL_MAP2_VERTEX_4:
        case GL_COLOR_SUM:  // the secondary colour stays black
        case GL_MULTISAMPLE:  // one sample per pixel
        case GL_SAMPLE_ALPHA_TO_COVERAGE:
        case GL_SAMPLE_ALPHA_TO_ONE:
        case GL_SAMPLE_COVERAGE:
        case GL_TEXTURE_1D:  // no 1D image can be loaded, and 2D takes precedence
        case GL_LINE_SMOOTH:  // no lines or points are drawn
        case GL_LINE_STIPPLE:
        case GL_POINT_SMOOTH: return true;
        default: return false;
    }
}

// Capabilities GL 1.x has that this renderer does not draw: switching them
// off is what they already are.
bool refusedWhenOn(GLenum cap) {
    return cap == GL_FOG || cap == GL_POLYGON_SMOOTH || cap == GL_TEXTURE_3D || cap == GL_TEXTURE_CUBE_MAP;
}

void setCapability(State& st, GLenum cap, bool on) {
    if (bool* s = switchOf(st, cap)) {
        *s = on;
        if (cap == GL_COLOR_MATERIAL) trackColour(st);
        // Normalising changes the eye-space normal.
        if (cap == GL_NORMALIZE || cap == GL_RESCALE_NORMAL) ++st.matricesChanged;
        return;
    }
    if (changesNothing(cap)) return;
    if (refusedWhenOn(cap) && !on) return;
    st.fail(GL_INVALID_ENUM);
}

bool isFace(GLenum face) { return face == GL_FRONT || face == GL_BACK || face == GL_FRONT_AND_BACK; }

bool isBlendFactor(GLenum f, bool source) {
    switch (f) {
        case GL_ZERO:
        case GL_ONE:
        case GL_SRC_COLOR:
        case GL_ONE_MINUS_SRC_COLOR:
        case GL_DST_COLOR:
        case GL_ONE_MINUS_DST_COLOR:
        case GL_SRC_ALPHA:
        case GL_ONE_MINUS_SRC_ALPHA:
        case GL_DST_ALPHA:
        case GL_ONE_MINUS_DST_ALPHA:
        case GL_CONSTANT_COLOR:
        case GL_ONE_MINUS_CONSTANT_COLOR:
        case GL_CONSTANT_ALPHA:
        case GL_ONE_MINUS_CONSTANT_ALPHA: return true;
        case GL_SRC_ALPHA_SATURATE: return source;
        default: return false;
    }
}

bool isTriangles(GLenum mode) {
    return mode == GL_TRIANGLES || mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN || mode == GL_QUADS ||
           mode == GL_QUAD_STRIP || mode == GL_POLYGON;
}

// A texture is about to change: the triangles that wait for the flush
// sample it as it was.
void changing(State& st) { st.tiles.flush(); }
void changed(State& st, Texture& t) { t.generation = ++st.textureChanges; }

void clear(State& st, GLbitfield mask) {
    constexpr GLbitfield kKnown = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT |
                                  GL_ACCUM_BUFFER_BIT;
    if (mask & ~kKnown) return st.fail(GL_INVALID_VALUE);
    PixelRect r = {0, 0, st.tiles.width() - 1, st.tiles.height() - 1};
    if (st.scissorTest) {
        const int* s = st.scissor;
        r = {std::max(r.x0, s[0]), std::max(r.y0, s[1]), std::min(r.x1, s[0] + s[2] - 1),
             std::min(r.y1, s[1] + s[3] - 1)};
    }
    auto byte = [](float f) { return uint32_t(roundToInt(f * 255.0f)); };
    const float* c = st.clearColour;
    const uint32_t pixel = byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
    st.tiles.clear(mask & GL_COLOR_BUFFER_BIT, mask & GL_DEPTH_BUFFER_BIT, pixel, r);
}

void texImage(State& st, GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
              GLenum format, GLenum type, const void* pixels) {
    if (target != GL_TEXTURE_2D) return st.fail(GL_INVALID_ENUM);
    changing(st);
    Texture& t = st.bound();
    const GLenum e = loadImage(t, level, internalFormat, width, height, border, format, type, pixels);
    if (e != GL_NO_ERROR) return st.fail(e);
    changed(st, t);
}

// A vertex from its three words onto the primitive being built, with the
// current colour and texture coordinate. Most of a frame's commands are
// vertices: it is inlined into the command loop's fast path.
__attribute__((always_inline)) inline void addVertex(State& st, const uint32_t* words) {
    InputVertex& v = st.vertices.emplace_back();
    std::memcpy(v.position, words, sizeof v.position);
    std::memcpy(v.colour, st.colour, sizeof v.colour);
    std::memcpy(v.texCoord, st.texCoord, sizeof v.texCoord);
}

// The current colour from glColor3f's words, or glColor4f's.
__attribute__((always_inline)) inline void setColour(State& st, const uint32_t* words, bool withAlpha) {
    std::memcpy(st.colour, words, 3 * sizeof(float));
    st.colour[3] = withAlpha ? std::bit_cast<float>(words[3]) : 1.0f;
    trackColour(st);
}

void beginPrimitive(State& st, GLenum mode) {
    st.inside = true;
    st.primitive = mode;
    st.vertices.clear();
}

void endPrimitive(State& st) {
    st.inside = false;
    drawPrimitive(st);
}

// Runs one command. Between glBegin and glEnd only the vertex, colour and
// texture coordinate calls and glEnd are allowed.
void runOne(State& st, Op op, CommandReader& r, const CommandList& list) {
    if (st.inside) {
        switch (op) {
            case Op::Vertex3f: addVertex(st, r.at); return;
            case Op::Color3f:
            case Op::Color4f:
            case Op::TexCoord2f:
            case Op::End: break;
            default:
                // The command's arguments are skipped by the caller's loop.
                st.fail(GL_INVALID_OPERATION);
                return;
        }
    }
    switch (op) {
        case Op::Enable: setCapability(st, r.word(), true); break;
        case Op::Disable: setCapability(st, r.word(), false); break;
        case Op::Viewport: {
            const GLint x = r.integer(), y = r.integer(), w = r.integer(), h = r.integer();
            if (w < 0 || h < 0) return st.fail(GL_INVALID_VALUE);
            st.viewport[0] = x, st.viewport[1] = y;
            st.viewport[2] = std::min(w, kMostViewport), st.viewport[3] = std::min(h, kMostViewport);
            break;
        }
        case Op::ColorMaterial: {
            const GLenum face = r.word(), mode = r.word();
            const bool modeOk = mode == GL_EMISSION || mode == GL_AMBIENT || mode == GL_DIFFUSE ||
                                mode == GL_SPECULAR || mode == GL_AMBIENT_AND_DIFFUSE;
            if (!isFace(face) || !modeOk) return st.fail(GL_INVALID_ENUM);
            st.colorMaterialFace = face, st.colorMaterialMode = mode;
            trackColour(st);
            break;
        }
        case Op::BlendFunc: {
            const GLenum s = r.word(), d = r.word();
            if (!isBlendFactor(s, true) || !isBlendFactor(d, false)) return st.fail(GL_INVALID_ENUM);
            st.blendSource = s, st.blendDestination = d;
            break;
        }
        case Op::PolygonMode: {
            const GLenum face = r.word(), mode = r.word();
            // Only filled polygons are drawn.
            if (!isFace(face) || mode != GL_FILL) return st.fail(GL_INVALID_ENUM);
            break;
        }
        case Op::BindTexture: {
            const GLenum target = r.word();
            const GLuint name = r.word();
            if (target != GL_TEXTURE_2D) return st.fail(GL_INVALID_ENUM);
            st.textures.try_emplace(name);
            st.boundTexture = name;
            break;
        }
        case Op::TexImage2D: {
            const GLenum target = r.word();
            const GLint level = r.integer(), internalFormat = r.integer();
            const GLsizei width = r.integer(), height = r.integer();
            const GLint border = r.integer();
            const GLenum format = r.word(), type = r.word();
            const uint32_t offset = r.word();
            const void* pixels = offset == 0xFFFFFFFFu ? nullptr : list.pixels.data() + offset;
            texImage(st, target, level, internalFormat, width, height, border, format, type, pixels);
            break;
        }
        case Op::TexParameteri: {
            const GLenum target = r.word(), name = r.word();
            const GLint value = r.integer();
            if (target != GL_TEXTURE_2D) return st.fail(GL_INVALID_ENUM);
            changing(st);
            Texture& t = st.bound();
            const GLenum e = setParameter(t, name, value);
            if (e != GL_NO_ERROR) return st.fail(e);
            changed(st, t);
            break;
        }
        case Op::DeleteTextures: {
            const GLsizei n = r.integer();
            if (n < 0) return st.fail(GL_INVALID_VALUE);
            changing(st);
            for (GLsizei i = 0; i < n; ++i) {
                const GLuint name = r.word();
                if (name == 0) continue;  // the default texture is not deleted
                auto found = st.textures.find(name);
                if (found == st.textures.end()) continue;
                if (st.lastSample.texture == &found->second) st.lastSample = {};
                st.textures.erase(found);
                if (st.boundTexture == name) st.boundTexture = 0;
            }
            break;
        }
        case Op::ClearColor:
            for (float& c : st.clearColour) c = std::clamp(r.number(), 0.0f, 1.0f);
            break;
        case Op::Clear: clear(st, r.word()); break;
        case Op::MatrixMode: {
            const GLenum mode = r.word();
            if (mode != GL_MODELVIEW && mode != GL_PROJECTION && mode != GL_TEXTURE) return st.fail(GL_INVALID_ENUM);
            st.matrixMode = mode;
            break;
        }
        case Op::LoadIdentity:
            currentStack(st).top() = Matrix::identity();
            ++st.matricesChanged;
            break;
        case Op::Perspective: {
            const GLdouble fovy = r.wide(), aspect = r.wide(), zNear = r.wide(), zFar = r.wide();
            Matrix m;
            if (perspective(fovy, aspect, zNear, zFar, &m)) multiplyCurrent(st, m);
            break;
        }
        case Op::Scalef: {
            const GLfloat x = r.number(), y = r.number(), z = r.number();
            multiplyCurrent(st, scaling(x, y, z));
            break;
        }
        case Op::Translatef: {
            const GLfloat x = r.number(), y = r.number(), z = r.number();
            multiplyCurrent(st, translation(x, y, z));
            break;
        }
        case Op::Rotatef: {
            const GLfloat a = r.number(), x = r.number(), y = r.number(), z = r.number();
            multiplyCurrent(st, rotation(a, x, y, z));
            break;
        }
        case Op::PushMatrix: {
            MatrixStack& s = currentStack(st);
            if (s.matrices.size() >= s.most) return st.fail(GL_STACK_OVERFLOW);
            s.matrices.push_back(s.top());
            break;
        }
        case Op::PopMatrix: {
            MatrixStack& s = currentStack(st);
            if (s.matrices.size() <= 1) return st.fail(GL_STACK_UNDERFLOW);
            s.matrices.pop_back();
            ++st.matricesChanged;
            break;
        }
        case Op::Color3f:
        case Op::Color4f: setColour(st, r.at, op == Op::Color4f); break;
        case Op::TexCoord2f:
            st.texCoord[0] = r.number(), st.texCoord[1] = r.number();
            st.texCoord[2] = 0.0f, st.texCoord[3] = 1.0f;
            break;
        case Op::Begin: {
            const GLenum mode = r.word();
            // Points and lines are not drawn.
            if (!isTriangles(mode)) return st.fail(GL_INVALID_ENUM);
            beginPrimitive(st, mode);
            break;
        }
        case Op::End:
            if (!st.inside) return st.fail(GL_INVALID_OPERATION);
            endPrimitive(st);
            break;
        case Op::Vertex3f: r.at += 3; break;  // outside a primitive a vertex is lost
        case Op::ShadeModel: {
            const GLenum mode = r.word();
            if (mode != GL_FLAT && mode != GL_SMOOTH) return st.fail(GL_INVALID_ENUM);
            st.shadeModel = mode;
            break;
        }
    }
}

}  // namespace

Context::Context() : state_(std::make_unique<State>()) {}
Context::~Context() = default;

bool Context::setFrame(int width, int height, uint8_t* pixels, ptrdiff_t bytesPerRow) {
    State& st = *state_;
    if (width <= 0 || height <= 0 || !pixels || bytesPerRow < ptrdiff_t(width) * 4) {
        dropFrame();
        return false;
    }
    if (pixels != st.ownColour.data()) {
        st.tiles.flush();
        st.ownColour.clear();
        st.ownColour.shrink_to_fit();
    }
    // The tiles' depth and bins grow with the frame: without the memory
    // for them there is no frame (the caller fails its attach or start).
    try {
        st.tiles.setFrame(pixels, bytesPerRow, width, height);
    } catch (const std::bad_alloc&) {
        dropFrame();
        return false;
    }
    if (!st.scissorSet) {
        st.scissor[0] = st.scissor[1] = 0;
        st.scissor[2] = width, st.scissor[3] = height;
        st.scissorSet = true;
    }
    return true;
}

bool Context::setFrame(int width, int height) {
    if (width <= 0 || height <= 0) {
        dropFrame();
        return false;
    }
    state_->tiles.flush();
    try {
        state_->ownColour.assign(size_t(width) * size_t(height) * 4, 0);
    } catch (const std::bad_alloc&) {
        dropFrame();
        return false;
    }
    return setFrame(width, height, state_->ownColour.data(), ptrdiff_t(width) * 4);
}

void Context::dropFrame() {
    State& st = *state_;
    st.tiles.dropFrame();
    st.ownColour.clear();
    st.ownColour.shrink_to_fit();
}

int Context::width() const { return state_->tiles.width(); }
int Context::height() const { return state_->tiles.height(); }
const uint8_t* Context::pixels() const { return state_->tiles.colour(); }
ptrdiff_t Context::bytesPerRow() const { return state_->tiles.stride(); }

void Context::run(const CommandList& list) {
    State& st = *state_;
    CommandReader r(list);
    while (r.more()) {
        const Op op = r.op();
        const uint32_t* args = r.at;
        // Most of a frame's commands are the vertices of its primitives:
        // each goes straight onto the primitive with its fixed three words,
        // past the general dispatch and the table of argument counts.
        if (st.inside) {
            if (op == Op::Vertex3f) {
                addVertex(st, args);
                r.at = args + 3;
                continue;
            }
            // Likewise a strip's colour and its end.
            if (op == Op::Color3f) {
                setColour(st, args, false);
                r.at = args + 3;
                continue;
            }
            if (op == Op::End) {
                endPrimitive(st);
                continue;
            }
        } else if (op == Op::Begin && isTriangles(args[0])) {
            // And the start of the next one.
            beginPrimitive(st, args[0]);
            r.at = args + 1;
            continue;
        }
        runOne(st, op, r, list);
        // Whatever the command read, the next one starts after its arguments.
        r.at = args + argumentWords(op, args);
    }
    st.tiles.flush();
}

void Context::setPieceReader(const platform::PieceReader* reader, bool writeFrame) {
    state_->tiles.setPieceReader(reader, writeFrame);
}

void Context::texImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                         GLenum format, GLenum type, const void* pixels) {
    State& st = *state_;
    if (st.inside) return st.fail(GL_INVALID_OPERATION);
    texImage(st, target, level, internalFormat, width, height, border, format, type, pixels);
}

void Context::recordError(GLenum error) { state_->fail(error); }

GLenum Context::takeError() {
    const GLenum e = state_->error;
    state_->error = GL_NO_ERROR;
    return e;
}

void Context::getTexImage(GLenum target, GLint level, GLenum format, GLenum type, void* pixels) {
    State& st = *state_;
    if (st.inside) return st.fail(GL_INVALID_OPERATION);
    if (target != GL_TEXTURE_2D) return st.fail(GL_INVALID_ENUM);
    const GLenum e = readImage(st.bound(), level, format, type, pixels);
    if (e != GL_NO_ERROR) st.fail(e);
}

}  // namespace platform::tinygl::soft
