// The real binary on a private session bus and a private sound server,
// steered as the desktop steers it: playerctl pauses it (its stream leaves
// the sound server), plays it on, skips, reads the title and opens a file;
// without a bus it runs as ever.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <vector>

#include "support/run_binary.h"
#include "support/session_bus.h"
#include "support/sound_server.h"

namespace {

void writeTagged(const std::string& path, const char* title) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(nullptr, file) << sf_strerror(nullptr);
    sf_set_string(file, SF_STR_TITLE, title);
    std::vector<int16_t> data(size_t(44100) * 2 * 60);  // a minute
    for (size_t i = 0; i < data.size(); ++i) data[i] = int16_t((i / 200) % 2 ? 8000 : -8000);
    EXPECT_EQ(sf_count_t(data.size() / 2), sf_writef_short(file, data.data(), sf_count_t(data.size() / 2)));
    sf_close(file);
}

bool haveTools() {
    return runCommand({"sh", "-c", "command -v dbus-daemon && command -v playerctl && command -v dbus-send"})
               .exitCode == 0;
}

TEST(MediaControls, PlayerctlPausesPlaysSkipsAndReadsTheTitle) {
    if (!haveTools()) GTEST_SKIP() << "dbus-daemon, dbus-send or playerctl is missing (scripts/install-deps.sh --test)";
    const std::string dir = makeTempDir();
    SessionBus bus(dir);
    ASSERT_TRUE(bus.ready()) << bus.why();
    PulseServer server(makeTempDir());
    if (!server.ready()) GTEST_SKIP() << "pulseaudio cannot run on this machine: " << server.log();
    writeTagged(dir + "/one.wav", "First");
    writeTagged(dir + "/two.wav", "Second");
    writeTagged(dir + "/three.wav", "Third");
    {
        std::ofstream list(dir + "/list.m3u");
        list << "three.wav\n";
    }
    std::vector<std::string> env = server.environment();
    env.insert(env.end(), {"SDL_VIDEODRIVER=offscreen", bus.environment()[0]});
    ChildSetup setup;
    setup.errors = dir + "/err.txt";
    Child zelmor(startZelmor({"--headless", dir + "/one.wav", dir + "/two.wav"}, env, setup));
    ASSERT_TRUE(zelmor.started());
    auto playerctl = [&](const std::vector<std::string>& words) {
        std::vector<std::string> argv{"playerctl", "--player=zelmor"};
        argv.insert(argv.end(), words.begin(), words.end());
        return runCommand(argv, bus.environment()).out;
    };
    // Our stream on the sound server: there while it plays, gone while paused.
    auto streams = [&] {
        const std::string out = runCommand({"pactl", "list", "short", "sink-inputs"}, server.environment()).out;
        return std::count(out.begin(), out.end(), '\n');
    };

    // Each wait ends early, and the test with it, when the program has gone.
    auto until = [&](const std::function<bool()>& condition) {
        return eventually([&] { return condition() || !zelmor.running(); }) && zelmor.running();
    };
    auto gone = [&] {
        const ChildEnd end = zelmor.wait();
        return "the program has ended (status " + std::to_string(end.exitCode) + ", signal " +
               std::to_string(end.signal) + "): " + readFile(setup.errors);
    };

    ASSERT_TRUE(until([&] { return playerctl({"status"}) == "Playing\n"; })) << gone();
    EXPECT_EQ("First\n", playerctl({"metadata", "title"}));
    ASSERT_TRUE(until([&] { return streams() == 1; })) << gone();

    playerctl({"pause"});
    EXPECT_EQ("Paused\n", playerctl({"status"}));
    ASSERT_TRUE(until([&] { return streams() == 0; })) << gone();
    playerctl({"play"});
    EXPECT_EQ("Playing\n", playerctl({"status"}));
    ASSERT_TRUE(until([&] { return streams() == 1; })) << gone();

    playerctl({"next"});
    EXPECT_EQ("Second\n", playerctl({"metadata", "title"}));
    // A playlist opened from the desktop plays now.
    playerctl({"open", "file://" + dir + "/list.m3u"});
    EXPECT_EQ("Third\n", playerctl({"metadata", "title"}));

    // The desktop's Quit ends the program as its close button does.
    runCommand({"dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.zelmor",
                "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Quit"},
               bus.environment());
    const ChildEnd end = zelmor.wait();
    EXPECT_TRUE(end.inTime);
    EXPECT_TRUE(end.exited(0)) << readFile(setup.errors);
    EXPECT_EQ("", readFile(setup.errors));
}

// Without a session bus nothing is said; with one that cannot be reached,
// one line; the run is the same.
TEST(MediaControls, WithoutABusTheRunIsTheSameAndAtMostOneLineIsSaid) {
    const std::string empty = makeTempDir();
    struct Case {
        std::string address;
        std::string said;
    };
    for (const Case& c : {Case{"", ""}, Case{"unix:path=" + empty + "/nothing-here",
                                             "zelmor: no media controls: cannot reach the session bus"}}) {
        const RunResult r = runZelmor({"--headless", "--demo", "--frames", "20"},
                                      {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                       "DBUS_SESSION_BUS_ADDRESS=" + c.address, "XDG_RUNTIME_DIR=" + empty});
        EXPECT_EQ(0, r.exitCode) << r.err;
        EXPECT_EQ(c.said, r.err.substr(0, r.err.find(" (")));
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
