// What the desktop shows of the program's windows besides their pictures:
// the icon (the logo) and the title. The program gives its windows no title
// of its own, so the title is the platform's: "Zelmor", or what is heard
// followed by "— Zelmor" (platform::setPlayingTitle). Called on the task that
// owns the windows.
#pragma once
#include <SDL.h>

#include <string>

namespace platform::intuition {
// Gives a new SDL window the icon and the current title.
void identify(SDL_Window* sdl);
// Frees the icon (when video shuts down).
void forgetIdentity();
// On X11, sets the window's UTF-8 title (_NET_WM_NAME) itself: SDL goes
// through the C library's locale, which in the "C" locale keeps the old
// title for any text beyond ASCII (x11_title.cpp).
void setUtf8TitleOnX11(SDL_Window* sdl, const std::string& title);
// The whole factor by which a scaled desktop that leaves scaling to its
// programs (X11) enlarges windows: GDK_SCALE, else Xft.dpi / 96 rounded, 1 to
// 4; 1 elsewhere (Wayland scales through SDL's high-density drawable).
// Called on the task that owns the windows (desktop_scale.cpp).
int desktopScale(SDL_Window* sdl);
}  // namespace platform::intuition
