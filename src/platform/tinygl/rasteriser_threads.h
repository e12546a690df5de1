// How many threads Mesa's software rasteriser (llvmpipe) starts.
#pragma once

// Sets LP_NUM_THREADS for a live run, unless the user has set it: a live
// frame (15 a second, a window's size) is drawn on the task that asks for
// it, with no rasteriser threads at all. A 640x480 frame takes a few
// milliseconds of its 67, and threads of its own save no CPU at that size
// but add wake-ups: each of them, and the task waiting for them, wakes for
// every frame.
// Offline (virtual-time) renders keep llvmpipe's own choice. Must run before
// EGL is initialised; called once, by the GL library's display set-up.
void chooseRasteriserThreads();
