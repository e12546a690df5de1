// graphics' mutable state: one record, made on first use and never
// destroyed (a worker may still finish a frame while the process ends).
// Each part has its own lock; any task may take it.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "graphics.h"
#include "graphics/present_hooks.h"
#include "graphics/shown_frames.h"

namespace platform::graphics {

// The journal serials of the bitmaps from AllocBitMap ("bmN"; bitmaps.cpp).
struct BitMapSerials {
    std::mutex mutex;
    std::unordered_map<const BitMap*, int> serials;
    int next = 0;
};

// The present listeners (present_hooks.cpp). The list is replaced, never
// changed in place, so a frame takes it with no copy (and no allocation)
// while a listener may add another.
struct PresentListeners {
    using List = std::vector<platform::PresentListener>;
    std::mutex mutex;
    std::shared_ptr<const List> list = std::make_shared<const List>();
};

// The bitmaps whose newest frame is still being drawn elsewhere
// (shown_frames.cpp). Few bitmaps are ever drawn by a worker at once: the
// offline render draws into one. A fixed table needs no allocation.
struct PendingBitMaps {
    struct Pending {
        const BitMap* bitmap = nullptr;
        PendingFrames source{};
        uint64_t ticket = 0;
    };
    static constexpr int kSize = 4;
    std::mutex mutex;
    Pending table[kSize];
};

struct GraphicsState {
    BitMapSerials bitmaps;
    PresentListeners present;
    PendingBitMaps pending;
    // Nothing but the shown frames' readers looks at windows of virtual video
    // (shown_frames.cpp); set once before the program starts.
    std::atomic<bool> onlyReadersLook{false};
};

// The one record; any task.
GraphicsState& state();

}  // namespace platform::graphics
