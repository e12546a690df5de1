/*
 * One process-wide flag that failRun sets and nothing here clears; it publishes no other data, so
 * relaxed order is enough.
 */
#include "support/run_status.h"

#include <atomic>

namespace {
std::atomic<bool> failed{false};
}  // namespace

void platform::failRun() { failed.store(true, std::memory_order_relaxed); }

bool platform::runFailed() { return failed.load(std::memory_order_relaxed); }
