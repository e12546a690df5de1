// The icon and the title of the program's SDL windows. The icon is the logo
// that the program shows (PROGDIR:ZelmorData/KAVRO.png), read once.
#include "intuition/window_identity.h"

#include <png.h>

#include <vector>

#include "dos/dos_internal.h"
#include "intuition/intuition_internal.h"
#include "intuition/intuition_state.h"

namespace {
struct Identity {
    bool iconRead = false;
    std::vector<Uint32> iconPixels;
    SDL_Surface* icon = nullptr;
    std::string title = "Zelmor";
};
Identity identity;

SDL_Surface* icon() {
    if (identity.iconRead) return identity.icon;
    identity.iconRead = true;
    const std::string path = platform::resolveProgramPath("PROGDIR:ZelmorData/KAVRO.png");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return nullptr;
    image.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB words on a little-endian machine, bytes B G R A anywhere
    if (image.width == 0 || image.height == 0 || image.width > 1024 || image.height > 1024) {
        png_image_free(&image);
        return nullptr;
    }
    identity.iconPixels.resize(size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, identity.iconPixels.data(), 0, nullptr)) {
        png_image_free(&image);
        identity.iconPixels.clear();
        return nullptr;
    }
    identity.icon = SDL_CreateRGBSurfaceWithFormatFrom(identity.iconPixels.data(), int(image.width),
                                                       int(image.height), 32, int(image.width * 4),
                                                       SDL_PIXELFORMAT_BGRA32);
    return identity.icon;
}

void setTitle(SDL_Window* sdl) {
    SDL_SetWindowTitle(sdl, identity.title.c_str());
    intuition::setUtf8TitleOnX11(sdl, identity.title);
}
}  // namespace

namespace intuition {
void identify(SDL_Window* sdl) {
    if (!sdl) return;
    setTitle(sdl);
    if (SDL_Surface* logo = icon()) SDL_SetWindowIcon(sdl, logo);
}

void forgetIdentity() {
    if (identity.icon) SDL_FreeSurface(identity.icon);
    identity.icon = nullptr;
    identity.iconPixels.clear();
    identity.iconRead = false;
    identity.title = "Zelmor";
}
}  // namespace intuition

void platform::setPlayingTitle(const std::string& playing) {
    identity.title = playing.empty() ? "Zelmor" : playing + " \u2014 Zelmor";
    std::vector<SDL_Window*> shown;
    {
        std::lock_guard<std::mutex> guard(intuition::lock());
        for (const Window* w : intuition::windows()) shown.push_back(w->impl->sdl);
    }
    for (SDL_Window* sdl : shown) setTitle(sdl);
}
