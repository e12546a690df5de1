// Exit and the exit hooks: stdio is flushed, the hooks run last-added first,
// then the process ends (or the handler takes over, in tests).
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "dos.h"
#include "dos/dos_state.h"
#include "support/journal.h"

namespace {
platform::dos::ExitHooks& state() { return platform::dos::state().exits; }
}  // namespace

void platform::addExitHook(std::function<void()> hook) {
    if (!hook) return;
    std::lock_guard<std::mutex> lock(state().mutex);
    state().hooks.push_back(std::move(hook));
}

void platform::setExitHandler(platform::ExitHandler handler) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().handler = handler;
}

void platform::runExitHooks() {
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        hooks.swap(state().hooks);
    }
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
}

void Exit(LONG code) {
    if (journal::on()) journal::recordf("Exit(%d)", int(code));
    std::fflush(nullptr);
    platform::runExitHooks();
    platform::ExitHandler handler;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        handler = state().handler;
    }
    if (handler) handler(int(code));
    std::exit(int(code));
}
