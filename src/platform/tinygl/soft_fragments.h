// The soft renderer's fragments: a fragment's colour from the triangle's
// colour and texture sample (GL_MODULATE), its turn into an 8-bit pixel, and
// blending with the pixel under it.
//
// A colour is computed in single precision and turned into 8 bits by
// rounding to nearest (ties to even); blending is done in 8 bits, each
// product over 255 rounded.
#pragma once
#include <GL/gl.h>

#include <cstdint>

#include "tinygl/soft_texture.h"

namespace platform::tinygl::soft {

// A value over a triangle in pixel units: v(px, py) = v0 + dx (px - x0) + dy (py - y0).
struct Plane {
    float v0, dx, dy;
};

// 0xAARRGGBB of a colour whose components are clamped to [0, 1].
uint32_t packColour(const float c[4]);
// The colour times the texture sample, or the colour where there is none.
void modulate(const float colour[4], const Texel* texel, float out[4]);
// The source pixel blended over the destination with the blend factors
// (the blend colour is transparent black).
uint32_t blendPixel(GLenum source, GLenum destination, uint32_t src, uint32_t dst);
// blendPixel(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, ...) of each of n
// sources over its pixel (0xAARRGGBB words), in place, several at a time.
void overSourceAlphaRun(const uint32_t* sources, uint8_t* pixels, int n);

// How the pixels of one triangle are coloured where its colour or texture
// coordinate varies over it, or where it blends. Made by the geometry,
// called by the rasteriser for each pixel that passes the depth test.
struct Fragments {
    const Texture* texture = nullptr;  // complete, or null
    bool blend = false;
    GLenum blendSource = GL_ONE, blendDestination = GL_ZERO;
    // Where neither colour nor coordinate varies: the source pixel.
    bool flat = false;
    uint32_t flatPixel = 0;
    // Otherwise, perspective-correct: the planes of 1/w and of the varying
    // values over w, from (x0, y0).
    float x0 = 0, y0 = 0;
    Plane inverseW{};
    bool colourVaries = false, coordVaries = false, projective = false, findLod = false;
    Plane colour[4]{}, s{}, t{}, q{};
    float flatColour[4]{};
    Texel flatTexel{};

    // The rasteriser's shader: writes the pixel at (px, py).
    static void shade(void* self, int px, int py, float z, uint8_t* pixel);
    // The same for the pixels px0 to px1 of row py, the first at `pixels`.
    static void shadeRun(void* self, int py, int px0, int px1, uint8_t* pixels);

private:
    Texel sampleAt(float dx, float dy, float w) const;
    uint32_t sourceAt(int px, int py) const;
    // For one colour throughout: the 8-bit result of each texel value per
    // component, made on first use.
    bool tabled = false;
    uint8_t table[4][256];
};

}  // namespace platform::tinygl::soft
