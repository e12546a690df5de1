/*
 * Keeps the last kPairs stereo frames in a ring, silent at first: push overwrites the oldest and
 * copy unrolls them in time order, both under one mutex.
 */
#include "player/recent_frames.h"

namespace platform::player {

RecentFrames::RecentFrames() : ring_(size_t(kValues), 0) {}

void RecentFrames::push(const int16_t* stereo, size_t frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the newest kPairs frames can matter.
    if (frames > size_t(kPairs)) {
        // Two values make a frame: 1500 frames skip the first 476, or 952 values.
        if (stereo) stereo += (frames - kPairs) * 2;
        frames = kPairs;
    }
    for (size_t i = 0; i < frames; ++i) {
        ring_[next_ * 2] = stereo ? stereo[2 * i] : 0;
        ring_[next_ * 2 + 1] = stereo ? stereo[2 * i + 1] : 0;
        next_ = (next_ + 1) % size_t(kPairs);
    }
}

void RecentFrames::copy(int16_t* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < size_t(kPairs); ++i) {
        // next_ is the slot to be overwritten next, so it holds the oldest frame.
        size_t slot = (next_ + i) % size_t(kPairs);
        out[2 * i] = ring_[slot * 2];
        out[2 * i + 1] = ring_[slot * 2 + 1];
    }
}

}  // namespace platform::player
