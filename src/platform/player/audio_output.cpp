// The default audio output that plays a timeline.
#include "player/audio_output.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "player/sdl_audio.h"

namespace platform::player {

namespace {
int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

namespace {
// The sound server is asked directly unless SDL_AUDIODRIVER names another
// of SDL's drivers first (disk, dummy, alsa...).
bool serverWanted() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (!driver || !*driver) return true;
    const std::string first = std::string(driver).substr(0, std::string(driver).find(','));
    return SDL_strcasecmp(first.c_str(), "pulseaudio") == 0 || SDL_strcasecmp(first.c_str(), "pipewire") == 0;
}
}  // namespace

AudioOutput::~AudioOutput() {
    close();
    if (sdlAudio_) quitAudioSubsystem();
}

bool AudioOutput::open(Timeline* timeline, const std::string& streamName, bool playing, std::string* why) {
    close();
    timeline_ = timeline;
    if (serverWanted()) {
        // Without a server (or when it refuses the stream) SDL's drivers
        // are tried: its own PulseAudio driver would find no server either.
        pulseStart_ = timeline_->playPosition();
        std::string ignored;
        pulse_ = PulseOutput::open(streamName, playing, &AudioOutput::fillPulse, &AudioOutput::pulseWritten, this,
                                   &ignored);
        if (pulse_) return true;
    }
    if (!sdlAudio_) {
        if (!initAudioSubsystem(why)) return false;
        sdlAudio_ = true;
    }
    // Read by SDL when the device opens: the sound server's stream name.
    if (streamName.empty())
        SDL_ResetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME);
    else
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, streamName.c_str());
    int obtained = 0;
    device_ = openStereoDevice(nullptr, false, 1024, &AudioOutput::callback, this, &obtained);
    if (device_ == 0) {
        if (why) *why = SDL_GetError();
        return false;
    }
    deviceFrames_ = obtained;
    setLastBuffer(timeline_->playPosition());
    if (playing) SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioOutput::play() {
    if (pulse_) {
        pulse_->play();
        return;
    }
    if (device_ == 0) return;
    setLastBuffer(timeline_->playPosition());
    SDL_PauseAudioDevice(device_, 0);
}

void AudioOutput::close() {
    pulse_.reset();
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
}

bool AudioOutput::rename(const std::string& streamName) {
    if (!pulse_) return false;
    pulse_->rename(streamName);
    return true;
}

int64_t AudioOutput::bufferFrames() const {
    if (pulse_) return pulse_->periodFrames();
    return device_ != 0 ? deviceFrames_ : 0;
}

void AudioOutput::runHook() const {
    if (void (*hook)() = hook_.load(std::memory_order_acquire)) hook();
}

void AudioOutput::callback(void* self, uint8_t* stream, int length) {
    auto* output = static_cast<AudioOutput*>(self);
    size_t frames = size_t(length) / 4;
    output->setLastBuffer(output->timeline_->playPosition());
    output->timeline_->consume(reinterpret_cast<int16_t*>(stream), frames);
    output->runHook();
}

void AudioOutput::fillPulse(void* self, int16_t* stereo, size_t frames) {
    static_cast<AudioOutput*>(self)->timeline_->consume(stereo, frames);
}

void AudioOutput::pulseWritten(void* self) { static_cast<AudioOutput*>(self)->runHook(); }

void AudioOutput::setLastBuffer(int64_t start) {
    const int64_t timeNs = nowNs();
    std::lock_guard<std::mutex> lock(lastMutex_);
    last_ = LastBuffer{start, timeNs};
}

int64_t AudioOutput::heardFrame() const {
    // The server knows what it has played.
    if (pulse_) return pulseStart_ + pulse_->heardFrames();
    // When the callback hands over a buffer that starts at frame P, the
    // device is playing the buffer before it: frame P - size, moving on at
    // the output rate until the next callback.
    LastBuffer last;
    {
        std::lock_guard<std::mutex> lock(lastMutex_);
        last = last_;
    }
    int64_t start = last.start;
    int64_t elapsedNs = std::max<int64_t>(0, nowNs() - last.timeNs);
    int64_t moved = std::min<int64_t>(deviceFrames_, elapsedNs * kOutputRate / 1000000000);
    return start - deviceFrames_ + moved;
}

}  // namespace platform::player
