// SDL video for intuition: started on first need, on the real display when
// there is one (X11 first where both X11 and Wayland are there, unless
// SDL_VIDEODRIVER names one), else (or when told to run headless) on SDL's
// offscreen driver, which stands for a virtual public screen. A driver that
// cannot start is reported in one line naming what is used instead. SDL's own signal
// handlers stay off so that Ctrl-C reaches the program through dos.
#include <SDL.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cybergraphics/display_modes.h"
#include "exec/exec_internal.h"
#include "intuition/display_connection.h"
#include "intuition/displays.h"
#include "intuition/intuition_internal.h"
#include "intuition/intuition_state.h"
#include "intuition/window_identity.h"
#include "support/backends.h"

namespace {
// The window system: `headless` may be set from any task before start-up;
// the rest is touched only by the program's task, where SDL video starts and
// runs.
platform::intuition::Video& video() { return platform::intuition::state().video; }

bool driverIs(const char* name) {
    const char* current = SDL_GetCurrentVideoDriver();
    return current && std::strcmp(current, name) == 0;
}

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// A Wayland compositor to connect to: the socket that WAYLAND_DISPLAY names
// (or wayland-0) in the runtime directory, or an absolute path. Checked
// before SDL tries, since the Wayland library prints its own complaints.
bool compositorThere() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name) {
        if (!set("XDG_RUNTIME_DIR")) return false;
        name = "wayland-0";
    }
    std::string path = name;
    if (name[0] != '/') {
        if (!set("XDG_RUNTIME_DIR")) return false;
        path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The drivers of a real display to try in order: the one the user named
// (SDL_VIDEODRIVER), then X11 where an X server is named (also under a
// Wayland desktop, where X11 stays the default), then Wayland. A named
// driver that cannot work here is left out and *why says so.
std::vector<std::string> realDrivers(std::string* why) {
    std::vector<std::string> out;
    const char* named = std::getenv("SDL_VIDEODRIVER");
    if (named && *named) {
        if (std::strcmp(named, "wayland") == 0 && !compositorThere())
            *why = set("WAYLAND_DISPLAY") ? "no Wayland compositor at WAYLAND_DISPLAY"
                                          : "no Wayland compositor (WAYLAND_DISPLAY is not set)";
        else
            out.push_back(named);
    }
    if (set("DISPLAY") && (out.empty() || out[0] != "x11")) out.push_back("x11");
    if (compositorThere() && (out.empty() || out[0] != "wayland")) out.push_back("wayland");
    return out;
}

}  // namespace

bool platform::intuitionCanStart() { return platform::intuition::startVideo(); }

namespace platform::intuition {
bool startVideo() {
    if (video().started) return true;
    if (video().failed) return false;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Every window of its own is borderless, so on Wayland no decoration
    // library is needed (without its plugins it only prints complaints).
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
    bool ok = false;
    if (!video().headless.load()) {
        std::string why;
        for (const std::string& driver : realDrivers(&why)) {
            SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
            ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
            SDL_ResetHint(SDL_HINT_VIDEODRIVER);
            if (ok) {
                if (!why.empty()) std::fprintf(stderr, "zelmor: %s; using %s\n", why.c_str(), driver.c_str());
                break;
            }
            if (why.empty()) why = "video driver " + driver + " failed (" + SDL_GetError() + ")";
        }
        if (!ok) {
            std::fprintf(stderr, "zelmor: %s; drawing on a virtual screen (--record saves the frames)\n",
                         why.empty() ? "no display" : why.c_str());
        }
    }
    if (!ok) {
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
        ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        if (!ok) {
            std::fprintf(stderr, "zelmor: cannot start video: %s\n", SDL_GetError());
            video().failed = true;
            return false;
        }
    }
    video().isVirtual = driverIs("offscreen") || driverIs("dummy");
    guardXErrors();
    video().started = true;
    return true;
}

bool videoVirtual() { return video().isVirtual; }
}  // namespace platform::intuition

void platform::setHeadless(bool headless) { video().headless.store(headless); }

bool platform::isHeadless() { return video().headless.load() || (video().started && video().isVirtual); }

void platform::shutdownIntuition() {
    platform::intuition::closeAllWindows();
    platform::intuition::closeAllScreens();
    platform::intuition::freeAllMessages();
    platform::intuition::releasePublicScreen();
    platform::displaymodes::forget();
    displays::forget();
    platform::intuition::forgetIdentity();
    platform::intuition::forgetDisplayConnection();
    if (video().started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video().started = false;
    video().failed = false;
    video().isVirtual = false;
}
