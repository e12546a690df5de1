// The journal, for tests: it records what the platform was asked to do, one
// line per operation. Off and free by default; nothing in the program knows
// about it (the program's include path does not reach this folder). This is
// what the platform's components record with; reading the lines and
// switching the journal on are in journal_lines.h, so that the two change
// apart. Any task may call these; the lines are kept in the order they were
// recorded.
#pragma once
#include <string>

namespace journal {
bool on();
// Keeps the calling thread's operations out of the journal from now on (for
// the platform's own tasks).
void muteThisThread();
// Records one line (only when on). Callers test on() first when building the
// line costs anything.
void record(const std::string& line);
// printf-style convenience; does nothing when off.
void recordf(const char* format, ...) __attribute__((format(printf, 1, 2)));
}  // namespace journal
