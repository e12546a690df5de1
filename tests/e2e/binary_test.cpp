// The real binary: its version, its help, bad launcher options, and the
// start without a player.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/run_binary.h"

namespace {

const std::vector<std::string> headless = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};

TEST(Binary, VersionIsStoredAndPrinted) {
    EXPECT_NE(std::string::npos, readFile(ZELMOR_BINARY).find(std::string("$VER: Zelmor for MorphOS") + '\0'));
    RunResult r = runZelmor({"--version"});
    EXPECT_EQ(0, r.exitCode);
    // One line: the build's version, as "zelmor MAJOR.MINOR.PATCH".
    EXPECT_EQ("zelmor " ZELMOR_VERSION "\n", r.out);
    unsigned major = 0, minor = 0, patch = 0;
    char end = 0;
    EXPECT_EQ(4, std::sscanf(r.out.c_str(), "zelmor %u.%u.%u%c", &major, &minor, &patch, &end)) << r.out;
    EXPECT_EQ(1u, major) << r.out;
    EXPECT_EQ('\n', end) << r.out;
}

TEST(Binary, HelpListsLauncherAndProgramOptionsAndKeys) {
    RunResult r = runZelmor({"--help"});
    EXPECT_EQ(0, r.exitCode);
    for (const char* word : {"--play", "--capture", "--pcm", "--record", "--fast", "--frames", "--icon", "--headless",
                             "--display", "-fs", "-back", "-w N", "-r N", "WIDTH=N", "TAB", "ESC", "wheel"})
        EXPECT_NE(std::string::npos, r.out.find(word)) << word;
}

TEST(Binary, BadLauncherOptionGetsOneLineAndCode2) {
    RunResult r = runZelmor({"--frames", "many"}, headless);
    EXPECT_EQ(2, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find("--frames"));
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
}

TEST(Binary, WithoutASoundDeviceOnlyOurOwnLineIsShown) {
    // SDL's ALSA driver with an ALSA configuration that defines no device:
    // alsa-lib's own error lines stay quiet, our one line says what happened.
    std::string config = makeTempDir() + "/empty.conf";
    { std::ofstream(config) << "\n"; }
    RunResult r = runZelmor({"--headless", "--demo", "--frames", "2"},
                            {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=" + config});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("ALSA lib")) << r.err;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("zelmor: no audio output")) << r.err;
}

TEST(Binary, NoPlayerShowsTheRequesterAndEndsWithStatus1) {
    RunResult r = runZelmor({"--headless", "--no-player"}, headless);
    EXPECT_EQ(1, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("AmigaAMP Plugin")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Could not find message port!\nAmigaAMP probably not running.")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Abort")) << r.err;
}

TEST(Binary, CtrlCEndsThroughShutdownWithCode0) {
    const std::string dir = makeTempDir();
    const std::string journal = dir + "/journal.txt", video = dir + "/frames.y4m";
    ChildSetup setup;
    setup.errors = dir + "/stderr.txt";
    std::vector<std::string> env = headless;
    env.push_back("ZELMOR_JOURNAL=" + journal);
    Child program(startZelmor({"--headless", "--demo", "--mute", "--record", video}, env, setup));
    ASSERT_TRUE(program.started());
    // A few frames drawn (recorded), then Ctrl-C.
    EXPECT_TRUE(eventually([&] {
        std::error_code absent;
        const uintmax_t size = std::filesystem::file_size(video, absent);
        return (!absent && size > 3 * (640 * 480 * 3 / 2 + 6)) || !program.running();
    }));
    const ChildEnd end = program.end(SIGINT);
    EXPECT_EQ(0, end.exitCode) << readFile(dir + "/stderr.txt");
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

TEST(Binary, FromTheIconTheToolTypesOfEveryIconApplyInOrder) {
    std::string dir = makeTempDir();
    {
        std::ofstream project(dir + "/project.info");
        project << "# a project icon started with the program\nWIDTH=800\nHEIGHT=5\nBACKDROP=NO\n";
        std::filesystem::create_directories(dir + "/config/zelmor");
        std::ofstream user(dir + "/config/zelmor/zelmor.info");
        user << "# the user's settings\nX=40\nWIDTH=700\nWIDHT=1\n";
    }
    std::string journal = dir + "/journal.txt";
    std::string command = "cd " + dir + " && ZELMOR_JOURNAL=" + journal + " XDG_CONFIG_HOME=" + dir + "/config " +
                          ZELMOR_BINARY + " --headless --fast --demo --frames 2 --icon project missing";
    RunResult r = runCommand({"sh", "-c", command}, headless);
    EXPECT_EQ(0, r.exitCode) << r.err;
    std::string lines = readFile(journal);
    // The program's own icon first (from where the program lives), then the
    // user's settings file, then the project's, whose values win; a missing
    // icon is passed over.
    const size_t own = lines.find("GetDiskObject(\"" + std::string(ZELMOR_BUILD_DIR) + "/zelmor\") -> ok");
    const size_t user = lines.find("GetDiskObject(\"" + dir + "/config/zelmor/zelmor\") -> ok");
    const size_t project = lines.find("GetDiskObject(\"" + dir + "/project\") -> ok");
    EXPECT_NE(std::string::npos, own) << lines.substr(0, 2000);
    EXPECT_LT(own, user) << lines.substr(0, 2000);
    EXPECT_LT(user, project) << lines.substr(0, 2000);
    EXPECT_NE(std::string::npos, lines.find("/missing\") -> null"));
    EXPECT_NE(std::string::npos, lines.find("WA_Left=40, WA_Top=0, WA_Width=800, WA_Height=10,"))
        << "X from the user's file, WIDTH from the project's, HEIGHT=5 clamped to 10";
    EXPECT_NE(std::string::npos, lines.find("WA_Backdrop=1)"));
    // The bad line is named, once, with its file and line.
    EXPECT_EQ("zelmor: " + dir + "/config/zelmor/zelmor.info, line 4: WIDHT=1: not a tool type",
              r.err.substr(0, r.err.find(" (")))
        << r.err;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
}

TEST(Binary, PcmFromStandardInputDrivesThePicture) {
    std::string dir = makeTempDir();
    {
        // Three seconds of a loud square wave, signed 16-bit little-endian
        // stereo, shown at its own level.
        std::ofstream pcm(dir + "/loud.pcm", std::ios::binary);
        for (int i = 0; i < 44100 * 3; ++i) {
            const char high[4] = {char(0x30), char(0x75), char(0x30), char(0x75)};  // +30000
            const char low[4] = {char(0xD0), char(0x8A), char(0xD0), char(0x8A)};  // -30000
            pcm.write(i % 100 < 50 ? high : low, 4);
        }
    }
    // A live stream is read as it comes from the player's start on: it goes
    // on for as long as the program runs, so that however slowly the program
    // starts, its frames show the sound (the writer ends when the program
    // does).
    std::string command = "while cat " + dir + "/loud.pcm; do :; done | " + ZELMOR_BINARY +
                          " --headless --pcm - --gain off --frames 20 --record " + dir + "/out.y4m -b 255";
    RunResult r = runCommand({"sh", "-c", command}, headless);
    ASSERT_EQ(0, r.exitCode) << r.err;
    std::string video = readFile(dir + "/out.y4m");
    size_t frame = video.rfind("FRAME\n");
    ASSERT_NE(std::string::npos, frame);
    // The luma of the last frame's top rows: the blue clear colour, except
    // where the loud landscape rises above the flat grid's far corner.
    const unsigned char* luma = reinterpret_cast<const unsigned char*>(video.data() + frame + 6);
    int background = luma[0], risen = 0;
    for (int y = 0; y < 125; ++y)
        for (int x = 0; x < 520; ++x) risen += std::abs(luma[y * 640 + x] - background) > 24;
    EXPECT_GT(risen, 1000);
}

TEST(Binary, OfflineRenderShowsItsProgressOnATerminalOnly) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script (util-linux) is not installed";
    std::string render = std::string(ZELMOR_BINARY) + " --headless --fast --demo --frames 30";
    // script(1) gives the program a terminal as its standard error.
    RunResult onTerminal = runCommand({"script", "-qec", render, "/dev/null"}, headless);
    EXPECT_EQ(0, onTerminal.exitCode) << onTerminal.err;
    // It ends on the last frame recorded, with the time left and the speed.
    EXPECT_NE(std::string::npos, onTerminal.out.find("frame 30 of 30 (100%), ")) << onTerminal.out;
    EXPECT_EQ(std::string::npos, onTerminal.out.find("frame 31")) << onTerminal.out;
    EXPECT_NE(std::string::npos, onTerminal.out.find("x real time, 0:00 left")) << onTerminal.out;
    RunResult piped = runZelmor({"--headless", "--fast", "--demo", "--frames", "30"}, headless);
    EXPECT_EQ(0, piped.exitCode);
    EXPECT_EQ(std::string::npos, piped.err.find("real time")) << piped.err;
}

TEST(Binary, UnreadableFilesEndWithCode2) {
    std::string dir = makeTempDir();
    RunResult r = runZelmor({"--headless", "--fast", "--play", dir + "/missing.wav"}, headless);
    EXPECT_EQ(2, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find("missing.wav")) << r.err;
}

}  // namespace
