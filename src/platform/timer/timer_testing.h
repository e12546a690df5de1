// What timer.device's tests reach beyond the public face: who completed
// the real-time requests, and how long a request waits for its own task.
#pragma once
#include <chrono>
#include <cstdint>

namespace platform::timer {

// How many requests the timer thread has completed itself since the process
// started (the others were completed by their own tasks, waiting for them).
uint64_t completedByTheTimerThread();
// How long after its deadline a request waits for its own task before the
// timer thread completes it; a test makes it long to see which requests the
// tasks complete themselves. defaultGrace() is the one the device starts with.
void setGrace(std::chrono::nanoseconds grace);
std::chrono::nanoseconds defaultGrace();

}  // namespace platform::timer
