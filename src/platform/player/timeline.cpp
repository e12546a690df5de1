/*
 * Keeps a ring of stereo frames between a decoding stream and the code that plays them. A frame's
 * absolute number modulo kCapacity gives its slot, so two counters describe the whole state:
 * write_ ends the decoded frames and play_ is the next to consume. fill advances write_ only after
 * the samples are stored, and consume advances play_ only after copying them out, which is what
 * frees slots for fill. moveTo sets both counters, so it must not overlap with consume.
 */
#include "player/timeline.h"

#include <algorithm>

namespace platform::player {

Timeline::Timeline(std::unique_ptr<FrameStream> stream) : stream_(std::move(stream)), ring_(size_t(kCapacity) * 2, 0) {}

void Timeline::fill(int64_t target) {
    int64_t written = write_.load(std::memory_order_relaxed);
    while (!ended_ && written < target) {
        // Never overwrite what the consumer has still to take, nor the frames
        // just behind it that the read-back shows.
        int64_t limit = play_.load(std::memory_order_acquire) - kKeepBehind + kCapacity;
        // With play_ at 0 the limit is 98304 - kPairs frames, even if the target is kCapacity.
        int64_t room = std::min(target, limit) - written;
        if (room <= 0) break;
        int64_t slot = written % kCapacity;
        // One read must not cross the end of the ring: at written = 131000 only 72 frames fit, and
        // the next pass starts at slot 0.
        size_t frames = size_t(std::min({room, kCapacity - slot, int64_t(4096)}));
        size_t got = stream_->read(&ring_[size_t(slot) * 2], frames);
        if (got == 0) {
            ended_ = true;
            break;
        }
        written += int64_t(got);
        write_.store(written, std::memory_order_release);
    }
}

void Timeline::copyEnding(int64_t end, int16_t* out) const {
    int64_t written = write_.load(std::memory_order_acquire);
    int64_t oldest = written - kCapacity;
    for (int i = 0; i < kPairs; ++i) {
        int64_t frame = end - kPairs + i;
        copyFrame(frame, frame >= 0 && frame < written && frame >= oldest, &out[2 * i]);
    }
}

size_t Timeline::copyRange(int64_t from, int64_t to, int16_t* out) const {
    int64_t written = write_.load(std::memory_order_acquire);
    int64_t oldest = written - kCapacity;
    to = std::min(to, written);
    for (int64_t frame = from; frame < to; ++frame)
        copyFrame(frame, frame >= 0 && frame >= oldest, &out[2 * (frame - from)]);
    // A start at or past the decoded end leaves nothing to copy, and the clamped difference could
    // be negative.
    return to > from ? size_t(to - from) : 0;
}

void Timeline::copyFrame(int64_t frame, bool present, int16_t* out) const {
    if (present) {
        size_t slot = size_t(frame % kCapacity) * 2;
        out[0] = ring_[slot];
        out[1] = ring_[slot + 1];
    } else {
        out[0] = 0;
        out[1] = 0;
    }
}

bool Timeline::moveTo(int64_t at, int index, int64_t position, uint64_t serial) {
    if (!stream_->moveTo(at, index, position, serial)) return false;
    // What was heard past the decoded end (silence) is silence in the ring.
    const int64_t written = write_.load(std::memory_order_relaxed);
    // Starting no earlier than at - kCapacity clears each slot at most once, however long the
    // silence was.
    for (int64_t frame = std::max(written, at - kCapacity); frame < at; ++frame) {
        const size_t slot = size_t(frame % kCapacity) * 2;
        ring_[slot] = ring_[slot + 1] = 0;
    }
    ended_ = false;
    write_.store(at, std::memory_order_release);
    play_.store(at, std::memory_order_release);
    return true;
}

void Timeline::consume(int16_t* out, size_t frames) {
    int64_t position = play_.load(std::memory_order_relaxed);
    int64_t written = write_.load(std::memory_order_acquire);
    for (size_t i = 0; i < frames; ++i) {
        int64_t frame = position + int64_t(i);
        copyFrame(frame, frame < written, &out[2 * i]);
    }
    // The position also advances over silence, so it can pass write_.
    play_.store(position + int64_t(frames), std::memory_order_release);
}

}  // namespace platform::player
