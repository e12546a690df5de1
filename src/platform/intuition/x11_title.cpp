// The UTF-8 title of an X11 window, set straight through Xlib. Kept apart
// from intuition's other sources, whose Window and Screen are not X11's.
#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

#include "intuition/window_identity.h"

namespace platform::intuition {
void setUtf8TitleOnX11(SDL_Window* sdl, const std::string& title) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    XChangeProperty(display, info.info.x11.window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    XFlush(display);
}
}  // namespace platform::intuition
