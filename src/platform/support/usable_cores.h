// How many processors this process may run on.
#pragma once

namespace platform {

// The processors of the process's affinity mask (sched_getaffinity), not the
// machine's count; at least 1. Any task may call it.
int usableCores();

}  // namespace platform
