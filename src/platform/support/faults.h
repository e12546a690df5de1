// The faults, for tests: they make chosen platform operations fail. Off and
// free by default; nothing in the program knows about them. Any task may call
// these.
#pragma once
#include <string>

namespace faults {
// Makes the operation `name` fail: after `skip` successful calls, the next
// `count` calls fail (count -1: every later call).
void set(const std::string& name, int skip = 0, int count = -1);
void clear();
// True when this call of `name` is to fail (counts the call).
bool hit(const std::string& name);
}  // namespace faults
