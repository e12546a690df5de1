// Waiting in a test for the event that proves what it checks. Every wait of
// the tests has one ceiling, kPatience, and it is there only so that a test
// that would hang fails instead: it is far longer than anything takes on a
// loaded machine, so reaching it is a failure, never a slow pass.
#pragma once
#include <chrono>
#include <functional>

inline constexpr std::chrono::seconds kPatience{300};
// The same in milliseconds, for the calls that take a count of them.
inline constexpr unsigned long kPatienceMs = std::chrono::milliseconds(kPatience).count();

// True as soon as `condition` holds; false when it still does not after
// `patience`. It asks again every millisecond or so: `condition` should be
// cheap and must not itself wait.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds patience = kPatience);
