// Bad input through the real binary: sound files without sound, directories
// where files belong, and a start as from the icon with relative paths.
// Each run ends (never renders on forever), with its status and one line
// that says what is wrong, and what the user had is left as it was.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "support/pictures.h"
#include "support/run_binary.h"
#include "support/sound_files.h"

namespace {

const std::vector<std::string> headless = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
const std::string kUsersBytes = "the user's own bytes";

// A 16-bit stereo 44.1 kHz WAV whose data chunk claims `claimed` bytes and
// holds `data` bytes of a square wave.
void writeWav(const std::string& path, uint32_t claimed, size_t data) {
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += char(v >> (8 * i) & 0xFF);
        return s;
    };
    std::string bytes = "RIFF" + le(36 + claimed, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(44100, 4) +
                        le(44100 * 4, 4) + le(4, 2) + le(16, 2) + "data" + le(claimed, 4);
    for (size_t i = 0; i < data; i += 2) bytes += le(i / 400 % 2 ? 0x8AD0 : 0x7530, 2);
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(BadInput, EachEndsWithItsStatusAndOneLineAndKeepsTheUsersFiles) {
    struct Case {
        const char* what;
        std::function<std::vector<std::string>(const std::string& dir)> args;  // before --record
        int status;
        std::string message;  // the line, with DIR for the test's directory
    };
    const std::vector<Case> cases = {
        {"a WAV with no frames (a 44-byte header)",
         [](const std::string& dir) {
             writeWav(dir + "/empty.wav", 0, 0);
             return std::vector<std::string>{"--play", dir + "/empty.wav"};
         },
         1, "zelmor: the sound ends before its first frame (1/15 s); nothing to show"},
        {"a streaming WAV whose data size is 0",
         [](const std::string& dir) {
             writeWav(dir + "/stream.wav", 0, 44100 * 4);
             return std::vector<std::string>{"--play", dir + "/stream.wav"};
         },
         1, "zelmor: the sound ends before its first frame (1/15 s); nothing to show"},
        {"an Ogg Vorbis file cut off in its headers",
         [](const std::string& dir) {
             writeSoundFile(dir + "/cut.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 44100,
                            [](long i, int) { return short(i * 97 % 20000); });
             std::filesystem::resize_file(dir + "/cut.ogg", 200);
             return std::vector<std::string>{"--play", dir + "/cut.ogg"};
         },
         2, "zelmor: cannot read \"DIR/cut.ogg\": Supported file format but file is malformed."},
        {"a directory to --play",
         [](const std::string& dir) {
             return std::vector<std::string>{"--play", dir};
         },
         2, "zelmor: cannot read \"DIR\": it is a directory"},
        {"a directory to --pcm",
         [](const std::string& dir) {
             return std::vector<std::string>{"--pcm", dir};
         },
         2, "zelmor: cannot read \"DIR\": it is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = makeTempDir();
        std::ofstream(dir + "/keep.y4m") << kUsersBytes;
        std::vector<std::string> args = {"--headless", "--fast"};
        for (const std::string& a : c.args(dir)) args.push_back(a);
        args.insert(args.end(), {"--record", dir + "/keep.y4m"});
        RunResult r = runZelmor(args, headless);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(c.status, r.exitCode) << r.err;
        std::string message = c.message;
        if (size_t at = message.find("DIR"); at != std::string::npos) message.replace(at, 3, dir);
        EXPECT_EQ(message + "\n", r.err);
        EXPECT_EQ(kUsersBytes, readFile(dir + "/keep.y4m"));
    }
}

// Runs `program` with `args` (headless), and returns the most memory it held
// at once, in bytes; -1 when it did not end normally.
long peakMemoryOf(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    const ChildEnd end = waitForChild(startCommand(argv, {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"}));
    return end.inTime && end.exitCode >= 0 ? end.usage.ru_maxrss * 1024L : -1;
}

// The first bytes of a PNG (signature and IHDR) with the given size, then
// `rest`; CRCs right.
std::string pngHeader(uint32_t width, uint32_t height) {
    auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    auto crc = [](const std::string& bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return ~c;
    };
    const std::string ihdr = "IHDR" + be(width) + be(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return "\x89PNG\r\n\x1a\n" + be(13) + ihdr + be(crc(ihdr));
}

TEST(BadInput, ALogoThatClaimsGigabytesCostsNoMoreThanTheRealOne) {
    // The program and its data in a directory of their own, with the logo
    // replaced: a text chunk claiming 2 GiB, or a header of 16383 x 16383
    // pixels, both files under 100 bytes. The logo is read by the picture
    // class and for the window's icon; both refuse it before allocating.
    const std::string source = ZELMOR_BUILD_DIR;
    const std::vector<std::pair<const char*, std::string>> logos = {
        {"real", readFile(source + "/ZelmorData/KAVRO.png")},
        {"text claiming 2 GiB", pngHeader(4, 4) + std::string("\x7F\xFF\xFF\xFF", 4) + "tEXtComment" + '\0' + "x"},
        {"16383 x 16383 header", pngHeader(16383, 16383) + std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12)},
    };
    long real = 0;
    for (const auto& [what, bytes] : logos) {
        SCOPED_TRACE(what);
        const std::string dir = makeTempDir();
        ASSERT_EQ(0, mkdir((dir + "/ZelmorData").c_str(), 0755));
        ASSERT_EQ(0, runCommand({"cp", ZELMOR_BINARY, source + "/zelmor.info", dir}).exitCode);
        std::ofstream(dir + "/ZelmorData/KAVRO.png", std::ios::binary) << bytes;
        const long peak = peakMemoryOf(dir + "/zelmor", {"--headless", "--fast", "--demo", "--frames", "2"});
        ASSERT_GT(peak, 0);
        if (real == 0) real = peak;
        EXPECT_LT(peak, real + (64L << 20)) << peak / (1 << 20) << " MiB against " << real / (1 << 20);
    }
}

TEST(BadInput, ASoundFileThatHoldsLessThanItsHeaderSaysEndsAtItsSound) {
    // The header claims 100 s; one second is there.
    std::string dir = makeTempDir();
    writeWav(dir + "/short.wav", 100 * 44100 * 4, 44100 * 4);
    RunResult r = runZelmor({"--headless", "--fast", "--play", dir + "/short.wav", "--record", dir + "/out.y4m"},
                            headless);
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(15u, parseY4m(readFile(dir + "/out.y4m")).frames.size());
}

TEST(BadInput, FromTheIconPathsOnTheCommandLineAreTheCallersOwn) {
    // Run from the caller's directory with relative paths: the sound is
    // heard (the landscape rises) and the frames land there, although the
    // program itself works in its own directory.
    std::string dir = makeTempDir();
    ASSERT_TRUE(writeSoundFile(dir + "/loud.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100,
                               [](long i, int) { return short(i % 100 < 50 ? 30000 : -30000); }));
    ASSERT_EQ(0, mkdir((dir + "/frames").c_str(), 0755));
    std::ofstream(dir + "/project.info") << "BLUE=255\n";
    // No settings file of the user's.
    std::string command = "cd " + dir + " && ZELMOR_JOURNAL=journal.txt XDG_CONFIG_HOME=" + dir + " " + ZELMOR_BINARY +
                          " --headless --fast --icon project.info --play loud.wav --record frames/%02d.png";
    RunResult r = runCommand({"sh", "-c", command}, headless);
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ("", r.err);
    // The icon named by its file is read as the icon, and the journal named
    // relative to the caller lands there too.
    EXPECT_NE(std::string::npos, readFile(dir + "/journal.txt").find("GetDiskObject(\"" + dir + "/project\") -> ok"));
    RgbPicture frame = readPng(dir + "/frames/15.png");
    ASSERT_TRUE(frame.valid);
    // The project's icon, named by its file, gave the blue clear colour;
    // the loud sound raised the landscape above the flat grid's far corner.
    const uint8_t* corner = frame.at(0, 0);
    EXPECT_EQ(255, corner[2]);
    EXPECT_EQ(0, corner[0]);
    int risen = 0;
    for (int y = 0; y < 125; ++y)
        for (int x = 0; x < 520; ++x) risen += frame.at(x, y)[0] > 60;
    EXPECT_GT(risen, 1000);
}

// A large picture in a small address space (ulimit -v): the frames that do
// not fit are not drawn ahead, and a run that cannot go on says so in one
// line; it never ends by an uncaught allocation failure. The limit leaves
// room for drawing the 8000x8000 frames but not for recording them too.
TEST(BadInput, ALargePictureInASmallAddressSpaceRendersOrSaysWhyNeverAborts) {
    if (kBinaryUnderAddressSanitizer || kBinaryUnderThreadSanitizer)
        GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit leaves";
    const std::string out = makeTempDir() + "/big.y4m";
    const std::string run = "ulimit -v 786432; exec " + std::string(ZELMOR_BINARY) +
                            " --headless --fast --demo --frames 4 -w 8000 -h 8000";
    const RunResult drawn = runCommand({"sh", "-c", run}, {"SDL_AUDIODRIVER=dummy"});
    EXPECT_EQ(0, drawn.exitCode) << drawn.err;
    const RunResult recorded = runCommand({"sh", "-c", run + " --record " + out}, {"SDL_AUDIODRIVER=dummy"});
    EXPECT_EQ(1, recorded.exitCode) << recorded.err;
    EXPECT_NE(std::string::npos, recorded.err.find("Cannot allocate memory")) << recorded.err;
    EXPECT_EQ(1, std::count(recorded.err.begin(), recorded.err.end(), '\n')) << recorded.err;
}

}  // namespace
