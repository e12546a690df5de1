// Video files ("*.mp4", "*.mkv", "*.webm", "*.mov"; see video_file.h): each
// frame is converted into a picture of the encoder's queue, on the task that
// shows it or, for a frame still being drawn, on the thread that finishes
// it, and the encoder (a writer thread of its own) takes the pictures in
// the order shown, with the sound the player hands over after each frame;
// each frame is timed by where in that sound it stands. A frame that could
// not be drawn is written black.
#include <algorithm>

#include "graphics/present_hooks.h"
#include "graphics/shown_frames.h"
#include "player/player.h"
#include "recorder/recording_file.h"
#include "recorder/recording_sink.h"
#include "recorder/video_file.h"
#include "timer.h"

namespace {

using platform::recorder::RecordingFailure;
using platform::recorder::RecordingSink;

platform::VideoFileOptions videoOptions(const platform::RecordingOptions& options) {
    platform::VideoFileOptions video;
    video.crf = options.crf;
    video.soundRate = options.sound && platform::playerRecordsSound() ? platform::playerRate() : 0;
    return video;
}

class VideoSink : public RecordingSink {
public:
    VideoSink(std::unique_ptr<platform::VideoFileWriter> encoder, int soundRate, RecordingFailure& failure)
        : encoder_(std::move(encoder)), soundRate_(soundRate), failure_(failure) {}

    void begin(platform::VideoSize size) override {
        size_ = size;
        jobs_.resize(platform::VideoFileWriter::pictureSlots());
        const size_t coded = size_t(size.width + 1) & ~size_t(1);
        for (Job& job : jobs_) {
            job.owner = this;
            job.scratch.assign(2 * coded, 0);
        }
    }
    void frame(const BitMap& source, int width, int height) override {
        const int64_t pts = timeOf();
        if (pts == -2) return;
        const platform::VideoFileWriter::Picture picture = encoder_->reservePicture(size_.width, size_.height, pts);
        if (picture.planes) {
            Job& job = jobs_[picture.slot];
            job.picture = picture;
            // Converted here, or where a frame still being drawn is finished.
            platform::readShownFrame(source, width, height, convert, &job);
        }
        const std::string why = encoder_->failure();
        if (!why.empty()) failure_.fail(why);
    }
    void sound(const int16_t* stereo, size_t frames, int64_t shownAt) override {
        shownAt_ = shownAt;
        encoder_->addSound(stereo, frames);
    }
    bool finish(std::string* why) override { return encoder_->finish(why); }

private:
    // Timed by the sound it shows, else one after the other. In virtual time
    // a frame's sound starts exactly at its fifteenth of a second (rounded:
    // the start in samples is rounded down at some rates). In real time a
    // frame goes in the fifteenth its sound falls in, and of two whose sound
    // falls in the same one only the first is kept: a frame the machine
    // could not draw in time leaves a gap, and one drawn a little early or
    // late does not shift the frames after it. -1: the next fifteenth; -2:
    // the frame is left out.
    int64_t timeOf() {
        if (soundRate_ <= 0 || shownAt_ < 0) return -1;
        const int64_t scaled = shownAt_ * platform::kFramesShownPerSecond;
        if (VirtualTime()) return (scaled + soundRate_ / 2) / soundRate_;
        const int64_t pts = scaled / soundRate_;
        if (pts <= lastPts_) return -2;
        lastPts_ = pts;
        return pts;
    }

    // One picture on its way to the encoder.
    struct Job {
        VideoSink* owner = nullptr;
        platform::VideoFileWriter::Picture picture;
        std::vector<uint32_t> scratch;  // two rows of the coded width
    };

    // On whichever thread hands over the frame's pixels.
    static void convert(void* context, const platform::ShownFrame* frame) {
        Job& job = *static_cast<Job*>(context);
        const VideoSink& s = *job.owner;
        if (frame) {
            platform::convertToVideoPlanar(*frame, s.size_, job.picture.hd, job.picture.planes, 0,
                                           (s.size_.height + 1) / 2, job.scratch.data());
        } else {
            platform::fillVideoPlanarBlack(s.size_, job.picture.planes);
        }
        s.encoder_->fillPicture(job.picture);
    }

    std::unique_ptr<platform::VideoFileWriter> encoder_;
    const int soundRate_;  // of the sound muxed in; 0 for none
    RecordingFailure& failure_;
    platform::VideoSize size_;
    std::vector<Job> jobs_;  // one per picture slot of the encoder
    int64_t shownAt_ = -1;  // where in the sound the frame being shown stands
    int64_t lastPts_ = -1;  // real time: of the frame written last, in fifteenths
};

}  // namespace

const platform::recorder::RecordingFormat platform::recorder::kVideoFormat = {
    platform::isVideoFileName,
    true,
    true,
    [](const std::string& target, const platform::RecordingOptions& options, std::string* why) {
        return platform::RecordingFile::check(target, why) &&
               platform::VideoFileWriter::check(target, videoOptions(options), why);
    },
    [](const std::string& target, const platform::RecordingOptions& options, RecordingFailure& failure,
       std::string* why) -> std::unique_ptr<RecordingSink> {
        const platform::VideoFileOptions video = videoOptions(options);
        std::unique_ptr<platform::VideoFileWriter> encoder = platform::VideoFileWriter::create(target, video, why);
        if (!encoder) return nullptr;
        return std::make_unique<VideoSink>(std::move(encoder), video.soundRate, failure);
    },
};
