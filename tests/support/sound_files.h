// Sound files written by the tests themselves, through libsndfile.
#pragma once
#include <functional>
#include <string>

// Writes `frames` frames of audio with `channels` channels at `rate`;
// sample(i, channel) gives each value. `format` is a whole libsndfile
// format (SF_FORMAT_WAV | SF_FORMAT_PCM_16, ...). False when it cannot.
bool writeSoundFile(const std::string& path, int format, int rate, int channels, long frames,
                    const std::function<short(long frame, int channel)>& sample);
