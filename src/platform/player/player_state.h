// The player's mutable state: one record, made on first use and never
// destroyed (a present listener or the audio thread may still run while the
// process ends). Which lock or task guards each part is written on it.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "exec.h"
#include "player/player.h"
#include "player/player_protocol.h"
#include "player/sample_gain.h"
#include "player/source.h"

namespace platform::player {

// The program registered with the player.
struct Registration {
    bool active = false;
    const Message* message = nullptr;
    APTR32 task = 0;
    ULONG secondMask = 0;
    APTR32 samplePointer = 0;
};

class Pacing;

struct PlayerState {
    std::mutex mutex;  // guards everything from here to `bufferAddress`
    std::unique_ptr<Source> source;
    uint64_t generation = 0;
    const Pacing* pacing = nullptr;  // real or virtual time, set as the player starts
    bool paced = false;  // the source calls publishFromSource as it plays
    int64_t framesPresented = 0;
    bool endsWithStream = false;  // virtual time, sound files or a PCM stream
    bool fullFramesOnly = false;  // a PCM stream: only frames it fills
    long frameLimit = -1;  // the frames their sound reaches, once known
    platform::PlayerAudioListener audioListener;
    std::vector<int16_t> played;  // one frame's sound for the listener
    int64_t soundOrigin = -1;  // real time: the frame heard when the listener first heard
    int64_t soundDelivered = 0;  // real time: the end of what the listener has had
    Registration program;
    // The gain on what is published, and when it published last (in the
    // pacing's seconds: the clock's, or the frames shown).
    SampleGain gain;
    platform::PlayerGain gainAsked;  // by the options (files played in place of live sound take it anew)
    double gainSeconds = -1;  // -1: not yet
    APTR32 bufferAddress = 0;

    // The start of the player's task: `startMutex` guards `startResult`
    // (0 pending, 1 running, -1 failed), which the task reports.
    std::mutex startMutex;
    std::condition_variable startChanged;
    int startResult = 0;

    // The task that starts and stops the player (the launcher's), and the
    // player's task before it reports its start (`port`, `portName`); the
    // start handshake orders the two.
    Task* task = nullptr;
    MsgPort* port = nullptr;  // set by the task before it reports its start
    Message stopMessage{};  // put on the port by platform::stopPlayer
    // The port's name as exec keeps it (a mutable string), from the protocol.
    char portName[sizeof protocol::kPortName] = {};

    bool mute = false;  // the sound is kept silent (--mute), also of files played in place of it

    // Any task, lock-free.
    std::atomic<double> sourceSeconds{-1.0};
    // Told of every change of the status but the position moving on
    // (platform::setPlayerChangeHook).
    std::atomic<void (*)()> changeHook{nullptr};
    std::atomic<bool> sourceFinished{false};
    // Set once the player has accepted a program's registration, for good.
    std::atomic<bool> programAccepted{false};
    // Whether an audio listener is set: a live run without a recording does
    // not touch the state after a frame.
    std::atomic<bool> soundListened{false};
    // How often the task published on its own clock (in place of a source
    // that paces the publishing): what the tests count.
    std::atomic<uint64_t> publishedOnTheClock{0};

    // The SampleBuffer the program reads: big-endian values, each stored
    // and loaded atomically (relaxed), mapped while the player runs.
    alignas(64) uint16_t sampleBuffer[kValues] = {};

    // What is heard now, for the window's title (now_playing.cpp): the title
    // under `titleMutex`; `titleSerial` changes with it.
    std::mutex titleMutex;
    std::string nowPlaying;
    std::atomic<uint64_t> titleSerial{0};
};

// The one record; any task (see each part for who may touch it).
PlayerState& state();

}  // namespace platform::player
