// The journal of platform operations, for tests: guarded by a mutex, one
// relaxed atomic load when off.
#include "support/journal.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::atomic<bool> journalOn{false};
// The platform's own tasks (the player) keep their operations out of the
// journal, which records what the program asks of the platform.
thread_local bool threadMuted = false;

struct Store {
    std::mutex mutex;
    std::vector<std::string> lines;
};
// Never destroyed: tasks may still record while the process ends.
Store& store() {
    static Store* s = new Store;
    return *s;
}
}  // namespace

namespace journal {
bool on() { return journalOn.load(std::memory_order_relaxed) && !threadMuted; }
void muteThisThread() { threadMuted = true; }
void enable(bool enabled) { journalOn.store(enabled, std::memory_order_relaxed); }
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
