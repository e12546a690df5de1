// The listeners told of every frame shown in a window.
#include "graphics/present_hooks.h"

#include <mutex>
#include <vector>

namespace {
struct Listeners {
    std::mutex mutex;
    std::vector<PresentListener> list;
};
Listeners& listeners() {
    static Listeners* l = new Listeners;
    return *l;
}
}  // namespace

void AddPresentListener(PresentListener listener) {
    if (!listener) return;
    std::lock_guard<std::mutex> lock(listeners().mutex);
    listeners().list.push_back(std::move(listener));
}

void ClearPresentListeners() {
    std::lock_guard<std::mutex> lock(listeners().mutex);
    listeners().list.clear();
}

void NotifyPresent(const BitMap& source, int width, int height) {
    std::vector<PresentListener> now;
    {
        // A listener may add another one, or ask the program to quit.
        std::lock_guard<std::mutex> lock(listeners().mutex);
        now = listeners().list;
    }
    for (const PresentListener& listener : now) listener(source, width, height);
}
