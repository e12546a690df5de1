// Capture from the sound server itself (PulseAudio, or PipeWire's PulseAudio
// service): a record stream of our own (pulse_capture.h) whose fragments
// pace the publishing, about twice a frame shown. What arrives is kept for
// the picture and for a recording's sound, on the clock: a stream that
// stalls (a monitor that starts late, a server gone) counts as silence
// meanwhile, so that a recording's sound stays in step with its pictures.
// When the server goes away or drops the stream, it is opened again once a
// second until it opens.
#include <atomic>
#include <chrono>

#include "player/live_sound.h"
#include "player/pulse_capture.h"
#include "player/sound_format.h"
#include "player/source.h"

namespace platform::player {

namespace {

class PulseCaptureSource : public Source {
public:
    bool open(const std::string& requested, std::string* error, bool* noServer) {
        requested_ = requested;
        capture_ = PulseCapture::open(requested, &take, &arrived, this, error, noServer);
        return capture_ != nullptr;
    }

    std::string sourceName() const { return capture_->sourceName(); }

    void snapshotNow(int16_t* out) override { sound_.copyNewest(out); }

    bool pacePublishing(void (*hook)()) override {
        hook_.store(hook, std::memory_order_release);
        return true;
    }
    bool stillPacing() const override { return !capture_->failed(); }

    // The stream is opened again, once a second until it opens; meanwhile
    // the time without it is silence (see LiveSound).
    void service() override {
        if (!capture_->failed()) return;
        const auto now = std::chrono::steady_clock::now();
        if (now < retryAt_) return;
        retryAt_ = now + std::chrono::seconds(1);
        std::string why;
        bool noServer = false;
        if (auto again = PulseCapture::open(requested_, &take, &arrived, this, &why, &noServer))
            capture_ = std::move(again);
    }

    bool recordsSound() const override { return true; }
    size_t copyPlayed(int64_t from, int64_t to, int16_t* out) override { return sound_.copyRange(from, to, out); }
    int64_t heardPosition() const override { return sound_.received(); }
    // A frame recorded stands at what it showed: the buffer published last
    // before it was drawn.
    int64_t shownPosition(std::chrono::steady_clock::time_point drawn) const override {
        return sound_.copiedBefore(drawn) - kShownBeforeTheEnd;
    }

private:
    static void take(void* self, const int16_t* stereo, size_t frames) {
        static_cast<PulseCaptureSource*>(self)->sound_.push(stereo, frames);
    }
    static void arrived(void* self) {
        if (void (*hook)() = static_cast<PulseCaptureSource*>(self)->hook_.load(std::memory_order_acquire)) hook();
    }

    // Declared first: the stream (which writes to it) ends before it does.
    // Mutable: a reader fills a stall of the stream with silence.
    mutable LiveSound sound_{kOutputRate};
    std::atomic<void (*)()> hook_{nullptr};
    std::string requested_;
    std::unique_ptr<PulseCapture> capture_;
    std::chrono::steady_clock::time_point retryAt_;  // the player task's
};

}  // namespace

std::unique_ptr<Source> openPulseCapture(const std::string& device, std::string* error, bool* noServer,
                                         std::string* opened) {
    auto source = std::make_unique<PulseCaptureSource>();
    if (!source->open(device, error, noServer)) return nullptr;
    if (opened) *opened = source->sourceName();
    return source;
}

bool listPulseSources(std::vector<CaptureDevice>* sources, std::string* why) {
    return PulseCapture::listSources(sources, why);
}

}  // namespace platform::player
