// The display modes that cybergraphics offers: the desktop mode of display 0
// first, then every mode SDL lists for that display; on the virtual
// (headless) screen only the virtual screen's own mode. A mode's id is
// kFirstModeId plus its index in that list.
#pragma once
#include <vector>

#include "exec_types.h"

namespace platform {

struct DisplayModeInfo {
    int width;
    int height;
    int depth;
};

// Replaces the modes with `modes` (the first is the desktop's); an empty
// list brings back the real ones.
void setDisplayModesForTests(const std::vector<platform::DisplayModeInfo>& modes);
}  // namespace platform

namespace platform::displaymodes {
constexpr ULONG kFirstModeId = 0x5A000000;
// The virtual public screen.
constexpr platform::DisplayModeInfo kVirtualScreen{1920, 1080, 32};
// The modes (starting video if needed); empty when video cannot start.
std::vector<platform::DisplayModeInfo> modes();
// False for an id that names no mode.
bool find(ULONG modeId, platform::DisplayModeInfo* mode);
// Forgets the modes read from SDL (video is shutting down).
void forget();
}  // namespace platform::displaymodes
