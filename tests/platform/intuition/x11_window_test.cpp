// A real window on an X server of the test's own (Xvfb): its position and
// size as the server reports them, the pixels of a blit in a screenshot,
// the picture scaled into a window made larger and the pointer mapped back,
// the icon and the title, and the desktop type of a backdrop window.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/intuition/headless_fixture.h"
#include "support/eventually.h"
#include "support/run_binary.h"
#include "support/xvfb.h"

namespace {
bool onPath(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// What a command prints on standard output.
std::string run(const std::string& command) { return runCommand({"sh", "-c", command}).out; }

// A screenshot of the server's root window (cropped when `crop` is given,
// e.g. "320x200+10+20"), as packed 8-bit RGB.
struct Screenshot {
    std::string pixels;
    int width = 0;
    ULONG rgb(int x, int y) const {
        const auto* p = reinterpret_cast<const unsigned char*>(pixels.data()) + (y * width + x) * 3;
        return (ULONG(p[0]) << 16) | (ULONG(p[1]) << 8) | p[2];
    }
};

Screenshot grab(const XServer& server, int width, const std::string& crop = "") {
    const std::string shot = makeTempDir() + "/shot.rgb";
    const std::string cropping = crop.empty() ? "" : " -crop " + crop + " +repage";
    Screenshot s;
    s.width = width;
    if (std::system(
            ("import -display " + server.display() + " -window root" + cropping + " -depth 8 rgb:" + shot).c_str()) ==
        0)
        s.pixels = readFile(shot);
    return s;
}

std::string windowType(const XServer& server) {
    return run("xprop -display " + server.display() + " -name Zelmor _NET_WM_WINDOW_TYPE");
}

// A number that xwininfo reports as "Name:  value".
int field(const std::string& text, const std::string& name) {
    const size_t at = text.find(name + ":");
    if (at == std::string::npos) return -99999;
    return std::atoi(text.c_str() + at + name.size() + 1);
}

class IntuitionX11 : public HeadlessIntuition {
protected:
    void SetUp() override {
        HeadlessIntuition::SetUp();
        platform::shutdownIntuition();  // video an earlier test started virtual starts again, on the server
        platform::setHeadless(false);
    }
};

TEST_F(IntuitionX11, BorderlessWindowOnARealServer) {
    for (const char* tool : {"Xvfb", "xdpyinfo", "xwininfo", "import", "xprop", "xdotool"})
        if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed: no X server test";
    XServer server;
    ASSERT_TRUE(server.start(1024, 768)) << "Xvfb did not start";
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // The window system goes before its server, also when a check fails.
    struct Shutdown {
        ~Shutdown() {
            platform::shutdownIntuition();
            unsetenv("SDL_VIDEODRIVER");
        }
    } shutdown;

    const std::string xprop = "xprop -display " + server.display() + " -name Zelmor";
    Screen* pub = LockPubScreen(nullptr);
    ASSERT_NE(nullptr, pub);
    EXPECT_FALSE(platform::isHeadless());
    EXPECT_EQ(1024, pub->Width);
    EXPECT_EQ(768, pub->Height);
    EXPECT_EQ(24, pub->RastPort.BitMap->Depth);
    UnlockPubScreen(nullptr, pub);

    std::vector<TagItem> tags = windowedTags(10, 20, 320, 200);
    Window* window = OpenWindowTagList(nullptr, tags.data());
    ASSERT_NE(nullptr, window);
    BitMap* bm = AllocBitMap(320, 200, 24, 0x13, pub->RastPort.BitMap);
    ASSERT_NE(nullptr, bm);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            ULONG colour = x < 160 ? 0xFFFF0000 : 0xFF0000FF;
            if (x >= 100 && x < 120 && y >= 50 && y < 70) colour = 0xFF00FF00;
            *reinterpret_cast<ULONG*>(bm->Pixels + y * bm->BytesPerRow + x * 4) = colour;
        }
    EXPECT_EQ(1, BltBitMapRastPort(bm, 0, 0, window->RPort, 0, 0, 320, 200, 0xC0));
    platform::deliverPendingEvents();

    const std::string info = run("xwininfo -display " + server.display() + " -name Zelmor");
    EXPECT_EQ(10, field(info, "Absolute upper-left X")) << info;
    EXPECT_EQ(20, field(info, "Absolute upper-left Y")) << info;
    EXPECT_EQ(320, field(info, "Width")) << info;
    EXPECT_EQ(200, field(info, "Height")) << info;

    const Screenshot shown = grab(server, 320, "320x200+10+20");
    ASSERT_EQ(size_t(320 * 200 * 3), shown.pixels.size());
    EXPECT_EQ(0xFF0000u, shown.rgb(0, 0));
    EXPECT_EQ(0xFF0000u, shown.rgb(159, 199));
    EXPECT_EQ(0x0000FFu, shown.rgb(160, 0));
    EXPECT_EQ(0x0000FFu, shown.rgb(319, 199));
    EXPECT_EQ(0x00FF00u, shown.rgb(110, 60));
    EXPECT_EQ(std::string::npos, windowType(server).find("_NET_WM_WINDOW_TYPE_DESKTOP"));
    // Resizable: no maximum size that a window manager would hold it to.
    EXPECT_EQ(std::string::npos, run(xprop + " WM_NORMAL_HINTS").find("maximum size"));

    // Made larger from outside: the picture keeps its size and is shown
    // scaled by 1.5 into the middle of the window, smoothly, between bars.
    run("xdotool windowsize --sync $(xdotool search --name Zelmor) 640 300");
    SDL_Window* sdl = platform::sdlWindowOf(window);
    int w = 0, h = 0;
    eventually([&] {
        platform::deliverPendingEvents();
        SDL_GetWindowSize(sdl, &w, &h);
        return w == 640 && h == 300;
    });
    ASSERT_EQ(640, w);
    ASSERT_EQ(300, h);
    EXPECT_EQ(320, window->Width);
    EXPECT_EQ(200, window->Height);
    EXPECT_EQ(1, BltBitMapRastPort(bm, 0, 0, window->RPort, 0, 0, 320, 200, 0xC0));
    const Screenshot scaled = grab(server, 640, "640x300+10+20");
    ASSERT_EQ(size_t(640 * 300 * 3), scaled.pixels.size());
    EXPECT_EQ(0x000000u, scaled.rgb(40, 150));
    EXPECT_EQ(0x000000u, scaled.rgb(600, 150));
    EXPECT_EQ(0xFF0000u, scaled.rgb(82, 1));
    EXPECT_EQ(0x0000FFu, scaled.rgb(557, 298));
    EXPECT_EQ(0x00FF00u, scaled.rgb(80 + 165, 90));
    // Bilinear: where red meets blue, a pixel holds some of both.
    bool blended = false;
    for (int x = 314; x < 326; ++x) {
        const ULONG c = scaled.rgb(x, 150);
        blended = blended || ((c >> 16) > 0x20 && (c & 0xFF) > 0x20);
    }
    EXPECT_TRUE(blended);
    // The pointer over the green square is at its place in the picture.
    run("xdotool mousemove --window $(xdotool search --name Zelmor) " + std::to_string(80 + 165) + " 90");
    eventually([&] {
        platform::deliverPendingEvents();
        return window->MouseX == 110;
    });
    EXPECT_EQ(110, window->MouseX);
    EXPECT_EQ(60, window->MouseY);

    // The logo is the window's icon; the title names what is heard, in
    // UTF-8 also in the "C" locale, until nothing is named again.
    EXPECT_NE(std::string::npos, run(xprop + " _NET_WM_ICON").find("Icon (128 x 128)"));
    platform::setPlayingTitle("Bj\u00F6rk - J\u00F3ga");
    EXPECT_EQ("Bj\u00F6rk - J\u00F3ga \u2014 Zelmor\n", run("xdotool search --name Zelmor getwindowname"));
    platform::setPlayingTitle("");
    EXPECT_EQ("Zelmor\n", run("xdotool search --name Zelmor getwindowname"));
    CloseWindow(window);

    // A backdrop window is of the desktop type from the start.
    tags = windowedTags(0, 0, 200, 100, 0x600618, 1);
    window = OpenWindowTagList(nullptr, tags.data());
    ASSERT_NE(nullptr, window);
    platform::deliverPendingEvents();
    EXPECT_NE(std::string::npos, windowType(server).find("_NET_WM_WINDOW_TYPE_DESKTOP"));
    CloseWindow(window);

    // A custom screen covers the display, its picture scaled to fit.
    std::vector<TagItem> stags = screenTags(320, 200, 24, GetVPModeID(&pub->ViewPort));
    Screen* screen = OpenScreenTagList(nullptr, stags.data());
    ASSERT_NE(nullptr, screen);
    tags = fullScreenTags(320, 200, screen);
    window = OpenWindowTagList(nullptr, tags.data());
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(1, BltBitMapRastPort(bm, 0, 0, window->RPort, 0, 0, 320, 200, 0xC0));
    platform::deliverPendingEvents();
    const std::string full = run("xwininfo -display " + server.display() + " -name Zelmor");
    EXPECT_EQ(0, field(full, "Absolute upper-left X")) << full;
    EXPECT_EQ(0, field(full, "Absolute upper-left Y")) << full;
    EXPECT_EQ(1024, field(full, "Width")) << full;
    EXPECT_EQ(768, field(full, "Height")) << full;
    // 320x200 scaled by 3.2 to 1024x640, 64 rows of black above and below.
    const Screenshot whole = grab(server, 1024);
    ASSERT_EQ(size_t(1024 * 768 * 3), whole.pixels.size());
    EXPECT_EQ(0x000000u, whole.rgb(512, 30));
    EXPECT_EQ(0x000000u, whole.rgb(512, 740));
    EXPECT_EQ(0xFF0000u, whole.rgb(20, 70));
    EXPECT_EQ(0x0000FFu, whole.rgb(1000, 700));
    EXPECT_EQ(0x00FF00u, whole.rgb(110 * 16 / 5, 64 + 60 * 16 / 5));
    CloseWindow(window);
    CloseScreen(screen);
    FreeBitMap(bm);
}

// On a scaled X11 desktop (Xft.dpi, or GDK_SCALE for GTK's sessions) the
// window opens that many times larger and the picture fills it pixel for
// pixel, sharp; the program's window keeps its own size.
TEST_F(IntuitionX11, AScaledDesktopGetsAWindowScaledByWholePixels) {
    for (const char* tool : {"Xvfb", "xwininfo", "import", "xprop"})
        if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed: no X server test";
    struct Case {
        const char* gdkScale;
        const char* xftDpi;
        int scale;
    };
    for (const Case c : {Case{nullptr, "192", 2}, Case{"3", nullptr, 3}, Case{nullptr, "120", 1}}) {
        SCOPED_TRACE(c.gdkScale ? std::string("GDK_SCALE=") + c.gdkScale : std::string("Xft.dpi: ") + c.xftDpi);
        XServer server;
        ASSERT_TRUE(server.start(1024, 768)) << "Xvfb did not start";
        setenv("DISPLAY", server.display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (c.gdkScale) setenv("GDK_SCALE", c.gdkScale, 1);
        if (c.xftDpi)
            run("xprop -display " + server.display() +
                " -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER 'Xft.dpi:\t" + c.xftDpi + "\n'");
        struct Shutdown {
            ~Shutdown() {
                platform::shutdownIntuition();
                unsetenv("SDL_VIDEODRIVER");
                unsetenv("GDK_SCALE");
            }
        } shutdown;
        Screen* pub = LockPubScreen(nullptr);
        ASSERT_NE(nullptr, pub);
        std::vector<TagItem> tags = windowedTags(0, 0, 160, 100);
        Window* window = OpenWindowTagList(nullptr, tags.data());
        ASSERT_NE(nullptr, window);
        BitMap* bm = AllocBitMap(160, 100, 24, 0x13, pub->RastPort.BitMap);
        ASSERT_NE(nullptr, bm);
        UnlockPubScreen(nullptr, pub);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x)
                *reinterpret_cast<ULONG*>(bm->Pixels + y * bm->BytesPerRow + x * 4) = x < 80 ? 0xFFFF0000 : 0xFF0000FF;
        EXPECT_EQ(1, BltBitMapRastPort(bm, 0, 0, window->RPort, 0, 0, 160, 100, 0xC0));
        platform::deliverPendingEvents();
        const std::string info = run("xwininfo -display " + server.display() + " -name Zelmor");
        const int w = 160 * c.scale, h = 100 * c.scale;
        EXPECT_EQ(w, field(info, "Width")) << info;
        EXPECT_EQ(h, field(info, "Height")) << info;
        EXPECT_EQ(160, window->Width);
        EXPECT_EQ(100, window->Height);
        const Screenshot shown = grab(server, w, std::to_string(w) + "x" + std::to_string(h) + "+0+0");
        ASSERT_EQ(size_t(w * h * 3), shown.pixels.size());
        // Sharp: the last red pixel and the first blue one meet unblended.
        EXPECT_EQ(0xFF0000u, shown.rgb(80 * c.scale - 1, h / 2));
        EXPECT_EQ(0x0000FFu, shown.rgb(80 * c.scale, h / 2));
        CloseWindow(window);
        FreeBitMap(bm);
    }
}
}  // namespace
