// SDL events become IntuiMessages: the mapping of keys, wheel, buttons,
// motion and close requests, and the filtering by the window's IDCMP set.
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/intuition/headless_fixture.h"
#include "support/eventually.h"

namespace {
using Messages = std::vector<std::pair<ULONG, UWORD>>;

class IntuitionInput : public HeadlessIntuition {
protected:
    Window* open(std::vector<TagItem> tags) {
        Window* window = OpenWindowTagList(nullptr, tags.data());
        EXPECT_NE(nullptr, window);
        if (window && window->UserPort) {
            platform::deliverPendingEvents();  // the driver's own events of the new window
            takeMessages(window);
        }
        return window;
    }
    static Uint32 idOf(Window* window) { return SDL_GetWindowID(platform::sdlWindowOf(window)); }

    static void key(Window* window, Uint32 type, SDL_Scancode scancode, SDL_Keycode sym) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = idOf(window);
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = sym;
        SDL_PushEvent(&e);
    }
    static void text(Window* window, const char* characters) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = idOf(window);
        std::strncpy(e.text.text, characters, sizeof e.text.text - 1);
        SDL_PushEvent(&e);
    }
    static void wheel(Window* window, int y, Uint32 direction = SDL_MOUSEWHEEL_NORMAL) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = idOf(window);
        e.wheel.y = y;
        e.wheel.direction = direction;
        SDL_PushEvent(&e);
    }
    static void button(Window* window, Uint32 type, Uint8 which, int x = 5, int y = 6) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = idOf(window);
        e.button.button = which;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
    static void motion(Window* window, int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = idOf(window);
        e.motion.x = x;
        e.motion.y = y;
        SDL_PushEvent(&e);
    }
    static void windowEvent(Window* window, Uint8 event, int data1 = 0, int data2 = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = idOf(window);
        e.window.event = event;
        e.window.data1 = data1;
        e.window.data2 = data2;
        SDL_PushEvent(&e);
    }
    static Messages deliver(Window* window) {
        platform::deliverPendingEvents();
        return takeMessages(window);
    }
};

TEST_F(IntuitionInput, KeysGiveCharactersAndRawCodes) {
    Window* window = open(windowedTags(0, 0, 64, 48));
    text(window, "f");
    text(window, "F");  // Shift or Caps Lock: the upper-case character
    text(window, "z\xC3\xA9");  // two characters, the second Latin-1 0xE9
    text(window, "\xE2\x82\xAC");  // the euro sign has no Latin-1 code
    EXPECT_EQ(
        (Messages{
            {IDCMP_VANILLAKEY, 0x66}, {IDCMP_VANILLAKEY, 0x46}, {IDCMP_VANILLAKEY, 0x7A}, {IDCMP_VANILLAKEY, 0xE9}}),
        deliver(window));

    key(window, SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    key(window, SDL_KEYUP, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    key(window, SDL_KEYDOWN, SDL_SCANCODE_TAB, SDLK_TAB);
    key(window, SDL_KEYDOWN, SDL_SCANCODE_F, SDLK_f);  // its character comes as text input
    key(window, SDL_KEYUP, SDL_SCANCODE_F, SDLK_f);
    EXPECT_EQ((Messages{{IDCMP_RAWKEY, 0x45},
                        {IDCMP_VANILLAKEY, 0x1B},
                        {IDCMP_RAWKEY, 0xC5},
                        {IDCMP_RAWKEY, 0x42},
                        {IDCMP_VANILLAKEY, 0x09},
                        {IDCMP_RAWKEY, 0x23},
                        {IDCMP_RAWKEY, 0xA3}}),
              deliver(window));
    CloseWindow(window);
}

TEST_F(IntuitionInput, WheelButtonsMotionAndClose) {
    Window* window = open(windowedTags(0, 0, 200, 100));
    wheel(window, 1);
    wheel(window, -1);
    wheel(window, 1, SDL_MOUSEWHEEL_FLIPPED);
    wheel(window, 3);
    EXPECT_EQ((Messages{{IDCMP_RAWKEY, NM_WHEEL_UP},
                        {IDCMP_RAWKEY, NM_WHEEL_DOWN},
                        {IDCMP_RAWKEY, NM_WHEEL_DOWN},
                        {IDCMP_RAWKEY, NM_WHEEL_UP},
                        {IDCMP_RAWKEY, NM_WHEEL_UP},
                        {IDCMP_RAWKEY, NM_WHEEL_UP}}),
              deliver(window));

    button(window, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1);  // no message for the side buttons
    button(window, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    button(window, SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
    button(window, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
    button(window, SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT);
    button(window, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE);
    button(window, SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 7, 8);
    EXPECT_EQ((Messages{{IDCMP_MOUSEBUTTONS, SELECTDOWN},
                        {IDCMP_MOUSEBUTTONS, SELECTUP},
                        {IDCMP_MOUSEBUTTONS, MENUDOWN},
                        {IDCMP_MOUSEBUTTONS, MENUUP},
                        {IDCMP_MOUSEBUTTONS, MIDDLEDOWN},
                        {IDCMP_MOUSEBUTTONS, MIDDLEUP}}),
              deliver(window));
    EXPECT_EQ(7, window->MouseX);
    EXPECT_EQ(8, window->MouseY);

    motion(window, 100, 50);
    motion(window, 103, 48);
    EXPECT_EQ((Messages{{IDCMP_MOUSEMOVE, 0}, {IDCMP_MOUSEMOVE, 0}}), deliver(window));
    EXPECT_EQ(103, window->MouseX);
    EXPECT_EQ(48, window->MouseY);

    windowEvent(window, SDL_WINDOWEVENT_MOVED, 33, 44);
    windowEvent(window, SDL_WINDOWEVENT_CLOSE);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_EQ((Messages{{IDCMP_CLOSEWINDOW, 0}, {IDCMP_CLOSEWINDOW, 0}}), deliver(window));
    EXPECT_EQ(33, window->LeftEdge);
    EXPECT_EQ(44, window->TopEdge);
    CloseWindow(window);
}

TEST_F(IntuitionInput, OnlyTheClassesOfTheIdcmpSetAreSent) {
    // The full-screen set: no close requests, no ticks.
    Window* window = open(windowedTags(0, 0, 64, 48, 0x200418));
    windowEvent(window, SDL_WINDOWEVENT_CLOSE);
    text(window, "d");
    EXPECT_EQ((Messages{{IDCMP_VANILLAKEY, 0x64}}), deliver(window));
    CloseWindow(window);

    std::vector<TagItem> keysOnly = {
        {WA_Width, 64}, {WA_Height, 48}, {WA_IDCMP, IDCMP_VANILLAKEY | IDCMP_MOUSEMOVE}, {TAG_DONE, 0}};
    window = open(keysOnly);
    key(window, SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    wheel(window, 1);
    button(window, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    motion(window, 9, 10);  // no WA_ReportMouse: the position is kept, no message
    EXPECT_EQ((Messages{{IDCMP_VANILLAKEY, 0x1B}}), deliver(window));
    EXPECT_EQ(9, window->MouseX);
    EXPECT_EQ(10, window->MouseY);
    CloseWindow(window);

    // Without WA_RMBTrap the right button is not the window's.
    std::vector<TagItem> noTrap = {{WA_Width, 64}, {WA_Height, 48}, {WA_IDCMP, IDCMP_MOUSEBUTTONS}, {TAG_DONE, 0}};
    window = open(noTrap);
    button(window, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
    button(window, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    EXPECT_EQ((Messages{{IDCMP_MOUSEBUTTONS, SELECTDOWN}}), deliver(window));
    CloseWindow(window);
}

TEST_F(IntuitionInput, MessagesCarryTheWindowAndPointer) {
    Window* window = open(windowedTags(0, 0, 200, 100));
    motion(window, 12, 34);
    platform::deliverPendingEvents();
    auto* m = reinterpret_cast<IntuiMessage*>(GetMsg(window->UserPort));
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(IDCMP_MOUSEMOVE, m->Class);
    EXPECT_EQ(12, m->MouseX);
    EXPECT_EQ(34, m->MouseY);
    EXPECT_EQ(window, ResolveAddress(m->IDCMPWindow));
    EXPECT_EQ(0u, m->ExecMessage.mn_ReplyPort.get());
    EXPECT_EQ(sizeof(IntuiMessage), m->ExecMessage.mn_Length.get());
    ReplyMsg(&m->ExecMessage);
    platform::deliverPendingEvents();  // frees the replied message
    CloseWindow(window);
}

TEST_F(IntuitionInput, WaitOfTheWindowsTaskDeliversTheEvents) {
    Window* window = open(windowedTags(0, 0, 64, 48, 0x200418));
    text(window, "r");
    const ULONG mask = 1u << window->UserPort->mp_SigBit;
    SetSignal(0, mask);
    // The task's event pump runs inside its Wait and raises the port's signal.
    ASSERT_NE(nullptr, WaitPortTimeout(window->UserPort, kPatienceMs));
    EXPECT_EQ((Messages{{IDCMP_VANILLAKEY, 0x72}}), takeMessages(window));
    CloseWindow(window);
}

TEST_F(IntuitionInput, FullScreenPointerIsInTheScreensCoordinates) {
    Screen* pub = LockPubScreen(nullptr);
    std::vector<TagItem> stags = screenTags(640, 360, 32, GetVPModeID(&pub->ViewPort));
    Screen* screen = OpenScreenTagList(nullptr, stags.data());
    ASSERT_NE(nullptr, screen);
    Window* window = open(fullScreenTags(640, 360, screen));
    int dw, dh;
    SDL_GetWindowSize(platform::sdlWindowOfScreen(screen), &dw, &dh);
    // The picture is scaled to the display with its aspect kept.
    const double scale = std::min(double(dw) / 640, double(dh) / 360);
    const double offsetX = (dw - 640 * scale) / 2, offsetY = (dh - 360 * scale) / 2;
    motion(window, int(offsetX + 320 * scale), int(offsetY + 180 * scale));
    EXPECT_EQ((Messages{{IDCMP_MOUSEMOVE, 0}}), deliver(window));
    EXPECT_NEAR(320, window->MouseX, 1);
    EXPECT_NEAR(180, window->MouseY, 1);
    motion(window, 0, 0);  // in the bar above the picture when the display is taller
    deliver(window);
    EXPECT_NEAR(-offsetY / scale, window->MouseY, 1);
    CloseWindow(window);
    CloseScreen(screen);
    UnlockPubScreen(nullptr, pub);
}

// A file dropped on the window goes to the drop listener, as SDL names it,
// and sends the program no message; without a listener it is let go. SDL's
// copy of the name is freed either way (the leak check sees it otherwise).
TEST_F(IntuitionInput, DroppedFilesGoToTheDropListener) {
    Window* window = open(windowedTags(0, 0, 200, 100));
    auto drop = [&](Uint32 type, const char* file) {
        SDL_Event e{};
        e.type = type;
        e.drop.windowID = idOf(window);
        e.drop.file = file ? SDL_strdup(file) : nullptr;
        SDL_PushEvent(&e);
    };
    std::vector<std::string> dropped;
    platform::setFileDropListener([&](const std::string& path) { dropped.push_back(path); });
    drop(SDL_DROPBEGIN, nullptr);
    drop(SDL_DROPFILE, "/music/a song.flac");
    drop(SDL_DROPFILE, "/music/list.m3u");
    drop(SDL_DROPTEXT, "some text");  // text dragged from elsewhere is not a file
    drop(SDL_DROPCOMPLETE, nullptr);
    EXPECT_EQ(Messages{}, deliver(window));
    EXPECT_EQ((std::vector<std::string>{"/music/a song.flac", "/music/list.m3u"}), dropped);

    platform::setFileDropListener(nullptr);
    drop(SDL_DROPFILE, "/music/later.flac");
    EXPECT_EQ(Messages{}, deliver(window));
    EXPECT_EQ(2u, dropped.size());
    CloseWindow(window);
}

TEST_F(IntuitionInput, RequestQuitClosesTheWindowOrBreaks) {
    Window* window = open(windowedTags(0, 0, 64, 48));
    SetSignal(0, SIGBREAKF_CTRL_C);
    platform::requestQuit();
    EXPECT_EQ((Messages{{IDCMP_CLOSEWINDOW, 0}}), takeMessages(window));
    EXPECT_EQ(0u, SetSignal(0, 0) & SIGBREAKF_CTRL_C);
    CloseWindow(window);

    window = open(windowedTags(0, 0, 64, 48, 0x200418));
    platform::requestQuit();
    EXPECT_TRUE(takeMessages(window).empty());
    EXPECT_EQ(SIGBREAKF_CTRL_C, SetSignal(0, SIGBREAKF_CTRL_C) & SIGBREAKF_CTRL_C);
    CloseWindow(window);

    platform::requestQuit();  // no window at all
    EXPECT_EQ(SIGBREAKF_CTRL_C, SetSignal(0, SIGBREAKF_CTRL_C) & SIGBREAKF_CTRL_C);
}

// From other tasks: a quit request, and the interval ticks of SDL's timer.
using IntuitionInputTasks = IntuitionInput;

// True once a timer of SDL's, added now with the ticks' period (a tenth of
// a second), has fired `periods` times (within 5 s): by then as many ticks
// of a window opened earlier have come due (they are sent when its task's
// Wait next delivers).
bool tickPeriodsPassed(int periods) {
    struct Probe {
        std::mutex mutex;
        std::condition_variable fired;
        int count = 0, wanted = 0;
    };
    static Probe probe;  // outlives a timer that is still due after a failed wait
    {
        std::lock_guard<std::mutex> lock(probe.mutex);
        probe.count = 0;
        probe.wanted = periods;
    }
    const SDL_TimerID id = SDL_AddTimer(
        100,
        [](Uint32 interval, void*) -> Uint32 {
            std::lock_guard<std::mutex> lock(probe.mutex);
            ++probe.count;
            probe.fired.notify_all();
            return probe.count < probe.wanted ? interval : 0;
        },
        nullptr);
    if (id == 0) return false;
    std::unique_lock<std::mutex> lock(probe.mutex);
    if (probe.fired.wait_for(lock, kPatience, [] { return probe.count >= probe.wanted; })) return true;
    lock.unlock();
    SDL_RemoveTimer(id);
    return false;
}

TEST_F(IntuitionInputTasks, RequestQuitFromAnotherTaskWakesTheWindowsTask) {
    Window* window = open(windowedTags(0, 0, 64, 48));
    Task* other = CreateTask(
        "quitter", [](void*) { platform::requestQuit(); }, nullptr);
    ASSERT_NE(nullptr, other);
    EXPECT_NE(nullptr, WaitPortTimeout(window->UserPort, kPatienceMs));
    JoinTask(other);
    EXPECT_EQ((Messages{{IDCMP_CLOSEWINDOW, 0}}), takeMessages(window));
    CloseWindow(window);
}

TEST_F(IntuitionInputTasks, TicksComeOneAtATimeWhileActive) {
    Window* window = open(windowedTags(0, 0, 64, 48));
    ASSERT_NE(nullptr, WaitPortTimeout(window->UserPort, kPatienceMs)) << "a tick comes";
    ASSERT_TRUE(tickPeriodsPassed(3));  // no tick is queued behind an unreplied one
    platform::deliverPendingEvents();
    EXPECT_EQ((Messages{{IDCMP_INTUITICKS, 0}}), takeMessages(window));
    platform::deliverPendingEvents();  // the reply frees the tick; the next one may come
    EXPECT_NE(nullptr, WaitPortTimeout(window->UserPort, kPatienceMs));
    takeMessages(window);

    // A window that asked for no ticks gets none.
    CloseWindow(window);
    window = open(windowedTags(0, 0, 64, 48, 0x200418));
    ASSERT_TRUE(tickPeriodsPassed(2));
    platform::deliverPendingEvents();
    EXPECT_TRUE(takeMessages(window).empty());
    CloseWindow(window);
}

TEST_F(IntuitionInputTasks, NoTicksWhileInactive) {
    Window* window = open(windowedTags(0, 0, 64, 48));
    windowEvent(window, SDL_WINDOWEVENT_FOCUS_LOST);
    platform::deliverPendingEvents();
    takeMessages(window);  // a tick may have come before the focus went
    platform::deliverPendingEvents();
    ASSERT_TRUE(tickPeriodsPassed(2));
    platform::deliverPendingEvents();
    EXPECT_TRUE(takeMessages(window).empty());
    windowEvent(window, SDL_WINDOWEVENT_FOCUS_GAINED);
    platform::deliverPendingEvents();
    EXPECT_NE(nullptr, WaitPortTimeout(window->UserPort, kPatienceMs));
    CloseWindow(window);
}
}  // namespace
