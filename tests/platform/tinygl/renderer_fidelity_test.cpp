// The soft renderer against Mesa drawing the same calls. The program's own
// frames (the demo, a music file, the logo on and off, zoom and tilt as far
// as the keys take them, sizes from 320x240 to 1920x1080) and scenes of the
// GL state the program can reach but does not use (smooth colours,
// lighting, textures, blending, culling, every kind of primitive, clipping)
// are recorded once as command lists and drawn by both: every frame within
// 50 dB PSNR and 0.05 % of its pixels off by more than 8 levels, the logo's
// square within 40 dB. The two builds of the soft renderer's pixel loops
// give the same bytes, and so do a strip's pairs of triangles drawn as one
// and one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "graphics.h"
#include "support/program_frames.h"
#include "tinygl.h"
#include "tinygl/renderers.h"
#include "tinygl/soft_fragments.h"
#include "tinygl/soft_simd.h"
#include "tinygl/soft_texture.h"
#include "tinygl/tinygl_testing.h"

namespace {

using platform::tinygl::CommandList;
using platform::tinygl::FrameReplay;
using platform::tinygl::Renderer;

struct Difference {
    double psnr;  // over the red, green and blue of every pixel of the rectangle
    size_t off;  // pixels with a component off by more than 8 levels
    size_t pixels;
};

Difference differenceOf(const uint32_t* a, const uint32_t* b, int width, int x0, int y0, int x1, int y1) {
    double sum = 0;
    Difference d{0, 0, size_t(x1 - x0) * size_t(y1 - y0)};
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const uint32_t p = a[size_t(y) * size_t(width) + size_t(x)], q = b[size_t(y) * size_t(width) + size_t(x)];
            int most = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const int c = int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF);
                sum += c * c;
                most = std::max(most, std::abs(c));
            }
            if (most > 8) ++d.off;
        }
    }
    const double mse = sum / double(d.pixels * 3);
    d.psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    return d;
}

// Draws the lists with both renderers and holds every frame to the bounds;
// `logo` asks for the logo's square to be held as well.
void expectCloseToMesa(const std::vector<CommandList>& lists, int width, int height, bool logo) {
    ASSERT_FALSE(lists.empty());
    auto ours = FrameReplay::start(Renderer::Soft, width, height);
    auto mesa = FrameReplay::start(Renderer::Mesa, width, height);
    ASSERT_TRUE(ours);
    if (!mesa) GTEST_SKIP() << "no EGL display with desktop OpenGL on this machine";
    // The logo's square: centred 72 right of and 50 above the view's axis
    // at a distance of 200, turning, so within 12 sqrt(2) of its centre, seen
    // through the program's projection (35 degrees, aspect 1.333).
    const double f = 1.0 / std::tan(17.5 * M_PI / 180.0), reach = 12.0 * std::sqrt(2.0);
    const double cx = 72 * f / 1.333 / 200, cy = 50 * f / 200, rx = reach * f / 1.333 / 200, ry = reach * f / 200;
    const int lx0 = std::max(0, int(std::floor((cx - rx + 1) / 2 * width)));
    const int lx1 = std::min(width, int(std::ceil((cx + rx + 1) / 2 * width)));
    const int ly0 = std::max(0, int(std::floor((1 - (cy + ry)) / 2 * height)));
    const int ly1 = std::min(height, int(std::ceil((1 - (cy - ry)) / 2 * height)));
    for (size_t i = 0; i < lists.size(); ++i) {
        ours->draw(lists[i]);
        mesa->draw(lists[i]);
        const Difference whole = differenceOf(ours->pixels(), mesa->pixels(), width, 0, 0, width, height);
        EXPECT_GE(whole.psnr, 50.0) << "frame " << i;
        EXPECT_LE(double(whole.off), 0.0005 * double(whole.pixels)) << "frame " << i;
        if (logo) {
            const Difference square = differenceOf(ours->pixels(), mesa->pixels(), width, lx0, ly0, lx1, ly1);
            EXPECT_GE(square.psnr, 40.0) << "frame " << i << ", the logo's square";
        }
    }
}

struct ProgramCase {
    const char* name;
    ProgramFrames run;
    bool music;  // the music file, else the demo
};

void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

ProgramFrames frames(int width, int height, bool logo, float zoom, float tilt, float turn, int count) {
    ProgramFrames r;
    r.width = width, r.height = height, r.logo = logo;
    r.zoom = zoom, r.tilt = tilt, r.turn = turn;
    r.frames = count;
    return r;
}

// Zoom and tilt have no bounds: a few "d" presses take the zoom through 0
// to negative values, enough "f" presses bring the grid through the near
// plane, and tilt and turn take any angle.
const ProgramCase kProgramCases[] = {
    {"Demo", frames(640, 480, true, 1.0f, 0.0f, 0.0f, 12), false},
    {"Music", frames(640, 480, true, 1.0f, 0.0f, 0.0f, 12), true},
    {"MusicWithoutLogo", frames(640, 480, false, 1.0f, 0.0f, 0.0f, 6), true},
    {"Small", frames(320, 240, true, 1.0f, 0.0f, 0.0f, 4), true},
    {"FullScreenLimit", frames(1280, 1280, true, 1.0f, 0.0f, 0.0f, 3), true},
    {"FullHd", frames(1920, 1080, true, 1.0f, 0.0f, 0.0f, 3), false},
    {"ZoomedIn", frames(640, 480, true, 3.0f, 0.0f, 0.0f, 4), true},
    {"ThroughTheNearPlane", frames(640, 480, true, 9.0f, 0.0f, 0.0f, 4), true},
    {"FarThroughTheNearPlane", frames(640, 480, true, 40.0f, 20.0f, 30.0f, 4), true},
    {"ZoomNearlyZero", frames(640, 480, true, -1.6e-7f, 0.0f, 0.0f, 3), true},
    {"ZoomNegative", frames(640, 480, true, -2.5f, 0.0f, 0.0f, 4), true},
    {"TiltedUp", frames(640, 480, true, 1.0f, 60.0f, 0.0f, 4), true},
    {"TiltedDown", frames(640, 480, true, 1.0f, -70.0f, 0.0f, 4), true},
    {"Upside", frames(640, 480, true, 1.0f, 180.0f, 45.0f, 4), true},
    {"TiltedEdgeOnNear", frames(640, 480, true, 6.0f, 90.0f, 10.0f, 4), true},
    {"TurnedFar", frames(640, 480, true, 1.0f, 3.0f, 3600.25f, 4), true},
};

class RendererFidelity : public testing::TestWithParam<ProgramCase> {
protected:
    std::vector<CommandList> record() {
        ProgramFrames run = GetParam().run;
        run.samples = GetParam().music ? musicFileSamples() : demoSamples();
        return recordProgramFrames(run);
    }
};

TEST_P(RendererFidelity, EveryFrameIsCloseToMesas) {
    const ProgramFrames& run = GetParam().run;
    expectCloseToMesa(record(), run.width, run.height, run.logo);
}

TEST_P(RendererFidelity, BothPixelLoopsGiveTheSameBytes) {
    namespace soft = platform::tinygl::soft;
    if (!soft::avx2Offered()) GTEST_SKIP() << "the processor has no AVX2";
    const ProgramFrames& run = GetParam().run;
    const std::vector<CommandList> lists = record();
    ASSERT_FALSE(lists.empty());
    const soft::Simd before = soft::simdInUse();
    soft::setSimd(soft::Simd::Portable);
    auto portable = FrameReplay::start(Renderer::Soft, run.width, run.height);
    soft::setSimd(soft::Simd::Avx2);
    auto avx2 = FrameReplay::start(Renderer::Soft, run.width, run.height);
    const size_t bytes = size_t(run.width) * size_t(run.height) * 4;
    for (size_t i = 0; i < lists.size(); ++i) {
        soft::setSimd(soft::Simd::Portable);
        portable->draw(lists[i]);
        soft::setSimd(soft::Simd::Avx2);
        avx2->draw(lists[i]);
        EXPECT_EQ(std::memcmp(portable->pixels(), avx2->pixels(), bytes), 0) << "frame " << i;
    }
    soft::setSimd(before);
}

// Linear samples eight at a time against one at a time, over coordinates
// inside the image, on and beyond its edges, far out and not numbers, for
// every wrap mode and images one texel wide or high.
TEST(SoftSampler, BothBuildsGiveTheSameLinearSamples) {
    namespace soft = platform::tinygl::soft;
    if (!soft::avx2Offered()) GTEST_SKIP() << "the processor has no AVX2";
    std::vector<float> coords;
    for (float c = -1.25f; c <= 2.25f; c += 0.0078125f * 3.3f) coords.push_back(c);
    for (float c : {0.0f, 1.0f, -0.0f, 0.5f, 1e-7f, 0.9999999f, 1.0000001f, 1023.99f, 1024.0f, -1024.0f, 3e9f,
                    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()})
        coords.push_back(c);
    struct Size {
        int width, height;
    };
    const soft::Simd before = soft::simdInUse();
    for (const Size size : {Size{7, 5}, Size{1, 4}, Size{4, 1}, Size{16, 16}}) {
        soft::Texture t;
        t.width = size.width, t.height = size.height, t.base = GL_RGBA, t.minFilter = GL_LINEAR;
        for (int i = 0; i < size.width * size.height; ++i)
            t.texels.push_back({{uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 91 + 3), uint8_t(i * 53)}});
        for (const GLint wrap : {GL_REPEAT, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT, GL_CLAMP_TO_BORDER, GL_CLAMP}) {
            t.wrapS = t.wrapT = wrap;
            // Each coordinate beside every other, 67 at a time (not a whole
            // number of eights, more than one call's 64).
            for (size_t k = 0; k < coords.size(); ++k) {
                std::vector<float> s(67), tc(67);
                for (size_t i = 0; i < s.size(); ++i) {
                    s[i] = coords[(k + i) % coords.size()];
                    tc[i] = coords[(k * 7 + i * 3) % coords.size()];
                }
                std::vector<soft::Texel> portable(s.size()), avx2(s.size());
                soft::setSimd(soft::Simd::Portable);
                soft::sampleRun(t, s.data(), tc.data(), int(s.size()), portable.data());
                soft::setSimd(soft::Simd::Avx2);
                soft::sampleRun(t, s.data(), tc.data(), int(s.size()), avx2.data());
                ASSERT_EQ(std::memcmp(portable.data(), avx2.data(), portable.size() * sizeof(soft::Texel)), 0)
                    << size.width << "x" << size.height << " wrap " << wrap << " from coordinate " << k;
            }
        }
    }
    soft::setSimd(before);
}

// The logo's blend several pixels at a time against one at a time, for
// every source alpha, every source channel and every destination value,
// over runs of every length up to nine (whole groups and a tail).
TEST(SoftBlend, ARunOfSourcesOverPixelsGivesTheBytesOfEachAlone) {
    namespace soft = platform::tinygl::soft;
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t s = 0; s < 256; ++s) {
            // Each destination value in a different channel of four pixels.
            uint32_t sources[256], dst[256];
            for (uint32_t d = 0; d < 256; ++d) {
                sources[d] = a << 24 | s << 16 | (255 - s) << 8 | ((s + d) & 0xFF);
                dst[d] = (d ^ 0x5A) << 24 | d << 16 | (255 - d) << 8 | ((d * 7) & 0xFF);
            }
            uint8_t run[256 * 4];
            std::memcpy(run, dst, sizeof run);
            const int n = 247 + int(s % 9);
            soft::overSourceAlphaRun(sources, run, n);
            for (int d = 0; d < 256; ++d) {
                uint32_t got;
                std::memcpy(&got, run + 4 * d, 4);
                const uint32_t want = d < n ? soft::blendPixel(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, sources[d], dst[d])
                                            : dst[d];
                ASSERT_EQ(got, want) << "alpha " << a << " source " << s << " pixel " << d << " of " << n;
            }
        }
}

// A colour packed into a pixel: each component clamped to [0, 1] (not a
// number as 0), times 255, rounded to the nearest, ties to even; and the
// colour modulated by a texel, component by component.
TEST(SoftColour, PackAndModulateAreTheirComponentsOneByOne) {
    namespace soft = platform::tinygl::soft;
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 1.0f,
                                 -1.0f,
                                 2.0f,
                                 1e-30f,
                                 0.99999994f,
                                 1.0000001f,
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN()};
    // Every level and the ties half way between levels.
    for (int k = 0; k <= 255; ++k) values.push_back(float(k) / 255.0f), values.push_back((float(k) + 0.5f) / 255.0f);
    auto byteOf = [](float f) {
        f = f > 0.0f ? f : 0.0f;
        f = f < 1.0f ? f : 1.0f;
        return uint32_t(std::nearbyint(f * 255.0f));
    };
    for (size_t i = 0; i < values.size(); ++i) {
        const float c[4] = {values[i], values[(i + 3) % values.size()], values[(i + 7) % values.size()],
                            values[(i + 11) % values.size()]};
        ASSERT_EQ(soft::packColour(c), byteOf(c[3]) << 24 | byteOf(c[0]) << 16 | byteOf(c[1]) << 8 | byteOf(c[2]))
            << "colour " << i;
        const soft::Texel texel = {{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), uint8_t(i * 13)}};
        float out[4];
        soft::modulate(c, &texel, out);
        for (int k = 0; k < 4; ++k) {
            const float want = c[k] * (float(texel.c[k]) * (1.0f / 255.0f));
            ASSERT_TRUE(std::memcmp(&out[k], &want, 4) == 0 || (std::isnan(out[k]) && std::isnan(want)))
                << "colour " << i << " component " << k;
        }
    }
}

TEST_P(RendererFidelity, StripPairsDrawnAsOneGiveTheBytesOfTheirTriangles) {
    const ProgramFrames& run = GetParam().run;
    const std::vector<CommandList> lists = record();
    ASSERT_FALSE(lists.empty());
    platform::tinygl::setSoftQuads(false);
    auto separate = FrameReplay::start(Renderer::Soft, run.width, run.height);
    platform::tinygl::setSoftQuads(true);
    auto paired = FrameReplay::start(Renderer::Soft, run.width, run.height);
    const size_t bytes = size_t(run.width) * size_t(run.height) * 4;
    for (size_t i = 0; i < lists.size(); ++i) {
        platform::tinygl::setSoftQuads(false);
        separate->draw(lists[i]);
        platform::tinygl::setSoftQuads(true);
        paired->draw(lists[i]);
        EXPECT_EQ(std::memcmp(separate->pixels(), paired->pixels(), bytes), 0) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Program, RendererFidelity, testing::ValuesIn(kProgramCases),
                         [](const testing::TestParamInfo<ProgramCase>& p) { return std::string(p.param.name); });

// Scenes of state the program does not use, drawn through the library's
// calls on a soft context that records them.
std::vector<CommandList> recordScene(int width, int height, const std::function<void(GLContext*)>& draw) {
    std::vector<CommandList> lists;
    platform::setRenderer("soft");
    platform::tinygl::recordNextContext(&lists);
    GLContext* c = glCreateContext();
    platform::tinygl::recordNextContext(nullptr);
    platform::setRenderer("");
    BitMap* bm = AllocBitMap(ULONG(width), ULONG(height), 32, BMF_CLEAR, nullptr);
    if (c && bm && glAttachBitMap(c, bm)) {
        glClearColor(c, 0.1f, 0.2f, 0.3f, 1.0f);
        glClear(c, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw(c);
        glFinishFrame(c);
    }
    glDestroyContext(c);
    FreeBitMap(bm);
    return lists;
}

void perspectiveView(GLContext* c, float angle) {
    glMatrixMode(c, GL_PROJECTION);
    glLoadIdentity(c);
    gluPerspective(c, 50.0, 1.333, 1.0, 100.0);
    glMatrixMode(c, GL_MODELVIEW);
    glLoadIdentity(c);
    glTranslatef(c, 0.0f, 0.0f, -6.0f);
    glRotatef(c, angle, 1.0f, 0.3f, 0.0f);
}

void colouredQuad(GLContext* c, GLenum mode, float size) {
    const float corners[4][2] = {{-size, -size}, {size, -size}, {size, size}, {-size, size}};
    const float colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0.2f}};
    glBegin(c, mode);
    for (int i = 0; i < 4; ++i) {
        const int k = mode == GL_TRIANGLE_STRIP || mode == GL_QUAD_STRIP ? (i < 2 ? i : 5 - i) : i;
        glColor3f(c, colours[k][0], colours[k][1], colours[k][2]);
        glTexCoord2f(c, corners[k][0] * 0.7f + 0.5f, corners[k][1] * 1.3f + 0.5f);
        glVertex3f(c, corners[k][0], corners[k][1], 0.0f);
    }
    glEnd(c);
}

void loadTexture(GLContext* c, GLint components, GLenum format, int width, int height) {
    std::vector<UBYTE> texels(size_t(width) * size_t(height) * size_t(components));
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = UBYTE((i * 37 + (i / 7) * 11) & 0xFF);
    glTexImage2D(c, GL_TEXTURE_2D, 0, components, width, height, 0, format, GL_UNSIGNED_BYTE, texels.data());
}

struct Scene {
    const char* name;
    std::function<void(GLContext*)> draw;
};

const Scene kScenes[] = {
    {"SmoothColoursInPerspective",
     [](GLContext* c) {
         perspectiveView(c, 55.0f);
         glShadeModel(c, GL_SMOOTH);
         colouredQuad(c, GL_TRIANGLE_FAN, 1.5f);
     }},
    {"FlatColoursOfEveryPrimitive",
     [](GLContext* c) {
         glShadeModel(c, GL_FLAT);
         glScalef(c, 0.3f, 0.3f, 1.0f);
         const GLenum modes[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS, GL_QUAD_STRIP, GL_POLYGON};
         for (int i = 0; i < 6; ++i) {
             glPushMatrix(c);
             glTranslatef(c, -2.2f + 2.2f * float(i % 3), i < 3 ? 1.4f : -1.4f, 0.0f);
             glRotatef(c, 20.0f * float(i), 0.0f, 0.0f, 1.0f);
             colouredQuad(c, modes[i], 0.9f);
             glPopMatrix(c);
         }
     }},
    {"LightingWithColourMaterial",
     [](GLContext* c) {
         perspectiveView(c, 30.0f);
         glScalef(c, 1.0f, 2.0f, 0.5f);
         glEnable(c, GL_LIGHTING);
         for (GLenum light : {GL_LIGHT0, GL_LIGHT1, GL_LIGHT2, GL_LIGHT3}) glEnable(c, light);
         glColorMaterial(c, GL_FRONT, GL_DIFFUSE);
         glEnable(c, GL_COLOR_MATERIAL);
         glEnable(c, GL_NORMALIZE);
         colouredQuad(c, GL_QUADS, 0.6f);
         glDisable(c, GL_NORMALIZE);
         glTranslatef(c, 0.8f, 0.0f, 0.0f);
         glColorMaterial(c, GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
         colouredQuad(c, GL_QUADS, 0.3f);
         glDisable(c, GL_COLOR_MATERIAL);
         glTranslatef(c, -1.6f, 0.0f, 0.0f);
         colouredQuad(c, GL_QUADS, 0.3f);
     }},
    {"TexturesFiltersAndWraps",
     [](GLContext* c) {
         glScalef(c, 0.3f, 0.4f, 1.0f);
         glEnable(c, GL_TEXTURE_2D);
         const GLint filters[] = {GL_NEAREST, GL_LINEAR};
         const GLint wraps[] = {GL_REPEAT, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT};
         struct Image {
             GLint components;
             GLenum format;
             int width, height;
         };
         const Image images[] = {{3, GL_RGB, 16, 16}, {4, GL_RGBA, 8, 32}, {GL_LUMINANCE, GL_LUMINANCE, 5, 7}};
         int n = 0;
         for (const Image& image : images) {
             loadTexture(c, image.components, image.format, image.width, image.height);
             for (GLint filter : filters) {
                 glTexParameteri(c, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
                 glTexParameteri(c, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
                 for (GLint wrap : wraps) {
                     glTexParameteri(c, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
                     glTexParameteri(c, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
                     glPushMatrix(c);
                     glTranslatef(c, -2.75f + 1.1f * float(n % 6), -1.65f + 1.1f * float(n / 6), 0.0f);
                     colouredQuad(c, GL_QUADS, 0.5f);
                     glPopMatrix(c);
                     ++n;
                 }
             }
         }
     }},
    {"TextureInPerspective",
     [](GLContext* c) {
         perspectiveView(c, 65.0f);
         glEnable(c, GL_TEXTURE_2D);
         loadTexture(c, 4, GL_RGBA, 64, 64);
         glTexParameteri(c, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
         glTexParameteri(c, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
         glColor4f(c, 1.0f, 1.0f, 1.0f, 1.0f);
         glBegin(c, GL_TRIANGLE_STRIP);
         glTexCoord2f(c, 0.0f, 0.0f);
         glVertex3f(c, -2.0f, -2.0f, 0.0f);
         glTexCoord2f(c, 1.0f, 0.0f);
         glVertex3f(c, 2.0f, -2.0f, 0.0f);
         glTexCoord2f(c, 0.0f, 1.0f);
         glVertex3f(c, -2.0f, 2.0f, 0.0f);
         glTexCoord2f(c, 1.0f, 1.0f);
         glVertex3f(c, 2.0f, 2.0f, 0.0f);
         glEnd(c);
     }},
    {"BlendFactors",
     [](GLContext* c) {
         glScalef(c, 0.25f, 0.3f, 1.0f);
         glEnable(c, GL_BLEND);
         const GLenum pairs[][2] = {{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                                    {GL_ONE, GL_ONE},
                                    {GL_DST_COLOR, GL_ZERO},
                                    {GL_ONE_MINUS_DST_COLOR, GL_SRC_COLOR},
                                    {GL_SRC_ALPHA_SATURATE, GL_ONE},
                                    {GL_ZERO, GL_ONE_MINUS_SRC_COLOR},
                                    {GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA},
                                    {GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA}};
         for (int i = 0; i < 8; ++i) {
             glBlendFunc(c, pairs[i][0], pairs[i][1]);
             glPushMatrix(c);
             glTranslatef(c, -2.7f + 1.8f * float(i % 4), i < 4 ? 1.2f : -1.2f, 0.0f);
             glColor4f(c, 0.9f, 0.4f, 0.2f, 0.6f);
             colouredQuad(c, GL_TRIANGLE_STRIP, 0.8f);
             glColor4f(c, 0.2f, 0.7f, 0.9f, 0.35f);
             glBegin(c, GL_TRIANGLES);
             glVertex3f(c, -0.5f, -0.9f, 0.0f);
             glVertex3f(c, 1.1f, 0.2f, 0.0f);
             glVertex3f(c, -0.2f, 1.0f, 0.0f);
             glEnd(c);
             glPopMatrix(c);
         }
     }},
    {"CullingAndDepth",
     [](GLContext* c) {
         perspectiveView(c, 40.0f);
         glEnable(c, GL_DEPTH_TEST);
         glEnable(c, GL_CULL_FACE);
         colouredQuad(c, GL_QUADS, 1.0f);  // front facing
         glRotatef(c, 180.0f, 0.0f, 1.0f, 0.0f);
         glTranslatef(c, 0.5f, 0.0f, 0.0f);
         colouredQuad(c, GL_QUADS, 1.0f);  // back facing: culled
         glDisable(c, GL_CULL_FACE);
         glRotatef(c, 100.0f, 0.0f, 1.0f, 0.0f);
         colouredQuad(c, GL_TRIANGLE_FAN, 1.2f);  // through the first
     }},
    {"TrianglesFarBeyondEachSide",
     [](GLContext* c) {
         perspectiveView(c, 0.0f);
         glEnable(c, GL_DEPTH_TEST);
         // Each reaches a hundred thousand times the view's size past one side (or
         // two), where it is cut before it is drawn.
         const float far[][2] = {{3e5f, 0.5f}, {-3e5f, -0.5f}, {0.5f, 3e5f}, {-0.5f, -3e5f}, {2e5f, 2e5f}};
         for (int i = 0; i < 5; ++i) {
             glColor3f(c, 0.2f * float(i + 1), 1.0f - 0.15f * float(i), 0.5f);
             glBegin(c, GL_TRIANGLES);
             glVertex3f(c, 0.3f * float(i - 2), -0.4f, -0.1f * float(i));
             glVertex3f(c, 0.3f * float(i - 2) + 0.4f, 0.3f, -0.1f * float(i));
             glVertex3f(c, far[i][0], far[i][1], -0.1f * float(i));
             glEnd(c);
         }
     }},
    {"ClippedAtTheNearPlane",
     [](GLContext* c) {
         glMatrixMode(c, GL_PROJECTION);
         glLoadIdentity(c);
         gluPerspective(c, 60.0, 1.333, 1.0, 30.0);
         glMatrixMode(c, GL_MODELVIEW);
         glLoadIdentity(c);
         glEnable(c, GL_DEPTH_TEST);
         glShadeModel(c, GL_SMOOTH);
         // A floor from behind the eye to beyond the far plane, and a wall
         // that crosses the near plane at an angle.
         glBegin(c, GL_TRIANGLE_STRIP);
         glColor3f(c, 1, 0, 0);
         glVertex3f(c, -10.0f, -1.0f, 5.0f);
         glColor3f(c, 0, 1, 0);
         glVertex3f(c, 10.0f, -1.0f, 5.0f);
         glColor3f(c, 1, 1, 1);
         glVertex3f(c, -10.0f, -1.0f, -60.0f);
         glColor3f(c, 0, 0, 1);
         glVertex3f(c, 10.0f, -1.0f, -60.0f);
         glEnd(c);
         glBegin(c, GL_TRIANGLES);
         glColor3f(c, 1, 1, 0);
         glVertex3f(c, -3.0f, -1.0f, 3.0f);
         glColor3f(c, 0, 1, 1);
         glVertex3f(c, 2.0f, 2.0f, -8.0f);
         glColor3f(c, 1, 0, 1);
         glVertex3f(c, 4.0f, -1.0f, -0.5f);
         glEnd(c);
     }},
};

void PrintTo(const Scene& s, std::ostream* out) { *out << s.name; }

class SceneFidelity : public testing::TestWithParam<Scene> {};

TEST_P(SceneFidelity, IsCloseToMesas) {
    constexpr int kWidth = 320, kHeight = 240;
    expectCloseToMesa(recordScene(kWidth, kHeight, GetParam().draw), kWidth, kHeight, false);
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneFidelity, testing::ValuesIn(kScenes),
                         [](const testing::TestParamInfo<Scene>& p) { return std::string(p.param.name); });

}  // namespace
