// The choice of renderer: by name, from ZELMOR_RENDERER, or by the machine
// (soft without a render node, without loading EGL), and the same journal
// whichever draws.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics.h"
#include "graphics/bitmap_store.h"
#include "support/journal.h"
#include "support/journal_result.h"
#include "tinygl.h"
#include "tinygl/mesa_libraries.h"
#include "tinygl/renderers.h"

namespace {

using platform::tinygl::chosenRenderer;
using platform::tinygl::Renderer;

// Both ways of choosing outlive a single test, so the fixture clears the variable and the
// requested name after each one. Otherwise the next test would start with the last renderer picked
// here.
class Renderers : public testing::Test {
protected:
    void TearDown() override {
        unsetenv("ZELMOR_RENDERER");
        platform::setRenderer("");
    }
};

TEST_F(Renderers, ANameOrTheEnvironmentPicksTheRenderer) {
    ASSERT_TRUE(platform::setRenderer("soft"));
    EXPECT_EQ(chosenRenderer(), Renderer::Soft);
    ASSERT_TRUE(platform::setRenderer("mesa"));
    EXPECT_EQ(chosenRenderer(), Renderer::Mesa);
    EXPECT_FALSE(platform::setRenderer("llvmpipe"));
    EXPECT_EQ(chosenRenderer(), Renderer::Mesa) << "an unknown name changes nothing";
    for (const char* name : {"soft", "mesa"}) {
        setenv("ZELMOR_RENDERER", name, 1);
        // The request made earlier has to be dropped in each pass, because a requested name wins
        // over the variable and would hide it.
        platform::setRenderer("");
        EXPECT_STREQ(platform::tinygl::nameOf(chosenRenderer()), name);
    }
    // The loop's last pass left the variable at "mesa", so getting Soft here shows which of the
    // two wins.
    ASSERT_TRUE(platform::setRenderer("soft"));
    EXPECT_EQ(chosenRenderer(), Renderer::Soft) << "a name asked for comes before the environment's";
}

// The same calls on a context of each renderer: the lines differ only in
// the context's and the bitmap's numbers.
std::vector<std::string> journalOf(const char* renderer) {
    platform::setRenderer(renderer);
    journal::clear();
    journal::enable(true);
    GLContext* c = glCreateContext();
    const std::string ctx = createdContext();
    BitMap* bm = AllocBitMap(16, 16, 32, BMF_CLEAR, nullptr);
    std::vector<std::string> lines;
    // Without a context the result stays empty, which the caller takes to mean that this renderer
    // can't run here.
    if (c) {
        glAttachBitMap(c, bm);
        glEnable(c, 0x1906);
        // GL_RGB is no capability, so this call leaves the error 0x500 for glGetError below to
        // report.
        glEnable(c, GL_RGB);
        glBegin(c, GL_TRIANGLE_STRIP);
        glColor3f(c, 0.5f, 1, 1);
        glVertex3f(c, 0, 0, 0);
        glEnd(c);
        glGetError(c);
        glFinishFrame(c);
        glEndFrame(c);
        glDetachBitMap(c);
        glDestroyContext(c);
        for (std::string line : journal::lines()) {
            // Each replacement searches again from the start of the line, so the loop ends only if
            // the id is not empty and does not occur in the text put in its place.
            for (const auto& [from, to] :
                 {std::pair{ctx, std::string("ctx")}, std::pair{platform::graphics::bitmapId(bm), std::string("bm")}})
                for (size_t at; (at = line.find(from)) != std::string::npos;) line.replace(at, from.size(), to);
            lines.push_back(line);
        }
    }
    journal::enable(false);
    FreeBitMap(bm);
    return lines;
}

TEST_F(Renderers, TheJournalIsTheSameWhicheverDraws) {
    const std::vector<std::string> soft = journalOf("soft");
    const std::vector<std::string> mesa = journalOf("mesa");
    if (mesa.empty()) GTEST_SKIP() << "no EGL display with desktop OpenGL on this machine";
    // Two empty journals would compare equal, so the soft one must hold lines for the comparison
    // to mean anything.
    ASSERT_FALSE(soft.empty());
    EXPECT_EQ(soft, mesa);
    EXPECT_NE(std::find(soft.begin(), soft.end(), "glGetError(ctx) -> 0x500"), soft.end());
}

}  // namespace

namespace {

bool renderNodeHere() {
    std::error_code error;
    // With the error_code overload a missing /dev/dri gives an empty range instead of an
    // exception, and the answer is false.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
        if (entry.path().filename().string().starts_with("renderD")) return true;
    return false;
}

// In a fresh process: no renderer named, no render node. Exits 0 where the
// soft renderer draws and EGL was never loaded to find out.
void drawWithTheDefaultRenderer() {
    unsetenv("ZELMOR_RENDERER");
    platform::setRenderer("");
    GLContext* c = glCreateContext();
    BitMap* bm = AllocBitMap(8, 8, 32, BMF_CLEAR, nullptr);
    // Status 2 marks a failed set-up, apart from 1 for a wrong renderer or a loaded EGL.
    if (!c || !bm || !glAttachBitMap(c, bm)) _exit(2);
    glClear(c, GL_COLOR_BUFFER_BIT);
    glFinishFrame(c);
    const bool soft = chosenRenderer() == Renderer::Soft;
    const bool loaded = platform::tinygl::mesaLibrariesLoaded();
    glDestroyContext(c);
    FreeBitMap(bm);
    _exit(soft && !loaded ? 0 : 1);
}

// GoogleTest runs suites whose names end in DeathTest first. That order matters where the child is
// a plain fork, which inherits any library an earlier test loaded into the parent.
TEST(RendererChoiceDeathTest, WithoutARenderNodeTheSoftRendererDrawsAndEglStaysUnloaded) {
    if (renderNodeHere()) GTEST_SKIP() << "this machine has a render node: EGL is asked";
    EXPECT_EXIT(drawWithTheDefaultRenderer(), testing::ExitedWithCode(0), "");
}

}  // namespace
