/*
 * Connects briefly to the default PulseAudio server and reports whether one is there and names a
 * default output and input. askPulseServer drives its own main loop on the calling thread, so
 * onServerInfo runs inside pa_mainloop_dispatch and shares Asking with the loop without a lock.
 * The other two functions read only SDL_AUDIODRIVER: one judges its first entry, the other its
 * whole list.
 */
#include "player/pulse_server.h"

#include <pulse/pulseaudio.h>
#include <strings.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace platform::player {

namespace {
struct Asking {
    PulseServerInfo info;
    bool answered = false;
};

// A null server means the query failed: answered still ends the loop, and both flags stay false.
void onServerInfo(pa_context*, const pa_server_info* server, void* userdata) {
    auto* asking = static_cast<Asking*>(userdata);
    asking->answered = true;
    if (!server) return;
    asking->info.hasOutput = server->default_sink_name && *server->default_sink_name;
    asking->info.hasInput = server->default_source_name && *server->default_source_name;
}
}  // namespace

PulseServerInfo askPulseServer(std::chrono::milliseconds timeout) {
    Asking asking;
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return asking.info;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Zelmor");
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        bool asked = false;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            // Past connecting, a server holds the other end.
            if (state == PA_CONTEXT_AUTHORIZING || state == PA_CONTEXT_SETTING_NAME || state == PA_CONTEXT_READY)
                asking.info.there = true;
            if (!PA_CONTEXT_IS_GOOD(state) || asking.answered) break;
            // The loop passes here again on each wake-up until the answer comes; asked keeps it to
            // one query.
            if (state == PA_CONTEXT_READY && !asked) {
                asked = true;
                if (pa_operation* operation = pa_context_get_server_info(context, onServerInfo, &asking))
                    pa_operation_unref(operation);
            }
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            // A negative timeout would make pa_mainloop_prepare wait without limit, so the loop
            // ends before one can reach it.
            if (left.count() <= 0) break;
            if (pa_mainloop_prepare(loop, int(left.count())) < 0 || pa_mainloop_poll(loop) < 0 ||
                pa_mainloop_dispatch(loop) < 0)
                break;
        }
        pa_context_disconnect(context);
    }
    if (context) pa_context_unref(context);
    pa_mainloop_free(loop);
    return asking.info;
}

bool pulseServerAskedDirectly() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (!driver || !*driver) return true;
    // Without a comma, find gives npos and substr keeps the whole value. "alsa,pulseaudio" gives
    // "alsa", so the result is false here while sdlMayUsePulse returns true.
    const std::string first = std::string(driver).substr(0, std::string(driver).find(','));
    return strcasecmp(first.c_str(), "pulseaudio") == 0 || strcasecmp(first.c_str(), "pipewire") == 0;
}

bool sdlMayUsePulse() {
    const char* drivers = std::getenv("SDL_AUDIODRIVER");
    if (!drivers || !*drivers) return true;
    std::stringstream list(drivers);
    std::string driver;
    while (std::getline(list, driver, ','))
        if (strcasecmp(driver.c_str(), "pulseaudio") == 0 || strcasecmp(driver.c_str(), "pipewire") == 0) return true;
    return false;
}

}  // namespace platform::player
