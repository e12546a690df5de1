// Helpers for the player's tests: a small program side of the player port
// (signals, a reply port, the 56-byte message and the places the player
// writes), sound files written with libsndfile, and a scratch directory.
#pragma once
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exec.h"
#include "graphics/present_hooks.h"
#include "player/player.h"
#include "player/player_protocol.h"
#include "player/source.h"
#include "support/eventually.h"
#include "support/run_binary.h"
#include "support/sound_files.h"
#include "timer.h"

namespace playertest {

namespace proto = platform::player::protocol;
constexpr const char* kPortName = proto::kPortName;

// The places in the program's memory that the message names.
struct ProgramMemory {
    uint32_t samplePointer;
    int32_t firstWord;
    int32_t secondWord;
    uint8_t area[64];
};

class Peer {
public:
    Peer() {
        first = AllocSignal(-1);
        second = AllocSignal(-1);
        reply = CreateMsgPort();
        message = static_cast<UBYTE*>(AllocVec(proto::kMessageSize, MEMF_PUBLIC | MEMF_CLEAR));
        memory = static_cast<ProgramMemory*>(AllocVec(sizeof(ProgramMemory), MEMF_PUBLIC | MEMF_CLEAR));
        buildRegistration();
    }
    // A program releases its registration before it frees the places the
    // player writes into; the player may be publishing into them right now.
    ~Peer() {
        if (registered) releaseNow();
        FreeVec(memory);
        FreeVec(message);
        DeleteMsgPort(reply);
        if (first >= 0) FreeSignal(first);
        if (second >= 0) FreeSignal(second);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    void buildRegistration() {
        message[proto::kNodeType] = NT_MESSAGE;
        PutBE32(message + proto::kReplyPort, AddressOf(reply));
        PutBE16(message + proto::kLength, proto::kMessageSize);
        PutBE32(message + proto::kFirstSignalMask, 1u << first);
        PutBE32(message + proto::kTask, AddressOf(FindTask(nullptr)));
        PutBE32(message + proto::kFirstWord, AddressOf(&memory->firstWord));
        PutBE32(message + proto::kSecondWord, AddressOf(&memory->secondWord));
        PutBE32(message + proto::kSecondSignalMask, secondMask());
        PutBE32(message + proto::kHostArea, AddressOf(memory->area));
        PutBE32(message + proto::kSamplePointer, AddressOf(&memory->samplePointer));
    }
    // The release: the seven fields cleared, the rest as it stands.
    void buildRelease() {
        for (uint32_t offset : proto::kClearedByARelease) PutBE32(message + offset, 0);
    }
    // Sends the message and waits for its reply.
    bool exchange() {
        MsgPort* port = FindPort(kPortName);
        if (!port) return false;
        PutMsg(port, reinterpret_cast<Message*>(message));
        if (!WaitPortTimeout(reply, kPatienceMs)) return false;
        if (GetMsg(reply) != reinterpret_cast<Message*>(message)) return false;
        registered = GetBE32(message + proto::kTask) != 0 && accepted() == proto::kAccept;
        return true;
    }
    bool registerNow() {
        buildRegistration();
        return exchange() && accepted() != 0;
    }
    bool releaseNow() {
        buildRelease();
        return exchange();
    }
    UWORD accepted() const { return GetBE16(message + proto::kAccepted); }
    ULONG secondMask() const { return 1u << second; }
    APTR32 samplePointer() const {
        return std::atomic_ref<uint32_t>(memory->samplePointer).load(std::memory_order_relaxed);
    }
    void setSamplePointer(APTR32 value) {
        std::atomic_ref<uint32_t>(memory->samplePointer).store(value, std::memory_order_relaxed);
    }
    // The 2048 values behind the sample pointer (empty when it resolves to
    // nothing).
    std::vector<int16_t> samples() const {
        std::vector<int16_t> values;
        auto* buffer = static_cast<uint16_t*>(ResolveAddress(samplePointer()));
        if (!buffer) return values;
        for (int i = 0; i < platform::player::kValues; ++i) {
            uint16_t raw = std::atomic_ref<uint16_t>(buffer[i]).load(std::memory_order_relaxed);
            values.push_back(int16_t(GetBE16(&raw)));
        }
        return values;
    }
    // Whether the second signal has been raised; clears it.
    bool signalled() const { return (SetSignal(0, secondMask()) & secondMask()) != 0; }
    // True once the second signal has been raised (it is cleared then);
    // false only when it never comes.
    bool waitForSignal() const {
        return eventually([&] { return signalled(); });
    }

    BYTE first = -1, second = -1;
    bool registered = false;  // the player accepted the last registration, not yet released
    MsgPort* reply = nullptr;
    UBYTE* message = nullptr;
    ProgramMemory* memory = nullptr;
};

// Whether this process's thread `id` has begun to end (or has gone). A
// joined thread is still listed in /proc for a moment after the join has
// returned, while the kernel finishes its exit: it runs none of its own code
// any more, so it does not count as running.
inline bool threadEnding(const std::string& id) {
    const std::string stat = readFile("/proc/self/task/" + id + "/stat");
    const size_t name = stat.rfind(')');
    if (name == std::string::npos) return true;
    // After the name: state, ppid, pgrp, session, tty, tpgid, then the flags.
    std::istringstream fields(stat.substr(name + 1));
    std::string field;
    for (int i = 0; i < 7; ++i) fields >> field;
    constexpr unsigned long kExiting = 0x4;  // PF_EXITING
    return !fields || (std::stoul(field) & kExiting) != 0;
}

// The ids of the threads this process runs now. One thread is started and
// joined first, so that a runtime that starts a thread of its own along with
// the process's first (ThreadSanitizer does) has done so.
inline std::set<std::string> threadIds() {
    std::thread([] {}).join();
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string id = entry.path().filename().string();
        if (!threadEnding(id)) ids.insert(id);
    }
    return ids;
}

// The names of the threads running now that were not among `before`.
inline std::vector<std::string> threadsSince(const std::set<std::string>& before) {
    std::vector<std::string> added;
    for (const std::string& id : threadIds()) {
        if (before.count(id)) continue;
        std::string name = readFile("/proc/self/task/" + id + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        added.push_back(name);
    }
    return added;
}

// Whether a thread of this process is named `name`.
inline bool threadNamed(const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm = readFile(entry.path().string() + "/comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm == name) return true;
    }
    return false;
}

// A square wave: left +-amplitude, right the opposite sign at half of it,
// period 100 frames.
inline int16_t squareValue(int64_t frame, int channel, int16_t amplitude = 12000) {
    int16_t left = (frame / 50) % 2 == 0 ? amplitude : int16_t(-amplitude);
    return channel == 0 ? left : int16_t(-left / 2);
}

// Writes a sound file of `frames` frames; value(frame, channel).
inline void writeSound(const std::string& path, int format, int channels, int rate, int64_t frames,
                       const std::function<int16_t(int64_t, int)>& value) {
    ASSERT_TRUE(writeSoundFile(path, format, rate, channels, long(frames), value))
        << path << ": " << sf_strerror(nullptr);
}

inline void writeSquareWav(const std::string& path, int64_t frames) {
    writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, frames,
               [](int64_t f, int c) { return squareValue(f, c); });
}

// Writes a WAV file of one value throughout, with title, artist and album
// tags (each left out when null).
inline void writeTaggedWav(const std::string& path, int64_t frames, int16_t value, const char* title,
                           const char* artist, const char* album = nullptr) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(nullptr, file) << sf_strerror(nullptr);
    if (title) sf_set_string(file, SF_STR_TITLE, title);
    if (artist) sf_set_string(file, SF_STR_ARTIST, artist);
    if (album) sf_set_string(file, SF_STR_ALBUM, album);
    std::vector<int16_t> data(size_t(frames) * 2, value);
    EXPECT_EQ(frames, sf_writef_short(file, data.data(), frames));
    sf_close(file);
}

// The level (dB, relative to full scale) of the sine at `hz` in the left
// channel of `stereo` at the output rate, through a Blackman-Harris window
// (side lobes below -92 dB, so a tone elsewhere does not leak into it).
inline double levelAt(const std::vector<int16_t>& stereo, size_t first, size_t count, double hz) {
    const double pi = 3.14159265358979323846;
    double re = 0, im = 0, windowSum = 0;
    for (size_t i = 0; i < count; ++i) {
        double x = 2 * pi * double(i) / double(count - 1);
        double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        double v = stereo[(first + i) * 2] / 32768.0 * w;
        double phase = 2 * pi * hz * double(i) / platform::player::kOutputRate;
        re += v * std::cos(phase);
        im -= v * std::sin(phase);
        windowSum += w;
    }
    double amplitude = 2 * std::hypot(re, im) / windowSum;
    return 20 * std::log10(std::max(amplitude, 1e-12));
}

// A scratch directory, removed when the test ends.
class ScratchDir {
public:
    ScratchDir() : path_(makeTempDir()) {}
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Each test starts with no player, real time and a silent audio driver, and
// ends with the player stopped.
class PlayerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        SetVirtualTime(false);
    }
    void TearDown() override {
        platform::stopPlayer();
        SetVirtualTime(false);
        unsetenv("SDL_AUDIODRIVER");
    }
    // Tells the player's virtual clock that one more frame was shown.
    static void presentFrame() {
        BitMap bitmap{};
        platform::notifyPresent(bitmap, 0, 0);
    }
    ScratchDir dir;
};

}  // namespace playertest
