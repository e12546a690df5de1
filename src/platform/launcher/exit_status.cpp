#include "launcher/exit_status.h"

#include <atomic>
#include <cstdlib>

#include "dos/dos_internal.h"
#include "player/player.h"

namespace {
std::atomic<bool> failed{false};

// Runs after the exit hooks (which finish the recording, so a failure found
// while flushing it still counts). A program that ends before any player
// accepted it never started: its start failed, whatever its own status.
[[noreturn]] void endProcess(int programStatus) {
    if (!platform::playerAcceptedProgram()) platform::failRun();
    std::exit(platform::exitStatus(programStatus));
}
}  // namespace

void platform::failRun() { failed.store(true, std::memory_order_relaxed); }

bool platform::runFailed() { return failed.load(std::memory_order_relaxed); }

int platform::exitStatus(int programStatus) { return runFailed() ? kFailedRunStatus : programStatus; }

void platform::installExitStatus() { platform::setExitHandler(endProcess); }
