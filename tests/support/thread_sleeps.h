// How often a thread of this process has gone to sleep, from /proc.
#pragma once
#include <string>

// The voluntary context switches of this process's thread named `name` (its
// sleeps, each ended by a wake-up); -1 when there is no such thread.
long voluntarySwitches(const std::string& name);
