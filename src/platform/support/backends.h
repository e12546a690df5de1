// The platform's start-up: the main task, then every library backend and
// every device driver, each named once in the tables of backends.cpp. The
// launcher, the test binary and the benchmarks call startPlatform first
// thing in main(); no component registers itself.
#pragma once
#include "exec/exec_internal.h"

namespace platform {
// Each backend's entry, defined by its own component.
// intuition/video.cpp: true when SDL video starts (it stays started).
bool intuitionCanStart();
// tinygl/tinygl.cpp: true when an EGL display initialises and a context can be made current.
bool tinyglCanStart();
// timer/timer_device.cpp: the driver of "timer.device".
DeviceDriver* timerDeviceDriver();

// Makes the calling thread's task the main task and registers every library
// probe and device driver. Main thread only, before any other platform call;
// calling it again registers the same again (tests use that to bring back
// the real backends after replacing one).
void startPlatform();
}  // namespace platform
