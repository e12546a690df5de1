// Listeners told of every frame shown in a window (the recorder, the frame
// counter, the player's virtual clock). Called on the program's task after
// the copy into the window, with the source bitmap and the copied size.
#pragma once
#include <functional>

#include "graphics.h"

namespace platform {

// The program shows 15 frames a second: the recorder's video, the progress
// line and the player's virtual clock count frames at that rate.
constexpr int kFramesShownPerSecond = 15;

using PresentListener = std::function<void(const BitMap& source, int width, int height)>;
void addPresentListener(platform::PresentListener listener);
void clearPresentListeners();
void notifyPresent(const BitMap& source, int width, int height);
}  // namespace platform
