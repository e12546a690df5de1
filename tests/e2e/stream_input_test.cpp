// Sound from standard input and from FIFOs, a logo that is a FIFO, and the
// break signals while the program is stuck in a system call: the real
// binary, headless, in virtual time. Each case looks at the exit status, the
// one line it prints and that the recording holds every frame.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <sndfile.h>

#include "support/run_binary.h"
#include "support/sound_files.h"

namespace {
const std::vector<std::string> kHeadless = {"SDL_AUDIODRIVER=dummy"};

size_t frames(const std::string& y4m) {
    size_t count = 0;
    for (size_t at = 0; (at = y4m.find("FRAME\n", at)) != std::string::npos; ++at) ++count;
    return count;
}

// A two-second song and its recording made from the file itself.
class StreamInput : public ::testing::Test {
protected:
    void SetUp() override {
        dir = makeTempDir();
        song = dir + "/song.wav";
        ASSERT_TRUE(writeSoundFile(song, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 88200, [](long i, int c) {
            return short(9000 * std::sin(double(i) * (c ? 0.02 : 0.03)) * (1 + std::sin(double(i) * 1e-4)) / 2);
        }));
        const RunResult r = runZelmor({"--headless", "--fast", "--play", song, "--record", dir + "/file.y4m"},
                                      kHeadless);
        ASSERT_EQ(0, r.exitCode) << r.err;
        reference = readFile(dir + "/file.y4m");
        ASSERT_EQ(30u, frames(reference));
    }
    // The binary run through the shell, so that its input can be piped.
    RunResult shell(const std::string& command) { return runCommand({"sh", "-c", command}, kHeadless); }
    std::string zelmor = ZELMOR_BINARY;
    std::string dir, song, reference;
};

TEST_F(StreamInput, StandardInputAndFifosAreReadOnceAndRecordedWhole) {
    ASSERT_EQ(0, mkfifo((dir + "/fifo").c_str(), 0600));
    struct Case {
        const char* name;
        std::string command;
        std::string message;  // the one line on standard error, empty for none
    };
    const std::string record = " --headless --fast --record " + dir + "/out.y4m";
    const std::vector<Case> cases = {
        {"a pipe into --play -", "cat " + song + " | " + zelmor + record + " --play -", ""},
        {"a file as standard input", zelmor + record + " --play - < " + song, ""},
        {"- given twice", "cat " + song + " | " + zelmor + record + " --play - -",
         "zelmor: standard input (\"-\") can be played only once\n"},
        // The writer would die of SIGPIPE if the FIFO were opened twice.
        {"a FIFO with a writer",
         "(cat " + song + " > " + dir + "/fifo; echo $? > " + dir + "/writer) & " + zelmor + record + " --play " + dir +
             "/fifo; s=$?; wait; exit $s",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir + "/out.y4m");
        const RunResult r = shell(c.command);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(0, r.exitCode);
        EXPECT_EQ(c.message, r.err);
        EXPECT_TRUE(readFile(dir + "/out.y4m") == reference) << frames(readFile(dir + "/out.y4m")) << " frames";
    }
    EXPECT_EQ("0\n", readFile(dir + "/writer"));
}

// FLAC's decoder goes back to the start after its first look; from a pipe
// or a FIFO it plays all the same, as the file does (lossless: the same
// samples as the WAV, the same frames).
TEST_F(StreamInput, FlacFromAPipeOrAFifoIsRecordedAsTheFileIs) {
    const std::string flac = dir + "/song.flac";
    SF_INFO info{};
    SNDFILE* wav = sf_open(song.c_str(), SFM_READ, &info);
    ASSERT_NE(nullptr, wav);
    std::vector<short> samples(size_t(info.frames * info.channels));
    sf_readf_short(wav, samples.data(), info.frames);
    sf_close(wav);
    ASSERT_TRUE(writeSoundFile(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, info.frames,
                               [&](long i, int c) { return samples[size_t(i * 2 + c)]; }));
    ASSERT_EQ(0, mkfifo((dir + "/fifo").c_str(), 0600));
    const std::string record = " --headless --fast --record " + dir + "/out.y4m";
    for (const std::string& command : {"cat " + flac + " | " + zelmor + record + " --play -",
                                       "cat " + flac + " > " + dir + "/fifo & " + zelmor + record + " --play " + dir +
                                           "/fifo; s=$?; wait; exit $s"}) {
        SCOPED_TRACE(command);
        std::filesystem::remove(dir + "/out.y4m");
        const RunResult r = shell(command);
        EXPECT_EQ(0, r.exitCode) << r.err;
        EXPECT_EQ("", r.err);
        EXPECT_TRUE(readFile(dir + "/out.y4m") == reference) << frames(readFile(dir + "/out.y4m")) << " frames";
    }
}

TEST_F(StreamInput, ALogoThatIsAFifoIsRefusedAndTheRunGoesOn) {
    // The program finds its data beside the executable first.
    const std::string home = dir + "/home";
    std::filesystem::create_directories(home + "/ZelmorData");
    std::filesystem::copy_file(zelmor, home + "/zelmor");
    ASSERT_EQ(0, mkfifo((home + "/ZelmorData/KAVRO.png").c_str(), 0600));
    const RunResult r = shell(home + "/zelmor --headless --fast --play " + song + " --record " + dir + "/out.y4m");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("Cannot open texture PROGDIR:ZelmorData/KAVRO.png!\n", r.err);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(30u, frames(readFile(dir + "/out.y4m")));
}

// True while the process's main thread sleeps in the open of a FIFO that
// has no writer: the kernel's wait_for_partner.
bool inFifoOpen(pid_t pid) { return readFile("/proc/" + std::to_string(pid) + "/wchan") == "wait_for_partner"; }

TEST_F(StreamInput, BreakSignalsEndTheProgramWhileItWaitsForAFifosWriter) {
    if (kBinaryUnderThreadSanitizer)
        GTEST_SKIP() << "ThreadSanitizer holds a signal back while the program blocks in the FIFO's open";
    ASSERT_EQ(0, mkfifo((dir + "/fifo").c_str(), 0600));
    // The signals sent one after the other; the process ends by one of
    // them. (The kernel merges a signal sent again before it was handled,
    // so the second break is another signal.)
    struct Case {
        std::vector<int> signals;
        const char* message;
    };
    const char* late = "zelmor: the program did not answer the break within a second; ending at once\n";
    const Case cases[] = {
        {{SIGINT}, late},
        {{SIGTERM}, late},
        {{SIGHUP}, late},
        {{SIGINT, SIGTERM}, "zelmor: a second break; ending at once\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.signals.size()) + " signals, the last " + std::to_string(c.signals.back()));
        const std::string errPath = dir + "/stderr.txt";
        ChildSetup setup;
        setup.errors = errPath;
        Child program(startZelmor({"--headless", "--fast", "--play", dir + "/fifo"}, kHeadless, setup));
        ASSERT_TRUE(program.started());
        // Until it sits in the open of the FIFO.
        EXPECT_TRUE(eventually([&] { return inFifoOpen(program.pid()) || !program.running(); }) && program.running())
            << "never seen in the open of the FIFO";
        for (int number : c.signals) kill(program.pid(), number);
        const ChildEnd end = program.wait();
        if (!end.inTime) {
            ADD_FAILURE() << "the signal did not end the program";
            continue;
        }
        const bool bySent = std::count(c.signals.begin(), c.signals.end(), end.signal) == 1;
        EXPECT_TRUE(bySent) << "exit code " << end.exitCode << ", signal " << end.signal;
        EXPECT_EQ(c.message, readFile(errPath));
    }
}
}  // namespace
