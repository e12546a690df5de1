#include "support/threads.h"

#include <atomic>

namespace {
std::atomic<unsigned> started{0};
}

namespace platform {
void noteThreadStarted() { started.fetch_add(1, std::memory_order_relaxed); }
unsigned threadsStarted() { return started.load(std::memory_order_relaxed); }
}  // namespace platform
