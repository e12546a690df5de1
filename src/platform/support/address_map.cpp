// The 32-bit address map: a fixed table of slots, one object per slot. An
// address is (slot + 1) << 24 | offset, so each object may span up to 16 MiB
// and address 0 is never valid. Readers scan or index the table with atomic
// loads only; writers serialise on a mutex. Slots are handed out round-robin
// so that a freed slot is reused as late as possible and a stale address
// rarely resolves to a newer object.
#include "address_map.h"

#include "support/support_state.h"

namespace {
constexpr unsigned kSlots = platform::support::AddressMap::kSlots;
using Slot = platform::support::AddressMap::Slot;
platform::support::AddressMap& map() { return platform::support::state().addresses; }

APTR32 addressOf(unsigned slot, size_t offset) { return APTR32((slot + 1) << 24) | APTR32(offset); }
}  // namespace

APTR32 MapAddress(const void* base, size_t size) {
    if (!base || size > kMaxMappedSize) return 0;
    if (size == 0) size = 1;
    const uintptr_t b = reinterpret_cast<uintptr_t>(base);
    std::lock_guard<std::mutex> lock(map().writers);
    for (unsigned i = 0; i < kSlots; ++i) {
        if (map().slots[i].base.load(std::memory_order_relaxed) == b) {
            if (map().slots[i].size.load(std::memory_order_relaxed) < size)
                map().slots[i].size.store(size, std::memory_order_release);
            return addressOf(i, 0);
        }
    }
    for (unsigned n = 0; n < kSlots; ++n) {
        const unsigned i = (map().nextSlot + n) % kSlots;
        if (map().slots[i].base.load(std::memory_order_relaxed) != 0) continue;
        map().slots[i].size.store(size, std::memory_order_relaxed);
        map().slots[i].base.store(b, std::memory_order_release);
        map().nextSlot = (i + 1) % kSlots;
        return addressOf(i, 0);
    }
    return 0;
}

APTR32 AddressOf(const void* p) {
    if (!p) return 0;
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    for (unsigned i = 0; i < kSlots; ++i) {
        const uintptr_t b = map().slots[i].base.load(std::memory_order_acquire);
        if (b == 0 || a < b) continue;
        if (a - b < map().slots[i].size.load(std::memory_order_acquire)) return addressOf(i, a - b);
    }
    return 0;
}

void* ResolveAddress(APTR32 address) {
    const unsigned slot = (address >> 24);
    if (slot == 0 || slot > kSlots) return nullptr;
    const size_t offset = address & 0xFFFFFFu;
    const Slot& s = map().slots[slot - 1];
    const uintptr_t b = s.base.load(std::memory_order_acquire);
    if (b == 0 || offset >= s.size.load(std::memory_order_acquire)) return nullptr;
    return reinterpret_cast<void*>(b + offset);
}

void UnmapAddress(const void* base) {
    if (!base) return;
    const uintptr_t b = reinterpret_cast<uintptr_t>(base);
    std::lock_guard<std::mutex> lock(map().writers);
    for (auto& s : map().slots) {
        if (s.base.load(std::memory_order_relaxed) != b) continue;
        s.base.store(0, std::memory_order_release);
        s.size.store(0, std::memory_order_release);
    }
}
