// The built-in demo: 32 seconds of our own music, synthesised as it plays.
// A kick on every beat at 120 beats a minute, a hi-hat on the off-beats
// panned right, a bass line panned left, a chord pad with the two sides
// detuned, and an overall loudness that rises and falls every 16 seconds.
// Every frame is a pure function of its index, so two runs are identical.
// Played in a loop it starts again after its 32 seconds (it fades in and out
// at its ends, so the seam is silent).
#include <algorithm>
#include <cmath>

#include "player/source.h"

namespace platform::player {

namespace {

constexpr double kSeconds = 32.0;
constexpr int64_t kFrames = int64_t(kSeconds * kOutputRate);
constexpr double kPi = 3.14159265358979323846;
constexpr double kBeat = 0.5;  // seconds

// Deterministic noise in -1..1 from a frame index.
double noise(int64_t n) {
    uint64_t x = uint64_t(n) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return double(x >> 11) / double(1ull << 52) - 1.0;
}

void synthesise(int64_t n, double* left, double* right) {
    double t = double(n) / kOutputRate;
    double beatTime = std::fmod(t, kBeat);
    int64_t beat = int64_t(t / kBeat);
    int64_t bar = beat / 4;

    // Kick: a sine falling from 150 Hz to 45 Hz with a fast decay; the
    // phase is the integral of the falling frequency.
    const double decay = 18.0;
    double phase = 2 * kPi * (45.0 * beatTime + (150.0 - 45.0) * (1 - std::exp(-beatTime * decay)) / decay);
    double kick = std::sin(phase) * std::exp(-beatTime * 9.0) * 0.55;

    // Hi-hat on the off-beats.
    double offBeat = std::fmod(t + kBeat / 2, kBeat);
    double hat = noise(n) * std::exp(-offBeat * 40.0) * 0.22;

    // Bass: one note per bar, a rounded square wave.
    static const double bassNotes[] = {55.0, 55.0, 65.41, 49.0};
    double bassFrequency = bassNotes[bar % 4];
    double bassWave = std::tanh(3.0 * std::sin(2 * kPi * bassFrequency * t));
    double bass = bassWave * 0.18 * (0.6 + 0.4 * std::exp(-beatTime * 4.0));

    // Pad: a minor chord, each side slightly detuned.
    static const double chord[] = {220.0, 261.63, 329.63};
    double padLeft = 0, padRight = 0;
    for (double f : chord) {
        padLeft += std::sin(2 * kPi * f * t);
        padRight += std::sin(2 * kPi * f * 1.004 * t);
    }
    double padLevel = 0.05 * (0.5 + 0.5 * std::sin(2 * kPi * t / 8.0));

    // Loudness rising and falling, and short fades at both ends.
    double swell = 0.3 + 0.7 * (0.5 - 0.5 * std::cos(2 * kPi * t / 16.0));
    double edge = std::min({1.0, t / 0.05, (kSeconds - t) / 0.05});

    double l = kick + hat * 0.35 + bass + padLeft * padLevel;
    double r = kick + hat + bass * 0.45 + padRight * padLevel;
    *left = l * swell * edge;
    *right = r * swell * edge;
}

// One track, "Demo", that can be played from any frame (each is a pure
// function of its index); looped, each round is the track again.
class DemoStream : public FrameStream {
public:
    explicit DemoStream(bool loop) : loop_(loop) { begin(0, 0, 0); }

    size_t read(int16_t* stereo, size_t frames) override {
        size_t done = 0;
        if (loop_ && next_ == kFrames) begin(produced_, 0, 0);
        while (done < frames && next_ < kFrames) {
            double l, r;
            synthesise(next_, &l, &r);
            stereo[done * 2] = ToSample16(float(l));
            stereo[done * 2 + 1] = ToSample16(float(r));
            ++done;
            ++next_;
        }
        produced_ += int64_t(done);
        return done;
    }

    bool moveTo(int64_t at, int index, int64_t position, uint64_t serial) override {
        if (index != 0 || position < 0 || position > kFrames) return false;
        begin(at, position, serial);
        return true;
    }
    bool loops() const override { return loop_; }

private:
    // The track from `position` on, as frame `at` of the stream.
    void begin(int64_t at, int64_t position, uint64_t serial) {
        TrackInfo info;
        info.title = info.tagTitle = "Demo";
        info.frames = kFrames;
        info.seekable = true;
        info.serial = serial ? serial : newSerial();
        titles_.add(at, info, position);
        produced_ = at;
        next_ = position;
    }

    bool loop_;
    int64_t next_ = 0;  // the track's next frame
    int64_t produced_ = 0;  // the stream's next frame
};

}  // namespace

std::unique_ptr<FrameStream> openDemo(double* seconds, bool loop) {
    if (seconds) *seconds = kSeconds;
    return std::make_unique<DemoStream>(loop);
}

}  // namespace platform::player
