// Copies of a bitmap's rectangle into a rastport: into another bitmap, into
// a window (shown at once, scaled into the SDL window when the user made it
// larger or smaller) or into a window on a custom screen (the screen's
// picture, shown scaled). The minterm combines source
// and destination bit by bit (0xC0: plain copy, 0x30: inverted copy,
// 0x60: exclusive or, ...). Pens of a bitmap of 8 bits or less show as
// grey levels in a deeper destination; a deep source cannot be copied
// into pens.
#include <SDL.h>

#include <cstring>

#include "graphics/bitmap_store.h"
#include "graphics/present_hooks.h"
#include "graphics/shown_frames.h"
#include "intuition/intuition_internal.h"
#include "intuition/window_view.h"
#include "support/journal.h"

namespace {
inline ULONG combine(ULONG s, ULONG d, ULONG minterm) {
    ULONG r = 0;
    if (minterm & 0x80) r |= s & d;
    if (minterm & 0x40) r |= s & ~d;
    if (minterm & 0x20) r |= ~s & d;
    if (minterm & 0x10) r |= ~s & ~d;
    return r;
}

// A destination: rows of 1- or 4-byte pixels.
struct Target {
    UBYTE* pixels;
    int pitch;
    bool deep;
    int width, height;
};

// Clips the rectangle to the source and to the target; false when nothing
// is left.
bool clip(const BitMap& source, const Target& target, LONG& sx, LONG& sy, LONG& dx, LONG& dy, LONG& w, LONG& h) {
    if (sx < 0) {
        dx -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        dy -= sy;
        h += sy;
        sy = 0;
    }
    if (dx < 0) {
        sx -= dx;
        w += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        h += dy;
        dy = 0;
    }
    if (sx + w > source.Width) w = source.Width - sx;
    if (sy + h > source.Rows) h = source.Rows - sy;
    if (dx + w > target.width) w = target.width - dx;
    if (dy + h > target.height) h = target.height - dy;
    return w > 0 && h > 0;
}

bool copyInto(const BitMap& source, LONG sx, LONG sy, const Target& target, LONG dx, LONG dy, LONG w, LONG h,
              ULONG minterm) {
    const bool deepSource = source.Depth > 8;
    if (deepSource && !target.deep) return false;
    for (LONG row = 0; row < h; ++row) {
        const UBYTE* from = source.Pixels + size_t(sy + row) * source.BytesPerRow + size_t(sx) * (deepSource ? 4 : 1);
        UBYTE* to = target.pixels + size_t(dy + row) * target.pitch + size_t(dx) * (target.deep ? 4 : 1);
        if (deepSource == target.deep && minterm == 0xC0) {
            std::memcpy(to, from, size_t(w) * (deepSource ? 4 : 1));
        } else if (!target.deep) {
            for (LONG i = 0; i < w; ++i) to[i] = UBYTE(combine(from[i], to[i], minterm));
        } else {
            ULONG* out = reinterpret_cast<ULONG*>(to);
            for (LONG i = 0; i < w; ++i) {
                ULONG s;
                if (deepSource)
                    std::memcpy(&s, from + 4 * i, 4);
                else
                    s = 0xFF000000u | ULONG(from[i]) * 0x010101u;
                out[i] = combine(s, out[i], minterm);
            }
        }
    }
    return true;
}

Target targetOf(BitMap* bitmap) {
    return {bitmap->Pixels, bitmap->BytesPerRow, bitmap->Depth > 8, bitmap->Width, bitmap->Rows};
}

// Into a window of its own: straight into its surface when that shows the
// picture pixel for pixel in 0x..RRGGBB words, else into the window's
// picture, which is then shown scaled or converted.
bool copyIntoWindow(const BitMap& source, LONG& sx, LONG& sy, WindowView& view, LONG& dx, LONG& dy, LONG& w, LONG& h,
                    ULONG minterm) {
    if (SDL_Surface* surface = view::straightSurface(view)) {
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        const Target target{static_cast<UBYTE*>(surface->pixels), surface->pitch, true, surface->w, surface->h};
        const bool done = clip(source, target, sx, sy, dx, dy, w, h) &&
                          copyInto(source, sx, sy, target, dx, dy, w, h, minterm);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        return done && SDL_UpdateWindowSurface(view.sdl) == 0;
    }
    BitMap* picture = view::picture(view);
    if (!picture) return false;
    const Target target = targetOf(picture);
    if (!clip(source, target, sx, sy, dx, dy, w, h) || !copyInto(source, sx, sy, target, dx, dy, w, h, minterm))
        return false;
    // The copy is done once it is in the picture, also where the window
    // cannot show it just now: it is shown again when the window is.
    view::present(view);
    return true;
}

std::string rastPortId(const RastPort* rastport) {
    if (!rastport) return "null";
    if (rastport->rp_Window) return platform::intuition::windowId(rastport->rp_Window);
    if (rastport->BitMap) return platform::graphics::bitmapId(rastport->BitMap);
    return "rp?";
}
}  // namespace

LONG BltBitMapRastPort(BitMap* source, LONG srcX, LONG srcY, RastPort* dest, LONG destX, LONG destY, LONG width,
                       LONG height, ULONG minterm) {
    if (journal::on())
        journal::recordf("BltBitMapRastPort(%s, %d, %d, %s, %d, %d, %d, %d, 0x%X)",
                         platform::graphics::bitmapId(source).c_str(), int(srcX), int(srcY), rastPortId(dest).c_str(),
                         int(destX), int(destY), int(width), int(height), unsigned(minterm));
    if (!source || !source->Pixels || !dest || width <= 0 || height <= 0) return 0;
    Window* window = dest->rp_Window;
    // A frame still being drawn by a GL worker (parallel offline frames, only
    // ever headless) is not copied into the window, which nobody sees: it
    // reaches the present listeners, who read it through platform::readShownFrame.
    // Any other copy of it waits for it to be done. Neither is any frame
    // where only those listeners look at windows of virtual video.
    const bool pending = platform::framePending(source);
    const bool unseen = window && platform::intuition::videoVirtual();
    if (pending && !unseen) platform::settleBitMap(source);
    const bool leftOut = unseen && (pending || platform::onlyReadersLook());
    LONG sx = srcX, sy = srcY, dx = destX, dy = destY, w = width, h = height;
    if (!window) {
        if (!dest->BitMap || !dest->BitMap->Pixels) return 0;
        const Target target = targetOf(dest->BitMap);
        if (!clip(*source, target, sx, sy, dx, dy, w, h)) return 0;
        return copyInto(*source, sx, sy, target, dx, dy, w, h, minterm) ? 1 : 0;
    }
    if (!platform::intuition::isOpenWindow(window)) return 0;
    bool onCustomScreen = false;
    WindowView& view = platform::intuition::shownView(window, &onCustomScreen);
    bool done = false;
    if (leftOut) {
        Target inWindow{nullptr, 0, true, window->Width, window->Height};
        done = clip(*source, inWindow, sx, sy, dx, dy, w, h);
    } else if (onCustomScreen) {
        // On a custom screen: into the screen's picture, inside the window.
        BitMap* picture = view::picture(view);
        Target inWindow{nullptr, 0, true, window->Width, window->Height};
        if (clip(*source, inWindow, sx, sy, dx, dy, w, h)) {
            LONG px = dx + window->LeftEdge, py = dy + window->TopEdge;
            if (!picture) return 0;
            const Target target = targetOf(picture);
            if (clip(*source, target, sx, sy, px, py, w, h))
                done = copyInto(*source, sx, sy, target, px, py, w, h, minterm);
        }
        if (done) view::present(view);
    } else {
        done = copyIntoWindow(*source, sx, sy, view, dx, dy, w, h, minterm);
    }
    if (!done) return 0;
    platform::notifyPresent(*source, int(w), int(h));
    return 1;
}

void WaitBlit() {
    // Every copy completes before BltBitMapRastPort returns.
    if (journal::on()) journal::record("WaitBlit()");
}
