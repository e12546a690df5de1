// The player's sources of sound: what each tells the player task, and
// how each is opened.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/frame_stream.h"
#include "player/player.h"
#include "player/pulse_capture.h"
#include "player/sound_format.h"

namespace platform::player {

// A source of sound for the player.
class Source {
public:
    virtual ~Source() = default;
    // Length in seconds, or a negative value for a live source.
    virtual double duration() const { return -1; }
    // Regular work on the player task in real time (decoding ahead).
    virtual void service() {}
    // Asks the source to call `hook` (on a thread of its own, often enough
    // for 60 publishes a second or at least 30) as it plays; false when it
    // has no such thread or pace, and the player keeps the time itself.
    virtual bool pacePublishing(void (*hook)()) {
        (void)hook;
        return false;
    }
    // After pacePublishing took the hook: false once the source no longer
    // calls it (its output is gone), so that the player keeps the time
    // itself.
    virtual bool stillPacing() const { return true; }
    // The newest kPairs frames heard now.
    virtual void snapshotNow(int16_t* out) = 0;
    // In virtual time: the kPairs frames ending at frame `end` of the
    // output. Live sources show their newest frames.
    virtual void snapshotAt(int64_t end, int16_t* out) {
        (void)end;
        snapshotNow(out);
    }
    // The source's sample rate: frame n shows the frames up to n * rate / 15.
    virtual int rate() const { return kOutputRate; }
    // True when the source hands its sound to a recording (copyPlayed).
    virtual bool recordsSound() const { return false; }
    // For the recording: the frames from `from` up to `to` (fewer at the end
    // of the stream; frames no longer kept are silence); 0 for a live
    // source. In virtual time it decodes (and may block) until the stream
    // gives them.
    virtual size_t copyPlayed(int64_t from, int64_t to, int16_t* out) {
        (void)from, (void)to, (void)out;
        return 0;
    }
    // In real time: the frame of the source being heard now.
    virtual int64_t heardPosition() const { return 0; }
    // In real time, for a recording: where in the source's sound a frame
    // whose drawing began at `drawn` stands (by default the frame heard now).
    virtual int64_t shownPosition(std::chrono::steady_clock::time_point drawn) const {
        (void)drawn;
        return heardPosition();
    }
    // In virtual time, for a stream whose length shows only at its end:
    // reads on (blocking) and tells whether it ends before frame `frame`.
    virtual bool endedBefore(int64_t frame) {
        (void)frame;
        return false;
    }
    // True when a finite source has been played to its end.
    virtual bool finished() const { return false; }
    // A program has registered: a source that waits for one starts playing.
    virtual void programRegistered() {}
    // The media controls' side (see platform::PlayerStatus), with the
    // state locked: false (the default) for a source that cannot be
    // controlled.
    virtual bool status(platform::PlayerStatus* status) const {
        (void)status;
        return false;
    }
    virtual bool control(platform::PlayerCommand command, int64_t micros) {
        (void)command, (void)micros;
        return false;
    }
    // Whether it plays a list of sound files, which can take more.
    virtual bool playsFiles() const { return false; }
    // Plays the files next in its own list and moves to the first of them;
    // false (with *why) when it has no list of files or none can be read.
    virtual bool playFilesNow(const std::vector<std::string>& paths, std::string* why) {
        (void)paths;
        if (why) *why = "the sound takes no files";
        return false;
    }
};

// The decoders of the sound files, in order (from the first again after the
// last when `loop`); null with *error when none of them can be read. Writes a
// line on standard error for each that cannot. *seconds is one pass.
std::unique_ptr<FrameStream> openFiles(const std::vector<std::string>& paths, double* seconds, std::string* error,
                                       bool loop = false);
// The built-in demo piece, played again and again when `loop`; *seconds is
// one pass.
std::unique_ptr<FrameStream> openDemo(double* seconds, bool loop = false);
// Capture: the sound server's own record stream where a server runs, else
// SDL's capture (source_capture.cpp). `device`: a source's name or
// description; empty for the default.
std::unique_ptr<Source> openCapture(const std::string& device, std::string* error);
// The sound server's record stream (source_pulse_capture.cpp); null with
// *error, and *noServer true when no server answered at all. *opened, when
// given: the server's name of the source it records.
std::unique_ptr<Source> openPulseCapture(const std::string& device, std::string* error, bool* noServer,
                                         std::string* opened);
// The sound server's sources; false when no server answers.
bool listPulseSources(std::vector<CaptureDevice>* sources, std::string* why);
// Raw PCM; in virtual time a stream read as the frames need it, blocking.
std::unique_ptr<Source> openPcm(const std::string& path, int rate, bool virtualTime, std::string* error);

}  // namespace platform::player
