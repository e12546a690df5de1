// How the player keeps time, chosen once as it starts: in real time the
// sound plays, and its output (or else the player's task, on a clock)
// paces the publishing; in virtual time nothing plays, and each frame shown
// publishes the sound at (frames shown) / 15 s, so two runs give the same
// bytes. Everything the player does differently in the two lives in the two
// implementations (real_time_pacing.cpp, virtual_time_pacing.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

#include "exec.h"
#include "player/player.h"

namespace platform::player {

struct PlayerState;

class Pacing {
public:
    virtual ~Pacing() = default;

    // True when nothing plays: the sources are read as the frames need
    // them, and none repeats (the demo, --loop).
    virtual bool virtualTime() const = 0;
    // Once the source is in place, with the state locked: how the sound of
    // a source of this kind is followed.
    virtual void start(PlayerState& s, platform::PlayerOptions::Source kind) const = 0;
    // The newest kPairs frames to publish now, with the state locked.
    virtual void snapshot(PlayerState& s, int16_t* out) const = 0;
    // The time now in seconds, with the state locked, for what follows time
    // in what is published (the gain): the clock's in real time, the frames
    // shown in virtual time (so that the same input gives the same bytes).
    virtual double seconds(const PlayerState& s) const = 0;
    // On the player's task: serves `port` until the stop message. Each time
    // messages may have arrived it calls takeMessages, which answers them
    // and returns false once the stop message came.
    virtual void serve(PlayerState& s, MsgPort* port, bool (*takeMessages)(MsgPort* port)) const = 0;
    // Whether a frame shown asks anything of the player now. Asked on the
    // program's task after every frame, without the lock: a live run
    // without a recording does not touch the state after a frame.
    virtual bool followsFrames(const PlayerState& s) const = 0;
    // After a frame was shown, with the state locked: does what the frame
    // asks (virtual time: publishes the audio at it) and leaves in s.played
    // the sound to hand the audio listener, `*frames` frames of which
    // `*shownAt` is where in the sound the frame stands; false when there
    // is none to hand.
    virtual bool frameShown(PlayerState& s, size_t* frames, int64_t* shownAt) const = 0;
};

const Pacing& realTimePacing();
const Pacing& virtualTimePacing();

}  // namespace platform::player
