// A window of its own on a Wayland compositor (weston, on the test's Xvfb,
// over a pure green desktop) whose window surfaces keep their alpha byte:
// an EGL configuration with alpha, presented as it is. Such a compositor
// blends the window over the desktop by that byte, and a picture still
// carries whatever alpha the GL library's blending left in it.
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/intuition/headless_fixture.h"
#include "support/eventually.h"
#include "support/weston.h"

namespace {
bool onPath(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

constexpr unsigned kDesktop = 0x00FF00u;
constexpr int kOutputWidth = 800, kOutputHeight = 600;
// Weston's pointer is parked in the output's last pixel; what it draws
// there lies inside this corner.
constexpr int kPointerCorner = 40;
bool underPointer(int x, int y) { return x >= kOutputWidth - kPointerCorner && y >= kOutputHeight - kPointerCorner; }

struct Box {
    int left = kOutputWidth, top = kOutputHeight, right = -1, bottom = -1;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};
// Where the screenshot is not the desktop (the parked pointer aside).
Box notDesktop(const Screenshot& shot) {
    Box b;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (!underPointer(x, y) && shot.at(x, y) != kDesktop) {
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            }
    return b;
}

class IntuitionWayland : public HeadlessIntuition {
protected:
    void SetUp() override {
        HeadlessIntuition::SetUp();
        platform::shutdownIntuition();  // video an earlier test started virtual starts again, on the compositor
        platform::setHeadless(false);
    }
};

// Each quarter of the picture has the colour and an alpha byte that
// blending leaves (none of them 0xFF); on the screen each must show as its
// colour alone, the desktop's green nowhere in it.
TEST_F(IntuitionWayland, APictureWithAlphaBytesShowsOpaqueOverTheDesktop) {
#if defined(__SANITIZE_ADDRESS__)
    // SDL's Wayland driver loads the Wayland libraries, which keep blocks
    // they never free, and unloads them at its end, so that the leak check
    // can name neither them nor their callers for a suppression. This test
    // is of the picture on the screen; the window layer's own memory is held
    // by the tests on X11 and off screen.
    __lsan::ScopedDisabler wholeTest;
#endif
    for (const char* tool : {"Xvfb", "weston", "import", "xdotool"})
        if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed: no Wayland test";
    XServer x;
    ASSERT_TRUE(x.start(kOutputWidth, kOutputHeight)) << "Xvfb did not start";
    Weston weston;
    const std::string ini =
        "[shell]\nbackground-color=0xff00ff00\npanel-position=none\nlocking=false\nstartup-animation=none\n"
        "animation=none\nclose-animation=none\nfocus-animation=none\n";
    if (!weston.start(x,
                      {"--use-pixman", "--width=" + std::to_string(kOutputWidth),
                       "--height=" + std::to_string(kOutputHeight), "--idle-time=0"},
                      ini))
        GTEST_SKIP() << weston.why();
    ASSERT_TRUE(weston.movePointer(x, kOutputWidth - 1, kOutputHeight - 1)) << "xdotool could not move the pointer";
    // The window system goes before the compositor, also when a check
    // fails, and the environment is given back.
    struct Shutdown {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string oldRuntime = runtime ? runtime : "";
        ~Shutdown() {
            platform::shutdownIntuition();
            SDL_ResetHint(SDL_HINT_VIDEO_EGL_ALLOW_TRANSPARENCY);
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("WAYLAND_DISPLAY");
            if (runtime)
                setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
            else
                unsetenv("XDG_RUNTIME_DIR");
        }
    } shutdown;
    setenv("XDG_RUNTIME_DIR", weston.runtime().c_str(), 1);
    setenv("WAYLAND_DISPLAY", "zelmor-test", 1);
    setenv("SDL_VIDEODRIVER", "wayland", 1);
    // A surface with alpha that the compositor takes as it is (as EGL
    // drivers without an opaque presentation give it).
    SDL_SetHint(SDL_HINT_VIDEO_EGL_ALLOW_TRANSPARENCY, "1");
    ASSERT_TRUE(platform::intuition::startVideo());
    ASSERT_STREQ("wayland", SDL_GetCurrentVideoDriver());
    ASSERT_EQ(0, SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8));

    constexpr int kWidth = 320, kHeight = 200;
    const ULONG quarters[4] = {0x40FF0000, 0xBF0000FF, 0x80000000, 0xE0FFFFFF};  // ARGB
    const auto quarterAt = [&](int px, int py) { return quarters[(px >= kWidth / 2) + 2 * (py >= kHeight / 2)]; };
    Screen* pub = LockPubScreen(nullptr);
    ASSERT_NE(nullptr, pub);
    std::vector<TagItem> tags = windowedTags(0, 0, kWidth, kHeight);
    Window* window = OpenWindowTagList(nullptr, tags.data());
    ASSERT_NE(nullptr, window);
    BitMap* bm = AllocBitMap(kWidth, kHeight, 24, 0x13, pub->RastPort.BitMap);
    UnlockPubScreen(nullptr, pub);
    ASSERT_NE(nullptr, bm);
    for (int py = 0; py < kHeight; ++py)
        for (int px = 0; px < kWidth; ++px)
            *reinterpret_cast<ULONG*>(bm->Pixels + py * bm->BytesPerRow + px * 4) = quarterAt(px, py);
    EXPECT_EQ(1, BltBitMapRastPort(bm, 0, 0, window->RPort, 0, 0, kWidth, kHeight, 0xC0));

    // Until weston shows the whole window (none of its pixels is the pure
    // green, whether blended or not), the picture in it (a window may show
    // black for a moment before its first frame; no quarter but the black
    // one is black, blended or not), and the pointer has gone to its corner.
    Screenshot shot;
    Box box;
    const bool shown = eventually([&] {
        platform::deliverPendingEvents();
        shot = grabScreen(x, kOutputWidth, kOutputHeight);
        if (!shot.taken()) return false;
        box = notDesktop(shot);
        const bool whole = box.width() == kWidth && box.height() == kHeight;
        if (!whole) weston.movePointer(x, kOutputWidth - 1, kOutputHeight - 1);  // weston may have missed it
        return whole && shot.at(box.left + kWidth / 4, box.top + kHeight / 4) != 0x000000u;
    });
    ASSERT_TRUE(shown) << "waited for the " << kWidth << "x" << kHeight
                       << " window and its picture on weston's desktop; "
                       << (shot.taken() ? "the last screenshot's window was " + std::to_string(box.width()) + "x" +
                                              std::to_string(box.height()) + " at " + std::to_string(box.left) + "," +
                                              std::to_string(box.top)
                                        : std::string("no screenshot could be taken"));
    int wrong = 0;
    std::string first;
    for (int py = 0; py < kHeight; ++py)
        for (int px = 0; px < kWidth; ++px) {
            const int sx = box.left + px, sy = box.top + py;
            const unsigned expected = quarterAt(px, py) & 0xFFFFFFu;
            if (underPointer(sx, sy) || shot.at(sx, sy) == expected) continue;
            if (wrong++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d,%d) shows 0x%06X for 0x%06X of alpha 0x%02X", px, py,
                              shot.at(sx, sy), expected, unsigned(quarterAt(px, py) >> 24));
                first = text;
            }
        }
    EXPECT_EQ(0, wrong) << "pixels of the window let the desktop through; the first: " << first;
    CloseWindow(window);
    FreeBitMap(bm);
}
}  // namespace
