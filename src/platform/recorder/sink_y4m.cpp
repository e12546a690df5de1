// YUV4MPEG2 ("*.y4m", or "-" for standard output): 15 frames a second,
// square pixels, progressive, 4:2:0 chroma sited as in JPEG, full-range
// BT.601 colours (the JPEG/JFIF conversion), said so in the header with
// XCOLORRANGE=FULL so that decoders do not stretch the levels as if they
// were limited range. The size is that of the first frame (see
// RecordingSink::begin). An odd width or height gives chroma planes of half
// the size rounded up.
#include <unistd.h>

#include <cstdio>

#include "graphics/present_hooks.h"
#include "recorder/queued_frames.h"
#include "recorder/recording_file.h"
#include "recorder/recording_sink.h"

namespace {

using platform::recorder::QueuedFrames;
using platform::recorder::RecordingFailure;
using platform::recorder::RecordingSink;

class Y4mSink : public RecordingSink {
public:
    Y4mSink(const std::string& target, RecordingFailure& failure) : file_(target), failure_(failure) {}

    void begin(platform::VideoSize size) override {
        size_ = size;
        frames_ = std::make_unique<QueuedFrames>(
            size, platform::planarSize(size), (size.height + 1) / 2, platform::convertToPlanar,
            [this](const uint8_t* planes, size_t bytes) { return write(planes, bytes); }, failure_,
            platform::convertPieceToPlanar);
    }
    void frame(const BitMap& source, int width, int height) override { frames_->add(source, width, height); }
    bool finish(std::string* why) override {
        // Every frame taken is written before the file closes.
        if (frames_) frames_->finish();
        return file_.close(why);
    }

private:
    // On the writer thread.
    bool write(const uint8_t* planes, size_t bytes) {
        std::string why;
        if (written_ == 0) {
            char header[128];
            const int n = std::snprintf(header, sizeof header,
                                        "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C420jpeg XCOLORRANGE=FULL\n", size_.width,
                                        size_.height, platform::kFramesShownPerSecond);
            if (!file_.write(header, size_t(n), &why)) return failure_.fail(why);
            file_.commit();
        }
        if (!file_.write("FRAME\n", 6, &why) || !file_.write(planes, bytes, &why)) return failure_.fail(why);
        file_.commit();
        ++written_;
        return true;
    }

    platform::RecordingFile file_;  // the video file, or standard output
    RecordingFailure& failure_;
    platform::VideoSize size_;
    long written_ = 0;  // frames written, counted on the writer thread
    std::unique_ptr<QueuedFrames> frames_;
};

std::unique_ptr<RecordingSink> openY4m(const std::string& target, const platform::RecordingOptions&,
                                       RecordingFailure& failure, std::string*) {
    return std::make_unique<Y4mSink>(target, failure);
}

}  // namespace

const platform::recorder::RecordingFormat platform::recorder::kStandardOutputFormat = {
    [](const std::string& target) { return target == "-"; },
    false,
    false,
    [](const std::string&, const platform::RecordingOptions&, std::string* why) {
        if (!isatty(STDOUT_FILENO)) return true;
        *why = "standard output is a terminal; send it to a file or a pipe";
        return false;
    },
    openY4m,
};

const platform::recorder::RecordingFormat platform::recorder::kY4mFormat = {
    [](const std::string& target) { return target.ends_with(".y4m"); },
    false,
    false,
    [](const std::string& target, const platform::RecordingOptions&, std::string* why) {
        return platform::RecordingFile::check(target, why);
    },
    openY4m,
};
