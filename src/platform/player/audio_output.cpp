// The timeline that files and the demo are decoded into, the default audio
// output that plays it, and the source that ties the two together.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "player/player_internal.h"

namespace platform::player {

namespace {
int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

int16_t ToSample16(float value) {
    float scaled = value * 32768.0f;
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32768.0f) return -32768;
    return int16_t(std::lrint(scaled));
}

// ---- Timeline -------------------------------------------------------------

Timeline::Timeline(std::unique_ptr<FrameStream> stream) : stream_(std::move(stream)), ring_(size_t(kCapacity) * 2, 0) {}

void Timeline::fill(int64_t target) {
    int64_t written = write_.load(std::memory_order_relaxed);
    while (!ended_ && written < target) {
        // Never overwrite what the consumer has still to take, nor the frames
        // just behind it that the read-back shows.
        int64_t limit = play_.load(std::memory_order_acquire) - kKeepBehind + kCapacity;
        int64_t room = std::min(target, limit) - written;
        if (room <= 0) break;
        int64_t slot = written % kCapacity;
        size_t frames = size_t(std::min({room, kCapacity - slot, int64_t(4096)}));
        size_t got = stream_->read(&ring_[size_t(slot) * 2], frames);
        if (got == 0) {
            ended_ = true;
            break;
        }
        written += int64_t(got);
        write_.store(written, std::memory_order_release);
    }
}

void Timeline::copyEnding(int64_t end, int16_t* out) const {
    int64_t written = write_.load(std::memory_order_acquire);
    int64_t oldest = written - kCapacity;
    for (int i = 0; i < kPairs; ++i) {
        int64_t frame = end - kPairs + i;
        copyFrame(frame, frame >= 0 && frame < written && frame >= oldest, &out[2 * i]);
    }
}

size_t Timeline::copyRange(int64_t from, int64_t to, int16_t* out) const {
    int64_t written = write_.load(std::memory_order_acquire);
    int64_t oldest = written - kCapacity;
    to = std::min(to, written);
    for (int64_t frame = from; frame < to; ++frame)
        copyFrame(frame, frame >= 0 && frame >= oldest, &out[2 * (frame - from)]);
    return to > from ? size_t(to - from) : 0;
}

void Timeline::copyFrame(int64_t frame, bool present, int16_t* out) const {
    if (present) {
        size_t slot = size_t(frame % kCapacity) * 2;
        out[0] = ring_[slot];
        out[1] = ring_[slot + 1];
    } else {
        out[0] = 0;
        out[1] = 0;
    }
}

void Timeline::consume(int16_t* out, size_t frames) {
    int64_t position = play_.load(std::memory_order_relaxed);
    int64_t written = write_.load(std::memory_order_acquire);
    for (size_t i = 0; i < frames; ++i) {
        int64_t frame = position + int64_t(i);
        copyFrame(frame, frame < written, &out[2 * i]);
    }
    play_.store(position + int64_t(frames), std::memory_order_release);
}

// ---- SDL audio ------------------------------------------------------------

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

// ---- PlaybackSource -------------------------------------------------------

PlaybackSource::PlaybackSource(std::unique_ptr<FrameStream> stream, double seconds, bool mute, bool virtualTime,
                               int rate)
    : timeline_(std::move(stream)), seconds_(seconds), virtual_(virtualTime), rate_(rate) {
    start_ = std::chrono::steady_clock::now();
    if (virtual_) return;  // nothing is played; frames are decoded as they are shown
    timeline_.fillAhead();
    followTrack(0);
    if (mute) return;  // silent, at real speed, on the clock
    std::string why;
    // Opened now, so that a missing output is told at once; played from the
    // program's registration on, so that the sound starts with the picture.
    if (!output_.open(&timeline_, title_, false, &why))
        std::fprintf(stderr, "zelmor: no audio output (%s); playing silently\n", why.c_str());
}

void PlaybackSource::programRegistered() {
    if (virtual_ || started_) return;
    started_ = true;
    start_ = std::chrono::steady_clock::now();
    output_.play();
}

PlaybackSource::~PlaybackSource() {
    output_.close();
    setNowPlaying("");
}

int64_t PlaybackSource::clockFrame() const {
    if (!started_) return 0;
    auto elapsed = std::chrono::steady_clock::now() - start_;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() * kOutputRate / 1000000000;
}

int64_t PlaybackSource::heardFrame() const { return output_.isOpen() ? output_.heardFrame() : clockFrame(); }

void PlaybackSource::followTrack(int64_t frame) {
    // Forward only: a track that starts no later than the one followed is
    // not taken, so an estimate of the heard frame that steps back a little
    // (as it does after the output is opened again) changes nothing.
    int64_t first = 0;
    std::string title = timeline_.titles().at(frame, &first);
    if (first <= trackStart_) return;
    trackStart_ = first;
    if (title == title_) return;
    title_ = title;
    setNowPlaying(title_);
    if (virtual_ || !output_.isOpen()) return;
    if (output_.rename(title_)) return;
    // SDL names a stream only when it opens the device: the output is opened
    // again under the new name.
    reopenOutput();
}

void PlaybackSource::reopenOutput() {
    // Going on from the frame being heard (the timeline keeps the frames
    // just behind the play position), so nothing the device still held is
    // lost; without an output, on the clock from there.
    int64_t heard = std::max<int64_t>(0, output_.heardFrame());
    output_.close();
    timeline_.setPlayPosition(heard);
    std::string why;
    if (!output_.open(&timeline_, title_, started_, &why))
        std::fprintf(stderr, "zelmor: no audio output (%s); playing silently\n", why.c_str());
    start_ = std::chrono::steady_clock::now() - std::chrono::nanoseconds(heard * 1000000000 / kOutputRate);
}

void PlaybackSource::service() {
    if (virtual_) return;
    // The sound server went away: another output (or the clock) goes on.
    if (output_.failed()) reopenOutput();
    if (!output_.isOpen()) timeline_.setPlayPosition(clockFrame());
    timeline_.fillAhead();
    int64_t heard = heardFrame();
    followTrack(std::max<int64_t>(0, heard));
    finished_ = started_ && timeline_.ended() && heard >= timeline_.endFrame();
}

bool PlaybackSource::pacePublishing(void (*hook)()) {
    // The output's callbacks come once per buffer: a pace of 30 a second or
    // more is taken.
    const int64_t frames = output_.bufferFrames();
    if (frames <= 0 || frames > kOutputRate / 30) return false;
    output_.setBufferHook(hook);
    return true;
}

void PlaybackSource::snapshotNow(int16_t* out) { timeline_.copyEnding(heardFrame(), out); }

void PlaybackSource::snapshotAt(int64_t end, int16_t* out) {
    timeline_.setPlayPosition(end);
    timeline_.fill(end);
    timeline_.copyEnding(end, out);
    followTrack(std::max<int64_t>(0, end - 1));
}

bool PlaybackSource::endedBefore(int64_t frame) {
    timeline_.fill(frame);
    return timeline_.endedBefore(frame);
}

size_t PlaybackSource::copyPlayed(int64_t from, int64_t to, int16_t* out) {
    if (!virtual_) return timeline_.copyRange(from, to, out);  // decoded ahead by service()
    if (timeline_.playPosition() < to) timeline_.setPlayPosition(to);
    timeline_.fill(to);
    return timeline_.copyRange(from, to, out);
}

// ---- RecentFrames ---------------------------------------------------------

RecentFrames::RecentFrames() : ring_(size_t(kValues), 0) {}

void RecentFrames::push(const int16_t* stereo, size_t frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the newest kPairs frames can matter.
    if (frames > size_t(kPairs)) {
        if (stereo) stereo += (frames - kPairs) * 2;
        frames = kPairs;
    }
    for (size_t i = 0; i < frames; ++i) {
        ring_[next_ * 2] = stereo ? stereo[2 * i] : 0;
        ring_[next_ * 2 + 1] = stereo ? stereo[2 * i + 1] : 0;
        next_ = (next_ + 1) % size_t(kPairs);
    }
}

void RecentFrames::copy(int16_t* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < size_t(kPairs); ++i) {
        size_t slot = (next_ + i) % size_t(kPairs);
        out[2 * i] = ring_[slot * 2];
        out[2 * i + 1] = ring_[slot * 2 + 1];
    }
}

}  // namespace platform::player
