// The display surface, headless: what each open asks of the window system
// (tag lists in order), the full-screen limits and the depth rule, every
// failure of the open with its message and exactly what it releases, and
// the close.
//
// Faults used: "glCreateContext", "LockPubScreen", "OpenScreenTagList",
// "OpenWindowTagList", "AllocBitMap", "glAttachBitMap".
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/settings.h"
#include "cybergraphics/display_modes.h"
#include "display/display_surface.h"
#include "display/logo_texture.h"
#include "intuition/intuition_internal.h"
#include "support/context_setup.h"
#include "support/faults.h"
#include "support/journal_lines.h"
#include "support/journal_result.h"

namespace {

// The operations an open or close is made of, by name; console lines whole.
std::vector<std::string> surfaceOperations() {
    // Only calls named here show up in the sequences below, so a new kind of call in the open or
    // close goes unnoticed until it is added. GL state calls are left out on purpose, as a test of
    // its own compares them.
    static const std::set<std::string> names = {
        "glCreateContext",   "LockPubScreen", "UnlockPubScreen", "BestCModeIDTagList", "OpenScreenTagList",
        "OpenWindowTagList", "AllocBitMap",   "glAttachBitMap",  "glViewport",         "FreeBitMap",
        "CloseWindow",       "CloseScreen",   "glDetachBitMap",  "glDestroyContext",
    };
    std::vector<std::string> out;
    for (const std::string& line : journal::lines()) {
        const std::string name = line.substr(0, line.find('('));
        // Messages keep their text, so a test checks both the wording and the place between the
        // calls.
        if (name == "VPrintf")
            out.push_back(line);
        else if (names.count(name))
            out.push_back(name);
    }
    return out;
}

// The argument text of the first journal line of `name`, up to ") -> ".
std::string arguments(const std::string& name) {
    const auto lines = journal::linesStartingWith(name + "(");
    if (lines.empty()) return "(none)";
    const std::string& line = lines.front();
    // The last arrow is searched for, so a parenthesis inside the arguments does not cut them
    // short. A line without a result falls back to its last parenthesis. For "F(1, 2) -> 3" the
    // end is 6, and the 4 characters from position 2 give "1, 2".
    const size_t end = line.rfind(") -> ");
    return line.substr(name.size() + 1, (end == std::string::npos ? line.rfind(')') : end) - name.size() - 1);
}
// Gives the handle a call returned, so a test can check that it is passed on to a later call. Like
// arguments, it looks only at the first line of that name, so a test that opens twice has to clear
// the journal in between.
std::string result(const std::string& name) {
    const auto lines = journal::linesStartingWith(name + "(");
    return lines.empty() ? "(none)" : resultOf(lines.front());
}

class DisplaySurfaceTest : public testing::Test {
protected:
    void SetUp() override {
        platform::setHeadless(true);
        setDefaultSettings();
        // The surface is a global, so it is emptied before each test. The journal is cleared and
        // enabled last, which keeps the set-up out of the recorded calls.
        displaySurface = DisplaySurface{};
        journal::clear();
        journal::enable(true);
    }
    void TearDown() override {
        // Faults go first so that the close runs without them. The close handles a surface that is
        // open, half open or already closed, so tests may stop at any point. Depth and display
        // modes are global overrides and are put back for the next test.
        faults::clear();
        closeDisplay();
        journal::enable(false);
        journal::clear();
        platform::setPublicScreenDepthForTests(0);
        platform::setDisplayModesForTests({});
    }
    // The context is left out on purpose: a failed open keeps it, so callers check it separately.
    void expectClosed(const char* what) {
        EXPECT_EQ(displaySurface.window, nullptr) << what;
        EXPECT_EQ(displaySurface.screen, nullptr) << what;
        EXPECT_EQ(displaySurface.bitmap, nullptr) << what;
    }
};

TEST_F(DisplaySurfaceTest, WindowedOpenAndClose) {
    // The position comes from the settings, while the size comes from the arguments of
    // openDisplay. A negative position is passed on unchanged.
    settings.left = 10;
    settings.top = -20;
    settings.backdrop = 0;
    ASSERT_EQ(openDisplay(640, 480, 0), 0);
    // The public screen stays locked from before the window opens until the viewport is set, and
    // its release is the last step.
    EXPECT_EQ(surfaceOperations(),
              (std::vector<std::string>{"glCreateContext", "LockPubScreen", "OpenWindowTagList", "AllocBitMap",
                                        "glAttachBitMap", "glViewport", "UnlockPubScreen"}));
    EXPECT_EQ(arguments("OpenWindowTagList"),
              "WA_Left=10, WA_Top=-20, WA_Width=640, WA_Height=480, WA_ReportMouse=1, WA_IDCMP=0x600618, "
              "WA_Flags=0x1004, WA_Activate=1, WA_DragBar=1, WA_RMBTrap=1, WA_Borderless=1, WA_Backdrop=0");
    EXPECT_EQ(arguments("AllocBitMap"), "640, 480, 32, 0x13");
    const std::string context = result("glCreateContext");
    // Ties the calls together by their handles: the bitmap just allocated is attached to the
    // context just created.
    EXPECT_EQ(arguments("glAttachBitMap"), context + ", " + result("AllocBitMap"));
    EXPECT_EQ(arguments("glViewport"), context + ", 0, 0, 640, 480");
    EXPECT_EQ(displaySurface.screen, nullptr);
    ASSERT_NE(displaySurface.window, nullptr);
    ASSERT_NE(displaySurface.bitmap, nullptr);
    EXPECT_EQ(displaySurface.window->Width, 640);
    EXPECT_EQ(displaySurface.bitmap->Width, 640);
    EXPECT_EQ(displaySurface.bitmap->Rows, 480);
    // openDisplay writes the size it used back into the settings, which matters once the
    // full-screen limits change it.
    EXPECT_EQ(settings.width, 640);
    EXPECT_EQ(settings.height, 480);

    journal::clear();
    closeDisplay();
    // The bitmap is detached from the context before it is freed, and the context itself goes
    // last.
    EXPECT_EQ(surfaceOperations(),
              (std::vector<std::string>{"CloseWindow", "glDetachBitMap", "FreeBitMap", "glDestroyContext"}));
    expectClosed("closed");
    EXPECT_EQ(displaySurface.context, nullptr);
    journal::clear();
    // The first close set the pointers to null, so a second one finds nothing to release.
    closeDisplay();
    EXPECT_TRUE(surfaceOperations().empty());
}

TEST_F(DisplaySurfaceTest, BackdropFlagReachesOnlyTheWindowedWindow) {
    settings.backdrop = 1;
    ASSERT_EQ(openDisplay(320, 200, 0), 0);
    EXPECT_NE(arguments("OpenWindowTagList").find("WA_Backdrop=1"), std::string::npos);
    closeDisplay();

    settings.backdrop = 0;
    // Without this the check below would read the first open's line, which also contains
    // WA_Backdrop=1, and would pass whatever the second open did.
    journal::clear();
    // Full screen asks for a backdrop window even though the setting is 0.
    ASSERT_EQ(openDisplay(320, 200, 1), 0);
    EXPECT_NE(arguments("OpenWindowTagList").find("WA_Backdrop=1"), std::string::npos);
}

TEST_F(DisplaySurfaceTest, FullScreenOpenAndClose) {
    // Values other than 0 show that full screen ignores the position in the settings: the window's
    // tags below say 0 for both.
    settings.left = 50;
    settings.top = 60;
    ASSERT_EQ(openDisplay(640, 480, 1), 0);
    EXPECT_EQ(surfaceOperations(), (std::vector<std::string>{"glCreateContext", "LockPubScreen", "BestCModeIDTagList",
                                                             "OpenScreenTagList", "OpenWindowTagList", "AllocBitMap",
                                                             "glAttachBitMap", "glViewport", "UnlockPubScreen"}));
    EXPECT_EQ(arguments("BestCModeIDTagList"),
              "CYBRBIDTG_NominalWidth=640, CYBRBIDTG_NominalHeight=480, CYBRBIDTG_Depth=32");
    EXPECT_EQ(arguments("OpenScreenTagList"),
              "SA_Width=640, SA_Height=480, SA_Depth=32, SA_Type=0xF, SA_Quiet=1, "
              "SA_ShowTitle=0, SA_DisplayID=" +
                  result("BestCModeIDTagList"));
    // Kept in a variable because the journal is cleared before the close, whose CloseScreen line
    // must name the same screen.
    const std::string screen = result("OpenScreenTagList");
    EXPECT_EQ(arguments("OpenWindowTagList"),
              "WA_Left=0, WA_Top=0, WA_Width=640, WA_Height=480, WA_IDCMP=0x200418, WA_ReportMouse=1, "
              "WA_Flags=0x1000, WA_RMBTrap=1, WA_Activate=1, WA_Borderless=1, WA_Backdrop=1, WA_CustomScreen=" +
                  screen);
    EXPECT_EQ(arguments("AllocBitMap"), "640, 480, 32, 0x13");
    ASSERT_NE(displaySurface.screen, nullptr);
    EXPECT_EQ(displaySurface.screen->Width, 640);

    journal::clear();
    closeDisplay();
    // The window lies on the custom screen and so has to close before it.
    EXPECT_EQ(surfaceOperations(), (std::vector<std::string>{"CloseWindow", "CloseScreen", "glDetachBitMap",
                                                             "FreeBitMap", "glDestroyContext"}));
    EXPECT_EQ(journal::linesStartingWith("CloseScreen(").at(0), "CloseScreen(" + screen + ")");  // not busy

    // A windowed open after full-screen mode has no screen.
    ASSERT_EQ(openDisplay(640, 480, 0), 0);
    EXPECT_EQ(displaySurface.screen, nullptr);
}

TEST_F(DisplaySurfaceTest, FullScreenLimitsCompareUnsignedWith1280) {
    // A display with a mode tall enough for every limited size below.
    platform::setDisplayModesForTests({{1920, 1080, 32}, {2560, 1600, 32}});
    struct Case {
        LONG width, height, expectedWidth, expectedHeight;
    };
    // Each side is tested on its own: a width above 1280 becomes 320 and a height above 1280
    // becomes 240, while the other side is kept. 1280 itself is allowed. Negative sizes also
    // exceed the limit, because -1 compared as an unsigned 32-bit number is 4294967295.
    const Case cases[] = {
        {1281, 1024, 320, 1024},  {1600, 1200, 320, 1200}, {1280, 1281, 1280, 240},
        {1280, 1280, 1280, 1280}, {-1, 480, 320, 480},     {640, -5, 640, 240},
    };
    for (const Case& c : cases) {
        journal::clear();
        ASSERT_EQ(openDisplay(c.width, c.height, 1), 0) << c.width << "x" << c.height;
        const std::string size = std::to_string(c.expectedWidth) + ", " + std::to_string(c.expectedHeight);
        EXPECT_EQ(arguments("AllocBitMap"), size + ", 32, 0x13") << c.width << "x" << c.height;
        // The limited size has to reach the bitmap, screen, window and settings alike. If one of
        // them used the requested size, they would no longer match.
        EXPECT_EQ(displaySurface.screen->Width, c.expectedWidth);
        EXPECT_EQ(displaySurface.screen->Height, c.expectedHeight);
        EXPECT_EQ(displaySurface.window->Width, c.expectedWidth);
        EXPECT_EQ(displaySurface.window->Height, c.expectedHeight);
        EXPECT_EQ(settings.width, c.expectedWidth);
        EXPECT_EQ(settings.height, c.expectedHeight);
        closeDisplay();
    }

    // The limited size stays in the settings for the next windowed open.
    ASSERT_EQ(openDisplay(1281, 1024, 1), 0);
    closeDisplay();
    // The width of 1281 was replaced by 320 in the settings, so leaving full screen with the
    // stored size opens the smaller window and does not return to 1281.
    ASSERT_EQ(openDisplay(settings.width, settings.height, 0), 0);
    EXPECT_EQ(displaySurface.window->Width, 320);

    // Windowed: no limit.
    closeDisplay();
    ASSERT_EQ(openDisplay(2000, 2000, 0), 0);
    EXPECT_EQ(settings.width, 2000);
    EXPECT_EQ(settings.height, 2000);
    EXPECT_EQ(displaySurface.bitmap->Width, 2000);
}

TEST_F(DisplaySurfaceTest, CustomScreenDepthIsThePublicDepthFrom16To32Else16) {
    // Depths from 16 to 32 are taken over. Anything outside falls back to 16, also from above: 33
    // gives 16 and not 32.
    const std::pair<int, int> cases[] = {{8, 16}, {15, 16}, {16, 16}, {24, 24}, {32, 32}, {33, 16}};
    for (auto [publicDepth, expected] : cases) {
        platform::setPublicScreenDepthForTests(publicDepth);
        journal::clear();
        // The return value is not checked, because this loop looks only at the depths asked for in
        // the mode search and in the screen's tags.
        openDisplay(640, 480, 1);
        const std::string depth = std::to_string(expected);
        EXPECT_NE(arguments("BestCModeIDTagList").find("CYBRBIDTG_Depth=" + depth), std::string::npos) << publicDepth;
        // The comma makes sure that the whole number matches. The mode search above has no comma
        // to look for, as the depth is its last tag.
        EXPECT_NE(arguments("OpenScreenTagList").find("SA_Depth=" + depth + ","), std::string::npos) << publicDepth;
        closeDisplay();
    }
    // The off-screen bitmap takes the public screen's own depth, also in
    // full-screen mode.
    platform::setPublicScreenDepthForTests(24);
    journal::clear();
    openDisplay(640, 480, 1);
    EXPECT_EQ(arguments("AllocBitMap"), "640, 480, 24, 0x13");
}

TEST_F(DisplaySurfaceTest, EveryFailureOfTheOpenReleasesWhatItTook) {
    using Ops = std::vector<std::string>;
    struct Case {
        const char* what;
        LONG fullScreen;
        const char* fault;
        Ops expected;
    };
    // The journal shows a line break as a backslash and the letter n, so the expected text needs
    // the doubled backslash.
    const std::string noGl = "VPrintf(\"Cannot initialize GL!\\n\")";
    const std::string noScreen = "VPrintf(\"Cannot find pub screen!\\n\")";
    const std::string noBitmap = "VPrintf(\"Cannot allocate memory for bitmap!\\n\")";
    const std::string noAttach = "VPrintf(\"Cannot create context!\\n\")";
    // Each list holds the calls up to the failing one, then the message if there is one, then the
    // releases in reverse order. Failures of the custom screen or of a window print nothing here.
    // After a failed attach the bitmap is freed without a detach, since it was never attached.
    // glDestroyContext appears in no list, because a failed open keeps its context.
    const Case cases[] = {
        {"context", 0, "glCreateContext", {"glCreateContext", noGl}},
        {"public screen", 0, "LockPubScreen", {"glCreateContext", "LockPubScreen", noScreen}},
        {"custom screen",
         1,
         "OpenScreenTagList",
         {"glCreateContext", "LockPubScreen", "BestCModeIDTagList", "OpenScreenTagList", "UnlockPubScreen"}},
        {"full-screen window",
         1,
         "OpenWindowTagList",
         {"glCreateContext", "LockPubScreen", "BestCModeIDTagList", "OpenScreenTagList", "OpenWindowTagList",
          "CloseScreen", "UnlockPubScreen"}},
        {"windowed window",
         0,
         "OpenWindowTagList",
         {"glCreateContext", "LockPubScreen", "OpenWindowTagList", "UnlockPubScreen"}},
        {"full-screen bitmap",
         1,
         "AllocBitMap",
         {"glCreateContext", "LockPubScreen", "BestCModeIDTagList", "OpenScreenTagList", "OpenWindowTagList",
          "AllocBitMap", noBitmap, "CloseWindow", "CloseScreen", "UnlockPubScreen"}},
        {"windowed bitmap",
         0,
         "AllocBitMap",
         {"glCreateContext", "LockPubScreen", "OpenWindowTagList", "AllocBitMap", noBitmap, "CloseWindow",
          "UnlockPubScreen"}},
        {"full-screen attach",
         1,
         "glAttachBitMap",
         {"glCreateContext", "LockPubScreen", "BestCModeIDTagList", "OpenScreenTagList", "OpenWindowTagList",
          "AllocBitMap", "glAttachBitMap", noAttach, "FreeBitMap", "CloseWindow", "CloseScreen", "UnlockPubScreen"}},
        {"windowed attach",
         0,
         "glAttachBitMap",
         {"glCreateContext", "LockPubScreen", "OpenWindowTagList", "AllocBitMap", "glAttachBitMap", noAttach,
          "FreeBitMap", "CloseWindow", "UnlockPubScreen"}},
    };
    for (const Case& c : cases) {
        // Drops the previous case's fault, so only the one named by this case can stop the open.
        faults::clear();
        faults::set(c.fault, 0, 1);
        journal::clear();
        EXPECT_EQ(openDisplay(640, 480, c.fullScreen), -1) << c.what;
        EXPECT_EQ(surfaceOperations(), c.expected) << c.what;
        expectClosed(c.what);
        // The context outlives every failure except that of its own creation. It is released by
        // closeDisplay, so a caller has to close even after an open that returned -1.
        const bool contextKept = std::string(c.fault) != "glCreateContext";
        EXPECT_EQ(displaySurface.context != nullptr, contextKept) << c.what;
        // Closing a screen that still has a window is journalled as busy. The loop does nothing
        // for cases that close no screen.
        for (const std::string& line : journal::linesStartingWith("CloseScreen("))
            EXPECT_EQ(line.find("busy"), std::string::npos) << c.what << ": the window must go first";

        // The close then releases only the context.
        journal::clear();
        closeDisplay();
        EXPECT_EQ(surfaceOperations(), contextKept ? Ops{"glDestroyContext"} : Ops{}) << c.what;
        EXPECT_EQ(displaySurface.context, nullptr) << c.what;
    }
}

TEST_F(DisplaySurfaceTest, InitDisplayLoadsTheLogoSetsTheRenderStateAndRecordsTheSignal) {
    settings.width = 320;
    settings.height = 240;
    // Success is 1 here and failure 0, whereas openDisplay returns 0 for success and -1 for
    // failure.
    ASSERT_EQ(initDisplay(), 1);
    ASSERT_NE(displaySurface.window, nullptr);
    // The mask is the bit of the window's message port, ready to be used in a wait for window
    // events.
    EXPECT_EQ(displaySurface.windowSignalMask, 1u << displaySurface.window->UserPort->mp_SigBit);
    const std::string c = result("glCreateContext");
    std::vector<std::string> afterViewport;
    bool seen = false;
    for (const std::string& line : journal::lines()) {
        // The line is tested before the flag is set, so glViewport itself stays out of the list.
        // What remains is the GL calls made after the open had set up its viewport.
        if (seen && line.rfind("gl", 0) == 0) afterViewport.push_back(line);
        if (line.rfind("glViewport(", 0) == 0) seen = true;
    }
    // The expected lines contain the context's handle, which differs between runs and so is taken
    // from the journal.
    const std::vector<std::string> expected = expectedLogoAndRenderState(c);
    EXPECT_EQ(afterViewport, expected);
}

TEST_F(DisplaySurfaceTest, InitDisplayReportsAFailedOpen) {
    faults::set("LockPubScreen", 0, 1);
    EXPECT_EQ(initDisplay(), 0);
    // The first message comes from openDisplay, as in the failure table above. The second is added
    // by initDisplay.
    EXPECT_EQ(journal::linesStartingWith("VPrintf("),
              (std::vector<std::string>{"VPrintf(\"Cannot find pub screen!\\n\")",
                                        "VPrintf(\"Cannot open any window\\n\")"}));
    // No texture is bound after a failed open, so the logo is not loaded without a display.
    EXPECT_TRUE(journal::linesStartingWith("glBindTexture(").empty());
}

}  // namespace
