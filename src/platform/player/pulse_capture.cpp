/*
 * Records from a PulseAudio source and hands the samples to the caller's functions on the main
 * loop's thread. Opening connects to the server, picks a source, connects a stream and waits until
 * it is ready; from then on the work is done in callbacks. When no source was named, a change of
 * the default output is followed by a chain of requests, each started from the answer before,
 * which ends in moving the stream to the new output's monitor. The loop's lock guards the context,
 * the stream and the remembered default, and each wait depends on a callback that signals the
 * loop.
 */
#include "player/pulse_capture.h"

#include <pulse/pulseaudio.h>

#include <cstdlib>

#include "player/sound_format.h"

namespace platform::player {

namespace {

constexpr uint32_t kFrameBytes = 4;  // signed 16-bit stereo

// The context keeps only its last error, so this is called before anything else is asked of the
// context.
std::string contextError(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

// Wakes the thread that sleeps in complete(); without it the end of an operation would go
// unnoticed there.
void signalLoop(pa_operation*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

// With the main loop locked: waits until an operation has ended; false when
// it did not complete (the connection failed meanwhile). Takes the
// operation over.
bool complete(pa_threaded_mainloop* loop, pa_context* context, pa_operation* operation) {
    // A request that could not be made gives a null operation, so callers can pass the result of a
    // request straight in.
    if (!operation) return false;
    pa_operation_set_state_callback(operation, &signalLoop, loop);
    // The wait gives up the lock while it sleeps, which lets the callbacks run. A signal may be
    // meant for something else, such as a stream's change of state, so both conditions are tested
    // again after each one.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING &&
           PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        pa_threaded_mainloop_wait(loop);
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
    return done;
}

// Makes a main loop (its thread named `threadName`) and a context connected
// to the default server; false, with the reason, when there is no server to
// connect to. `onState` must signal the loop. The loop runs, unlocked, when
// this returns true; on false the caller frees what was made.
bool connectToServer(const char* threadName, pa_context_notify_cb_t onState, void* userdata,
                     pa_threaded_mainloop** loop, pa_context** context, std::string* why) {
    *loop = pa_threaded_mainloop_new();
    if (!*loop) {
        if (why) *why = "cannot make the sound server's main loop";
        return false;
    }
    pa_threaded_mainloop_set_name(*loop, threadName);
    *context = pa_context_new(pa_threaded_mainloop_get_api(*loop), "Zelmor");
    if (!*context) {
        if (why) *why = "cannot make a sound server context";
        return false;
    }
    // Without userdata the callback gets the loop itself, as signalOnState expects. A capture
    // passes itself instead, and its callback reads the loop from the capture, where it has been
    // stored by now because `loop` points at that member.
    pa_context_set_state_callback(*context, onState, userdata ? userdata : *loop);
    // No server is started on the user's behalf.
    if (pa_context_connect(*context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        if (why) *why = contextError(*context);
        return false;
    }
    // Taken before the loop's thread starts: with the lock held, no change of state can fall
    // between reading the state and going to sleep, where its signal would be lost.
    pa_threaded_mainloop_lock(*loop);
    bool ready = pa_threaded_mainloop_start(*loop) == 0;
    if (!ready && why) *why = "cannot start the sound server's main loop";
    while (ready) {
        const pa_context_state_t state = pa_context_get_state(*context);
        if (state == PA_CONTEXT_READY) break;
        // A refused or broken connection ends here, since such a context never becomes ready and
        // waiting on would not end.
        if (!PA_CONTEXT_IS_GOOD(state)) {
            if (why) *why = contextError(*context);
            ready = false;
            break;
        }
        pa_threaded_mainloop_wait(*loop);
    }
    pa_threaded_mainloop_unlock(*loop);
    return ready;
}

// Also takes what a failed connectToServer left behind: no loop means no context was made either,
// and a loop without a context is just stopped and freed. The callbacks go first, under the lock,
// so that disconnecting does not call into an owner that is being destroyed.
void disconnectFromServer(pa_threaded_mainloop* loop, pa_context* context) {
    if (!loop) return;
    if (context) {
        pa_threaded_mainloop_lock(loop);
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        pa_threaded_mainloop_unlock(loop);
    }
    // Stopping waits for the loop's thread to end, so it must come after the unlock and never be
    // called from that thread.
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
}

void signalOnState(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

// With the main loop locked: the server's sources, in its order.
bool querySources(pa_threaded_mainloop* loop, pa_context* context, std::vector<CaptureDevice>* sources) {
    // Called once for each source, then a last time with `last` nonzero and no source, which adds
    // nothing. The strings belong to the library and last only for the call, so they are copied.
    auto onSource = [](pa_context*, const pa_source_info* info, int last, void* out) {
        if (last || !info) return;
        static_cast<std::vector<CaptureDevice>*>(out)->push_back(
            CaptureDevice{info->name ? info->name : "", info->description ? info->description : ""});
    };
    // Sources are appended as they arrive, so on false the list may already hold some.
    return complete(loop, context, pa_context_get_source_info_list(context, onSource, sources));
}

// The names of the default output and input ("" for none).
struct Defaults {
    std::string sink, source;
};

// With the main loop locked: the server's defaults.
Defaults queryDefaults(pa_threaded_mainloop* loop, pa_context* context) {
    Defaults defaults;
    auto onInfo = [](pa_context*, const pa_server_info* info, void* out) {
        auto* found = static_cast<Defaults*>(out);
        if (info && info->default_sink_name) found->sink = info->default_sink_name;
        if (info && info->default_source_name) found->source = info->default_source_name;
    };
    // The result is not needed: after a failed query both names are empty, and chooseSource
    // reports that there is no source.
    complete(loop, context, pa_context_get_server_info(context, onInfo, &defaults));
    return defaults;
}

// With the main loop locked: the monitor of the output `sink` ("" for none).
std::string queryMonitor(pa_threaded_mainloop* loop, pa_context* context, const std::string& sink) {
    std::string monitor;
    auto onSink = [](pa_context*, const pa_sink_info* info, int last, void* out) {
        if (!last && info && info->monitor_source_name) *static_cast<std::string*>(out) = info->monitor_source_name;
    };
    // A failed lookup also gives "", and chooseSource then falls back to the default input if
    // there is one.
    complete(loop, context, pa_context_get_sink_info_by_name(context, sink.c_str(), onSink, &monitor));
    return monitor;
}

}  // namespace

// The library's callbacks for a capture, with the capture as `self`. They run on the loop's thread
// with its lock held, where waiting for the loop is not allowed; so they start requests with
// further callbacks and never use complete().
struct PulseCapture::Callbacks {
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onRead(pa_stream* stream, size_t bytes, void* self);
    static void onMoved(pa_stream* stream, void* self);
    static void onServerEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self);
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* self);
    static void onDefaultSink(pa_context* context, const pa_sink_info* info, int last, void* self);
};

// Uses a connection of its own for the one query and closes it on success and failure alike. The
// error text is fetched before that, while the context still exists.
bool PulseCapture::listSources(std::vector<CaptureDevice>* sources, std::string* why) {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    bool ok = connectToServer("zelmor sources", &signalOnState, nullptr, &loop, &context, why);
    if (ok) {
        pa_threaded_mainloop_lock(loop);
        ok = querySources(loop, context, sources);
        if (!ok && why) *why = contextError(context);
        pa_threaded_mainloop_unlock(loop);
    }
    disconnectFromServer(loop, context);
    return ok;
}

// Returns null on failure, with *noServer telling a failed connection apart from a source that
// could not be chosen or opened. Whatever was made by then is released by the destructor of
// `capture`.
std::unique_ptr<PulseCapture> PulseCapture::open(const std::string& requested, Take take, Arrived arrived,
                                                 void* userdata, std::string* why, bool* noServer) {
    *noServer = false;
    std::unique_ptr<PulseCapture> capture(new PulseCapture(take, arrived, userdata));
    if (!connectToServer("zelmor capture", &Callbacks::onContextState, capture.get(), &capture->loop_,
                         &capture->context_, why)) {
        *noServer = true;
        return nullptr;
    }
    pa_threaded_mainloop_lock(capture->loop_);
    std::string source;
    bool ready = capture->chooseSource(requested, &source, why);
    if (ready) {
        // Samples come in the machine's own byte order, two channels of 2 bytes each, which is the
        // 4 bytes of kFrameBytes. The server converts from the source's own format and rate.
        const pa_sample_spec spec{PA_SAMPLE_S16NE, uint32_t(kOutputRate), 2};
        capture->stream_ = pa_stream_new(capture->context_, "Zelmor", &spec, nullptr);
        ready = capture->stream_ != nullptr;
        if (!ready && why) *why = contextError(capture->context_);
    }
    if (ready) {
        pa_stream* stream = capture->stream_;
        // Set before the stream connects, as waitUntilReady sleeps until onStreamState signals a
        // change.
        pa_stream_set_state_callback(stream, &Callbacks::onStreamState, capture.get());
        pa_stream_set_read_callback(stream, &Callbacks::onRead, capture.get());
        pa_stream_set_moved_callback(stream, &Callbacks::onMoved, capture.get());
        // One fragment at a time: the server sends (and this thread wakes
        // for) about that much.
        pa_buffer_attr attr{};
        // The value -1 leaves a field to the server; the three on the next line matter only for
        // playback.
        attr.maxlength = uint32_t(-1);
        attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
        // Counted in bytes: 512 frames, for example, would be 2048.
        attr.fragsize = uint32_t(kFragmentFrames) * kFrameBytes;
        // A null name lets the server choose its default source. The latency flag asks it to set
        // the source's own latency to suit the fragment size.
        ready = pa_stream_connect_record(stream, source.empty() ? nullptr : source.c_str(), &attr,
                                         PA_STREAM_ADJUST_LATENCY) == 0;
        std::string reason;
        if (!ready) reason = contextError(capture->context_);
        if (ready) ready = capture->waitUntilReady(&reason);
        if (!ready && why) {
            // Appended: GCC 12 warns falsely (-Wrestrict) on "\"" + std::string in Release.
            std::string name = "\"";
            name += source.empty() ? std::string("default") : source;
            name += '"';
            if (capture->namedByEnvironment_) name += " (named by PULSE_SOURCE)";
            *why = "cannot open the capture device " + name + ": " + reason;
        }
    }
    if (ready) {
        // Asked of the stream, because only the server knows which source it chose when no name
        // was given.
        const char* device = pa_stream_get_device_name(capture->stream_);
        capture->setSourceName(device ? device : source);
        if (capture->follows_) {
            // The order matters: a default changed after the lookup below comes as an event, and
            // one changed before it shows in the lookup's answer.
            pa_context_set_subscribe_callback(capture->context_, &Callbacks::onServerEvent, capture.get());
            if (pa_operation* operation = pa_context_subscribe(capture->context_, PA_SUBSCRIPTION_MASK_SERVER, nullptr,
                                                               nullptr))
                pa_operation_unref(operation);
            // The default may have changed since it was looked up.
            capture->lookUpDefault();
        }
    }
    // Unlocked before the null return, since the destructor stops the loop's thread, which could
    // not finish while this thread held the lock.
    pa_threaded_mainloop_unlock(capture->loop_);
    if (!ready) return nullptr;
    return capture;
}

// Called with the main loop locked. A requested name comes first, then PULSE_SOURCE, then the
// server's defaults, and only in the last case does the capture follow later changes. True with an
// empty *source means the server's default source.
bool PulseCapture::chooseSource(const std::string& requested, std::string* source, std::string* why) {
    follows_ = false;
    if (!requested.empty()) {
        std::vector<CaptureDevice> sources;
        if (!querySources(loop_, context_, &sources)) {
            if (why) *why = contextError(context_);
            return false;
        }
        // The server's name first: a description may repeat.
        for (const CaptureDevice& device : sources)
            if (device.name == requested) {
                *source = device.name;
                return true;
            }
        // Reached only when no name matched. The first source with this description wins, and its
        // name is passed on, as the stream is connected by name.
        for (const CaptureDevice& device : sources)
            if (device.description == requested) {
                *source = device.name;
                return true;
            }
        if (why) *why = "no capture device named \"" + requested + "\" (--list-devices shows them)";
        return false;
    }
    const char* named = std::getenv("PULSE_SOURCE");
    // A variable set to nothing counts as unset. The name is not looked up here; if it is wrong,
    // connecting fails and open() adds the variable to the message.
    if (named && *named) {
        *source = named;
        namedByEnvironment_ = true;
        return true;
    }
    // The monitor of the default output, else the server's default source
    // (an input); either way followed.
    follows_ = true;
    const Defaults defaults = queryDefaults(loop_, context_);
    defaultSink_ = defaults.sink;
    *source = defaultSink_.empty() ? std::string() : queryMonitor(loop_, context_, defaultSink_);
    // Fails only when both are missing: with no monitor but a default input, *source stays empty
    // and open() passes null to the server.
    if (source->empty() && defaults.source.empty()) {
        if (why) *why = "no capture source: the sound server has no input";
        return false;
    }
    return true;
}

// Called with the main loop locked. Context and stream are both checked on each round, since the
// failure of either would otherwise leave this waiting for a stream that never becomes ready; the
// state callbacks of both signal the loop.
bool PulseCapture::waitUntilReady(std::string* why) {
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (!PA_CONTEXT_IS_GOOD(state)) {
            if (why) *why = contextError(context_);
            return false;
        }
        const pa_stream_state_t streamState = pa_stream_get_state(stream_);
        if (!PA_STREAM_IS_GOOD(streamState)) {
            if (why) *why = contextError(context_);
            return false;
        }
        if (streamState == PA_STREAM_READY) return true;
        pa_threaded_mainloop_wait(loop_);
    }
}

// The stream goes before the context it belongs to, and its callbacks are removed under the lock,
// so none runs on a capture that is half gone. It must not run on the loop's own thread, which it
// waits for.
PulseCapture::~PulseCapture() {
    if (loop_ && stream_) {
        pa_threaded_mainloop_lock(loop_);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_moved_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        pa_threaded_mainloop_unlock(loop_);
    }
    disconnectFromServer(loop_, context_);
}

// Returns a copy, because the loop's thread may replace the name when the stream moves. The name
// has its own mutex, so readers need not take the loop's lock.
std::string PulseCapture::sourceName() const {
    std::lock_guard<std::mutex> lock(nameMutex_);
    return sourceName_;
}

void PulseCapture::setSourceName(const std::string& name) {
    std::lock_guard<std::mutex> lock(nameMutex_);
    sourceName_ = name;
}

void PulseCapture::Callbacks::onContextState(pa_context* context, void* self) {
    auto* capture = static_cast<PulseCapture*>(self);
    // The flag is only ever set here, not cleared: a lost connection is final for this capture.
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) capture->failed_.store(true, std::memory_order_release);
    pa_threaded_mainloop_signal(capture->loop_, 0);
}

void PulseCapture::Callbacks::onStreamState(pa_stream* stream, void* self) {
    auto* capture = static_cast<PulseCapture*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) capture->failed_.store(true, std::memory_order_release);
    pa_threaded_mainloop_signal(capture->loop_, 0);
}

void PulseCapture::Callbacks::onRead(pa_stream* stream, size_t, void* self) {
    auto* capture = static_cast<PulseCapture*>(self);
    // Everything there is, read straight from the server's memory blocks.
    for (;;) {
        const void* data = nullptr;
        size_t bytes = 0;
        // Zero bytes means that the queue is empty. For a gap in the recording the library gives a
        // length but null data, and take_ is then called with that null and the gap's frame count.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
        capture->take_(capture->userdata_, static_cast<const int16_t*>(data), bytes / kFrameBytes);
        // Dropping the fragment ends the life of `data`, so take_ has to be done with it when it
        // returns; without the drop, the next peek would give the same fragment again.
        pa_stream_drop(stream);
    }
    // Called once per wake-up, after all fragments have been handed over, however many there were.
    capture->arrived_(capture->userdata_);
}

// The name is updated here and not when the move is requested, so it changes only once the server
// has moved the stream, whoever asked for that.
void PulseCapture::Callbacks::onMoved(pa_stream* stream, void* self) {
    if (const char* device = pa_stream_get_device_name(stream)) static_cast<PulseCapture*>(self)->setSourceName(device);
}

// Needs the loop's lock, which open() holds and the event callback has by running on the loop's
// thread. Giving up the reference does not cancel the request; its answer still goes to
// onServerInfo.
void PulseCapture::lookUpDefault() {
    if (pa_operation* operation = pa_context_get_server_info(context_, &Callbacks::onServerInfo, this))
        pa_operation_unref(operation);
}

void PulseCapture::Callbacks::onServerEvent(pa_context*, pa_subscription_event_type_t type, uint32_t, void* self) {
    // The type also carries the kind of event in other bits, so the facility is masked out before
    // comparing.
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
        static_cast<PulseCapture*>(self)->lookUpDefault();
}

void PulseCapture::Callbacks::onServerInfo(pa_context* context, const pa_server_info* info, void* self) {
    auto* capture = static_cast<PulseCapture*>(self);
    // Server events come for other changes too, and an unchanged default output ends the chain
    // here. The new name is stored at once, so a repeated event does not ask again.
    if (!info || !info->default_sink_name || capture->defaultSink_ == info->default_sink_name) return;
    capture->defaultSink_ = info->default_sink_name;
    if (pa_operation* operation = pa_context_get_sink_info_by_name(context, info->default_sink_name,
                                                                   &Callbacks::onDefaultSink, self))
        pa_operation_unref(operation);
}

void PulseCapture::Callbacks::onDefaultSink(pa_context* context, const pa_sink_info* info, int last, void* self) {
    auto* capture = static_cast<PulseCapture*>(self);
    // The closing call of the answer has `last` set and carries no sink.
    if (last || !info || !info->monitor_source_name || !capture->stream_) return;
    const char* device = pa_stream_get_device_name(capture->stream_);
    // Already recording from that monitor, for instance after being moved there by hand, so no
    // move is requested.
    if (device && std::string(device) == info->monitor_source_name) return;
    // The stream moves: its format and buffer stay, no frame is lost.
    if (pa_operation* operation = pa_context_move_source_output_by_name(context, pa_stream_get_index(capture->stream_),
                                                                        info->monitor_source_name, nullptr, nullptr))
        pa_operation_unref(operation);
}

}  // namespace platform::player
