// Sound files through libsndfile (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3 and
// the other formats it reads), played one after the other: mono goes to both
// channels, more channels are mixed down to stereo, and other sample rates
// are resampled (linearly) to the output rate.
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "player/player_internal.h"

namespace player {

namespace {

// Opens a sound file for reading; null for a file that cannot be read or
// has no channels, with *why naming it and the reason.
SNDFILE* openSoundFile(const std::string& path, SF_INFO* info, std::string* why) {
    const std::string name = "cannot read \"" + path + "\": ";
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *why = name + "it is a directory";
        return nullptr;
    }
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, info);
    if (!file) {
        *why = name + sf_strerror(nullptr);
        return nullptr;
    }
    if (info->channels < 1 || info->samplerate < 1) {
        *why = name + "no channels or no sample rate";
        sf_close(file);
        return nullptr;
    }
    return file;
}

void say(const std::string& line) { std::fprintf(stderr, "zelmor: %s\n", line.c_str()); }

constexpr size_t kChunk = 4096;

bool isLeft(int position) {
    switch (position) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
    case SF_CHANNEL_MAP_REAR_LEFT:
    case SF_CHANNEL_MAP_SIDE_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
    case SF_CHANNEL_MAP_TOP_REAR_LEFT:
    case SF_CHANNEL_MAP_AMBISONIC_B_Y:
        return true;
    default:
        return false;
    }
}

bool isRight(int position) {
    switch (position) {
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_REAR_RIGHT:
    case SF_CHANNEL_MAP_SIDE_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
        return true;
    default:
        return false;
    }
}

class FileStream : public FrameStream {
public:
    explicit FileStream(std::vector<std::string> paths) : paths_(std::move(paths)) {}
    ~FileStream() override { closeCurrent(); }

    size_t read(int16_t* stereo, size_t frames) override {
        size_t done = 0;
        while (done < frames) {
            if (!file_ && !openNext()) break;
            size_t got = readCurrent(stereo + done * 2, frames - done);
            if (got == 0)
                closeCurrent();
            else
                done += got;
        }
        return done;
    }

private:
    bool openNext() {
        while (next_ < paths_.size()) {
            const std::string& path = paths_[next_++];
            SF_INFO info{};
            std::string why;
            SNDFILE* file = openSoundFile(path, &info, &why);
            if (!file) {
                say(why);
                continue;
            }
            file_ = file;
            path_ = path;
            channels_ = info.channels;
            inRate_ = info.samplerate;
            setUpMixdown();
            raw_.assign(kChunk * size_t(channels_), 0.0f);
            input_.clear();
            inputBase_ = 0;
            inputEnded_ = false;
            outIndex_ = 0;
            return true;
        }
        return false;
    }

    void closeCurrent() {
        if (file_) sf_close(file_);
        file_ = nullptr;
    }

    // The weights of each channel in the left and the right output: its own
    // side fully, centre (and unplaced) channels at -3 dB on both; each side
    // normalised so that the mix cannot clip. Without a channel map, even
    // channels count as left and odd ones as right.
    void setUpMixdown() {
        left_.assign(size_t(channels_), 0.0f);
        right_.assign(size_t(channels_), 0.0f);
        if (channels_ == 1) {
            left_[0] = right_[0] = 1.0f;
            return;
        }
        if (channels_ == 2) {
            left_[0] = right_[1] = 1.0f;
            return;
        }
        std::vector<int> map(size_t(channels_), 0);
        bool haveMap = sf_command(file_, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                                  int(sizeof(int) * map.size())) == SF_TRUE;
        for (int c = 0; c < channels_; ++c) {
            if (!haveMap) {
                (c % 2 == 0 ? left_ : right_)[size_t(c)] = 1.0f;
            } else if (isLeft(map[size_t(c)])) {
                left_[size_t(c)] = 1.0f;
            } else if (isRight(map[size_t(c)])) {
                right_[size_t(c)] = 1.0f;
            } else {
                left_[size_t(c)] = right_[size_t(c)] = 0.70710678f;
            }
        }
        for (auto* weights : {&left_, &right_}) {
            float sum = 0;
            for (float w : *weights) sum += w;
            if (sum > 0)
                for (float& w : *weights) w /= sum;
        }
    }

    // Decodes up to kChunk frames and appends them, mixed to stereo, to the
    // input; false at the end of the file (or on a decoding error, reported).
    bool pullInput(size_t frames) {
        frames = std::min(frames, kChunk);
        sf_count_t got = sf_readf_float(file_, raw_.data(), sf_count_t(frames));
        if (got <= 0) {
            if (sf_error(file_) != SF_ERR_NO_ERROR)
                std::fprintf(stderr, "zelmor: cannot decode \"%s\": %s\n", path_.c_str(), sf_strerror(file_));
            inputEnded_ = true;
            return false;
        }
        for (sf_count_t i = 0; i < got; ++i) {
            const float* frame = &raw_[size_t(i) * size_t(channels_)];
            float l = 0, r = 0;
            for (int c = 0; c < channels_; ++c) {
                l += frame[c] * left_[size_t(c)];
                r += frame[c] * right_[size_t(c)];
            }
            input_.push_back(l);
            input_.push_back(r);
        }
        return true;
    }

    size_t readCurrent(int16_t* out, size_t frames) {
        if (inRate_ == kOutputRate) {
            // Same rate: straight through.
            input_.clear();
            if (!pullInput(frames)) return 0;
            size_t got = input_.size() / 2;
            for (size_t i = 0; i < got * 2; ++i) out[i] = ToSample16(input_[i]);
            return got;
        }
        // Output frame j lies at input position j * inRate / outRate, between
        // input frames i0 and i0 + 1.
        size_t done = 0;
        while (done < frames) {
            int64_t scaled = outIndex_ * inRate_;
            int64_t i0 = scaled / kOutputRate;
            float fraction = float(scaled % kOutputRate) / float(kOutputRate);
            int64_t available = inputBase_ + int64_t(input_.size() / 2);
            if (i0 + 1 >= available && !inputEnded_) {
                // Drop what lies behind i0, then decode more.
                int64_t drop = std::clamp<int64_t>(i0 - inputBase_, 0, int64_t(input_.size() / 2));
                input_.erase(input_.begin(), input_.begin() + drop * 2);
                inputBase_ += drop;
                pullInput(kChunk);
                continue;
            }
            if (i0 >= available) break;  // the file has ended
            int64_t i1 = std::min(i0 + 1, available - 1);
            const float* a = &input_[size_t(i0 - inputBase_) * 2];
            const float* b = &input_[size_t(i1 - inputBase_) * 2];
            out[done * 2] = ToSample16(a[0] + (b[0] - a[0]) * fraction);
            out[done * 2 + 1] = ToSample16(a[1] + (b[1] - a[1]) * fraction);
            ++done;
            ++outIndex_;
        }
        return done;
    }

    std::vector<std::string> paths_;
    size_t next_ = 0;
    SNDFILE* file_ = nullptr;
    std::string path_;
    int channels_ = 0;
    int inRate_ = 0;
    std::vector<float> left_, right_;
    std::vector<float> raw_;
    std::vector<float> input_;  // stereo frames from inputBase_ on
    int64_t inputBase_ = 0;
    bool inputEnded_ = false;
    int64_t outIndex_ = 0;
};

}  // namespace

std::unique_ptr<FrameStream> openFiles(const std::vector<std::string>& paths, double* seconds,
                                       std::string* error) {
    std::vector<std::string> readable;
    double total = 0;
    std::string why;
    for (const std::string& path : paths) {
        SF_INFO info{};
        SNDFILE* file = openSoundFile(path, &info, &why);
        if (!file) {
            // One file is named in the error itself; of several, each that
            // cannot be read gets its line.
            if (paths.size() > 1) say(why);
            continue;
        }
        if (info.frames > 0) total += double(info.frames) / double(info.samplerate);
        sf_close(file);
        readable.push_back(path);
    }
    if (readable.empty()) {
        if (error) *error = paths.empty() ? "no files to play" : paths.size() == 1 ? why : "none of the files could be read";
        return nullptr;
    }
    if (seconds) *seconds = total;
    return std::make_unique<FileStream>(std::move(readable));
}

}  // namespace player
