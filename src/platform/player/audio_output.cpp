// The default audio output: the drivers tried in order.
#include "player/audio_output.h"

namespace platform::player {

namespace {
const OutputDriver* const kOutputDrivers[] = {&kPulseOutputDriver, &kSdlOutputDriver};
}  // namespace

bool AudioOutput::open(Timeline* timeline, const std::string& streamName, bool playing, std::string* why) {
    close();
    feed_.setTimeline(timeline);
    // A driver that cannot open gives way to the next; the reason told is
    // the last one's (SDL's, which is always tried).
    std::string reason = "no output driver";
    for (const OutputDriver* driver : kOutputDrivers) {
        if (!driver->wanted()) continue;
        reason.clear();
        output_ = driver->open(feed_, streamName, playing, &reason);
        if (output_) return true;
    }
    if (why) *why = reason;
    return false;
}

bool AudioOutput::openServer(Timeline* timeline, const std::string& streamName, bool playing) {
    close();
    feed_.setTimeline(timeline);
    for (const OutputDriver* driver : kOutputDrivers) {
        if (!driver->comesBack || !driver->wanted()) continue;
        std::string ignored;
        output_ = driver->open(feed_, streamName, playing, &ignored);
        if (output_) return true;
    }
    return false;
}

}  // namespace platform::player
