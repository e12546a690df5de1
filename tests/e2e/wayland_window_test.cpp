// The real binary on SDL's Wayland driver: a Wayland compositor of the
// test's own (weston, shown in a window on the test's Xvfb, at twice the
// pixel density, with its kiosk shell that makes every window fill the
// output). The picture goes through SDL's renderer, scaled with its aspect
// kept between black bars, and stays sharp on the scaled output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

#include "support/run_binary.h"
#include "support/xvfb.h"

namespace {
bool onPath(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// A child with the given environment, in a session of its own, ended with
// the test process however that ends.
pid_t startChild(const std::vector<std::string>& env, const std::vector<std::string>& args) {
    ChildSetup setup;
    setup.deathSignal = SIGTERM;
    setup.ownSession = true;
    return startCommand(args, env, setup);
}

// Starts weston with `options` on the test's X server, its socket
// "zelmor-test" in `runtime`, and waits until it listens; an empty Child
// when it cannot run here (it ends first).
Child startWeston(const XServer& x, const std::string& runtime, const std::vector<std::string>& options) {
    std::vector<std::string> args = {"weston", "--backend=x11-backend.so", "--socket=zelmor-test"};
    args.insert(args.end(), options.begin(), options.end());
    Child weston(startChild({x.env(), "XDG_RUNTIME_DIR=" + runtime}, args));
    struct stat st;
    const auto listening = [&] { return stat((runtime + "/zelmor-test").c_str(), &st) == 0; };
    eventually([&] { return listening() || !weston.running(); });
    return listening() ? std::move(weston) : Child();
}

unsigned pixelAt(const std::string& rgb, int width, int x, int y) {
    const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + (size_t(y) * width + x) * 3;
    return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
}

TEST(WaylandWindow, ThePictureIsScaledThroughTheRendererAndStaysSharpAtTwiceTheDensity) {
    for (const char* tool : {"Xvfb", "weston", "import", "xdotool"})
        if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed: no Wayland test";
    XServer x;
    ASSERT_TRUE(x.start(1280, 1024)) << "Xvfb did not start";
    const std::string runtime = makeTempDir();
    chmod(runtime.c_str(), 0700);
    const std::string xdg = "XDG_RUNTIME_DIR=" + runtime;
    // A 1024x768 output of 512x384 points.
    Child weston = startWeston(x, runtime,
                               {"--use-pixman", "--shell=kiosk-shell.so", "--width=512", "--height=384", "--scale=2",
                                "--idle-time=0", "--no-config"});
    if (!weston.started()) GTEST_SKIP() << "weston did not start here";
    // Weston draws its cursor where the pointer last was: over the bar below.
    std::system(("DISPLAY=" + x.display() + " xdotool mousemove 900 740").c_str());
    const std::string dir = makeTempDir();
    // 256x160 fills the output's width 4 times over: 1024x640, 64 rows of
    // black above and below. Cleared in red.
    Child zelmor(
        startChild({x.env(), xdg, "WAYLAND_DISPLAY=zelmor-test", "SDL_VIDEODRIVER=wayland", "SDL_AUDIODRIVER=dummy"},
                   {ZELMOR_BINARY, "--demo", "--mute", "-w", "256", "-h", "160", "-r", "255"}));
    // Until the picture is shown.
    std::string rgb;
    eventually([&] {
        std::system(("import -display " + x.display() + " -window root -crop 1024x768+0+0 +repage -depth 8 rgb:" + dir +
                     "/shot.rgb")
                        .c_str());
        rgb = readFile(dir + "/shot.rgb");
        return (rgb.size() == size_t(1024 * 768 * 3) && pixelAt(rgb, 1024, 4, 68) == 0xFF0000u) || !zelmor.running();
    });
    zelmor.end(SIGINT);
    weston.end(SIGTERM);
    ASSERT_EQ(size_t(1024 * 768 * 3), rgb.size());
    EXPECT_EQ(0x000000u, pixelAt(rgb, 1024, 512, 30));
    EXPECT_EQ(0x000000u, pixelAt(rgb, 1024, 512, 740));
    EXPECT_EQ(0xFF0000u, pixelAt(rgb, 1024, 4, 68));
    EXPECT_EQ(0xFF0000u, pixelAt(rgb, 1024, 4, 700));
    EXPECT_EQ(0xFF0000u, pixelAt(rgb, 1024, 600, 68));
    // Each picture pixel is a block of 4x4 equal pixels: no smoothing.
    int blocks = 0, uneven = 0;
    for (int y = 64; y < 704; y += 4)
        for (int x0 = 0; x0 < 1024; x0 += 4, ++blocks)
            for (int i = 1; i < 16; ++i)
                if (pixelAt(rgb, 1024, x0 + i % 4, y + i / 4) != pixelAt(rgb, 1024, x0, y)) {
                    ++uneven;
                    break;
                }
    EXPECT_EQ(0, uneven) << "of " << blocks << " blocks";
}
}  // namespace

namespace {
// Weston's own desktop behind the window is pure green, so a picture that
// let it through would show it: the window's black ground would turn green
// and the logo's soft edges greenish.
TEST(WaylandWindow, ThePictureIsOpaqueOverTheDesktop) {
    for (const char* tool : {"Xvfb", "weston", "import"})
        if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed: no Wayland test";
    XServer x;
    ASSERT_TRUE(x.start(800, 600)) << "Xvfb did not start";
    const std::string runtime = makeTempDir();
    chmod(runtime.c_str(), 0700);
    const std::string xdg = "XDG_RUNTIME_DIR=" + runtime;
    const std::string config = runtime + "/weston.ini";
    {
        std::ofstream ini(config);
        ini << "[shell]\nbackground-color=0xff00ff00\npanel-position=none\nlocking=false\n"
               "startup-animation=none\nanimation=none\nclose-animation=none\nfocus-animation=none\n";
    }
    Child weston = startWeston(x, runtime, {"--width=800", "--height=600", "--idle-time=0", "--config=" + config});
    if (!weston.started()) GTEST_SKIP() << "weston did not start here";
    const std::string dir = makeTempDir();
    Child zelmor(
        startChild({x.env(), xdg, "WAYLAND_DISPLAY=zelmor-test", "SDL_VIDEODRIVER=wayland", "SDL_AUDIODRIVER=dummy"},
                   {ZELMOR_BINARY, "--demo", "--mute", "-w", "400", "-h", "300"}));
    // Within the window (what is not the desktop's green, less its edge
    // pixels, which weston may blend as it places the window): the logo's
    // blues and purples, black, and pixels greener than the picture has.
    int logo = 0, black = 0, tinted = 0;
    // Until the whole window and the logo show.
    eventually([&] {
        std::system(("import -display " + x.display() + " -window root -depth 8 rgb:" + dir + "/shot.rgb").c_str());
        const std::string rgb = readFile(dir + "/shot.rgb");
        if (rgb.size() != size_t(800 * 600 * 3) || pixelAt(rgb, 800, 1, 1) != 0x00FF00u) return !zelmor.running();
        int left = 800, top = 600, right = -1, bottom = -1;
        for (int y = 0; y < 600; ++y)
            for (int x0 = 0; x0 < 800; ++x0)
                if (pixelAt(rgb, 800, x0, y) != 0x00FF00u) {
                    left = std::min(left, x0), right = std::max(right, x0);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        logo = black = tinted = 0;
        for (int y = top + 3; y <= bottom - 3; ++y)
            for (int x0 = left + 3; x0 <= right - 3; ++x0) {
                const unsigned p = pixelAt(rgb, 800, x0, y);
                const int r = int(p >> 16), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
                logo += b > r + 20 && b > g + 20;
                black += r < 8 && g < 8 && b < 8;
                tinted += g >= r + 40 && g >= b + 40;
            }
        return (logo > 300 && right - left >= 399 && bottom - top >= 299) || !zelmor.running();
    });
    zelmor.end(SIGINT);
    weston.end(SIGTERM);
    EXPECT_GT(logo, 300) << "the logo did not show";
    EXPECT_GT(black, 400 * 300 / 4) << "the window's black ground lets the desktop through";
    EXPECT_EQ(0, tinted) << "pixels show the desktop's green through the picture";
}
}  // namespace
