#include "launcher/exit_status.h"

#include <atomic>
#include <cstdlib>

#include "dos/dos_internal.h"

namespace {
std::atomic<bool> failed{false};

// Runs after the exit hooks (which finish the recording, so a failure found
// while flushing it still counts).
[[noreturn]] void endProcess(int programStatus) { std::exit(ExitStatus(programStatus)); }
}  // namespace

void FailRun() { failed.store(true, std::memory_order_relaxed); }

bool RunFailed() { return failed.load(std::memory_order_relaxed); }

int ExitStatus(int programStatus) { return RunFailed() ? kFailedRunStatus : programStatus; }

void InstallExitStatus() { platform::setExitHandler(endProcess); }
