// Recording: every frame shown in a window is also written out, as a
// YUV4MPEG2 video ("*.y4m", or "-" for standard output) or as one PNG per
// frame (a "*.png" pattern with a frame number, e.g. "frames/%05d.png").
#pragma once
#include <string>

namespace platform {

// False, with the reason in *error, for a target it cannot write.
bool startRecorder(const std::string& target, std::string* error);
// Finishes and closes the recording; harmless when none runs.
void stopRecorder();
}  // namespace platform
