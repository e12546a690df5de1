// The player's media controls: its status, pause and play, the tracks and
// the position, files played now; in real time on SDL's silent driver.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/player/player_peer.h"

namespace playertest {
namespace {

using platform::PlayerCommand;
using platform::player::kValues;

constexpr int64_t kSecond = 44100;  // frames
constexpr int64_t kMicros = 1000000;

// Whether every value of the published buffer is `value`.
bool showing(const Peer& peer, int16_t value) {
    std::vector<int16_t> s = peer.samples();
    return s.size() == size_t(kValues) && std::all_of(s.begin(), s.end(), [&](int16_t v) { return v == value; });
}

class PlayerControlsTasks : public PlayerFixture {
protected:
    // Three tagged files of one value each, ten seconds long, playing.
    void startFiles(bool mute = false) {
        writeTaggedWav(dir.file("a.wav"), 10 * kSecond, 1000, "Alpha", "Band", "Record");
        writeTaggedWav(dir.file("b.wav"), 10 * kSecond, 2000, "Beta", nullptr);
        writeTaggedWav(dir.file("c.wav"), 10 * kSecond, 3000, nullptr, nullptr);
        platform::PlayerOptions options;
        options.source = platform::PlayerOptions::Source::Files;
        options.files = {dir.file("a.wav"), dir.file("b.wav"), dir.file("c.wav")};
        options.mute = mute;
        std::string error;
        ASSERT_TRUE(platform::startPlayer(options, &error)) << error;
        ASSERT_TRUE(peer.registerNow());
    }
    Peer peer;
};

TEST_F(PlayerControlsTasks, TheStatusTellsTheTrackHeard) {
    startFiles();
    ASSERT_TRUE(eventually([&] { return showing(peer, 1000); }));
    platform::PlayerStatus s = platform::playerStatus();
    EXPECT_TRUE(s.controllable);
    EXPECT_TRUE(s.playing);
    EXPECT_FALSE(s.stopped);
    EXPECT_NE(0u, s.track);
    EXPECT_EQ("Alpha", s.title);
    EXPECT_EQ("Band", s.artist);
    EXPECT_EQ("Record", s.album);
    EXPECT_EQ("Band - Alpha", s.shownTitle);
    EXPECT_EQ(dir.file("a.wav"), s.path);
    EXPECT_EQ(10 * kMicros, s.length);
    EXPECT_GE(s.position, 0);
    EXPECT_LE(s.position, s.length);
    EXPECT_TRUE(s.canSeek);
    EXPECT_TRUE(s.canGoNext);
    EXPECT_TRUE(s.canGoPrevious);
}

// Paused, the position and the published sound stay where they were while
// time goes on; played again, they go on from there.
TEST_F(PlayerControlsTasks, APauseHoldsTheSoundWhereItIs) {
    for (bool mute : {false, true}) {  // on the output, and on the clock
        SCOPED_TRACE(mute ? "muted" : "on the output");
        startFiles(mute);
        ASSERT_TRUE(eventually([&] { return showing(peer, 1000); }));
        ASSERT_TRUE(platform::controlPlayer(PlayerCommand::Pause));
        const platform::PlayerStatus paused = platform::playerStatus();
        EXPECT_FALSE(paused.playing);
        const std::vector<int16_t> shown = peer.samples();
        // As long as a playing sound would take to move on by a tenth of a
        // second.
        const auto from = std::chrono::steady_clock::now();
        ASSERT_TRUE(
            eventually([&] { return std::chrono::steady_clock::now() - from > std::chrono::milliseconds(100); }));
        EXPECT_EQ(paused.position, platform::playerStatus().position);
        EXPECT_EQ(shown, peer.samples());

        ASSERT_TRUE(platform::controlPlayer(PlayerCommand::PlayPause));
        EXPECT_TRUE(platform::playerStatus().playing);
        EXPECT_GE(platform::playerStatus().position, paused.position - 30000);  // the device's buffer
        EXPECT_TRUE(eventually([&] { return platform::playerStatus().position > paused.position + 50000; }));
        ASSERT_TRUE(peer.releaseNow());
        platform::stopPlayer();
    }
}

TEST_F(PlayerControlsTasks, TracksAndPositionsAreReached) {
    startFiles();
    ASSERT_TRUE(eventually([&] { return showing(peer, 1000); }));
    const uint64_t first = platform::playerStatus().track;

    // The next track is heard (its sound published) and told.
    ASSERT_TRUE(platform::controlPlayer(PlayerCommand::Next));
    platform::PlayerStatus s = platform::playerStatus();
    EXPECT_EQ("Beta", s.title);
    EXPECT_NE(first, s.track);
    EXPECT_TRUE(eventually([&] { return showing(peer, 2000); }));

    // A position within the track: the same track, one more jump.
    const uint64_t jumps = s.jumps;
    ASSERT_TRUE(platform::controlPlayer(PlayerCommand::SetPosition, 6 * kMicros));
    s = platform::playerStatus();
    EXPECT_EQ("Beta", s.title);
    EXPECT_EQ(jumps + 1, s.jumps);
    EXPECT_GE(s.position, 6 * kMicros - 30000);
    EXPECT_LT(s.position, 9 * kMicros);
    EXPECT_FALSE(platform::controlPlayer(PlayerCommand::SetPosition, 11 * kMicros));  // past its end
    EXPECT_FALSE(platform::controlPlayer(PlayerCommand::SetPosition, -1));

    // More than 3 s in, Previous starts the track again; then goes back.
    const uint64_t beta = s.track;
    ASSERT_TRUE(platform::controlPlayer(PlayerCommand::Previous));
    s = platform::playerStatus();
    EXPECT_EQ(beta, s.track);
    EXPECT_LT(s.position, 3 * kMicros);
    ASSERT_TRUE(platform::controlPlayer(PlayerCommand::Previous));
    EXPECT_EQ("Alpha", platform::playerStatus().title);
    EXPECT_TRUE(eventually([&] { return showing(peer, 1000); }));

    // A seek back from the start stays at the start; past the end is the
    // next track.
    ASSERT_TRUE(platform::controlPlayer(PlayerCommand::Seek, -5 * kMicros));
    EXPECT_LT(platform::playerStatus().position, 3 * kMicros);
    ASSERT_TRUE(platform::controlPlayer(PlayerCommand::Seek, 20 * kMicros));
    EXPECT_EQ("Beta", platform::playerStatus().title);

    // The last track, named by its file: no next one (no --loop).
    ASSERT_TRUE(platform::controlPlayer(PlayerCommand::Next));
    s = platform::playerStatus();
    EXPECT_EQ("c", s.title);
    EXPECT_FALSE(s.canGoNext);
    EXPECT_FALSE(platform::controlPlayer(PlayerCommand::Next));
    EXPECT_EQ("c", platform::playerStatus().title);

    // Stop: paused at the track's start, and told so; Play goes on from it.
    ASSERT_TRUE(platform::controlPlayer(PlayerCommand::Stop));
    s = platform::playerStatus();
    EXPECT_TRUE(s.stopped);
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(0, s.position);
    ASSERT_TRUE(platform::controlPlayer(PlayerCommand::Play));
    s = platform::playerStatus();
    EXPECT_TRUE(s.playing);
    EXPECT_FALSE(s.stopped);
    EXPECT_TRUE(eventually([&] { return showing(peer, 3000); }));
}

// Each change but the position moving on is told to the hook.
TEST_F(PlayerControlsTasks, ChangesAreToldToTheHook) {
    static std::atomic<int> told{0};
    told = 0;
    platform::setPlayerChangeHook([] { ++told; });
    startFiles();
    ASSERT_TRUE(eventually([&] { return showing(peer, 1000); }));
    for (PlayerCommand command : {PlayerCommand::Pause, PlayerCommand::Play, PlayerCommand::Next}) {
        const int before = told;
        ASSERT_TRUE(platform::controlPlayer(command));
        EXPECT_LT(before, told.load()) << int(command);
    }
    platform::setPlayerChangeHook(nullptr);
}

TEST_F(PlayerControlsTasks, FilesPlayNowAndTheListGoesOnAfterThem) {
    startFiles();
    ASSERT_TRUE(eventually([&] { return showing(peer, 1000); }));
    writeTaggedWav(dir.file("new.wav"), 10 * kSecond, 4000, "New", nullptr);
    std::string why;
    ASSERT_TRUE(platform::playFilesNow({dir.file("new.wav")}, &why)) << why;
    EXPECT_EQ("New", platform::playerStatus().title);
    EXPECT_TRUE(eventually([&] { return showing(peer, 4000); }));
    ASSERT_TRUE(platform::controlPlayer(PlayerCommand::Next));
    EXPECT_EQ("Beta", platform::playerStatus().title);
    // Also after a pause they play.
    ASSERT_TRUE(platform::controlPlayer(PlayerCommand::Pause));
    ASSERT_TRUE(platform::playFilesNow({dir.file("new.wav")}, &why)) << why;
    EXPECT_TRUE(platform::playerStatus().playing);

    EXPECT_FALSE(platform::playFilesNow({dir.file("missing.wav")}, &why));
    EXPECT_NE(std::string::npos, why.find("missing.wav")) << why;
    EXPECT_EQ("New", platform::playerStatus().title);
}

TEST_F(PlayerControlsTasks, FilesTakeThePlaceOfTheDemo) {
    ASSERT_TRUE(platform::startPlayer(platform::PlayerOptions{}, nullptr));
    ASSERT_TRUE(peer.registerNow());
    platform::PlayerStatus s = platform::playerStatus();
    EXPECT_EQ("Demo", s.title);
    EXPECT_FALSE(s.canGoNext);
    // The demo is one track that can be paused and sought.
    ASSERT_TRUE(platform::controlPlayer(PlayerCommand::SetPosition, 20 * kMicros));
    EXPECT_GE(platform::playerStatus().position, 20 * kMicros - 30000);

    writeTaggedWav(dir.file("new.wav"), 10 * kSecond, 4000, "New", nullptr);
    std::string why;
    ASSERT_TRUE(platform::playFilesNow({dir.file("new.wav")}, &why)) << why;
    EXPECT_EQ("New", platform::playerStatus().title);
    EXPECT_TRUE(eventually([&] { return showing(peer, 4000); }));
    uint64_t serial = 0;
    std::string title;
    ASSERT_TRUE(platform::playerTitle(&serial, &title));
    EXPECT_EQ("New", title);
}

// Live sound and offline renders take no commands.
TEST_F(PlayerControlsTasks, WhatCannotBeControlledSaysSo) {
    writeTaggedWav(dir.file("a.wav"), kSecond, 1000, "Alpha", nullptr);
    SetVirtualTime(true);
    platform::PlayerOptions options;
    options.source = platform::PlayerOptions::Source::Files;
    options.files = {dir.file("a.wav")};
    ASSERT_TRUE(platform::startPlayer(options, nullptr));
    EXPECT_FALSE(platform::playerStatus().controllable);
    EXPECT_FALSE(platform::controlPlayer(PlayerCommand::Pause));
    std::string why;
    EXPECT_FALSE(platform::playFilesNow({dir.file("a.wav")}, &why));
    EXPECT_NE(std::string::npos, why.find("offline")) << why;
    platform::stopPlayer();
    // No player at all.
    EXPECT_FALSE(platform::playerStatus().controllable);
    EXPECT_FALSE(platform::controlPlayer(PlayerCommand::Play));
}

}  // namespace
}  // namespace playertest
