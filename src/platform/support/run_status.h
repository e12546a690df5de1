// Whether the system failed the user during the run: a recording that could
// not be written completely, a sound source that broke off, a GL worker lost,
// a start of the program that failed. The program's shutdown is the same
// either way; the launcher ends the process with kFailedRunStatus then
// (launcher/exit_status.h).
#pragma once

namespace platform {

// The status of a run that the system failed.
constexpr int kFailedRunStatus = 1;

// Marks the run as failed: the process ends with kFailedRunStatus however
// the program ends. Any task may call it, at any time.
void failRun();
// True once failRun was called.
bool runFailed();
}  // namespace platform
