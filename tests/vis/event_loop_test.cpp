// Display re-opens from the keys, headless: what "b" and TAB open, where the
// window comes back, that each new context gets the texture, the render
// state and the lights again, and that a failed re-open ends the program.
//
// Faults used: "OpenWindowTagList".
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/settings.h"
#include "clock/frame_timer.h"
#include "display/display_surface.h"
#include "host/host_link.h"
#include "intuition.h"
#include "intuition/intuition_internal.h"
#include "intuition/intuition_testing.h"
#include "support/context_setup.h"
#include "support/faults.h"
#include "support/journal_lines.h"
#include "support/journal_result.h"
#include "support/program_exit.h"
#include "timer.h"
#include "vis/event_loop.h"

namespace {

// Drives the event loop and its key commands against a headless display and checks the result in
// the journal, a text record of the window, message and GL calls. The first fixture passes single
// commands straight to handleCommand; the second queues real input events and signals and lets
// runEventLoop take them from the window under a virtual clock. Both work on the same process-wide
// settings, viewState, quitFlag and displaySurface, so each SetUp assigns the ones its tests read.
// The journal is cleared and enabled last, so that a test sees only the calls it caused.
class EventLoopReopen : public testing::Test {
protected:
    void SetUp() override {
        platform::setHeadless(true);
        setDefaultSettings();
        settings.width = 400;
        settings.height = 300;
        settings.left = 30;
        settings.top = 40;
        settings.fullScreen = 0;
        settings.backdrop = 0;
        viewState = ViewState{1.0f, 0.0f, 0.0f, 1, 1, 0, 0, 0};
        quitFlag = 0;
        ASSERT_EQ(initDisplay(), 1);
        enableLighting();
        journal::clear();
        journal::enable(true);
    }
    // The fault goes first, so that it cannot reach into the close or into the next test.
    void TearDown() override {
        faults::clear();
        closeDisplay();
        journal::enable(false);
        journal::clear();
    }

    // The newest open counts, as a test may open more than one window. Without any open the answer
    // is "(none)", in which no tag is found, so the caller's check fails instead of reading an
    // empty list.
    std::string lastWindowTags() {
        const auto lines = journal::linesStartingWith("OpenWindowTagList(");
        return lines.empty() ? "(none)" : lines.back();
    }
    // What a re-open must rebuild in the new context, in order.
    void expectContextRebuilt() {
        // The newest context is the one in use. Its journal name picks out its own calls below, so
        // calls on the closed context are left out. A failed ASSERT here leaves only this helper;
        // the calling test goes on.
        const auto created = journal::linesStartingWith("glCreateContext(");
        ASSERT_FALSE(created.empty());
        const std::string c = resultOf(created.back());
        std::vector<std::string> setUp;
        for (const std::string& line : journal::lines())
            if (line.rfind("gl", 0) == 0 && line.find("(" + c) != std::string::npos &&
                line.rfind("glCreateContext", 0) != 0 && line.rfind("glAttachBitMap", 0) != 0 &&
                line.rfind("glViewport", 0) != 0)
                setUp.push_back(line);
        // The order matters as well as the content: the logo and render state first, then the five
        // enables of the lighting. A call that is repeated, missing or moved makes the two lists
        // differ.
        std::vector<std::string> expected = expectedLogoAndRenderState(c);
        for (const char* light : {"0xB50", "0x4000", "0x4001", "0x4002", "0x4003"})
            expected.push_back("glEnable(" + c + ", " + light + ")");
        EXPECT_EQ(setUp, expected);
        ASSERT_NE(displaySurface.window, nullptr);
        // The new window has its own port and signal bit. With the mask of the old window the loop
        // would wait for a bit that the new port does not set.
        EXPECT_EQ(displaySurface.windowSignalMask, 1u << displaySurface.window->UserPort->mp_SigBit);
    }
};

TEST_F(EventLoopReopen, BackdropTwiceComesBackAtTheStoredPosition) {
    // Only the window is moved, not the settings. "b" re-opens from settings.left and
    // settings.top, so the window returns to 30, 40 and not to 123, 45.
    displaySurface.window->LeftEdge = 123;  // where the user moved it
    displaySurface.window->TopEdge = 45;

    handleCommand(IDCMP_VANILLAKEY, 'b');
    EXPECT_EQ(settings.backdrop, 1);
    EXPECT_NE(lastWindowTags().find("WA_Left=30, WA_Top=40, WA_Width=400, WA_Height=300,"), std::string::npos);
    EXPECT_NE(lastWindowTags().find("WA_Backdrop=1)"), std::string::npos);
    EXPECT_EQ(displaySurface.screen, nullptr);
    expectContextRebuilt();

    journal::clear();
    handleCommand(IDCMP_VANILLAKEY, 'b');
    EXPECT_EQ(settings.backdrop, 0);
    EXPECT_NE(lastWindowTags().find("WA_Left=30, WA_Top=40,"), std::string::npos);
    EXPECT_NE(lastWindowTags().find("WA_Backdrop=0)"), std::string::npos);
    expectContextRebuilt();
    // "b" does not store the window's position either: settings.left is still 30, where TAB in the
    // next test stores the moved edge.
    EXPECT_EQ(settings.left, 30);
}

TEST_F(EventLoopReopen, FullScreenAndBackKeepsThePositionAndTheLimitedSize) {
    settings.width = 1600;  // opened windowed at this width, limited in full-screen
    closeDisplay();
    // Opened again because SetUp's window is 400 wide. openDisplay answers 0 for success, where
    // initDisplay answers 1.
    ASSERT_EQ(openDisplay(settings.width, settings.height, 0), 0);
    displaySurface.window->LeftEdge = 77;
    displaySurface.window->TopEdge = 88;
    journal::clear();

    // 0x09 is the TAB character. On the way into full-screen the window's edges are stored in the
    // settings, 77 and 88 here, before the window is closed.
    handleCommand(IDCMP_VANILLAKEY, 0x09);
    EXPECT_EQ(settings.fullScreen, 1);
    EXPECT_EQ(settings.left, 77);
    EXPECT_EQ(settings.top, 88);
    ASSERT_NE(displaySurface.screen, nullptr);
    // The limit is written back to the settings: 1600 becomes 320, while the height of 300 stays.
    // The way back below therefore opens 320 by 300; the 1600 is not restored.
    EXPECT_EQ(settings.width, 320);
    EXPECT_NE(lastWindowTags().find("WA_Left=0, WA_Top=0, WA_Width=320, WA_Height=300,"), std::string::npos);
    expectContextRebuilt();

    // "b" in full-screen mode does nothing at all.
    journal::clear();
    handleCommand(IDCMP_VANILLAKEY, 'b');
    EXPECT_EQ(settings.backdrop, 0);
    EXPECT_TRUE(journal::linesStartingWith("CloseWindow(").empty());
    EXPECT_TRUE(journal::linesStartingWith("OpenWindowTagList(").empty());
    EXPECT_TRUE(journal::linesStartingWith("glCreateContext(").empty());

    handleCommand(IDCMP_VANILLAKEY, 0x09);
    EXPECT_EQ(settings.fullScreen, 0);
    EXPECT_EQ(displaySurface.screen, nullptr);
    EXPECT_NE(lastWindowTags().find("WA_Left=77, WA_Top=88, WA_Width=320, WA_Height=300,"), std::string::npos);
    EXPECT_NE(lastWindowTags().find("WA_Backdrop=0)"), std::string::npos);
    expectContextRebuilt();
}

// The full-screen window opens at 0, 0. Leaving full-screen must not store that position, or the
// first window would open there and not at the 30, 40 of the settings.
TEST_F(EventLoopReopen, StartedInFullScreenTheFirstTabUsesTheStartPosition) {
    closeDisplay();
    settings.fullScreen = 1;
    ASSERT_EQ(openDisplay(settings.width, settings.height, 1), 0);
    journal::clear();
    handleCommand(IDCMP_VANILLAKEY, 0x09);
    EXPECT_EQ(settings.fullScreen, 0);
    EXPECT_NE(lastWindowTags().find("WA_Left=30, WA_Top=40,"), std::string::npos);
}

TEST_F(EventLoopReopen, ViewStateSurvivesAReopen) {
    // One "f" takes the zoom from 1.0 to 1.05, one "l" turns the logo off and the button press
    // starts a drag. All three differ from SetUp's values, so a re-open that reset viewState would
    // show.
    handleCommand(IDCMP_VANILLAKEY, 'f');
    handleCommand(IDCMP_VANILLAKEY, 'l');
    handleCommand(IDCMP_MOUSEBUTTONS, SELECTDOWN);
    handleCommand(IDCMP_VANILLAKEY, 'b');
    EXPECT_EQ(viewState.zoom, 1.05f);
    EXPECT_EQ(viewState.logoFlag, 0);
    EXPECT_EQ(viewState.dragFlag, 1);
}

TEST_F(EventLoopReopen, AFailedReopenEndsTheProgramThroughShutdown) {
    // Set only now, after SetUp has opened its window, so that it hits the open made by "b".
    faults::set("OpenWindowTagList", 0, 1);
    // The command does not return here: it ends the program, and runUntilExit hands back the exit
    // code. The code is 0 although the open failed.
    const int code = runUntilExit([] { handleCommand(IDCMP_VANILLAKEY, 'b'); });
    EXPECT_EQ(code, 0);
    // Nothing of the re-open runs after the failed open; the shutdown's
    // close releases the context that open made.
    const auto lines = journal::lines();
    bool failedOpenSeen = false;
    for (const std::string& line : lines) {
        if (line.rfind("OpenWindowTagList(", 0) == 0) failedOpenSeen = true;
        if (failedOpenSeen) {
            EXPECT_EQ(line.rfind("glBindTexture(", 0), std::string::npos) << line;
            EXPECT_EQ(line.rfind("glColorMaterial(", 0), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(failedOpenSeen);
    EXPECT_EQ(journal::linesStartingWith("glDestroyContext(").size(), 2u);  // the old and the kept one
    // The shutdown has already closed the display, so TearDown's closeDisplay runs on one with no
    // window and no context.
    EXPECT_EQ(displaySurface.window, nullptr);
    EXPECT_EQ(displaySurface.context, nullptr);
}

// The loop itself, on the virtual clock (every period completes at once),
// fed with the window system's own input events.
class EventLoopRun : public testing::Test {
protected:
    void SetUp() override {
        platform::setHeadless(true);
        // Switched on before the frame timer is opened, and off again in TearDown only after the
        // timer is closed.
        SetVirtualTime(true);
        setDefaultSettings();
        settings.width = 200;
        settings.height = 150;
        viewState = ViewState{1.0f, 0.0f, 0.0f, 1, 1, 0, 0, 0};
        quitFlag = 0;
        hostLink.secondSignalMask = 0;
        ASSERT_EQ(initDisplay(), 1);
        ASSERT_EQ(openFrameTimer(), 1);
        enableLighting();
        // Signals belong to the task and outlive a test. A break left over from an earlier one
        // would end the loop in its first pass.
        SetSignal(0, SIGBREAKF_CTRL_C);
        journal::clear();
        journal::enable(true);
    }
    void TearDown() override {
        closeFrameTimer();
        closeDisplay();
        SetSignal(0, SIGBREAKF_CTRL_C);
        SetVirtualTime(false);
        journal::enable(false);
        journal::clear();
    }
    // Looked up at each call, so after a re-open the events are addressed to the new window.
    static Uint32 sdlId() { return SDL_GetWindowID(platform::sdlWindowOf(displaySurface.window)); }
    static void text(const char* characters) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = sdlId();
        // The event starts zeroed and the last byte is never written, so the text stays terminated
        // even when it is cut.
        std::strncpy(e.text.text, characters, sizeof e.text.text - 1);
        SDL_PushEvent(&e);
    }
    static void key(SDL_Scancode scancode, SDL_Keycode sym) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = sdlId();
        e.key.state = SDL_PRESSED;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = sym;
        SDL_PushEvent(&e);
    }
    static size_t frames() { return journal::linesStartingWith("glFinishFrame(").size(); }
};

TEST_F(EventLoopRun, EscapeEndsThePassAfterTheMessagesBehindItAndTheFrame) {
    text("f");
    key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    text("l");
    runEventLoop();
    EXPECT_EQ(quitFlag, 1);
    EXPECT_EQ(viewState.zoom, 1.05f);
    EXPECT_EQ(viewState.logoFlag, 0);  // behind the ESC, still handled
    EXPECT_EQ(frames(), 1u);  // the tick of the same wait still draws
    // Every message taken was replied before the next was taken.
    size_t taken = 0, replied = 0;
    for (const std::string& line : journal::lines()) {
        if (line.rfind("GetMsg(", 0) == 0 && line.find("-> null") == std::string::npos) ++taken;
        if (line.rfind("ReplyMsg(", 0) == 0) ++replied;
        // At most one message may be open. The first GetMsg gives 1 <= 0 + 1; a second one before
        // the reply would give 2 <= 1 and fail.
        EXPECT_LE(taken, replied + 1);
    }
    EXPECT_GE(taken, 3u);
}

TEST_F(EventLoopRun, BreakSignalAndCloseEventEndTheLoop) {
    // Raised before the loop starts: a signal stays pending until it is waited for, so the first
    // wait sees it.
    Signal(FindTask(nullptr), SIGBREAKF_CTRL_C);
    runEventLoop();
    EXPECT_EQ(quitFlag, 1);
    EXPECT_EQ(frames(), 1u);

    // The window's close event, as the window system sends it.
    quitFlag = 0;
    journal::clear();
    platform::requestQuit();
    runEventLoop();
    EXPECT_EQ(quitFlag, 1);
    EXPECT_LE(frames(), 1u);
}

TEST_F(EventLoopRun, HostSignalWithoutATickDrawsNothing) {
    closeFrameTimer();  // no ticks at all
    const BYTE host = AllocSignal(-1);
    // AllocSignal answers -1 when no bit is free, and a shift by that would be undefined.
    ASSERT_GE(host, 0);
    hostLink.secondSignalMask = 1u << host;
    // Both signals are raised in one call. The break is what ends the loop, as there is no tick
    // and no input to do it.
    Signal(FindTask(nullptr), hostLink.secondSignalMask | SIGBREAKF_CTRL_C);
    runEventLoop();
    EXPECT_EQ(frames(), 0u);
    EXPECT_EQ(viewState.zoom, 1.0f);
    // The mask is cleared before the bit is freed, so that no later wait uses a bit that may have
    // been given out again.
    hostLink.secondSignalMask = 0;
    FreeSignal(host);
}

TEST_F(EventLoopRun, AReopenGoesOnWithTheNewWindowAndDropsTheOldOnesMessages) {
    key(SDL_SCANCODE_TAB, SDLK_TAB);
    text("l");  // queued on the old window behind the TAB: goes with it
    // TAB does not end the loop, so the pending break does, after the pass that re-opened the
    // display.
    Signal(FindTask(nullptr), SIGBREAKF_CTRL_C);
    runEventLoop();
    EXPECT_EQ(settings.fullScreen, 1);
    ASSERT_NE(displaySurface.screen, nullptr);
    EXPECT_EQ(viewState.logoFlag, 1);
    EXPECT_EQ(displaySurface.windowSignalMask, 1u << displaySurface.window->UserPort->mp_SigBit);
    // The frame of that pass is drawn in the new context.
    const auto created = journal::linesStartingWith("glCreateContext(");
    // The journal was cleared after SetUp's own open, so the single context created here is the
    // one of the re-open.
    ASSERT_EQ(created.size(), 1u);
    const std::string c = resultOf(created[0]);
    EXPECT_EQ(journal::linesStartingWith("glFinishFrame(" + c + ")").size(), frames());
    EXPECT_EQ(frames(), 1u);

    // The new window's input reaches the loop.
    quitFlag = 0;
    text("l");
    key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    runEventLoop();
    EXPECT_EQ(viewState.logoFlag, 0);
    EXPECT_EQ(quitFlag, 1);
}

}  // namespace
