// Which display a window or a full-screen screen goes to. Windows are placed
// relative to the home display: the one chosen with the launcher's
// --display, else the first. A full-screen screen opens on the display that
// held most of the program's last window, so that it follows a window the
// user moved; before any window, on the home display.
#pragma once
#include <SDL.h>

#include <vector>

namespace displays {
// The home display's index; a chosen display that does not exist is
// reported once and the first is used.
int home();
// The home display's top-left corner, in the desktop's coordinates.
SDL_Point origin();
// Remembers where a window of the program was (call before it closes).
void noteWindow(SDL_Window* sdl);
// The display for a full-screen screen.
int forFullScreen();
// Forgets the noted window and the report (when video shuts down).
void forget();
// The display among `bounds` that holds the largest part of `rect`; with
// none or a tie, the nearest to its centre; `preferred` wins ties.
int holding(const SDL_Rect& rect, const std::vector<SDL_Rect>& bounds, int preferred);
}  // namespace displays
