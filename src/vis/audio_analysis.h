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

void initGrid();
void updateGrid(const SampleBuffer* samples);
void updateMotion(const SampleBuffer* samples, LONG autoSpinFlag);
