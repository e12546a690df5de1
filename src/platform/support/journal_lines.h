// The journal's lines, and its switch: what tests (and the launcher's
// journal file) read the journal with. What components record with is in
// journal.h. Any task may call these.
#pragma once
#include <string>
#include <vector>

namespace journal {
void enable(bool on);
void clear();
std::vector<std::string> lines();
// Lines that start with `prefix`, in order.
std::vector<std::string> linesStartingWith(const std::string& prefix);
}  // namespace journal
