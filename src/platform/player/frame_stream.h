// A stream of decoded sound (files, the demo) and the titles of its tracks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "player/sound_format.h"

namespace platform::player {

// What is known of a track of a stream.
struct TrackInfo {
    std::string title;  // as shown: "Artist - Title", the title, else the file's name
    std::string tagTitle, artist, album;  // its tags (empty where it has none)
    std::string path;  // its file's absolute path; empty for none
    int64_t frames = -1;  // its length at kOutputRate; -1 when unknown
    int index = 0;  // its place in the stream's list
    bool seekable = false;  // the stream can move within it (FrameStream::moveTo)
    // A number of its own each time the track begins to play; a move within
    // it keeps the number.
    uint64_t serial = 0;
};

// Where a stretch of the stream's frames comes from: from `firstFrame` on,
// the track `info` from its frame `offset` on.
struct TrackSpan {
    int64_t firstFrame = -1;
    int64_t offset = 0;
    TrackInfo info;
};

// The tracks of a stream by the frame each stretch of them starts at. The
// stream's producer adds them in order; any task may look one up.
class TrackTitles {
public:
    // A stretch from `firstFrame` on: the track `info` from its frame
    // `offset` on (0: from its start).
    void add(int64_t firstFrame, TrackInfo info, int64_t offset = 0);
    void add(int64_t firstFrame, std::string title) {
        TrackInfo info;
        info.title = std::move(title);
        add(firstFrame, std::move(info));
    }
    // The title of the track that `frame` lies in (empty before the first);
    // *firstFrame, when given, receives where that stretch starts (-1 before
    // the first).
    std::string at(int64_t frame, int64_t* firstFrame = nullptr) const;
    // The stretch that `frame` lies in; false before the first.
    bool span(int64_t frame, TrackSpan* span) const;

private:
    mutable std::mutex mutex_;
    std::deque<TrackSpan> spans_;
};

// A sequential producer of interleaved stereo frames at kOutputRate.
class FrameStream {
public:
    virtual ~FrameStream() = default;
    // Writes up to `frames` frames; returns how many (0 once it has ended).
    virtual size_t read(int16_t* stereo, size_t frames) = 0;
    // Where each track starts, as far as the stream has been read.
    const TrackTitles& titles() const { return titles_; }
    // Moves the stream: its next frame, frame `at` of the stream, is frame
    // `position` of track `index` (the track keeps `serial` when it is not
    // 0). False, with nothing changed, when it cannot (no such track, a
    // track that can be read only once).
    virtual bool moveTo(int64_t at, int index, int64_t position, uint64_t serial) {
        (void)at, (void)index, (void)position, (void)serial;
        return false;
    }
    // The number of tracks in its list, and whether it starts again from
    // the first after the last.
    virtual int trackCount() const { return 1; }
    virtual bool loops() const { return false; }
    // Whether its list is one of sound files, which can take more.
    virtual bool takesFiles() const { return false; }
    // Puts sound files in the list right after track `index`; false, with
    // the reason in *why, when none of them can be read (or the stream
    // takes no files).
    virtual bool insertFiles(int index, const std::vector<std::string>& paths, std::string* why) {
        (void)index, (void)paths;
        if (why) *why = "this sound takes no files";
        return false;
    }

protected:
    // A new number for a track that begins to play.
    static uint64_t newSerial();
    TrackTitles titles_;
};

}  // namespace platform::player
