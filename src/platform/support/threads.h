// Every thread the platform starts is started here, so that the tests can
// tell which of them ran more than one task (those suites are named *Tasks
// and run under ThreadSanitizer; the test binary checks the name).
#pragma once
#include <thread>
#include <utility>

namespace platform {
// Counts one more thread started by the platform. Any task may call it.
void noteThreadStarted();
// How many threads the platform has started in this process. Any task.
unsigned threadsStarted();

// Starts `body` on a thread of its own and counts it. Any task may call it.
template <class Body>
std::thread startThread(Body&& body) {
    noteThreadStarted();
    return std::thread(std::forward<Body>(body));
}
}  // namespace platform
