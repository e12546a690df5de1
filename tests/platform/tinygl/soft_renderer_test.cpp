// The soft renderer through the library's calls: triangles that share
// edges cover every pixel once (also where the near plane cuts them), the
// GL errors of calls it refuses or GL refuses, and that such a call changes
// nothing.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "graphics.h"
#include "tinygl.h"
#include "tinygl/renderers.h"

namespace {

constexpr GLenum kInvalidEnum = 0x0500, kInvalidValue = 0x0501, kInvalidOperation = 0x0502, kStackOverflow = 0x0503,
                 kStackUnderflow = 0x0504;

class SoftRenderer : public testing::Test {
protected:
    void SetUp() override {
        platform::setRenderer("soft");
        c = glCreateContext();
        bm = AllocBitMap(kSize, kSize, 32, BMF_CLEAR, nullptr);
        ASSERT_TRUE(c && bm);
        ASSERT_NE(glAttachBitMap(c, bm), 0);
    }
    void TearDown() override {
        glDestroyContext(c);
        FreeBitMap(bm);
        platform::setRenderer("");
    }
    uint32_t pixel(int x, int y) const {
        uint32_t p;
        std::memcpy(&p, bm->Pixels + size_t(y) * bm->BytesPerRow + size_t(x) * 4, 4);
        return p;
    }
    // Clears to black and has every fragment add 1 to the red of its pixel.
    void countFragments() {
        glClearColor(c, 0, 0, 0, 0);
        glClear(c, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(c, GL_BLEND);
        glBlendFunc(c, GL_ONE, GL_ONE);
        glColor4f(c, 1.0f / 255.0f, 0, 0, 0);
    }
    static constexpr int kSize = 64;
    GLContext* c = nullptr;
    BitMap* bm = nullptr;
};

TEST_F(SoftRenderer, TrianglesThatShareEdgesCoverEveryPixelOnce) {
    // A jittered lattice beyond the view, each cell split into two
    // triangles whose windings differ, corners at sub-pixel positions.
    constexpr int kCells = 9;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> jitter(-0.09f, 0.09f);
    float points[kCells + 1][kCells + 1][2];
    for (int i = 0; i <= kCells; ++i)
        for (int j = 0; j <= kCells; ++j) {
            const bool border = i == 0 || j == 0 || i == kCells || j == kCells;
            points[i][j][0] = -1.2f + 2.4f * float(i) / kCells + (border ? 0.0f : jitter(random));
            points[i][j][1] = -1.2f + 2.4f * float(j) / kCells + (border ? 0.0f : jitter(random));
        }
    countFragments();
    glBegin(c, GL_TRIANGLES);
    auto vertex = [&](int i, int j) { glVertex3f(c, points[i][j][0], points[i][j][1], 0.0f); };
    for (int i = 0; i < kCells; ++i)
        for (int j = 0; j < kCells; ++j) {
            vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1);  // counter-clockwise
            vertex(i, j), vertex(i, j + 1), vertex(i + 1, j + 1);  // clockwise
        }
    glEnd(c);
    glFinishFrame(c);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) ASSERT_EQ(pixel(x, y) >> 16 & 0xFF, 1u) << "at " << x << "," << y;
}

TEST_F(SoftRenderer, RowsNoTriangleTouchesShowTheFramesOwnClear) {
    auto triangle = [&](float low, float high) {
        glColor4f(c, 1, 1, 1, 1);
        glBegin(c, GL_TRIANGLES);
        glVertex3f(c, -1.0f, low, 0.0f);
        glVertex3f(c, 1.0f, low, 0.0f);
        glVertex3f(c, 0.0f, high, 0.0f);
        glEnd(c);
        glFinishFrame(c);
    };
    constexpr uint32_t kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kBlue = 0xFF0000FF;
    // A frame cleared red with a triangle over its top half, then one
    // cleared blue with a triangle at its bottom only, then one that is
    // not cleared at all.
    glClearColor(c, 1, 0, 0, 1);
    glClear(c, GL_COLOR_BUFFER_BIT);
    triangle(0.0f, 1.0f);
    ASSERT_EQ(pixel(kSize / 2, 2), kWhite);
    ASSERT_EQ(pixel(kSize / 2, kSize - 2), kRed);
    glClearColor(c, 0, 0, 1, 1);
    glClear(c, GL_COLOR_BUFFER_BIT);
    triangle(-1.0f, -0.7f);
    EXPECT_EQ(pixel(kSize / 2, 2), kBlue);
    EXPECT_EQ(pixel(kSize / 2, kSize / 2), kBlue);
    EXPECT_EQ(pixel(kSize / 2, kSize - 2), kWhite);
    glColor4f(c, 1, 1, 1, 1);
    triangle(-1.0f, -0.7f);
    EXPECT_EQ(pixel(kSize / 2, 2), kBlue);
    EXPECT_EQ(pixel(0, kSize / 2), kBlue);
}

TEST_F(SoftRenderer, PointsDrawnAgainAfterTheMatrixOrTheViewportMovesAreDrawnWhereTheyNowFall) {
    // A triangle over the left half, then the same points again in blue,
    // moved to the right half by a translation or by the viewport: the
    // second must land on the right, not where the points fell first.
    const std::function<void()> moves[] = {
        [&] { glTranslatef(c, 1.0f, 0.0f, 0.0f); },
        [&] { glViewport(c, kSize / 2, 0, kSize, kSize); },
    };
    for (const auto& move : moves) {
        glViewport(c, 0, 0, kSize, kSize);
        glMatrixMode(c, GL_MODELVIEW);
        glLoadIdentity(c);
        glClearColor(c, 0, 0, 0, 1);
        glClear(c, GL_COLOR_BUFFER_BIT);
        auto strip = [&] {
            glBegin(c, GL_TRIANGLE_STRIP);
            glVertex3f(c, -1.0f, -1.0f, 0.0f);
            glVertex3f(c, 0.0f, -1.0f, 0.0f);
            glVertex3f(c, -1.0f, 1.0f, 0.0f);
            glVertex3f(c, 0.0f, 1.0f, 0.0f);
            glEnd(c);
        };
        glColor4f(c, 1, 0, 0, 1);
        strip();
        move();
        glColor4f(c, 0, 0, 1, 1);
        strip();
        glFinishFrame(c);
        EXPECT_EQ(pixel(kSize / 4, kSize / 2), 0xFFFF0000u);
        EXPECT_EQ(pixel(3 * kSize / 4, kSize / 2), 0xFF0000FFu);
    }
}

TEST_F(SoftRenderer, AFloorCutByTheNearAndFarPlanesCoversItsPixelsOnce) {
    // A floor of many triangles from behind the eye to beyond the far
    // plane, seen level: below the horizon every pixel once, above it none.
    glMatrixMode(c, GL_PROJECTION);
    gluPerspective(c, 60.0, 1.0, 0.5, 40.0);
    glMatrixMode(c, GL_MODELVIEW);
    countFragments();
    glBegin(c, GL_TRIANGLES);
    constexpr int kStrips = 12;
    for (int i = 0; i < kStrips; ++i) {
        const float z0 = 3.0f - 9.0f * float(i), z1 = z0 - 9.0f;
        const float x0 = -70.0f + 13.0f * float(i % 3), x1 = 70.0f - 7.0f * float(i % 2);
        glVertex3f(c, x0, -1.0f, z0), glVertex3f(c, x1, -1.0f, z0), glVertex3f(c, x1, -1.0f, z1);
        glVertex3f(c, x0, -1.0f, z0), glVertex3f(c, x1, -1.0f, z1), glVertex3f(c, x0, -1.0f, z1);
    }
    glEnd(c);
    glFinishFrame(c);
    // The far plane cuts the floor a little below the horizon: one row of
    // partly covered pixels between whole ones and empty ones.
    int mixedRows = 0;
    for (int y = 0; y < kSize; ++y) {
        int covered = 0;
        for (int x = 0; x < kSize; ++x) {
            const uint32_t count = pixel(x, y) >> 16 & 0xFF;
            ASSERT_LE(count, 1u) << "at " << x << "," << y;
            covered += int(count);
        }
        if (y < kSize / 2) {
            EXPECT_EQ(covered, 0) << "row " << y;
        } else if (y >= kSize / 2 + 2) {
            EXPECT_EQ(covered, kSize) << "row " << y;
        }
        if (covered != 0 && covered != kSize) ++mixedRows;
    }
    EXPECT_LE(mixedRows, 1);
}

TEST_F(SoftRenderer, ABitMapOfAnotherSizeStartsWithItsDepthCleared) {
    // A near square written into the depth, then a smaller bitmap whose
    // depth takes the same memory: a far square drawn on it without a
    // clear passes the depth test everywhere.
    auto square = [&](float z, float red) {
        glColor4f(c, red, 0, 1 - red, 1);
        glBegin(c, GL_TRIANGLE_STRIP);
        glVertex3f(c, -1, -1, z), glVertex3f(c, 1, -1, z), glVertex3f(c, -1, 1, z), glVertex3f(c, 1, 1, z);
        glEnd(c);
        glFinishFrame(c);
    };
    glEnable(c, GL_DEPTH_TEST);
    glClear(c, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    square(-0.5f, 1);
    ASSERT_EQ(pixel(kSize / 2, kSize / 2), 0xFFFF0000u);
    constexpr int kSmaller = kSize / 2;
    BitMap* smaller = AllocBitMap(kSmaller, kSmaller, 32, BMF_CLEAR, nullptr);
    ASSERT_TRUE(smaller);
    ASSERT_NE(glAttachBitMap(c, smaller), 0);
    glViewport(c, 0, 0, kSmaller, kSmaller);
    square(0.5f, 0);
    for (int y = 0; y < kSmaller; ++y)
        for (int x = 0; x < kSmaller; ++x) {
            uint32_t p;
            std::memcpy(&p, smaller->Pixels + size_t(y) * smaller->BytesPerRow + size_t(x) * 4, 4);
            ASSERT_EQ(p, 0xFF0000FFu) << "at " << x << "," << y;
        }
    ASSERT_NE(glAttachBitMap(c, bm), 0);
    FreeBitMap(smaller);
}

struct ErrorCase {
    const char* name;
    std::function<void(GLContext*)> calls;
    GLenum error;
};

// An image of the side; without pixels where it is too large to be taken.
void PrintTo(const ErrorCase& e, std::ostream* out) { *out << e.name; }

void texImage(GLContext* c, GLint level, GLint internalFormat, int side, GLint border, GLenum type) {
    std::vector<UBYTE> texels(side > 64 ? 0 : size_t(side) * size_t(side) * 16);
    glTexImage2D(c, GL_TEXTURE_2D, level, internalFormat, side, side, border, GL_RGBA, type,
                 texels.empty() ? nullptr : texels.data());
}

const ErrorCase kErrorCases[] = {
    {"FogIsNotDrawn", [](GLContext* c) { glEnable(c, 0x0B60); }, kInvalidEnum},
    {"FogOffIsWhatItIs", [](GLContext* c) { glDisable(c, 0x0B60); }, GL_NO_ERROR},
    {"AFormatIsNoCapability", [](GLContext* c) { glEnable(c, GL_RGB); }, kInvalidEnum},
    {"TheAlphaFormatIsLeftOut", [](GLContext* c) { glEnable(c, 0x1906); }, GL_NO_ERROR},
    {"DitherAndStencilChangeNothing",
     [](GLContext* c) {
         glEnable(c, 0x0BD0);
         glEnable(c, 0x0B90);
         glEnable(c, 0x0BC0);
     },
     GL_NO_ERROR},
    {"SaturateIsASourceFactorOnly", [](GLContext* c) { glBlendFunc(c, GL_ONE, 0x0308); }, kInvalidEnum},
    {"ABlendFactorOfNoName", [](GLContext* c) { glBlendFunc(c, GL_RGB, GL_ONE); }, kInvalidEnum},
    {"LinesAreNotDrawn", [](GLContext* c) { glPolygonMode(c, GL_FRONT, 0x1B01); }, kInvalidEnum},
    {"APolygonFaceOfNoName", [](GLContext* c) { glPolygonMode(c, GL_RGB, GL_FILL); }, kInvalidEnum},
    {"PointsAreNotDrawn", [](GLContext* c) { glBegin(c, 0x0000); }, kInvalidEnum},
    {"AnEndWithoutABegin", [](GLContext* c) { glEnd(c); }, kInvalidOperation},
    {"AClearInsideAPrimitive",
     [](GLContext* c) {
         glBegin(c, GL_TRIANGLES);
         glClear(c, GL_COLOR_BUFFER_BIT);
         glEnd(c);
     },
     kInvalidOperation},
    {"ABeginInsideAPrimitive",
     [](GLContext* c) {
         glBegin(c, GL_TRIANGLES);
         glBegin(c, GL_TRIANGLES);
         glEnd(c);
     },
     kInvalidOperation},
    {"AMatrixStackOfNoName", [](GLContext* c) { glMatrixMode(c, GL_RGB); }, kInvalidEnum},
    {"PopOfTheLastMatrix", [](GLContext* c) { glPopMatrix(c); }, kStackUnderflow},
    {"PushBeyondThirtyTwo",
     [](GLContext* c) {
         for (int i = 0; i < 32; ++i) glPushMatrix(c);
     },
     kStackOverflow},
    {"PushBeyondTenTextureMatrices",
     [](GLContext* c) {
         glMatrixMode(c, 0x1702);
         for (int i = 0; i < 10; ++i) glPushMatrix(c);
     },
     kStackOverflow},
    {"ANegativeViewport", [](GLContext* c) { glViewport(c, 0, 0, -1, 5); }, kInvalidValue},
    {"AClearOfNoBuffer", [](GLContext* c) { glClear(c, 0x1); }, kInvalidValue},
    {"ATextureOfAnotherLevel", [](GLContext* c) { texImage(c, 1, 4, 4, 0, GL_UNSIGNED_BYTE); }, kInvalidValue},
    {"ATextureWithABorder", [](GLContext* c) { texImage(c, 0, 4, 4, 1, GL_UNSIGNED_BYTE); }, kInvalidValue},
    {"ATextureTooLarge", [](GLContext* c) { texImage(c, 0, 4, 4097, 0, GL_UNSIGNED_BYTE); }, kInvalidValue},
    {"ATextureOfNoInternalFormat", [](GLContext* c) { texImage(c, 0, 5, 4, 0, GL_UNSIGNED_BYTE); }, kInvalidValue},
    {"ATextureOfAnUnknownType", [](GLContext* c) { texImage(c, 0, 4, 4, 0, 0x1A00); }, kInvalidEnum},
    {"AOneDimensionalTexture", [](GLContext* c) { glBindTexture(c, 0x0DE0, 1); }, kInvalidEnum},
    {"AFilterOfNoName", [](GLContext* c) { glTexParameteri(c, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_RGB); },
     kInvalidEnum},
    {"MagnificationWithoutMipmaps",
     [](GLContext* c) { glTexParameteri(c, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, 0x2703); }, kInvalidEnum},
    {"ANegativeBaseLevel", [](GLContext* c) { glTexParameteri(c, GL_TEXTURE_2D, 0x813C, -1); }, kInvalidValue},
    {"DeletingANegativeCount",
     [](GLContext* c) {
         const GLuint names[] = {1};
         glDeleteTextures(c, -1, names);
     },
     kInvalidValue},
    {"AShadingOfNoName", [](GLContext* c) { glShadeModel(c, GL_RGB); }, kInvalidEnum},
    {"AColourMaterialOfNoName", [](GLContext* c) { glColorMaterial(c, GL_FRONT, GL_RGB); }, kInvalidEnum},
    {"ReadingATextureAsFloats",
     [](GLContext* c) {
         float out[64];
         glGetTexImage(c, GL_TEXTURE_2D, 0, GL_RGBA, 0x1406, out);
     },
     kInvalidEnum},
    {"OnlyTheFirstErrorIsKept",
     [](GLContext* c) {
         glClear(c, 0x1);
         glEnable(c, GL_RGB);
     },
     kInvalidValue},
};

class SoftRendererErrors : public SoftRenderer, public testing::WithParamInterface<ErrorCase> {};

TEST_P(SoftRendererErrors, GiveTheErrorOfGl) {
    GetParam().calls(c);
    EXPECT_EQ(glGetError(c), GetParam().error);
    EXPECT_EQ(glGetError(c), GLenum(GL_NO_ERROR)) << "the error is cleared once asked";
}

INSTANTIATE_TEST_SUITE_P(Calls, SoftRendererErrors, testing::ValuesIn(kErrorCases),
                         [](const testing::TestParamInfo<ErrorCase>& p) { return std::string(p.param.name); });

TEST_F(SoftRenderer, ARefusedCallChangesNothing) {
    glClearColor(c, 0, 0, 1, 1);
    glClear(c, GL_COLOR_BUFFER_BIT);
    glEnable(c, GL_BLEND);
    glBlendFunc(c, GL_ONE, GL_ZERO);
    glBlendFunc(c, GL_RGB, GL_ONE);  // refused: the blend stays a copy
    glShadeModel(c, GL_FLAT);
    glShadeModel(c, GL_RGB);  // refused: flat shading stays
    glBegin(c, GL_LINES);  // refused: nothing is drawn
    glVertex3f(c, -1, -1, 0);
    glVertex3f(c, 1, 1, 0);
    glEnd(c);
    glBegin(c, GL_TRIANGLE_STRIP);
    glColor4f(c, 1, 1, 1, 0.5f);
    glVertex3f(c, -1, -1, 0);
    glVertex3f(c, 1, -1, 0);
    glColor4f(c, 1, 0, 0, 0.5f);  // the last vertex's colour, flat
    glVertex3f(c, -1, 0, 0);
    glVertex3f(c, 1, 0, 0);
    glEnd(c);
    glFinishFrame(c);
    EXPECT_NE(glGetError(c), GLenum(GL_NO_ERROR));
    EXPECT_EQ(pixel(0, 0), 0xFF0000FFu) << "the upper half stays clear";
    EXPECT_EQ(pixel(kSize - 1, kSize / 2 + 1), 0x80FF0000u) << "the lower half copies the last colour";
}

}  // namespace
