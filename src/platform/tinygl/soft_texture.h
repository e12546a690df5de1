// The soft renderer's 2D textures: an image of level 0 kept as 8-bit RGBA
// texels, its sampling parameters, loading (glTexImage2D's conversions),
// reading back (glGetTexImage) and sampling with nearest or linear
// filtering and every GL wrap mode.
//
// Only level 0 is kept: an image for another level is refused, so a
// mipmapped minification filter makes a texture complete only where level 0
// is the whole chain (a 1x1 image, or GL_TEXTURE_MAX_LEVEL 0), and is then
// sampled from level 0 with the filter's nearest or linear part.
#pragma once
#include <GL/gl.h>

#include <cstdint>
#include <vector>

namespace platform::tinygl::soft {

// One texel or filtered sample, R, G, B, A.
struct Texel {
    uint8_t c[4];
};

struct Texture {
    int width = 0, height = 0;
    // The image's base internal format (GL_ALPHA, GL_LUMINANCE,
    // GL_LUMINANCE_ALPHA, GL_INTENSITY, GL_RGB, GL_RGBA); 0 without one.
    GLenum base = 0;
    // RGBA, row 0 first; components the base format lacks are held as the
    // texture environment takes them (1 for colour or alpha it has not, the
    // intensity in all four).
    std::vector<Texel> texels;
    GLint minFilter = GL_NEAREST_MIPMAP_LINEAR, magFilter = GL_LINEAR;
    GLint wrapS = GL_REPEAT, wrapT = GL_REPEAT;
    GLint baseLevel = 0, maxLevel = 1000;
    float minLod = -1000.0f, maxLod = 1000.0f;
    // Set by the context at every change of the image or the parameters:
    // unique among its textures' generations.
    uint64_t generation = 0;

    // Whether sampling it is defined: otherwise texturing is as if off.
    bool complete() const;
    // Whether its minification and magnification sample alike, so that no
    // level of detail needs to be found.
    bool filtersAlike() const;
};

// glTexImage2D of level 0 into `t`, with its GL error (GL_NO_ERROR when the
// image was taken). Rows are read tightly packed.
GLenum loadImage(Texture& t, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                 GLenum format, GLenum type, const void* pixels);
// glTexParameteri, with its GL error.
GLenum setParameter(Texture& t, GLenum name, GLint value);
// glGetTexImage into tightly packed rows, with its GL error; a level
// without an image writes nothing.
GLenum readImage(const Texture& t, GLint level, GLenum format, GLenum type, void* pixels);

// A sample of a complete texture at (s, t): `minified` picks the
// minification filter (a level of detail above the filters' switch-over).
Texel sample(const Texture& t, float s, float tc, bool minified);
// The samples at n coordinates, magnified (as sample with `minified` false).
void sampleRun(const Texture& t, const float* s, const float* tc, int n, Texel* out);
// The linear samples of up to 64 coordinates, eight at a time with AVX2,
// where all eight lie where no wrap mode moves them and their texels are
// within the image: a bit set for each sample written, the rest left to
// the portable sampler. Internal to the sampler's builds.
uint64_t linearRunAvx2(const Texel* texels, int width, int height, const float* s, const float* tc, int n, Texel* out);
// The level of detail switch-over between magnification and minification
// (0.5 for linear magnification with a nearest-mipmap minification filter,
// else 0).
float minificationAbove(const Texture& t);

}  // namespace platform::tinygl::soft
