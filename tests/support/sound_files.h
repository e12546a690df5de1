// Sound files written by the tests themselves, through libsndfile.
#pragma once
#include <functional>
#include <string>

// Writes `seconds` of 16-bit audio with `channels` channels at `rate`;
// sample(i, channel) gives each value. `format` is a libsndfile major
// format (SF_FORMAT_WAV, SF_FORMAT_FLAC, ...). False when it cannot.
bool writeSoundFile(const std::string& path, int format, int rate, int channels, double seconds,
                    const std::function<short(long frame, int channel)>& sample);
