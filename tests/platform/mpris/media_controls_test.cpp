// The media controls on a private session bus, driven by playerctl and
// dbus-send as the desktop drives them, over a stand-in player.
#include "mpris/media_controls.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

#include "mpris/mpris_testing.h"
#include "support/run_binary.h"
#include "support/session_bus.h"

namespace {

using platform::MediaCommand;
using platform::MediaStatus;

// A player that shows a given status and notes the commands it is given.
struct StandIn {
    // Guards the three members below. The controls answer playerctl while the test's own thread
    // waits in runCommand, so the callbacks run on another thread.
    std::mutex mutex;
    MediaStatus status;
    std::vector<std::pair<MediaCommand, int64_t>> commands;
    std::vector<std::string> opened;

    // The callbacks hold a pointer to this object, so it must stay in place until
    // stopMediaControls() has been called.
    platform::MediaPlayer player() {
        platform::MediaPlayer p;
        p.status = [this] {
            std::lock_guard<std::mutex> lock(mutex);
            return status;
        };
        p.command = [this](MediaCommand command, int64_t micros) {
            std::lock_guard<std::mutex> lock(mutex);
            commands.emplace_back(command, micros);
        };
        p.open = [this](const std::string& path) {
            std::lock_guard<std::mutex> lock(mutex);
            // The path is noted before it is judged, so refused files show up in opened as well.
            opened.push_back(path);
            return path.ends_with(".flac");
        };
        return p;
    }
    std::vector<std::pair<MediaCommand, int64_t>> takeCommands() {
        std::lock_guard<std::mutex> lock(mutex);
        // Takes the commands and leaves the list empty, so each check sees only what came since
        // the last one.
        return std::exchange(commands, {});
    }
};

// Times are in microseconds: a song of 61 s, heard up to 12.5 s. The space in the path is there to
// be percent-encoded in the URL, and every command is allowed until a test clears its flag.
MediaStatus playingSong() {
    MediaStatus s;
    s.playback = MediaStatus::Playback::Playing;
    s.track = 3;
    s.title = "Song";
    s.artist = "Artist";
    s.album = "Album";
    s.path = "/music/a b.flac";
    s.length = 61000000;
    s.position = 12500000;
    s.canPlay = s.canPause = s.canSeek = s.canGoNext = s.canGoPrevious = true;
    return s;
}

class MediaControlsTasks : public testing::Test {
protected:
    void SetUp() override {
        // The exit code is 0 only when all three tools are found. A skip here leaves bus empty,
        // and TearDown still runs, which reset() allows for.
        if (runCommand({"sh", "-c", "command -v dbus-daemon && command -v playerctl && command -v dbus-send"})
                .exitCode != 0)
            GTEST_SKIP() << "dbus-daemon, dbus-send or playerctl is missing (scripts/install-deps.sh --test)";
        bus.emplace(makeTempDir());
        ASSERT_TRUE(bus->ready()) << bus->why();
    }
    void TearDown() override {
        platform::stopMediaControls();
        bus.reset();
    }
    // Starts the controls over the stand-in and waits until they are on
    // the bus; returns their bus name.
    std::string start() {
        std::string why;
        EXPECT_TRUE(platform::startMediaControls(standIn.player(), &why)) << why;
        // An empty name means the controls never got onto the bus; the tests check the result
        // before they go on.
        return platform::mpris::waitUntilOnTheBus(kPatience.count());
    }
    RunResult playerctl(const std::vector<std::string>& words) {
        std::vector<std::string> argv{"playerctl", "--player=zelmor"};
        argv.insert(argv.end(), words.begin(), words.end());
        return runCommand(argv, bus->environment());
    }
    // Calls a player method directly, for arguments that playerctl would choose itself, such as
    // the track id. Arguments are written as type:value. With --print-reply the tool waits for the
    // answer, so an error reply shows as a nonzero exit code.
    RunResult call(const std::string& method, const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"dbus-send",
                                      "--session",
                                      "--print-reply",
                                      "--dest=org.mpris.MediaPlayer2.zelmor",
                                      "/org/mpris/MediaPlayer2",
                                      "org.mpris.MediaPlayer2.Player." + method};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runCommand(argv, bus->environment());
    }

    // Reads one property as it stands on the bus, without the adjustments playerctl makes.
    RunResult property(const std::string& name) {
        return runCommand({"dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.zelmor",
                           "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Get",
                           "string:org.mpris.MediaPlayer2.Player", "string:" + name},
                          bus->environment());
    }

    std::optional<SessionBus> bus;
    StandIn standIn;
};

TEST_F(MediaControlsTasks, TheTrackAndItsStateAreShown) {
    // No lock is needed yet: nothing else reads the status before start().
    standIn.status = playingSong();
    ASSERT_EQ("org.mpris.MediaPlayer2.zelmor", start());
    RunResult listed = runCommand({"playerctl", "--list-all"}, bus->environment());
    EXPECT_EQ("zelmor\n", listed.out) << listed.err;
    RunResult metadata = playerctl(
        {"metadata", "--format", "{{title}}|{{artist}}|{{album}}|{{mpris:length}}|{{xesam:url}}|{{mpris:trackid}}"});
    // The length stays in microseconds, the path becomes a file URL with %20 for its space, and
    // track 3 is the last part of the track id.
    EXPECT_EQ("Song|Artist|Album|61000000|file:///music/a%20b.flac|'/org/zelmor/track/3'\n", metadata.out)
        << metadata.err;
    EXPECT_EQ("Playing\n", playerctl({"status"}).out);
    // (playerctl moves a playing position on by the time it held it.)
    RunResult position = property("Position");
    EXPECT_NE(std::string::npos, position.out.find("int64 12500000")) << position.out << position.err;

    // Without a track only the empty track is shown.
    {
        // The scope ends before playerctl runs; with the mutex still held, the status callback
        // could not answer it.
        std::lock_guard<std::mutex> lock(standIn.mutex);
        standIn.status = MediaStatus{};
    }
    // mediaStatusChanged() was not called, so a new question must be answered from the player's
    // present status.
    EXPECT_EQ("Stopped\n", playerctl({"status"}).out);
    RunResult none = property("Metadata");
    EXPECT_NE(std::string::npos, none.out.find("object path \"/org/mpris/MediaPlayer2/TrackList/NoTrack\""))
        << none.out << none.err;
    EXPECT_EQ(std::string::npos, none.out.find("xesam:")) << none.out;

    // Once stopped the controls leave the bus.
    platform::stopMediaControls();
    EXPECT_EQ("", runCommand({"playerctl", "--list-all"}, bus->environment()).out);
}

// Each command reaches the player, and only where its status allows it.
TEST_F(MediaControlsTasks, CommandsReachThePlayerWhereItsStatusAllows) {
    standIn.status = playingSong();
    ASSERT_FALSE(start().empty());
    using Got = std::vector<std::pair<MediaCommand, int64_t>>;
    struct Case {
        std::vector<std::string> words;
        Got got;
    };
    // A sign after the number makes a relative seek: "5+" is 5000000 and "2-" is -2000000
    // microseconds. A bare number is a position from the start. The track lasts 61 s, so 62
    // reaches the player as nothing, yet playerctl still succeeds.
    const Case cases[] = {
        {{"play-pause"}, {{MediaCommand::PlayPause, 0}}},
        {{"pause"}, {{MediaCommand::Pause, 0}}},
        {{"play"}, {{MediaCommand::Play, 0}}},
        {{"next"}, {{MediaCommand::Next, 0}}},
        {{"previous"}, {{MediaCommand::Previous, 0}}},
        {{"stop"}, {{MediaCommand::Stop, 0}}},
        {{"position", "5+"}, {{MediaCommand::Seek, 5000000}}},
        {{"position", "2-"}, {{MediaCommand::Seek, -2000000}}},
        {{"position", "30"}, {{MediaCommand::SetPosition, 30000000}}},
        {{"position", "62"}, {}},  // beyond the track's end
    };
    for (const Case& c : cases) {
        RunResult r = playerctl(c.words);
        EXPECT_EQ(0, r.exitCode) << c.words[0] << ": " << r.err;
        EXPECT_EQ(c.got, standIn.takeCommands()) << c.words[0] << " " << (c.words.size() > 1 ? c.words[1] : "");
    }
    // A position for a track no longer heard is passed over.
    RunResult old = call("SetPosition", {"objpath:/org/zelmor/track/2", "int64:1000000"});
    // Track 3 is playing, so a position meant for track 2 is out of date: the call succeeds but no
    // command follows.
    EXPECT_EQ(0, old.exitCode) << old.err;
    EXPECT_EQ(Got{}, standIn.takeCommands());

    // A player that can do none of it is asked nothing.
    {
        std::lock_guard<std::mutex> lock(standIn.mutex);
        standIn.status.canPlay = standIn.status.canPause = standIn.status.canSeek = false;
        standIn.status.canGoNext = standIn.status.canGoPrevious = false;
    }
    // Exit codes are not checked here; what counts is that no command arrives. "stop" is left out
    // because none of the flags cleared above is for it.
    for (const char* word : {"play-pause", "pause", "play", "next", "previous"}) playerctl({word});
    playerctl({"position", "5+"});
    EXPECT_EQ(Got{}, standIn.takeCommands());
}

TEST_F(MediaControlsTasks, FileUrlsAreOpened) {
    standIn.status = playingSong();
    ASSERT_FALSE(start().empty());
    RunResult opened = call("OpenUri", {"string:file:///music/new%20song.flac"});
    EXPECT_EQ(0, opened.exitCode) << opened.err;
    RunResult refused = call("OpenUri", {"string:file:///music/notes.txt"});
    EXPECT_NE(0, refused.exitCode);
    EXPECT_NE(std::string::npos, refused.err.find("/music/notes.txt cannot be played")) << refused.err;
    // These four must fail before the player is asked: a web address, a file on another host, an
    // encoded NUL and an escape cut short.
    for (const char* url : {"string:https://radio.example/stream", "string:file://host/x.flac",
                            "string:file:///music/a%00b.flac", "string:file:///music/%4"}) {
        RunResult r = call("OpenUri", {url});
        EXPECT_NE(0, r.exitCode) << url;
    }
    std::lock_guard<std::mutex> lock(standIn.mutex);
    // Both local paths are here, decoded, and none of the four bad URLs. The lock ends with the
    // test body, before TearDown stops the controls.
    EXPECT_EQ((std::vector<std::string>{"/music/new song.flac", "/music/notes.txt"}), standIn.opened);
}

// What a desktop's sound menu listens to: PropertiesChanged for the status
// and the track, Seeked for a jump.
TEST_F(MediaControlsTasks, ChangesAreAnnounced) {
    standIn.status = playingSong();
    ASSERT_FALSE(start().empty());
    // A connection of the test's own, opened after the controls are up, listens as a desktop
    // would.
    sd_bus* listener = nullptr;
    ASSERT_GE(sd_bus_open_user(&listener), 0);
    struct Heard {
        std::vector<std::string> changed;
        std::vector<int64_t> seeked;
    } heard;
    // Notes the names of changed properties in the order sent, with the value for PlaybackStatus
    // only. The message holds the interface name, a dictionary of names and variants, and a list
    // of invalidated names, which is not read.
    auto onChanged = [](sd_bus_message* m, void* data, sd_bus_error*) {
        auto* h = static_cast<Heard*>(data);
        const char* interface = nullptr;
        if (sd_bus_message_read(m, "s", &interface) < 0) return 0;
        if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* name = nullptr;
            sd_bus_message_read(m, "s", &name);
            std::string entry = name;
            if (entry == "PlaybackStatus") {
                const char* value = nullptr;
                sd_bus_message_read(m, "v", "s", &value);
                entry += "=" + std::string(value);
            } else {
                // The value must be skipped even though it is not wanted: an entry can be left
                // only once all of it has been read.
                sd_bus_message_skip(m, "v");
            }
            h->changed.push_back(entry);
            sd_bus_message_exit_container(m);
        }
        return 0;
    };
    // Seeked carries one 64-bit number, the new position in microseconds.
    auto onSeeked = [](sd_bus_message* m, void* data, sd_bus_error*) {
        int64_t position = 0;
        if (sd_bus_message_read(m, "x", &position) >= 0) static_cast<Heard*>(data)->seeked.push_back(position);
        return 0;
    };
    ASSERT_GE(sd_bus_match_signal(listener, nullptr, nullptr, "/org/mpris/MediaPlayer2",
                                  "org.freedesktop.DBus.Properties", "PropertiesChanged", onChanged, &heard),
              0);
    ASSERT_GE(sd_bus_match_signal(listener, nullptr, nullptr, "/org/mpris/MediaPlayer2",
                                  "org.mpris.MediaPlayer2.Player", "Seeked", onSeeked, &heard),
              0);
    // Runs the listener until done() holds or kPatience has passed. After a handled message it
    // checks again at once; with nothing to handle it sleeps for up to 1 s. The signal callbacks
    // run only inside sd_bus_process, on this thread, so heard needs no lock.
    auto waitFor = [&](auto done) {
        const auto ceiling = std::chrono::steady_clock::now() + kPatience;
        while (!done() && std::chrono::steady_clock::now() < ceiling) {
            if (sd_bus_process(listener, nullptr) > 0) continue;
            sd_bus_wait(listener, 1000000);
        }
        return done();
    };

    // Paused: only the status changed.
    {
        std::lock_guard<std::mutex> lock(standIn.mutex);
        standIn.status.playback = MediaStatus::Playback::Paused;
    }
    // Called after the lock is released, so the status can be read on whichever thread needs it.
    platform::mediaStatusChanged();
    ASSERT_TRUE(waitFor([&] { return !heard.changed.empty(); }));
    EXPECT_EQ(std::vector<std::string>{"PlaybackStatus=Paused"}, heard.changed);

    // The next track, which cannot be skipped, played again from 4 s on.
    heard.changed.clear();
    {
        std::lock_guard<std::mutex> lock(standIn.mutex);
        standIn.status.track = 4;
        standIn.status.title = "Other";
        standIn.status.canGoNext = false;
        standIn.status.position = 4000000;
        // The jump count goes up together with the new position; Seeked is expected to carry that
        // position.
        ++standIn.status.jumps;
    }
    platform::mediaStatusChanged();
    // The two signals are separate messages, so the wait is for both, in either order.
    ASSERT_TRUE(waitFor([&] { return !heard.changed.empty() && !heard.seeked.empty(); }));
    // PlaybackStatus is missing because the player is still paused, and the flags that kept their
    // values are not announced either.
    EXPECT_EQ((std::vector<std::string>{"Metadata", "CanGoNext"}), heard.changed);
    EXPECT_EQ(std::vector<int64_t>{4000000}, heard.seeked);
    sd_bus_flush_close_unref(listener);
}

// Without a session bus there are no controls and nothing is said; with
// one that cannot be reached, one line.
TEST(MediaControlsWithoutABusTasks, NothingIsLostAndAtMostOneLineIsSaid) {
    const std::string empty = makeTempDir();
    struct Case {
        const char* address;
        size_t lines;
    };
    // With no address and no socket to fall back on there is simply no bus, so no line; an address
    // that leads nowhere is worth one.
    for (const Case& c : {Case{nullptr, 0}, Case{"unix:path=/nonexistent/bus", 1}}) {
        const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        // Copied because the setenv calls below can make the pointers from getenv invalid.
        const std::optional<std::string> addressBefore = address ? std::optional<std::string>(address) : std::nullopt;
        const std::optional<std::string> runtimeBefore = runtime ? std::optional<std::string>(runtime) : std::nullopt;
        if (c.address)
            setenv("DBUS_SESSION_BUS_ADDRESS", c.address, 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // Without an address sd-bus looks for a socket named bus in this folder, so the real one
        // could lead to the desktop's own bus.
        setenv("XDG_RUNTIME_DIR", empty.c_str(), 1);  // no bus socket in it
        testing::internal::CaptureStderr();
        StandIn standIn;
        std::string why;
        // Starting succeeds even without a bus; what is missing shows only in the empty name and
        // the line on stderr.
        EXPECT_TRUE(platform::startMediaControls(standIn.player(), &why)) << why;
        EXPECT_EQ("", platform::mpris::waitUntilOnTheBus(kPatience.count()));
        platform::mediaStatusChanged();
        // Stopped before the captured text is taken, so that anything said up to the end is
        // counted.
        platform::stopMediaControls();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.lines, size_t(std::count(said.begin(), said.end(), '\n'))) << said;
        if (c.lines) { EXPECT_EQ(0u, said.find("zelmor: no media controls: cannot reach the session bus")) << said; }
        // The environment belongs to the whole process, so later tests need the old values back.
        // The checks above are all EXPECT, which do not return early and so cannot skip this.
        for (auto& [name, before] :
             {std::pair{"DBUS_SESSION_BUS_ADDRESS", addressBefore}, std::pair{"XDG_RUNTIME_DIR", runtimeBefore}}) {
            if (before)
                setenv(name, before->c_str(), 1);
            else
                unsetenv(name);
        }
    }
}

// A second Zelmor takes a name of its own beside the first's.
TEST_F(MediaControlsTasks, ASecondPlayerTakesANameOfItsOwn) {
    // Stands in for a first player by holding the plain name. It stays connected until the check
    // is done, since closing it would free the name.
    sd_bus* first = nullptr;
    ASSERT_GE(sd_bus_open_user(&first), 0);
    ASSERT_GE(sd_bus_request_name(first, "org.mpris.MediaPlayer2.zelmor", 0), 0);
    // The controls run inside the test's process, so the suffix is this process's id: 4321 would
    // give instance4321.
    EXPECT_EQ("org.mpris.MediaPlayer2.zelmor.instance" + std::to_string(getpid()), start());
    sd_bus_flush_close_unref(first);
}

}  // namespace
