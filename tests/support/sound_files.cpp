/*
 * Asks the callback for each sample, gathers them in one buffer and hands that to libsndfile in a
 * single write; a short write counts as failure.
 */
#include "support/sound_files.h"

#include <sndfile.h>

#include <vector>

bool writeSoundFile(const std::string& path, int format, int rate, int channels, long frames,
                    const std::function<short(long frame, int channel)>& sample) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    // Interleaved by frame: with 2 channels, channel 1 of frame 3 is at 3 * 2 + 1 = 7.
    std::vector<short> data(size_t(frames) * size_t(channels));
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) data[size_t(i) * size_t(channels) + size_t(c)] = sample(i, c);
    bool ok = sf_writef_short(file, data.data(), frames) == frames;
    sf_close(file);
    return ok;
}
