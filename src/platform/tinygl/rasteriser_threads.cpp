/*
 * Turns off llvmpipe's own rasteriser threads, through the environment, for live runs.
 */
#include "tinygl/rasteriser_threads.h"

#include <cstdlib>

#include "timer.h"

void chooseRasteriserThreads() {
    if (std::getenv("LP_NUM_THREADS") || VirtualTime()) return;
    setenv("LP_NUM_THREADS", "0", 0);
}
