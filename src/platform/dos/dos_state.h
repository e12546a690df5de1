// dos's mutable state: one record, made on first use and never destroyed
// (a signal may still come, and exit hooks still run, while the process
// ends). Each part has its own lock; any task may take it.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos_internal.h"

namespace platform::dos {

// The break handler (break_signal.cpp). `mutex` guards install and remove;
// the signal handler reads only `writeEnd` (lock-free), and only after
// install made the record. The pipe lives as long as the process: a handler
// that is still running while the handler is removed never writes into a
// closed descriptor.
struct BreakWatch {
    std::mutex mutex;
    std::thread thread;  // the watcher
    int readEnd = -1;
    std::atomic<int> writeEnd{-1};
    std::atomic<Task*> target{nullptr};  // the task that gets SIGBREAKF_CTRL_C
    std::atomic<int> firstSignal{0};  // the signal of the first break taken
};

// Exit (exit.cpp): the hooks, run last-added first, and the final end.
struct ExitHooks {
    std::mutex mutex;
    std::vector<std::function<void()>> hooks;
    platform::ExitHandler handler = nullptr;
};

// The directories of "PROGDIR:" (files.cpp).
struct Directories {
    std::mutex mutex;
    std::string executable = ".";
    std::string installed;
};

struct DosState {
    BreakWatch breaks;
    ExitHooks exits;
    Directories directories;
};

// The one record; any task may call it.
DosState& state();

}  // namespace platform::dos
