// What the soft renderer's files share: one context's whole state (the GL
// state its calls set, its frame and depth buffer, the primitive being
// specified) and the drawing of a finished primitive (soft_geometry.cpp).
#pragma once
#include <GL/gl.h>

#include <cstdint>
#include <map>
#include <vector>

#include "tinygl/soft_matrix.h"
#include "tinygl/soft_raster.h"
#include "tinygl/soft_texture.h"
#include "tinygl/soft_tiles.h"

namespace platform::tinygl::soft {

constexpr int kLights = 8;

struct MatrixStack {
    std::vector<Matrix> matrices;  // the top is the current matrix
    size_t most;

    explicit MatrixStack(size_t depth) : matrices{Matrix::identity()}, most(depth) {}
    Matrix& top() { return matrices.back(); }
    const Matrix& top() const { return matrices.back(); }
};

struct Material {
    float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float emission[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

// A vertex as specified: its position and the current colour and texture
// coordinate when it was given.
struct InputVertex {
    float position[3];
    float colour[4];
    float texCoord[4];
};

// A vertex transformed and shaded: its clip coordinates, clamped colour and
// texture coordinate, and where it is unclipped (outcode 0) its window
// position.
struct Vertex {
    float clip[4];
    float colour[4];
    float texCoord[4];
    unsigned outcode;  // the clip planes it lies outside (soft_geometry.cpp)
    RasterVertex window;
    float inverseW;
};

struct State {
    // Enables.
    bool blend = false, depthTest = false, cullFace = false, texture2D = false, scissorTest = false;
    bool texGen[4] = {};  // S, T, R, Q
    bool lighting = false, lights[kLights] = {}, colorMaterial = false, normalize = false, rescaleNormal = false;

    GLenum colorMaterialFace = GL_FRONT_AND_BACK, colorMaterialMode = GL_AMBIENT_AND_DIFFUSE;
    Material front, back;
    GLenum blendSource = GL_ONE, blendDestination = GL_ZERO;
    GLenum shadeModel = GL_SMOOTH;
    float clearColour[4] = {0, 0, 0, 0};
    float colour[4] = {1, 1, 1, 1};
    float texCoord[4] = {0, 0, 0, 1};

    GLenum matrixMode = GL_MODELVIEW;
    MatrixStack modelview{32}, projection{32}, texture{10};
    uint64_t matricesChanged = 1;  // counts every change of a matrix

    int viewport[4] = {0, 0, 0, 0};
    int scissor[4] = {0, 0, 0, 0};
    bool scissorSet = false;

    std::map<GLuint, Texture> textures{{0, Texture{}}};  // 0: the default texture
    GLuint boundTexture = 0;

    GLenum error = GL_NO_ERROR;

    // Between glBegin and glEnd.
    bool inside = false;
    GLenum primitive = 0;
    std::vector<InputVertex> vertices;
    std::vector<Vertex> shaded;  // the primitive's vertices, shaded

    // The frame, drawn in tiles; its memory where it is the context's own.
    Tiles tiles;
    std::vector<uint8_t> ownColour;

    // What the drawing keeps between primitives (soft_geometry.cpp).
    struct Derived {
        uint64_t matrices = 0;  // the matricesChanged it was made for
        Matrix modelviewProjection;
        float eyeNormal[3];
        bool textureMatrixIdentity = true;
    } derived;
    // The window positions of the points drawn lately: a grid's point is a
    // corner of up to four of its strips, and is transformed once while
    // the matrices and the viewport stay. An entry holds for the `epoch`
    // it was made in; the epoch moves on when either changes.
    struct PlacedPoint {
        uint32_t position[3];  // the point's bits
        uint64_t epoch;  // 0: empty
        float clip[4];
        unsigned outcode;
        RasterVertex window;  // where outcode is 0
        float inverseW;
    };
    struct Placed {
        static constexpr int kBits = 9;
        std::vector<PlacedPoint> points = std::vector<PlacedPoint>(size_t(1) << kBits);
        uint64_t epoch = 1;
        uint64_t matrices = 0;  // the Derived::matrices of the epoch
        int viewport[4] = {0, 0, 0, 0};
    } placed;
    uint64_t textureChanges = 0;  // the generation of the texture changed last
    // The last constant sample: a texture, its generation and coordinate.
    struct LastSample {
        const Texture* texture = nullptr;
        uint64_t generation = 0;
        float s = 0, t = 0;
        Texel texel{};
    } lastSample;

    void fail(GLenum e) {
        if (error == GL_NO_ERROR) error = e;
    }
    Texture& bound() { return textures[boundTexture]; }
};

// Draws the primitive specified since glBegin (state.vertices) and empties it.
void drawPrimitive(State& state);

}  // namespace platform::tinygl::soft
