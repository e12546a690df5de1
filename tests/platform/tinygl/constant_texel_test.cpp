// The 1x1 stand-in for a texture sampled at one constant coordinate gives
// exactly the pixels of the real texture: a scene drawn like the program's
// frame (a textured fan with coordinates of its own, then a grid of strips
// that sets none) with the stand-in on and off, over several logos, frame
// sizes, filters, wraps and coordinates, a texture changed in the middle of
// a frame, and frames drawn by GL workers (in processes of their own).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "exec.h"
#include "graphics.h"
#include "graphics/shown_frames.h"
#include "support/gl_fixture.h"
#include "support/pictures.h"
#include "tinygl.h"
#include "tinygl/constant_texel.h"
#include "tinygl/frame_workers.h"
#include "tinygl/renderers.h"

namespace {

struct Logo {
    std::string name;
    int width, height, components;
    std::vector<uint8_t> texels;
};

Logo randomLogo(const std::string& name, int width, int height, int components, unsigned seed) {
    Logo logo{name, width, height, components, std::vector<uint8_t>(size_t(width * height * components))};
    std::mt19937 random(seed);
    for (uint8_t& t : logo.texels) t = uint8_t(random());
    return logo;
}

std::vector<Logo> logos() {
    std::vector<Logo> all;
    const RgbPicture builtIn = readPng(std::string(ZELMOR_BUILD_DIR) + "/ZelmorData/KAVRO.png");
    if (builtIn.valid) all.push_back({"built-in", builtIn.width, builtIn.height, 4, builtIn.pixels});
    if (!builtIn.valid) ADD_FAILURE() << "the built-in logo cannot be read";
    // Random texels: the corners that a sample at (1, 1) blends all differ.
    all.push_back(randomLogo("RGBA 128x128", 128, 128, 4, 1));
    all.push_back(randomLogo("RGB 128x128", 128, 128, 3, 2));
    all.push_back(randomLogo("RGBA 5x7", 5, 7, 4, 3));
    all.push_back(randomLogo("RGB 17x13", 17, 13, 3, 4));
    all.push_back(randomLogo("RGBA 1x9", 1, 9, 4, 5));
    all.push_back(randomLogo("RGB 9x1", 9, 1, 3, 6));
    all.push_back(randomLogo("RGBA 1x1", 1, 1, 4, 7));
    return all;
}

struct Sampling {
    const char* name;
    GLint minFilter, magFilter, wrap;
    bool standIn;  // whether the grid may use the stand-in
};
constexpr Sampling kSamplings[] = {
    {"linear, repeat (the program's)", GL_LINEAR, GL_LINEAR, GL_REPEAT, true},
    {"nearest, repeat", GL_NEAREST, GL_NEAREST, GL_REPEAT, true},
    {"linear, clamp to edge", GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, true},
    {"linear, clamp with border", GL_LINEAR, GL_LINEAR, GL_CLAMP, false},
    {"linear, mirrored repeat", GL_LINEAR, GL_LINEAR, GL_MIRRORED_REPEAT, false},
    {"nearest minification, linear magnification", GL_NEAREST, GL_LINEAR, GL_REPEAT, false},
    {"mipmaps (incomplete)", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, false},
};

struct Scene {
    int width, height;
    GLfloat s, t;  // the grid's coordinate
    bool changeMidFrame;  // a new image between the two halves of the grid
};

using Frame = std::vector<uint32_t>;

void loadLogo(GLContext* c, const Logo& logo, const Sampling& sampling, bool flipped) {
    std::vector<uint8_t> texels = logo.texels;
    if (flipped)
        for (uint8_t& t : texels) t = uint8_t(255 - t);
    const bool rgba = logo.components == 4;
    glTexImage2D(c, GL_TEXTURE_2D, 0, rgba ? 4 : 3, logo.width, logo.height, 0, rgba ? GL_RGBA : GL_RGB,
                 GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(c, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, sampling.minFilter);
    glTexParameteri(c, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, sampling.magFilter);
    glTexParameteri(c, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, sampling.wrap);
    glTexParameteri(c, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, sampling.wrap);
}

void gridRows(GLContext* c, int frame, int from, int to) {
    for (int i = from; i < to; ++i)
        for (int j = 0; j < 24; ++j) {
            const float x = float(i) - 12, z = float(j) - 12;
            auto h = [&](float a, float b) { return 0.4f * float((int(a * 7 + b * 13) + frame) % 9); };
            glBegin(c, GL_TRIANGLE_STRIP);
            glColor3f(c, float(i) / 24, float(j) / 24, float((i + 2 * j + frame) % 7) / 6);
            glVertex3f(c, x, h(x, z), z);
            glVertex3f(c, x + 1, h(x + 1, z), z);
            glVertex3f(c, x, h(x, z + 1), z + 1);
            glVertex3f(c, x + 1, h(x + 1, z + 1), z + 1);
            glEnd(c);
        }
}

// One frame as the program draws it: a blended fan with coordinates of its
// own, then the grid with texturing left on at the scene's coordinate.
void drawFrame(GLContext* c, const Logo& logo, const Sampling& sampling, const Scene& scene, int frame) {
    if (frame == 0) {
        glBindTexture(c, GL_TEXTURE_2D, 0);
        loadLogo(c, logo, sampling, false);
        glViewport(c, 0, 0, GLfloat(scene.width), GLfloat(scene.height));
        glTexCoord2f(c, 0, 0);  // as on a new context, for the fan's first vertex
    }
    glClearColor(c, 0.1f, 0.15f, 0.2f, 1.0f);
    glClear(c, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(c, GL_PROJECTION);
    glLoadIdentity(c);
    gluPerspective(c, 35.0, 1.333, 1.0, 250.0);
    glMatrixMode(c, GL_MODELVIEW);
    glLoadIdentity(c);
    glEnable(c, GL_BLEND);
    glBlendFunc(c, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(c, GL_DEPTH_TEST);
    glPushMatrix(c);
    glTranslatef(c, 4.0f, 3.0f, -30.0f);
    glRotatef(c, 17.0f * float(frame), 0, 0, 1);
    glEnable(c, GL_TEXTURE_2D);
    glColor4f(c, 1, 1, 1, 0.95f);
    glBegin(c, GL_TRIANGLE_FAN);
    glVertex3f(c, -3, -3, 0);
    glTexCoord2f(c, 1, 0.01f);
    glVertex3f(c, -3, 3, 0);
    glTexCoord2f(c, 0, 0.01f);
    glVertex3f(c, 3, 2.5f, 0);
    glTexCoord2f(c, 0, 1);
    glVertex3f(c, 3, -3, 0);
    glTexCoord2f(c, scene.s, scene.t);
    glEnd(c);
    glPopMatrix(c);
    glDisable(c, GL_BLEND);
    glEnable(c, GL_DEPTH_TEST);
    glTranslatef(c, 0, -6, -40);
    glRotatef(c, 30.0f, 1, 0, 0);
    glRotatef(c, 25.0f + 9.0f * float(frame), 0, 1, 0);
    glColor4f(c, 1, 1, 1, 0.9f);
    gridRows(c, frame, 0, 12);
    if (scene.changeMidFrame) loadLogo(c, logo, sampling, frame % 2 == 0);
    gridRows(c, frame, 12, 24);
    glDisable(c, GL_TEXTURE_2D);
    glFinishFrame(c);
}

constexpr int kFrames = 2;

// A context attached to a bitmap of one size; with `workers` the context
// draws its frames on that many GL workers (asked for until the test ends).
struct Canvas {
    GLContext* c = nullptr;
    BitMap* bm = nullptr;
    int width, height;
    Canvas(int w, int h, int workers = 0) : width(w), height(h) {
        platform::setParallelFrames(workers);
        c = glCreateContext();
        bm = AllocBitMap(ULONG(w), ULONG(h), 32, BMF_CLEAR, nullptr);
        EXPECT_NE(glAttachBitMap(c, bm), 0);
    }
    ~Canvas() {
        EXPECT_EQ(glGetError(c), GLenum(GL_NO_ERROR));
        glDestroyContext(c);
        FreeBitMap(bm);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
};

// The frames of the scene, each read from the bitmap once settled.
std::vector<Frame> drawScene(Canvas& canvas, const Logo& logo, const Sampling& sampling, const Scene& scene) {
    std::vector<Frame> frames;
    for (int i = 0; i < kFrames; ++i) {
        drawFrame(canvas.c, logo, sampling, scene, i);
        platform::settleBitMap(canvas.bm);
        Frame f(size_t(scene.width) * size_t(scene.height));
        for (int y = 0; y < scene.height; ++y)
            std::memcpy(&f[size_t(y) * size_t(scene.width)], canvas.bm->Pixels + size_t(y) * canvas.bm->BytesPerRow,
                        size_t(scene.width) * 4);
        frames.push_back(std::move(f));
    }
    return frames;
}

// The stand-in is Mesa's: these draw with Mesa.
class ConstantTexel : public GLTest {
protected:
    void SetUp() override {
        platform::setRenderer("mesa");
        GLTest::SetUp();
    }
    void TearDown() override {
        platform::tinygl::setConstantTexelEnabled(true);
        platform::setParallelFrames(0);
    }
};
using ConstantTexelTasks = ConstantTexel;

// The frames with the stand-in off and on, the second time on `standIn`'s
// canvas (another context, or the same one again); expects them identical
// and the stand-in used exactly where it may be.
void expectSameFrames(Canvas& real, Canvas& standIn, const Logo& logo, const Sampling& sampling, const Scene& scene) {
    platform::tinygl::setConstantTexelEnabled(false);
    const long before = platform::tinygl::constantTexelDraws();
    const std::vector<Frame> withLogo = drawScene(real, logo, sampling, scene);
    EXPECT_EQ(platform::tinygl::constantTexelDraws(), before);
    platform::tinygl::setConstantTexelEnabled(true);
    const std::vector<Frame> withStandIn = drawScene(standIn, logo, sampling, scene);
    const long used = platform::tinygl::constantTexelDraws() - before;
    // The count is this process's: workers draw in processes of their own,
    // which count theirs there.
    if (!platform::tinygl::parallelFramesWanted() && &standIn == &real) {
        if (sampling.standIn) {
            EXPECT_GE(used, kFrames) << "the stand-in was not used";
        } else {
            EXPECT_EQ(used, 0) << "the stand-in was used where the sample may vary";
        }
    }
    for (int i = 0; i < kFrames; ++i) {
        const Frame& a = withLogo[size_t(i)];
        const Frame& b = withStandIn[size_t(i)];
        size_t differing = 0;
        for (size_t k = 0; k < a.size(); ++k) differing += a[k] != b[k];
        EXPECT_EQ(differing, 0u) << "frame " << i;
    }
    // The grid is not blank: frames differ from the clear colour.
    EXPECT_NE(withLogo[0], Frame(withLogo[0].size(), withLogo[0][0]));
}
void expectSameFrames(Canvas& canvas, const Logo& logo, const Sampling& sampling, const Scene& scene) {
    expectSameFrames(canvas, canvas, logo, sampling, scene);
}

TEST_F(ConstantTexel, FramesAreTheRealTexturesOverLogosSizesAndSamplings) {
    const std::vector<Logo> all = logos();
    Canvas large(640, 480), small(97, 61);
    for (const Logo& logo : all)
        for (const Sampling& sampling : kSamplings) {
            // The program's size and sampling for the built-in logo, small
            // frames for the rest.
            const bool programs = &logo == &all[0] && &sampling == &kSamplings[0];
            Canvas& canvas = programs ? large : small;
            SCOPED_TRACE(logo.name + ", " + sampling.name + ", " + std::to_string(canvas.width) + "x" +
                         std::to_string(canvas.height));
            expectSameFrames(canvas, logo, sampling, {canvas.width, canvas.height, 1.0f, 1.0f, false});
        }
}

TEST_F(ConstantTexel, OtherCoordinatesAndAnImageChangedMidFrame) {
    const std::vector<Logo> all = logos();
    const Scene scenes[] = {
        {97, 61, 0.3f, 0.7f, false},
        {97, 61, 0.0f, 0.0f, false},
        {97, 61, 1.0f, 1.0f, true},
    };
    Canvas canvas(97, 61);
    for (const Logo& logo : all)
        for (const Scene& scene : scenes) {
            SCOPED_TRACE(logo.name + ", (" + std::to_string(scene.s) + ", " + std::to_string(scene.t) + ")" +
                         (scene.changeMidFrame ? ", new image mid-frame" : ""));
            expectSameFrames(canvas, logo, kSamplings[0], scene);
        }
}

// A caller's own texture of the stand-ins' name stays its own.
TEST_F(ConstantTexel, TheReservedNameTakenByACallerIsItsOwn) {
    const std::vector<Logo> all = logos();
    platform::tinygl::setConstantTexelEnabled(false);
    std::vector<Frame> real;
    {
        Canvas canvas(97, 61);
        real = drawScene(canvas, all[1], kSamplings[0], {97, 61, 1.0f, 1.0f, false});
    }
    platform::tinygl::setConstantTexelEnabled(true);
    Canvas canvas(97, 61);
    GLContext* c = canvas.c;
    BitMap* bm = canvas.bm;
    drawFrame(c, all[1], kSamplings[0], {97, 61, 1.0f, 1.0f, false}, 0);  // makes a stand-in
    // The caller loads the name with a picture of its own, then draws frame
    // 1 with the first texture again.
    constexpr GLuint kReserved = 0xFFFFFF00u;
    glBindTexture(c, GL_TEXTURE_2D, kReserved);
    loadLogo(c, all[3], kSamplings[1], false);
    std::vector<uint32_t> own(5 * 7);
    glGetTexImage(c, GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, own.data());
    EXPECT_EQ(0, std::memcmp(own.data(), randomLogo("", 5, 7, 4, 3).texels.data(), own.size() * 4));
    glBindTexture(c, GL_TEXTURE_2D, 0);
    const long before = platform::tinygl::constantTexelDraws();
    drawFrame(c, all[1], kSamplings[0], {97, 61, 1.0f, 1.0f, false}, 1);
    EXPECT_EQ(platform::tinygl::constantTexelDraws(), before);
    Frame f(97 * 61);
    for (int y = 0; y < 61; ++y) std::memcpy(&f[size_t(y) * 97], bm->Pixels + size_t(y) * bm->BytesPerRow, 97 * 4);
    EXPECT_EQ(f, real[1]);
}

TEST_F(ConstantTexelTasks, FramesOnWorkersAreTheRealTextures) {
    const std::vector<Logo> all = logos();
    for (const Logo* logo : {&all[0], &all[4]}) {
        SCOPED_TRACE(logo->name);
        Canvas own(320, 240), onWorkers(320, 240, 3);
        expectSameFrames(own, onWorkers, *logo, kSamplings[0], {320, 240, 1.0f, 1.0f, true});
    }
}

}  // namespace
