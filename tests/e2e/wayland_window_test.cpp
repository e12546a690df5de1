// The real binary on SDL's Wayland driver: a Wayland compositor of the
// test's own (weston, shown in a window on the test's Xvfb, at twice the
// pixel density, with its kiosk shell that makes every window fill the
// output). The picture goes through SDL's renderer, scaled with its aspect
// kept between black bars, and stays sharp on the scaled output.
#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/weston.h"

namespace {
bool onPath(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// The program as a client of `weston`, in a session of its own, ended with
// the test process however that ends.
Child startZelmorOn(const XServer& x, const Weston& weston, const std::vector<std::string>& args,
                    const std::vector<std::string>& moreEnv = {}) {
    std::vector<std::string> env = weston.env();
    env.insert(env.end(), {x.env(), "SDL_VIDEODRIVER=wayland", "SDL_AUDIODRIVER=dummy"});
    env.insert(env.end(), moreEnv.begin(), moreEnv.end());
    std::vector<std::string> argv = {ZELMOR_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildSetup setup;
    setup.deathSignal = SIGTERM;
    setup.ownSession = true;
    return Child(startCommand(argv, env, setup));
}

// How a child ended, for a message.
std::string ending(const ChildEnd& end) {
    if (!end.inTime) return "it did not end in time and was killed";
    if (end.signal) return "it ended by signal " + std::to_string(end.signal);
    return "it exited with " + std::to_string(end.exitCode);
}

TEST(WaylandWindow, ThePictureIsScaledThroughTheRendererAndStaysSharpAtTwiceTheDensity) {
    for (const char* tool : {"Xvfb", "weston", "import", "xdotool"})
        if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed: no Wayland test";
    XServer x;
    ASSERT_TRUE(x.start(1280, 1024)) << "Xvfb did not start";
    // A 1024x768 output of 512x384 points.
    Weston weston;
    if (!weston.start(
            x, {"--use-pixman", "--shell=kiosk-shell.so", "--width=512", "--height=384", "--scale=2", "--idle-time=0"}))
        GTEST_SKIP() << weston.why();
    // Weston draws its cursor where the pointer last was: over the bar below.
    ASSERT_TRUE(weston.movePointer(x, 900, 740)) << "xdotool could not move the pointer";
    // 256x160 fills the output's width 4 times over: 1024x640, 64 rows of
    // black above and below. Cleared in red.
    Child zelmor = startZelmorOn(x, weston, {"--demo", "--mute", "-w", "256", "-h", "160", "-r", "255"});
    // Until the picture is shown.
    Screenshot rgb;
    const bool shown = eventually([&] {
        rgb = grabScreen(x, 1024, 768);
        return (rgb.taken() && rgb.at(4, 68) == 0xFF0000u) || !zelmor.running();
    });
    const bool ran = zelmor.running();
    const ChildEnd end = zelmor.end(SIGINT);
    ASSERT_TRUE(shown && ran) << "waited for the red picture at 4,68 of weston's output: "
                              << (ran ? "it never showed" : "the program ended first, " + ending(end));
    EXPECT_TRUE(end.inTime && (end.exited(0) || kBinaryUnderAddressSanitizer)) << "after Ctrl-C " << ending(end);
    EXPECT_EQ(0x000000u, rgb.at(512, 30));
    EXPECT_EQ(0x000000u, rgb.at(512, 740));
    EXPECT_EQ(0xFF0000u, rgb.at(4, 68));
    EXPECT_EQ(0xFF0000u, rgb.at(4, 700));
    EXPECT_EQ(0xFF0000u, rgb.at(600, 68));
    // Each picture pixel is a block of 4x4 equal pixels: no smoothing.
    int blocks = 0, uneven = 0;
    for (int y = 64; y < 704; y += 4)
        for (int x0 = 0; x0 < 1024; x0 += 4, ++blocks)
            for (int i = 1; i < 16; ++i)
                if (rgb.at(x0 + i % 4, y + i / 4) != rgb.at(x0, y)) {
                    ++uneven;
                    break;
                }
    EXPECT_EQ(0, uneven) << "of " << blocks << " blocks";
}

// Weston's own desktop behind the window is pure green, so a picture that
// let it through would show it: the window's black ground would turn green
// and the logo's soft edges greenish. Where the driver's EGL picks a
// configuration with alpha, SDL is let present it as it is, so that the
// compositor sees the picture's alpha bytes. With either renderer.
TEST(WaylandWindow, ThePictureIsOpaqueOverTheDesktop) {
    for (const char* tool : {"Xvfb", "weston", "import", "xdotool"})
        if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed: no Wayland test";
    constexpr unsigned kDesktop = 0x00FF00u;
    constexpr int kOutputWidth = 800, kOutputHeight = 600, kWidth = 400, kHeight = 300;
    // The pointer is parked in the output's last pixel; what weston draws of
    // it lies in this corner, left out of what is looked at.
    const auto underPointer = [](int x0, int y) { return x0 >= kOutputWidth - 40 && y >= kOutputHeight - 40; };
    for (const char* renderer : {"soft", "mesa"}) {
        SCOPED_TRACE(std::string("--renderer ") + renderer);
        XServer x;
        ASSERT_TRUE(x.start(kOutputWidth, kOutputHeight)) << "Xvfb did not start";
        Weston weston;
        if (!weston.start(x, {"--width=800", "--height=600", "--idle-time=0"},
                          "[shell]\nbackground-color=0xff00ff00\npanel-position=none\nlocking=false\n"
                          "startup-animation=none\nanimation=none\nclose-animation=none\nfocus-animation=none\n"))
            GTEST_SKIP() << weston.why();
        ASSERT_TRUE(weston.movePointer(x, kOutputWidth - 1, kOutputHeight - 1)) << "xdotool could not move the pointer";
        Child zelmor = startZelmorOn(
            x, weston,
            {"--demo", "--mute", "--renderer", renderer, "-w", std::to_string(kWidth), "-h", std::to_string(kHeight)},
            {"SDL_VIDEO_EGL_ALLOW_TRANSPARENCY=1"});
        // Within the window (what is not the desktop's green, less its edge
        // pixels, which weston may blend as it places the window): the logo's
        // blues and purples, black, and pixels greener than the picture has.
        int left = 0, top = 0, right = 0, bottom = 0, logo = 0, black = 0, tinted = 0;
        bool taken = false;
        // Until the whole window shows (and the pointer has gone to its
        // corner), the logo in it.
        const bool shown = eventually([&] {
            const Screenshot rgb = grabScreen(x, kOutputWidth, kOutputHeight);
            taken = rgb.taken();
            if (!taken) return !zelmor.running();
            left = kOutputWidth, top = kOutputHeight, right = -1, bottom = -1;
            for (int y = 0; y < kOutputHeight; ++y)
                for (int x0 = 0; x0 < kOutputWidth; ++x0)
                    if (!underPointer(x0, y) && rgb.at(x0, y) != kDesktop) {
                        left = std::min(left, x0), right = std::max(right, x0);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                    }
            logo = black = tinted = 0;
            for (int y = top + 3; y <= bottom - 3; ++y)
                for (int x0 = left + 3; x0 <= right - 3; ++x0) {
                    if (underPointer(x0, y)) continue;
                    const unsigned p = rgb.at(x0, y);
                    const int r = int(p >> 16), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
                    logo += b > r + 20 && b > g + 20;
                    black += r < 8 && g < 8 && b < 8;
                    tinted += g >= r + 40 && g >= b + 40;
                }
            const bool whole = right - left + 1 == kWidth && bottom - top + 1 == kHeight;
            if (!whole) weston.movePointer(x, kOutputWidth - 1, kOutputHeight - 1);  // weston may have missed it
            return (whole && logo > 300) || !zelmor.running();
        });
        const bool ran = zelmor.running();
        const ChildEnd end = zelmor.end(SIGINT);
        const ChildEnd westonEnd = weston.end();
        ASSERT_TRUE(shown && ran) << "waited for the whole " << kWidth << "x" << kHeight
                                  << " window with the logo in it: "
                                  << (!ran ? "the program ended first, " + ending(end)
                                      : !taken
                                          ? std::string("no screenshot could be taken")
                                          : "the last screenshot's window was " + std::to_string(right - left + 1) +
                                                "x" + std::to_string(bottom - top + 1) + " at " + std::to_string(left) +
                                                "," + std::to_string(top) + ", with " + std::to_string(logo) +
                                                " logo pixels");
        EXPECT_TRUE(end.inTime && (end.exited(0) || kBinaryUnderAddressSanitizer)) << "after Ctrl-C " << ending(end);
        EXPECT_TRUE(westonEnd.inTime) << "weston: " << ending(westonEnd);
        EXPECT_GT(black, kWidth * kHeight / 4) << "the window's black ground lets the desktop through";
        EXPECT_EQ(0, tinted) << "pixels show the desktop's green through the picture";
    }
}
}  // namespace
