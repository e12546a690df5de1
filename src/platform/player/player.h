// The player: a task of its own that owns the public port
// "AmigaAMP plugin port", accepts one program at a time and keeps the
// program's sample pointer on its newest samples.
#pragma once
#include <string>
#include <vector>

namespace platform {

struct PlayerOptions {
    enum class Source { Demo, Files, Capture, Pcm };
    Source source = Source::Demo;
    std::vector<std::string> files;  // Files
    std::string captureDevice;       // Capture: empty for the default
    std::string pcmPath;             // Pcm: a path or "-"
    int rate = 44100;                // Pcm
    bool mute = false;
};

// Starts the player task with its source. False, with the reason in *error,
// when the source cannot start (for files: none of them can be read).
bool startPlayer(const platform::PlayerOptions& options, std::string* error);
// Ends the player task and its audio; harmless when none runs.
void stopPlayer();
// The source's length in seconds when it is finite (files, the demo), or a
// negative value.
double playerDuration();
// In virtual time, for sound files (whose headers may not tell their length,
// or tell none at all): once the end of their sound has been read, the number
// of frames that show any of it (the render ends after them; 0 when there is
// no sound at all); -1 before that, and for every other source.
long playerFrameLimit();
// Lists the capture devices on standard output.
void listCaptureDevices();
}  // namespace platform
