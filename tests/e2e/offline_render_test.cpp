// Offline renders of the real binary, headless in virtual time: what the
// picture shows, and that the same input gives the same bytes.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>

#include "support/pictures.h"
#include "support/run_binary.h"
#include "support/sound_files.h"

namespace {

const std::vector<std::string> headless = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};

struct Render {
    RunResult run;
    Y4mVideo video;
};

Render render(const std::vector<std::string>& args) {
    std::string dir = makeTempDir();
    std::vector<std::string> all = {"--headless", "--fast", "--record", dir + "/out.y4m"};
    all.insert(all.end(), args.begin(), args.end());
    Render r;
    r.run = runZelmor(all, headless);
    r.video = parseY4m(readFile(dir + "/out.y4m"));
    return r;
}

// Pixels of frame f in the rectangle whose luma differs from the background's
// (the luma at the picture's top-left corner) by more than `threshold`.
int countDrawn(const Y4mVideo& v, size_t f, int x0, int y0, int x1, int y1, int threshold = 24) {
    int background = v.luma(f, 0, 0), n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += std::abs(v.luma(f, x, y) - background) > threshold;
    return n;
}

TEST(OfflineRender, RealAudioFileGivesOneFramePerFifteenthOfItsLength) {
    std::string dir = makeTempDir();
    std::string song = dir + "/song.wav";
    ASSERT_TRUE(writeSoundFile(song, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 88200, [](long i, int c) {
        double t = i / 44100.0;
        return short(20000 * std::sin(2 * M_PI * (c ? 330 : 220) * t) * (0.5 + 0.5 * std::sin(2 * M_PI * t)));
    }));
    Render r = render({"--play", song});
    ASSERT_EQ(0, r.run.exitCode) << r.run.err;
    ASSERT_TRUE(r.video.valid) << r.video.header;
    EXPECT_NE(std::string::npos, r.video.header.find(" W640 H480 F15:1")) << r.video.header;
    EXPECT_EQ(30u, r.video.frames.size());
}

TEST(OfflineRender, DemoShowsTheGridBelowTheCentreAndTheLogoTopRight) {
    Render r = render({"--demo", "--frames", "45"});
    ASSERT_EQ(0, r.run.exitCode) << r.run.err;
    ASSERT_TRUE(r.video.valid);
    ASSERT_EQ(45u, r.video.frames.size());
    const Y4mVideo& v = r.video;
    size_t last = v.frames.size() - 1;
    // The grid: around and below the centre of the picture, little above it.
    EXPECT_GT(countDrawn(v, last, 160, 240, 480, 480), 20000);
    EXPECT_LT(countDrawn(v, last, 0, 0, 520, 120), 200);
    // The logo: in the top-right corner.
    EXPECT_GT(countDrawn(v, last, 540, 0, 640, 100), 1000);
    // The spin advances, so frames change.
    EXPECT_NE(v.frames[last - 1], v.frames[last]);
}

TEST(OfflineRender, SilenceGivesAFlatGrid) {
    std::string dir = makeTempDir();
    std::string quiet = dir + "/quiet.wav", loud = dir + "/loud.wav";
    ASSERT_TRUE(
        writeSoundFile(quiet, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100, [](long, int) { return short(0); }));
    ASSERT_TRUE(writeSoundFile(loud, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100,
                               [](long i, int) { return short(i % 100 < 50 ? 30000 : -30000); }));
    // A blue clear colour, so the black grid of silence shows against it.
    Render q = render({"--play", quiet, "-b", "255"});
    Render l = render({"--play", loud, "-b", "255"});
    ASSERT_EQ(0, q.run.exitCode) << q.run.err;
    ASSERT_EQ(0, l.run.exitCode) << l.run.err;
    ASSERT_EQ(15u, q.video.frames.size());
    ASSERT_EQ(15u, l.video.frames.size());
    // Flat: nothing of the grid rises above its farthest corner (row 132 at most,
    // as the square spins).
    EXPECT_EQ(0, countDrawn(q.video, 10, 0, 0, 520, 125));
    EXPECT_GT(countDrawn(q.video, 10, 160, 240, 480, 480), 20000);
    // Loud: the landscape rises above it.
    EXPECT_GT(countDrawn(l.video, 10, 0, 0, 520, 125), 1000);
}

// A PCM stream in virtual time: one frame for each full 1/15 s, the same
// frames whether it comes from a file, a pipe or a pipe that stalls, and the
// render ends by itself at the end of the stream.
TEST(OfflineRender, PcmStreamGivesOneFramePerFifteenthAndEndsWithIt) {
    std::string dir = makeTempDir();
    {
        // Two seconds and a bit (less than a frame) of a loud square wave.
        std::ofstream pcm(dir + "/two.pcm", std::ios::binary);
        for (int i = 0; i < 44100 * 2 + 1000; ++i) {
            const char high[4] = {char(0x30), char(0x75), char(0x30), char(0x75)};  // +30000
            const char low[4] = {char(0xD0), char(0x8A), char(0xD0), char(0x8A)};  // -30000
            pcm.write(i % 100 < 50 ? high : low, 4);
        }
    }
    const std::string zelmor = std::string(ZELMOR_BINARY) + " --headless --fast --pcm ";
    const std::string pcm = dir + "/two.pcm";
    struct Case {
        const char* name;
        std::string command;
    } cases[] = {
        {"file", zelmor + pcm + " --record " + dir + "/file.y4m -b 255"},
        {"pipe", "cat " + pcm + " | " + zelmor + "- --record " + dir + "/pipe.y4m -b 255"},
        // A stream that stalls: the rest is written only once a frame of
        // what came first has been recorded.
        {"slow", "(head -c 100000 " + pcm + "; until [ \"$(stat -c %s " + dir +
                     "/slow.y4m 2>/dev/null || echo 0)\" -gt " + std::to_string(640 * 480 * 3 / 2 + 6) +
                     " ]; do sleep 0.01; done; tail -c +100001 " + pcm + ") | " + zelmor + "- --record " + dir +
                     "/slow.y4m -b 255"},
    };
    std::string first;
    for (const Case& c : cases) {
        RunResult r = runCommand({"sh", "-c", c.command}, headless);
        ASSERT_FALSE(r.timedOut) << c.name;
        ASSERT_EQ(0, r.exitCode) << c.name << ": " << r.err;
        std::string bytes = readFile(dir + "/" + c.name + ".y4m");
        Y4mVideo v = parseY4m(bytes);
        ASSERT_TRUE(v.valid) << c.name;
        EXPECT_EQ(30u, v.frames.size()) << c.name;
        if (first.empty())
            first = bytes;
        else
            EXPECT_TRUE(bytes == first) << c.name << " differs from the file's frames";
    }
    // The last frames show the loud wave: the landscape has risen.
    Y4mVideo v = parseY4m(first);
    EXPECT_GT(countDrawn(v, 29, 0, 0, 520, 125), 1000);
}

// Also whether the frames are drawn on the program's own GL context or on
// several GL workers.
TEST(OfflineRender, TheSameInputGivesTheSameBytes) {
    // Each renderer with no workers, one, three and the default number (one
    // per processor): threads of the soft renderer, Mesa's worker processes.
    for (const char* renderer : {"soft", "mesa"})
        for (const std::vector<std::string>& size : {std::vector<std::string>{}, {"-w", "333", "-h", "251"}}) {
            SCOPED_TRACE(renderer);
            SCOPED_TRACE(size.empty() ? "640x480" : "333x251");
            std::string first;
            for (const char* workers : {"0", "1", "3", ""}) {
                const std::string path = makeTempDir() + "/out.y4m";
                std::vector<std::string> args = {"--headless", "--fast", "--demo", "--frames", "30", "--record", path};
                args.insert(args.end(), size.begin(), size.end());
                std::vector<std::string> env = headless;
                env.push_back(std::string("ZELMOR_RENDERER=") + renderer);
                if (*workers) env.push_back(std::string("ZELMOR_GL_WORKERS=") + workers);
                RunResult r = runZelmor(args, env);
                ASSERT_EQ(0, r.exitCode) << r.err;
                const std::string bytes = readFile(path);
                if (first.empty()) {
                    EXPECT_GT(bytes.size(), size.empty() ? 30u * 640 * 480 : 30u * 333 * 251);
                    first = bytes;
                }
                EXPECT_TRUE(bytes == first) << "ZELMOR_GL_WORKERS=" << workers;
            }
        }
}

TEST(OfflineRender, TheGridTakesTheTintOfTheLogoCorners) {
    RgbPicture logo = readPng(std::string(ZELMOR_BUILD_DIR) + "/ZelmorData/KAVRO.png");
    ASSERT_TRUE(logo.valid);
    double corner[3] = {0, 0, 0};
    for (int cy : {0, logo.height - 1})
        for (int cx : {0, logo.width - 1})
            for (int c = 0; c < 3; ++c) corner[c] += logo.at(cx, cy)[c] / 4.0;
    std::string dir = makeTempDir();
    RunResult r = runZelmor({"--headless", "--fast", "--demo", "--frames", "40", "--record", dir + "/%03d.png"},
                            headless);
    ASSERT_EQ(0, r.exitCode) << r.err;
    RgbPicture frame = readPng(dir + "/040.png");
    ASSERT_TRUE(frame.valid);
    // Every bright grid pixel has the colour balance of the corners.
    int checked = 0;
    for (int y = 240; y < 480; ++y)
        for (int x = 160; x < 480; ++x) {
            const uint8_t* p = frame.at(x, y);
            if (p[0] + p[1] + p[2] < 150 || p[0] == 255 || p[1] == 255 || p[2] == 255) continue;
            ++checked;
            for (int c = 1; c < 3; ++c) ASSERT_NEAR(double(p[c]) / p[0], corner[c] / corner[0], 0.08) << x << "," << y;
        }
    EXPECT_GT(checked, 100);
}

}  // namespace
