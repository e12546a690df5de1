// The real binary in a real window under Xvfb, steered with real keys and
// pointer events (xdotool): zoom, wheel, drag, full-screen and back,
// backdrop, quit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "support/run_binary.h"
#include "support/xvfb.h"

namespace {

std::string shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

struct Geometry {
    std::string window;
    int x = -1, y = -1, width = -1, height = -1;
};

// The visible window of the process, as the X server reports it, once
// there is one.
Geometry findWindow(const XServer& x, pid_t pid) {
    Geometry g;
    std::string d = "DISPLAY=" + x.display() + " ";
    eventually([&] {
        std::string ids = shell(d + "xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
        if (!ids.empty()) g.window = ids.substr(ids.rfind('\n') == std::string::npos ? 0 : ids.rfind('\n') + 1);
        return !g.window.empty() || !childRunning(pid);
    });
    if (g.window.empty()) return g;
    std::string info = shell(d + "xwininfo -id " + g.window);
    auto field = [&](const char* name) {
        size_t at = info.find(name);
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(name));
    };
    g.x = field("Absolute upper-left X:");
    g.y = field("Absolute upper-left Y:");
    g.width = field("Width:");
    g.height = field("Height:");
    return g;
}

// True once the program has shown two frames more, so that what was sent to
// it before has been taken and drawn: the frame being drawn when the input
// came may not show it yet, the one after it does. The picture moves with
// the music, so each frame shown changes what the screen shows.
bool twoMoreFramesShown(const XServer& x, const std::string& dir) {
    const std::string path = dir + "/screen.rgb";
    auto screen = [&] {
        shell("import -display " + x.display() + " -window root -depth 8 rgb:" + path);
        return readFile(path);
    };
    std::string last = screen();
    for (int changes = 0; changes < 2; ++changes) {
        const bool changed = eventually([&] {
            std::string now = screen();
            const bool moved = !now.empty() && now != last;
            last = std::move(now);
            return moved;
        });
        if (!changed) return false;
    }
    return true;
}

// The process's window once it has the given size (a re-open takes a
// moment).
Geometry windowOfSize(const XServer& x, pid_t pid, int width, int height) {
    Geometry g;
    eventually([&] {
        g = findWindow(x, pid);
        return (g.width == width && g.height == height) || !childRunning(pid);
    });
    return g;
}

// The binary on the test's X server with the demo muted, writing its journal.
pid_t startMutedDemo(const XServer& x, const std::string& journalPath, std::vector<std::string> args) {
    args.insert(args.begin(), {"--demo", "--mute"});
    return startZelmor(args, {x.env(), "SDL_AUDIODRIVER=dummy", "ZELMOR_JOURNAL=" + journalPath});
}

TEST(WindowInput, RealKeysAndPointerSteerTheWindowAndEscQuits) {
    if (!XServer::available()) GTEST_SKIP() << "Xvfb is not installed; this test needs a real X server";
    XServer x;
    ASSERT_TRUE(x.start(1024, 768)) << "Xvfb did not start";
    std::string dir = makeTempDir();
    std::string journalPath = dir + "/journal.txt";

    Child program(startMutedDemo(x, journalPath, {"-w", "320", "-h", "200", "-l", "10", "-t", "20"}));
    const pid_t pid = program.pid();
    std::string d = "DISPLAY=" + x.display() + " xdotool ";
    Geometry start = findWindow(x, pid);
    ASSERT_FALSE(start.window.empty()) << "no window appeared";
    EXPECT_EQ(10, start.x);
    EXPECT_EQ(20, start.y);
    EXPECT_EQ(320, start.width);
    EXPECT_EQ(200, start.height);

    shell(d + "mousemove --window " + start.window + " 100 100");
    // Each step waits until it has been drawn, so that every value is.
    shell(d + "key f");
    ASSERT_TRUE(twoMoreFramesShown(x, dir));
    shell(d + "click 4");  // the wheel up
    ASSERT_TRUE(twoMoreFramesShown(x, dir));
    shell(d + "mousedown 1 && " + d + "mousemove_relative 30 10");
    ASSERT_TRUE(twoMoreFramesShown(x, dir));  // the pointer moved with the button held
    shell(d + "mouseup 1");
    ASSERT_TRUE(twoMoreFramesShown(x, dir));
    shell(d + "key Tab");
    Geometry full = windowOfSize(x, pid, 1024, 768);
    ASSERT_TRUE(twoMoreFramesShown(x, dir));
    EXPECT_EQ(1024, full.width);
    EXPECT_EQ(768, full.height);
    shell(d + "key Tab");
    Geometry back = windowOfSize(x, pid, 320, 200);
    ASSERT_TRUE(twoMoreFramesShown(x, dir));
    EXPECT_EQ(10, back.x);
    EXPECT_EQ(20, back.y);
    EXPECT_EQ(320, back.width);
    EXPECT_EQ(200, back.height);
    shell(d + "key b");
    Geometry backdrop;
    eventually([&] {
        backdrop = findWindow(x, pid);
        return (!backdrop.window.empty() && backdrop.window != back.window) || !program.running();
    });
    EXPECT_NE(back.window, backdrop.window) << "no backdrop window appeared";
    ASSERT_TRUE(twoMoreFramesShown(x, dir));
    shell(d + "key Escape");
    const ChildEnd end = program.wait();
    ASSERT_TRUE(end.inTime) << "the program did not end on ESC";
    EXPECT_EQ(0, end.exitCode);

    std::string journal = readFile(journalPath);
    // Zoom 1.05 after "f", back to 1 after the wheel, as the grid's scale.
    EXPECT_NE(std::string::npos, journal.find(", 1.05, 1.05, 1.05)"));
    // Four windows: the first, full-screen, windowed again, and the backdrop one.
    size_t windows = 0, at = 0;
    while ((at = journal.find("OpenWindowTagList(", at)) != std::string::npos) ++windows, ++at;
    EXPECT_EQ(4u, windows);
    EXPECT_NE(std::string::npos, journal.find("WA_CustomScreen"));
    size_t lastOpen = journal.rfind("OpenWindowTagList(");
    ASSERT_NE(std::string::npos, lastOpen);
    EXPECT_NE(std::string::npos, journal.find("WA_Backdrop=1", lastOpen));
    // The drag from (100, 100) to (130, 110), the run's first, is measured from
    // the window's corner: the turn becomes 130 degrees and the tilt 110.
    EXPECT_NE(std::string::npos, journal.find(", 130, 0, 0, 1)")) << "turn";
    EXPECT_NE(std::string::npos, journal.find(", 110, 1, 0, 0)")) << "tilt";
}

}  // namespace

namespace {
// The window's pixels (packed RGB) as the server shows them.
std::string windowPixels(const XServer& x, const Geometry& g, const std::string& path) {
    shell("import -display " + x.display() + " -window root -crop " + std::to_string(g.width) + "x" +
          std::to_string(g.height) + "+" + std::to_string(g.x) + "+" + std::to_string(g.y) +
          " +repage -depth 8 rgb:" + path);
    return readFile(path);
}

unsigned pixelAt(const std::string& rgb, int width, int x, int y) {
    const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + (size_t(y) * width + x) * 3;
    return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
}
}  // namespace

TEST(WindowInput, AWindowMadeLargerShowsTheWholePictureAndThePointerKeepsItsPlace) {
    if (!XServer::available()) GTEST_SKIP() << "Xvfb is not installed; this test needs a real X server";
    XServer x;
    ASSERT_TRUE(x.start(1024, 768)) << "Xvfb did not start";
    std::string dir = makeTempDir();
    std::string journalPath = dir + "/journal.txt";
    // Cleared in red, so that the picture stands out from the bars.
    Child program(startMutedDemo(x, journalPath, {"-w", "320", "-h", "240", "-r", "255"}));
    const pid_t pid = program.pid();
    Geometry start = findWindow(x, pid);
    ASSERT_FALSE(start.window.empty()) << "no window appeared";
    std::string d = "DISPLAY=" + x.display() + " xdotool ";
    shell(d + "windowsize --sync " + start.window + " 800 400");
    Geometry big = findWindow(x, pid);
    ASSERT_EQ(800, big.width);
    ASSERT_EQ(400, big.height);
    // 320x240 scaled to 533x400 in the middle, 133 columns of black either side.
    std::string rgb;
    // Until a frame drawn after the resize is shown.
    eventually([&] {
        rgb = windowPixels(x, big, dir + "/shot.rgb");
        return rgb.size() == size_t(800 * 400 * 3) && pixelAt(rgb, 800, 130, 3) == 0 &&
               pixelAt(rgb, 800, 663, 396) == 0xFF0000u;
    });
    ASSERT_EQ(size_t(800 * 400 * 3), rgb.size());
    EXPECT_EQ(0x000000u, pixelAt(rgb, 800, 60, 200));
    EXPECT_EQ(0x000000u, pixelAt(rgb, 800, 130, 3));
    EXPECT_EQ(0x000000u, pixelAt(rgb, 800, 740, 200));
    EXPECT_EQ(0x000000u, pixelAt(rgb, 800, 670, 396));
    EXPECT_EQ(0xFF0000u, pixelAt(rgb, 800, 137, 3));
    EXPECT_EQ(0xFF0000u, pixelAt(rgb, 800, 663, 396));

    // A drag to window (350, 184) reaches the program as (130, 110) in its
    // own picture: the turn becomes 130 degrees and the tilt 110.
    shell(d + "mousemove --window " + big.window + " 300 100");
    shell(d + "mousedown 1 && " + d + "mousemove --window " + big.window + " 350 184");
    ASSERT_TRUE(twoMoreFramesShown(x, dir));  // the pointer moved with the button held
    shell(d + "mouseup 1");
    ASSERT_TRUE(twoMoreFramesShown(x, dir));
    shell(d + "key Escape");
    ASSERT_TRUE(program.wait().inTime) << "the program did not end on ESC";
    std::string journal = readFile(journalPath);
    EXPECT_NE(std::string::npos, journal.find(", 130, 0, 0, 1)")) << "turn";
    EXPECT_NE(std::string::npos, journal.find(", 110, 1, 0, 0)")) << "tilt";
}

TEST(WindowInput, WhatCannotBeUsedIsReportedInOneLineAndTheWindowOpensOnX11) {
    if (!XServer::available()) GTEST_SKIP() << "Xvfb is not installed; this test needs a real X server";
    XServer x;
    ASSERT_TRUE(x.start(640, 480)) << "Xvfb did not start";
    const std::vector<std::string> noCompositor = {x.env(),
                                                   "SDL_VIDEODRIVER=wayland",
                                                   "WAYLAND_DISPLAY=",
                                                   "XDG_RUNTIME_DIR=",
                                                   "SDL_AUDIODRIVER=dummy",
                                                   "ZELMOR_JOURNAL=/dev/null"};
    RunResult r = runZelmor({"--demo", "--mute", "--frames", "2", "-w", "64", "-h", "48"}, noCompositor);
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("zelmor: no Wayland compositor (WAYLAND_DISPLAY is not set); using x11\n", r.err);

    r = runZelmor({"--demo", "--mute", "--frames", "2", "-w", "64", "-h", "48", "--display", "3"},
                  {x.env(), "SDL_AUDIODRIVER=dummy"});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("zelmor: there is no display 3 (displays 0 to 0); using display 0\n", r.err);
}
