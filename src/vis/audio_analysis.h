// Audio analysis and motion: the grid landscape and the spin.
#pragma once
#include "exec_types.h"
#include "host/sample_buffer.h"

constexpr int GRID_SIZE = 50;

struct GridNode {
    float position[2];  // x, y
    float colour[3];
    float peak;
};
struct GridMesh {
    GridNode nodes[GRID_SIZE][GRID_SIZE];  // [row][column]
};
struct MotionState {
    float spinAngle;
    float spinSpeed;
    LONG previousEnergy;
};
extern GridMesh gridMesh;
extern MotionState motionState;

// Fills the grid's rest positions; returns nothing. The program's task, as
// are all of these.
void initGrid();
// New grey levels and peaks for every node from the samples (null: silence);
// returns nothing.
void updateGrid(const SampleBuffer* samples);
// Advances the motion by one frame (the angle drawn in the next frame, with
// auto-spin on or off); returns nothing.
void updateMotion(const SampleBuffer* samples, LONG autoSpinFlag);
