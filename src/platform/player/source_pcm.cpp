// Raw PCM from a FIFO, a file or standard input ("-"): signed 16-bit
// little-endian stereo at a given rate, from another program that already
// plays it. Nothing is played here.
//
// In real time the buffer shows the newest frames as they arrive. A reader
// thread paces itself on the clock (a regular file is read at real speed),
// never blocks (FIFOs are opened non-blocking and read after poll), and
// fills in silence when the source stalls or ends.
//
// In virtual time the stream is the timeline: frame n shows the frames up to
// n * rate / 15 of the stream, read (waiting for a slow writer as long as it
// takes) when the picture needs them, and the stream ends at the end of the
// file or when the last writer of a pipe has gone. A break (Ctrl-C) pending
// on the reading task ends the wait as an end of the stream.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "exec.h"
#include "player/live_sound.h"
#include "player/playback_source.h"
#include "player/source.h"
#include "support/run_status.h"
#include "support/threads.h"

namespace platform::player {

namespace {

// How long the source may lag behind the clock before silence fills the gap.
constexpr double kStallSeconds = 0.2;

// The descriptor of a PCM path ("-": standard input, not owned), opened
// non-blocking; -1 with the reason in *error. *reopens: a FIFO may get a new
// writer and a file may grow after an end.
int openPcmPath(const std::string& path, bool* owns, bool* reopens, std::string* error) {
    *owns = false;
    *reopens = false;
    if (path == "-") return STDIN_FILENO;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open \"" + path + "\": " + std::strerror(errno);
        return -1;
    }
    struct stat info {};
    const bool known = fstat(fd, &info) == 0;
    if (known && S_ISDIR(info.st_mode)) {
        if (error) *error = "cannot read \"" + path + "\": it is a directory";
        ::close(fd);
        return -1;
    }
    *owns = true;
    *reopens = known && (S_ISFIFO(info.st_mode) || S_ISREG(info.st_mode));
    return fd;
}

class PcmSource : public Source {
public:
    ~PcmSource() override {
        stop_.store(true, std::memory_order_relaxed);
        if (reader_.joinable()) reader_.join();
        if (ownsFd_) ::close(fd_);
    }

    bool open(const std::string& path, int rate, std::string* error) {
        if (rate < 1) {
            if (error) *error = "the PCM rate must be positive";
            return false;
        }
        rate_ = rate;
        fd_ = openPcmPath(path, &ownsFd_, &reopens_, error);
        if (fd_ < 0) return false;
        std::string why;
        if (!platform::startThread(
                &reader_, "zelmor pcm", [this] { run(); }, &why)) {
            if (error) *error = "cannot start the PCM reader's thread: " + why;
            platform::failRun();
            return false;
        }
        return true;
    }

    void snapshotNow(int16_t* out) override { recent_.copyNewest(out); }
    int rate() const override { return rate_; }
    // A recording holds what arrived, silence where the stream stalled.
    bool recordsSound() const override { return true; }
    size_t copyPlayed(int64_t from, int64_t to, int16_t* out) override { return recent_.copyRange(from, to, out); }
    int64_t heardPosition() const override { return recent_.received(); }
    // A frame recorded stands at what it showed: the buffer published last
    // before it was drawn.
    int64_t shownPosition(std::chrono::steady_clock::time_point drawn) const override {
        return recent_.copiedBefore(drawn) - kShownBeforeTheEnd;
    }

private:
    void run() {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        int64_t position = 0;  // frames accounted for so far
        const int64_t stallFrames = int64_t(kStallSeconds * rate_);
        unsigned char bytes[4096 * 4];
        size_t carried = 0;  // bytes of an incomplete frame
        std::vector<int16_t> frames(4096 * 2);
        bool ended = false;
        while (!stop_.load(std::memory_order_relaxed)) {
            int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - start).count() * rate_ /
                          1000000;
            if (position < now - stallFrames) {
                // Stalled or ended: what is heard now is silence.
                int64_t gap = now - stallFrames - position;
                recent_.pushSilence(size_t(gap));
                position += gap;
            }
            int64_t wanted = now - position;  // frames due by now
            if (wanted <= 0 || ended) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            pollfd p{fd_, POLLIN, 0};
            int ready = ::poll(&p, 1, 10);
            if (ready <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            size_t room = std::min(sizeof bytes, size_t(wanted) * 4);  // more than `carried`
            ssize_t got = ::read(fd_, bytes + carried, room - carried);
            if (got < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                ended = true;  // a read error: silence from now on
                continue;
            }
            if (got == 0) {
                // The writer has gone (or the file ends): wait for more.
                if (!reopens_) ended = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            size_t total = carried + size_t(got);
            size_t count = total / 4;
            for (size_t i = 0; i < count; ++i) {
                const unsigned char* b = bytes + i * 4;
                frames[i * 2] = int16_t(uint16_t(b[0] | (b[1] << 8)));
                frames[i * 2 + 1] = int16_t(uint16_t(b[2] | (b[3] << 8)));
            }
            recent_.push(frames.data(), count);
            position += int64_t(count);
            carried = total - count * 4;
            std::memmove(bytes, bytes + count * 4, carried);
        }
    }

    int fd_ = -1;
    bool ownsFd_ = false;
    int rate_ = 44100;
    bool reopens_ = false;
    // Its reader fills the stalls itself, on its own clock.
    mutable LiveSound recent_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

// The stream read in virtual time. poll() comes before every read: a FIFO
// that has not had a writer yet is not readable, so the stream waits for
// one; a FIFO whose writers have all gone reads as its end.
class PcmStream : public FrameStream {
public:
    ~PcmStream() override {
        if (ownsFd_) ::close(fd_);
    }

    bool open(const std::string& path, std::string* error) {
        bool reopens = false;
        fd_ = openPcmPath(path, &ownsFd_, &reopens, error);
        return fd_ >= 0;
    }

    size_t read(int16_t* stereo, size_t frames) override {
        size_t done = 0;
        while (done < frames && !ended_) {
            const size_t room = std::min(sizeof bytes_, (frames - done) * 4);
            if (room <= carried_) break;
            if (!waitReadable()) {
                ended_ = true;
                break;
            }
            ssize_t got = ::read(fd_, bytes_ + carried_, room - carried_);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (got <= 0) {
                ended_ = true;  // the end of the stream, or a read error
                break;
            }
            const size_t total = carried_ + size_t(got);
            const size_t count = total / 4;
            for (size_t i = 0; i < count; ++i) {
                const unsigned char* b = bytes_ + i * 4;
                stereo[(done + i) * 2] = int16_t(uint16_t(b[0] | (b[1] << 8)));
                stereo[(done + i) * 2 + 1] = int16_t(uint16_t(b[2] | (b[3] << 8)));
            }
            done += count;
            carried_ = total - count * 4;
            std::memmove(bytes_, bytes_ + count * 4, carried_);
        }
        return done;  // an incomplete last frame is dropped
    }

private:
    // Waits until a read will not block; false when a break ends the wait.
    bool waitReadable() {
        for (;;) {
            if (SetSignal(0, 0) & SIGBREAKF_CTRL_C) return false;
            pollfd p{fd_, POLLIN, 0};
            int ready = ::poll(&p, 1, 100);
            if (ready > 0) return true;  // readable, or the writers have gone
            if (ready < 0 && errno != EINTR) return true;  // the read reports it
        }
    }

    int fd_ = -1;
    bool ownsFd_ = false;
    bool ended_ = false;
    unsigned char bytes_[4096 * 4];
    size_t carried_ = 0;  // bytes of an incomplete frame
};

}  // namespace

std::unique_ptr<Source> openPcm(const std::string& path, int rate, bool virtualTime, std::string* error) {
    if (virtualTime) {
        if (rate < 1) {
            if (error) *error = "the PCM rate must be positive";
            return nullptr;
        }
        auto stream = std::make_unique<PcmStream>();
        if (!stream->open(path, error)) return nullptr;
        return std::make_unique<PlaybackSource>(std::move(stream), -1.0, true, true, rate);
    }
    auto source = std::make_unique<PcmSource>();
    if (!source->open(path, rate, error)) return nullptr;
    return source;
}

}  // namespace platform::player
