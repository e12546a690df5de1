#include "player/pulse_output.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>

#include "player/pulse_server.h"
#include "player/sound_format.h"
#include "player/sound_output.h"
#include "support/threads.h"

namespace platform::player {

namespace {
constexpr uint32_t kFrameBytes = 4;  // signed 16-bit stereo

// Takes the main loop's lock unless the caller is its own thread (inside a
// callback, where the loop holds it already).
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(pa_threaded_mainloop_in_thread(loop) ? nullptr : loop) {
        if (loop_) pa_threaded_mainloop_lock(loop_);
    }
    ~LoopLock() {
        if (loop_) pa_threaded_mainloop_unlock(loop_);
    }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

std::string contextError(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

constexpr std::chrono::milliseconds kReadyTimeout{5000};
std::atomic<int64_t> readyTimeoutForTests{0};
}  // namespace

std::chrono::milliseconds readyTimeout() {
    const int64_t ms = readyTimeoutForTests.load(std::memory_order_relaxed);
    return ms > 0 ? std::chrono::milliseconds(ms) : kReadyTimeout;
}

void setReadyTimeoutForTests(std::chrono::milliseconds timeout) {
    readyTimeoutForTests.store(timeout.count(), std::memory_order_relaxed);
}

std::unique_ptr<PulseOutput> PulseOutput::open(const std::string& streamName, bool playing, Fill fill, Written written,
                                               void* userdata, std::string* why) {
    std::unique_ptr<PulseOutput> out(new PulseOutput(fill, written, userdata));
    out->loop_ = pa_threaded_mainloop_new();
    if (!out->loop_) {
        if (why) *why = "cannot make the sound server's main loop";
        return nullptr;
    }
    pa_threaded_mainloop_set_name(out->loop_, "zelmor sound");
    out->context_ = pa_context_new(pa_threaded_mainloop_get_api(out->loop_), "Zelmor");
    if (!out->context_) {
        if (why) *why = "cannot make a sound server context";
        return nullptr;
    }
    pa_context_set_state_callback(out->context_, &onContextState, out.get());
    // No server is started on the user's behalf: without one SDL's drivers
    // are tried.
    if (pa_context_connect(out->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        if (why) *why = contextError(out->context_);
        return nullptr;
    }
    pa_threaded_mainloop_lock(out->loop_);
    std::string refused;
    bool ready = !platform::threadStartRefused("zelmor sound", &refused) && pa_threaded_mainloop_start(out->loop_) == 0;
    if (!ready && why) *why = "cannot start the sound server's main loop";
    if (ready) { ready = out->waitUntilReady(why); }
    if (ready) {
        const pa_sample_spec spec{PA_SAMPLE_S16NE, uint32_t(kOutputRate), 2};
        out->stream_ = pa_stream_new(out->context_, streamName.empty() ? "Zelmor" : streamName.c_str(), &spec, nullptr);
        ready = out->stream_ != nullptr;
        if (!ready && why) *why = contextError(out->context_);
    }
    if (ready) {
        pa_stream_set_state_callback(out->stream_, &onStreamState, out.get());
        pa_stream_set_write_callback(out->stream_, &onWrite, out.get());
        // kLatencyPeriods periods in the server, asked for one period at a
        // time; the stream starts once they are there. The picture follows
        // the frame heard, so a deep buffer costs no sync, and it rides
        // through a busy machine that keeps this thread from running for a
        // few hundred milliseconds.
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(kLatencyPeriods * kPeriodFrames) * kFrameBytes;
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(kPeriodFrames) * kFrameBytes;
        attr.fragsize = uint32_t(-1);
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                             (playing ? 0 : PA_STREAM_START_CORKED));
        ready = pa_stream_connect_playback(out->stream_, nullptr, &attr, flags, nullptr, nullptr) == 0;
        if (!ready && why) *why = contextError(out->context_);
        if (ready) ready = out->waitUntilReady(why);
    }
    if (ready) {
        if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(out->stream_))
            out->period_ = int64_t(granted->minreq / kFrameBytes);
    }
    pa_threaded_mainloop_unlock(out->loop_);
    if (!ready) return nullptr;
    return out;
}

bool PulseOutput::waitUntilReady(std::string* why) {
    const auto deadline = std::chrono::steady_clock::now() + readyTimeout();
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (!PA_CONTEXT_IS_GOOD(state)) {
            if (why) *why = contextError(context_);
            return false;
        }
        if (state == PA_CONTEXT_READY) {
            if (!stream_) return true;
            const pa_stream_state_t streamState = pa_stream_get_state(stream_);
            if (!PA_STREAM_IS_GOOD(streamState)) {
                if (why) *why = contextError(context_);
                return false;
            }
            if (streamState == PA_STREAM_READY) return true;
        }
        // libpulse's own wait has no time-out: the loop's lock is let go
        // while this waits for the next change of state, or the deadline.
        std::unique_lock<std::mutex> lock(changeMutex_);
        const uint64_t seen = changes_;
        pa_threaded_mainloop_unlock(loop_);
        const bool changed = changed_.wait_until(lock, deadline, [&] { return changes_ != seen; });
        lock.unlock();
        pa_threaded_mainloop_lock(loop_);
        if (!changed) {
            if (why) *why = "the sound server does not answer";
            return false;
        }
    }
}

void PulseOutput::noteChange() {
    {
        std::lock_guard<std::mutex> lock(changeMutex_);
        ++changes_;
    }
    changed_.notify_all();
}

PulseOutput::~PulseOutput() {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

void PulseOutput::onContextState(pa_context* context, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) out->failed_.store(true, std::memory_order_release);
    out->noteChange();
}

void PulseOutput::onStreamState(pa_stream* stream, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) out->failed_.store(true, std::memory_order_release);
    out->noteChange();
}

void PulseOutput::onWrite(pa_stream* stream, size_t bytes, void* self) {
    auto* out = static_cast<PulseOutput*>(self);
    size_t frames = bytes / kFrameBytes;
    // Written straight into the server's memory block; a request larger
    // than one block takes more than one.
    while (frames > 0) {
        void* data = nullptr;
        size_t size = frames * kFrameBytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || !data) break;
        const size_t chunk = std::min(frames, size / kFrameBytes);
        if (chunk == 0) {
            pa_stream_cancel_write(stream);
            break;
        }
        out->fill_(out->userdata_, static_cast<int16_t*>(data), chunk);
        if (pa_stream_write(stream, data, chunk * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
        frames -= chunk;
    }
    out->written_(out->userdata_);
}

void PulseOutput::play() {
    LoopLock lock(loop_);
    if (pa_operation* operation = pa_stream_cork(stream_, 0, nullptr, nullptr)) pa_operation_unref(operation);
}

void PulseOutput::rename(const std::string& streamName) {
    LoopLock lock(loop_);
    if (pa_operation* operation = pa_stream_set_name(stream_, streamName.empty() ? "Zelmor" : streamName.c_str(),
                                                     nullptr, nullptr))
        pa_operation_unref(operation);
}

int64_t PulseOutput::heardFrames() const {
    LoopLock lock(loop_);
    // The server's newest timing report: how far it had read the stream,
    // how long the sink took from there to the ear, and whether it was
    // playing (then it has moved on since at the output rate). libpulse's
    // own interpolation is not used: right after a paused stream starts it
    // moves on from a report made while paused, with the sink's idle
    // latency of seconds, and holds that.
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (!timing || timing->read_index_corrupt) return heardBefore_.load(std::memory_order_relaxed);
    int64_t usec = -int64_t(timing->sink_usec);
    if (timing->playing) usec += int64_t(pa_timeval_age(&timing->timestamp));
    int64_t frames = timing->read_index / kFrameBytes + usec * kOutputRate / 1000000;
    // Never more than was written; never back (a report after a stall
    // that the estimate had run on through holds it until the sound
    // catches up).
    frames = std::clamp<int64_t>(frames, 0, std::max<int64_t>(0, timing->write_index / kFrameBytes));
    frames = std::max(frames, heardBefore_.load(std::memory_order_relaxed));
    heardBefore_.store(frames, std::memory_order_relaxed);
    return frames;
}

namespace {

// The driver's output: the stream, which starts at the feed's position.
class PulseSoundOutput : public SoundOutput {
public:
    explicit PulseSoundOutput(OutputFeed& feed) : feed_(feed), start_(feed.position()) {}
    bool open(const std::string& streamName, bool playing, std::string* why) {
        stream_ = PulseOutput::open(streamName, playing, &PulseSoundOutput::fill, &PulseSoundOutput::written, this,
                                    why);
        return stream_ != nullptr;
    }
    void play() override { stream_->play(); }
    bool rename(const std::string& streamName) override {
        stream_->rename(streamName);
        return true;
    }
    // The server knows what it has played.
    int64_t heardFrame() const override { return start_ + stream_->heardFrames(); }
    int64_t bufferFrames() const override { return stream_->periodFrames(); }
    bool failed() const override { return stream_->failed(); }

private:
    static void fill(void* self, int16_t* stereo, size_t frames) {
        static_cast<PulseSoundOutput*>(self)->feed_.fill(stereo, frames);
    }
    static void written(void* self) { static_cast<PulseSoundOutput*>(self)->feed_.bufferDone(); }

    OutputFeed& feed_;
    const int64_t start_;  // the feed's frame the stream began with
    std::unique_ptr<PulseOutput> stream_;
};

}  // namespace

const OutputDriver kPulseOutputDriver = {
    "pulse",
    // Without a server (or when it refuses the stream) SDL's drivers are
    // tried next: its own PulseAudio driver would find no server either.
    pulseServerAskedDirectly,
    [](OutputFeed& feed, const std::string& streamName, bool playing,
       std::string* why) -> std::unique_ptr<SoundOutput> {
        auto output = std::make_unique<PulseSoundOutput>(feed);
        if (!output->open(streamName, playing, why)) return nullptr;
        return output;
    },
    true,
};

}  // namespace platform::player
