// A record stream on a PulseAudio sound server (or PipeWire's PulseAudio
// service) through libpulse's threaded main loop: signed 16-bit stereo at
// kOutputRate, handed over one fragment (1/30 s) at a time, so that the
// stream's thread wakes about twice a frame shown.
//
// A source is named by the server's own name ("nullsink.monitor", as
// pactl lists it) or by its description ("Monitor of Null Output"). Named
// by neither, the stream records the monitor of the default output (sink)
// and moves with it when the default output changes; PULSE_SOURCE, when
// set, names the source instead (and it stays).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// libpulse's own types, declared here so that only pulse_capture.cpp
// includes its headers.
struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace platform::player {

// A source on the sound server.
struct CaptureDevice {
    std::string name;  // the server's name of it
    std::string description;
};

class PulseCapture {
public:
    // Called on the stream's thread with frames that arrived (null `stereo`:
    // a gap the server reports, to be taken as silence); after all that
    // arrived with one wake-up, `arrived` once. Neither may block.
    using Take = void (*)(void* userdata, const int16_t* stereo, size_t frames);
    using Arrived = void (*)(void* userdata);

    // The frames of one fragment: 1/30 s.
    static constexpr int64_t kFragmentFrames = 1470;

    // Connects to the default server (PULSE_SERVER and the desktop's own
    // settings apply) and records from `requested` (a name or a
    // description; empty: the default output's monitor, followed). Null,
    // with the reason in *why, when it cannot; *noServer tells whether no
    // server answered at all (then another driver may be tried). Any task.
    static std::unique_ptr<PulseCapture> open(const std::string& requested, Take take, Arrived arrived, void* userdata,
                                              std::string* why, bool* noServer);
    // The server's sources; false, with the reason in *why, when no server
    // answers. Any task.
    static bool listSources(std::vector<CaptureDevice>* sources, std::string* why);
    // Ends the stream and the connection; the callbacks have ended when it
    // returns. Not on the stream's thread.
    ~PulseCapture();
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    // The server's name of the source recorded now. Any task.
    std::string sourceName() const;
    // True once the server has gone or dropped the stream. Any task.
    bool failed() const { return failed_.load(std::memory_order_acquire); }

private:
    PulseCapture(Take take, Arrived arrived, void* userdata) : take_(take), arrived_(arrived), userdata_(userdata) {}
    // Waits (with the main loop locked) until the context and then the
    // stream are ready; false with the reason when either fails.
    bool waitUntilReady(std::string* why);
    // With the main loop locked: the source to record from, or "" for the
    // server's default source; false, with the reason, when a name given
    // matches no source.
    bool chooseSource(const std::string& requested, std::string* source, std::string* why);
    void setSourceName(const std::string& name);
    // The default output changed, or may have: its monitor is looked up.
    void lookUpDefault();
    // libpulse's callbacks (pulse_capture.cpp).
    struct Callbacks;
    friend struct Callbacks;
    Take take_;
    Arrived arrived_;
    void* userdata_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool namedByEnvironment_ = false;  // the source is the one PULSE_SOURCE names
    bool follows_ = false;  // moves with the default output (the main loop's lock)
    std::string defaultSink_;  // the default output last seen (the main loop's lock)
    mutable std::mutex nameMutex_;
    std::string sourceName_;  // under nameMutex_
    std::atomic<bool> failed_{false};
};

}  // namespace platform::player
