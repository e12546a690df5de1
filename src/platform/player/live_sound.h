// The sound a live source has received (capture, PCM in real time), on one
// frame axis from its first frame: the newest kPairs frames for the picture
// and the last few seconds for a recording.
//
// Where the frames must follow the clock (capture: a recording times its
// pictures by them), a stall of the deliveries longer than kStall (a source
// that starts late, a server gone) counts as silence for as long as it
// lasts, so that the frames received stay in step with the time that passed.
#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform::player {

class LiveSound {
public:
    using clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kStall{200};

    // Keeps the newest `capacity` frames (at least the kPairs shown);
    // `clockRate`: the rate at which the clock fills stalls (0: none).
    explicit LiveSound(int clockRate = 0, int64_t capacity = int64_t(1) << 17);
    // The one writer: adds frames as the newest; a null `stereo` adds
    // silence.
    void push(const int16_t* stereo, size_t frames);
    void pushSilence(size_t frames) { push(nullptr, frames); }
    // Any task. The newest kPairs frames, oldest first (silence before the
    // first). Fills a stall.
    void copyNewest(int16_t* out);
    // Any task. The frames received so far. Fills a stall.
    int64_t received();
    // Any task. The end of the frames that the newest copyNewest before
    // `moment` gave (while a stall is filled: the frames received).
    int64_t copiedBefore(clock::time_point moment);
    // Any task. The frames from `from` up to `to` or the newest, into out;
    // returns how many. Frames no longer kept are silence.
    size_t copyRange(int64_t from, int64_t to, int16_t* out) const;

private:
    // With the lock held.
    void add(const int16_t* stereo, size_t frames);
    void copyFrame(int64_t frame, int16_t* out) const;
    // Silence for a stall that has lasted past kStall.
    void fillStall();

    const int clockRate_;
    const int64_t capacity_;
    // The lock guards everything below; stalls are filled by readers too.
    mutable std::mutex mutex_;
    std::vector<int16_t> ring_;
    int64_t received_ = 0;
    clock::time_point lastPush_;  // of the writer (at first: when made)
    int64_t filled_ = 0;  // silence filled since
    // The newest copies: when, and the end of what they gave.
    struct Copy {
        clock::time_point when;
        int64_t end = 0;
    };
    std::array<Copy, 16> copies_{};
    size_t nextCopy_ = 0;
};

}  // namespace platform::player
