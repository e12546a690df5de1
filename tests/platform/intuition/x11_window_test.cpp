// A real window on an X server of the test's own (Xvfb): its position and
// size as the server reports them, the pixels of a blit in a screenshot,
// and the desktop type of a backdrop window.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/intuition/headless_fixture.h"

extern char** environ;

namespace {
bool onPath(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// An Xvfb server on a free display number, stopped when it goes.
class XServer {
public:
    bool start() {
        for (int n = 90; n < 190 && pid_ <= 0; ++n) {
            if (exists("/tmp/.X11-unix/X" + std::to_string(n)) || exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            display_ = ":" + std::to_string(n);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            std::string screenSpec = "1024x768x24";
            char* argv[] = {const_cast<char*>("Xvfb"), display_.data(), const_cast<char*>("-screen"),
                            const_cast<char*>("0"), screenSpec.data(), const_cast<char*>("-nolisten"),
                            const_cast<char*>("tcp"), nullptr};
            pid_t pid;
            if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv, environ) == 0) pid_ = pid;
            posix_spawn_file_actions_destroy(&actions);
            if (pid_ <= 0) return false;
            // Up to ten seconds for the server to answer.
            for (int i = 0; i < 100; ++i) {
                if (waitpid(pid_, nullptr, WNOHANG) == pid_) {  // it ended: that number was taken
                    pid_ = 0;
                    break;
                }
                if (std::system(("xwininfo -display " + display_ + " -root >/dev/null 2>&1").c_str()) == 0)
                    return true;
                usleep(100 * 1000);
            }
        }
        return false;
    }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = 0;
    std::string display_;
};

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
        SetHeadless(false);
    }
};

TEST_F(IntuitionX11, BorderlessWindowOnARealServer) {
    for (const char* tool : {"Xvfb", "xwininfo", "import", "xprop"})
        if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed: no X server test";
    XServer server;
    ASSERT_TRUE(server.start()) << "Xvfb did not start";
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // The window system goes before its server, also when a check fails.
    struct Shutdown {
        ~Shutdown() {
            ShutdownIntuition();
            unsetenv("SDL_VIDEODRIVER");
        }
    } shutdown;

    Screen* pub = LockPubScreen(nullptr);
    ASSERT_NE(nullptr, pub);
    EXPECT_FALSE(Headless());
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
    DeliverPendingEvents();

    const std::string info = run("xwininfo -display " + server.display() + " -name Zelmor");
    EXPECT_EQ(10, field(info, "Absolute upper-left X")) << info;
    EXPECT_EQ(20, field(info, "Absolute upper-left Y")) << info;
    EXPECT_EQ(320, field(info, "Width")) << info;
    EXPECT_EQ(200, field(info, "Height")) << info;

    const std::string shot = "/tmp/zelmor-x11-test-" + std::to_string(getpid()) + ".rgb";
    ASSERT_EQ(0, std::system(("import -display " + server.display() +
                              " -window root -crop 320x200+10+20 +repage -depth 8 rgb:" + shot)
                                 .c_str()));
    std::ifstream file(shot, std::ios::binary);
    const std::string pixels((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(shot.c_str());
    ASSERT_EQ(size_t(320 * 200 * 3), pixels.size());
    auto rgb = [&](int x, int y) {
        const auto* p = reinterpret_cast<const unsigned char*>(pixels.data()) + (y * 320 + x) * 3;
        return (ULONG(p[0]) << 16) | (ULONG(p[1]) << 8) | p[2];
    };
    EXPECT_EQ(0xFF0000u, rgb(0, 0));
    EXPECT_EQ(0xFF0000u, rgb(159, 199));
    EXPECT_EQ(0x0000FFu, rgb(160, 0));
    EXPECT_EQ(0x0000FFu, rgb(319, 199));
    EXPECT_EQ(0x00FF00u, rgb(110, 60));
    EXPECT_EQ(std::string::npos, run("xprop -display " + server.display() + " -name Zelmor _NET_WM_WINDOW_TYPE")
                                     .find("_NET_WM_WINDOW_TYPE_DESKTOP"));
    CloseWindow(window);

    // A backdrop window is of the desktop type from the start.
    tags = windowedTags(0, 0, 200, 100, 0x600618, 1);
    window = OpenWindowTagList(nullptr, tags.data());
    ASSERT_NE(nullptr, window);
    DeliverPendingEvents();
    EXPECT_NE(std::string::npos, run("xprop -display " + server.display() + " -name Zelmor _NET_WM_WINDOW_TYPE")
                                     .find("_NET_WM_WINDOW_TYPE_DESKTOP"));
    CloseWindow(window);

    // A custom screen covers the display, its picture scaled to fit.
    std::vector<TagItem> stags = screenTags(320, 200, 24, GetVPModeID(&pub->ViewPort));
    Screen* screen = OpenScreenTagList(nullptr, stags.data());
    ASSERT_NE(nullptr, screen);
    tags = fullScreenTags(320, 200, screen);
    window = OpenWindowTagList(nullptr, tags.data());
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(1, BltBitMapRastPort(bm, 0, 0, window->RPort, 0, 0, 320, 200, 0xC0));
    DeliverPendingEvents();
    const std::string full = run("xwininfo -display " + server.display() + " -name Zelmor");
    EXPECT_EQ(0, field(full, "Absolute upper-left X")) << full;
    EXPECT_EQ(0, field(full, "Absolute upper-left Y")) << full;
    EXPECT_EQ(1024, field(full, "Width")) << full;
    EXPECT_EQ(768, field(full, "Height")) << full;
    // 320x200 scaled by 3.2 to 1024x640, 64 rows of black above and below.
    ASSERT_EQ(0, std::system(("import -display " + server.display() + " -window root -depth 8 rgb:" + shot).c_str()));
    std::ifstream fullFile(shot, std::ios::binary);
    const std::string screenPixels((std::istreambuf_iterator<char>(fullFile)), std::istreambuf_iterator<char>());
    std::remove(shot.c_str());
    ASSERT_EQ(size_t(1024 * 768 * 3), screenPixels.size());
    auto screenRgb = [&](int x, int y) {
        const auto* p = reinterpret_cast<const unsigned char*>(screenPixels.data()) + (y * 1024 + x) * 3;
        return (ULONG(p[0]) << 16) | (ULONG(p[1]) << 8) | p[2];
    };
    EXPECT_EQ(0x000000u, screenRgb(512, 30));
    EXPECT_EQ(0x000000u, screenRgb(512, 740));
    EXPECT_EQ(0xFF0000u, screenRgb(20, 70));
    EXPECT_EQ(0x0000FFu, screenRgb(1000, 700));
    EXPECT_EQ(0x00FF00u, screenRgb(110 * 16 / 5, 64 + 60 * 16 / 5));
    CloseWindow(window);
    CloseScreen(screen);
    FreeBitMap(bm);
}
}  // namespace
