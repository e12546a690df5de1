#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "player/pulse_output.h"
#include "player/timeline.h"

namespace platform::player {

// The default audio output playing a timeline: a stream of its own on the
// PulseAudio server where there is one (and SDL_AUDIODRIVER asks for no
// other driver), else an SDL device filled from SDL's callback.
class AudioOutput {
public:
    ~AudioOutput();
    // False, with the reason in *why, when no output can be opened.
    // `streamName` names the stream on the sound server (empty: a name of
    // its own); it plays at once when `playing`, else from play() on.
    bool open(Timeline* timeline, const std::string& streamName, bool playing, std::string* why);
    void play();
    void close();
    bool isOpen() const { return device_ != 0 || pulse_ != nullptr; }
    // True when the open output has stopped playing for good (the sound
    // server went away); it stays open until closed.
    bool failed() const { return pulse_ && pulse_->failed(); }
    // Names the open stream anew without closing it; false when the output
    // can only be named when it opens.
    bool rename(const std::string& streamName);
    // The frame being heard now: the consumed position less what the device
    // still holds.
    int64_t heardFrame() const;
    // Frames the device takes per callback (0 when not open).
    int64_t bufferFrames() const;
    // Called on the audio thread after each buffer is handed over (null:
    // nothing). It must not block.
    void setBufferHook(void (*hook)()) { hook_.store(hook, std::memory_order_release); }

private:
    static void callback(void* self, uint8_t* stream, int length);
    static void fillPulse(void* self, int16_t* stereo, size_t frames);
    static void pulseWritten(void* self);
    void runHook() const;
    // The callback's newest buffer: the frame it started at and when, kept
    // together so that a reader never pairs one buffer's start with
    // another's time.
    struct LastBuffer {
        int64_t start = 0;
        int64_t timeNs = 0;
    };
    void setLastBuffer(int64_t start);

    Timeline* timeline_ = nullptr;
    std::atomic<void (*)()> hook_{nullptr};
    std::unique_ptr<PulseOutput> pulse_;
    int64_t pulseStart_ = 0;  // the timeline's frame the stream began with
    bool sdlAudio_ = false;  // SDL's audio subsystem is initialised for this output
    uint32_t device_ = 0;
    int64_t deviceFrames_ = 0;
    mutable std::mutex lastMutex_;
    LastBuffer last_;
};

}  // namespace platform::player
