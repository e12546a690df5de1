// exec's mutable state: one record, made on first use and never destroyed
// (other threads may still look tasks, ports and requests up while the
// process ends). Each part has its own lock; any task may take it. A
// thread's own task (tasks.cpp) is thread-local and not part of it.
#pragma once
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "exec/exec_private.h"

namespace platform::exec {

// Every task, also those adopted by threads that called into exec.
struct TaskList {
    std::mutex mutex;
    std::vector<Task*> tasks;
    std::once_flag mainMade;  // the main task, made by the first caller of platform::mainTask()
    Task* main = nullptr;
};

// The public ports, in the order they were added.
struct PublicPorts {
    std::mutex mutex;
    std::vector<MsgPort*> ports;
};

// Journal serials: ports ("portN", no lock) and messages ("msgN", given on first use).
struct MessageIds {
    std::atomic<int> nextPort{0};
    std::mutex mutex;
    std::unordered_map<const Message*, int> ids;
    int next = 0;
};

// The blocks held: AllocVec's (the program's) and exec's own mapped ones,
// with their journal serials ("memN") and sizes.
struct Block {
    uint32_t serial = 0;
    size_t size = 0;
    bool allocVec = false;
};
struct Blocks {
    std::mutex mutex;
    std::unordered_map<const void*, Block> held;
    uint32_t next = 0;
};

// The libraries offered (filled from libraries.cpp's list when made).
struct LibraryEntry {
    Library base;
    bool (*probe)() = nullptr;
    enum { Unknown, Yes, No } canStart = Unknown;
};
struct Libraries {
    Libraries();
    std::mutex mutex;
    std::map<std::string, LibraryEntry, std::less<>> table;
};

// Device drivers and the I/O requests made and in flight. One mutex guards
// the in-flight state together with the reply, so WaitIO never misses a
// completion.
struct Devices {
    std::mutex mutex;
    std::unordered_map<std::string, platform::DeviceDriver*> byName;
    std::unordered_map<const Device*, platform::DeviceDriver*> byBase;
    std::unordered_map<const IORequest*, int> ids;
    // Few requests fly at once; a vector keeps SendIO and CompleteIO free of
    // allocations once it has grown to that number.
    std::vector<const IORequest*> inFlight;
    bool flying(const IORequest* request) const {
        return std::find(inFlight.begin(), inFlight.end(), request) != inFlight.end();
    }
    std::condition_variable completed;
    int nextId = 0;
};

struct ExecState {
    TaskList tasks;
    PublicPorts publicPorts;
    MessageIds ids;
    Blocks blocks;
    Libraries libraries;
    Devices devices;
};

// The one record; any task may call it.
ExecState& state();

}  // namespace platform::exec
