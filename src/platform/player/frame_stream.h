// A stream of decoded sound (files, the demo) and the titles of its tracks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "player/sound_format.h"

namespace platform::player {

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

}  // namespace platform::player
