// The gain on the samples the program is shown (never on what is played or
// recorded): none, a fixed number of decibels, or automatic. The automatic
// gain brings the loud moments of any source to one level, so that the
// picture is as bright at a low volume as at a high one: it measures each
// buffer's level (the mean of its magnitudes), falls fast when a buffer is
// louder than the level wanted and rises slowly when it is quieter (fast
// only until the first sound has been brought up), and holds through
// silence, so that the silence between songs is not lifted into noise.
// It depends only on the buffers and the time between them: in virtual time
// (1/15 s a frame) the same input gives the same samples.
#pragma once
#include <cstddef>
#include <cstdint>

#include "player/player.h"

namespace platform::player {

class SampleGain {
public:
    // The level the automatic gain brings the loud moments to: the mean
    // magnitude of a loud stretch of well-mastered music at full volume.
    static constexpr double kTargetLevel = 5000;
    // Buffers whose mean magnitude is below this are silence: the gain holds.
    static constexpr double kSilentLevel = 16;
    // The automatic gain's range, in decibels.
    static constexpr double kLeastDecibels = -20;
    static constexpr double kMostDecibels = 40;
    // How fast it rises: slowly, and fast only for the first sound.
    static constexpr double kRiseDecibelsPerSecond = 3;
    static constexpr double kFirstRiseSeconds = 0.25;  // time constant
    // How fast it falls: the time constant of its approach.
    static constexpr double kFallSeconds = 0.1;

    // Default counts as Off. Starts again from 0 dB.
    void set(platform::PlayerGain::Mode mode, double decibels = 0);
    // Scales `count` values in place (clipped to 16 bits); `seconds`: the
    // time since the buffer before (0 for the first).
    void apply(int16_t* values, size_t count, double seconds);
    // The gain applied to the last buffer.
    double decibels() const { return decibels_; }

private:
    void follow(double level, double seconds);

    platform::PlayerGain::Mode mode_ = platform::PlayerGain::Mode::Off;
    double decibels_ = 0;
    bool reached_ = false;  // the automatic gain has brought a sound up to the level once
};

}  // namespace platform::player
