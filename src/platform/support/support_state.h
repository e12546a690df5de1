// The shared services' mutable state (support/): one record, made on first
// use and never destroyed (tasks may still record, ask for faults and
// resolve addresses while the process ends). Each part has its own lock or
// is lock-free; any task may use it. The journal's per-thread mute is
// thread-local and not part of it.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform::support {

// The journal (journal.cpp): the switch, read lock-free on every operation,
// and the lines under `mutex`.
struct Journal {
    std::atomic<bool> on{false};
    std::mutex mutex;
    std::vector<std::string> lines;
};

// The fault switches (faults.cpp): `any` is read lock-free on every
// operation that can fail; the switches are under `mutex`.
struct Faults {
    struct Fault {
        int skip;
        int count;
    };
    std::atomic<bool> any{false};
    std::mutex mutex;
    std::map<std::string, Fault, std::less<>> faults;
};

// The 32-bit address map (address_map.cpp): readers use atomic loads only;
// writers serialise on `writers`.
struct AddressMap {
    static constexpr unsigned kSlots = 255;
    struct Slot {
        std::atomic<uintptr_t> base{0};
        std::atomic<size_t> size{0};
    };
    Slot slots[kSlots];
    std::mutex writers;
    unsigned nextSlot = 0;  // under `writers`
};

struct SupportState {
    Journal journal;
    Faults faults;
    AddressMap addresses;
    std::atomic<unsigned> threadsStarted{0};  // threads.cpp
};

// The one record; any task. Inline, as the journal's and the faults'
// switches are read on every platform operation.
inline SupportState& state() {
    static SupportState* const s = new SupportState;
    return *s;
}

}  // namespace platform::support
