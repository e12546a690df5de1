// The player's sound outputs. Each driver lives in a file of its own with
// its own record (pulse_output.cpp: a stream of our own on a PulseAudio
// server; sdl_output.cpp: an SDL device filled from SDL's callback), and
// AudioOutput (audio_output.cpp) tries them in the order of its table until
// one opens. Every call between the player and a driver is described here.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "player/timeline.h"

namespace platform::player {

// What an output plays: a timeline from its play position on, and the
// player's hook after each buffer. Owned by AudioOutput; outlives every
// output made for it.
class OutputFeed {
public:
    void setTimeline(Timeline* timeline) { timeline_ = timeline; }
    void setHook(void (*hook)()) { hook_.store(hook, std::memory_order_release); }

    // The frame the next fill starts at. Any thread.
    int64_t position() const { return timeline_->playPosition(); }
    // On the output's own thread: the next `frames` frames into `stereo`
    // (silence where none are decoded); the position moves past them.
    void fill(int16_t* stereo, size_t frames) { timeline_->consume(stereo, frames); }
    // On the output's own thread, after each buffer it handed over: the
    // player's publish. It never blocks.
    void bufferDone() const {
        if (void (*hook)() = hook_.load(std::memory_order_acquire)) hook();
    }

private:
    Timeline* timeline_ = nullptr;
    std::atomic<void (*)()> hook_{nullptr};
};

// One open output. The player's task (or the task that starts and stops the
// player) calls it, one call at a time; only the driver's own thread fills
// the feed.
class SoundOutput {
public:
    // Closes the output: its thread has stopped filling the feed when this
    // returns.
    virtual ~SoundOutput() = default;
    // Starts an output that was opened paused.
    virtual void play() = 0;
    // Names the stream anew without closing it; false when this output can
    // be named only as it opens.
    virtual bool rename(const std::string& streamName) = 0;
    // The frame of the feed being heard now: what was filled less what the
    // device still holds. Any task.
    virtual int64_t heardFrame() const = 0;
    // The frames the output takes per buffer: how often bufferDone comes.
    virtual int64_t bufferFrames() const = 0;
    // True once the output has stopped playing for good (its sound server
    // went away); it stays open until destroyed. Any task.
    virtual bool failed() const { return false; }
};

// A driver, as AudioOutput's table lists it.
struct OutputDriver {
    const char* name;
    // Whether to try the driver at all (SDL_AUDIODRIVER may name another
    // one first).
    bool (*wanted)();
    // Opens an output playing `feed`, its stream named `streamName` on the
    // sound server (empty: a name of its own), at once when `playing`, else
    // from play() on. Null, with the reason in *why, when it cannot.
    std::unique_ptr<SoundOutput> (*open)(OutputFeed& feed, const std::string& streamName, bool playing,
                                         std::string* why);
    // A sound server's: it may go away and come back (a restart of the
    // desktop's), so while nothing plays the player asks it again.
    bool comesBack;
};

extern const OutputDriver kPulseOutputDriver;  // pulse_output.cpp
extern const OutputDriver kSdlOutputDriver;  // sdl_output.cpp

}  // namespace platform::player
