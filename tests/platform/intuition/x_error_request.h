// A request that the X server refuses, made on SDL's own display
// connection: an event sent to a window that does not exist. Kept in a file
// of its own, since it sees Xlib's headers, whose names clash with the
// system's. False when the window is not on X11.
#pragma once
#include <SDL.h>

bool sendToMissingXWindow(SDL_Window* window);
