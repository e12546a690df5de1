// The window system's connection under SDL: the descriptor that Wait
// watches (the X11 display connection, or the Wayland one), and an X error
// handler that logs a failed request in one line where Xlib's own would end
// the process. Both come from the very libraries that SDL has loaded: the
// symbols are looked up in them (dlopen with RTLD_NOLOAD), so nothing here
// links against X11 or Wayland, and nothing is loaded that SDL did not.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>

#include "intuition/display_connection.h"

namespace {
using XSetErrorHandlerFn = decltype(&XSetErrorHandler);
using XGetErrorTextFn = decltype(&XGetErrorText);
using XConnectionNumberFn = decltype(&XConnectionNumber);
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
using WlDisplayGetFdFn = int (*)(struct wl_display* display);
#endif

// A symbol of a library that is already loaded; null when it is not.
void* loadedSymbol(const char* library, const char* name) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return nullptr;
    void* symbol = dlsym(handle, name);
    dlclose(handle);  // only drops the reference taken above; SDL keeps its own
    return symbol;
}

// One line per failed request; the process goes on. A request on a window
// that has just been destroyed is the typical case, and harmless.
int logXError(Display* display, XErrorEvent* event) {
    char text[128] = "";
    if (auto getText = reinterpret_cast<XGetErrorTextFn>(platform::intuition::connectionState().xErrorText.load()))
        getText(display, event->error_code, text, int(sizeof text));
    std::fprintf(stderr, "zelmor: X error ignored: %s (request %u.%u, resource 0x%lx)\n",
                 text[0] ? text : "unknown error", unsigned(event->request_code), unsigned(event->minor_code),
                 event->resourceid);
    return 0;
}
}  // namespace

namespace platform::intuition {
void guardXErrors() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || SDL_strcmp(driver, "x11") != 0) return;
    auto setHandler = reinterpret_cast<XSetErrorHandlerFn>(loadedSymbol("libX11.so.6", "XSetErrorHandler"));
    if (!setHandler) {
        std::fprintf(stderr, "zelmor: cannot find the X library's error handler; X errors may end the program\n");
        return;
    }
    platform::intuition::connectionState().xErrorText.store(loadedSymbol("libX11.so.6", "XGetErrorText"));
    setHandler(logXError);
}

void learnDisplayConnection(SDL_Window* window) {
    if (platform::intuition::connectionState().fd.load() >= 0 || !window) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return;
    int fd = -1;
    if (info.subsystem == SDL_SYSWM_X11) {
        if (auto number = reinterpret_cast<XConnectionNumberFn>(loadedSymbol("libX11.so.6", "XConnectionNumber")))
            fd = number(info.info.x11.display);
    }
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    if (info.subsystem == SDL_SYSWM_WAYLAND) {
        if (auto getFd = reinterpret_cast<WlDisplayGetFdFn>(
                loadedSymbol("libwayland-client.so.0", "wl_display_get_fd")))
            fd = getFd(info.info.wl.display);
    }
#endif
    platform::intuition::connectionState().fd.store(fd);
}

int displayConnection() { return platform::intuition::connectionState().fd.load(); }

void forgetDisplayConnection() { platform::intuition::connectionState().fd.store(-1); }
}  // namespace platform::intuition
