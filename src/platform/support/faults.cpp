// The fault switches, for tests: guarded by a mutex, one relaxed atomic load
// when none is set.
#include "support/faults.h"

#include "support/support_state.h"

namespace {
platform::support::Faults& store() { return platform::support::state().faults; }
}  // namespace

namespace faults {
void set(const std::string& name, int skip, int count) {
    std::lock_guard<std::mutex> lock(store().mutex);
    store().faults[name] = {skip < 0 ? 0 : skip, count};
    store().any.store(true, std::memory_order_relaxed);
}
void clear() {
    std::lock_guard<std::mutex> lock(store().mutex);
    store().faults.clear();
    store().any.store(false, std::memory_order_relaxed);
}
bool hit(const std::string& name) {
    if (!store().any.load(std::memory_order_relaxed)) return false;
    std::lock_guard<std::mutex> lock(store().mutex);
    auto it = store().faults.find(name);
    if (it == store().faults.end()) return false;
    auto& f = it->second;
    if (f.skip > 0) {
        --f.skip;
        return false;
    }
    if (f.count == 0) return false;
    if (f.count > 0) --f.count;
    return true;
}
}  // namespace faults
