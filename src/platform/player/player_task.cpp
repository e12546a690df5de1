// The player task: owns the public port "AmigaAMP plugin port", accepts one
// program at a time and, while that program is registered, keeps its sample
// pointer on a buffer of the newest 1024 stereo pairs (big-endian signed
// 16-bit), republished with its wake-up signal raised each time: from the
// audio output's thread after each buffer it plays (30 to 60 times a
// second), or else 60 times a second by the task itself, on exact
// deadlines. The signal is raised quietly (platform::signalQuietly): the
// program waits for it, but its wake-up has no work of its own (frames are
// drawn on the frame timer's tick), so it reaches the program with the next
// wake-up instead of costing one of its own.
//
// A message is 56 bytes, big-endian (player_protocol.h). One whose seven
// address and mask fields are all zero is a release; any other is a
// registration. After the
// reply to the registered program's release nothing of that program's memory
// is touched again.
//
// How the time is kept, in real or in virtual time, is the pacing's
// (pacing.h): in virtual time nothing is played, and each frame shown
// publishes the audio at (frames shown) / 15 s, so two runs give the same
// bytes.
//
// Faults: "PlayerRegister" (a registration is rejected), "PlayerReply" (a
// message is not answered at all: a silent player; it is left untouched).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>

#include "exec.h"
#include "exec/exec_internal.h"
#include "graphics/present_hooks.h"
#include "player/pacing.h"
#include "player/playback_source.h"
#include "player/player_protocol.h"
#include "player/player_state.h"
#include "player/publishing.h"
#include "player/sdl_audio.h"
#include "player/source.h"
#include "player/timeline.h"
#include "support/faults.h"
#include "support/journal.h"
#include "support/run_status.h"
#include "timer.h"

using namespace platform::player;
namespace proto = platform::player::protocol;

namespace {

void reportStart(int result) {
    PlayerState& s = state();
    std::lock_guard<std::mutex> lock(s.startMutex);
    s.startResult = result;
    s.startChanged.notify_all();
}

// A release carries zeros in every field a registration fills in.
bool isRelease(const UBYTE* bytes) {
    for (uint32_t offset : proto::kClearedByARelease)
        if (GetBE32(bytes + offset) != 0) return false;
    return true;
}

// A registration is taken only from a peer whose task is the owner of its
// reply port and whose sample pointer is a mapped, aligned word.
bool validRegistration(const UBYTE* bytes) {
    auto* task = static_cast<Task*>(ResolveAddress(GetBE32(bytes + proto::kTask)));
    if (!task) return false;
    auto* replyPort = reinterpret_cast<MsgPort*>(resolveSpan(GetBE32(bytes + proto::kReplyPort), sizeof(MsgPort)));
    if (!replyPort) return false;
    if (replyPort->mp_SigTask != task) return false;
    return resolveWord(GetBE32(bytes + proto::kSamplePointer)) != nullptr;
}

void handleMessage(Message* message) {
    auto* bytes = reinterpret_cast<UBYTE*>(message);
    if (message->mn_Length.get() < proto::kMessageSize) {
        // Too short to hold the fields: answered without being read.
        ReplyMsg(message);
        return;
    }
    if (faults::hit("PlayerReply")) return;
    const bool release = isRelease(bytes);
    PlayerState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (release) {
            if (s.program.active && s.program.message == message) s.program = Registration{};
        } else {
            bool accept = !s.program.active && !faults::hit("PlayerRegister") && validRegistration(bytes);
            if (accept) {
                s.program.active = true;
                s.program.message = message;
                s.program.task = GetBE32(bytes + proto::kTask);
                s.program.secondMask = GetBE32(bytes + proto::kSecondSignalMask);
                s.program.samplePointer = GetBE32(bytes + proto::kSamplePointer);
                // The sample pointer is valid from the first frame on.
                publishLocked(s, false);
                accept = s.program.active;
                if (accept) {
                    s.source->programRegistered();
                    s.programAccepted.store(true, std::memory_order_relaxed);
                }
            }
            PutBE16(bytes + proto::kAccepted, accept ? proto::kAccept : proto::kReject);
        }
    }
    ReplyMsg(message);
}

// Answers a message left at the port when the player ends: a registration
// is rejected, a release replied.
void answerAtEnd(Message* message) {
    if (message == &state().stopMessage) return;
    auto* bytes = reinterpret_cast<UBYTE*>(message);
    if (message->mn_Length.get() >= proto::kMessageSize) {
        if (!isRelease(bytes)) PutBE16(bytes + proto::kAccepted, proto::kReject);
    }
    ReplyMsg(message);
}

// Answers every message waiting at the port; false once the stop message
// came (what is left is answered as the player ends).
bool takeMessages(MsgPort* port) {
    while (Message* message = GetMsg(port)) {
        if (message == &state().stopMessage) return false;
        handleMessage(message);
    }
    return true;
}

void playerMain(void*) {
    // The journal records what the program asks of the platform, not the
    // player's own port traffic.
    journal::muteThisThread();
    MsgPort* port = CreateMsgPort();
    if (!port) {
        reportStart(-1);
        return;
    }
    std::memcpy(state().portName, proto::kPortName, sizeof state().portName);
    port->mp_Name = state().portName;
    port->mp_Pri = 0;
    AddPort(port);
    state().port = port;
    reportStart(1);

    PlayerState& s = state();
    const Pacing* pacing;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        pacing = s.pacing;
    }
    pacing->serve(s, port, takeMessages);

    RemPort(port);
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.program = Registration{};
    }
    while (Message* message = GetMsg(port)) answerAtEnd(message);
    state().port = nullptr;
    DeleteMsgPort(port);
    // The task opens the output again when the stream's name or the sound
    // server changes.
    releaseSdlThreadState();
}

void onPresent(uint64_t generation, const Pacing& pacing) {
    PlayerState& s = state();
    if (!pacing.followsFrames(s)) return;
    platform::PlayerAudioListener listener;
    size_t frames = 0;
    int64_t shownAt = 0;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (generation != s.generation || !s.source) return;
        if (pacing.frameShown(s, &frames, &shownAt)) listener = s.audioListener;
    }
    // Outside the lock: the recording may wait for its writer.
    if (listener) listener(s.played.data(), frames, shownAt);
}

void dropSource() {
    PlayerState& s = state();
    std::unique_ptr<Source> source;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        source = std::move(s.source);
        s.program = Registration{};
        s.paced = false;
        ++s.generation;
    }
    source.reset();  // closes its audio outside the lock
    UnmapAddress(state().sampleBuffer);
    state().sourceSeconds.store(-1.0);
    state().sourceFinished.store(false, std::memory_order_relaxed);
}

}  // namespace

namespace {

// The source the options name, as the pacing plays it; null, with the
// reason in *error, when it cannot be opened. *seconds: its length, or -1.
std::unique_ptr<Source> openSource(const platform::PlayerOptions& options, const Pacing& pacing, double* seconds,
                                   std::string* error) {
    const bool virtualTime = pacing.virtualTime();
    switch (options.source) {
        case platform::PlayerOptions::Source::Demo:
            // In real time the demo plays on until the user quits.
            return std::make_unique<PlaybackSource>(openDemo(seconds, !virtualTime), *seconds, options.mute,
                                                    virtualTime);
        case platform::PlayerOptions::Source::Files: {
            auto stream = openFiles(options.files, seconds, error, options.loop && !virtualTime);
            if (!stream) return nullptr;
            return std::make_unique<PlaybackSource>(std::move(stream), *seconds, options.mute, virtualTime);
        }
        case platform::PlayerOptions::Source::Capture: return openCapture(options.captureDevice, error);
        case platform::PlayerOptions::Source::Pcm: return openPcm(options.pcmPath, options.rate, virtualTime, error);
    }
    return nullptr;
}

// The gain the options ask for. Live sound comes at whatever level the
// system's volume leaves it: by default its picture is brought to a level of
// its own; files and the demo keep the music's.
platform::PlayerGain::Mode gainMode(const platform::PlayerOptions& options, const Pacing& pacing) {
    if (options.gain.mode != platform::PlayerGain::Mode::Default) return options.gain.mode;
    const bool live = options.source == platform::PlayerOptions::Source::Capture ||
                      (options.source == platform::PlayerOptions::Source::Pcm && !pacing.virtualTime());
    return live ? platform::PlayerGain::Mode::Auto : platform::PlayerGain::Mode::Off;
}

// Puts the source in place, with the sample buffer mapped at
// `bufferAddress`; returns the source's generation.
uint64_t takeSource(std::unique_ptr<Source> source, const Pacing& pacing, const platform::PlayerOptions& options,
                    double seconds, APTR32 bufferAddress) {
    const platform::PlayerOptions::Source kind = options.source;
    PlayerState& s = state();
    for (uint16_t& value : s.sampleBuffer) std::atomic_ref<uint16_t>(value).store(0, std::memory_order_relaxed);
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.source = std::move(source);
        generation = ++s.generation;
        s.pacing = &pacing;
        s.framesPresented = 0;
        s.endsWithStream = false;
        s.fullFramesOnly = false;
        s.frameLimit = -1;
        s.paced = false;
        s.program = Registration{};
        s.gain.set(gainMode(options, pacing), options.gain.decibels);
        s.gainAsked = options.gain;
        s.gainSeconds = -1;
        s.bufferAddress = bufferAddress;
        s.mute = options.mute;
        pacing.start(s, kind);
    }
    s.sourceSeconds.store(seconds);
    return generation;
}

// Starts the player's task and waits until it has its port; false, with
// the reason in *error, when it cannot (the source is dropped then, unless
// the task may still run).
bool startTask(std::string* error) {
    {
        std::lock_guard<std::mutex> lock(state().startMutex);
        state().startResult = 0;
    }
    state().task = CreateTask("zelmor player", playerMain, nullptr);
    if (!state().task) {
        dropSource();
        *error = "cannot start the player's thread";
        return false;
    }
    int result;
    {
        std::unique_lock<std::mutex> lock(state().startMutex);
        state().startChanged.wait_for(lock, std::chrono::seconds(10), [] { return state().startResult != 0; });
        result = state().startResult;
    }
    if (result == 1) return true;
    // The task ends by itself when it has no port.
    if (result == -1) JoinTask(state().task);
    state().task = nullptr;
    if (result == -1) dropSource();
    *error = "cannot create the player's port";
    return false;
}

}  // namespace

bool platform::startPlayer(const platform::PlayerOptions& options, std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    if (state().task) {
        *error = "the player is running already";
        return false;
    }
    const Pacing& pacing = VirtualTime() ? virtualTimePacing() : realTimePacing();
    double seconds = -1;
    std::unique_ptr<Source> source = openSource(options, pacing, &seconds, error);
    if (!source) return false;
    APTR32 bufferAddress = MapAddress(state().sampleBuffer, sizeof state().sampleBuffer);
    if (!bufferAddress) {
        *error = "cannot map the sample buffer";
        return false;
    }
    const uint64_t generation = takeSource(std::move(source), pacing, options, seconds, bufferAddress);
    if (!startTask(error)) {
        platform::failRun();
        return false;
    }
    platform::addPresentListener([generation, &pacing](const BitMap&, int, int) { onPresent(generation, pacing); });
    return true;
}

void platform::stopPlayer() {
    if (!state().task) return;
    PutMsg(state().port, &state().stopMessage);
    JoinTask(state().task);
    state().task = nullptr;
    dropSource();
}

double platform::playerDuration() { return state().sourceSeconds.load(); }

long platform::playerFrameLimit() {
    PlayerState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.source ? s.frameLimit : -1;
}

bool platform::playerFinished() { return state().sourceFinished.load(std::memory_order_relaxed); }
bool platform::playerAcceptedProgram() { return state().programAccepted.load(std::memory_order_relaxed); }
int platform::playerRate() {
    PlayerState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.source ? s.source->rate() : 0;
}

bool platform::playerRecordsSound() {
    PlayerState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.source && s.source->recordsSound();
}

void platform::setPlayerAudioListener(platform::PlayerAudioListener listener) {
    PlayerState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    state().soundListened.store(bool(listener), std::memory_order_relaxed);
    s.audioListener = std::move(listener);
    s.soundOrigin = -1;
}
