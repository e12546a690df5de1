// Raw PCM from a FIFO, a file or standard input ("-"): signed 16-bit
// little-endian stereo at a given rate, from another program that already
// plays it. Nothing is played here; the buffer shows the newest frames as
// they arrive. A reader thread paces itself on the clock (a regular file is
// read at real speed), never blocks (FIFOs are opened non-blocking and read
// after poll), and fills in silence when the source stalls or ends.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "player/player_internal.h"
#include "support/threads.h"

namespace player {

namespace {

// How long the source may lag behind the clock before silence fills the gap.
constexpr double kStallSeconds = 0.2;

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
        if (path == "-") {
            fd_ = STDIN_FILENO;
            ownsFd_ = false;
            reopens_ = false;
        } else {
            fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd_ < 0) {
                if (error) *error = "cannot open \"" + path + "\": " + std::strerror(errno);
                return false;
            }
            ownsFd_ = true;
            struct stat info {};
            const bool known = fstat(fd_, &info) == 0;
            if (known && S_ISDIR(info.st_mode)) {
                if (error) *error = "cannot read \"" + path + "\": it is a directory";
                return false;
            }
            // A FIFO may get a new writer and a file may grow after an end.
            reopens_ = known && (S_ISFIFO(info.st_mode) || S_ISREG(info.st_mode));
        }
        reader_ = platform::startThread([this] { run(); });
        return true;
    }

    void snapshotNow(int16_t* out) override { recent_.copy(out); }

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
            int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - start).count() *
                          rate_ / 1000000;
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
    RecentFrames recent_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

}  // namespace

std::unique_ptr<Source> openPcm(const std::string& path, int rate, std::string* error) {
    auto source = std::make_unique<PcmSource>();
    if (!source->open(path, rate, error)) return nullptr;
    return source;
}

}  // namespace player
