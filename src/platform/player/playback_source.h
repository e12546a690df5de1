#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "player/audio_output.h"
#include "player/frame_stream.h"
#include "player/source.h"
#include "player/timeline.h"

namespace platform::player {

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
    // Real time, once the sound server went away and nothing else plays:
    // when to ask it again.
    bool serverLost_ = false;
    std::chrono::steady_clock::time_point nextAsk_;
};

}  // namespace platform::player
