#include "tinygl/gl_commands.h"

#include <GL/glu.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "tinygl/constant_texel.h"

namespace platform::tinygl {
namespace {

constexpr uint32_t kNoPixels = 0xFFFFFFFFu;

// Bytes per pixel of the texture formats and types the list knows; 0 for
// others.
size_t bytesPerPixel(GLenum format, GLenum type) {
    size_t components = 0;
    switch (format) {
        case GL_RED:
        case GL_GREEN:
        case GL_BLUE:
        case GL_ALPHA:
        case GL_LUMINANCE: components = 1; break;
        case GL_LUMINANCE_ALPHA: components = 2; break;
        case GL_RGB:
        case GL_BGR: components = 3; break;
        case GL_RGBA:
        case GL_BGRA: components = 4; break;
        default: return 0;
    }
    switch (type) {
        case GL_UNSIGNED_BYTE:
        case GL_BYTE: return components;
        case GL_UNSIGNED_SHORT:
        case GL_SHORT: return 2 * components;
        case GL_UNSIGNED_INT:
        case GL_INT:
        case GL_FLOAT: return 4 * components;
        default: return 0;
    }
}

// Runs one command that is not part of a batched run.
void runOne(Op op, CommandReader& r, const CommandList& list) {
    switch (op) {
        case Op::Enable: ::glEnable(r.word()); break;
        case Op::Disable: ::glDisable(r.word()); break;
        case Op::Viewport: {
            const GLint x = r.integer(), y = r.integer(), w = r.integer(), h = r.integer();
            ::glViewport(x, y, w, h);
            break;
        }
        case Op::ColorMaterial: {
            const GLenum a = r.word();
            ::glColorMaterial(a, r.word());
            break;
        }
        case Op::BlendFunc: {
            const GLenum a = r.word();
            ::glBlendFunc(a, r.word());
            break;
        }
        case Op::PolygonMode: {
            const GLenum a = r.word();
            ::glPolygonMode(a, r.word());
            break;
        }
        case Op::BindTexture: {
            const GLenum target = r.word(), name = r.word();
            noteTextureName(name);
            ::glBindTexture(target, name);
            break;
        }
        case Op::TexImage2D: {
            const GLenum target = r.word();
            const GLint level = r.integer(), internalFormat = r.integer();
            const GLsizei width = r.integer(), height = r.integer();
            const GLint border = r.integer();
            const GLenum format = r.word(), type = r.word();
            const uint32_t offset = r.word();
            noteTextureImage();
            ::glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            ::glTexImage2D(target, level, internalFormat, width, height, border, format, type,
                           offset == kNoPixels ? nullptr : list.pixels.data() + offset);
            break;
        }
        case Op::TexParameteri: {
            const GLenum target = r.word(), name = r.word();
            ::glTexParameteri(target, name, r.integer());
            break;
        }
        case Op::DeleteTextures: {
            const GLsizei n = r.integer();
            noteTextureImage();
            for (GLsizei i = 0; i < n; ++i) noteTextureName(r.at[i]);
            ::glDeleteTextures(n, r.at);
            r.at += n;
            break;
        }
        case Op::ClearColor: {
            const GLfloat a = r.number(), b = r.number(), c = r.number(), d = r.number();
            ::glClearColor(a, b, c, d);
            break;
        }
        case Op::Clear: ::glClear(r.word()); break;
        case Op::MatrixMode: ::glMatrixMode(r.word()); break;
        case Op::LoadIdentity: ::glLoadIdentity(); break;
        case Op::Perspective: {
            const GLdouble a = r.wide(), b = r.wide(), c = r.wide(), d = r.wide();
            ::gluPerspective(a, b, c, d);
            break;
        }
        case Op::Scalef: {
            const GLfloat x = r.number(), y = r.number(), z = r.number();
            ::glScalef(x, y, z);
            break;
        }
        case Op::Translatef: {
            const GLfloat x = r.number(), y = r.number(), z = r.number();
            ::glTranslatef(x, y, z);
            break;
        }
        case Op::Rotatef: {
            const GLfloat a = r.number(), x = r.number(), y = r.number(), z = r.number();
            ::glRotatef(a, x, y, z);
            break;
        }
        case Op::PushMatrix: ::glPushMatrix(); break;
        case Op::PopMatrix: ::glPopMatrix(); break;
        case Op::Color3f: {
            const GLfloat x = r.number(), y = r.number(), z = r.number();
            ::glColor3f(x, y, z);
            break;
        }
        case Op::Color4f: {
            const GLfloat x = r.number(), y = r.number(), z = r.number(), w = r.number();
            ::glColor4f(x, y, z, w);
            break;
        }
        case Op::Begin: ::glBegin(r.word()); break;
        case Op::End: ::glEnd(); break;
        case Op::Vertex3f: {
            const GLfloat x = r.number(), y = r.number(), z = r.number();
            ::glVertex3f(x, y, z);
            break;
        }
        case Op::TexCoord2f: {
            const GLfloat s = r.number(), t = r.number();
            ::glTexCoord2f(s, t);
            break;
        }
        case Op::ShadeModel: ::glShadeModel(r.word()); break;
    }
}

// The end of the batchable strip that starts at `at` (a Begin): a triangle
// strip whose first command sets its colour and that holds only colours and
// vertices up to its End. Null when the strip is not one.
const uint32_t* batchableStrip(const uint32_t* at, const uint32_t* end) {
    if (end - at < 2 || Op(at[0]) != Op::Begin || at[1] != GL_TRIANGLE_STRIP) return nullptr;
    at += 2;
    if (at >= end || Op(*at) != Op::Color3f) return nullptr;
    while (at < end) {
        const Op op = Op(*at);
        if (op == Op::End) return at + 1;
        if (op != Op::Color3f && op != Op::Vertex3f) return nullptr;
        at += 4;
    }
    return nullptr;
}

// Draws the strips of [at, end) (all batchable) as one list of indexed
// triangles: each vertex is shaded once, as in a strip. Each strip's
// triangles keep the vertex order in which GL splits a strip (with the last
// vertex provoking): the odd ones swap their first two vertices. The current
// colour is left at the last colour set, as the strips drawn one by one
// leave it.
void drawStrips(const uint32_t* at, const uint32_t* end, StripArrays& arrays) {
    // Every command is at least one word and a strip's vertex is four: at
    // most one vertex and three triangle corners per four words.
    const size_t most = size_t(end - at) / 4 + 1;
    if (arrays.positions.size() < 3 * most) arrays.positions.resize(3 * most);
    if (arrays.colours.size() < 4 * most) arrays.colours.resize(4 * most);
    if (arrays.indices.size() < 3 * most) arrays.indices.resize(3 * most);
    GLfloat* position = arrays.positions.data();
    GLfloat* colourOut = arrays.colours.data();
    GLuint* index = arrays.indices.data();
    GLfloat colour[4] = {0, 0, 0, 1};
    GLuint vertex = 0;  // the next vertex's number
    GLuint first = 0;  // the number of the strip's first vertex
    while (at < end) {
        const Op op = Op(*at);
        if (op == Op::Begin) {
            first = vertex;
            at += 2;
        } else if (op == Op::End) {
            ++at;
        } else if (op == Op::Color3f) {
            std::memcpy(colour, at + 1, 3 * sizeof(GLfloat));
            colour[3] = 1.0f;
            at += 4;
        } else {  // a vertex
            std::memcpy(position, at + 1, 3 * sizeof(GLfloat));
            std::memcpy(colourOut, colour, 4 * sizeof(GLfloat));
            position += 3;
            colourOut += 4;
            at += 4;
            if (++vertex - first >= 3) {
                const GLuint c = vertex - 1, b = c - 1, a = c - 2;  // the triangle's vertices in strip order
                const bool odd = (a - first) & 1;
                index[0] = odd ? b : a;
                index[1] = odd ? a : b;
                index[2] = c;
                index += 3;
            }
        }
    }
    const GLsizei corners = GLsizei(index - arrays.indices.data());
    if (corners > 0) {
        ::glEnableClientState(GL_VERTEX_ARRAY);
        ::glEnableClientState(GL_COLOR_ARRAY);
        ::glVertexPointer(3, GL_FLOAT, 0, arrays.positions.data());
        ::glColorPointer(4, GL_FLOAT, 0, arrays.colours.data());
        // The strips set no texture coordinate: a texture is sampled at the
        // current one throughout.
        const ConstantTexel texel = beginConstantTexel();
        ::glDrawElements(GL_TRIANGLES, corners, GL_UNSIGNED_INT, arrays.indices.data());
        endConstantTexel(texel);
        ::glDisableClientState(GL_COLOR_ARRAY);
        ::glDisableClientState(GL_VERTEX_ARRAY);
    }
    ::glColor4f(colour[0], colour[1], colour[2], colour[3]);
}

}  // namespace

bool CommandList::addTexImage(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                              GLint border, GLenum format, GLenum type, const void* data) {
    uint32_t offset = kNoPixels;
    if (data) {
        const size_t pixel = bytesPerPixel(format, type);
        if (pixel == 0 || width < 0 || height < 0) return false;
        const size_t size = size_t(width) * size_t(height) * pixel;
        offset = uint32_t(pixels.size());
        const auto* bytes = static_cast<const uint8_t*>(data);
        pixels.insert(pixels.end(), bytes, bytes + size);
    }
    op(Op::TexImage2D);
    word(target);
    word(uint32_t(level));
    word(uint32_t(internalFormat));
    word(uint32_t(width));
    word(uint32_t(height));
    word(uint32_t(border));
    word(format);
    word(type);
    word(offset);
    return true;
}

void runCommands(const CommandList& list, StripArrays& arrays) {
    CommandReader r(list);
    while (r.more()) {
        if (const uint32_t* stripEnd = batchableStrip(r.at, r.end)) {
            // A run of batchable strips, one after another.
            const uint32_t* runEnd = stripEnd;
            while (const uint32_t* next = batchableStrip(runEnd, r.end)) runEnd = next;
            drawStrips(r.at, runEnd, arrays);
            r.at = runEnd;
            continue;
        }
        const Op op = r.op();
        runOne(op, r, list);
    }
}

namespace {
// Walks what the list leaves in the GL state: `keep(op, reader)` for each
// command outside a primitive that is not drawing (it reads the command's
// arguments), and `ended(colour, coord)` after each primitive with its last
// colour and texture coordinate (null when it set none). Between Begin and
// End only the current colour and texture coordinate change (any other call
// there is an error that changes nothing).
template <typename Keep, typename Ended>
void walkState(const CommandList& list, Keep keep, Ended ended) {
    CommandReader r(list);
    bool inside = false, colourSet = false, coordSet = false;
    GLfloat colour[4] = {0, 0, 0, 1}, coord[2] = {0, 0};
    auto finishPrimitive = [&] {
        ended(colourSet ? colour : nullptr, coordSet ? coord : nullptr);
        inside = colourSet = coordSet = false;
    };
    while (r.more()) {
        const Op op = r.op();
        if (inside) {
            // Most of a frame's words are the vertices of its strips.
            if (op == Op::Vertex3f) {
                r.at += 3;
            } else if (op == Op::Color3f || op == Op::Color4f) {
                colour[0] = r.number(), colour[1] = r.number(), colour[2] = r.number();
                colour[3] = op == Op::Color4f ? r.number() : 1.0f;
                colourSet = true;
            } else if (op == Op::TexCoord2f) {
                coord[0] = r.number(), coord[1] = r.number();
                coordSet = true;
            } else if (op == Op::End) {
                finishPrimitive();
            } else {
                r.at += argumentWords(op, r.at);
            }
            continue;
        }
        switch (op) {
            case Op::Begin:
                inside = true;
                r.at += 1;
                break;
            case Op::End:
            case Op::Vertex3f:
            case Op::Clear: r.at += argumentWords(op, r.at); break;
            default: keep(op, r); break;
        }
    }
    if (inside) finishPrimitive();
}
}  // namespace

void runStateOf(const CommandList& list) {
    walkState(
        list, [&](Op op, CommandReader& r) { runOne(op, r, list); },
        [](const GLfloat* colour, const GLfloat* coord) {
            if (colour) ::glColor4f(colour[0], colour[1], colour[2], colour[3]);
            if (coord) ::glTexCoord2f(coord[0], coord[1]);
        });
}

void keepStateOf(const CommandList& list, CommandList& out) {
    out.clear();
    out.pixels = list.pixels;  // texture images keep their offsets
    // The colour and coordinate a primitive leaves are put down only before
    // the next command kept (which may read them, as colour material does)
    // and at the end: of a run of primitives only the last values stay, as
    // in GL, so a frame of thousands of strips leaves a short list.
    bool colourLeft = false, coordLeft = false;
    GLfloat colour[4], coord[2];
    auto putLeft = [&] {
        if (colourLeft) {
            out.op(Op::Color4f);
            for (int i = 0; i < 4; ++i) out.number(colour[i]);
        }
        if (coordLeft) {
            out.op(Op::TexCoord2f);
            for (int i = 0; i < 2; ++i) out.number(coord[i]);
        }
        colourLeft = coordLeft = false;
    };
    walkState(
        list,
        [&](Op op, CommandReader& r) {
            putLeft();
            const size_t n = argumentWords(op, r.at);
            out.op(op);
            out.words.append(r.at, r.at + n);
            r.at += n;
        },
        [&](const GLfloat* leftColour, const GLfloat* leftCoord) {
            if (leftColour) {
                std::copy(leftColour, leftColour + 4, colour);
                colourLeft = true;
            }
            if (leftCoord) {
                std::copy(leftCoord, leftCoord + 2, coord);
                coordLeft = true;
            }
        });
    putLeft();
}

size_t argumentWords(Op op, const uint32_t* args) {
    switch (op) {
        case Op::LoadIdentity:
        case Op::PushMatrix:
        case Op::PopMatrix:
        case Op::End: return 0;
        case Op::Enable:
        case Op::Disable:
        case Op::Clear:
        case Op::MatrixMode:
        case Op::Begin:
        case Op::ShadeModel: return 1;
        case Op::ColorMaterial:
        case Op::BlendFunc:
        case Op::PolygonMode:
        case Op::BindTexture:
        case Op::TexCoord2f: return 2;
        case Op::TexParameteri:
        case Op::Scalef:
        case Op::Translatef:
        case Op::Color3f:
        case Op::Vertex3f: return 3;
        case Op::Viewport:
        case Op::ClearColor:
        case Op::Rotatef:
        case Op::Color4f: return 4;
        case Op::Perspective: return 8;
        case Op::TexImage2D: return 9;
        case Op::DeleteTextures: return 1 + args[0];
    }
    return 0;
}

}  // namespace platform::tinygl
