/*
 * Stores interleaved stereo frames in a ring addressed by absolute frame number modulo the
 * capacity, so a frame's number stays valid until newer sound overwrites it. The writer appends
 * real frames, while most reads first append silence owed for a stall, so both sides advance the
 * same count under the lock. Each copy for the picture is logged with its time and end, which
 * later lets a moment be turned back into a frame number.
 */
#include "player/live_sound.h"

#include <algorithm>

#include "player/sound_format.h"

namespace platform::player {

LiveSound::LiveSound(int clockRate, int64_t capacity)
    : clockRate_(clockRate),
      capacity_(std::max<int64_t>(capacity, kPairs)),
      ring_(size_t(capacity_) * 2, 0),
      lastPush_(clock::now()) {}

void LiveSound::push(const int16_t* stereo, size_t frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    add(stereo, frames);
    lastPush_ = clock::now();
    filled_ = 0;
}

void LiveSound::add(const int16_t* stereo, size_t frames) {
    // Only the newest `capacity_` frames can be kept.
    const int64_t skipped = std::max<int64_t>(0, int64_t(frames) - capacity_);
    for (int64_t i = skipped; i < int64_t(frames); ++i) {
        const size_t slot = size_t((received_ + i) % capacity_) * 2;
        ring_[slot] = stereo ? stereo[2 * i] : 0;
        ring_[slot + 1] = stereo ? stereo[2 * i + 1] : 0;
    }
    // Skipped frames count too, keeping slots and frame numbers in step.
    received_ += int64_t(frames);
}

// Repeated calls add only what is still owed: at a clockRate_ of 48000, a call 250 ms after the
// last push adds 12000 frames, and one at 300 ms adds 2400 more.
void LiveSound::fillStall() {
    if (clockRate_ <= 0) return;
    const auto stalled = clock::now() - lastPush_;
    if (stalled < kStall) return;
    // The whole stall, not only what passed beyond kStall.
    const int64_t due = std::chrono::duration_cast<std::chrono::microseconds>(stalled).count() * clockRate_ / 1000000 -
                        filled_;
    if (due <= 0) return;
    add(nullptr, size_t(due));
    filled_ += due;
}

void LiveSound::copyFrame(int64_t frame, int16_t* out) const {
    if (frame < 0 || frame >= received_ || frame < received_ - capacity_) {
        out[0] = out[1] = 0;
        return;
    }
    const size_t slot = size_t(frame % capacity_) * 2;
    out[0] = ring_[slot];
    out[1] = ring_[slot + 1];
}

void LiveSound::copyNewest(int16_t* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    fillStall();
    for (int i = 0; i < kPairs; ++i) copyFrame(received_ - kPairs + i, &out[2 * i]);
    copies_[nextCopy_] = Copy{clock::now(), received_};
    nextCopy_ = (nextCopy_ + 1) % copies_.size();
}

int64_t LiveSound::received() {
    std::lock_guard<std::mutex> lock(mutex_);
    fillStall();
    return received_;
}

int64_t LiveSound::copiedBefore(clock::time_point moment) {
    std::lock_guard<std::mutex> lock(mutex_);
    fillStall();
    if (filled_ > 0) return received_;
    // The newest copy made before the moment; the oldest kept, if all came
    // after it.
    int64_t end = -1;
    clock::time_point newest{};
    // Unused entries hold the clock's epoch and end 0, so any real copy before the moment replaces
    // them.
    for (const Copy& copy : copies_)
        if (copy.when <= moment && copy.when >= newest) newest = copy.when, end = copy.end;
    if (end >= 0) return end;
    return copies_[nextCopy_].end;
}

// Stalls are not filled here; `out` needs room for `to - from` frames.
size_t LiveSound::copyRange(int64_t from, int64_t to, int16_t* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    to = std::min(to, received_);
    for (int64_t frame = from; frame < to; ++frame) copyFrame(frame, &out[2 * (frame - from)]);
    return to > from ? size_t(to - from) : 0;
}

}  // namespace platform::player
