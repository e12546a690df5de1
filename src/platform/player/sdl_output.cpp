// The output driver of SDL: a device opened through SDL's audio (its ALSA,
// PulseAudio or PipeWire driver, or the one SDL_AUDIODRIVER names), filled
// from SDL's callback on SDL's audio thread.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "player/sdl_audio.h"
#include "player/sound_output.h"

namespace platform::player {

namespace {

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class SdlOutput : public SoundOutput {
public:
    explicit SdlOutput(OutputFeed& feed) : feed_(feed) {}
    ~SdlOutput() override {
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        if (subsystem_) quitAudioSubsystem();
    }

    bool open(const std::string& streamName, bool playing, std::string* why) {
        if (!initAudioSubsystem(why)) return false;
        subsystem_ = true;
        // Read by SDL when the device opens: the sound server's stream name.
        if (streamName.empty())
            SDL_ResetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME);
        else
            SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, streamName.c_str());
        int obtained = 0;
        device_ = openStereoDevice(nullptr, false, 1024, &SdlOutput::callback, this, &obtained);
        if (device_ == 0) {
            if (why) *why = SDL_GetError();
            return false;
        }
        deviceFrames_ = obtained;
        setLastBuffer(feed_.position());
        if (playing) SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void play() override {
        setLastBuffer(feed_.position());
        SDL_PauseAudioDevice(device_, 0);
    }
    // SDL names a stream only when it opens the device.
    bool rename(const std::string&) override { return false; }
    int64_t heardFrame() const override {
        // When the callback hands over a buffer that starts at frame P, the
        // device is playing the buffer before it: frame P - size, moving on at
        // the output rate until the next callback.
        LastBuffer last;
        {
            std::lock_guard<std::mutex> lock(lastMutex_);
            last = last_;
        }
        int64_t elapsedNs = std::max<int64_t>(0, nowNs() - last.timeNs);
        int64_t moved = std::min<int64_t>(deviceFrames_, elapsedNs * kOutputRate / 1000000000);
        return last.start - deviceFrames_ + moved;
    }
    int64_t bufferFrames() const override { return deviceFrames_; }

private:
    static void callback(void* self, uint8_t* stream, int length) {
        auto* output = static_cast<SdlOutput*>(self);
        size_t frames = size_t(length) / 4;
        output->setLastBuffer(output->feed_.position());
        output->feed_.fill(reinterpret_cast<int16_t*>(stream), frames);
        output->feed_.bufferDone();
    }
    // The callback's newest buffer: the frame it started at and when, kept
    // together so that a reader never pairs one buffer's start with
    // another's time.
    struct LastBuffer {
        int64_t start = 0;
        int64_t timeNs = 0;
    };
    void setLastBuffer(int64_t start) {
        const int64_t timeNs = nowNs();
        std::lock_guard<std::mutex> lock(lastMutex_);
        last_ = LastBuffer{start, timeNs};
    }

    OutputFeed& feed_;
    bool subsystem_ = false;  // SDL's audio subsystem is initialised for this output
    uint32_t device_ = 0;
    int64_t deviceFrames_ = 0;
    mutable std::mutex lastMutex_;
    LastBuffer last_;
};

}  // namespace

const OutputDriver kSdlOutputDriver = {
    "sdl",
    [] { return true; },
    [](OutputFeed& feed, const std::string& streamName, bool playing,
       std::string* why) -> std::unique_ptr<SoundOutput> {
        auto output = std::make_unique<SdlOutput>(feed);
        if (!output->open(streamName, playing, why)) return nullptr;
        return output;
    },
    false,
};

}  // namespace platform::player
