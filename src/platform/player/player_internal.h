// The player's parts: the sources of sound, the timeline that files and the
// demo are decoded into, and the audio output that plays a timeline.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "player/player.h"
#include "player/pulse_output.h"

namespace platform::player {

constexpr int kOutputRate = 44100;
// The published buffer: the newest 1024 stereo pairs.
constexpr int kPairs = 1024;
constexpr int kValues = kPairs * 2;

// The titles of the tracks of a stream by the frame each starts at. The
// stream's producer adds them in order; any task may look one up.
class TrackTitles {
public:
    void add(int64_t firstFrame, std::string title);
    // The title of the track that `frame` lies in (empty before the first);
    // *firstFrame, when given, receives where that track starts (-1 before
    // the first).
    std::string at(int64_t frame, int64_t* firstFrame = nullptr) const;

private:
    struct Track {
        int64_t firstFrame;
        std::string title;
    };
    mutable std::mutex mutex_;
    std::deque<Track> tracks_;
};

// A sequential producer of interleaved stereo frames at kOutputRate.
class FrameStream {
public:
    virtual ~FrameStream() = default;
    // Writes up to `frames` frames; returns how many (0 once it has ended).
    virtual size_t read(int16_t* stereo, size_t frames) = 0;
    // Where each track starts, as far as the stream has been read.
    const TrackTitles& titles() const { return titles_; }

protected:
    TrackTitles titles_;
};

// Decoded audio on an absolute frame axis. One producer (the task that calls
// fill) decodes ahead into a ring; one consumer (the audio callback) takes
// frames at the play position; the producer, or the consumer's thread, may
// also read back the frames just behind the play position (fill never
// writes them). Frames before 0 and after the end are
// silence.
class Timeline {
public:
    explicit Timeline(std::unique_ptr<FrameStream> stream);
    // Producer: decodes until `target` frames exist (or the ring is full
    // relative to the play position, or the stream has ended).
    void fill(int64_t target);
    // Producer: decodes as far ahead of the play position as the ring allows.
    void fillAhead() { fill(playPosition() + kCapacity); }
    // Producer or consumer: the kPairs frames that end (exclusively) at frame
    // `end`, at most kKeepBehind frames behind the play position.
    void copyEnding(int64_t end, int16_t* out) const;
    // Producer: the decoded frames from `from` on, up to `to` or the end of
    // the stream, into out; returns how many. Frames no longer kept are
    // silence.
    size_t copyRange(int64_t from, int64_t to, int16_t* out) const;
    // Producer: true once the stream has ended before frame `frame`.
    bool endedBefore(int64_t frame) const { return ended_ && write_.load(std::memory_order_relaxed) < frame; }
    // Consumer: the next `frames` frames at the play position (silence where
    // none are decoded); advances the play position.
    void consume(int16_t* out, size_t frames);
    int64_t playPosition() const { return play_.load(std::memory_order_acquire); }
    // Producer: true once the stream has ended; endFrame() is then its length.
    bool ended() const { return ended_; }
    int64_t endFrame() const { return write_.load(std::memory_order_acquire); }
    const TrackTitles& titles() const { return stream_->titles(); }
    // For a timeline that no output consumes: the play position follows a
    // clock or the frames presented.
    void setPlayPosition(int64_t frame) { play_.store(frame, std::memory_order_release); }

    static constexpr int64_t kCapacity = int64_t(1) << 17;  // about 3 s
    // Frames kept behind the play position for the read-back: the buffer
    // shown plus the output's latency.
    static constexpr int64_t kKeepBehind = kPairs + 16384;

private:
    // One stereo frame of the ring into out[0..1], or silence when absent.
    void copyFrame(int64_t frame, bool present, int16_t* out) const;

    std::unique_ptr<FrameStream> stream_;
    std::vector<int16_t> ring_;
    std::atomic<int64_t> write_{0};
    std::atomic<int64_t> play_{0};
    bool ended_ = false;
};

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

// Frees SDL's state of the calling thread (its error text): for a thread of
// ours that may have called SDL, right before it ends.
void releaseSdlThreadState();

// SDL's audio subsystem, counted: every user initialises it and quits it.
bool initAudioSubsystem(std::string* why);
void quitAudioSubsystem();
// Opens an output (or capture) device for signed 16-bit stereo at
// kOutputRate with the given callback; 0 when it cannot (SDL_GetError says
// why). *obtainedSamples, when given, receives the device's buffer size.
uint32_t openStereoDevice(const char* name, bool capture, int samples, void (*callback)(void*, uint8_t*, int),
                          void* userdata, int* obtainedSamples);

// The newest kPairs frames that arrived, for the live sources (capture, PCM).
class RecentFrames {
public:
    RecentFrames();
    // Adds frames as the newest; a null `stereo` adds silence.
    void push(const int16_t* stereo, size_t frames);
    void pushSilence(size_t frames) { push(nullptr, frames); }
    // Oldest first.
    void copy(int16_t* out) const;

private:
    mutable std::mutex mutex_;
    std::vector<int16_t> ring_;
    size_t next_ = 0;  // the slot of the next frame
};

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
};

// A timeline played on the default output (files, the demo). In real time
// it plays from the first registration of a program on. Its output stream on
// the sound server is named after the track heard, and that title is
// published as what is playing (see platform::playerTitle).
class PlaybackSource : public Source {
public:
    // rate: of the stream's frames (only a timeline that is not played may
    // have another rate than kOutputRate).
    PlaybackSource(std::unique_ptr<FrameStream> stream, double seconds, bool mute, bool virtualTime,
                   int rate = kOutputRate);
    ~PlaybackSource() override;
    double duration() const override { return seconds_; }
    void service() override;
    bool pacePublishing(void (*hook)()) override;
    bool stillPacing() const override { return output_.isOpen(); }
    void snapshotNow(int16_t* out) override;
    void snapshotAt(int64_t end, int16_t* out) override;
    int rate() const override { return rate_; }
    bool recordsSound() const override { return true; }
    size_t copyPlayed(int64_t from, int64_t to, int16_t* out) override;
    int64_t heardPosition() const override { return heardFrame(); }
    bool endedBefore(int64_t frame) override;
    // True once everything decoded has been heard (real time only).
    bool finished() const override { return finished_; }
    // In real time the sound starts when the first program registers.
    void programRegistered() override;

private:
    int64_t clockFrame() const;
    int64_t heardFrame() const;
    // Publishes the title of the track at `frame`; in real time a new title
    // also renames the output stream.
    void followTrack(int64_t frame);
    // Opens the output again, going on from the frame being heard.
    void reopenOutput();
    Timeline timeline_;
    AudioOutput output_;
    double seconds_;
    bool virtual_;
    int rate_;
    bool finished_ = false;
    bool started_ = false;  // real time: playing since a program registered
    std::string title_;
    int64_t trackStart_ = -1;  // where the track of title_ starts
    std::chrono::steady_clock::time_point start_;
};

// Publishes the title of what is heard now (see playerTitle); any task.
void setNowPlaying(const std::string& title);

// The decoders of the sound files, in order (from the first again after the
// last when `loop`); null with *error when none of them can be read. Writes a
// line on standard error for each that cannot. *seconds is one pass.
std::unique_ptr<FrameStream> openFiles(const std::vector<std::string>& paths, double* seconds, std::string* error,
                                       bool loop = false);
// The built-in demo piece, played again and again when `loop`; *seconds is
// one pass.
std::unique_ptr<FrameStream> openDemo(double* seconds, bool loop = false);
std::unique_ptr<Source> openCapture(const std::string& device, std::string* error);
// Raw PCM; in virtual time a stream read as the frames need it, blocking.
std::unique_ptr<Source> openPcm(const std::string& path, int rate, bool virtualTime, std::string* error);

// Converts float samples (nominal range -1..1) to 16 bits, clipped.
int16_t ToSample16(float value);

}  // namespace platform::player
