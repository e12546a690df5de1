#include "launcher/frame_count.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "dos/dos_internal.h"
#include "graphics/present_hooks.h"
#include "intuition/intuition_internal.h"
#include "player/player.h"
#include "recorder/recorder.h"

namespace {

// The frame count's state: set up by the launcher before the program starts,
// then touched by its present listener only, on the program's task; no lock.
// Lives as long as the process.
struct FrameCount {
    long limit = -1;
    bool showProgress = false;
    long frames = 0;
    bool quitAtEndOfPlayback = false;
    bool quitRequested = false;
    bool reachedEnd = false;  // the limit or the sound's end, before any break
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastShown;
};
FrameCount state;

// "frame 45 of 480 (9%), 3.2x real time, 0:41 left"; without a known end
// only the frame and the speed. The line is redrawn in place.
void showProgress(bool last) {
    auto now = std::chrono::steady_clock::now();
    if (!last && now - state.lastShown < std::chrono::milliseconds(250)) return;
    state.lastShown = now;
    const double elapsed = std::chrono::duration<double>(now - state.start).count();
    const double framesPerSecond = elapsed > 0 ? state.frames / elapsed : 0;
    const double speed = framesPerSecond / platform::kFramesShownPerSecond;
    if (state.limit > 0) {
        const double percent = std::min(100.0, 100.0 * double(state.frames) / double(state.limit));
        const long left = framesPerSecond > 0 ? std::lround(double(state.limit - state.frames) / framesPerSecond) : 0;
        std::fprintf(stderr, "\rframe %ld of %ld (%.0f%%), %.1fx real time, %ld:%02ld left\033[K", state.frames,
                     state.limit, percent, speed, std::max(0L, left) / 60, std::max(0L, left) % 60);
    } else {
        std::fprintf(stderr, "\rframe %ld, %.1fx real time\033[K", state.frames, speed);
    }
    if (last) std::fputc('\n', stderr);
    std::fflush(stderr);
}

void onPresent(const BitMap&, int, int) {
    // The frame the program may draw after the request to quit is not recorded.
    if (state.quitRequested) return;
    ++state.frames;
    // Sound files and PCM streams end the render once the end of their sound
    // is known.
    const long streamFrames = platform::playerFrameLimit();
    if (streamFrames >= 0 && (state.limit < 0 || streamFrames < state.limit)) state.limit = streamFrames;
    if (state.showProgress) showProgress(false);
    bool lastFrame = state.limit >= 0 && state.frames >= state.limit;
    if (!state.quitRequested && (lastFrame || (state.quitAtEndOfPlayback && platform::playerFinished()))) {
        state.quitRequested = true;
        // A stream that a break cut short ends too: that is no end of the
        // sound.
        state.reachedEnd = platform::breakSignal() == 0;
        // The program finishes the pass in which it sees the request and may
        // draw one more frame; the recording holds exactly the frames asked for.
        platform::stopRecorder();
        platform::requestQuit();
    }
}

}  // namespace

void platform::startFrameCount(long limit, bool progress) {
    state = FrameCount{};
    state.limit = limit;
    state.showProgress = progress;
    state.start = state.lastShown = std::chrono::steady_clock::now();
    platform::addPresentListener(onPresent);
}

void platform::quitWhenPlaybackEnds() { state.quitAtEndOfPlayback = true; }

bool platform::frameCountReachedEnd() { return state.reachedEnd; }

void platform::stopFrameCount() {
    if (state.showProgress && state.frames > 0) showProgress(true);
    state.showProgress = false;
}
