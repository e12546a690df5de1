// Offline renders stopped by a signal, through the real binary: a render
// that a signal ends before the end of its sound does not look finished (it
// ends with 128 + the signal's number, and says so), its recording keeps
// the whole frames drawn before; one stopped while it waits for a stream's
// writer says it was stopped, not that the sound was empty.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/pictures.h"
#include "support/run_binary.h"

namespace {

const std::vector<std::string> kHeadless = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};

off_t sizeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// True once process `pid` holds `path` open.
bool holdsOpen(pid_t pid, const std::string& path) {
    std::error_code ignored;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& fd : std::filesystem::directory_iterator(fds, ignored))
        if (std::filesystem::read_symlink(fd.path(), ignored) == path) return true;
    return false;
}

TEST(StoppedRender, ASignalBeforeTheEndOfTheSoundEndsWith128PlusItsNumber) {
    for (int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sigabbrev_np(number));
        const std::string dir = makeTempDir(), out = dir + "/out.y4m", errPath = dir + "/stderr.txt";
        Child program = startEndlessRender(out, errPath);
        ASSERT_TRUE(program.started());
        const off_t tenFrames = 10 * (160 * 120 * 3 / 2 + 6);
        ASSERT_TRUE(eventually([&] { return sizeOf(out) > tenFrames || !program.running(); }) && program.running())
            << readFile(errPath);
        const ChildEnd end = program.end(number);
        EXPECT_TRUE(end.inTime);
        EXPECT_EQ(128 + number, end.exitCode) << readFile(errPath);
        EXPECT_EQ(std::string("zelmor: the render was stopped by SIG") + sigabbrev_np(number) +
                      " before the end of its sound\n",
                  readFile(errPath));
        const Y4mVideo video = parseY4m(readFile(out));
        EXPECT_TRUE(video.valid) << "the recording ends inside a frame";
        EXPECT_GE(video.frames.size(), 10u);
    }
}

TEST(StoppedRender, ASignalWhileWaitingForAStreamsWriterSaysItStopped) {
    const std::string dir = makeTempDir(), fifo = dir + "/fifo", errPath = dir + "/stderr.txt";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    ChildSetup setup;
    setup.errors = errPath;
    Child program(startZelmor({"--headless", "--fast", "--pcm", fifo, "--record", dir + "/out.y4m"}, kHeadless, setup));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(eventually([&] { return holdsOpen(program.pid(), fifo) || !program.running(); }) && program.running());
    const ChildEnd end = program.end(SIGTERM);
    EXPECT_EQ(128 + SIGTERM, end.exitCode);
    EXPECT_EQ("zelmor: stopped by SIGTERM while waiting for the sound; nothing to show\n", readFile(errPath));
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.y4m"));
}

}  // namespace
