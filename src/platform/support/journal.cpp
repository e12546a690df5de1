// The journal of platform operations, for tests: guarded by a mutex, one
// relaxed atomic load when off.
#include "support/journal.h"
#include "support/journal_lines.h"

#include <cstdarg>
#include <cstdio>

#include "support/support_state.h"

namespace {
// The platform's own tasks (the player) keep their operations out of the
// journal, which records what the program asks of the platform.
thread_local bool threadMuted = false;

platform::support::Journal& store() { return platform::support::state().journal; }
}  // namespace

namespace journal {
bool on() { return store().on.load(std::memory_order_relaxed) && !threadMuted; }
void muteThisThread() { threadMuted = true; }
void enable(bool enabled) { store().on.store(enabled, std::memory_order_relaxed); }
void clear() {
    std::lock_guard<std::mutex> lock(store().mutex);
    store().lines.clear();
}
void record(const std::string& line) {
    if (!on()) return;
    std::lock_guard<std::mutex> lock(store().mutex);
    store().lines.push_back(line);
}
void recordf(const char* format, ...) {
    if (!on()) return;
    char small[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return;
    std::string line;
    if (size_t(n) < sizeof small) {
        line.assign(small, size_t(n));
    } else {
        line.resize(size_t(n) + 1);
        va_start(args, format);
        std::vsnprintf(line.data(), line.size(), format, args);
        va_end(args);
        line.resize(size_t(n));
    }
    record(line);
}
std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(store().mutex);
    return store().lines;
}
std::vector<std::string> linesStartingWith(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(store().mutex);
    std::vector<std::string> out;
    for (const auto& l : store().lines)
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
}
}  // namespace journal
