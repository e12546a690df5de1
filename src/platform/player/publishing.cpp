/*
 * Copies the newest audio into the buffer the registered program reads, then points the program's
 * word at that buffer and raises its signal. The program's addresses are resolved afresh at each
 * publish, so one that has gone is dropped before anything is written.
 */
#include "player/publishing.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <mutex>

#include "exec/exec_internal.h"
#include "player/pacing.h"

namespace platform::player {

namespace {

uint16_t bigEndian(int16_t value) {
    uint16_t v = uint16_t(value);
    // On a little-endian machine 0x1234 becomes 0x3412, which lies in memory as the bytes 12 34.
    if constexpr (std::endian::native == std::endian::little) v = uint16_t((v >> 8) | (v << 8));
    return v;
}

}  // namespace

UBYTE* resolveSpan(APTR32 address, uint32_t size) {
    auto* p = static_cast<UBYTE*>(ResolveAddress(address));
    // Keeps address + size - 1 from wrapping: with size 4, the highest address taken is
    // 0xFFFFFFFC.
    if (!p || address > 0xFFFFFFFFu - (size - 1)) return nullptr;
    if (ResolveAddress(address + size - 1) != p + size - 1) return nullptr;
    return p;
}

uint32_t* resolveWord(APTR32 address) {
    UBYTE* p = resolveSpan(address, 4);
    if (!p || reinterpret_cast<uintptr_t>(p) % alignof(uint32_t) != 0) return nullptr;
    return reinterpret_cast<uint32_t*>(p);
}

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
    s.pacing->snapshot(s, frames);
    // The gain follows the time since the publish before.
    const double now = s.pacing->seconds(s);
    // The first publish after a source is put in place passes 0 seconds, and so does a time that
    // steps back.
    s.gain.apply(frames, kValues, s.gainSeconds < 0 ? 0 : std::max(0.0, now - s.gainSeconds));
    s.gainSeconds = now;
    for (int i = 0; i < kValues; ++i)
        std::atomic_ref<uint16_t>(s.sampleBuffer[i]).store(bigEndian(frames[i]), std::memory_order_relaxed);
    std::atomic_ref<uint32_t>(*pointer).store(s.bufferAddress, std::memory_order_relaxed);
    if (signal && program.secondMask) platform::signalQuietly(task, program.secondMask);
}

void publishFromSource() {
    PlayerState& s = state();
    std::unique_lock<std::mutex> lock(s.mutex, std::try_to_lock);
    if (!lock.owns_lock() || !s.source || !s.paced) return;
    publishLocked(s, true);
}

}  // namespace platform::player
