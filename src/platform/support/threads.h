// Every thread the platform starts is started here, so that the tests can
// tell which of them ran more than one task (those suites are named *Tasks
// and run under ThreadSanitizer; the test binary checks the name), and so
// that a thread that cannot be started shows in the result of its start
// instead of an exception no caller expects.
//
// Faults: StartThread:<name> (the thread named <name> cannot be started, as
// when the system has no room for another thread).
#pragma once
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace platform {
// Counts one more thread started by the platform. Any task may call it.
void noteThreadStarted();
// How many threads the platform has started in this process. Any task.
unsigned threadsStarted();
// True, with the reason in *why, when the fault StartThread:<name> is set
// for this start. Any task.
bool threadStartRefused(const std::string& name, std::string* why);
// Gives the calling thread its name (Linux keeps the first 15 characters).
void nameThisThread(const std::string& name);
// The reason a thread could not start, from the error its start raised.
std::string threadStartError(const std::system_error& error);

// Starts `body` on a thread of its own named `name` (as top, perf and /proc
// show it) and counts it. False, with the reason in *why, when the thread
// cannot be started; *thread is then left as it was. Any task may call it.
template <class Body>
bool startThread(std::thread* thread, const std::string& name, Body&& body, std::string* why = nullptr) {
    if (threadStartRefused(name, why)) return false;
    try {
        *thread = std::thread([name, body = std::forward<Body>(body)]() mutable {
            nameThisThread(name);
            body();
        });
    } catch (const std::system_error& error) {
        if (why) *why = threadStartError(error);
        return false;
    }
    noteThreadStarted();
    return true;
}
}  // namespace platform
