// The sound server's stream, against servers that misbehave.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "player/pulse_output.h"
#include "support/run_binary.h"

namespace {

// Frames are interleaved stereo pairs, so 512 frames means 1024 values to clear.
void fillSilence(void*, int16_t* stereo, size_t frames) { std::fill(stereo, stereo + 2 * frames, int16_t(0)); }
void nothing(void*) {}

// A socket where a sound server would be that takes the connection and
// never says a word.
class SilentServer {
public:
    SilentServer() : path_(makeTempDir() + "/native") {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // copy() adds no terminator; the zeroed struct and the one byte held back from the size
        // supply it.
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        // Nothing ever calls accept(): the kernel completes a client's connect from the listen
        // backlog, so the client gets a connection on which no reply comes.
        listening_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     listen(fd_, 4) == 0;
        const char* before = getenv("PULSE_SERVER");
        // Copied before setenv below, which may invalidate the pointer from getenv; an empty
        // optional records that the variable was unset, so the destructor removes it again.
        if (before) saved_ = before;
        setenv("PULSE_SERVER", ("unix:" + path_).c_str(), 1);
    }
    ~SilentServer() {
        if (saved_)
            setenv("PULSE_SERVER", saved_->c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
        if (fd_ >= 0) close(fd_);
        // Closing a bound Unix socket leaves its name in the file system.
        unlink(path_.c_str());
    }
    bool listening() const { return listening_; }

private:
    std::string path_;
    int fd_ = -1;
    bool listening_ = false;
    std::optional<std::string> saved_;
};

TEST(PulseOutputTasks, AServerThatNeverAnswersIsGivenUpOnWithItsReason) {
    SilentServer server;
    // Without a listening socket, open would fail for another reason than silence.
    ASSERT_TRUE(server.listening());
    platform::player::setReadyTimeoutForTests(std::chrono::milliseconds(200));
    std::string why;
    auto out = platform::player::PulseOutput::open("test", false, fillSilence, nothing, nullptr, &why);
    platform::player::setReadyTimeoutForTests(std::chrono::milliseconds(0));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ("the sound server does not answer", why);
}

}  // namespace
