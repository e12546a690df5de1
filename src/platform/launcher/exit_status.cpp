#include "launcher/exit_status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "timer.h"

#include "dos/dos_internal.h"
#include "launcher/frame_count.h"
#include "player/player.h"

namespace {
// Runs after the exit hooks (which finish the recording, so a failure found
// while flushing it still counts). A program that ends before any player
// accepted it never started: its start failed, whatever its own status.
[[noreturn]] void endProcess(int programStatus) {
    if (!platform::playerAcceptedProgram()) platform::failRun();
    // An offline render that a signal stopped before the end of its sound
    // did not finish: it ends as the signal says (the recording keeps the
    // whole frames shown before).
    const int signal = platform::breakSignal();
    if (VirtualTime() && signal != 0 && !platform::frameCountReachedEnd()) {
        std::fprintf(stderr, "zelmor: the render was stopped by SIG%s before the end of its sound\n",
                     sigabbrev_np(signal));
        std::exit(128 + signal);
    }
    std::exit(platform::exitStatus(programStatus));
}
}  // namespace

int platform::exitStatus(int programStatus) { return runFailed() ? kFailedRunStatus : programStatus; }

void platform::installExitStatus() { platform::setExitHandler(endProcess); }
