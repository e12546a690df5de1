// Capture from a real sound server's own record stream, on a private
// PulseAudio daemon and on PipeWire's PulseAudio service: sources named by
// the server's name or by their description, the listing, and the default
// output's monitor followed when the default output changes.
#include <memory>

#include "player_peer.h"
#include "support/journal_lines.h"
#include "support/sound_server.h"

namespace playertest {
namespace {

using platform::player::kPairs;

enum class Server { PulseAudio, PipeWire };

class PlayerCaptureTasks : public PlayerFixture, public testing::WithParamInterface<Server> {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        // The server is asked directly, as on a desktop.
        unsetenv("SDL_AUDIODRIVER");
        if (GetParam() == Server::PulseAudio) {
            server_ = std::make_unique<PulseServer>(dir.path());
            if (!server_->ready()) GTEST_SKIP() << "pulseaudio cannot run on this machine: " << server_->log();
        } else {
            auto pipewire = std::make_unique<PipeWireServer>(dir.path());
            const std::string reason = pipewire->skipReason();
            server_ = std::move(pipewire);
            if (!server_->ready()) GTEST_SKIP() << reason;
        }
        writeSquareWav(dir.file("tone.wav"), 44100 * 30);
    }
    void TearDown() override {
        endChild(player_);
        platform::stopPlayer();
        server_.reset();
        PlayerFixture::TearDown();
    }
    // Plays the square wave into `sink` until the test ends.
    void playInto(const char* sink) {
        endChild(player_);
        player_ = spawnDaemon({"paplay", std::string("--device=") + sink, dir.file("tone.wav")},
                              dir.file("paplay.log"));
        ASSERT_GT(player_, 0);
    }
    // Starts capturing `device` (empty: the default) at the level it comes.
    void startCapture(const std::string& device) {
        platform::PlayerOptions options;
        options.source = platform::PlayerOptions::Source::Capture;
        options.captureDevice = device;
        options.gain.mode = platform::PlayerGain::Mode::Off;
        std::string error;
        journal::enable(true);
        journal::clear();
        ASSERT_TRUE(platform::startPlayer(options, &error)) << error;
        opened_ = journal::linesStartingWith("PlayerCapture");
        journal::enable(false);
    }
    // The square wave shows: the left at the file's level, the right at half
    // of it with the opposite sign.
    static bool showsTheTone(const std::vector<int16_t>& s) {
        int loud = 0, opposite = 0;
        for (int i = 0; i < kPairs && !s.empty(); ++i) {
            const int l = s[size_t(i * 2)], r = s[size_t(i * 2 + 1)];
            if (std::abs(l) > 10000 && std::abs(l) < 14000) {
                ++loud;
                if ((l > 0) != (r > 0) && std::abs(std::abs(r) * 2 - std::abs(l)) < 1500) ++opposite;
            }
        }
        return loud > kPairs / 2 && opposite > loud * 9 / 10;
    }
    static bool silent(const std::vector<int16_t>& s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](int16_t v) { return v == 0; });
    }

    std::unique_ptr<SoundServer> server_;
    pid_t player_ = -1;
    std::vector<std::string> opened_;  // the journal's PlayerCapture lines
};

TEST_P(PlayerCaptureTasks, ASourceIsNamedByTheServersNameOrByItsDescription) {
    for (const char* name : {"zelmor_other.monitor", "Monitor of Other"}) {
        SCOPED_TRACE(name);
        startCapture(name);
        EXPECT_EQ(std::vector<std::string>{"PlayerCapture(\"zelmor_other.monitor\")"}, opened_);
        Peer peer;
        ASSERT_TRUE(peer.registerNow());
        playInto("zelmor_other");
        EXPECT_TRUE(eventually([&] { return showsTheTone(peer.samples()); }));
        endChild(player_);
        player_ = -1;
        ASSERT_TRUE(peer.releaseNow());
        platform::stopPlayer();
    }
    std::string error;
    platform::PlayerOptions options;
    options.source = platform::PlayerOptions::Source::Capture;
    options.captureDevice = "Other";  // an output's description, not a source's
    EXPECT_FALSE(platform::startPlayer(options, &error));
    EXPECT_EQ("no capture device named \"Other\" (--list-devices shows them)", error);
}

TEST_P(PlayerCaptureTasks, TheListingGivesEachSourcesNameAndDescription) {
    testing::internal::CaptureStdout();
    platform::listCaptureDevices();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("zelmor_null.monitor\tMonitor of ZelmorNull\n")) << out;
    EXPECT_NE(std::string::npos, out.find("zelmor_other.monitor\tMonitor of Other\n")) << out;
}

TEST_P(PlayerCaptureTasks, TheDefaultCaptureFollowsTheDefaultOutput) {
    // The default input is a microphone of its own (as on most desktops), so
    // the server moves no stream to another monitor by itself.
    ASSERT_EQ(0, runCommand({"pactl", "load-module", "module-null-sink", "sink_name=zelmor_microphone"}).exitCode);
    ASSERT_EQ(0, runCommand({"pactl", "set-default-source", "zelmor_microphone.monitor"}).exitCode);
    startCapture("");
    EXPECT_EQ(std::vector<std::string>{"PlayerCapture(\"zelmor_null.monitor\")"}, opened_);
    Peer peer;
    ASSERT_TRUE(peer.registerNow());
    // Played on the other output, it is not heard (over the publishes of
    // half a second once it plays)...
    playInto("zelmor_other");
    ASSERT_TRUE(eventually([&] { return !runCommand({"pactl", "list", "short", "sink-inputs"}).out.empty(); }));
    for (int i = 0; i < 15; ++i) {
        SetSignal(0, peer.secondMask());
        ASSERT_TRUE(peer.waitForSignal());
        EXPECT_TRUE(silent(peer.samples())) << "publish " << i;
    }
    // ...until that output becomes the default.
    ASSERT_EQ(0, runCommand({"pactl", "set-default-sink", SoundServer::kOtherSink}).exitCode);
    EXPECT_TRUE(eventually([&] { return showsTheTone(peer.samples()); }));
    ASSERT_TRUE(peer.releaseNow());
}

INSTANTIATE_TEST_SUITE_P(Servers, PlayerCaptureTasks, testing::Values(Server::PulseAudio, Server::PipeWire),
                         [](const testing::TestParamInfo<Server>& server) {
                             return server.param == Server::PulseAudio ? "PulseAudio" : "PipeWire";
                         });

}  // namespace
}  // namespace playertest
