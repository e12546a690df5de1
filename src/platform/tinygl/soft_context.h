// The soft renderer: a GL context of our own for the fixed-function GL 1.x
// calls the GL library takes, drawing on the calling thread straight into a
// frame of 0xAARRGGBB words, top row first (the bitmap's pixels, or memory
// of its own). A context holds all of its state; contexts share nothing, so
// several may draw on different threads at the same time.
//
// It runs command lists (gl_commands.h): a list of a whole frame, of a few
// calls, or of only what frames leave in the state (keepStateOf) all run
// alike. Every call behaves as GL 1.x says for the state this library can
// reach, with GL's errors; state it does not draw is refused with a GL
// error and changes nothing, never drawn differently:
// - primitives: triangles, strips, fans, quads, quad strips and polygons
//   (glBegin of points or lines: GL_INVALID_ENUM); glPolygonMode GL_FILL only;
// - enables: blending, depth test, face culling (back faces, counter-clockwise
//   front), 2D texturing, texture coordinate generation, lighting with eight
//   lights, colour material, normalising and rescaling normals, the scissor
//   test; and, as GL draws them with the state this library can reach (no
//   stencil buffer, one sample, default functions, masks and planes):
//   alpha test, stencil test, dither, logic operations, polygon offset and
//   stipple, clip planes, evaluators, colour sum, multisampling, 1D
//   texturing and the line and point enables. Fog and polygon smoothing are
//   refused (GL_INVALID_ENUM), as is any 3D, cube-map or rectangle texture;
// - textures: level 0 of 2D images without a border, of any size up to
//   4096 (glTexImage2D of another level or with a border: GL_INVALID_VALUE);
//   glGetTexImage in 8-bit components;
// - the projection, model-view and texture matrix stacks (32, 32 and 10 deep).
#pragma once
#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "graphics/shown_frames.h"
#include "tinygl/gl_commands.h"

namespace platform::tinygl::soft {

struct State;

class Context {
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The frame drawn into from now on: width x height pixels of the
    // caller's memory, `bytesPerRow` apart, top row first (null: none). The
    // depth buffer is the context's own. The first frame also sets the
    // scissor box to its size, as a window does.
    bool setFrame(int width, int height, uint8_t* pixels, ptrdiff_t bytesPerRow);
    // A frame of the context's own memory (cleared to 0).
    bool setFrame(int width, int height);
    // No frame: drawing goes nowhere, the state still follows the calls.
    void dropFrame();
    int width() const;
    int height() const;
    // The frame's pixels, top row first, bytesPerRow() apart.
    const uint8_t* pixels() const;
    ptrdiff_t bytesPerRow() const;

    // Runs every command of the list, in order.
    void run(const CommandList& list);
    // Hands each part of the frame, as it is drawn, to `reader` (null: to
    // none; see platform::PieceReader), and unless `writeFrame` only to it:
    // see Tiles::setPieceReader.
    void setPieceReader(const platform::PieceReader* reader, bool writeFrame = true);
    // glTexImage2D with the caller's pixels (rows tightly packed), for an
    // image a command list cannot hold.
    void texImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                    GLenum format, GLenum type, const void* pixels);
    // Records a GL error found outside the context (the first one since the
    // last takeError is kept).
    void recordError(GLenum error);
    // glGetError: the first error since the last call, cleared.
    GLenum takeError();
    // glGetTexImage into tightly packed rows.
    void getTexImage(GLenum target, GLint level, GLenum format, GLenum type, void* pixels);

private:
    std::unique_ptr<State> state_;
};

}  // namespace platform::tinygl::soft
