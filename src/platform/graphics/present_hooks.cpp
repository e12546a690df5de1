// The listeners told of every frame shown in a window.
#include "graphics/present_hooks.h"

#include <mutex>
#include <vector>

namespace {
struct Listeners {
    std::mutex mutex;
    std::vector<platform::PresentListener> list;
};
Listeners& listeners() {
    static Listeners* l = new Listeners;
    return *l;
}
}  // namespace

void platform::addPresentListener(platform::PresentListener listener) {
    if (!listener) return;
    std::lock_guard<std::mutex> lock(listeners().mutex);
    listeners().list.push_back(std::move(listener));
}

void platform::clearPresentListeners() {
    std::lock_guard<std::mutex> lock(listeners().mutex);
    listeners().list.clear();
}

void platform::notifyPresent(const BitMap& source, int width, int height) {
    std::vector<platform::PresentListener> now;
    {
        // A listener may add another one, or ask the program to quit.
        std::lock_guard<std::mutex> lock(listeners().mutex);
        now = listeners().list;
    }
    for (const platform::PresentListener& listener : now) listener(source, width, height);
}
