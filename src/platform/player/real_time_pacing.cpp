// Real time: the sound plays. The buffer is republished from the audio
// output's thread after each buffer it plays (30 to 60 times a second), or
// else 60 times a second by the player's task itself, on exact deadlines.
// After each frame shown the present listener only hands the recording the
// sound heard since the frame before.
#include <algorithm>
#include <chrono>
#include <mutex>

#include "exec/exec_internal.h"
#include "player/pacing.h"
#include "player/player_state.h"
#include "player/publishing.h"
#include "player/timeline.h"

namespace platform::player {

namespace {

constexpr int kPublishHz = 60;

// The sound heard since the last frame, for the listener. Called
// with the state locked; the frames are in s.played.
size_t takeHeardSound(PlayerState& s, int64_t* shownAt) {
    // At most this much is handed over at once: after a longer stall the
    // sound goes on from what is heard now.
    constexpr int64_t kMostFrames = Timeline::kCapacity / 2;
    const int64_t heard = s.source->heardPosition();
    // The recording's sound starts where the sound does (the first frame
    // comes a little after it), unless that has gone already.
    if (s.soundOrigin < 0) s.soundOrigin = s.soundDelivered = heard < kMostFrames ? 0 : heard;
    // The frame was drawn from the program's last wake-up on.
    *shownAt = std::max<int64_t>(0, s.source->shownPosition(platform::lastWaitReturn()) - s.soundOrigin);
    if (heard <= s.soundDelivered) return 0;
    if (heard - s.soundDelivered > kMostFrames) s.soundDelivered = heard - kMostFrames;
    const size_t frames = size_t(heard - s.soundDelivered);
    s.played.resize(frames * 2);
    // What was heard after the end of the sound is silence.
    const size_t decoded = s.source->copyPlayed(s.soundDelivered, heard, s.played.data());
    std::fill(s.played.begin() + std::ptrdiff_t(decoded * 2), s.played.end(), int16_t(0));
    s.soundDelivered = heard;
    return frames;
}

class RealTimePacing : public Pacing {
public:
    bool virtualTime() const override { return false; }
    void start(PlayerState& s, platform::PlayerOptions::Source) const override {
        s.paced = s.source->pacePublishing(&publishFromSource);
    }
    void snapshot(PlayerState& s, int16_t* out) const override { s.source->snapshotNow(out); }
    double seconds(const PlayerState&) const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void serve(PlayerState& s, MsgPort* port, bool (*takeMessages)(MsgPort*)) const override {
        bool paced;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            paced = s.paced;
        }
        // The task wakes on exact deadlines: 60 times a second to publish,
        // or, when the source paces the publishing, only to decode ahead (the
        // timeline holds about 3 s), to follow the track heard and to see the
        // end: twice a second.
        using clock = std::chrono::steady_clock;
        const auto selfPaced = clock::duration(std::chrono::microseconds(1000000 / kPublishHz));
        auto period = paced ? clock::duration(std::chrono::milliseconds(500)) : selfPaced;
        auto next = clock::now();
        do {
            const auto now = clock::now();
            if (now >= next) {
                std::lock_guard<std::mutex> lock(s.mutex);
                s.source->service();
                // A source whose output has gone publishes no more: the task
                // keeps the time from now on. (A source put in place of
                // another, for files dropped on the window, paces anew.)
                if (s.paced && !s.source->stillPacing()) s.paced = false;
                paced = s.paced;
                period = paced ? clock::duration(std::chrono::milliseconds(500)) : selfPaced;
                s.sourceFinished.store(s.source->finished(), std::memory_order_relaxed);
                if (!paced) {
                    publishLocked(s, true);
                    s.publishedOnTheClock.fetch_add(1, std::memory_order_relaxed);
                }
                next += period;
                if (next <= now) next = now + period;
            }
            platform::waitPortUntil(port, next);
        } while (takeMessages(port));
    }
    bool followsFrames(const PlayerState& s) const override { return s.soundListened.load(std::memory_order_relaxed); }
    bool frameShown(PlayerState& s, size_t* frames, int64_t* shownAt) const override {
        // The player's task publishes; only the recording's sound is handed
        // over here.
        if (!s.audioListener || !s.source->recordsSound()) return false;
        *frames = takeHeardSound(s, shownAt);
        return true;
    }
};

}  // namespace

const Pacing& realTimePacing() {
    static const RealTimePacing pacing;
    return pacing;
}

}  // namespace platform::player
