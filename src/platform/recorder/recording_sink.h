// The recorder's formats. Each format is a sink of its own file (its own
// state, behind the small interface below) and a row of the recorder's
// table, which picks the format by the target's name. To add a format, add
// its file and its row.
//
// The recorder calls a sink under its session's lock, so one call at a time
// and never after finish; a sink's own threads (a writer, an encoder) are
// its own business and end in finish.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "graphics.h"
#include "recorder/frame_conversion.h"
#include "recorder/recorder.h"

namespace platform::recorder {

// A recording's failure: said once, in one line on standard error, and the
// run then fails. Any thread.
class RecordingFailure {
public:
    explicit RecordingFailure(std::string target) : target_(std::move(target)) {}
    // Reports `why` unless a failure was reported already; returns false,
    // for `return failure.fail(why);`.
    bool fail(const std::string& why);
    bool failed() const;

private:
    const std::string target_;  // as the user gave it
    mutable std::mutex mutex_;
    bool failed_ = false;
};

class RecordingSink {
public:
    virtual ~RecordingSink() = default;
    // The first frame shown fixes the picture: `size` pixels from the
    // top-left corner of every frame (a larger frame is cropped to it, a
    // smaller one padded with black). On the task that shows the frames,
    // before its first frame. May throw std::bad_alloc.
    virtual void begin(platform::VideoSize size) = 0;
    // A frame shown: the first width x height pixels of `source` (read with
    // readShownFrame, which may hand them over later from the thread that
    // draws them). On the task that shows the frames. A failure is reported
    // through the sink's RecordingFailure; may throw std::bad_alloc.
    virtual void frame(const BitMap& source, int width, int height) = 0;
    // The player's sound since the last call (see PlayerAudioListener),
    // only for formats that take sound. Any task.
    virtual void sound(const int16_t* stereo, size_t frames, int64_t shownAt) {
        (void)stereo, (void)frames, (void)shownAt;
    }
    // Writes every frame taken and closes the output. False, with the
    // reason in *why, when that fails. Called once, also for a sink that
    // never began.
    virtual bool finish(std::string* why) = 0;
};

// A format, as the recorder's table lists it.
struct RecordingFormat {
    // True when `target` names a recording in this format.
    bool (*names)(const std::string& target);
    bool takesQuality;  // RecordingOptions::crf applies
    bool takesSound;  // the sink wants the player's sound
    // Whether `target` can be written in this format, without creating or
    // changing anything; false with the reason in *why.
    bool (*check)(const std::string& target, const platform::RecordingOptions& options, std::string* why);
    // The sink, once every check has passed: from now on it owns what it
    // writes (standard output is taken over at once). Null, with the reason
    // in *why, when it cannot be made.
    std::unique_ptr<RecordingSink> (*open)(const std::string& target, const platform::RecordingOptions& options,
                                           RecordingFailure& failure, std::string* why);
};

// The formats, each in a file of its own (sink_*.cpp).
extern const RecordingFormat kStandardOutputFormat;  // "-": YUV4MPEG2 on standard output
extern const RecordingFormat kY4mFormat;  // NAME.y4m
extern const RecordingFormat kPngFormat;  // a PNG pattern such as frames/%05d.png
extern const RecordingFormat kVideoFormat;  // NAME.mp4, .mkv, .webm, .mov

}  // namespace platform::recorder
