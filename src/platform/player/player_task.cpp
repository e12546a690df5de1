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
// In virtual time nothing is played: after each frame shown, the buffer is
// published synchronously from the present listener (on the program's task),
// with the audio at (frames shown) / 15 s, so two runs give the same bytes.
// The same listener hands each frame's 1/15 s of sound to the recording and
// finds the last frame to render: for sound files the last that shows any of
// their sound, however long their headers say they are; for a PCM stream
// (whose length shows only at its end) the last that it fills. In real time
// that listener only hands the recording the sound heard since the frame
// before.
//
// Faults: "PlayerRegister" (a registration is rejected), "PlayerReply" (a
// message is not answered at all: a silent player; it is left untouched).
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>

#include "exec.h"
#include "exec/exec_internal.h"
#include "graphics/present_hooks.h"
#include "launcher/exit_status.h"
#include "player/playback_source.h"
#include "player/player_protocol.h"
#include "player/player_state.h"
#include "player/sdl_audio.h"
#include "player/source.h"
#include "player/timeline.h"
#include "support/faults.h"
#include "support/journal.h"
#include "timer.h"

using namespace platform::player;
namespace proto = platform::player::protocol;

namespace {

constexpr int kPublishHz = 60;

void reportStart(int result) {
    PlayerState& s = state();
    std::lock_guard<std::mutex> lock(s.startMutex);
    s.startResult = result;
    s.startChanged.notify_all();
}

uint16_t bigEndian(int16_t value) {
    uint16_t v = uint16_t(value);
    if constexpr (std::endian::native == std::endian::little) v = uint16_t((v >> 8) | (v << 8));
    return v;
}

// A release carries zeros in every field a registration fills in.
bool isRelease(const UBYTE* bytes) {
    for (uint32_t offset : proto::kClearedByARelease)
        if (GetBE32(bytes + offset) != 0) return false;
    return true;
}

// The native address of `size` bytes at `address`, all mapped in one
// object; null otherwise.
UBYTE* resolveSpan(APTR32 address, uint32_t size) {
    auto* p = static_cast<UBYTE*>(ResolveAddress(address));
    if (!p || address > 0xFFFFFFFFu - (size - 1)) return nullptr;
    if (ResolveAddress(address + size - 1) != p + size - 1) return nullptr;
    return p;
}

// The native address of an aligned 32-bit word at `address`; null otherwise.
uint32_t* resolveWord(APTR32 address) {
    UBYTE* p = resolveSpan(address, 4);
    if (!p || reinterpret_cast<uintptr_t>(p) % alignof(uint32_t) != 0) return nullptr;
    return reinterpret_cast<uint32_t*>(p);
}

// The end (exclusive) of the stream's frames that frame n shows.
int64_t frameEnd(const Source& source, int64_t n) { return n * source.rate() / platform::kFramesShownPerSecond; }

// The audio to show now: in virtual time the audio at (frames shown) / 15 s.
void currentAudio(PlayerState& s, int16_t* out) {
    if (s.virtualTime)
        s.source->snapshotAt(frameEnd(*s.source, s.framesPresented), out);
    else
        s.source->snapshotNow(out);
}

// Frame n is the last once the sound has ended by the end of its 1/15 s (so
// no later frame would show any of it); for a PCM stream once it has ended
// before the end of the next frame's 1/15 s (a frame is shown only if the
// stream holds all of its sound).
void checkStreamEnd(PlayerState& s, int64_t n) {
    if (!s.endsWithStream || s.frameLimit >= 0) return;
    const int64_t needed = s.fullFramesOnly ? frameEnd(*s.source, n + 1) : frameEnd(*s.source, n) + 1;
    if (s.source->endedBefore(needed)) s.frameLimit = long(n);
}

// Writes the audio of now and the sample pointer (and signals the
// program). A program whose task or sample pointer no longer resolves has
// gone: it is forgotten. Called with the state locked.
void publishLocked(PlayerState& s, bool signal) {
    Registration& program = s.program;
    if (!program.active) return;
    auto* task = static_cast<Task*>(ResolveAddress(program.task));
    uint32_t* pointer = resolveWord(program.samplePointer);
    if (!task || !pointer) {
        program = Registration{};
        return;
    }
    int16_t frames[kValues];
    currentAudio(s, frames);
    for (int i = 0; i < kValues; ++i)
        std::atomic_ref<uint16_t>(s.sampleBuffer[i]).store(bigEndian(frames[i]), std::memory_order_relaxed);
    std::atomic_ref<uint32_t>(*pointer).store(s.bufferAddress, std::memory_order_relaxed);
    if (signal && program.secondMask) platform::signalQuietly(task, program.secondMask);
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

// Called by a source that paces the publishing (on its audio thread, once
// per buffer). It never waits for the player task: when that holds the
// state, this buffer's publish is left to the next one.
void publishFromSource() {
    PlayerState& s = state();
    std::unique_lock<std::mutex> lock(s.mutex, std::try_to_lock);
    if (!lock.owns_lock() || !s.source || !s.paced) return;
    publishLocked(s, true);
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
    bool virtualTime, paced;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        virtualTime = s.virtualTime;
        paced = s.paced;
    }
    // In real time the task wakes on exact deadlines: 60 times a second to
    // publish, or, when the source paces the publishing, only to decode
    // ahead (the timeline holds about 3 s), to follow the track heard and to
    // see the end: twice a second.
    using clock = std::chrono::steady_clock;
    const auto selfPaced = clock::duration(std::chrono::microseconds(1000000 / kPublishHz));
    auto period = paced ? clock::duration(std::chrono::milliseconds(500)) : selfPaced;
    auto next = clock::now();
    bool running = true;
    while (running) {
        if (virtualTime) {
            WaitPort(port);
        } else {
            const auto now = clock::now();
            if (now >= next) {
                std::lock_guard<std::mutex> lock(s.mutex);
                s.source->service();
                // A source whose output has gone publishes no more: the task
                // keeps the time from now on.
                if (paced && !s.source->stillPacing()) {
                    paced = s.paced = false;
                    period = selfPaced;
                }
                state().sourceFinished.store(s.source->finished(), std::memory_order_relaxed);
                if (!paced) publishLocked(s, true);
                next += period;
                if (next <= now) next = now + period;
            }
            platform::waitPortUntil(port, next);
        }
        while (Message* message = GetMsg(port)) {
            if (message == &state().stopMessage) {
                running = false;
                break;
            }
            handleMessage(message);
        }
    }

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

// Real time: the sound heard since the last frame, for the listener. Called
// with the state locked; the frames are in s.played.
size_t takeHeardSound(PlayerState& s, int64_t* shownAt) {
    // At most this much is handed over at once: after a longer stall the
    // sound goes on from what is heard now.
    constexpr int64_t kMostFrames = Timeline::kCapacity / 2;
    const int64_t heard = s.source->heardPosition();
    // The recording's sound starts where the sound does (the first frame
    // comes a little after it), unless that has gone already.
    if (s.soundOrigin < 0) s.soundOrigin = s.soundDelivered = heard < kMostFrames ? 0 : heard;
    *shownAt = heard - s.soundOrigin;
    if (heard <= s.soundDelivered) return 0;
    if (heard - s.soundDelivered > kMostFrames) s.soundDelivered = heard - kMostFrames;
    const size_t frames = size_t(heard - s.soundDelivered);
    s.played.resize(frames * 2);
    // What was heard after the end of the sound is silence.
    const size_t decoded = s.source->copyPlayed(s.soundDelivered, heard, s.played.data());
    std::fill(s.played.begin() + std::ptrdiff_t(decoded * 2), s.played.end(), int16_t(0));
    s.soundDelivered = heard;
    return frames;
}

void onPresent(uint64_t generation, bool virtualTime) {
    if (!virtualTime && !state().soundListened.load(std::memory_order_relaxed)) return;
    PlayerState& s = state();
    platform::PlayerAudioListener listener;
    size_t frames = 0;
    int64_t shownAt = 0;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (generation != s.generation || !s.source) return;
        if (!s.virtualTime) {
            // In real time the player task publishes; only the recording's
            // sound is handed over here.
            if (!s.audioListener || !s.source->recordsSound()) return;
            frames = takeHeardSound(s, &shownAt);
            listener = s.audioListener;
        } else {
            ++s.framesPresented;
            checkStreamEnd(s, s.framesPresented);
            publishLocked(s, true);
            if (s.audioListener) {
                // The sound of the frame just shown.
                const int64_t from = frameEnd(*s.source, s.framesPresented - 1);
                const int64_t to = frameEnd(*s.source, s.framesPresented);
                s.played.resize(size_t(to - from) * 2);
                frames = s.source->copyPlayed(from, to, s.played.data());
                shownAt = from;
                listener = s.audioListener;
            }
        }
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

bool platform::startPlayer(const platform::PlayerOptions& options, std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    if (state().task) {
        *error = "the player is running already";
        return false;
    }
    bool virtualTime = VirtualTime();
    std::unique_ptr<Source> source;
    double seconds = -1;
    switch (options.source) {
        case platform::PlayerOptions::Source::Demo:
            // In real time the demo plays on until the user quits.
            source = std::make_unique<PlaybackSource>(openDemo(&seconds, !virtualTime), seconds, options.mute,
                                                      virtualTime);
            break;
        case platform::PlayerOptions::Source::Files: {
            auto stream = openFiles(options.files, &seconds, error, options.loop && !virtualTime);
            if (!stream) return false;
            source = std::make_unique<PlaybackSource>(std::move(stream), seconds, options.mute, virtualTime);
            break;
        }
        case platform::PlayerOptions::Source::Capture: source = openCapture(options.captureDevice, error); break;
        case platform::PlayerOptions::Source::Pcm:
            source = openPcm(options.pcmPath, options.rate, virtualTime, error);
            break;
    }
    if (!source) return false;
    const bool fullFramesOnly = options.source == platform::PlayerOptions::Source::Pcm;
    const bool endsWithStream = virtualTime && (options.source == PlayerOptions::Source::Files || fullFramesOnly);

    APTR32 bufferAddress = MapAddress(state().sampleBuffer, sizeof state().sampleBuffer);
    if (!bufferAddress) {
        *error = "cannot map the sample buffer";
        return false;
    }
    for (uint16_t& value : state().sampleBuffer) std::atomic_ref<uint16_t>(value).store(0, std::memory_order_relaxed);

    PlayerState& s = state();
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.source = std::move(source);
        generation = ++s.generation;
        s.virtualTime = virtualTime;
        s.framesPresented = 0;
        s.endsWithStream = endsWithStream;
        s.fullFramesOnly = fullFramesOnly;
        s.frameLimit = -1;
        s.program = Registration{};
        s.bufferAddress = bufferAddress;
        // Sound that ends before the first frame shows at all.
        checkStreamEnd(s, 0);
        s.paced = !virtualTime && s.source->pacePublishing(&publishFromSource);
    }
    state().sourceSeconds.store(seconds);

    {
        std::lock_guard<std::mutex> lock(state().startMutex);
        state().startResult = 0;
    }
    state().task = CreateTask("zelmor player", playerMain, nullptr);
    if (!state().task) {
        dropSource();
        *error = "cannot start the player's thread";
        platform::failRun();
        return false;
    }
    int result;
    {
        std::unique_lock<std::mutex> lock(state().startMutex);
        state().startChanged.wait_for(lock, std::chrono::seconds(10), [] { return state().startResult != 0; });
        result = state().startResult;
    }
    if (result != 1) {
        // The task ends by itself when it has no port.
        if (result == -1) JoinTask(state().task);
        state().task = nullptr;
        if (result == -1) dropSource();
        *error = "cannot create the player's port";
        platform::failRun();
        return false;
    }
    platform::addPresentListener(
        [generation, virtualTime](const BitMap&, int, int) { onPresent(generation, virtualTime); });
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
