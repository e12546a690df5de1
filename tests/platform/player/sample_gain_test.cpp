// The gain on the samples the program is shown: fixed, off, and automatic
// (the same picture level whatever the volume; falls fast, rises slowly,
// holds through silence).
#include "player/sample_gain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using platform::PlayerGain;
using platform::player::SampleGain;

constexpr size_t kValues = 2048;  // one published buffer
constexpr double kFrame = 1.0 / 15;  // the time between buffers in virtual time

// One buffer of a piece of music at `scale` of full volume: a tone whose
// loudness swings with a beat at 2 Hz and a bar at 0.5 Hz, at time `t`.
std::vector<int16_t> music(double t, double scale) {
    std::vector<int16_t> values(kValues);
    const double beat = 0.3 + 0.7 * std::abs(std::sin(2 * M_PI * 1.0 * t));
    const double bar = 0.6 + 0.4 * std::sin(2 * M_PI * 0.5 * t);
    for (size_t i = 0; i < kValues; i += 2) {
        const double s = std::sin(2 * M_PI * 220 * (t + double(i / 2) / 44100));
        values[i] = values[i + 1] = int16_t(std::lrint(12000 * scale * beat * bar * s));
    }
    return values;
}

double meanMagnitude(const std::vector<int16_t>& values) {
    double sum = 0;
    for (int16_t v : values) sum += std::abs(int(v));
    return sum / double(values.size());
}

// Runs `seconds` of music at `scale` through the gain from `t` on, one buffer
// a frame; returns the mean magnitude of what comes out over the last
// `measured` seconds.
double run(SampleGain& gain, double& t, double seconds, double scale, double measured = 0) {
    double sum = 0;
    int counted = 0;
    for (const double end = t + seconds; t < end - 1e-9; t += kFrame) {
        std::vector<int16_t> values = music(t, scale);
        gain.apply(values.data(), values.size(), kFrame);
        if (t >= end - measured) {
            sum += meanMagnitude(values);
            ++counted;
        }
    }
    return counted ? sum / counted : 0;
}

TEST(SampleGain, OffLeavesTheSamplesAndAFixedGainScalesThemWithinSixteenBits) {
    const std::vector<int16_t> in = {0, 1000, -1000, 20000, -20000, 32767, -32768};
    struct Case {
        PlayerGain::Mode mode;
        double decibels;
        std::vector<int16_t> out;
    };
    const Case cases[] = {
        {PlayerGain::Mode::Default, 12, in},
        {PlayerGain::Mode::Off, 12, in},
        {PlayerGain::Mode::Fixed, 0, in},
        {PlayerGain::Mode::Fixed, 20 * std::log10(2.0), {0, 2000, -2000, 32767, -32768, 32767, -32768}},
        {PlayerGain::Mode::Fixed, -20 * std::log10(2.0), {0, 500, -500, 10000, -10000, 16384, -16384}},
    };
    for (const Case& c : cases) {
        SampleGain gain;
        gain.set(c.mode, c.decibels);
        std::vector<int16_t> values = in;
        // Fixed does not follow the level: a second buffer is scaled alike.
        for (int pass = 0; pass < 2; ++pass) {
            values = in;
            gain.apply(values.data(), values.size(), kFrame);
        }
        EXPECT_EQ(c.out, values) << int(c.mode) << " " << c.decibels;
    }
}

// The done-when of the feature: the system's volume at 35, 50, 70 and 100 %
// (a cubic volume curve: 0.043, 0.125, 0.343, 1 of the amplitude) gives the
// same level of the samples shown, once the gain has settled.
TEST(SampleGain, AutomaticBringsEveryVolumeToOneLevel) {
    std::vector<double> levels;
    for (double scale : {1.0, 0.343, 0.125, 0.043}) {
        SampleGain gain;
        gain.set(PlayerGain::Mode::Auto);
        double t = 0;
        levels.push_back(run(gain, t, 30, scale, 10));
    }
    for (size_t i = 1; i < levels.size(); ++i) EXPECT_NEAR(levels[0], levels[i], levels[0] * 0.05) << i;
    EXPECT_GT(levels[0], SampleGain::kTargetLevel * 0.3);
    EXPECT_LT(levels[0], SampleGain::kTargetLevel * 1.2);
}

TEST(SampleGain, AutomaticRisesFastOnlyAtFirstThenFallsFastAndRisesSlowly) {
    SampleGain gain;
    gain.set(PlayerGain::Mode::Auto);
    double t = 0;
    // The first sound, at 35 % volume, is brought up within two seconds.
    run(gain, t, 2, 0.043);
    const double early = gain.decibels();
    run(gain, t, 20, 0.043);
    EXPECT_NEAR(gain.decibels(), early, 2);
    const double settled = gain.decibels();
    // Twenty decibels louder: within a third of a second the gain is down by
    // nearly as much.
    run(gain, t, 1.0 / 3, 0.43);
    EXPECT_LT(gain.decibels(), settled - 17);
    run(gain, t, 10, 0.43);
    const double loud = gain.decibels();
    // Back to the quiet level: it rises by at most its slow rate.
    run(gain, t, 2, 0.043);
    EXPECT_GT(gain.decibels(), loud + 1);
    EXPECT_LE(gain.decibels(), loud + 2 * SampleGain::kRiseDecibelsPerSecond + 1e-9);
}

TEST(SampleGain, AutomaticHoldsThroughSilence) {
    SampleGain gain;
    gain.set(PlayerGain::Mode::Auto);
    double t = 0;
    run(gain, t, 10, 0.125);
    const double before = gain.decibels();
    ASSERT_GT(before, 10);
    // A minute of silence, and of the faintest noise, lifts nothing.
    for (int n = 0; n < 15 * 60; ++n) {
        std::vector<int16_t> values(kValues, 0);
        for (size_t i = 0; i < kValues; i += 7) values[i] = int16_t(n % 2 ? 3 : -3);
        const std::vector<int16_t> in = values;
        gain.apply(values.data(), values.size(), kFrame);
        EXPECT_EQ(before, gain.decibels());
        if (n == 0) { EXPECT_NE(in, values) << "the gain still applies to what is there"; }
    }
}

}  // namespace
