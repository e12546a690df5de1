// Showing a fixed-size picture in a window of any size (see window_view.h).
//
// The renderer path shares the thread with the GL library's EGL contexts:
// SDL's renderer keeps its own idea of which context is current, so around
// its calls the thread's EGL state is saved, SDL is told that none of its
// contexts is current (it then makes its own current again), and the saved
// state is put back afterwards.
#include "intuition/window_view.h"

#include <EGL/egl.h>

#include <cmath>
#include <cstring>

#include "graphics/bitmap_store.h"
#include "tinygl/mesa_libraries.h"

namespace {
// The GL library's alpha byte means nothing to a window, but a Wayland
// compositor may honour it (a surface format with alpha) and show the
// desktop through the picture; X11 ignores it. On Wayland the picture is
// made opaque before SDL gets it.
bool windowShowsAlpha() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "wayland") == 0;
}

void makeOpaque(BitMap* p, int width, int height) {
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(p->Pixels + size_t(y) * p->BytesPerRow);
        for (int x = 0; x < width; ++x) row[x] |= 0xFF000000u;
    }
}

bool isWordLayout(Uint32 format) { return format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888; }

// Pixel size of the area the picture is shown in: the window surface's, or
// the renderer's output (larger than the window's size on a scaled desktop).
void outputSize(const WindowView& v, int* w, int* h) {
    if (v.renderer && SDL_GetRendererOutputSize(v.renderer, w, h) == 0) return;
    SDL_GetWindowSizeInPixels(v.sdl, w, h);
}

// The picture in the layout of `format` (both are 32-bit words with red,
// green and blue in the same places), made again only when that changes.
SDL_Surface* pictureAs(WindowView& v, Uint32 format) {
    if (v.pictureSurface && v.pictureFormat == format) return v.pictureSurface;
    if (v.pictureSurface) SDL_FreeSurface(v.pictureSurface);
    v.pictureSurface = nullptr;
    BitMap* p = view::picture(v);
    if (!p) return nullptr;
    v.pictureSurface = SDL_CreateRGBSurfaceWithFormatFrom(p->Pixels, v.width, v.height, 32, int(p->BytesPerRow),
                                                          format);
    if (v.pictureSurface) SDL_SetSurfaceBlendMode(v.pictureSurface, SDL_BLENDMODE_NONE);
    v.pictureFormat = format;
    return v.pictureSurface;
}

// An exact whole multiple of the picture keeps its pixels sharp.
bool wholeMultiple(const WindowView& v, const SDL_Rect& r) {
    return r.w > 0 && r.h > 0 && r.w % v.width == 0 && r.h % v.height == 0 && r.w / v.width == r.h / v.height;
}

bool presentOnSurface(WindowView& v, SDL_Surface* target) {
    if (windowShowsAlpha() && view::picture(v)) makeOpaque(view::picture(v), v.width, v.height);
    const SDL_Rect r = view::fit(v.width, v.height, target->w, target->h);
    const Uint32 black = SDL_MapRGB(target->format, 0, 0, 0);
    const SDL_Rect bars[4] = {{0, 0, target->w, r.y},
                              {0, r.y + r.h, target->w, target->h - r.y - r.h},
                              {0, r.y, r.x, r.h},
                              {r.x + r.w, r.y, target->w - r.x - r.w, r.h}};
    for (const SDL_Rect& bar : bars)
        if (bar.w > 0 && bar.h > 0) SDL_FillRect(target, &bar, black);
    const Uint32 format = target->format->format;
    SDL_Surface* source = pictureAs(v, isWordLayout(format) ? format : Uint32(SDL_PIXELFORMAT_ARGB8888));
    if (!source) return false;
    SDL_Rect to = r;
    if (r.w <= 0 || r.h <= 0) return SDL_UpdateWindowSurface(v.sdl) == 0;  // too small to show any of it
    int failed;
    if (r.w == v.width && r.h == v.height)
        failed = SDL_BlitSurface(source, nullptr, target, &to);
    else if (!isWordLayout(format))
        failed = SDL_BlitScaled(source, nullptr, target, &to);
    else if (wholeMultiple(v, r))
        failed = SDL_SoftStretch(source, nullptr, target, &to);
    else
        failed = SDL_SoftStretchLinear(source, nullptr, target, &to);
    return failed == 0 && SDL_UpdateWindowSurface(v.sdl) == 0;
}

// The GL library's EGL state on this thread, kept aside while SDL's renderer
// uses GL: nothing to keep where the GL library has not loaded EGL.
struct SavedEgl {
    bool held = platform::tinygl::mesaLibrariesLoaded();
    EGLenum api = held ? eglQueryAPI() : 0;
    EGLDisplay display = held ? eglGetCurrentDisplay() : EGL_NO_DISPLAY;
    EGLSurface draw = held ? eglGetCurrentSurface(EGL_DRAW) : EGL_NO_SURFACE;
    EGLSurface read = held ? eglGetCurrentSurface(EGL_READ) : EGL_NO_SURFACE;
    EGLContext context = held ? eglGetCurrentContext() : EGL_NO_CONTEXT;
    SavedEgl(SDL_Window* sdl) { SDL_GL_MakeCurrent(sdl, nullptr); }
    ~SavedEgl() {
        if (!held) return;
        eglBindAPI(api);
        if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, draw, read, context);
    }
};

bool presentThroughRenderer(WindowView& v) {
    BitMap* p = view::picture(v);
    if (!p) return false;
    if (windowShowsAlpha()) makeOpaque(p, v.width, v.height);
    SavedEgl saved(v.sdl);
    if (!v.renderer) v.renderer = SDL_CreateRenderer(v.sdl, -1, 0);
    if (!v.renderer) return false;
    if (!v.texture) {
        v.texture = SDL_CreateTexture(v.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, v.width,
                                      v.height);
        if (!v.texture) return false;
        SDL_SetTextureBlendMode(v.texture, SDL_BLENDMODE_NONE);
    }
    int w = 0, h = 0;
    outputSize(v, &w, &h);
    const SDL_Rect r = view::fit(v.width, v.height, w, h);
    SDL_SetTextureScaleMode(v.texture, wholeMultiple(v, r) ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    if (SDL_UpdateTexture(v.texture, nullptr, p->Pixels, int(p->BytesPerRow)) != 0) return false;
    SDL_SetRenderDrawColor(v.renderer, 0, 0, 0, 255);
    SDL_RenderClear(v.renderer);
    if (r.w > 0 && r.h > 0 && SDL_RenderCopy(v.renderer, v.texture, nullptr, &r) != 0) return false;
    SDL_RenderPresent(v.renderer);
    return true;
}
}  // namespace

namespace view {
void attach(WindowView& v, SDL_Window* sdl, int width, int height) {
    release(v);
    v.sdl = sdl;
    v.width = width;
    v.height = height;
}

void release(WindowView& v) {
    if (v.texture) SDL_DestroyTexture(v.texture);
    if (v.renderer) SDL_DestroyRenderer(v.renderer);
    if (v.pictureSurface) SDL_FreeSurface(v.pictureSurface);
    platform::graphics::deleteBitMap(v.picture);
    v = WindowView{};
}

SDL_Surface* straightSurface(WindowView& v) {
    if (v.renderer || windowShowsAlpha()) return nullptr;
    SDL_Surface* surface = SDL_GetWindowSurface(v.sdl);
    if (!surface || surface->w != v.width || surface->h != v.height || !isWordLayout(surface->format->format))
        return nullptr;
    v.straight = true;
    return surface;
}

BitMap* picture(WindowView& v) {
    if (!v.picture) v.picture = platform::graphics::newBitMap(ULONG(v.width), ULONG(v.height), 32);
    return v.picture;
}

bool present(WindowView& v) {
    v.straight = false;
    if (!v.renderer)
        if (SDL_Surface* target = SDL_GetWindowSurface(v.sdl)) return presentOnSurface(v, target);
    return presentThroughRenderer(v);
}

void refresh(WindowView& v) {
    if (!v.straight) {
        if (v.picture) present(v);
        return;
    }
    // A surface of another size lost the frame: the next one fills it.
    SDL_Surface* surface = SDL_GetWindowSurface(v.sdl);
    if (surface && surface->w == v.width && surface->h == v.height) SDL_UpdateWindowSurface(v.sdl);
}

SDL_Rect fit(int width, int height, int areaWidth, int areaHeight) {
    SDL_Rect r{0, 0, areaWidth, areaHeight};
    if (width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0) return r;
    if ((long long)areaWidth * height <= (long long)areaHeight * width) {
        r.h = int((long long)height * areaWidth / width);
    } else {
        r.w = int((long long)width * areaHeight / height);
    }
    r.x = (areaWidth - r.w) / 2;
    r.y = (areaHeight - r.h) / 2;
    return r;
}

SDL_Point toPicture(const WindowView& v, int x, int y) {
    int ww = v.width, wh = v.height, pw = 0, ph = 0;
    if (v.sdl) SDL_GetWindowSize(v.sdl, &ww, &wh);
    if (v.sdl) outputSize(v, &pw, &ph);
    if (pw <= 0 || ph <= 0 || ww <= 0 || wh <= 0) return {x, y};
    const SDL_Rect r = fit(v.width, v.height, pw, ph);
    const double px = double(x) * pw / ww, py = double(y) * ph / wh;
    return {int(std::floor((px - r.x) * v.width / r.w)), int(std::floor((py - r.y) * v.height / r.h))};
}
}  // namespace view
