// What the processor offers beyond the x86-64 baseline, for the loops that
// have a build for it.
#pragma once

namespace platform {

// Whether the processor runs AVX2. Any task.
bool avx2Offered();

}  // namespace platform
