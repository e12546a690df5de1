#include "launcher/exit_status.h"

#include <atomic>
#include <cstdlib>

#include "dos/dos_internal.h"

namespace {
std::atomic<bool> failed{false};

// Runs after the exit hooks (which finish the recording, so a failure found
// while flushing it still counts).
[[noreturn]] void endProcess(int programStatus) { std::exit(platform::exitStatus(programStatus)); }
}  // namespace

void platform::failRun() { failed.store(true, std::memory_order_relaxed); }

bool platform::runFailed() { return failed.load(std::memory_order_relaxed); }

int platform::exitStatus(int programStatus) { return runFailed() ? kFailedRunStatus : programStatus; }

void platform::installExitStatus() { platform::setExitHandler(endProcess); }
