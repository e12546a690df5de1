// What the launcher and the other platform components need from dos.
#pragma once
#include <cstdio>
#include <functional>
#include <string>

struct Task;

namespace platform {

// Work to do when the program ends through Exit (stop the player, flush a
// recording, close the window system). Run last-added first.
void addExitHook(std::function<void()> hook);
// Replaces the final end of the process (std::exit). Tests install a handler
// that unwinds back into the test instead; it must not return.
using ExitHandler = void (*)(int code);
void setExitHandler(platform::ExitHandler handler);
// Runs and forgets the exit hooks (also called by Exit).
void runExitHooks();

// The program's data directories for "PROGDIR:": the executable's own
// directory first, then the installed data directory.
void setProgramDirectories(const std::string& executableDir, const std::string& installedDataDir);
// Resolves a "PROGDIR:" path to the first directory where it exists (or the
// first directory when it exists nowhere); other paths are returned as they
// are.
std::string resolveProgramPath(const std::string& path);

// Opens a file for reading when it is a regular one; null for anything
// else (a FIFO, a device, a directory: opening a FIFO would wait for a
// writer, and reading it twice cannot work) and when it cannot be opened,
// with errno telling why. Any task.
std::FILE* openRegularFile(const std::string& path);

// Ctrl-C: SIGINT, SIGTERM and SIGHUP raise SIGBREAKF_CTRL_C on the task,
// through a signal-safe path (the handler only writes to a pipe). When the
// task does not take the break within a second, or a second signal comes
// before it has, the process ends as the signal would end it. False, with
// the reason in *why, when the watcher cannot start (nothing is installed
// then: the signals keep what they did).
bool installBreakHandler(Task* task, std::string* why = nullptr);
void removeBreakHandler();
// The signal of the first break the handler raised (SIGINT, SIGTERM or
// SIGHUP); 0 before any. Any task.
int breakSignal();
}  // namespace platform
