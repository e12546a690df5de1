#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "player/frame_stream.h"
#include "player/sound_format.h"

namespace platform::player {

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
    // Producer, while no output consumes: moves the stream so that from
    // frame `at` on it gives frame `position` of track `index`
    // (FrameStream::moveTo); the frames decoded from `at` on are let go and
    // `at` becomes the play position. False, with nothing changed, when the
    // stream cannot move there.
    bool moveTo(int64_t at, int index, int64_t position, uint64_t serial);
    // The stream, for its list of tracks (the producer's).
    FrameStream& stream() { return *stream_; }
    const FrameStream& stream() const { return *stream_; }

    static constexpr int64_t kCapacity = int64_t(1) << 17;  // about 3 s
    // Frames kept behind the play position for the read-back: the buffer
    // shown plus the output's latency (the sound server's stream asks for
    // 0.4 s) and room for the sink's own.
    static constexpr int64_t kKeepBehind = kPairs + 32768;

private:
    // One stereo frame of the ring into out[0..1], or silence when absent.
    void copyFrame(int64_t frame, bool present, int16_t* out) const;

    std::unique_ptr<FrameStream> stream_;
    std::vector<int16_t> ring_;
    std::atomic<int64_t> write_{0};
    std::atomic<int64_t> play_{0};
    bool ended_ = false;
};

}  // namespace platform::player
