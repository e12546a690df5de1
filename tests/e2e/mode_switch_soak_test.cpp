// The real binary in a real window under Xvfb with music playing (so the
// player publishes all the time) while TAB (full screen and back) and `b`
// (the backdrop window) re-open its window over and over: it must live
// through every switch, still draw afterwards, keep its threads and
// descriptors and not grow, and quit on ESC with 0. The number of switches
// is ZELMOR_SOAK_SWITCHES (a small count by default; scripts/soak-mode-switch.sh
// runs thousands).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "support/run_binary.h"
#include "support/sound_files.h"
#include "support/xvfb.h"

#include <sndfile.h>

#include <cmath>

namespace {
using namespace std::chrono_literals;

std::string shell(const std::string& command) {
    std::string out = runCommand({"sh", "-c", command}).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// What the process holds: threads, open descriptors, resident kilobytes.
struct Holdings {
    int threads = -1;
    long descriptors = -1;
    long residentKb = -1;
    std::set<std::string> files;  // what the descriptors name
};
Holdings holdings(pid_t pid) {
    Holdings h;
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string status = readFile(proc + "/status");
    auto field = [&](const char* name) {
        const size_t at = status.find(name);
        return at == std::string::npos ? -1L : std::atol(status.c_str() + at + std::strlen(name));
    };
    h.threads = int(field("Threads:"));
    h.residentKb = field("VmRSS:");
    std::error_code error;
    h.descriptors = 0;
    for (auto it = std::filesystem::directory_iterator(proc + "/fd", error); !error && it != decltype(it)();
         it.increment(error)) {
        ++h.descriptors;
        std::error_code unreadable;
        h.files.insert(std::filesystem::read_symlink(it->path(), unreadable).string());
    }
    return h;
}

class Soak {
public:
    Soak(const XServer& x, pid_t pid) : xdotool_("DISPLAY=" + x.display() + " xdotool "), pid_(pid) {}

    // The newest visible window of the process other than `notThis`, once
    // there is one; "" when the process ends first or none comes within
    // `patience`.
    std::string window(const std::string& notThis = "", std::chrono::milliseconds patience = kPatience) {
        std::string id;
        eventually(
            [&] {
                std::string ids = shell(xdotool_ + "search --onlyvisible --pid " + std::to_string(pid_) +
                                        " 2>/dev/null");
                id = ids.substr(ids.rfind('\n') == std::string::npos ? 0 : ids.rfind('\n') + 1);
                return (!id.empty() && id != notThis) || !alive();
            },
            patience);
        return id != notThis && alive() ? id : "";
    }
    // Presses a key in the window and waits for the window that replaces it.
    // A key pressed while the new window is still being mapped can go to no
    // window at all, so it is pressed again when no new window has come a
    // while later (five times at most); the window that comes is the proof
    // the key was taken.
    std::string switchWith(const char* key, const std::string& current) {
        for (int attempt = 0; attempt < 5 && alive(); ++attempt) {
            shell(xdotool_ + "mousemove --window " + current + " 50 50 key " + key);
            std::string next = window(current, attempt < 4 ? std::chrono::milliseconds(10s) : kPatience);
            if (!next.empty()) return next;
        }
        return "";
    }
    bool alive() const { return childRunning(pid_); }

private:
    std::string xdotool_;
    pid_t pid_;
};

// The pixels of the screen's top left corner, where the window is.
std::string corner(const XServer& x) {
    const std::string shot = makeTempDir() + "/shot.rgb";
    if (std::system(
            ("import -display " + x.display() + " -window root -crop 200x150+10+10 +repage -depth 8 rgb:" + shot)
                .c_str()) != 0)
        return "";
    return readFile(shot);
}

// True once the window has shown two more frames (the picture moves with the
// music): the switch before has been completed, so that what the program
// holds then is what it holds between switches.
bool twoMoreFramesShown(const XServer& x) {
    for (int frame = 0; frame < 2; ++frame) {
        const std::string before = corner(x);
        if (!eventually([&] { return corner(x) != before; })) return false;
    }
    return true;
}

// What `after` holds that `before` did not.
std::string added(const Holdings& before, const Holdings& after) {
    std::string names;
    for (const std::string& file : after.files)
        if (!before.files.count(file)) names += " " + file;
    return names;
}

TEST(ModeSwitchSoak, TabAndBReopenTheWindowThousandsOfTimesWithMusicPlaying) {
    for (const char* tool : {"Xvfb", "xdotool", "import"})
        if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << tool << " is not installed; this test needs a real X server";
    const char* count = std::getenv("ZELMOR_SOAK_SWITCHES");
    const int switches = count ? std::atoi(count) : 40;
    XServer x;
    ASSERT_TRUE(x.start(640, 480)) << "Xvfb did not start";
    const std::string dir = makeTempDir();
    const std::string song = dir + "/song.wav";
    ASSERT_TRUE(writeSoundFile(song, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100 * 600, [](long i, int c) {
        return short(12000 * std::sin(double(i) * (c ? 0.031 : 0.047)) * (0.5 + 0.5 * std::sin(double(i) * 2e-5)));
    }));
    const std::string errPath = dir + "/stderr.txt";

    // The descriptors counted are the program's own: it holds none of the
    // test's.
    ChildSetup setup;
    setup.errors = errPath;
    Child program(startZelmor({"--play", song, "-w", "200", "-h", "150", "-l", "10", "-t", "10"},
                              {x.env(), "SDL_AUDIODRIVER=dummy"}, setup));
    ASSERT_TRUE(program.started());
    const pid_t pid = program.pid();
    Soak soak(x, pid);
    std::string window = soak.window();
    ASSERT_FALSE(window.empty()) << "no window appeared";

    Holdings warm;
    int done = 0;
    for (; done < switches; ++done) {
        // TAB twice (full screen and back), then `b` twice (backdrop and back).
        window = soak.switchWith(done % 4 < 2 ? "Tab" : "b", window);
        if (window.empty()) break;
        if (done == 7) {
            ASSERT_TRUE(twoMoreFramesShown(x));
            warm = holdings(pid);
        }
    }
    EXPECT_EQ(switches, done) << "the window did not come back: " << readFile(errPath);
    ASSERT_TRUE(soak.alive()) << readFile(errPath);
    // Still drawing: the picture moves with the music.
    EXPECT_EQ(size_t(200 * 150 * 3), corner(x).size());
    EXPECT_TRUE(twoMoreFramesShown(x)) << "the window does not draw any more";
    const Holdings after = holdings(pid);

    shell("DISPLAY=" + x.display() + " xdotool mousemove --window " + window + " 50 50 key Escape");
    const ChildEnd end = program.wait();
    EXPECT_TRUE(end.inTime) << "the program did not end on ESC";
    EXPECT_EQ(0, end.exitCode) << readFile(errPath);
    EXPECT_EQ(std::string::npos, readFile(errPath).find("X error")) << readFile(errPath);

    if (switches > 8) {
        EXPECT_EQ(warm.threads, after.threads);
        EXPECT_EQ(warm.descriptors, after.descriptors)
            << "new:" << added(warm, after) << "; gone:" << added(after, warm);
        // Allocators keep some memory; a leak per switch would show as
        // growth with the count. Under AddressSanitizer freed memory is held
        // back on purpose (and its leak check at the end looks for leaks).
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_LT(after.residentKb, warm.residentKb + 16 * 1024)
            << "resident " << warm.residentKb << " kB after 8 switches, " << after.residentKb << " kB after "
            << switches;
#endif
        std::printf("[ soak ] %d switches: threads %d -> %d, descriptors %ld -> %ld, resident %ld -> %ld kB\n",
                    switches, warm.threads, after.threads, warm.descriptors, after.descriptors, warm.residentKb,
                    after.residentKb);
    }
}
}  // namespace
