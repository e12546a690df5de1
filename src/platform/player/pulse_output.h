// A playback stream on a PulseAudio sound server (or PipeWire's PulseAudio
// service) through libpulse's threaded main loop: signed 16-bit stereo at
// kOutputRate, a latency of a few periods, and one write of one period each
// time the server asks for more, so that the stream's thread wakes once a
// period and no more. The player's first output driver (kPulseOutputDriver,
// sound_output.h) plays its feed through one of these.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// libpulse's own types, declared here so that only pulse_output.cpp
// includes its headers.
struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace platform::player {

class PulseOutput {
public:
    // Called on the stream's thread with room for `frames` frames to fill
    // (one period, or the whole latency at the start).
    using Fill = void (*)(void* userdata, int16_t* stereo, size_t frames);
    // Called on the stream's thread after each request of the server has
    // been filled. It must not block.
    using Written = void (*)(void* userdata);

    // The frames of one period: 1/30 s.
    static constexpr int64_t kPeriodFrames = 1470;
    // The latency asked for, in periods: 0.4 s.
    static constexpr int64_t kLatencyPeriods = 12;

    // Connects to the default server (PULSE_SERVER and the desktop's own
    // settings apply) and opens a playback stream named `streamName` on the
    // default sink, paused unless `playing`. Null, with the reason in *why,
    // when there is no server or it refuses the stream. Any task.
    static std::unique_ptr<PulseOutput> open(const std::string& streamName, bool playing, Fill fill, Written written,
                                             void* userdata, std::string* why);
    // Closes the stream and the connection; the callbacks have ended when it
    // returns. Not on the stream's thread.
    ~PulseOutput();
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    // Starts a stream opened paused. Any task.
    void play();
    // Names the stream anew on the server. Any task.
    void rename(const std::string& streamName);
    // The frames of the stream heard so far: the server's read position less
    // the sink's latency, moving on at the output rate between the server's
    // timing reports while it plays; it never goes back.
    // Any task, also the stream's thread inside a callback.
    int64_t heardFrames() const;
    // The frames the server asks for at a time (the period it granted).
    int64_t periodFrames() const { return period_; }
    // True once the server has gone or dropped the stream: nothing more
    // plays. Any task.
    bool failed() const { return failed_.load(std::memory_order_acquire); }

private:
    PulseOutput(Fill fill, Written written, void* userdata) : fill_(fill), written_(written), userdata_(userdata) {}
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onWrite(pa_stream* stream, size_t bytes, void* self);
    // Waits (with the main loop locked) until the context and then the
    // stream are ready; false with the reason when either fails or the
    // server has not answered by readyTimeout().
    bool waitUntilReady(std::string* why);
    // Counts a change of the context's or the stream's state and wakes
    // waitUntilReady. On the stream's thread.
    void noteChange();

    Fill fill_;
    Written written_;
    void* userdata_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    int64_t period_ = kPeriodFrames;
    // The last position told: the least the next one tells (the main loop's
    // lock orders its users).
    mutable std::atomic<int64_t> heardBefore_{0};
    std::atomic<bool> failed_{false};
    std::mutex changeMutex_;
    std::condition_variable changed_;
    uint64_t changes_ = 0;  // under changeMutex_
};

// How long open() waits for the server to accept the connection and then
// the stream: 5 s, as long as a loaded machine may take. Any task.
std::chrono::milliseconds readyTimeout();
// For tests: sets the time-out (0 puts back 5 s). Any task.
void setReadyTimeoutForTests(std::chrono::milliseconds timeout);

}  // namespace platform::player
