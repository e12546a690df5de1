// How many threads Mesa's software rasteriser (llvmpipe) starts.
#pragma once

// Sets LP_NUM_THREADS for a live run, unless the user has set it: a live
// frame (15 a second, a window's size) costs less CPU and far fewer
// wake-ups on two rasteriser threads than on one per core, and two keep a
// full-screen frame well inside its period. Offline (virtual-time) renders
// and a process on one core keep llvmpipe's own choice. Must run before EGL
// is initialised; called once, by the GL library's display set-up.
void chooseRasteriserThreads();
