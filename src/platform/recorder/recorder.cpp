// The recorder: writes every frame shown in a window in the format its
// target names, through that format's sink (recording_sink.h): a video file
// with sound, YUV4MPEG2 video or one PNG a frame.
//
// Pixels: the bitmaps shown are 32-bit 0xAARRGGBB; a bitmap of depth 8 or
// less has no palette here, so its pens are written as grey levels.
//
// The target is created when the first frame is ready, so a run that fails
// to start leaves an existing file as it was. A write that fails (a full
// disk, a broken pipe) or memory that runs out stops the recording with one
// message on standard error giving the reason, and the process then ends
// with a failure status. A video keeps the whole frames written before the
// failure. Where no window shows the frames (headless), the run ends there
// too: there is nothing left to show.
//
// Faults: "RecorderMemory" (no memory for a frame).
#include "recorder/recorder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "graphics/present_hooks.h"
#include "intuition/intuition_internal.h"
#include "player/player.h"
#include "recorder/recording_file.h"
#include "recorder/recording_sink.h"
#include "support/faults.h"

namespace {

using platform::recorder::RecordingFormat;

// The formats, by the target's name; the first that names it is taken.
const RecordingFormat* const kFormats[] = {
    &platform::recorder::kStandardOutputFormat,
    &platform::recorder::kY4mFormat,
    &platform::recorder::kPngFormat,
    &platform::recorder::kVideoFormat,
};

struct Session {
    explicit Session(const std::string& target) : failure(target) {}
    std::mutex mutex;  // every call into the sink
    platform::recorder::RecordingFailure failure;
    std::unique_ptr<platform::recorder::RecordingSink> sink;
    bool takesSound = false;  // the player's audio listener is the session's
    bool begun = false;  // the first frame fixed the picture's size
    bool quitAsked = false;
    bool stopped = false;
};

// The recorder's state: the running session, if any. Made on first use and
// destroyed when the process ends; any task, under `mutex` (the session has
// locks of its own).
struct RecorderState {
    std::mutex mutex;
    std::shared_ptr<Session> session;
};
RecorderState& state() {
    static RecorderState s;
    return s;
}

// The first frame fixes the picture's size.
bool begin(Session& s, const BitMap& source, int width, int height) {
    platform::VideoSize size;
    size.width = std::min(width, int(source.Width));
    size.height = std::min(height, int(source.Rows));
    if (size.width <= 0 || size.height <= 0) return false;
    s.sink->begin(size);
    s.begun = true;
    return !s.failure.failed();
}

void onPresent(const std::weak_ptr<Session>& weak, const BitMap& source, int width, int height) {
    std::shared_ptr<Session> s = weak.lock();
    if (!s) return;
    std::lock_guard<std::mutex> lock(s->mutex);
    if (s->stopped || width <= 0 || height <= 0) return;
    if (!s->failure.failed()) {
        try {
            if (faults::hit("RecorderMemory")) throw std::bad_alloc();
            if (s->begun || begin(*s, source, width, height)) s->sink->frame(source, width, height);
        } catch (const std::bad_alloc&) { s->failure.fail(std::strerror(ENOMEM)); }
    }
    if (s->failure.failed() && !s->quitAsked && platform::isHeadless()) {
        s->quitAsked = true;
        platform::requestQuit();
    }
}

void onSound(const std::weak_ptr<Session>& weak, const int16_t* stereo, size_t frames, int64_t shownAt) {
    std::shared_ptr<Session> s = weak.lock();
    if (!s) return;
    std::lock_guard<std::mutex> lock(s->mutex);
    if (s->stopped || s->failure.failed()) return;
    s->sink->sound(stereo, frames, shownAt);
}

const RecordingFormat* formatNamedBy(const std::string& target) {
    for (const RecordingFormat* format : kFormats)
        if (format->names(target)) return format;
    return nullptr;
}

}  // namespace

bool platform::recorder::RecordingFailure::fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return false;
    failed_ = true;
    platform::reportRecordingFailure(target_, why);
    return false;
}

bool platform::recorder::RecordingFailure::failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

bool platform::startRecorder(const std::string& target, std::string* error, const platform::RecordingOptions& options) {
    std::string why;
    auto session = std::make_shared<Session>(target);
    const RecordingFormat* format = nullptr;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (state().session) why = "a recording is running already";
    }
    if (!why.empty()) {
    } else if (target.size() > 4000) {
        why = "the name is too long";
    } else if (!(format = formatNamedBy(target))) {
        why =
            "give a file NAME.mp4, NAME.mkv, NAME.webm, NAME.mov or NAME.y4m, - for standard output, or a PNG "
            "pattern such as frames/%05d.png";
    } else if (!format->check(target, options, &why)) {
    } else if (options.crf >= 0 && !format->takesQuality) {
        why = "--crf applies only to video files (mp4, mkv, webm, mov)";
    } else {
        session->sink = format->open(target, options, session->failure, &why);
        session->takesSound = format->takesSound;
    }
    if (!session->sink) {
        if (error) *error = "cannot record to " + target + ": " + why;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().session = session;
    }
    // The listener holds the session weakly: once stopped it does nothing,
    // and present listeners are only ever removed all at once.
    std::weak_ptr<Session> weak = session;
    platform::addPresentListener(
        [weak](const BitMap& source, int width, int height) { onPresent(weak, source, width, height); });
    if (session->takesSound)
        platform::setPlayerAudioListener(
            [weak](const int16_t* stereo, size_t frames, int64_t shownAt) { onSound(weak, stereo, frames, shownAt); });
    return true;
}

void platform::stopRecorder() {
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        s.swap(state().session);
    }
    if (!s) return;
    if (s->takesSound) platform::setPlayerAudioListener(nullptr);
    std::lock_guard<std::mutex> lock(s->mutex);
    s->stopped = true;
    std::string why;
    if (!s->sink->finish(&why)) s->failure.fail(why);
    s->sink.reset();
}
