// What intuition's tests reach beyond the public face: the SDL window
// behind a window or a custom screen, and the delivery of pending SDL
// events as the window's task would do it inside Wait.
#pragma once
#include "intuition.h"

struct SDL_Window;
namespace platform {

SDL_Window* sdlWindowOf(const Window* window);
SDL_Window* sdlWindowOfScreen(const Screen* screen);
// Turns every pending SDL event into its messages (and frees the replied
// ones), on the calling task.
void deliverPendingEvents();
}  // namespace platform
