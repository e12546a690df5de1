// Capture: from the sound server itself where one runs (and SDL_AUDIODRIVER
// asks for no other of SDL's drivers), through a record stream of our own
// (source_pulse_capture.cpp); else through SDL audio, here. By default the
// player shows what the machine plays: the monitor of the default output
// where there is one, else the default input. PULSE_SOURCE, when set, names
// the source to capture from and takes precedence.
#include <SDL.h>

#include <atomic>

#include <cstdio>
#include <cstdlib>

#include "player/live_sound.h"
#include "player/player.h"
#include "player/pulse_server.h"
#include "player/sdl_audio.h"
#include "player/source.h"
#include "support/journal.h"
#include "support/quoted.h"

namespace platform::player {

namespace {

constexpr const char* kMonitorPrefix = "Monitor of ";

std::vector<std::string> captureDeviceNames() {
    std::vector<std::string> names;
    int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 1);
        if (name) names.emplace_back(name);
    }
    return names;
}

// The device to open ("" for the default input); false with *error when a
// named device does not exist.
bool chooseDevice(const std::string& requested, std::string* device, std::string* error) {
    std::vector<std::string> names = captureDeviceNames();
    if (!requested.empty()) {
        for (const std::string& name : names)
            if (name == requested) {
                *device = name;
                return true;
            }
        if (error) *error = "no capture device named \"" + requested + "\" (--list-devices shows them)";
        return false;
    }
    device->clear();
    const char* pulseSource = std::getenv("PULSE_SOURCE");
    if (pulseSource && *pulseSource) return true;  // the sound server's default is the one named there
    // The monitor of the default output, else any monitor.
    std::string wanted;
    char* outputName = nullptr;
    SDL_AudioSpec outputFormat{};
    if (SDL_GetDefaultAudioInfo(&outputName, &outputFormat, 0) == 0 && outputName) {
        wanted = std::string(kMonitorPrefix) + outputName;
        SDL_free(outputName);
    }
    for (const std::string& name : names)
        if (!wanted.empty() && name == wanted) {
            *device = name;
            return true;
        }
    for (const std::string& name : names)
        if (name.rfind(kMonitorPrefix, 0) == 0) {
            *device = name;
            return true;
        }
    return true;
}

class CaptureSource : public Source {
public:
    ~CaptureSource() override {
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        if (audioInit_) quitAudioSubsystem();
    }

    bool open(const std::string& requested, std::string* error) {
        std::string why;
        const PulseServerInfo server = sdlMayUsePulse() ? askPulseServer() : PulseServerInfo{};
        if (server.there && !server.hasInput) {
            if (error) *error = "no capture source: the sound server has no input";
            return false;
        }
        if (!initAudioSubsystem(&why)) {
            if (error) *error = "cannot start audio capture: " + why;
            return false;
        }
        audioInit_ = true;
        std::string device;
        if (!chooseDevice(requested, &device, error)) return false;
        if (journal::on())
            journal::record("PlayerCapture(" +
                            (device.empty() ? std::string("default") : platform::quoted(device.c_str())) + ")");
        device_ = openStereoDevice(device.empty() ? nullptr : device.c_str(), true, 512, &CaptureSource::callback, this,
                                   &bufferFrames_);
        if (device_ == 0) {
            // Without a device named here, the sound server's default source
            // is the one that PULSE_SOURCE names, when it is set.
            const char* pulseSource = std::getenv("PULSE_SOURCE");
            // Appended: GCC 12 warns falsely (-Wrestrict) on "\"" + std::string in Release.
            std::string name = "\"";
            name += device.empty() ? std::string("default") : device;
            name += '"';
            if (device.empty() && pulseSource && *pulseSource)
                name = std::string("\"") + pulseSource + "\" (named by PULSE_SOURCE)";
            if (error) *error = "cannot open the capture device " + name + ": " + SDL_GetError();
            return false;
        }
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void snapshotNow(int16_t* out) override { recent_.copyNewest(out); }
    bool recordsSound() const override { return true; }
    size_t copyPlayed(int64_t from, int64_t to, int16_t* out) override { return recent_.copyRange(from, to, out); }
    int64_t heardPosition() const override { return recent_.received(); }
    // A frame recorded stands at what it showed: the buffer published last
    // before it was drawn.
    int64_t shownPosition(std::chrono::steady_clock::time_point drawn) const override {
        return recent_.copiedBefore(drawn) - kShownBeforeTheEnd;
    }

    // The capture callbacks come once per buffer: a pace of 30 a second or
    // more is taken.
    bool pacePublishing(void (*hook)()) override {
        if (bufferFrames_ <= 0 || bufferFrames_ > kOutputRate / 30) return false;
        hook_.store(hook, std::memory_order_release);
        return true;
    }

private:
    static void callback(void* self, uint8_t* stream, int length) {
        auto* source = static_cast<CaptureSource*>(self);
        source->recent_.push(reinterpret_cast<const int16_t*>(stream), size_t(length) / 4);
        if (void (*hook)() = source->hook_.load(std::memory_order_acquire)) hook();
    }

    // Mutable: a reader fills a stall of the device with silence.
    mutable LiveSound recent_{kOutputRate};
    std::atomic<void (*)()> hook_{nullptr};
    int bufferFrames_ = 0;
    SDL_AudioDeviceID device_ = 0;
    bool audioInit_ = false;
};

}  // namespace

std::unique_ptr<Source> openCapture(const std::string& device, std::string* error) {
    if (pulseServerAskedDirectly()) {
        bool noServer = false;
        std::string opened;
        std::unique_ptr<Source> source = openPulseCapture(device, error, &noServer, &opened);
        if (source && journal::on()) journal::record("PlayerCapture(" + platform::quoted(opened.c_str()) + ")");
        // Without a server SDL's drivers are tried: its own PulseAudio
        // driver would find no server either.
        if (source || !noServer) return source;
    }
    auto source = std::make_unique<CaptureSource>();
    if (!source->open(device, error)) return nullptr;
    return source;
}

}  // namespace platform::player

void platform::listCaptureDevices() {
    // The server's sources: its name, a tab and its description. A server
    // with none is told of as SDL's audio tells it.
    std::vector<platform::player::CaptureDevice> sources;
    std::string why;
    if (platform::player::pulseServerAskedDirectly() && platform::player::listPulseSources(&sources, &why) &&
        !sources.empty()) {
        for (const auto& source : sources) std::printf("%s\t%s\n", source.name.c_str(), source.description.c_str());
        std::fflush(stdout);
        return;
    }
    if (!platform::player::initAudioSubsystem(&why)) {
        std::fprintf(stderr, "zelmor: no audio (%s)\n", why.c_str());
        return;
    }
    std::vector<std::string> names = platform::player::captureDeviceNames();
    for (const std::string& name : names) std::printf("%s\n", name.c_str());
    if (names.empty()) std::fprintf(stderr, "zelmor: no capture devices\n");
    std::fflush(stdout);
    platform::player::quitAudioSubsystem();
}
