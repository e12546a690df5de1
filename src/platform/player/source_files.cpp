// Sound files through libsndfile (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3 and
// the other formats it reads), played one after the other: mono goes to both
// channels, more channels are mixed down to stereo, and other sample rates
// are converted to the output rate by libsamplerate's band-limited sinc
// converter (no aliases of tones near the top of the band). Each track's
// title comes from its tags or its file name.
//
// A regular file is opened to learn its length and opened again when its
// turn comes. A stream can be read only once: standard input ("-") and
// FIFOs, sockets or devices are opened once, when the files are looked at,
// kept open until they have been played, and not played again by --loop.
// Standard input is never closed (it is not ours); a descriptor we opened
// is closed once, by us.
#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "player/player.h"
#include "player/source.h"

namespace platform::player {

namespace {

// A stream (a pipe, a FIFO) read through a buffer that lets the decoder go
// back over what it has read: libsndfile's FLAC decoder looks at the first
// bytes and then starts again from the beginning, which a pipe itself
// cannot do. What lies more than kKeptBehind before the read position is
// let go once the decoder has moved on.
class StreamReader {
public:
    explicit StreamReader(int fd) : fd_(fd) {}

    static SF_VIRTUAL_IO* io() {
        static SF_VIRTUAL_IO calls{length, seek, read, nullptr, tell};
        return &calls;
    }

private:
    static constexpr sf_count_t kKeptBehind = sf_count_t(1) << 20;

    // A stream's length is not known: as far as it goes.
    static sf_count_t length(void*) { return SF_COUNT_MAX; }
    static sf_count_t tell(void* self) { return static_cast<StreamReader*>(self)->position_; }
    static sf_count_t seek(sf_count_t offset, int whence, void* self) {
        auto* s = static_cast<StreamReader*>(self);
        const sf_count_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? s->position_ + offset : -1;
        // Only within what is kept, or forward (read up to there).
        if (target < s->base_) return -1;
        if (target > s->end() && !s->readUpTo(target)) return -1;
        s->position_ = target;
        return target;
    }
    static sf_count_t read(void* to, sf_count_t count, void* self) {
        auto* s = static_cast<StreamReader*>(self);
        s->readUpTo(s->position_ + count);
        const sf_count_t got = std::max<sf_count_t>(0, std::min(count, s->end() - s->position_));
        std::memcpy(to, s->kept_.data() + (s->position_ - s->base_), size_t(got));
        s->position_ += got;
        s->letGo();
        return got;
    }

    sf_count_t end() const { return base_ + sf_count_t(kept_.size()); }
    // Reads until `target` is kept; false at the stream's end (or an error).
    bool readUpTo(sf_count_t target) {
        while (end() < target && !ended_) {
            char bytes[65536];
            const ssize_t n = ::read(fd_, bytes, sizeof bytes);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ended_ = true;
                break;
            }
            kept_.insert(kept_.end(), bytes, bytes + n);
        }
        return end() >= target;
    }
    void letGo() {
        const sf_count_t behind = position_ - base_;
        if (behind < 2 * kKeptBehind) return;
        const sf_count_t drop = behind - kKeptBehind;
        kept_.erase(kept_.begin(), kept_.begin() + drop);
        base_ += drop;
    }

    int fd_;
    std::vector<char> kept_;  // the stream's bytes from base_ on
    sf_count_t base_ = 0;
    sf_count_t position_ = 0;
    bool ended_ = false;
};

// An open sound: libsndfile's handle, the descriptor under it when it is one
// we opened ourselves (-1 otherwise) and, for a stream, its reader.
struct OpenSound {
    SNDFILE* file = nullptr;
    int fd = -1;
    StreamReader* stream = nullptr;
};

void closeSound(OpenSound* sound) {
    if (sound->file) sf_close(sound->file);
    delete sound->stream;
    if (sound->fd >= 0) ::close(sound->fd);
    *sound = OpenSound{};
}

// Opens the stream on `fd` through a StreamReader.
void openStream(int fd, SF_INFO* info, OpenSound* sound) {
    sound->stream = new StreamReader(fd);
    sound->file = sf_open_virtual(StreamReader::io(), SFM_READ, info, sound->stream);
}

bool isStdin(const std::string& path) { return path == "-"; }

// True for a path that can be read only once (standard input, a FIFO...).
bool isStream(const std::string& path) {
    struct stat st;
    return isStdin(path) || (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
}

std::string shownName(const std::string& path) { return isStdin(path) ? "standard input" : path; }

// Opens a sound file for reading; false for a file that cannot be read or
// has no channels, with *why naming it and the reason. A FIFO's open waits
// for its writer, as reading one does.
bool openSoundFile(const std::string& path, SF_INFO* info, OpenSound* sound, std::string* why) {
    const std::string name = "cannot read \"" + shownName(path) + "\": ";
    struct stat st {};
    if (isStdin(path)) {
        openStream(STDIN_FILENO, info, sound);
    } else if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *why = name + "it is a directory";
        return false;
    } else if (isStream(path)) {
        sound->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (sound->fd < 0) {
            *why = name + std::strerror(errno);
            return false;
        }
        openStream(sound->fd, info, sound);
    } else {
        sound->file = sf_open(path.c_str(), SFM_READ, info);
    }
    if (!sound->file) {
        *why = name + sf_strerror(nullptr);
        closeSound(sound);
        return false;
    }
    if (info->channels < 1 || info->samplerate < 1) {
        *why = name + "no channels or no sample rate";
        closeSound(sound);
        return false;
    }
    return true;
}

// A file to play; for a stream, the sound that was opened when it was
// looked at (taken when its turn comes).
struct Entry {
    std::string path;
    bool stream = false;
    OpenSound kept;
    SF_INFO keptInfo{};
};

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
        case SF_CHANNEL_MAP_AMBISONIC_B_Y: return true;
        default: return false;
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
        case SF_CHANNEL_MAP_TOP_REAR_RIGHT: return true;
        default: return false;
    }
}

// What the file's tags and header say of it: its title as shown ("Artist -
// Title" or "Title" from the tags, else the file's name without its folder
// and extension), its tags, and its length at the output rate.
TrackInfo trackInfo(SNDFILE* file, const SF_INFO& info, const std::string& path, bool stream) {
    TrackInfo track;
    auto tag = [file](int which) {
        const char* text = sf_get_string(file, which);
        return text ? std::string(text) : std::string();
    };
    track.tagTitle = tag(SF_STR_TITLE);
    track.artist = tag(SF_STR_ARTIST);
    track.album = tag(SF_STR_ALBUM);
    if (!track.tagTitle.empty()) {
        track.title = track.artist.empty() ? track.tagTitle : track.artist + " - " + track.tagTitle;
    } else {
        size_t slash = path.rfind('/');
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        size_t dot = name.rfind('.');
        track.title = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    }
    if (!stream) {
        std::error_code error;
        track.path = std::filesystem::absolute(path, error).lexically_normal().string();
        if (error) track.path.clear();
    }
    if (info.frames > 0 && info.frames != SF_COUNT_MAX && info.samplerate > 0)
        track.frames = int64_t(double(info.frames) * kOutputRate / info.samplerate);
    track.seekable = !stream && info.seekable;
    return track;
}

// Looks at a file to play: false, with the reason in *why, when it cannot
// be read. A stream stays open in the entry (what was read of it would be
// lost otherwise); *seconds, when given, receives the file's length (0 when
// unknown).
bool makeEntry(const std::string& path, Entry* entry, std::string* why, double* seconds = nullptr) {
    SF_INFO info{};
    OpenSound sound;
    if (!openSoundFile(path, &info, &sound, why)) return false;
    if (seconds)
        *seconds = info.frames > 0 && info.frames != SF_COUNT_MAX ? double(info.frames) / double(info.samplerate) : 0;
    *entry = Entry{path, isStream(path), {}, {}};
    if (entry->stream) {
        entry->kept = sound;
        entry->keptInfo = info;
    } else {
        closeSound(&sound);
    }
    return true;
}

class FileStream : public FrameStream {
public:
    FileStream(std::vector<Entry> entries, bool loop) : entries_(std::move(entries)), loop_(loop) {}
    ~FileStream() override {
        closeCurrent();
        for (Entry& entry : entries_) closeSound(&entry.kept);
    }

    size_t read(int16_t* stereo, size_t frames) override {
        size_t done = 0;
        while (done < frames) {
            if (!file_ && !openNext()) break;
            size_t got = readCurrent(stereo + done * 2, frames - done);
            if (got == 0) {
                closeCurrent();
            } else {
                done += got;
                produced_ += int64_t(got);
            }
        }
        return done;
    }

    bool moveTo(int64_t at, int index, int64_t position, uint64_t serial) override {
        if (index < 0 || size_t(index) >= entries_.size() || position < 0) return false;
        Entry& entry = entries_[size_t(index)];
        // A stream is played once, from its start.
        if (entry.stream && (!entry.kept.file || position > 0)) return false;
        OpenSound sound;
        SF_INFO info{};
        if (entry.stream) {
            sound = entry.kept;
            info = entry.keptInfo;
        } else {
            std::string why;
            if (!openSoundFile(entry.path, &info, &sound, &why)) {
                say(why);
                return false;
            }
            const sf_count_t frame = sf_count_t(double(position) * info.samplerate / kOutputRate);
            if (position > 0 && (!info.seekable || sf_seek(sound.file, frame, SEEK_SET) < 0)) {
                closeSound(&sound);
                return false;
            }
        }
        if (entry.stream) entry.kept = OpenSound{};
        closeCurrent();
        produced_ = at;
        next_ = size_t(index) + 1;
        roundStart_ = at;
        return begin(entry, sound, info, index, position, serial);
    }
    int trackCount() const override { return int(entries_.size()); }
    bool loops() const override { return loop_; }
    bool takesFiles() const override { return true; }
    bool insertFiles(int index, const std::vector<std::string>& paths, std::string* why) override {
        std::vector<Entry> added;
        std::string reason;
        for (const std::string& path : paths) {
            Entry entry;
            if (makeEntry(path, &entry, &reason)) {
                added.push_back(std::move(entry));
            } else if (paths.size() > 1) {
                say(reason);
            }
        }
        if (added.empty()) {
            if (why) *why = paths.size() == 1 ? reason : "none of the files could be read";
            return false;
        }
        const size_t at = std::min(entries_.size(), size_t(std::max(index, -1) + 1));
        if (next_ > at) next_ += added.size();
        entries_.insert(entries_.begin() + std::ptrdiff_t(at), std::make_move_iterator(added.begin()),
                        std::make_move_iterator(added.end()));
        return true;
    }

private:
    bool openNext() {
        for (;;) {
            if (next_ == entries_.size()) {
                // Round again only when the last round gave sound: files that
                // have all become unreadable end the stream.
                if (!loop_ || produced_ == roundStart_) return false;
                next_ = 0;
                roundStart_ = produced_;
            }
            const int index = int(next_);
            Entry& entry = entries_[next_++];
            SF_INFO info{};
            OpenSound sound;
            if (entry.stream) {
                // Played once: a second round has nothing left to read.
                if (!entry.kept.file) continue;
                sound = entry.kept;
                info = entry.keptInfo;
                entry.kept = OpenSound{};
            } else {
                std::string why;
                if (!openSoundFile(entry.path, &info, &sound, &why)) {
                    say(why);
                    continue;
                }
            }
            if (begin(entry, sound, info, index, 0, 0)) return true;
        }
    }

    // Makes `sound` the current track, read from its frame `position` on
    // (already sought), as frame produced_ of the stream. False (with the
    // sound closed) when it cannot be converted to the output rate.
    bool begin(const Entry& entry, const OpenSound& sound, const SF_INFO& info, int index, int64_t position,
               uint64_t serial) {
        current_ = sound;
        file_ = current_.file;
        path_ = shownName(entry.path);
        channels_ = info.channels;
        inRate_ = info.samplerate;
        setUpMixdown();
        raw_.assign(kChunk * size_t(channels_), 0.0f);
        input_.clear();
        inputUsed_ = 0;
        inputEnded_ = false;
        if (inRate_ != kOutputRate && !openResampler()) {
            closeCurrent();
            return false;
        }
        TrackInfo track = trackInfo(file_, info, entry.path, entry.stream);
        track.index = index;
        track.serial = serial ? serial : newSerial();
        titles_.add(produced_, std::move(track), position);
        return true;
    }

    bool openResampler() {
        int error = 0;
        resampler_ = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &error);
        if (!resampler_) {
            std::fprintf(stderr, "zelmor: cannot convert \"%s\" to %d Hz: %s\n", path_.c_str(), kOutputRate,
                         src_strerror(error));
            return false;
        }
        converted_.assign(kChunk * 2, 0.0f);
        return true;
    }

    void closeCurrent() {
        closeSound(&current_);
        file_ = nullptr;
        if (resampler_) src_delete(resampler_);
        resampler_ = nullptr;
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
        bool haveMap = sf_command(file_, SFC_GET_CHANNEL_MAP_INFO, map.data(), int(sizeof(int) * map.size())) ==
                       SF_TRUE;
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
        return convertCurrent(out, frames);
    }

    // Frames of the current file converted to the output rate. The converter
    // takes the decoded input as it comes and, at the file's end, gives out
    // the frames it still holds.
    size_t convertCurrent(int16_t* out, size_t frames) {
        size_t done = 0;
        while (done < frames) {
            size_t pending = input_.size() / 2 - inputUsed_;
            if (pending == 0 && !inputEnded_) {
                input_.clear();
                inputUsed_ = 0;
                pullInput(kChunk);
                continue;
            }
            SRC_DATA data{};
            data.data_in = input_.data() + inputUsed_ * 2;
            data.input_frames = long(pending);
            data.data_out = converted_.data();
            data.output_frames = long(std::min(frames - done, kChunk));
            data.src_ratio = double(kOutputRate) / double(inRate_);
            data.end_of_input = inputEnded_ ? 1 : 0;
            int error = src_process(resampler_, &data);
            if (error != 0) {
                std::fprintf(stderr, "zelmor: cannot convert \"%s\": %s\n", path_.c_str(), src_strerror(error));
                break;
            }
            inputUsed_ += size_t(data.input_frames_used);
            for (long i = 0; i < data.output_frames_gen * 2; ++i)
                out[done * 2 + size_t(i)] = ToSample16(converted_[size_t(i)]);
            done += size_t(data.output_frames_gen);
            if (data.output_frames_gen == 0 && data.input_frames_used == 0) {
                if (inputEnded_) break;  // all given out: the file has ended
                pullInput(kChunk);  // the converter wants more input first
            }
        }
        return done;
    }

    std::vector<Entry> entries_;
    bool loop_;
    size_t next_ = 0;
    int64_t produced_ = 0;  // frames given out
    int64_t roundStart_ = 0;  // produced_ when the round through the list began
    OpenSound current_;
    SNDFILE* file_ = nullptr;  // current_.file
    std::string path_;
    int channels_ = 0;
    int inRate_ = 0;
    std::vector<float> left_, right_;
    std::vector<float> raw_;
    std::vector<float> input_;  // decoded stereo frames, the first inputUsed_ taken
    size_t inputUsed_ = 0;
    bool inputEnded_ = false;
    SRC_STATE* resampler_ = nullptr;
    std::vector<float> converted_;
};

}  // namespace

std::unique_ptr<FrameStream> openFiles(const std::vector<std::string>& paths, double* seconds, std::string* error,
                                       bool loop) {
    std::vector<Entry> readable;
    double total = 0;
    std::string why;
    bool stdinUsed = false;
    for (const std::string& path : paths) {
        if (isStdin(path) && stdinUsed) {
            say("standard input (\"-\") can be played only once");
            continue;
        }
        Entry entry;
        double length = 0;
        if (!makeEntry(path, &entry, &why, &length)) {
            // One file is named in the error itself; of several, each that
            // cannot be read gets its line.
            if (paths.size() > 1) say(why);
            continue;
        }
        stdinUsed = stdinUsed || isStdin(path);
        total += length;
        readable.push_back(std::move(entry));
    }
    if (readable.empty()) {
        if (error)
            *error = paths.empty() ? "no files to play" : paths.size() == 1 ? why : "none of the files could be read";
        return nullptr;
    }
    if (seconds) *seconds = total;
    return std::make_unique<FileStream>(std::move(readable), loop);
}

}  // namespace platform::player

bool platform::isPlayableSoundFile(const std::string& path, std::string* why) {
    // A stream is not looked into: what is read of it here would be lost.
    if (platform::player::isStream(path)) return true;
    SF_INFO info{};
    std::string reason;
    platform::player::OpenSound sound;
    if (!platform::player::openSoundFile(path, &info, &sound, &reason)) {
        if (why) *why = reason;
        return false;
    }
    platform::player::closeSound(&sound);
    return true;
}
