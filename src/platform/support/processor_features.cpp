#include "support/processor_features.h"

namespace platform {

bool avx2Offered() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace platform
