// SDL video for intuition: started on first need, on the real display when
// there is one, else (or when told to run headless) on SDL's offscreen
// driver, which stands for a virtual public screen. SDL's own signal
// handlers stay off so that Ctrl-C reaches the program through dos.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cybergraphics/display_modes.h"
#include "exec/exec_internal.h"
#include "intuition/intuition_internal.h"
#include "intuition/intuition_state.h"

namespace {
struct Video {
    std::atomic<bool> headless{false};
    bool started = false;
    bool failed = false;  // tried and could not start at all
    bool isVirtual = false;
    bool sleeps = false;
    Uint32 wakeEvent = 0;
};
Video video;

bool driverIs(const char* name) {
    const char* current = SDL_GetCurrentVideoDriver();
    return current && std::strcmp(current, name) == 0;
}

// Drivers whose SDL_WaitEvent sleeps until an event or SDL_PushEvent.
bool driverSleeps() {
    for (const char* name : {"x11", "wayland", "windows", "cocoa"})
        if (driverIs(name)) return true;
    return false;
}

bool canStart() { return intuition::startVideo(); }

const bool probeRegistered = (platform::registerLibraryProbe("intuition.library", canStart), true);
}  // namespace

namespace intuition {
bool startVideo() {
    (void)probeRegistered;
    if (video.started) return true;
    if (video.failed) return false;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Without a display to go to (and without a driver named by the user),
    // SDL's probing of window systems only prints noise: go to the virtual
    // screen at once, and say so unless headless was asked for.
    const bool driverNamed = std::getenv("SDL_VIDEODRIVER") != nullptr;
    const bool displayNamed = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
    bool ok = false;
    if (!video.headless.load() && (driverNamed || displayNamed)) ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!ok) {
        if (!video.headless.load())
            std::fprintf(stderr, "zelmor: no display; drawing on a virtual screen (--record saves the frames)\n");
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
        ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        if (!ok) {
            std::fprintf(stderr, "zelmor: cannot start video: %s\n", SDL_GetError());
            video.failed = true;
            return false;
        }
    }
    video.isVirtual = driverIs("offscreen") || driverIs("dummy");
    video.sleeps = driverSleeps();
    if (!video.wakeEvent) video.wakeEvent = SDL_RegisterEvents(1);
    video.started = true;
    return true;
}

bool videoVirtual() { return video.isVirtual; }
bool videoSleeps() { return video.sleeps; }
Uint32 wakeEventType() { return video.wakeEvent; }
}  // namespace intuition

void platform::setHeadless(bool headless) { video.headless.store(headless); }

bool platform::isHeadless() { return video.headless.load() || (video.started && video.isVirtual); }

void platform::shutdownIntuition() {
    intuition::closeAllWindows();
    intuition::closeAllScreens();
    intuition::freeAllMessages();
    intuition::releasePublicScreen();
    displaymodes::forget();
    if (video.started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video.started = false;
    video.failed = false;
    video.isVirtual = false;
    video.sleeps = false;
}
