#include "player/sdl_audio.h"

#include "player/pulse_server.h"

#include <SDL.h>
#include <dlfcn.h>

#include "player/sound_format.h"

namespace platform::player {

namespace {

// alsa-lib writes its own lines ("ALSA lib pcm.c:...") on standard error
// when SDL's ALSA driver finds no device; our one line says what happened.
// SDL loads alsa-lib itself, so its error handler is set through the same
// library, loaded here first and kept loaded.
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsa() {
    static bool done = false;
    if (done) return;
    done = true;
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return;  // no ALSA: nothing to silence
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler) setHandler(&ignoreAlsaError);
}

}  // namespace

bool initAudioSubsystem(std::string* why) {
    silenceAlsa();
    // Monitors of the outputs are listed among the capture devices, so that
    // the capture source can show what the machine plays.
    SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Zelmor");
    // Audio may start before video: SDL must not take SIGINT and SIGTERM
    // either way, so that Ctrl-C reaches the program through dos.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL's PulseAudio driver cannot start on a server without a default
    // output or input: SDL's audio is not started there at all.
    if (!SDL_WasInit(SDL_INIT_AUDIO) && sdlMayUsePulse()) {
        const PulseServerInfo server = askPulseServer();
        if (server.there && !(server.hasOutput && server.hasInput)) {
            if (why)
                *why = !server.hasOutput && !server.hasInput ? "the sound server has no output and no input"
                       : !server.hasOutput                   ? "the sound server has no output"
                                                             : "the sound server has no input";
            return false;
        }
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (why) *why = SDL_GetError();
        return false;
    }
    return true;
}

void quitAudioSubsystem() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

void releaseSdlThreadState() { SDL_TLSCleanup(); }

uint32_t openStereoDevice(const char* name, bool capture, int samples, void (*callback)(void*, uint8_t*, int),
                          void* userdata, int* obtainedSamples) {
    SDL_AudioSpec want{};
    want.freq = kOutputRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = Uint16(samples);
    want.callback = callback;
    want.userdata = userdata;
    SDL_AudioSpec have{};
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(name, capture ? 1 : 0, &want, &have, 0);
    if (device != 0 && obtainedSamples) *obtainedSamples = have.samples;
    return device;
}

}  // namespace platform::player
