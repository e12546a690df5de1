// The player's port: registration, rejection, release, validation of the
// peer, the published buffer and the player's end.
#include "player_peer.h"

#include "support/faults.h"

namespace playertest {
namespace {

class PlayerLinkTasks : public PlayerFixture {};

TEST_F(PlayerLinkTasks, AcceptsARegistrationAndKeepsTheSamplePointerOnItsBuffer) {
    std::string error;
    ASSERT_TRUE(platform::startPlayer(platform::PlayerOptions{}, &error)) << error;
    ASSERT_NE(nullptr, FindPort(kPortName));
    Peer peer;
    ASSERT_TRUE(peer.exchange());
    EXPECT_EQ(0xFFFF, peer.accepted());
    // The pointer is stored before the reply and names 4096 mapped bytes.
    APTR32 pointer = peer.samplePointer();
    ASSERT_NE(0u, pointer);
    auto* buffer = static_cast<UBYTE*>(ResolveAddress(pointer));
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(buffer + 4095, ResolveAddress(pointer + 4095));
    // Republished with a signal each time; the demo is not silent.
    EXPECT_TRUE(peer.waitForSignal());
    EXPECT_TRUE(peer.waitForSignal());
    EXPECT_TRUE(eventually([&] {
        for (int16_t v : peer.samples())
            if (v != 0) return true;
        return false;
    }));
    EXPECT_TRUE(peer.releaseNow());
}

TEST_F(PlayerLinkTasks, RejectsASecondProgramAndAnswersItsRelease) {
    ASSERT_TRUE(platform::startPlayer(platform::PlayerOptions{}, nullptr));
    Peer firstPeer, secondPeer;
    ASSERT_TRUE(firstPeer.registerNow());
    // A stale 1 left at offset 36 must be overwritten with the answer.
    PutBE16(secondPeer.message + proto::kAccepted, 1);
    ASSERT_TRUE(secondPeer.exchange());
    EXPECT_EQ(0, secondPeer.accepted());
    EXPECT_EQ(0u, secondPeer.samplePointer());
    // The rejected program's release is answered and changes nothing.
    ASSERT_TRUE(secondPeer.releaseNow());
    EXPECT_EQ(0, secondPeer.accepted());  // the answer stays in the message
    firstPeer.setSamplePointer(0);
    EXPECT_TRUE(eventually([&] { return firstPeer.samplePointer() != 0; }));
    EXPECT_EQ(0u, secondPeer.samplePointer());
    // Once the first has gone, the second is accepted.
    ASSERT_TRUE(firstPeer.releaseNow());
    EXPECT_TRUE(secondPeer.registerNow());
    EXPECT_NE(0u, secondPeer.samplePointer());
}

// The tests' program side releases its registration when it goes, before
// it frees what the player writes into, as the program does: a later
// program is then accepted.
TEST_F(PlayerLinkTasks, APeerThatGoesReleasesItsRegistrationFirst) {
    ASSERT_TRUE(platform::startPlayer(platform::PlayerOptions{}, nullptr));
    {
        Peer gone;
        ASSERT_TRUE(gone.registerNow());
    }
    Peer next;
    EXPECT_TRUE(next.registerNow());
}

TEST_F(PlayerLinkTasks, AfterTheReleaseReplyNothingIsWrittenAnyMore) {
    ASSERT_TRUE(platform::startPlayer(platform::PlayerOptions{}, nullptr));
    Peer peer;
    ASSERT_TRUE(peer.registerNow());
    ASSERT_TRUE(peer.waitForSignal());
    ASSERT_TRUE(peer.releaseNow());
    EXPECT_EQ(0xFFFF, peer.accepted());
    peer.setSamplePointer(0);
    SetSignal(0, peer.secondMask());
    // A program registered after the release: once it has been published to
    // twice, the player has published since the release, and none of it
    // reached the first program.
    Peer later;
    ASSERT_TRUE(later.registerNow());
    ASSERT_TRUE(later.waitForSignal());
    ASSERT_TRUE(later.waitForSignal());
    EXPECT_EQ(0u, peer.samplePointer());
    EXPECT_FALSE(SetSignal(0, peer.secondMask()) & peer.secondMask());
    // The player takes the first program again afterwards.
    ASSERT_TRUE(later.releaseNow());
    EXPECT_TRUE(peer.registerNow());
}

TEST_F(PlayerLinkTasks, RejectsARegistrationThatCannotBeTrusted) {
    ASSERT_TRUE(platform::startPlayer(platform::PlayerOptions{}, nullptr));
    struct Case {
        const char* what;
        std::function<void(Peer&)> spoil;
    } cases[] = {
        {"no task", [](Peer& p) { PutBE32(p.message + proto::kTask, 0); }},
        {"a task address that is not mapped", [](Peer& p) { PutBE32(p.message + proto::kTask, 0xFFFFFF00u); }},
        {"a task that does not own the reply port",
         [](Peer& p) { PutBE32(p.message + proto::kTask, AddressOf(p.memory)); }},
        {"no sample pointer address", [](Peer& p) { PutBE32(p.message + proto::kSamplePointer, 0); }},
        {"a sample pointer address that is not mapped",
         [](Peer& p) { PutBE32(p.message + proto::kSamplePointer, 0xFFFFFF00u); }},
        {"a misaligned sample pointer",
         [](Peer& p) { PutBE32(p.message + proto::kSamplePointer, AddressOf(&p.memory->samplePointer) + 1); }},
        {"a sample pointer at the last bytes of its object",
         [](Peer& p) { PutBE32(p.message + proto::kSamplePointer, AddressOf(p.message) + 54); }},
    };
    for (const Case& c : cases) {
        Peer peer;
        peer.buildRegistration();
        c.spoil(peer);
        ASSERT_TRUE(peer.exchange()) << c.what;
        EXPECT_EQ(0, peer.accepted()) << c.what;
        EXPECT_EQ(0u, peer.samplePointer()) << c.what;
        ASSERT_TRUE(peer.releaseNow()) << c.what;
    }
    // None of them took the player: a sound peer is accepted.
    Peer sound;
    EXPECT_TRUE(sound.registerNow());
}

TEST_F(PlayerLinkTasks, AShortMessageIsAnsweredUntouched) {
    ASSERT_TRUE(platform::startPlayer(platform::PlayerOptions{}, nullptr));
    Peer peer;
    peer.buildRegistration();
    PutBE16(peer.message + proto::kLength, 20);
    PutBE16(peer.message + proto::kAccepted, 0x1234);
    ASSERT_TRUE(peer.exchange());
    EXPECT_EQ(0x1234, peer.accepted());
    EXPECT_EQ(0u, peer.samplePointer());
}

TEST_F(PlayerLinkTasks, FaultsRejectOrSilenceThePlayer) {
    ASSERT_TRUE(platform::startPlayer(platform::PlayerOptions{}, nullptr));
    Peer peer;
    faults::set("PlayerRegister", 0, 1);
    ASSERT_TRUE(peer.exchange());
    EXPECT_EQ(0, peer.accepted());
    EXPECT_TRUE(peer.registerNow());
    ASSERT_TRUE(peer.releaseNow());

    faults::set("PlayerReply", 0, 1);
    peer.buildRegistration();
    PutMsg(FindPort(kPortName), reinterpret_cast<Message*>(peer.message));
    // The port's messages are answered in turn: once a later one has its
    // answer, the first would have had its own.
    Peer later;
    PutBE16(later.message + proto::kLength, 20);
    ASSERT_TRUE(later.exchange());
    EXPECT_EQ(nullptr, GetMsg(peer.reply));
    faults::clear();
}

TEST_F(PlayerLinkTasks, StoppingRemovesThePortAndStopsWriting) {
    const std::set<std::string> threadsBefore = threadIds();
    ASSERT_TRUE(platform::startPlayer(platform::PlayerOptions{}, nullptr));
    EXPECT_GT(platform::playerDuration(), 0);
    Peer peer;
    ASSERT_TRUE(peer.registerNow());
    EXPECT_FALSE(threadsSince(threadsBefore).empty());
    platform::stopPlayer();
    EXPECT_EQ(nullptr, FindPort(kPortName));
    EXPECT_LT(platform::playerDuration(), 0);
    // Every thread that wrote (the player's task, its sound output's) has
    // ended: nothing is left that could write.
    EXPECT_EQ(std::vector<std::string>{}, threadsSince(threadsBefore));
    platform::stopPlayer();  // harmless when none runs
    // And it starts again.
    std::string error;
    ASSERT_TRUE(platform::startPlayer(platform::PlayerOptions{}, &error)) << error;
    EXPECT_FALSE(platform::startPlayer(platform::PlayerOptions{}, &error));
    EXPECT_EQ("the player is running already", error);
    EXPECT_TRUE(peer.registerNow());
}

}  // namespace
}  // namespace playertest
