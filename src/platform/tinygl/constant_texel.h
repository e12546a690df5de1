// The 1x1 stand-in for a texture sampled at one constant coordinate.
//
// A draw that sets no texture coordinate of its own samples the bound 2D
// texture at the current coordinate in every fragment. Where nothing can
// make that sample differ from one fragment to the next (no generated
// coordinates, an identity texture matrix, the same non-mipmap filter for
// magnification and minification, repeat or clamp-to-edge wrapping, a plain
// 8-bit RGB or RGBA image, modulation), the draw gives the same pixels with
// a 1x1 texture holding that texel under nearest filtering, at a fraction of
// the sampling work. The texel is not predicted: GL itself samples the real
// texture at the coordinate (replace mode, one pixel of a scratch
// framebuffer) whenever the texture, its parameters or the coordinate
// change, and the stand-in holds what it read.
//
// Under any other state the draw samples the real texture as before.
#pragma once
#include <GL/gl.h>

namespace platform::tinygl {

// What a draw bound in place of the real texture; `source` is bound back by
// endConstantTexel. Nothing was bound when `bound` is false.
struct ConstantTexel {
    bool bound = false;
    GLuint source = 0;
};

// Called on the thread whose current context is about to draw primitives
// that set no texture coordinate: binds the stand-in when the state allows
// it (making or remaking it first when it is out of date). Leaves the GL
// error state as it was.
ConstantTexel beginConstantTexel();
// Binds the real texture back after the draw.
void endConstantTexel(const ConstantTexel& texel);

// Every texture image loaded or deleted on any context: stand-ins made before
// it are remade before their next use. Any thread.
void noteTextureImage();
// A texture name the caller binds, loads or deletes. The stand-ins' own name
// is reserved: once a caller uses it, no stand-in is used again in the
// process and the caller's texture of that name is its own. Any thread.
void noteTextureName(GLuint name);

// On by default; ZELMOR_GL_CONSTANT_TEXEL=0 in the environment turns it off.
// Tests compare both; turning it on also forgets that a caller took the
// reserved name. Any thread.
void setConstantTexelEnabled(bool on);
// The draws so far that used a stand-in (for tests). Any thread.
long constantTexelDraws();

}  // namespace platform::tinygl
