// AllocVec/FreeVec. Every block is recorded with its journal serial, so a
// release of something that is not held is recognised and left alone, and
// mapped in the address map so that its 32-bit address can cross a message.
// Blocks above the map's object limit (16 MiB) are allocated but have no
// 32-bit address.
//
// Faults: "AllocVec" (AllocVec returns null).
#include <cstdlib>
#include <unordered_map>

#include "support/faults.h"
#include "support/journal.h"

#include "exec/exec_state.h"

namespace {
platform::exec::Blocks& blocks() { return platform::exec::state().blocks; }

void* allocate(size_t size, bool clear, bool allocVec) {
    if (size == 0) return nullptr;
    void* memory = clear ? std::calloc(1, size) : std::malloc(size);
    if (!memory) return nullptr;
    if (size <= kMaxMappedSize && MapAddress(memory, size) == 0) {
        std::free(memory);
        return nullptr;
    }
    auto& b = blocks();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.held[memory] = platform::exec::Block{++b.next, size, allocVec};
    return memory;
}

// The block's serial, 0 when it was not held.
uint32_t release(void* memory) {
    uint32_t serial;
    {
        auto& b = blocks();
        std::lock_guard<std::mutex> lock(b.mutex);
        auto it = b.held.find(memory);
        if (it == b.held.end()) return 0;
        serial = it->second.serial;
        b.held.erase(it);
    }
    UnmapAddress(memory);
    std::free(memory);
    return serial;
}
}  // namespace

namespace platform::exec {
void* allocMapped(size_t size) { return allocate(size, true, false); }
void freeMapped(void* memory) {
    if (memory) release(memory);
}
uint32_t blockSerial(const void* memory) {
    auto& b = blocks();
    std::lock_guard<std::mutex> lock(b.mutex);
    auto it = b.held.find(memory);
    return it == b.held.end() ? 0 : it->second.serial;
}
}  // namespace platform::exec

uint32_t platform::lastAllocVecSerial() {
    auto& b = blocks();
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.next;
}

platform::HeldMemory platform::allocVecMemoryHeld(uint32_t since) {
    HeldMemory held;
    auto& b = blocks();
    std::lock_guard<std::mutex> lock(b.mutex);
    for (const auto& [memory, block] : b.held) {
        if (!block.allocVec || block.serial <= since) continue;
        ++held.blocks;
        held.bytes += block.size;
    }
    return held;
}

APTR AllocVec(ULONG size, ULONG flags) {
    void* memory = faults::hit("AllocVec") ? nullptr : allocate(size, (flags & MEMF_CLEAR) != 0, true);
    if (journal::on()) {
        if (memory)
            journal::recordf("AllocVec(%u, 0x%X) -> mem%u", unsigned(size), unsigned(flags),
                             unsigned(platform::exec::blockSerial(memory)));
        else
            journal::recordf("AllocVec(%u, 0x%X) -> null", unsigned(size), unsigned(flags));
    }
    return memory;
}

void FreeVec(APTR memory) {
    if (!memory) return;
    const uint32_t serial = release(memory);
    if (journal::on()) {
        if (serial)
            journal::recordf("FreeVec(mem%u)", unsigned(serial));
        else
            journal::record("FreeVec(unknown)");
    }
}
