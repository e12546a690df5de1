// The whole program with the real player on a task of its own, in real and
// in virtual time: the player's samples reach the frames, and the run ends
// through the program's own quit path. Under ThreadSanitizer this shows the
// shared sample pointer and samples free of data races.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/program_entry.h"
#include "graphics/present_hooks.h"
#include "host/sample_buffer.h"
#include "intuition/intuition_internal.h"
#include "player/player.h"
#include "support/program_exit.h"
#include "timer.h"
#include "vis/audio_analysis.h"

namespace {

struct PlayerRun {
    int exitCode = -1;
    int frames = 0;
    int framesWithSamples = 0;
    int loudFrames = 0;
};

PlayerRun runWithPlayer(bool virtualTime, int frames) {
    platform::setHeadless(true);
    SetVirtualTime(virtualTime);
    platform::PlayerOptions options;
    options.mute = true;  // the demo, not heard
    std::string error;
    PlayerRun run;
    if (!platform::startPlayer(options, &error)) {
        ADD_FAILURE() << error;
        return run;
    }
    platform::addPresentListener([&run, frames](const BitMap&, int, int) {
        const SampleBuffer* buffer = currentSampleBuffer();
        if (buffer) {
            ++run.framesWithSamples;
            int loudest = 0;
            for (ULONG i = 0; i < SAMPLE_VALUES; ++i)
                loudest = std::max(loudest, std::abs(int(sampleValue(buffer, i))));
            if (loudest > 1000) ++run.loudFrames;
        }
        if (++run.frames == frames) platform::requestQuit();
    });
    char name[] = "zelmor";
    char* argv[] = {name, nullptr};
    run.exitCode = runUntilExit([&] { programMain(1, argv); });
    platform::clearPresentListeners();
    platform::stopPlayer();
    platform::shutdownIntuition();
    return run;
}

TEST(ProgramWithPlayerTasks, RealTimeRunDrawsThePlayersSamplesAndEndsWithCode0) {
    PlayerRun run = runWithPlayer(false, 12);
    EXPECT_EQ(0, run.exitCode);
    EXPECT_GE(run.frames, 12);
    EXPECT_EQ(run.frames, run.framesWithSamples);
    EXPECT_GT(run.loudFrames, 0);
    EXPECT_NE(0.0f, motionState.spinAngle);
}

TEST(ProgramWithPlayerTasks, VirtualTimeRunDrawsThePlayersSamplesAndEndsWithCode0) {
    PlayerRun run = runWithPlayer(true, 30);
    EXPECT_EQ(0, run.exitCode);
    EXPECT_GE(run.frames, 30);
    EXPECT_EQ(run.frames, run.framesWithSamples);
    EXPECT_GT(run.loudFrames, 10);
}

}  // namespace
