#include "support/threads.h"

#include "support/support_state.h"

namespace platform {
void noteThreadStarted() { platform::support::state().threadsStarted.fetch_add(1, std::memory_order_relaxed); }
unsigned threadsStarted() { return platform::support::state().threadsStarted.load(std::memory_order_relaxed); }
}  // namespace platform
