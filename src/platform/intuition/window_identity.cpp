// The icon and the title of the program's SDL windows. The icon is the
// application's icon drawn from the logo at build time (PROGDIR:zelmor.png,
// beside zelmor.info): the logo the program shows is its texture, drawn
// mirrored for the way it is mapped and with tinted corners. Read once.
#include "intuition/window_identity.h"

#include <cstdint>
#include <vector>

#include "datatypes/picture_rgba.h"
#include "intuition/intuition_internal.h"
#include "intuition/intuition_state.h"

namespace {
platform::intuition::Identity& identity() { return platform::intuition::state().identity; }

SDL_Surface* icon() {
    if (identity().iconRead) return identity().icon;
    identity().iconRead = true;
    // Through the one picture decoder, whose limits keep a broken or hostile
    // logo from costing memory.
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    if (!platform::readPictureRgba("PROGDIR:zelmor.png", &pixels, &width, &height)) return nullptr;
    if (width > 1024 || height > 1024) return nullptr;
    identity().iconPixels.swap(pixels);
    identity().icon = SDL_CreateRGBSurfaceWithFormatFrom(identity().iconPixels.data(), width, height, 32, width * 4,
                                                         SDL_PIXELFORMAT_RGBA32);
    return identity().icon;
}

void setTitle(SDL_Window* sdl) {
    SDL_SetWindowTitle(sdl, identity().title.c_str());
    platform::intuition::setUtf8TitleOnX11(sdl, identity().title);
}
}  // namespace

namespace platform::intuition {
void identify(SDL_Window* sdl) {
    if (!sdl) return;
    setTitle(sdl);
    // A window of virtual video is on no desktop: nobody sees its icon, so
    // the picture is not read for it.
    if (videoVirtual()) return;
    if (SDL_Surface* logo = icon()) SDL_SetWindowIcon(sdl, logo);
}

void forgetIdentity() {
    if (identity().icon) SDL_FreeSurface(identity().icon);
    identity().icon = nullptr;
    identity().iconPixels.clear();
    identity().iconRead = false;
    identity().title = "Zelmor";
}
}  // namespace platform::intuition

void platform::setPlayingTitle(const std::string& playing) {
    identity().title = playing.empty() ? "Zelmor" : playing + " \u2014 Zelmor";
    std::vector<SDL_Window*> shown;
    {
        std::lock_guard<std::mutex> guard(platform::intuition::state().lock);
        for (const Window* w : platform::intuition::state().windows) shown.push_back(w->impl->sdl);
    }
    for (SDL_Window* sdl : shown) setTitle(sdl);
}
