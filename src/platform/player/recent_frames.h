#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "player/sound_format.h"

namespace platform::player {

// The newest kPairs frames that arrived, for the live sources (capture, PCM).
class RecentFrames {
public:
    RecentFrames();
    // Adds frames as the newest; a null `stereo` adds silence.
    void push(const int16_t* stereo, size_t frames);
    void pushSilence(size_t frames) { push(nullptr, frames); }
    // Oldest first.
    void copy(int16_t* out) const;

private:
    mutable std::mutex mutex_;
    std::vector<int16_t> ring_;
    size_t next_ = 0;  // the slot of the next frame
};

}  // namespace platform::player
