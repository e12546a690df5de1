// AllocVec/FreeVec. Every block carries a small header with its size, a
// check word and its journal id, and is mapped in the address map so that
// its 32-bit address can cross a message. Blocks above the map's object
// limit (16 MiB) are allocated but have no 32-bit address.
//
// Faults: "AllocVec" (AllocVec returns null).
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "journal.h"

#include "exec/exec_private.h"

namespace {
constexpr uint32_t kLive = 0x5A4D454D;  // marks a block that is held
std::atomic<uint32_t> blockSerial{0};

struct alignas(16) BlockHeader {
    uint64_t size;
    uint32_t check;
    uint32_t serial;
};
static_assert(sizeof(BlockHeader) == 16);

BlockHeader* headerOf(void* memory) { return static_cast<BlockHeader*>(memory) - 1; }

void* allocate(size_t size, bool clear) {
    if (size == 0) return nullptr;
    void* raw = clear ? std::calloc(1, sizeof(BlockHeader) + size) : std::malloc(sizeof(BlockHeader) + size);
    if (!raw) return nullptr;
    auto* h = static_cast<BlockHeader*>(raw);
    h->size = size;
    h->check = kLive;
    h->serial = ++blockSerial;
    void* memory = h + 1;
    if (size <= (size_t(1) << 24) && MapAddress(memory, size) == 0) {
        std::free(raw);
        return nullptr;
    }
    return memory;
}

bool release(void* memory) {
    BlockHeader* h = headerOf(memory);
    if (h->check != kLive) return false;
    h->check = 0;
    UnmapAddress(memory);
    std::free(h);
    return true;
}
}  // namespace

namespace exec {
void* allocMapped(size_t size, bool clear) { return allocate(size, clear); }
void freeMapped(void* memory) {
    if (memory) release(memory);
}
}  // namespace exec

APTR AllocVec(ULONG size, ULONG flags) {
    void* memory = faults::hit("AllocVec") ? nullptr : allocate(size, (flags & MEMF_CLEAR) != 0);
    if (journal::on()) {
        if (memory)
            journal::recordf("AllocVec(%u, 0x%X) -> mem%u", unsigned(size), unsigned(flags),
                             unsigned(headerOf(memory)->serial));
        else
            journal::recordf("AllocVec(%u, 0x%X) -> null", unsigned(size), unsigned(flags));
    }
    return memory;
}

void FreeVec(APTR memory) {
    if (!memory) return;
    const uint32_t serial = headerOf(memory)->serial;
    const bool held = release(memory);
    if (journal::on()) {
        if (held)
            journal::recordf("FreeVec(mem%u)", unsigned(serial));
        else
            journal::record("FreeVec(unknown)");
    }
}
