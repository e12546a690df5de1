// Virtual time: nothing plays. After each frame shown, the buffer is
// published synchronously from the present listener (on the program's task),
// with the audio at (frames shown) / 15 s. The same listener hands each
// frame's 1/15 s of sound to the recording and finds the last frame to
// render: for sound files the last that shows any of their sound, however
// long their headers say they are; for a PCM stream (whose length shows only
// at its end) the last that it fills.
#include "graphics/present_hooks.h"
#include "player/pacing.h"
#include "player/player_state.h"
#include "player/publishing.h"

namespace platform::player {

namespace {

// The end (exclusive) of the stream's frames that frame n shows.
int64_t frameEnd(const Source& source, int64_t n) { return n * source.rate() / platform::kFramesShownPerSecond; }

// Frame n is the last once the sound has ended by the end of its 1/15 s (so
// no later frame would show any of it); for a PCM stream once it has ended
// before the end of the next frame's 1/15 s (a frame is shown only if the
// stream holds all of its sound).
void checkStreamEnd(PlayerState& s, int64_t n) {
    if (!s.endsWithStream || s.frameLimit >= 0) return;
    const int64_t needed = s.fullFramesOnly ? frameEnd(*s.source, n + 1) : frameEnd(*s.source, n) + 1;
    if (s.source->endedBefore(needed)) s.frameLimit = long(n);
}

class VirtualTimePacing : public Pacing {
public:
    bool virtualTime() const override { return true; }
    void start(PlayerState& s, platform::PlayerOptions::Source kind) const override {
        s.fullFramesOnly = kind == platform::PlayerOptions::Source::Pcm;
        s.endsWithStream = kind == platform::PlayerOptions::Source::Files || s.fullFramesOnly;
        // Sound that ends before the first frame shows at all.
        checkStreamEnd(s, 0);
    }
    void snapshot(PlayerState& s, int16_t* out) const override {
        s.source->snapshotAt(frameEnd(*s.source, s.framesPresented), out);
    }
    double seconds(const PlayerState& s) const override {
        return double(s.framesPresented) / platform::kFramesShownPerSecond;
    }
    void serve(PlayerState&, MsgPort* port, bool (*takeMessages)(MsgPort*)) const override {
        do WaitPort(port);
        while (takeMessages(port));
    }
    bool followsFrames(const PlayerState&) const override { return true; }
    bool frameShown(PlayerState& s, size_t* frames, int64_t* shownAt) const override {
        ++s.framesPresented;
        checkStreamEnd(s, s.framesPresented);
        publishLocked(s, true);
        if (!s.audioListener) return false;
        // The sound of the frame just shown.
        const int64_t from = frameEnd(*s.source, s.framesPresented - 1);
        const int64_t to = frameEnd(*s.source, s.framesPresented);
        s.played.resize(size_t(to - from) * 2);
        *frames = s.source->copyPlayed(from, to, s.played.data());
        *shownAt = from;
        return true;
    }
};

}  // namespace

const Pacing& virtualTimePacing() {
    static const VirtualTimePacing pacing;
    return pacing;
}

}  // namespace platform::player
