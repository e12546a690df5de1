/*
 * Supplies the steps startThread in the header takes around a start: a fault check before it,
 * naming on the new thread itself, and counting once it has succeeded.
 */
#include "support/threads.h"

#include <pthread.h>

#include <cerrno>
#include <cstring>

#include "support/faults.h"
#include "support/support_state.h"

namespace platform {
void noteThreadStarted() { platform::support::state().threadsStarted.fetch_add(1, std::memory_order_relaxed); }
unsigned threadsStarted() { return platform::support::state().threadsStarted.load(std::memory_order_relaxed); }

bool threadStartRefused(const std::string& name, std::string* why) {
    if (!faults::hit("StartThread:" + name)) return false;
    // What pthread_create says when the system has no room for a thread.
    if (why) *why = std::strerror(EAGAIN);
    return true;
}

// pthread_setname_np refuses a longer name outright and sets nothing, hence the cut to 15
// characters plus the terminator.
void nameThisThread(const std::string& name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }

std::string threadStartError(const std::system_error& error) { return error.code().message(); }
}  // namespace platform
