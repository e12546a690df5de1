// Screens: the default public screen (the desktop, or the virtual screen)
// and custom screens. A custom screen is a full-screen window of its own
// that shows the screen's picture, scaled to the display with its aspect
// kept, on the display the program's window was on.
//
// Faults: "LockPubScreen" (no public screen), "OpenScreenTagList" (the
// screen does not open).
#include <cstring>
#include <optional>

#include "cybergraphics.h"
#include "cybergraphics/display_modes.h"
#include "graphics/bitmap_store.h"
#include "intuition/displays.h"
#include "intuition/intuition_state.h"
#include "intuition/intuition_testing.h"
#include "intuition/tag_text.h"
#include "intuition/window_identity.h"
#include "support/faults.h"
#include "support/journal.h"
#include "support/quoted.h"

namespace {
// The public screen's friend bitmap is small: only its depth matters.
constexpr ULONG kFriendSize = 16;

// The screens: the program's task only.
platform::intuition::Screens& screens() { return platform::intuition::state().screens; }

// Brings the public screen's size, depth and mode up to date (while it is
// not locked, so that a lock holder sees stable fields).
bool refreshPublicScreen() {
    if (!platform::intuition::startVideo()) return false;
    const std::vector<platform::DisplayModeInfo> modes = platform::displaymodes::modes();
    if (modes.empty()) return false;
    Screen& s = screens().publicScreen;
    ScreenImpl& impl = screens().publicImpl;
    if (screens().publicReady && impl.locks > 0) return true;
    const platform::DisplayModeInfo& desktop = modes[0];
    BitMap* friendBitMap = s.RastPort.BitMap;
    if (!friendBitMap || friendBitMap->Depth != desktop.depth) {
        // A depth beyond 32 bits (only ever faked) keeps 32-bit pixels.
        BitMap* fresh = platform::graphics::newBitMap(kFriendSize, kFriendSize,
                                                      ULONG(desktop.depth > 32 ? 32 : desktop.depth));
        if (!fresh) return false;
        fresh->Depth = UBYTE(desktop.depth);
        platform::graphics::deleteBitMap(friendBitMap);
        friendBitMap = fresh;
    }
    impl.isPublic = true;
    s.LeftEdge = 0;
    s.TopEdge = 0;
    s.Width = WORD(desktop.width);
    s.Height = WORD(desktop.height);
    s.ViewPort.vp_ModeID = platform::displaymodes::kFirstModeId;
    s.RastPort.BitMap = friendBitMap;
    s.RastPort.rp_Window = nullptr;
    s.impl = &impl;
    screens().publicReady = true;
    return true;
}

void destroyScreen(Screen* screen) {
    ScreenImpl* impl = screen->impl;
    view::release(impl->view);
    if (impl->sdl) SDL_DestroyWindow(impl->sdl);
    delete impl;
    delete screen;
}
}  // namespace

namespace platform::intuition {
Screen* publicScreen() { return refreshPublicScreen() ? &screens().publicScreen : nullptr; }

bool isOpenScreen(const Screen* screen) {
    if (!screen) return false;
    if (screen == &screens().publicScreen) return screens().publicReady;
    for (const Screen* s : screens().custom)
        if (s == screen) return true;
    return false;
}

std::string screenId(const Screen* screen) {
    if (!screen) return "null";
    if (screen == &screens().publicScreen) return "pubscreen";
    if (isOpenScreen(screen)) return "scr" + std::to_string(screen->impl->serial);
    return "scr?";
}

void presentScreen(Screen* screen) {
    if (screen->impl->sdl) view::present(screen->impl->view);
}

void closeAllScreens() {
    for (Screen* s : screens().custom) destroyScreen(s);
    screens().custom.clear();
    screens().serials = 0;
}

void releasePublicScreen() {
    platform::graphics::deleteBitMap(screens().publicScreen.RastPort.BitMap);
    screens().publicScreen = Screen{};
    screens().publicImpl = ScreenImpl{};
    screens().publicReady = false;
}
}  // namespace platform::intuition

Screen* LockPubScreen(CONST_STRPTR name) {
    Screen* screen = nullptr;
    // The default public screen answers to no name and to its own name.
    const bool known = !name || std::strcmp(name, "Workbench") == 0;
    if (known && !faults::hit("LockPubScreen")) screen = platform::intuition::publicScreen();
    if (screen) ++screen->impl->locks;
    if (journal::on())
        journal::record("LockPubScreen(" + (name ? platform::quoted(name) : std::string()) + ") -> " +
                        (screen ? "ok" : "null"));
    return screen;
}

void UnlockPubScreen(CONST_STRPTR name, Screen* screen) {
    if (journal::on()) journal::record("UnlockPubScreen(" + (name ? platform::quoted(name) : std::string()) + ")");
    if (screen == &screens().publicScreen && screens().publicReady && screen->impl->locks > 0) --screen->impl->locks;
}

namespace {

// What a screen's tags ask for; what is not given is the display mode's own.
struct ScreenRequest {
    std::optional<LONG> width, height, depth;
    ULONG modeId = platform::displaymodes::kFirstModeId;
};

ScreenRequest readScreenTags(const TagItem* tags) {
    ScreenRequest r;
    for (const TagItem* t = tags; t && t->ti_Tag != TAG_DONE; ++t) {
        const LONG v = LONG(ULONG(t->ti_Data));
        switch (t->ti_Tag) {
            case SA_Width: r.width = v; break;
            case SA_Height: r.height = v; break;
            case SA_Depth: r.depth = v; break;
            case SA_DisplayID: r.modeId = ULONG(t->ti_Data); break;
            default: break;  // SA_Type, SA_Quiet, SA_ShowTitle: no title bar is drawn either way
        }
    }
    return r;
}

Screen* openScreen(const ScreenRequest& r) {
    if (faults::hit("OpenScreenTagList")) return nullptr;
    platform::DisplayModeInfo mode{};
    if (!platform::intuition::startVideo() || !platform::displaymodes::find(r.modeId, &mode)) return nullptr;
    const LONG width = r.width.value_or(mode.width);
    const LONG height = r.height.value_or(mode.height);
    const LONG depth = r.depth.value_or(mode.depth);
    if (width <= 0 || height <= 0 || width > 0x3FFF || height > 0x7FFF || depth <= 0 || depth > 32) return nullptr;
    auto* impl = new ScreenImpl;
    auto* s = new Screen{};
    s->impl = impl;
    s->Width = WORD(width);
    s->Height = WORD(height);
    s->ViewPort.vp_ModeID = r.modeId;
    // Full-screen on its display, and also borderless at the display's
    // bounds, so that it covers the display where no window manager
    // makes it full-screen.
    SDL_Rect bounds{0, 0, width, height};
    SDL_GetDisplayBounds(displays::forFullScreen(), &bounds);
    impl->sdl = SDL_CreateWindow("Zelmor", bounds.x, bounds.y, bounds.w, bounds.h,
                                 SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALLOW_HIGHDPI);
    if (impl->sdl) {
        platform::intuition::identify(impl->sdl);
        view::attach(impl->view, impl->sdl, width, height);
    }
    if (!impl->sdl || !view::picture(impl->view)) {
        destroyScreen(s);
        return nullptr;
    }
    SDL_RaiseWindow(impl->sdl);
    s->RastPort.BitMap = impl->view.picture;
    impl->serial = ++screens().serials;
    screens().custom.push_back(s);
    platform::intuition::presentScreen(s);
    return s;
}

}  // namespace

Screen* OpenScreenTagList(NewScreen*, TagItem* tags) {
    Screen* screen = openScreen(readScreenTags(tags));
    if (journal::on())
        journal::record("OpenScreenTagList(" + platform::tagtext::list(tags) + ") -> " +
                        platform::intuition::screenId(screen));
    return screen;
}

void CloseScreen(Screen* screen) {
    if (!screen || screen == &screens().publicScreen || !platform::intuition::isOpenScreen(screen)) return;
    // A screen with windows on it stays open, as the windows draw into it.
    const bool busy = screen->impl->windows > 0;
    if (journal::on())
        journal::record("CloseScreen(" + platform::intuition::screenId(screen) + ")" + (busy ? " -> busy" : ""));
    if (busy) return;
    std::erase(screens().custom, screen);
    destroyScreen(screen);
}

SDL_Window* platform::sdlWindowOfScreen(const Screen* screen) {
    return screen && screen->impl && platform::intuition::isOpenScreen(screen) ? screen->impl->sdl : nullptr;
}
