#include "tinygl/rasteriser_threads.h"

#include <sched.h>

#include <cstdlib>

#include "timer.h"

void chooseRasteriserThreads() {
    if (std::getenv("LP_NUM_THREADS") || VirtualTime()) return;
    cpu_set_t usable;
    CPU_ZERO(&usable);
    if (sched_getaffinity(0, sizeof usable, &usable) != 0 || CPU_COUNT(&usable) < 2) return;
    setenv("LP_NUM_THREADS", "2", 0);
}
