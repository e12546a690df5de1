// Screens and windows on the virtual screen: the tags as they reach the
// journal and SDL, the window's fields, custom screens, faults.
#include "intuition/intuition_state.h"
#include "platform/intuition/headless_fixture.h"
#include "support/faults.h"
#include "support/journal_lines.h"

namespace {
using IntuitionWindows = HeadlessIntuition;

// Reads the default public screen's width and depth twice, from the Screen fields and through the
// mode id, so both sources have to agree on 1920 and 32.
TEST_F(IntuitionWindows, PublicScreenIsTheVirtualScreen) {
    Screen* screen = LockPubScreen(nullptr);
    ASSERT_NE(nullptr, screen);
    EXPECT_TRUE(platform::isHeadless());
    EXPECT_EQ(1920, screen->Width);
    EXPECT_EQ(1080, screen->Height);
    ASSERT_NE(nullptr, screen->RastPort.BitMap);
    EXPECT_EQ(32, screen->RastPort.BitMap->Depth);
    const ULONG mode = GetVPModeID(&screen->ViewPort);
    EXPECT_EQ(32u, GetCyberIDAttr(CYBRIDATTR_DEPTH, mode));
    EXPECT_EQ(1920u, GetCyberIDAttr(CYBRIDATTR_WIDTH, mode));
    UnlockPubScreen(nullptr, screen);
    UnlockPubScreen(nullptr, screen);  // one unlock too many is harmless
    EXPECT_EQ(nullptr, LockPubScreen("NoSuchScreen"));
    // The whole journal is compared: the surplus unlock still writes its line, the failed lock
    // ends in null, and the mode queries write nothing.
    EXPECT_EQ((std::vector<std::string>{"LockPubScreen() -> ok", "UnlockPubScreen()", "UnlockPubScreen()",
                                        "LockPubScreen(\"NoSuchScreen\") -> null"}),
              journal::lines());
}

TEST_F(IntuitionWindows, WindowedTagsReachTheJournalAndSdl) {
    std::vector<TagItem> tags = windowedTags(10, 20, 640, 480);
    Window* window = OpenWindowTagList(nullptr, tags.data());
    ASSERT_NE(nullptr, window);
    // Kept as a string because the journal check after CloseWindow still needs the name.
    const std::string id = platform::intuition::windowId(window);
    EXPECT_EQ((std::vector<std::string>{
                  "OpenWindowTagList(WA_Left=10, WA_Top=20, WA_Width=640, WA_Height=480, WA_ReportMouse=1, "
                  "WA_IDCMP=0x600618, WA_Flags=0x1004, WA_Activate=1, WA_DragBar=1, WA_RMBTrap=1, "
                  "WA_Borderless=1, WA_Backdrop=0) -> " +
                  id}),
              journal::linesStartingWith("OpenWindowTagList"));
    EXPECT_EQ(10, window->LeftEdge);
    EXPECT_EQ(20, window->TopEdge);
    EXPECT_EQ(640, window->Width);
    EXPECT_EQ(480, window->Height);
    EXPECT_EQ(0x600618u, window->IDCMPFlags);
    // WA_Flags=0x1004 supplies WFLG_ACTIVATE and WFLG_DEPTHGADGET, the latter with no boolean tag
    // in this list. The boolean tags set to 1 add the rest, and WA_Backdrop=0 adds nothing.
    EXPECT_EQ(WFLG_ACTIVATE | WFLG_DEPTHGADGET | WFLG_REPORTMOUSE | WFLG_DRAGBAR | WFLG_RMBTRAP | WFLG_BORDERLESS,
              window->Flags);
    ASSERT_NE(nullptr, window->UserPort);
    EXPECT_EQ(FindTask(nullptr), window->UserPort->mp_SigTask) << "the port wakes the task that opened the window";
    ASSERT_NE(nullptr, window->RPort);
    EXPECT_EQ(window, window->RPort->rp_Window);
    // The tags name no WA_CustomScreen, so the window has to sit on the default public screen.
    Screen* pub = LockPubScreen(nullptr);
    EXPECT_EQ(pub, window->WScreen);
    UnlockPubScreen(nullptr, pub);

    SDL_Window* sdl = platform::sdlWindowOf(window);
    ASSERT_NE(nullptr, sdl);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS);
    // SDL_WINDOW_FULLSCREEN is also one of the bits of SDL_WINDOW_FULLSCREEN_DESKTOP, so this mask
    // rules out both kinds of full screen.
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
    int x, y, w, h;
    SDL_GetWindowPosition(sdl, &x, &y);
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(10, x);
    EXPECT_EQ(20, y);
    EXPECT_EQ(640, w);
    EXPECT_EQ(480, h);

    CloseWindow(window);
    CloseWindow(window);  // closing again is harmless
    // One line for two calls: the second CloseWindow is not logged, unlike a surplus
    // UnlockPubScreen.
    EXPECT_EQ((std::vector<std::string>{"CloseWindow(" + id + ")"}), journal::linesStartingWith("CloseWindow"));
}

// Flags are compared exactly, so a stray bit fails as well as a missing one. In the second list
// WA_Flags sets WFLG_BACKDROP and WFLG_DRAGBAR, then WA_Backdrop=0 clears the first and leaves
// WFLG_DRAGBAR. In the third the TAG_IGNORE entry is skipped, its 99 without effect, and
// WA_Activate=0 adds no flag.
TEST_F(IntuitionWindows, BooleanTagsSetAndClearTheirFlags) {
    struct Case {
        std::vector<TagItem> tags;
        ULONG flags;
    } cases[] = {
        {{{WA_Width, 50}, {WA_Height, 40}, {WA_Backdrop, 1}, {TAG_DONE, 0}}, WFLG_BACKDROP},
        {{{WA_Width, 50}, {WA_Height, 40}, {WA_Flags, WFLG_BACKDROP | WFLG_DRAGBAR}, {WA_Backdrop, 0}, {TAG_DONE, 0}},
         WFLG_DRAGBAR},
        {{{WA_Width, 50}, {WA_Height, 40}, {TAG_IGNORE, 99}, {WA_Borderless, 1}, {WA_Activate, 0}, {TAG_DONE, 0}},
         WFLG_BORDERLESS},
    };
    for (Case& c : cases) {
        Window* window = OpenWindowTagList(nullptr, c.tags.data());
        ASSERT_NE(nullptr, window);
        EXPECT_EQ(c.flags, window->Flags);
        EXPECT_EQ(nullptr, window->UserPort) << "no IDCMP, no port";
        // Both sides become bool because the two libraries use different bit values. A window
        // without WFLG_BORDERLESS must also lack SDL's flag.
        EXPECT_EQ(bool(c.flags & WFLG_BORDERLESS),
                  bool(SDL_GetWindowFlags(platform::sdlWindowOf(window)) & SDL_WINDOW_BORDERLESS));
        CloseWindow(window);
    }
}

TEST_F(IntuitionWindows, BadSizesAndFaultsGiveNoWindow) {
    std::vector<TagItem> zero = {{WA_Width, 0}, {WA_Height, 40}, {TAG_DONE, 0}};
    EXPECT_EQ(nullptr, OpenWindowTagList(nullptr, zero.data()));
    // ULONG is 32 bits wide, so -5 arrives as 0xFFFFFFFB and has to be refused, not taken for a
    // very large width.
    std::vector<TagItem> negative = {{WA_Width, ULONG(-5)}, {WA_Height, 40}, {TAG_DONE, 0}};
    EXPECT_EQ(nullptr, OpenWindowTagList(nullptr, negative.data()));
    // The size is fine here, so the null screen alone causes the refusal: an explicit
    // WA_CustomScreen of 0 does not fall back to the public screen as a missing tag does.
    std::vector<TagItem> notAScreen = {{WA_Width, 10}, {WA_Height, 10}, {WA_CustomScreen, 0}, {TAG_DONE, 0}};
    EXPECT_EQ(nullptr, OpenWindowTagList(nullptr, notAScreen.data()));
    faults::set("OpenWindowTagList", 0, 1);
    // The same tags go into the failing call and the one after it, so only the fault can explain
    // the first result.
    std::vector<TagItem> tags = windowedTags(0, 0, 64, 48);
    EXPECT_EQ(nullptr, OpenWindowTagList(nullptr, tags.data()));
    EXPECT_NE(std::string::npos, journal::lines().back().find("-> null"));
    Window* window = OpenWindowTagList(nullptr, tags.data());
    ASSERT_NE(nullptr, window) << "the fault hit one call only";
    CloseWindow(window);
    faults::set("LockPubScreen", 0, 1);
    EXPECT_EQ(nullptr, LockPubScreen(nullptr));
    EXPECT_EQ("LockPubScreen() -> null", journal::lines().back());
}

TEST_F(IntuitionWindows, FullScreenWindowOpensOnItsCustomScreen) {
    Screen* pub = LockPubScreen(nullptr);
    // The public screen's own mode serves as an id that is known to exist, which OpenScreenTagList
    // requires.
    const ULONG mode = GetVPModeID(&pub->ViewPort);
    std::vector<TagItem> stags = screenTags(640, 480, 32, mode);
    Screen* screen = OpenScreenTagList(nullptr, stags.data());
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ(640, screen->Width);
    EXPECT_EQ(480, screen->Height);
    EXPECT_EQ(mode, screen->ViewPort.vp_ModeID);
    SDL_Window* sdl = platform::sdlWindowOfScreen(screen);
    ASSERT_NE(nullptr, sdl);
    // SDL_WINDOW_FULLSCREEN_DESKTOP is made of more than one bit, so the masked value is compared
    // whole; a test for non-zero would also accept plain SDL_WINDOW_FULLSCREEN.
    EXPECT_EQ(SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP);

    std::vector<TagItem> wtags = fullScreenTags(640, 480, screen);
    Window* window = OpenWindowTagList(nullptr, wtags.data());
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(screen, window->WScreen);
    EXPECT_EQ(sdl, platform::sdlWindowOf(window)) << "the window draws into its screen";
    EXPECT_EQ(640, window->Width);
    EXPECT_EQ(0x200418u, window->IDCMPFlags);
    CloseScreen(screen);  // refused while the window is on it
    EXPECT_EQ(sdl, platform::sdlWindowOfScreen(screen));
    // Both names are taken while window and screen are still open, for the journal check that
    // follows their closing.
    const std::string win = platform::intuition::windowId(window), scr = platform::intuition::screenId(screen);
    // The window goes first: the same CloseScreen call that was just refused as busy now succeeds.
    CloseWindow(window);
    CloseScreen(screen);
    UnlockPubScreen(nullptr, pub);

    char modeText[16];
    // The mode id is formatted at run time, in the upper-case hexadecimal the journal uses, so the
    // expected line does not depend on its value.
    std::snprintf(modeText, sizeof modeText, "0x%X", unsigned(mode));
    EXPECT_EQ((std::vector<std::string>{
                  "LockPubScreen() -> ok",
                  std::string("OpenScreenTagList(SA_Width=640, SA_Height=480, SA_Depth=32, SA_Type=0xF, SA_Quiet=1, "
                              "SA_ShowTitle=0, SA_DisplayID=") +
                      modeText + ") -> " + scr,
                  "OpenWindowTagList(WA_Left=0, WA_Top=0, WA_Width=640, WA_Height=480, WA_IDCMP=0x200418, "
                  "WA_ReportMouse=1, WA_Flags=0x1000, WA_RMBTrap=1, WA_Activate=1, WA_Borderless=1, WA_Backdrop=1, "
                  "WA_CustomScreen=" +
                      scr + ") -> " + win,
                  "CloseScreen(" + scr + ") -> busy", "CloseWindow(" + win + ")", "CloseScreen(" + scr + ")",
                  "UnlockPubScreen()"}),
              ownLines());
}

TEST_F(IntuitionWindows, ScreenRefusesAnInvalidModeAndFaults) {
    std::vector<TagItem> invalid = screenTags(640, 480, 32, INVALID_ID);
    EXPECT_EQ(nullptr, OpenScreenTagList(nullptr, invalid.data()));
    // Unlike INVALID_ID, this is an ordinary number that no mode has, so the id has to be looked
    // up and not just compared with INVALID_ID.
    std::vector<TagItem> unknown = screenTags(640, 480, 32, 0x12345678);
    EXPECT_EQ(nullptr, OpenScreenTagList(nullptr, unknown.data()));
    faults::set("OpenScreenTagList");
    std::vector<TagItem> good = screenTags(640, 480, 32, GetVPModeID(&LockPubScreen(nullptr)->ViewPort));
    EXPECT_EQ(nullptr, OpenScreenTagList(nullptr, good.data()));
    // Refused calls are journalled too: one line each for the invalid id, the unknown id and the
    // fault.
    EXPECT_EQ(3u, journal::linesStartingWith("OpenScreenTagList").size());
    for (const std::string& line : journal::linesStartingWith("OpenScreenTagList"))
        EXPECT_NE(std::string::npos, line.find(") -> null")) << line;
}

TEST_F(IntuitionWindows, ClosingAWindowDropsItsQueuedMessages) {
    std::vector<TagItem> tags = windowedTags(0, 0, 64, 48);
    Window* first = OpenWindowTagList(nullptr, tags.data());
    ASSERT_NE(nullptr, first);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    // The window id decides which window an SDL event belongs to, so it is filled in before each
    // round of pushes.
    e.window.windowID = SDL_GetWindowID(platform::sdlWindowOf(first));
    SDL_PushEvent(&e);
    SDL_PushEvent(&e);
    platform::deliverPendingEvents();
    CloseWindow(first);  // two messages still queued go with it

    Window* second = OpenWindowTagList(nullptr, tags.data());
    ASSERT_NE(nullptr, second);
    e.window.windowID = SDL_GetWindowID(platform::sdlWindowOf(second));
    SDL_PushEvent(&e);
    platform::deliverPendingEvents();
    // Exactly one message may arrive, the one pushed for this window; leftovers from the first
    // window would make the list longer.
    EXPECT_EQ((std::vector<std::pair<ULONG, UWORD>>{{IDCMP_CLOSEWINDOW, 0}}), takeMessages(second));
    CloseWindow(second);
}
}  // namespace
