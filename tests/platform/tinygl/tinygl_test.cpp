// The GL library on a real headless GL (EGL, llvmpipe where there is no GPU):
// what lands in the bitmap, the current context of every call, the journal.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "exec.h"
#include "graphics.h"
#include "graphics/bitmap_store.h"
#include "support/faults.h"
#include "support/gl_fixture.h"
#include "support/journal_lines.h"
#include "support/journal_result.h"
#include "tinygl.h"
#include "tinygl/renderers.h"

namespace {

// Draws through the GL library into bitmaps and checks the pixels, the GL error state, the journal
// and forced failures. A test creates a context, attaches a bitmap, draws, and calls
// glFinishFrame, which copies the frame into the bitmap's memory where pixel() reads it. The tests
// on the fixture run once for "soft" and once for "mesa". Renderer choice, journal and faults are
// state shared by the whole process, so the fixture sets the first before the library is probed
// and clears the other two afterwards. The last test stands outside the fixture, so it also runs
// on machines where the others are skipped.
constexpr GLenum kInvalidEnum = 0x0500;

// Each test draws with each renderer.
class TinyGL : public GLTest, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        // Chosen before the base fixture opens the library, because that probe makes a context:
        // the decision to skip is then taken with this renderer in force.
        platform::setRenderer(GetParam());
        GLTest::SetUp();
    }
    // GoogleTest calls this after a fatal assertion or a skip as well, so a test that stops half
    // way cannot leave the journal recording or a fault armed for the next one.
    void TearDown() override {
        journal::enable(false);
        journal::clear();
        faults::clear();
    }
};

// Returns the pixel as a native 32-bit word, 0xAARRGGBB, so opaque blue is 0xFF0000FF. Rows are
// stepped by BytesPerRow and not by the width: with 24-byte rows, pixel (1, 2) starts at byte 2 *
// 24 + 4 = 52. There is no range check, so x and y must lie inside the bitmap.
uint32_t pixel(const BitMap* bm, int x, int y) {
    uint32_t p;
    std::memcpy(&p, bm->Pixels + size_t(y) * bm->BytesPerRow + size_t(x) * 4, 4);
    return p;
}

// Replaces every "$1", "$2" and "$b" in the line.
std::string fill(std::string line, const std::string& one, const std::string& two, const std::string& bm) {
    // The search restarts at the beginning after each replacement, so a value must not contain its
    // own key or the loop would not end. Context names and bitmap ids go in here.
    for (auto [key, value] : {std::pair<std::string, std::string>{"$1", one}, {"$2", two}, {"$b", bm}})
        for (size_t at; (at = line.find(key)) != std::string::npos;) line.replace(at, key.size(), value);
    return line;
}

// A quad over the given range of normalised device coordinates (the
// matrices are the identity), so y = 1 is the top edge of the frame.
void quad(GLContext* c, float x0, float y0, float x1, float y1) {
    // A strip needs its corners in zigzag order: the first three vertices make one triangle and
    // the last three the other. Going round the outline instead would leave part of the quad
    // uncovered.
    glBegin(c, GL_TRIANGLE_STRIP);
    glVertex3f(c, x0, y0, 0);
    glVertex3f(c, x1, y0, 0);
    glVertex3f(c, x0, y1, 0);
    glVertex3f(c, x1, y1, 0);
    glEnd(c);
}

TEST_P(TinyGL, FinishFrameReadsBackArgbTopRowFirst) {
    GLContext* c = glCreateContext();
    ASSERT_NE(c, nullptr);
    BitMap* bm = AllocBitMap(6, 8, 32, BMF_CLEAR, nullptr);
    ASSERT_NE(bm, nullptr);
    ASSERT_NE(glAttachBitMap(c, bm), 0);
    glViewport(c, 0, 0, 6, 8);
    glClearColor(c, 1, 0, 0, 0);  // red, alpha 0
    glClear(c, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor4f(c, 0, 0, 1, 1);  // opaque blue over the top quarter only
    // The quad spans y from 0.5 to 1. In a frame 8 high that is GL rows 6 and 7 counted from the
    // bottom, which must arrive as bitmap rows 0 and 1.
    quad(c, -1, 0.5f, 1, 1);
    glFinishFrame(c);
    for (int y = 0; y < 8; ++y) {
        // Rows 2 to 7 keep the clear colour with its alpha of 0, so a read-back that forced alpha
        // to opaque would fail here. The bitmap is not square, which also shows up swapped sides.
        const uint32_t want = y < 2 ? 0xFF0000FFu : 0x00FF0000u;
        for (int x = 0; x < 6; ++x) ASSERT_EQ(pixel(bm, x, y), want) << "at " << x << "," << y;
    }
    glDetachBitMap(c);
    glDestroyContext(c);
    FreeBitMap(bm);
}

TEST_P(TinyGL, ReadBackKeepsToTheRowsOfAPaddedBitmap) {
    // A bitmap whose rows are longer than its pixels: the padding is not the
    // frame's and stays as it was.
    std::vector<UBYTE> memory(size_t(3) * 24, 0xAB);
    BitMap bm{};
    bm.Width = 4;
    bm.Rows = 3;
    bm.Depth = 32;
    // Four pixels take 16 bytes, so bytes 16 to 23 of each row are padding.
    bm.BytesPerRow = 24;
    bm.Pixels = memory.data();
    GLContext* c = glCreateContext();
    ASSERT_NE(glAttachBitMap(c, &bm), 0);
    glClearColor(c, 0, 1, 0, 1);
    glClear(c, GL_COLOR_BUFFER_BIT);
    glFinishFrame(c);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel(&bm, x, y), 0xFF00FF00u);
        // A read-back that packed its rows tightly would write row 1 from byte 16 on and destroy
        // the 0xAB fill.
        for (int b = 16; b < 24; ++b) EXPECT_EQ(memory[size_t(y) * 24 + size_t(b)], 0xAB);
    }
    glDestroyContext(c);
}

TEST_P(TinyGL, EveryCallRunsOnItsOwnContext) {
    GLContext* a = glCreateContext();
    GLContext* b = glCreateContext();
    ASSERT_TRUE(a && b);
    BitMap* bmA = AllocBitMap(4, 4, 32, BMF_CLEAR, nullptr);
    BitMap* bmB = AllocBitMap(4, 4, 32, BMF_CLEAR, nullptr);
    ASSERT_NE(glAttachBitMap(a, bmA), 0);
    ASSERT_NE(glAttachBitMap(b, bmB), 0);
    // Interleaved: each call must reach its own context, not the one made
    // current by the call before.
    glClearColor(a, 1, 0, 0, 1);
    glClearColor(b, 0, 1, 0, 1);
    glClear(a, GL_COLOR_BUFFER_BIT);
    glClear(b, GL_COLOR_BUFFER_BIT);
    glColor3f(a, 0, 0, 1);
    // White is set on b after blue was set on a. If the colour went to the wrong context, the quad
    // drawn on a below would not come out blue.
    glColor3f(b, 1, 1, 1);
    // x from -1 to 0 covers columns 0 and 1 of 4, so column 0 turns blue and column 3 keeps the
    // red clear.
    quad(a, -1, -1, 0, 1);  // left half of a
    // b is finished first although a was drawn to last, so each finish has to switch to its own
    // context before it reads.
    glFinishFrame(b);
    glFinishFrame(a);
    EXPECT_EQ(pixel(bmA, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(pixel(bmA, 3, 0), 0xFFFF0000u);
    EXPECT_EQ(pixel(bmB, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(pixel(bmB, 3, 3), 0xFF00FF00u);
    // Destroying the current context leaves the other one usable.
    glDestroyContext(a);
    glClearColor(b, 0, 0, 1, 1);
    glClear(b, GL_COLOR_BUFFER_BIT);
    glFinishFrame(b);
    EXPECT_EQ(pixel(bmB, 1, 1), 0xFF0000FFu);
    EXPECT_EQ(glGetError(b), GLenum(GL_NO_ERROR));
    glDestroyContext(b);
    FreeBitMap(bmA);
    FreeBitMap(bmB);
}

TEST_P(TinyGL, EnableOfTheAlphaFormatLeavesNoError) {
    GLContext* c = glCreateContext();
    BitMap* bm = AllocBitMap(2, 2, 32, BMF_CLEAR, nullptr);
    ASSERT_NE(glAttachBitMap(c, bm), 0);
    // A pixel format is not a capability, and a GL normally answers such a call with an
    // invalid-enum error. For this value the library must leave the error state untouched.
    glEnable(c, 0x1906);
    glDisable(c, 0x1906);
    EXPECT_EQ(glGetError(c), GLenum(GL_NO_ERROR));
    // Other enumerants still reach the GL and its error state.
    glEnable(c, GL_RGB);
    // glGetError also resets the error, and the check above found none, so this one can only come
    // from the GL_RGB call.
    EXPECT_EQ(glGetError(c), kInvalidEnum);
    glDestroyContext(c);
    FreeBitMap(bm);
}

TEST_P(TinyGL, TextureUploadTakesTightlyPackedRows) {
    GLContext* c = glCreateContext();
    BitMap* bm = AllocBitMap(2, 2, 32, BMF_CLEAR, nullptr);
    ASSERT_NE(glAttachBitMap(c, bm), 0);
    struct Case {
        GLint components;
        GLenum format;
        int width, height;
    };
    // A row of the 5 pixel wide RGB image is 15 bytes, not a multiple of 4. With the GL's default
    // row alignment of 4 it would be read as 16 bytes, and the rows after the first would shift.
    for (const Case& k : {Case{3, GL_RGB, 5, 3}, Case{4, GL_RGBA, 3, 2}}) {
        const size_t size = size_t(k.width) * k.height * size_t(k.components);
        std::vector<UBYTE> image(size);
        // Steps of 7 modulo 256 do not repeat within these 45 and 24 bytes, so a shifted or
        // swapped byte is noticed.
        for (size_t i = 0; i < size; ++i) image[i] = UBYTE(i * 7 + 1);
        glBindTexture(c, GL_TEXTURE_2D, 0);
        glTexImage2D(c, GL_TEXTURE_2D, 0, k.components, k.width, k.height, 0, k.format, GL_UNSIGNED_BYTE, image.data());
        // The extra 16 bytes catch an overrun. Rows padded to 16 bytes would put the end of the 5
        // by 3 image at byte 47 and overwrite the guard at byte 45.
        std::vector<UBYTE> back(size + 16, 0xEE);
        glGetTexImage(c, GL_TEXTURE_2D, 0, k.format, GL_UNSIGNED_BYTE, back.data());
        EXPECT_EQ(glGetError(c), GLenum(GL_NO_ERROR));
        EXPECT_TRUE(std::equal(image.begin(), image.end(), back.begin())) << k.width << "x" << k.height;
        EXPECT_EQ(back[size], 0xEE) << "wrote past the image";
    }
    // Into a texture of the other colour format: RGB pixels take an alpha
    // of 1, RGBA ones lose theirs.
    for (const Case& k : {Case{4, GL_RGB, 3, 2}, Case{3, GL_RGBA, 2, 3}}) {
        // Bytes per pixel of the source follow the format passed in, not the component count of
        // the texture, which differs on purpose here.
        const int in = k.format == GL_RGB ? 3 : 4;
        const size_t count = size_t(k.width) * size_t(k.height);
        std::vector<UBYTE> image(count * size_t(in));
        for (size_t i = 0; i < image.size(); ++i) image[i] = UBYTE(i * 11 + 3);
        glBindTexture(c, GL_TEXTURE_2D, 0);
        glTexImage2D(c, GL_TEXTURE_2D, 0, k.components, k.width, k.height, 0, k.format, GL_UNSIGNED_BYTE, image.data());
        std::vector<UBYTE> back(count * 4);
        glGetTexImage(c, GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        EXPECT_EQ(glGetError(c), GLenum(GL_NO_ERROR));
        for (size_t i = 0; i < count; ++i) {
            // Alpha must be 255 in both cases. With RGBA input, texel 1 is made of bytes 47, 58,
            // 69 and 80, and it must come back as 47, 58, 69 and 255.
            const UBYTE want[4] = {image[i * in], image[i * in + 1], image[i * in + 2], 255};
            EXPECT_TRUE(std::equal(want, want + 4, &back[i * 4])) << "texel " << i << " of " << k.components;
        }
    }
    // Drawn, an RGB texture is opaque whatever alpha its pixels had: blended
    // by its alpha it covers the red clear.
    const UBYTE clearBlue[4] = {0, 0, 255, 0};
    glTexImage2D(c, GL_TEXTURE_2D, 0, 3, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, clearBlue);
    glTexParameteri(c, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glEnable(c, GL_TEXTURE_2D);
    glEnable(c, GL_BLEND);
    glBlendFunc(c, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(c, 1, 0, 0, 1);
    glClear(c, GL_COLOR_BUFFER_BIT);
    // No colour was set on this context, so the GL's initial opaque white applies and the default
    // texture modulation passes the texel through unchanged.
    glBegin(c, GL_TRIANGLE_STRIP);
    glTexCoord2f(c, 0, 0), glVertex3f(c, -1, -1, 0), glTexCoord2f(c, 1, 0), glVertex3f(c, 1, -1, 0);
    glTexCoord2f(c, 0, 1), glVertex3f(c, -1, 1, 0), glTexCoord2f(c, 1, 1), glVertex3f(c, 1, 1, 0);
    glEnd(c);
    glFinishFrame(c);
    // With a source alpha of 1 the blend replaces the red by blue. Had the texel's alpha of 0
    // survived, the result would be the red clear, 0xFFFF0000.
    EXPECT_EQ(pixel(bm, 0, 0), 0xFF0000FFu);
    glDestroyContext(c);
    FreeBitMap(bm);
}

TEST_P(TinyGL, AttachChecksTheBitmapAndCanMoveToAnother) {
    GLContext* c = glCreateContext();
    BitMap* pens = AllocBitMap(4, 4, 8, BMF_CLEAR, nullptr);
    BitMap* small = AllocBitMap(2, 2, 32, BMF_CLEAR, nullptr);
    // Depth 24 has to be accepted too, and its pixels are still read as 32-bit words below.
    BitMap* large = AllocBitMap(16, 9, 24, BMF_CLEAR, nullptr);
    EXPECT_EQ(glAttachBitMap(c, nullptr), 0);
    EXPECT_EQ(glAttachBitMap(c, pens), 0);  // no room for 32-bit pixels
    ASSERT_NE(glAttachBitMap(c, small), 0);
    // Attached without a detach in between. The new bitmap is larger, so the frame must take its
    // size: (15, 8) is the last pixel and lies outside the old 2 by 2.
    ASSERT_NE(glAttachBitMap(c, large), 0);
    glClearColor(c, 1, 1, 1, 1);
    glClear(c, GL_COLOR_BUFFER_BIT);
    glFinishFrame(c);
    EXPECT_EQ(pixel(large, 15, 8), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(small, 0, 0), 0u);  // no longer attached
    glDetachBitMap(c);
    glFinishFrame(c);  // harmless without a bitmap
    glDestroyContext(c);
    // Null must be accepted; the probe test at the end relies on this when no context can be made.
    glDestroyContext(nullptr);
    FreeBitMap(pens);
    FreeBitMap(small);
    FreeBitMap(large);
}

TEST_P(TinyGL, JournalRecordsCallsWithTheirContext) {
    journal::enable(true);
    GLContext* c1 = glCreateContext();
    // Read before the second context is created, because createdContext() looks at the last
    // creation line.
    const std::string n1 = createdContext();
    GLContext* c2 = glCreateContext();
    const std::string n2 = createdContext();
    ASSERT_TRUE(c1 && c2);
    ASSERT_EQ(n1.substr(0, 3), "ctx");
    ASSERT_EQ(std::stoi(n2.substr(3)), std::stoi(n1.substr(3)) + 1);
    BitMap* bm = AllocBitMap(8, 8, 32, BMF_CLEAR, nullptr);
    // Drops the creation lines, so the comparison below starts with the attachment.
    journal::clear();
    glAttachBitMap(c2, bm);
    glEnable(c1, GL_LIGHTING);
    glViewport(c2, 0, 0, 640, 480);
    // Numbers are journalled in short form: 0.01f is expected as 0.01 and 35.0 as 35.
    glTexCoord2f(c1, 1, 0.01f);
    glClear(c1, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gluPerspective(c1, 35.0, 1.333, 1.0, 250.0);
    glRotatef(c1, -45, 1, 0, 0);
    glColor4f(c1, 1, 1, 1, 0.95f);
    // Journalled like other calls, although the library lets it pass without a GL error.
    glEnable(c1, 0x1906);
    glTexImage2D(c1, GL_TEXTURE_2D, 0, 4, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const GLuint names[] = {0};
    glDeleteTextures(c1, 1, names);
    glGetError(c2);
    glFinishFrame(c2);
    glEndFrame(c2);
    glDestroyContext(c1);
    std::vector<std::string> want;
    // The expected lines hold placeholders, since context numbers and bitmap ids depend on what
    // the process made before.
    for (const char* line : {
             "glAttachBitMap($2, $b) -> 1",
             "glEnable($1, 0xB50)",
             "glViewport($2, 0, 0, 640, 480)",
             "glTexCoord2f($1, 1, 0.01)",
             "glClear($1, 0x4100)",
             "gluPerspective($1, 35, 1.333, 1, 250)",
             "glRotatef($1, -45, 1, 0, 0)",
             "glColor4f($1, 1, 1, 1, 0.95)",
             "glEnable($1, 0x1906)",
             "glTexImage2D($1, 0xDE1, 0, 4, 2, 1, 0, 0x1908, 0x1401, null)",
             "glDeleteTextures($1, 1, {0})",
             "glGetError($2) -> 0x0",
             "glFinishFrame($2)",
             "glEndFrame($2)",
             "glDestroyContext($1)",
         })
        want.push_back(fill(line, n1, n2, platform::graphics::bitmapId(bm)));
    // The whole journal is compared, so a missing, extra or reordered line fails. c1 never had a
    // bitmap attached, and its calls must be recorded all the same.
    EXPECT_EQ(journal::lines(), want);
    glDestroyContext(c2);
    FreeBitMap(bm);
}

TEST_P(TinyGL, FaultsFailCreationAndAttachment) {
    journal::enable(true);
    journal::clear();
    // With these arguments the next call fails and the one after it succeeds.
    faults::set("glCreateContext", 0, 1);
    EXPECT_EQ(glCreateContext(), nullptr);
    GLContext* c = glCreateContext();
    ASSERT_NE(c, nullptr);
    BitMap* bm = AllocBitMap(4, 4, 32, BMF_CLEAR, nullptr);
    faults::set("glAttachBitMap", 0, 1);
    EXPECT_EQ(glAttachBitMap(c, bm), 0);
    EXPECT_NE(glAttachBitMap(c, bm), 0);
    // Taken after the successful creation; right after the failed one the result would have been
    // "null".
    const std::string name = createdContext();
    EXPECT_EQ(journal::linesStartingWith("glCreateContext"),
              (std::vector<std::string>{"glCreateContext() -> null", "glCreateContext() -> " + name}));
    const std::string id = platform::graphics::bitmapId(bm);
    EXPECT_EQ(journal::linesStartingWith("glAttachBitMap"),
              (std::vector<std::string>{"glAttachBitMap(" + name + ", " + id + ") -> 0",
                                        "glAttachBitMap(" + name + ", " + id + ") -> 1"}));
    glDestroyContext(c);
    FreeBitMap(bm);
}

// The second argument turns the renderer's name into the test's suffix, so a failure shows which
// renderer it belongs to.
INSTANTIATE_TEST_SUITE_P(Renderers, TinyGL, testing::Values("soft", "mesa"),
                         [](const testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

// Not skipped: the library's answer must agree with what really works.
TEST(TinyGLProbe, LibraryOpensExactlyWhereAContextCanBeMade) {
    Library* base = OpenLibrary("tinygl.library", 0);
    GLContext* c = glCreateContext();
    // Either both are null or neither is. No renderer is chosen here, so both answers are given
    // under the same setting.
    EXPECT_EQ(base != nullptr, c != nullptr);
    glDestroyContext(c);
    CloseLibrary(base);
}

}  // namespace
