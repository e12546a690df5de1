// One frame through the GL journal, headless: the exact call sequence with
// the logo on and off, the grid's strips, the copy into the window, and what
// the frame leaves for the next one.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "address_map.h"
#include "app/settings.h"
#include "display/display_surface.h"
#include "display/logo_texture.h"
#include "host/sample_buffer.h"
#include "intuition/intuition_internal.h"
#include "support/journal_lines.h"
#include "support/journal_result.h"
#include "vis/audio_analysis.h"
#include "vis/event_loop.h"
#include "vis/frame_renderer.h"

namespace {

// Draws frames on a headless display and compares the journal's GL and copy calls, line by line,
// with a sequence written out by hand. SetUp fixes the inputs of a frame, which are the samples,
// the grid, the motion and the view, and keeps the journal names of the context, bitmap and window
// for building the expected lines. frameLines folds the thousands of grid lines into one, so that
// the frame can be compared as a whole and the strips checked at chosen cells. The later tests
// draw two frames in a row, or look at the pixels, to see what a frame leaves behind.
constexpr size_t STRIP_LINES = 7;  // begin, colour, four vertices, end
// One strip for each cell between 50 by 50 nodes: 2401 strips, or 16807 journal lines a frame.
constexpr size_t STRIPS = 49 * 49;

// Two bytes for each 16-bit sample value, stored high byte first. It has static storage, so its
// address holds while it is mapped.
alignas(4) std::array<UBYTE, SAMPLE_VALUES * 2> sampleBytes{};

class FrameRenderer : public testing::Test {
protected:
    void SetUp() override {
        platform::setHeadless(true);
        setDefaultSettings();
        settings.clearRed = 0.25f;
        settings.clearGreen = 0.5f;
        settings.clearBlue = 0.75f;
        journal::clear();
        // Enabled before the display is opened, since the names of the context, bitmap and window
        // are read from the results of those calls. The journal is cleared again at the end of
        // SetUp, which leaves only the frame.
        journal::enable(true);
        ASSERT_EQ(openDisplay(320, 240, 0), 0);
        // at(0) throws when the call was not recorded, so the test fails here and not later with
        // an empty name.
        ctx = resultOf(journal::linesStartingWith("glCreateContext(").at(0));
        bitmap = resultOf(journal::linesStartingWith("AllocBitMap(").at(0));
        window = resultOf(journal::linesStartingWith("OpenWindowTagList(").at(0));
        loadLogoTexture(LOGO_PATH, logoTextureName);
        setupRenderState();
        enableLighting();

        // The centre node reads values 0 and 1: grey 1.0, height 1.7.
        sampleBytes.fill(0);
        PutBE16(&sampleBytes[0], 17000);
        // The program reads samples through a mapped address, not a host pointer. TearDown sets
        // samplePointer back to 0 before it removes the mapping, so it does not point at an
        // address that is gone.
        samplePointer = MapAddress(sampleBytes.data(), sampleBytes.size());
        gridMesh = GridMesh{};  // no peaks left by an earlier test in this process
        initGrid();
        gridMesh.nodes[0][0].peak = 0.0f;
        // The angle starts at 30 and one frame adds 1. The expected frame shows it twice: as -30
        // about z for the logo and as 30 about y for the grid.
        motionState = MotionState{30.0f, 1.0f, 0};
        // The three view values differ, so mixing them up would show: 1.5 is the uniform scale, 10
        // the turn about x and -20 the turn about z.
        viewState = ViewState{1.5f, 10.0f, -20.0f, 1, 1, 0, 0, 0};
        journal::clear();
    }
    void TearDown() override {
        samplePointer = 0;
        UnmapAddress(sampleBytes.data());
        closeDisplay();
        journal::enable(false);
        journal::clear();
    }

    // Numbers must be written as the journal prints them, as the lines are compared as text. The
    // 1.333 of the perspective is 320 / 240, the size opened in SetUp.
    std::vector<std::string> expectedFrame(bool logo) {
        const std::string c = ctx;
        std::vector<std::string> v = {
            "glClearColor(" + c + ", 0.25, 0.5, 0.75, 1)",
            "glClear(" + c + ", 0x4100)",
            "glMatrixMode(" + c + ", 0x1701)",
            "glLoadIdentity(" + c + ")",
            "gluPerspective(" + c + ", 35, 1.333, 1, 250)",
            "glMatrixMode(" + c + ", 0x1700)",
            "glLoadIdentity(" + c + ")",
            "glScalef(" + c + ", 1, 1, -1)",
            "glEnable(" + c + ", 0xBE2)",
            "glEnable(" + c + ", 0x1906)",
            "glDisable(" + c + ", 0xDE1)",
            "glPushMatrix(" + c + ")",
            "glBlendFunc(" + c + ", 0x302, 0x303)",
            "glTranslatef(" + c + ", 72, 50, 200)",
            "glDisable(" + c + ", 0xB71)",
            "glDisable(" + c + ", 0xB50)",
            "glBlendFunc(" + c + ", 0x302, 0x303)",
        };
        // Only these fifteen lines depend on the logo flag; the matrix push, the translation and
        // the pop around them are made either way. Each texture coordinate follows a vertex and so
        // applies to the next one, and the last, (1, 1), stays current after the fan.
        if (logo) {
            v.insert(v.end(), {
                                  "glEnable(" + c + ", 0xDE1)",
                                  "glRotatef(" + c + ", -30, 0, 0, 1)",
                                  "glColor4f(" + c + ", 1, 1, 1, 0.95)",
                                  "glBindTexture(" + c + ", 0xDE1, 0)",
                                  "glDisable(" + c + ", 0xB44)",
                                  "glBegin(" + c + ", 0x6)",
                                  "glVertex3f(" + c + ", -12, -12, 0)",
                                  "glTexCoord2f(" + c + ", 1, 0.01)",
                                  "glVertex3f(" + c + ", -12, 12, 0)",
                                  "glTexCoord2f(" + c + ", 0, 0.01)",
                                  "glVertex3f(" + c + ", 12, 10, 0)",
                                  "glTexCoord2f(" + c + ", 0, 1)",
                                  "glVertex3f(" + c + ", 12, -12, 0)",
                                  "glTexCoord2f(" + c + ", 1, 1)",
                                  "glEnd(" + c + ")",
                              });
        }
        // The copy has a fixed place: after glFinishFrame and WaitBlit, when the bitmap holds the
        // picture, and before glEndFrame.
        v.insert(v.end(), {
                              "glPopMatrix(" + c + ")",
                              "glDisable(" + c + ", 0xBE2)",
                              "glDisable(" + c + ", 0x1906)",
                              "glEnable(" + c + ", 0xB71)",
                              "glShadeModel(" + c + ", 0x1D01)",
                              "glDisable(" + c + ", 0xB50)",
                              "glDisable(" + c + ", 0xB44)",
                              "glRotatef(" + c + ", -45, 1, 0, 0)",
                              "glTranslatef(" + c + ", 0, -100, 80)",
                              "glScalef(" + c + ", 1.5, 1.5, 1.5)",
                              "glRotatef(" + c + ", 30, 0, 1, 0)",
                              "glRotatef(" + c + ", -20, 0, 0, 1)",
                              "glRotatef(" + c + ", 10, 1, 0, 0)",
                              "glColor4f(" + c + ", 1, 1, 1, 0.9)",
                              "glScalef(" + c + ", 1.5, 7.5, 1.5)",
                              "glPushMatrix(" + c + ")",
                              "(the strips)",
                              "glPopMatrix(" + c + ")",
                              "glDisable(" + c + ", 0xDE1)",
                              "glDisable(" + c + ", 0xB50)",
                              "glBlendFunc(" + c + ", 0x302, 0x303)",
                              "glFinishFrame(" + c + ")",
                              "WaitBlit()",
                              "BltBitMapRastPort(" + bitmap + ", 0, 0, " + window + ", 0, 0, 320, 240, 0xC0)",
                              "glEndFrame(" + c + ")",
                          });
        return v;
    }

    // The frame's drawing and copy in the journal (lines of other tasks, such
    // as the window's interval ticks, left out), with the strips folded into
    // one line; the strips themselves go to `strips`.
    std::vector<std::string> frameLines(std::vector<std::string>* strips) {
        std::vector<std::string> all;
        for (const std::string& line : journal::lines())
            if (line.rfind("gl", 0) == 0 || line.rfind("WaitBlit(", 0) == 0 || line.rfind("BltBitMapRastPort(", 0) == 0)
                all.push_back(line);
        std::vector<std::string> out;
        size_t pushes = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            out.push_back(all[i]);
            // The first push of a frame belongs to the logo, the second to the grid. The strips
            // themselves push nothing, so the next pop is the one that closes the grid.
            if (all[i].rfind("glPushMatrix(", 0) == 0 && ++pushes == 2) {
                size_t j = i + 1;
                while (j < all.size() && all[j].rfind("glPopMatrix(", 0) != 0) strips->push_back(all[j++]);
                out.push_back("(the strips)");
                // Steps back by one, so that the loop's own increment lands on the pop and it is
                // kept in the result.
                i = j - 1;
            }
        }
        return out;
    }

    // These names hold only for the display opened in SetUp. A test that re-opens must read the
    // new context's name from the journal.
    std::string ctx, bitmap, window;
};

TEST_F(FrameRenderer, OneFrameWithTheLogo) {
    drawFrame();
    std::vector<std::string> strips;
    EXPECT_EQ(frameLines(&strips), expectedFrame(true));
    ASSERT_EQ(strips.size(), STRIPS * STRIP_LINES);
    const std::string& c = ctx;
    // Cell (0, 0): nodes (0,0), (1,0), (0,1), (1,1), in the grey of the first.
    const std::vector<std::string> first(strips.begin(), strips.begin() + STRIP_LINES);
    // The first index of a node runs along z and the second along x: node (i, j) lies at x = j -
    // 25, z = i - 24. So (1, 0) is at -25, -23 and (0, 1) at -24, -24.
    EXPECT_EQ(first, (std::vector<std::string>{
                         "glBegin(" + c + ", 0x5)",
                         "glColor3f(" + c + ", 0, 0, 0)",
                         "glVertex3f(" + c + ", -25, 0, -24)",
                         "glVertex3f(" + c + ", -25, 0, -23)",
                         "glVertex3f(" + c + ", -24, 0, -24)",
                         "glVertex3f(" + c + ", -24, 0, -23)",
                         "glEnd(" + c + ")",
                     }));
    // Cell (25, 25) starts at the centre node, updated before it is drawn.
    const size_t centre = (25 * 49 + 25) * STRIP_LINES;
    EXPECT_EQ(strips[centre + 1], "glColor3f(" + c + ", 1, 1, 1)");
    EXPECT_EQ(strips[centre + 2], "glVertex3f(" + c + ", 0, 1.7, 1)");
    EXPECT_EQ(strips[centre + 3], "glVertex3f(" + c + ", 0, 0, 2)");
    // The last cell ends at node (49, 49).
    EXPECT_EQ(strips[strips.size() - 2], "glVertex3f(" + c + ", 24, 0, 25)");
    // The motion update comes after the drawing: its angle shows next frame.
    EXPECT_EQ(motionState.spinAngle, 31.0f);
}

TEST_F(FrameRenderer, LogoOffLeavesOutOnlyTheLogoItself) {
    viewState.logoFlag = 0;
    drawFrame();
    std::vector<std::string> strips;
    EXPECT_EQ(frameLines(&strips), expectedFrame(false));
    EXPECT_EQ(strips.size(), STRIPS * STRIP_LINES);
}

TEST_F(FrameRenderer, TheAngleOfOneFrameIsDrawnByTheNext) {
    drawFrame();
    // Drops the first frame, so the counts below cover the second frame alone. It draws the 31
    // that the first one left and then moves the angle on to 32.
    journal::clear();
    drawFrame();
    EXPECT_EQ(journal::linesStartingWith("glRotatef(" + ctx + ", -31,").size(), 1u);
    EXPECT_EQ(journal::linesStartingWith("glRotatef(" + ctx + ", 31, 0, 1, 0)").size(), 1u);
    EXPECT_EQ(motionState.spinAngle, 32.0f);
}

TEST_F(FrameRenderer, FrameReachesTheWindowWithTheClearColour) {
    viewState.logoFlag = 0;
    viewState.zoom = 0.0f;  // the grid shrinks to nothing: only the clear shows
    drawFrame();
    const BitMap* target = displaySurface.bitmap;
    ASSERT_NE(target, nullptr);
    ASSERT_NE(target->Pixels, nullptr);
    ULONG pixel = 0;
    // Row 10, column 10, at four bytes a pixel. The rows are BytesPerRow apart, which need not
    // equal the width times four.
    std::memcpy(&pixel, target->Pixels + 10 * target->BytesPerRow + 10 * 4, 4);
    // The clear colour in bytes: 0.25 * 255 = 63.75 gives 0x40, 0.5 * 255 = 127.5 gives 0x80 and
    // 0.75 * 255 = 191.25 gives 0xBF. The mask leaves the top byte out of the comparison.
    EXPECT_EQ(pixel & 0xFFFFFF, 0x4080BFu) << std::hex << pixel;
}

TEST_F(FrameRenderer, FirstLogoInANewContextStartsFromTheInitialCoordinate) {
    // In a fresh context no texture coordinate precedes the fan's first
    // vertex; in the next frame the (1, 1) of the previous fan does.
    closeDisplay();
    // Cleared so that the first glCreateContext line is the one of the new context.
    journal::clear();
    ASSERT_EQ(openDisplay(320, 240, 0), 0);
    const std::string fresh = resultOf(journal::linesStartingWith("glCreateContext(").at(0));
    drawFrame();
    drawFrame();
    std::vector<std::string> coordinatesBeforeFirstVertex;
    std::string lastCoordinate = "(initial)";
    for (const std::string& line : journal::lines()) {
        if (line.rfind("glTexCoord2f(" + fresh, 0) == 0) lastCoordinate = line;
        // Only the fan's first vertex has this text: its fourth is at 12, -12, and the grid's
        // heights here are 0 or 1.7, never -12. Two frames therefore give two entries.
        if (line == "glVertex3f(" + fresh + ", -12, -12, 0)") {
            coordinatesBeforeFirstVertex.push_back(lastCoordinate);
        }
    }
    EXPECT_EQ(coordinatesBeforeFirstVertex,
              (std::vector<std::string>{"(initial)", "glTexCoord2f(" + fresh + ", 1, 1)"}));
}

}  // namespace
