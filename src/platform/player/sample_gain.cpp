/*
 * Scales 16-bit samples in place by a gain in decibels. In Auto mode apply measures the buffer's
 * mean magnitude, follow moves decibels_ towards the gain that would bring it to kTargetLevel, and
 * the same buffer is then scaled with the result.
 */
#include "player/sample_gain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform::player {

void SampleGain::set(platform::PlayerGain::Mode mode, double decibels) {
    mode_ = mode == platform::PlayerGain::Mode::Default ? platform::PlayerGain::Mode::Off : mode;
    decibels_ = mode_ == platform::PlayerGain::Mode::Fixed ? decibels : 0;
    reached_ = false;
}

void SampleGain::follow(double level, double seconds) {
    if (level < kSilentLevel) return;
    // A level of 500 wants 20 dB; one of 16 would want about 50 and is held to 40.
    const double wanted = std::clamp(20 * std::log10(kTargetLevel / level), kLeastDecibels, kMostDecibels);
    if (wanted < decibels_) {
        // A fall counts as reached too, so later rises are the slow ones.
        reached_ = true;
        decibels_ += (wanted - decibels_) * (1 - std::exp(-seconds / kFallSeconds));
    } else if (!reached_) {
        decibels_ += (wanted - decibels_) * (1 - std::exp(-seconds / kFirstRiseSeconds));
        if (wanted - decibels_ < 1) reached_ = true;
    } else {
        decibels_ = std::min(wanted, decibels_ + kRiseDecibelsPerSecond * seconds);
    }
}

void SampleGain::apply(int16_t* values, size_t count, double seconds) {
    if (mode_ == platform::PlayerGain::Mode::Off || count == 0) return;
    if (mode_ == platform::PlayerGain::Mode::Auto) {
        int64_t sum = 0;
        for (size_t i = 0; i < count; ++i) sum += std::abs(int(values[i]));
        follow(double(sum) / double(count), seconds);
    }
    if (decibels_ == 0) return;
    const double factor = std::pow(10.0, decibels_ / 20);
    for (size_t i = 0; i < count; ++i) values[i] = int16_t(std::clamp(std::lrint(values[i] * factor), -32768L, 32767L));
}

}  // namespace platform::player
