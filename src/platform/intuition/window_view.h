// How a picture of a fixed size (a window's or a custom screen's) is shown
// in an SDL window of any size: scaled with its aspect kept, centred between
// black bars, smoothly (bilinear) unless the window holds an exact whole
// multiple of it, where every pixel stays sharp. The picture goes through
// the window's own surface where the video driver gives one (X11, the
// virtual screen), else through SDL's renderer as a streaming texture
// (Wayland). Everything here runs on the task that owns the window.
#pragma once
#include <SDL.h>

#include "graphics.h"

struct WindowView {
    SDL_Window* sdl = nullptr;
    int width = 0, height = 0;  // the picture's size
    BitMap* picture = nullptr;  // 32-bit; made when first needed
    SDL_Surface* pictureSurface = nullptr;  // `picture` in the window surface's layout
    Uint32 pictureFormat = 0;
    SDL_Renderer* renderer = nullptr;  // where the window has no surface
    SDL_Texture* texture = nullptr;
    bool straight = false;  // the last frame went straight into the surface
};

namespace view {
// Starts showing a picture of width x height in `sdl`.
void attach(WindowView& view, SDL_Window* sdl, int width, int height);
// Frees what the view made; call before the SDL window is destroyed.
void release(WindowView& view);

// The window's surface when the picture fills it pixel for pixel in 32-bit
// 0x..RRGGBB words, so that a copy can go straight into it (the caller
// shows it with SDL_UpdateWindowSurface); null when the picture must be
// drawn and shown with present().
SDL_Surface* straightSurface(WindowView& view);
// The picture to draw into; null when memory runs out.
BitMap* picture(WindowView& view);
// Shows the picture in the window. False when the window can show nothing.
bool present(WindowView& view);
// Shows the last frame again (after the window was exposed or resized).
void refresh(WindowView& view);

// A point in the window's coordinates as a point of the picture (it may lie
// outside the picture, over the bars).
SDL_Point toPicture(const WindowView& view, int x, int y);
// The largest rectangle of the picture's aspect inside an area of
// areaWidth x areaHeight, centred.
SDL_Rect fit(int width, int height, int areaWidth, int areaHeight);
}  // namespace view
