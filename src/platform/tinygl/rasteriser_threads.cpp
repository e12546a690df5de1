#include "tinygl/rasteriser_threads.h"

#include <cstdlib>

#include "support/usable_cores.h"
#include "timer.h"

void chooseRasteriserThreads() {
    if (std::getenv("LP_NUM_THREADS") || VirtualTime()) return;
    if (platform::usableCores() < 2) return;
    setenv("LP_NUM_THREADS", "2", 0);
}
