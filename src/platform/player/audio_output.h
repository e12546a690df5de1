#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "player/sound_output.h"
#include "player/timeline.h"

namespace platform::player {

// The default audio output playing a timeline: the first of the output
// drivers (sound_output.h) that opens, in the order of its table: a stream
// of our own on the PulseAudio server where there is one (and
// SDL_AUDIODRIVER asks for no other driver), else an SDL device.
class AudioOutput {
public:
    ~AudioOutput() { close(); }
    // False, with the reason in *why, when no output can be opened.
    // `streamName` names the stream on the sound server (empty: a name of
    // its own); it plays at once when `playing`, else from play() on.
    bool open(Timeline* timeline, const std::string& streamName, bool playing, std::string* why);
    // open, with only the drivers of sound servers that may come back; false
    // (quietly) when none opens.
    bool openServer(Timeline* timeline, const std::string& streamName, bool playing);
    void play() {
        if (output_) output_->play();
    }
    void close() { output_.reset(); }
    bool isOpen() const { return output_ != nullptr; }
    // True when the open output has stopped playing for good (the sound
    // server went away); it stays open until closed.
    bool failed() const { return output_ && output_->failed(); }
    // Names the open stream anew without closing it; false when the output
    // can only be named when it opens.
    bool rename(const std::string& streamName) { return output_ && output_->rename(streamName); }
    // The frame being heard now (the timeline's play position when closed).
    int64_t heardFrame() const { return output_ ? output_->heardFrame() : feed_.position(); }
    // Frames the output takes per buffer (0 when not open).
    int64_t bufferFrames() const { return output_ ? output_->bufferFrames() : 0; }
    // Called on the output's thread after each buffer is handed over (null:
    // nothing). It must not block.
    void setBufferHook(void (*hook)()) { feed_.setHook(hook); }

private:
    OutputFeed feed_;
    std::unique_ptr<SoundOutput> output_;
};

}  // namespace platform::player
