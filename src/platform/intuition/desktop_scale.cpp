// How much a desktop scales its windows, for a window system that does not
// scale them itself (X11). A scaled X11 desktop says so in the X resource
// Xft.dpi (96 is unscaled) or, for GTK's sessions, in GDK_SCALE. Only whole
// factors are taken, so that the picture is enlarged pixel for pixel and
// stays sharp.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <cstring>

#include "intuition/window_identity.h"
#include "support/environment.h"

namespace {
constexpr int kMostScale = 4;

int clampScale(long scale) { return scale < 1 ? 1 : scale > kMostScale ? kMostScale : int(scale); }

// Xft.dpi from the resources the desktop put on the root window, or 0.
long xftDpi(Display* display) {
    const char* resources = XResourceManagerString(display);
    if (!resources) return 0;
    for (const char* at = resources; (at = std::strstr(at, "Xft.dpi:")); at += 8)
        if (at == resources || at[-1] == '\n') return std::strtol(at + 8, nullptr, 10);
    return 0;
}
}  // namespace

namespace platform::intuition {
int desktopScale(SDL_Window* sdl) {
    if (const long gdk = platform::environmentNumber("GDK_SCALE", 1, kMostScale, 0); gdk > 0) return int(gdk);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return 1;
    const long dpi = xftDpi(info.info.x11.display);
    return dpi > 0 ? clampScale((dpi + 48) / 96) : 1;
}
}  // namespace platform::intuition
