// The listeners told of every frame shown in a window.
#include "graphics/present_hooks.h"

#include "graphics/graphics_state.h"

namespace {
using List = platform::graphics::PresentListeners::List;
platform::graphics::PresentListeners& listeners() { return platform::graphics::state().present; }
}  // namespace

void platform::addPresentListener(platform::PresentListener listener) {
    if (!listener) return;
    std::lock_guard<std::mutex> lock(listeners().mutex);
    auto list = std::make_shared<List>(*listeners().list);
    list->push_back(std::move(listener));
    listeners().list = std::move(list);
}

void platform::clearPresentListeners() {
    std::lock_guard<std::mutex> lock(listeners().mutex);
    listeners().list = std::make_shared<const List>();
}

void platform::notifyPresent(const BitMap& source, int width, int height) {
    std::shared_ptr<const List> now;
    {
        // A listener may add another one, or ask the program to quit.
        std::lock_guard<std::mutex> lock(listeners().mutex);
        now = listeners().list;
    }
    for (const platform::PresentListener& listener : *now) listener(source, width, height);
}
