// The tables of the platform's backends, started from one place.
#include "support/backends.h"

namespace {
struct LibraryBackend {
    const char* name;
    bool (*canStart)();
};

// Libraries that open only where their backend can start; the others
// (dos, graphics, datatypes, cybergraphics, icon) always open.
const LibraryBackend libraryBackends[] = {
    {"intuition.library", platform::intuitionCanStart},
    {"tinygl.library", platform::tinyglCanStart},
};

platform::DeviceDriver* (*const deviceDrivers[])() = {
    platform::timerDeviceDriver,
};
}  // namespace

void platform::startPlatform() {
    mainTask();
    for (const LibraryBackend& library : libraryBackends) registerLibraryProbe(library.name, library.canStart);
    for (DeviceDriver* (*driver)() : deviceDrivers) registerDevice(driver());
}
