// The program's own frames recorded as GL command lists: the program draws
// them headless on a soft context that records its calls, so that the same
// frames can then be drawn again by either renderer (FrameReplay).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "tinygl/gl_commands.h"

struct ProgramFrames {
    int width = 640, height = 480;
    bool logo = true;
    float zoom = 1.0f, tilt = 0.0f, turn = 0.0f;
    int frames = 8;
    // The 512 stereo pairs the host shows for frame n (left, right, ...).
    std::function<void(int frame, int16_t* pairs)> samples;
};

// The calls of each frame, in order; the first list also holds the
// context's set-up (viewport, logo texture, render state). Empty when the
// display cannot be opened.
std::vector<platform::tinygl::CommandList> recordProgramFrames(const ProgramFrames& run);

// Sample sources for the runs: the built-in demo piece and music as a
// sound file decoded by the player (two voices that step in pitch, a beat,
// short high bursts).
std::function<void(int, int16_t*)> demoSamples();
std::function<void(int, int16_t*)> musicFileSamples();
