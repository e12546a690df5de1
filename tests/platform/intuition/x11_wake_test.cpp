// Wake-ups from other tasks while the window's task re-opens its window on a
// real X server: another task signals the window's task all the time (as
// the player does when it publishes), the pointer moves over the window all
// the time (so the window system wakes the task too), and the window's task
// closes and opens its window again and again, sleeping in Wait between.
// The process must live through it, and no X error may end it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/intuition/headless_fixture.h"
#include "platform/intuition/x_error_request.h"
#include "support/run_binary.h"
#include "support/xvfb.h"

namespace {
// A thousand re-opens, or ZELMOR_SOAK_SWITCHES when that is more.
int reopens() {
    const char* count = std::getenv("ZELMOR_SOAK_SWITCHES");
    return std::max(1000, count ? std::atoi(count) : 0);
}

// A child process running `body`, its standard error kept in a file of its
// own (outside the test's temporary directories, which a child that ends
// through exit() removes).
struct ForkedBody {
    pid_t pid = -1;
    char errPath[64] = "/tmp/zelmor-child-XXXXXX";
    template <typename Body>
    void start(Body body) {
        const int fd = mkstemp(errPath);
        pid = fork();
        if (pid == 0) {
            dup2(fd, STDERR_FILENO);
            body();
            _exit(126);
        }
        close(fd);
    }
    // Waits for the child; its exit status, or 128 + the signal that ended it.
    int wait() const {
        const ChildEnd end = waitForChild(pid);
        return end.signal ? 128 + end.signal : end.exitCode;
    }
    std::string errors() const { return readFile(errPath); }
    ~ForkedBody() { unlink(errPath); }
};

class IntuitionX11Tasks : public HeadlessIntuition {
protected:
    void SetUp() override {
        HeadlessIntuition::SetUp();
        journal::enable(false);
        platform::shutdownIntuition();  // video an earlier test started virtual starts again, on the server
        platform::setHeadless(false);
    }

    // Opens, waits in and closes `count` windows, windowed and backdrop in
    // turn, while a second task signals this one every few microseconds;
    // ends the process with 0 when every window opened.
    [[noreturn]] static void reopenWhileSignalled(int count) {
        Task* self = FindTask(nullptr);
        const ULONG mask = 1u << AllocSignal(-1);
        std::atomic<bool> stop{false};
        std::thread publisher([&] {
            // A wake-up every 50 microseconds is the load under test: the
            // pause paces the stream of signals and waits for nothing.
            while (!stop.load()) {
                Signal(self, mask);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        int opened = 0;
        for (int i = 0; i < count; ++i) {
            std::vector<TagItem> tags = windowedTags(0, 0, 200, 150, 0x600618, i % 2);
            Window* window = OpenWindowTagList(nullptr, tags.data());
            if (!window) break;
            ++opened;
            Wait(mask);
            Wait(mask);
            CloseWindow(window);
        }
        stop.store(true);
        publisher.join();
        platform::shutdownIntuition();
        std::_Exit(opened == count ? 0 : 3);
    }
};

TEST_F(IntuitionX11Tasks, WakeUpsFromAnotherTaskNeverTouchAClosedWindow) {
    if (!XServer::available() || std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb or xdotool is not installed; this test needs a real X server";
    XServer server;
    ASSERT_TRUE(server.start(640, 480)) << "Xvfb did not start";
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ForkedBody jiggler;
    jiggler.start([] {
        execlp("sh", "sh", "-c", "while :; do xdotool mousemove 40 40 mousemove 160 120 || exit; done",
               static_cast<char*>(nullptr));
    });
    ForkedBody reopener;
    reopener.start([] { reopenWhileSignalled(reopens()); });
    const int status = reopener.wait();
    endChild(jiggler.pid, SIGKILL);
    unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(0, status) << reopener.errors();
    EXPECT_EQ(std::string::npos, reopener.errors().find("X error")) << reopener.errors();
}

// A request the server refuses is logged in one line and the window goes on.
TEST_F(IntuitionX11Tasks, AnXErrorIsLoggedAndDoesNotEndTheProcess) {
    if (!XServer::available()) GTEST_SKIP() << "Xvfb is not installed; this test needs a real X server";
    XServer server;
    ASSERT_TRUE(server.start(640, 480)) << "Xvfb did not start";
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ForkedBody child;
    child.start([] {
        std::vector<TagItem> tags = windowedTags(0, 0, 200, 150);
        Window* window = OpenWindowTagList(nullptr, tags.data());
        if (!window || !sendToMissingXWindow(platform::sdlWindowOf(window))) std::_Exit(3);
        platform::deliverPendingEvents();
        CloseWindow(window);
        window = OpenWindowTagList(nullptr, tags.data());
        if (!window) std::_Exit(4);
        CloseWindow(window);
        platform::shutdownIntuition();
        std::_Exit(0);
    });
    const int status = child.wait();
    unsetenv("SDL_VIDEODRIVER");
    const std::string errors = child.errors();
    EXPECT_EQ(0, status) << errors;
    EXPECT_EQ(0u, errors.find("zelmor: X error ignored: BadWindow")) << errors;
    EXPECT_EQ(1, std::count(errors.begin(), errors.end(), '\n')) << errors;
}
}  // namespace
