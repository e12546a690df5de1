// Recording: every frame shown in a window is also written out, as a video
// file with the player's sound ("*.mp4", "*.mkv", "*.webm", "*.mov"), as a
// YUV4MPEG2 video ("*.y4m", or "-" for standard output) or as one PNG per
// frame (a "*.png" pattern with a frame number, e.g. "frames/%05d.png").
// A recording that fails says so in one line on standard error, and the
// process then ends with a non-zero status.
#pragma once
#include <string>

namespace platform {

struct RecordingOptions {
    int crf = -1;  // video files: constant quality (-1: the default)
    bool sound = true;  // video files: mux in the player's sound, where it hands it over
};

// Called on the launcher's task before the program starts. False, with the
// reason in *error, for a target it cannot write.
bool startRecorder(const std::string& target, std::string* error, const platform::RecordingOptions& options = {});
// Finishes and closes the recording; harmless when none runs.
void stopRecorder();
}  // namespace platform
