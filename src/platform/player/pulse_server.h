// What the PulseAudio server (or PipeWire's PulseAudio service) offers,
// asked over a short connection of our own: SDL's PulseAudio driver cannot
// start on a server without a default output or input (it dereferences
// their names), so it is never started there.
#pragma once
#include <chrono>

namespace platform::player {

struct PulseServerInfo {
    // A server took the connection (it may still have failed to answer).
    bool there = false;
    // It named a default output (sink) and a default input (source).
    bool hasOutput = false;
    bool hasInput = false;
};

// Asks the default server (PULSE_SERVER and the desktop's settings apply;
// none is started), waiting at most `timeout`. Any task; blocks.
PulseServerInfo askPulseServer(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

// True when the sound server is asked directly, by a stream of our own
// (output, capture): unless SDL_AUDIODRIVER names another of SDL's drivers
// first (disk, dummy, alsa...).
bool pulseServerAskedDirectly();

// True when SDL's audio could pick its PulseAudio driver: SDL_AUDIODRIVER is
// unset or names pulseaudio (or pipewire, which stands on the same kind of
// server here) among its drivers.
bool sdlMayUsePulse();

}  // namespace platform::player
