#include "launcher/frame_count.h"

#include <chrono>
#include <cstdio>

#include "graphics/present_hooks.h"
#include "intuition/intuition_internal.h"
#include "launcher/recorder.h"
#include "player/player.h"

namespace {

struct FrameCount {
    long limit = -1;
    double totalSeconds = -1;
    bool showProgress = false;
    long frames = 0;
    bool quitAtEndOfPlayback = false;
    bool quitRequested = false;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastShown;
};
FrameCount state;

void showProgress(bool last) {
    auto now = std::chrono::steady_clock::now();
    if (!last && now - state.lastShown < std::chrono::milliseconds(250)) return;
    state.lastShown = now;
    double elapsed = std::chrono::duration<double>(now - state.start).count();
    double audioSeconds = state.frames / double(platform::kFramesShownPerSecond);
    double speed = elapsed > 0 ? audioSeconds / elapsed : 0;
    if (state.totalSeconds > 0) {
        double percent = 100.0 * audioSeconds / state.totalSeconds;
        if (percent > 100) percent = 100;
        std::fprintf(stderr, "\rframe %ld, %.0f%% of the audio, %.1fx real time ", state.frames, percent, speed);
    } else {
        std::fprintf(stderr, "\rframe %ld, %.1fx real time ", state.frames, speed);
    }
    if (last) std::fputc('\n', stderr);
    std::fflush(stderr);
}

void onPresent(const BitMap&, int, int) {
    ++state.frames;
    if (state.showProgress) showProgress(false);
    // Sound files end the render once the end of their sound is known.
    const long streamFrames = platform::playerFrameLimit();
    if (streamFrames >= 0 && (state.limit < 0 || streamFrames < state.limit)) state.limit = streamFrames;
    bool lastFrame = state.limit >= 0 && state.frames >= state.limit;
    if (!state.quitRequested && (lastFrame || (state.quitAtEndOfPlayback && platform::playerFinished()))) {
        state.quitRequested = true;
        // The program finishes the pass in which it sees the request and may
        // draw one more frame; the recording holds exactly the frames asked for.
        platform::stopRecorder();
        platform::requestQuit();
    }
}

}  // namespace

void platform::startFrameCount(long limit, double totalSeconds, bool progress) {
    state = FrameCount{};
    state.limit = limit;
    state.totalSeconds = totalSeconds;
    state.showProgress = progress;
    state.start = state.lastShown = std::chrono::steady_clock::now();
    platform::addPresentListener(onPresent);
}

void platform::quitWhenPlaybackEnds() { state.quitAtEndOfPlayback = true; }

void platform::stopFrameCount() {
    if (state.showProgress && state.frames > 0) showProgress(true);
    state.showProgress = false;
}
