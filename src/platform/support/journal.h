// The journal, for tests: it records what the platform was asked to do, one
// line per operation. Off and free by default; nothing in the program knows
// about it (the program's include path does not reach this folder). Any task
// may call these; the lines are kept in the order they were recorded.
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
