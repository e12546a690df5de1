// The process's exit status: the program's own (0 when it shuts down),
// unless the system failed the user during the run, e.g. a recording that
// could not be written completely, or the program's start failed (it ended
// before a player accepted it: a window, the timer, the libraries). The program's shutdown is the same
// either way; only the status the process ends with differs.
#pragma once
#include "support/run_status.h"

namespace platform {

// The status to end the process with, given the program's own.
int exitStatus(int programStatus);
// Makes the end of the process through the program's Exit use exitStatus,
// failing the run when no player has accepted the program by then. Called
// once by the launcher before the program starts.
void installExitStatus();
}  // namespace platform
