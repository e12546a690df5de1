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
//
// In real time it takes the media controls' commands. A pause closes the
// output and keeps the frame heard, so the picture's sound moves no further
// (nothing publishes) and nothing the device held is lost: the output opens
// again from that frame. A jump (a seek, another track) also closes the
// output while the stream moves, so that no output reads the timeline while
// it changes.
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
    // A paused source paces still: nothing is published until it plays on.
    bool stillPacing() const override { return output_.isOpen() || paused_; }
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
    bool status(platform::PlayerStatus* status) const override;
    bool control(platform::PlayerCommand command, int64_t micros) override;
    bool playsFiles() const override { return timeline_.stream().takesFiles(); }
    bool playFilesNow(const std::vector<std::string>& paths, std::string* why) override;

private:
    int64_t clockFrame() const;
    int64_t heardFrame() const;
    // Publishes the title of the track at `frame`; in real time a new title
    // also renames the output stream. `moved`: the stream has just moved, so
    // the stretch at `frame` is taken even where it starts no later than the
    // one followed.
    void followTrack(int64_t frame, bool moved = false);
    // Opens the output again, going on from the frame being heard.
    void reopenOutput();
    // Opens the output playing from `frame` (or, muted or without an
    // output, keeps the clock there); false when no output opens.
    bool playFrom(int64_t frame);
    void pause();
    void resume();
    // Moves to frame `position` of track `index` from the frame heard on;
    // `serial` 0 for a track begun anew, else the track's own (a move
    // within it). False when the stream cannot move there.
    bool jump(int index, int64_t position, uint64_t serial);
    // The stretch heard now and how far into its track; false before any.
    bool heardSpan(TrackSpan* span, int64_t* position) const;

    Timeline timeline_;
    AudioOutput output_;
    double seconds_;
    bool mute_;
    bool virtual_;
    int rate_;
    bool finished_ = false;
    bool started_ = false;  // real time: playing since a program registered
    bool paused_ = false;
    bool stopped_ = false;  // paused at the track's start by Stop
    int64_t pausedAt_ = 0;  // the frame heard when paused
    uint64_t jumps_ = 0;
    std::string title_;
    int64_t trackStart_ = -1;  // where the stretch of title_ starts
    std::chrono::steady_clock::time_point start_;
    // Real time, once the sound server went away and nothing else plays:
    // when to ask it again.
    bool serverLost_ = false;
    std::chrono::steady_clock::time_point nextAsk_;
};

}  // namespace platform::player
