// The choice of display for windows and full-screen screens.
#include "intuition/displays.h"

#include <atomic>
#include <cstdio>

#include "intuition/intuition_internal.h"
#include "intuition/intuition_state.h"

namespace {
// Picks display indexes from the chosen display and from one note about the program's last window.
// The note and the flag for the missing-display report share one record that is read and written
// without a lock, so calls belong on the program's task. noteWindow fills the note, and
// forFullScreen weighs it against the bounds of the displays through holding, or falls back to
// home while nothing is noted.
platform::intuition::NotedPlace& noted() { return platform::intuition::state().noted; }

std::vector<SDL_Rect> allBounds() {
    std::vector<SDL_Rect> out;
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
        SDL_Rect r{0, 0, 0, 0};
        SDL_GetDisplayBounds(i, &r);
        // Added even when the bounds query fails, so that a position in the list stays equal to
        // SDL's display index.
        out.push_back(r);
    }
    return out;
}

long long overlap(const SDL_Rect& a, const SDL_Rect& b) {
    SDL_Rect in;
    return SDL_IntersectRect(&a, &b, &in) ? (long long)in.w * in.h : 0;
}

// Squared distance to the nearest pixel of the display, 0 inside it. The right and bottom edges
// are exclusive: with x 0 and w 1920, a point at 1920 gives 1920 - 1919 = 1.
long long distanceFrom(const SDL_Rect& display, int x, int y) {
    const long long dx = x < display.x                ? display.x - x
                         : x >= display.x + display.w ? x - (display.x + display.w - 1)
                                                      : 0;
    const long long dy = y < display.y                ? display.y - y
                         : y >= display.y + display.h ? y - (display.y + display.h - 1)
                                                      : 0;
    return dx * dx + dy * dy;
}
}  // namespace

void platform::setChosenDisplay(int index) { platform::intuition::state().chosenDisplay.store(index); }

namespace displays {
int home() {
    const int want = platform::intuition::state().chosenDisplay.load();
    if (want <= 0) return 0;
    const int n = SDL_GetNumVideoDisplays();
    if (want < n) return want;
    if (!noted().reported)
        std::fprintf(stderr, "zelmor: there is no display %d (displays 0 to %d); using display 0\n", want, n - 1);
    noted().reported = true;
    return 0;
}

SDL_Point origin() {
    SDL_Rect r{0, 0, 0, 0};
    if (SDL_GetDisplayBounds(home(), &r) != 0) return {0, 0};
    return {r.x, r.y};
}

void noteWindow(SDL_Window* sdl) {
    if (!sdl) return;
    SDL_Rect r{0, 0, 0, 0};
    SDL_GetWindowPosition(sdl, &r.x, &r.y);
    SDL_GetWindowSize(sdl, &r.w, &r.h);
    const int display = SDL_GetWindowDisplayIndex(sdl);
    noted().any = true;
    noted().rect = r;
    noted().display = display >= 0 ? display : home();
}

int forFullScreen() {
    if (!noted().any) return home();
    return holding(noted().rect, allBounds(), noted().display);
}

void forget() { noted() = platform::intuition::NotedPlace{}; }

int holding(const SDL_Rect& rect, const std::vector<SDL_Rect>& bounds, int preferred) {
    if (bounds.empty()) return 0;
    if (preferred < 0 || preferred >= int(bounds.size())) preferred = 0;
    int best = preferred;
    // Starting from the preferred display and replacing it only on a strictly larger area is what
    // lets it win ties.
    long long bestArea = overlap(rect, bounds[size_t(preferred)]);
    for (int i = 0; i < int(bounds.size()); ++i)
        if (overlap(rect, bounds[size_t(i)]) > bestArea) {
            best = i;
            bestArea = overlap(rect, bounds[size_t(i)]);
        }
    // At zero no display overlaps the rectangle, and best is still the preferred one, so the
    // distance search starts from it too.
    if (bestArea > 0) return best;
    const int cx = rect.x + rect.w / 2, cy = rect.y + rect.h / 2;
    long long bestDistance = distanceFrom(bounds[size_t(preferred)], cx, cy);
    for (int i = 0; i < int(bounds.size()); ++i)
        if (distanceFrom(bounds[size_t(i)], cx, cy) < bestDistance) {
            best = i;
            bestDistance = distanceFrom(bounds[size_t(i)], cx, cy);
        }
    return best;
}
}  // namespace displays
