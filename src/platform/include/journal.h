// The journal and the faults, for tests. The journal records what the
// platform was asked to do (one line per operation); the faults make chosen
// operations fail. Both are off and free by default; nothing in the program
// knows about them.
#pragma once
#include <string>
#include <vector>

namespace journal {
bool on();
void enable(bool on);
// Keeps the calling thread's operations out of the journal from now on (for
// the platform's own tasks).
void muteThisThread();
void clear();
// Records one line (only when on). Callers test on() first when building the
// line costs anything.
void record(const std::string& line);
// printf-style convenience; does nothing when off.
void recordf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::vector<std::string> lines();
// Lines that start with `prefix`, in order.
std::vector<std::string> linesStartingWith(const std::string& prefix);
}  // namespace journal

namespace faults {
// Makes the operation `name` fail: after `skip` successful calls, the next
// `count` calls fail (count -1: every later call).
void set(const std::string& name, int skip = 0, int count = -1);
void clear();
// True when this call of `name` is to fail (counts the call).
bool hit(const std::string& name);
}  // namespace faults
