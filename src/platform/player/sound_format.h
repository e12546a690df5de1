// The player's sound: interleaved signed 16-bit stereo at kOutputRate, and
// the buffer of the newest frames that it publishes.
#pragma once
#include <cmath>
#include <cstdint>

namespace platform::player {

constexpr int kOutputRate = 44100;
// The published buffer: the newest 1024 stereo pairs.
constexpr int kPairs = 1024;
constexpr int kValues = kPairs * 2;
// The picture of a published buffer shows mostly its oldest half (the grid
// reads its first 512 pairs): the newest frame it shows lies this many
// frames before the buffer's end, so a sound shows from then on.
constexpr int64_t kShownBeforeTheEnd = kPairs / 2;

// Converts float samples (nominal range -1..1) to 16 bits, clipped.
inline int16_t ToSample16(float value) {
    float scaled = value * 32768.0f;
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32768.0f) return -32768;
    return int16_t(std::lrint(scaled));
}

}  // namespace platform::player
