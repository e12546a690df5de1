// The process's exit status: the program's own (0 when it shuts down),
// unless the system failed the user during the run, e.g. a recording that
// could not be written completely, or the program's start failed (it ended
// before a player accepted it: a window, the timer, the libraries). The program's shutdown is the same
// either way; only the status the process ends with differs.
#pragma once

namespace platform {

// The status of a run that the system failed.
constexpr int kFailedRunStatus = 1;

// Marks the run as failed: the process ends with kFailedRunStatus however
// the program ends. Any task may call it, at any time.
void failRun();
// True once failRun was called.
bool runFailed();
// The status to end the process with, given the program's own.
int exitStatus(int programStatus);
// Makes the end of the process through the program's Exit use exitStatus,
// failing the run when no player has accepted the program by then. Called
// once by the launcher before the program starts.
void installExitStatus();
}  // namespace platform
