// The real binary: its version, its help, bad launcher options, and the
// start without a player.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/run_binary.h"

namespace {

const std::vector<std::string> headless = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};

TEST(Binary, VersionIsStoredAndPrinted) {
    EXPECT_NE(std::string::npos, readFile(ZELMOR_BINARY).find(std::string("$VER: Zelmor for MorphOS") + '\0'));
    RunResult r = runZelmor({"--version"});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_NE(std::string::npos, r.out.find("Zelmor for MorphOS"));
}

TEST(Binary, HelpListsLauncherAndProgramOptionsAndKeys) {
    RunResult r = runZelmor({"--help"});
    EXPECT_EQ(0, r.exitCode);
    for (const char* word : {"--play", "--capture", "--pcm", "--record", "--fast", "--frames", "--icon", "--headless",
                             "-fs", "-back", "-w N", "-r N", "WIDTH=N", "TAB", "ESC", "wheel"})
        EXPECT_NE(std::string::npos, r.out.find(word)) << word;
}

TEST(Binary, BadLauncherOptionGetsOneLineAndCode2) {
    RunResult r = runZelmor({"--frames", "many"}, headless);
    EXPECT_EQ(2, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find("--frames"));
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
}

TEST(Binary, NoPlayerShowsTheRequesterAndEndsWithCode0) {
    RunResult r = runZelmor({"--headless", "--no-player"}, headless, 30);
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("AmigaAMP Plugin")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Could not find message port!\nAmigaAMP probably not running.")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Abort")) << r.err;
}

TEST(Binary, CtrlCEndsThroughShutdownWithCode0) {
    std::string journal = makeTempDir() + "/journal.txt";
    std::string command = std::string("ZELMOR_JOURNAL=") + journal + " " + ZELMOR_BINARY +
                          " --headless --demo --mute & p=$!; sleep 1.5; kill -INT $p; wait $p";
    RunResult r = runCommand({"sh", "-c", command}, headless, 30);
    EXPECT_EQ(0, r.exitCode) << r.err;
    std::string lines = readFile(journal);
    // Frames were drawn, then the shutdown ran to its end in its order.
    size_t blit = lines.rfind("BltBitMapRastPort("), close = lines.find("CloseWindow(", blit),
           device = lines.find("CloseDevice(", blit), libraries = lines.find("CloseLibrary(", blit),
           exit = lines.find("Exit(0)", blit);
    ASSERT_NE(std::string::npos, blit) << "no frame drawn";
    EXPECT_LT(close, device);
    EXPECT_LT(device, libraries);
    EXPECT_LT(libraries, exit);
    EXPECT_NE(std::string::npos, exit);
}

TEST(Binary, UnreadableFilesEndWithCode2) {
    std::string dir = makeTempDir();
    RunResult r = runZelmor({"--headless", "--fast", "--play", dir + "/missing.wav"}, headless, 30);
    EXPECT_EQ(2, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find("missing.wav")) << r.err;
}

}  // namespace
